/*
 * Checks that the compiled-in resource bundle matches its source list and that each kind of asset
 * works as the application uses it. initTestCase registers the resources and parses the source
 * .qrc into m_resources, which only everyListedFileIsEmbedded walks; the other tests open fixed
 * paths. Each data-driven test pairs a _data function that fills QTest columns with a body that
 * fetches one row per run. The last test reads the runtime files the build puts in the binary
 * folder, without touching the resources.
 */
#include "sdk/IniParser.h"
#include "widgets/QIconHelper.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initResources()
{
    // Registers the compiled-in bundle so that ":" paths resolve; initTestCase calls it before any
    // test opens such a path.
    Q_INIT_RESOURCE(OrvoDCManager);
}

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void everyListedFileIsEmbedded();
    void picturesHaveTheirDisplaySizes_data();
    void picturesHaveTheirDisplaySizes();
    void waitingAnimationsPlay_data();
    void waitingAnimationsPlay();
    void styleSheetIsLatin1SafeAndItsPicturesExist();
    void iconFontRegisters();
    void translationTranslatesStandardTexts();
    void runtimeFilesBesideThePrograms();

private:
    // Filled once by initTestCase as ":" + prefix + "/" + alias, e.g. prefix "/Skin" and alias
    // "img/error.png" give ":/Skin/img/error.png".
    QStringList m_resources;
};

void TestResources::initTestCase()
{
    // Has to come first: every test below, and the QFile checks in everyListedFileIsEmbedded, read
    // ":" paths.
    initResources();
    // The resource list of the sources, as "prefix/alias".
    QFile qrc(QStringLiteral(ORVO_SOURCE_DIR "/resources/OrvoDCManager.qrc"));
    QVERIFY(qrc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(qrc.readAll());
    // The lazy (.*?) together with DotMatchesEverythingOption lets one match span the lines of a
    // single qresource element and stop at its own closing tag, so each alias is paired with its
    // own prefix.
    const QRegularExpression block(QString::fromUtf8(R"re(<qresource prefix="([^"]+)">(.*?)</qresource>)re"),
                                   QRegularExpression::DotMatchesEverythingOption);
    // Only file entries written with an alias attribute match; a plain file entry without one is
    // not collected and so never checked.
    const QRegularExpression file(QString::fromUtf8(R"re(<file alias="([^"]+)">)re"));
    auto blocks = block.globalMatch(text);
    while (blocks.hasNext()) {
        const auto b = blocks.next();
        auto files = file.globalMatch(b.captured(2));
        while (files.hasNext())
            m_resources << QStringLiteral(":%1/%2").arg(b.captured(1), files.next().captured(1));
    }
    // Catches a parse that finds nothing, for example after the qrc layout changes; an empty list
    // would let everyListedFileIsEmbedded pass without checking anything.
    QVERIFY(m_resources.size() > 30);
}

void TestResources::everyListedFileIsEmbedded()
{
    for (const QString& path : qAsConst(m_resources)) {
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY2(f.size() > 0, qPrintable(path));
        // Only PNG and GIF entries are decoded; other files are checked just for opening and being
        // non-empty.
        if (path.endsWith(QLatin1String(".png")) || path.endsWith(QLatin1String(".gif"))) {
            QImageReader reader(path);
            QVERIFY2(!reader.read().isNull(), qPrintable(path + QLatin1Char(' ') + reader.errorString()));
        }
    }
}

// Each row holds a resource path and the exact pixel size the interface shows it at, so a picture
// saved at another size fails its own row.
void TestResources::picturesHaveTheirDisplaySizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    // Message icons fill the 48 x 48 icon label, the logo the 20 x 20 title logo,
    // panel and list icons are 16 x 16.
    for (const char* name : {"information", "question", "error", "success", "warning"})
        QTest::newRow(name) << QStringLiteral(":/Skin/img/%1.png").arg(QLatin1String(name)) << QSize(48, 48);
    QTest::newRow("logo") << ":/Resources/logo.png" << QSize(20, 20);
    for (const char* name :
         {"fast", "statistics", "event_info", "event_warning", "event_error", "online", "offline"})
        QTest::newRow(name) << QStringLiteral(":/Resources/%1.png").arg(QLatin1String(name)) << QSize(16, 16);
    for (const char* name : {"home", "lib", "log", "user", "set"})
        QTest::newRow(name) << QStringLiteral(":/Resources/%1.png").arg(QLatin1String(name)) << QSize(24, 24);
    for (const char* name : {"add", "lend", "revert"})
        QTest::newRow(name) << QStringLiteral(":/Resources/%1.png").arg(QLatin1String(name)) << QSize(32, 32);
    QTest::newRow("check box") << ":/Skin/img/checkbox_checked.png" << QSize(16, 16);
    QTest::newRow("radio button") << ":/Skin/img/radio_checked.png" << QSize(16, 16);
}

void TestResources::picturesHaveTheirDisplaySizes()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage image(path);
    QCOMPARE(image.size(), size);
    // Drawn on transparent ground, with something drawn.
    QVERIFY(image.hasAlphaChannel());
    // The scan stops at the first fully opaque pixel; a picture that is entirely transparent or
    // only partly transparent everywhere fails the check below.
    bool opaque = false;
    for (int y = 0; y < image.height() && !opaque; ++y)
        for (int x = 0; x < image.width() && !opaque; ++x)
            opaque = qAlpha(image.pixel(x, y)) == 255;
    QVERIFY(opaque);
}

void TestResources::waitingAnimationsPlay_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("big") << ":/Resources/waiting_big.gif";
    QTest::newRow("small") << ":/Resources/waiting_small.gif";
}

void TestResources::waitingAnimationsPlay()
{
    QFETCH(QString, path);
    QMovie movie(path);
    QVERIFY(movie.isValid());
    // The count of 12 has to match the loop bound below, which reads exactly that many frames.
    QCOMPARE(movie.frameCount(), 12);
    // Every frame decodes with its stored 80 ms delay, and they differ. The
    // reader gives the file's own delay; QMovie's depends on elapsed time.
    QImageReader reader(path);
    // Starts as a null image, so the first frame always differs from it.
    QImage previous;
    for (int i = 0; i < 12; ++i) {
        const QImage frame = reader.read();
        QVERIFY2(!frame.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(reader.nextImageDelay(), 80);
        QVERIFY(frame != previous);
        previous = frame;
    }
}

void TestResources::styleSheetIsLatin1SafeAndItsPicturesExist()
{
    QFile f(QStringLiteral(":/Skin/skin.qss"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Read as Latin-1 up to the first NUL: anything beyond ASCII would be garbled.
    for (int i = 0; i < bytes.size(); ++i)
        QVERIFY2(static_cast<unsigned char>(bytes.at(i)) < 128 && bytes.at(i) != '\0',
                 qPrintable(QStringLiteral("byte %1").arg(i)));
    // After the byte check every byte is ASCII and non-NUL, so Latin-1 decoding yields exactly the
    // bytes of the file.
    const QString sheet = QString::fromLatin1(bytes);
    QVERIFY(sheet.contains(QStringLiteral("#3C8DBC")));
    // A coarse balance check: equal counts of '{' and '}' pass even when a pair is misplaced.
    QCOMPARE(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}')));
    // Captures everything between "url(" and the first ")"; the path is passed to QFile::exists
    // unchanged, so a quoted or padded-with-quotes url would fail the check.
    const QRegularExpression url(QString::fromUtf8(R"(url\(([^)]+)\))"));
    auto it = url.globalMatch(sheet);
    int urls = 0;
    while (it.hasNext()) {
        const QString path = it.next().captured(1).trimmed();
        QVERIFY2(QFile::exists(path), qPrintable(path));
        ++urls;
    }
    QVERIFY(urls > 20);
}

void TestResources::iconFontRegisters()
{
    // -1 is taken as the font failing to register.
    QVERIFY(QIconHelper::GetFontId() != -1);
    QCOMPARE(QIconHelper::FontFamily(), QStringLiteral("FontAwesome"));
    // Checks that the registered family really supplies a glyph for this code point, not only that
    // the family name matches.
    QVERIFY(QFontMetrics(QFont(QIconHelper::FontFamily())).inFont(QChar(0xF00D)));
}

void TestResources::translationTranslatesStandardTexts()
{
    QTranslator translator;
    // Loads the compiled translation straight from the resources; isEmpty then rejects a file that
    // loads but holds no messages.
    QVERIFY(translator.load(QStringLiteral(":/Resources/qt_zh_CN.qm")));
    QVERIFY(!translator.isEmpty());
    // Looks up one message in the QPlatformTheme context; a wrong context or a file for another
    // language gives an empty or different string.
    QCOMPARE(translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

void TestResources::runtimeFilesBesideThePrograms()
{
    // The build defines this as the folder the programs are placed in.
    const QDir bin(QStringLiteral(ORVO_BIN_DIR));
    QVERIFY(bin.exists(QStringLiteral("Version.dat")));
    ZKBSdk::IniParser parser;
    // Both '#' and ';' start comments, so lines in either style are skipped.
    parser.SetCommentDelimiters({"#", ";"});
    // load and GetValue both report success as 0 here.
    QCOMPARE(parser.load(bin.filePath(QStringLiteral("zkblogger.cfg")).toStdString()), 0);
    std::string level;
    QCOMPARE(parser.GetValue("config", "log_level", &level), 0);
    QCOMPARE(level, std::string("3"));
}

QTEST_MAIN(TestResources)
#include "tst_Resources.moc"
