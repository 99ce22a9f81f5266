/*
 * Tests the reader of the version file: where it looks, how each key is read, the HTML link built
 * from the company URL, and how switch values become booleans. Each test writes its own
 * Version.dat into a temporary folder and points CVersionData at it, either through CPathConfig's
 * executable path or through the folder given to the constructor; Init then reads it. cleanup
 * clears the executable path so that one test's folder cannot leak into the next.
 */
#include "app/VersionData.h"
#include "sdk/PathConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestVersionData : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void companyLink_data();
    void companyLink();
    void readsTheFileBesideTheExecutable();
    void switches_data();
    void switches();
    void missingFileLeavesEverythingEmpty();
    void shippedFileIsComplete();

private:
    // Its QVERIFY and QCOMPARE leave only this helper on failure; the calling test carries on and
    // fails on its own checks.
    static void writeFile(const QString& path, const QByteArray& content);
};

void TestVersionData::cleanup()
{
    // An empty path clears the setting that readsTheFileBesideTheExecutable makes.
    ZKBSdk::CPathConfig::SetExecutablePath(std::string());
}

void TestVersionData::writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void TestVersionData::companyLink_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bare host") << "www.brantis.example"
                               << R"(<a href="http://www.brantis.example/">www.brantis.example)";
    QTest::newRow("empty stays empty") << ""
                                       << "";
    // Only a value starting with a lower-case double-quoted href is kept as it is; the upper-case
    // and single-quoted rows below are wrapped like a bare host.
    QTest::newRow("anchor stays") << R"(<a href="https://x.example/">X</a>)"
                                  << R"(<a href="https://x.example/">X</a>)";
    QTest::newRow("upper-case anchor is text") << R"(<A HREF="x">)"
                                               << R"(<a href="http://<A HREF="x">/"><A HREF="x">)";
    QTest::newRow("single-quoted anchor is text") << "a href='x'"
                                                  << "<a href=\"http://a href='x'/\">a href='x'";
    // Placeholders in the value come through literally.
    QTest::newRow("placeholders are not expanded") << "%1%2.example"
                                                   << R"(<a href="http://%1%2.example/">%1%2.example)";
}

void TestVersionData::companyLink()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(CVersionData::FormatCompanyLink(url), expected);
}

void TestVersionData::readsTheFileBesideTheExecutable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("Version.dat")),
              "[Version]\n"
              "AppTitle=光盘库管理系统\n"
              "CompanyName=Brantis 数据存储\n"
              "CompanyURL=www.brantis.example\n"
              "CompanyPhoneEmail=电话：400-800-2411, 邮箱：a@b.example\n"
              "Version=2.3.4\n"
              "ComEnable=1\n");
    // The file is looked for in the folder of this executable path; FilePath already reports it
    // before Init.
    ZKBSdk::CPathConfig::SetExecutablePath(dir.filePath(QStringLiteral("OrvoDCManager")).toStdString());

    CVersionData data;
    QCOMPARE(data.FilePath(), dir.filePath(QStringLiteral("Version.dat")));
    // Before Init nothing is loaded and the getters return empty strings.
    QVERIFY(!data.IsLoaded());
    QVERIFY(data.AppTitle().isEmpty());
    QVERIFY(data.Init());
    QVERIFY(data.IsLoaded());
    QCOMPARE(data.AppTitle(), QStringLiteral("光盘库管理系统"));
    QCOMPARE(data.CompanyName(), QStringLiteral("Brantis 数据存储"));
    const QString link = QString::fromUtf8(R"(<a href="http://www.brantis.example/">www.brantis.example)");
    // CompanyURL returns the formatted link, not the raw value from the file.
    QCOMPARE(data.CompanyURL(), link);
    // An unquoted comma does not cut the line short.
    QCOMPARE(data.CompanyPhoneEmail(), QStringLiteral("电话：400-800-2411, 邮箱：a@b.example"));
    QCOMPARE(data.Version(), QStringLiteral("2.3.4"));
    QVERIFY(data.ComEnable());
    // A key absent from the file reads as false.
    QVERIFY(!data.CabinetSet());
}

void TestVersionData::switches_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");

    // Any non-zero integer, 2 and -1 included, counts as on; text and an empty value count as off.
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("2") << QByteArray("2") << true;
    QTest::newRow("-1") << QByteArray("-1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("text") << QByteArray("yes") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestVersionData::switches()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Version.dat")),
              "[Version]\nComEnable=" + value + "\nCabinetSet=" + value + "\n");
    // With a trailing "/" the path still has one separator; missingFileLeavesEverythingEmpty
    // passes the folder without one.
    CVersionData data(dir.path() + QStringLiteral("/"));
    QCOMPARE(data.FilePath(), dir.filePath(QStringLiteral("Version.dat")));
    // Init's result is not checked here, only the two switches.
    data.Init();
    QCOMPARE(data.ComEnable(), on);
    QCOMPARE(data.CabinetSet(), on);
}

void TestVersionData::missingFileLeavesEverythingEmpty()
{
    QTemporaryDir dir;
    CVersionData data(dir.path());
    // A missing file still counts as loaded and Init returns true; every value stays empty or
    // false.
    QVERIFY(data.Init());
    QVERIFY(data.IsLoaded());
    QVERIFY(data.AppTitle().isEmpty());
    QVERIFY(data.CompanyName().isEmpty());
    QVERIFY(data.CompanyURL().isEmpty());
    QVERIFY(data.CompanyPhoneEmail().isEmpty());
    QVERIFY(data.Version().isEmpty());
    QVERIFY(!data.ComEnable());
    QVERIFY(!data.CabinetSet());
}

void TestVersionData::shippedFileIsComplete()
{
    // The file the build puts beside the programs.
    CVersionData data(QStringLiteral(ORVO_BIN_DIR));
    // The file must exist there, or the checks below would only see empty values.
    QVERIFY(QFile::exists(data.FilePath()));
    data.Init();
    QVERIFY(!data.AppTitle().isEmpty());
    // The shipped title must contain this fixed fragment, not just be non-empty.
    QVERIFY(data.AppTitle().contains(QStringLiteral("光盘")));
    QVERIFY(!data.CompanyName().isEmpty());
    // The shipped URL comes back formatted as a link.
    QVERIFY(data.CompanyURL().startsWith(QStringLiteral("<a href=\"http://")));
    QVERIFY(!data.CompanyPhoneEmail().isEmpty());
    QVERIFY(!data.Version().isEmpty());
}

QTEST_GUILESS_MAIN(TestVersionData)
#include "tst_VersionData.moc"
