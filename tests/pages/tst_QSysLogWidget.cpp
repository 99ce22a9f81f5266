// The system log page: search types, paging at both ends, and the export
// of the whole log as CSV in GBK, read back by an independent CSV reader.
#include "AppTestEnv.h"
#include "CabinetDbFixture.h"

#include "model/SysLogModel.h"
#include "pages/QSysLogExporter.h"
#include "pages/QSysLogWidget.h"
#include "widgets/QPageProxyModel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextCodec>
#include <QtTest>

#include <memory>

namespace {

template <typename T> T* child(QWidget* parent, const char* name)
{
    // Resolves a named descendant of type T and aborts the whole test process with qFatal when it
    // is missing, so a renamed form widget stops the run at once instead of handing a null pointer
    // to the checks that follow.
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

QString PageLine(QWidget& page)
{
    // Returns the whole paging label, which the tests compare as one string holding both the page
    // position and the record total.
    return child<QLabel>(&page, "label_PageInfo")->text();
}

void Click(QWidget& page, const char* name)
{
    // The target is looked up as a plain QWidget, so the same helper clicks push buttons and the
    // labels the page uses as paging links.
    QTest::mouseClick(child<QWidget>(&page, name), Qt::LeftButton);
}

// Column 1 (event ID) of every row of the page shown.
QStringList ShownIds(QSysLogWidget& page)
{
    QStringList ids;
    // Rows come from the paging proxy, so the list holds only the current page and never the whole
    // filtered result.
    QPageProxyModel* proxy = page.PageModel();
    for (int row = 0; row < proxy->rowCount(); ++row)
        ids << proxy->index(row, 1).data().toString();
    return ids;
}

// RFC 4180 reader, written apart from the exporter: quoted fields may hold
// commas, doubled quotes and line breaks; records end in CRLF or LF.
QList<QStringList> ReadCsv(const QString& text, bool* ok)
{
    // The flag quoted means the reader is inside quotes; wasQuoted stays set from a field's
    // opening quote until that field ends, so a second opening quote in the same field is caught.
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    *ok = true;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes gives one literal quote and skips its partner:
                // "a""b" reads as a"b. Any other quote closes the quoted part.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Because the quoted branch is tested first, commas, CR and LF inside quotes stay
                // part of the field rather than ending it.
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            // A quote is an error if it comes after unquoted text in the field or reopens a field
            // that was already quoted.
            if (!field.isEmpty() || wasQuoted)
                *ok = false; // a quote inside an unquoted field
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // A CRLF pair is consumed as one break so it does not leave an empty record behind; a
            // lone CR or a lone LF also ends a record.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            record << field;
            records << record;
            record.clear();
            field.clear();
            wasQuoted = false;
        } else {
            field += c;
        }
    }
    // Input that ends while still inside quotes is reported as malformed, though the records read
    // so far are still returned.
    if (quoted)
        *ok = false;
    // A last record with no line break after it is still kept, while a trailing break adds no
    // empty record: "a,b\r\n" yields exactly one record, [a, b].
    if (!field.isEmpty() || !record.isEmpty())
        records << (record << field);
    return records;
}

// "&#xHHHH;" back to its character, left to right.
QString ResolveReferences(const QString& text)
{
    static const QRegularExpression ref(QStringLiteral("&#x([0-9A-Fa-f]+);"));
    QString out;
    int at = 0;
    // One left-to-right pass copies the text between matches and replaces each match; the result
    // is never rescanned, so "&#x26;#x41;" comes back as "&#x41;" and not as "A".
    QRegularExpressionMatchIterator it = ref.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(at, m.capturedStart() - at);
        // The hex digits are read in base 16, so "&#x1F600;" gives 0x1F600, and fromUcs4 turns
        // that code point into a surrogate pair when it lies above U+FFFF.
        const uint cp = m.captured(1).toUInt(nullptr, 16);
        out += QString::fromUcs4(&cp, 1);
        at = m.capturedEnd();
    }
    out += text.midRef(at);
    return out;
}

} // namespace

// Each test gets a fresh cabinet database from init, and cleanup puts back an empty directory
// chooser before releasing that database.
class TestSysLogWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void searchTypes_data();
    void searchTypes();
    void pagingLabelsAtBothEnds();
    void exportReadsBackWithSameColumns();
    void exportRefusesInvalidFolder_data();
    void exportRefusesInvalidFolder();
    void exportFailureLeavesNoFile();
    void cancelledExportLeavesNoFile();

private:
    // Inserts one sys_log row whose type equals its id; columns not passed are left to the table's
    // defaults.
    bool AddLog(int id, int level, const QString& time, const QString& user, const QString& desc = QString());
    std::unique_ptr<CabinetDbFixture> m_pDb;
    QTemporaryDir m_outDir;
};

void TestSysLogWidget::initTestCase()
{
    AppTestEnv::InitProcess("tst_QSysLogWidget");
}

void TestSysLogWidget::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
}

void TestSysLogWidget::cleanup()
{
    // The export tests install choosers whose lambdas capture locals by reference, so an empty
    // chooser replaces them before those locals go out of scope.
    QSysLogWidget::SetDirectoryChooser(QSysLogWidget::DirectoryChooser());
    m_pDb.reset();
}

bool TestSysLogWidget::AddLog(int id, int level, const QString& time, const QString& user, const QString& desc)
{
    return m_pDb->insertRow(QStringLiteral("sys_log"), {{"id", id},
                                                         {"type", id},
                                                         {"level", level},
                                                         {"time", time},
                                                         {"user_name", user},
                                                         {"des_txt", desc}});
}

void TestSysLogWidget::searchTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("input"); // level index, user text, or "start end"
    QTest::addColumn<QStringList>("ids");

    // Rows appear newest first. Level index 2 matches ids 3 and 6; "adm" matches admin, sysadmin
    // and admin2 as substrings, giving 5, 2 and 1.
    QTest::newRow("all") << 0 << "" << QStringList{"7", "6", "5", "4", "3", "2", "1"};
    QTest::newRow("errors") << 1 << "2" << QStringList{"6", "3"};
    QTest::newRow("user text inside names") << 2 << "adm" << QStringList{"5", "2", "1"};
    // Whole days: the start day from 00:00, the end day to its last second.
    QTest::newRow("days") << 3 << "2024-05-02 2024-05-03" << QStringList{"5", "4", "3", "2"};
    // From 2024-05-02 to 2024-05-03, id 1 (05-01 23:59:59) and id 6 (05-04 00:00:00) fall just
    // outside, leaving 5, 4, 3 and 2; the single day 05-03 keeps 5 and 4.
    QTest::newRow("one day") << 3 << "2024-05-03 2024-05-03" << QStringList{"5", "4"};
}

void TestSysLogWidget::searchTypes()
{
    QFETCH(int, type);
    QFETCH(QString, input);
    QFETCH(QStringList, ids);
    // Ids 1, 2, 5 and 6 sit exactly on day boundaries, one second before or at midnight, so the
    // date range must include whole days and nothing more.
    QVERIFY(AddLog(1, 0, "2024-05-01 23:59:59", "admin"));
    QVERIFY(AddLog(2, 1, "2024-05-02 00:00:00", "sysadmin"));
    QVERIFY(AddLog(3, 2, "2024-05-02 12:00:00", "clerk"));
    QVERIFY(AddLog(4, 0, "2024-05-03 23:59:00", "clerk"));
    QVERIFY(AddLog(5, 1, "2024-05-03 23:59:59", "admin2"));
    QVERIFY(AddLog(6, 2, "2024-05-04 00:00:00", "clerk"));
    QVERIFY(AddLog(7, 0, "2024-05-05 08:00:00", "li"));

    QSysLogWidget page;
    // The first load, before any search, already lists all seven rows on one page.
    QCOMPARE(PageLine(page), QStringLiteral("当前1/1页 共7条记录"));
    auto* typeBox = child<QComboBox>(&page, "comboBox_SearchType");
    typeBox->setCurrentIndex(type);
    // Changing the search type also switches the stacked input panel to the same index.
    QCOMPARE(child<QStackedWidget>(&page, "stackedWidget_Search")->currentIndex(), type);
    if (type == 1) {
        child<QComboBox>(&page, "comboBox_Level")->setCurrentIndex(input.toInt());
    } else if (type == 2) {
        auto* edit = child<QLineEdit>(&page, "lineEdit_UserName");
        QTest::keyClicks(edit, input);
        // Return in the field searches.
        QTest::keyClick(edit, Qt::Key_Return);
        // Return alone must already filter; the search button clicked below must then give the
        // same rows.
        QCOMPARE(ShownIds(page), ids);
    } else if (type == 3) {
        const QStringList days = input.split(' ');
        child<QDateEdit>(&page, "dateEdit_StartDate")->setDate(QDate::fromString(days.at(0), Qt::ISODate));
        child<QDateEdit>(&page, "dateEdit_EndDate")->setDate(QDate::fromString(days.at(1), Qt::ISODate));
    }
    Click(page, "pushButton_Search");
    QCOMPARE(ShownIds(page), ids);
    // The record total in the label follows the filtered count and not the table size.
    QCOMPARE(PageLine(page), QStringLiteral("当前1/1页 共%1条记录").arg(ids.size()));
}

void TestSysLogWidget::pagingLabelsAtBothEnds()
{
    // Timestamps are one minute apart in id order, so newest first means descending ids; three
    // pages with five rows on the last means 20 rows per page.
    for (int i = 1; i <= 45; ++i)
        QVERIFY(AddLog(i, 0, QDateTime(QDate(2024, 6, 1), QTime(8, 0)).addSecs(i * 60).toString(
                                 QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                       "admin"));
    QSysLogWidget page;
    // The page is shown and exposed before the paging labels are clicked.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(PageLine(page), QStringLiteral("当前1/3页 共45条记录"));
    QCOMPARE(ShownIds(page).first(), QStringLiteral("45"));
    // "上页" on the first page does nothing.
    Click(page, "label_BackPage");
    // CurrentPage is zero-based, while the label counts pages from 1.
    QCOMPARE(page.CurrentPage(), 0);
    QCOMPARE(PageLine(page), QStringLiteral("当前1/3页 共45条记录"));

    Click(page, "label_EndPage");
    QCOMPARE(PageLine(page), QStringLiteral("当前3/3页 共45条记录"));
    QCOMPARE(ShownIds(page), QStringList({"5", "4", "3", "2", "1"}));
    // "下页" on the last page does nothing.
    Click(page, "label_NextPage");
    QCOMPARE(page.CurrentPage(), 2);
    QCOMPARE(PageLine(page), QStringLiteral("当前3/3页 共45条记录"));

    Click(page, "label_BackPage");
    QCOMPARE(PageLine(page), QStringLiteral("当前2/3页 共45条记录"));
    Click(page, "label_FirstPage");
    QCOMPARE(PageLine(page), QStringLiteral("当前1/3页 共45条记录"));

    // The main window's refresh reads rows written since, from page 1.
    Click(page, "label_NextPage");
    // The view is moved to page 2 before the new row is added, so Refrush has to reload the rows
    // and also go back to page 1.
    QVERIFY(AddLog(46, 0, "2024-06-02 00:00:00", "admin"));
    page.Refrush();
    QCOMPARE(PageLine(page), QStringLiteral("当前1/3页 共46条记录"));
    QCOMPARE(ShownIds(page).first(), QStringLiteral("46"));
}

void TestSysLogWidget::exportReadsBackWithSameColumns()
{
    // The descriptions cover embedded quotes and commas, mixed LF and CRLF breaks, characters
    // above U+FFFF, characters outside GBK, a literal reference text, a field made only of a comma
    // and quotes, and an empty field.
    const QStringList descs{
        QStringLiteral("放入光盘组\"年报, 2023\""),
        QStringLiteral("第一行\n第二行\r\n第三行"),
        QStringLiteral("emoji 😀 and 𠀀 beside 中文"),
        QStringLiteral("Ελληνικά ĀĒ ✓ and a literal &#x41; stays"),
        QStringLiteral(",\"\""),
        QString(),
    };
    // The user name of the first row has a comma and every group name has quotes, so the other
    // columns also need CSV quoting.
    for (int i = 0; i < descs.size(); ++i)
        QVERIFY(m_pDb->insertRow(QStringLiteral("sys_log"),
                                 {{"id", i + 1},
                                  {"type", 100 + i},
                                  {"level", i % 3},
                                  {"time", QStringLiteral("2024-05-0%1 10:00:00").arg(i + 1)},
                                  {"user_name", i == 0 ? QStringLiteral("管理员,甲") : QStringLiteral("admin")},
                                  {"group_id", QStringLiteral("g%1").arg(i)},
                                  {"group_name", QStringLiteral("组\"%1\"").arg(i)},
                                  {"des_txt", descs.at(i)}}));
    QTemporaryDir out;
    QSysLogWidget::SetDirectoryChooser([&](QWidget*, const QString& title) {
        // QCOMPARE returns from the function it is written in, so it sits in an inner lambda and
        // the chooser can still return the folder.
        [&]() { QCOMPARE(title, QStringLiteral("日志导出路径")); }();
        return out.path();
    });
    QSysLogWidget page;
    // A filter on the page does not narrow the export.
    child<QComboBox>(&page, "comboBox_SearchType")->setCurrentIndex(1);
    Click(page, "pushButton_Search");
    {
        // The box log is scoped to the export click, so only its message box is recorded.
        AppTestEnv::CBoxLog boxes;
        Click(page, "pushButton_export_log");
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("日志导出成功!")});
    }
    // Hidden files are listed too, so a leftover temporary file would also make the count differ
    // from one.
    const QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^ZKBCabinet_SystemLog-\\d{14}\\.csv$")).match(files.at(0)).hasMatch(),
             qPrintable(files.at(0)));
    QFile file(QDir(out.path()).filePath(files.at(0)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    // Chinese text is in GBK ("中文" is D6D0 CEC4), never UTF-8.
    QVERIFY(bytes.contains(QByteArray("\xD6\xD0\xCE\xC4")));
    QVERIFY(!bytes.contains(QStringLiteral("中文").toUtf8()));
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    QVERIFY(gbk);
    // The converter state counts bytes GBK cannot decode; zero means the whole file is valid GBK.
    QTextCodec::ConverterState state;
    const QString text = gbk->toUnicode(bytes.constData(), bytes.size(), &state);
    QCOMPARE(state.invalidChars, 0);

    bool ok = false;
    const QList<QStringList> records = ReadCsv(text, &ok);
    QVERIFY(ok);
    // One header plus one record per row: the line breaks inside descriptions must not split a
    // record.
    QCOMPARE(records.size(), 1 + descs.size());
    const QStringList header{"id", "type", "level", "time", "user_name", "group_id", "group_name", "des_txt"};
    QCOMPARE(records.at(0), header);
    // Rows are read in rowid order, which matches insertion order, so record r + 1 is paired with
    // row r.
    const QList<QVariantMap> rows = m_pDb->rows(QStringLiteral("select * from sys_log order by rowid"));
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& record = records.at(r + 1);
        QCOMPARE(record.size(), header.size());
        for (int c = 0; c < header.size(); ++c)
            QCOMPARE(ResolveReferences(record.at(c)), rows.at(r).value(header.at(c)).toString());
    }
    // Characters GBK lacks are references, not question marks.
    QVERIFY(text.contains(QStringLiteral("&#x1F600;")));
    // None of the data holds a question mark, so any "?" in the text would mean a character was
    // replaced rather than written as a reference.
    QVERIFY(!text.contains(QLatin1Char('?')));
}

void TestSysLogWidget::exportRefusesInvalidFolder_data()
{
    QTest::addColumn<QString>("folder");
    // A chooser returning an empty string and one returning a folder that does not exist must give
    // the same refusal box.
    QTest::newRow("nothing chosen") << QString();
    QTest::newRow("folder gone") << QStringLiteral("/nonexistent/orvo-export");
}

void TestSysLogWidget::exportRefusesInvalidFolder()
{
    QFETCH(QString, folder);
    QVERIFY(AddLog(1, 0, "2024-05-01 10:00:00", "admin"));
    QSysLogWidget::SetDirectoryChooser([&](QWidget*, const QString&) { return folder; });
    QSysLogWidget page;
    AppTestEnv::CBoxLog boxes;
    Click(page, "pushButton_export_log");
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("日志导出失败,无效的文件保存路径!")});
}

void TestSysLogWidget::exportFailureLeavesNoFile()
{
    QVERIFY(AddLog(1, 0, "2024-05-01 10:00:00", "admin"));
    // The page is built while the table still exists; the table is dropped afterwards so the
    // failure happens during the export itself.
    QSysLogWidget page;
    // The log cannot be read (gone with a repaired database, say).
    QVERIFY(m_pDb->exec(QStringLiteral("drop table sys_log")));
    QTemporaryDir out;
    QSysLogWidget::SetDirectoryChooser([&](QWidget*, const QString&) { return out.path(); });
    AppTestEnv::CBoxLog boxes;
    Click(page, "pushButton_export_log");
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("日志导出失败!")});
    // The export failure must leave not even a partial file in the chosen folder.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestSysLogWidget::cancelledExportLeavesNoFile()
{
    // A recursive CTE inserts 10000 rows in one statement, giving a run long enough to report
    // progress more than once.
    QVERIFY(m_pDb->exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO sys_log (id, type, time, user_name, des_txt) SELECT i, i, '2024-05-01 10:00:00', "
        "'admin', '记录 ' || i FROM n")));
    QTemporaryDir out;
    const QString path = QDir(out.path()).filePath(QStringLiteral("log.csv"));
    // The exporter is driven directly with the database path and target file, without the page or
    // any folder dialog.
    QSysLogExporter exporter(m_pDb->path(), path);
    int reports = 0;
    // Cancelled from the first report on, part way through the rows.
    connect(&exporter, &QSysLogExporter::sigProgress, this, [&](int percent) {
        if (percent > 0 && ++reports == 1)
            exporter.Cancel();
    });
    QVERIFY(!exporter.Run());
    QVERIFY(exporter.IsCancelled());
    QCOMPARE(reports, 1);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // Run to its end, the same export leaves the file with every row.
    QSysLogExporter full(m_pDb->path(), path);
    QVERIFY(full.Run());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // 10001 CRLF endings are the header plus 10000 records; the descriptions hold no line breaks,
    // so each record ends the line it is on.
    QCOMPARE(file.readAll().count("\r\n"), 10001);
}

QTEST_MAIN(TestSysLogWidget)
#include "tst_QSysLogWidget.moc"
