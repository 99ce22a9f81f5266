/*
 * Checks a flat log model over the sys_log table of a throwaway cabinet database. The model counts
 * rows once when the query is bound, then reads them newest first in 100-row chunks, loading a
 * chunk only when an index inside it is asked for. Level, user-name and date filters are public
 * fields that take effect at the next beginResetModel/endResetModel pair, which also drops loaded
 * rows and recounts. The tests cover chunk loading, ordering, display and colour roles, filters
 * fed with hostile text, and what happens with no connection or a vanished table. Each test builds
 * its own database and model.
 */
#include "CabinetDbFixture.h"
#include "model/SysLogItem.h"
#include "model/SysLogModel.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QIcon>
#include <QSignalSpy>
#include <QtTest>

namespace {

// count rows, numbered 1..count: row i has id i, user "user<i>", type i,
// level i % 3 and a time i minutes after 2024-05-01 00:00:00.
bool AddNumberedRows(CabinetDbFixture& db, int count)
{
    // One insert fills every row from a recursive count bound to count. Time rises with id, so a
    // higher id is listed earlier; e.g. id 250 is row 0, at 250 minutes past midnight, 04:10:00.
    return db.exec(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO sys_log (id, type, level, time, user_name, group_id, group_name, des_txt) "
            "SELECT i, i, i % 3, strftime('%Y-%m-%d %H:%M:%S', '2024-05-01 00:00:00', '+' || i || "
            "' minutes'), 'user' || i, 'g' || i, 'group' || i, 'desc ' || i FROM n"),
        {count});
}

// The type is 100 + id, and that is what the event ID column shows, so id 3 reads 103. A null desc
// is stored as an empty string.
bool AddLog(CabinetDbFixture& db, int id, int level, const QString& time, const QString& user,
            const QString& desc = QString())
{
    return db.insertRow(QStringLiteral("sys_log"), {{"id", id},
                                                    {"type", 100 + id},
                                                    {"level", level},
                                                    {"time", time},
                                                    {"user_name", user},
                                                    {"des_txt", desc.isNull() ? QStringLiteral("") : desc}});
}

// The display texts of one column for every row the model shows, in order.
QStringList Column(QSysLogModel& model, int column)
{
    // Reading every index makes the model load each chunk along the way.
    QStringList values;
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row)
        values.append(model.index(row, column).data().toString());
    return values;
}

} // namespace

class TestSysLogModel : public QObject
{
    Q_OBJECT
private slots:
    void loadsInChunks();
    void jumpToLastRowLoadsOnlyItsChunk();
    void equalTimesByIdDescending();
    void columnsAndRoles();
    void levelTexts_data();
    void levelTexts();
    void levelFilter();
    void userNameFilter_data();
    void userNameFilter();
    void dateFilter();
    void unknownSearchTypeShowsAll();
    void resetDropsRowsAndCount();
    void failuresShowNothing();
    void modelConsistency();
};

// Reading an index loads the whole 100-row chunk that holds it: rows 0..99, 100..199, then
// 200..249. A row in an already loaded chunk loads nothing more.
void TestSysLogModel::loadsInChunks()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(AddNumberedRows(db, 250), qPrintable(db.errorString()));

    QSysLogModel model;
    model.setQuery(db.database());
    QCOMPARE(model.rowCount(), 250);
    QCOMPARE(model.rootItem()->loadedCount(), 0); // counting reads no row

    struct Step
    {
        int row;
        int loaded;
    };
    // Row 150 lies in the second chunk, so 200 rows are loaded once it is read. Row 249 brings in
    // the short last chunk of 50.
    const Step steps[] = {{0, 100}, {99, 100}, {150, 200}, {199, 200}, {249, 250}};
    for (const Step& step : steps) {
        const QModelIndex index = model.index(step.row, 1);
        QVERIFY(index.isValid());
        QCOMPARE(model.rootItem()->loadedCount(), step.loaded);
        // Newest first: row r is record 250 - r.
        QCOMPARE(index.data().toString(), QString::number(250 - step.row));
    }
    // An index at or past the count is invalid.
    QVERIFY(!model.index(250, 0).isValid());
    QCOMPARE(model.rootItem()->loadedCount(), 250);
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("2024-05-01 04:10:00"));
}

// Chunks can load out of order. Row 249 is in the last chunk of 50, so only 50 rows are read. Row
// 120 is id 130 and adds the 100-row middle chunk, giving 150.
void TestSysLogModel::jumpToLastRowLoadsOnlyItsChunk()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(AddNumberedRows(db, 250), qPrintable(db.errorString()));

    QSysLogModel model;
    model.setQuery(db.database());
    // The last page of a view is reached without reading the rows before it.
    const QModelIndex last = model.index(249, 3);
    QVERIFY(last.isValid());
    QCOMPARE(last.data().toString(), QStringLiteral("user1"));
    QCOMPARE(model.rootItem()->loadedCount(), 50);
    QCOMPARE(model.index(120, 1).data().toString(), QStringLiteral("130"));
    QCOMPARE(model.rootItem()->loadedCount(), 150);
    // Each item reports its own row even though chunks arrived out of order, and walking all rows
    // fills in the first chunk, reaching 250.
    for (int row = 0; row < 250; ++row)
        QCOMPARE(model.rootItem()->child(row)->row(), row);
    QCOMPARE(model.rootItem()->loadedCount(), 250);
}

// Three logs share a time, so among them the order falls back to id, highest first: 9 (b), 7 (c),
// 5 (a).
void TestSysLogModel::equalTimesByIdDescending()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(AddLog(db, 5, 0, "2024-05-01 10:00:00", "a"));
    QVERIFY(AddLog(db, 9, 0, "2024-05-01 10:00:00", "b"));
    QVERIFY(AddLog(db, 7, 0, "2024-05-01 10:00:00", "c"));
    QVERIFY(AddLog(db, 1, 0, "2024-05-02 08:00:00", "d"));
    QVERIFY(AddLog(db, 3, 0, "2024-04-30 23:00:00", "e"));

    QSysLogModel model;
    model.setQuery(db.database());
    QCOMPARE(Column(model, 3), QStringList({"d", "b", "c", "a", "e"}));
}

// The five columns are level, event ID (the type), time, user name and description.
void TestSysLogModel::columnsAndRoles()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(AddLog(db, 1, 0, "2024-05-01 10:00:00", "admin", "登录 'ok'"));
    QVERIFY(AddLog(db, 2, 1, "2024-05-01 11:00:00", "admin", "warn"));
    QVERIFY(AddLog(db, 3, 2, "2024-05-01 12:00:00", "op", "error"));
    // Level 7 with a time text that is not a time: the level and time cells show empty and the row
    // gets no colour.
    QVERIFY(AddLog(db, 4, 7, "not a time", "x"));

    QSysLogModel model;
    model.setQuery(db.database());
    QCOMPARE(model.columnCount(), 5);
    const QStringList headers = {"级别", "事件ID", "时间", "用户名", "描述"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(model.headerData(i, Qt::Horizontal).toString(), headers.at(i));
    QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());

    // Rows newest first: id 3 (error), 2 (warning), 1 (info); the bad time sorts first as text.
    QCOMPARE(model.rowCount(), 4);
    const QModelIndex bad = model.index(0, 0);
    QCOMPARE(bad.data().toString(), QString());
    QCOMPARE(model.index(0, 2).data().toString(), QString());

    const QModelIndex error = model.index(1, 0);
    QCOMPARE(error.data().toString(), QStringLiteral("错误"));
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("103"));
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("2024-05-01 12:00:00"));
    QCOMPARE(model.index(1, 3).data().toString(), QStringLiteral("op"));
    QCOMPARE(model.index(1, 4).data().toString(), QStringLiteral("error"));
    // Every column of an error row gets the error colour. Warning rows get another colour, and
    // info rows get none.
    for (int column = 0; column < 5; ++column)
        QCOMPARE(model.index(1, column).data(Qt::ForegroundRole).value<QColor>(), QColor(240, 57, 22));
    QCOMPARE(model.index(2, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(195, 105, 21));
    QVERIFY(!model.index(3, 0).data(Qt::ForegroundRole).isValid());
    QVERIFY(!bad.data(Qt::ForegroundRole).isValid());
    // Quotes in the description are shown as stored.
    QCOMPARE(model.index(3, 4).data().toString(), QStringLiteral("登录 'ok'"));

    // Only the level column carries an icon. Unknown levels get an empty level text, but their
    // icon path falls back to the info icon.
    QVERIFY(error.data(Qt::DecorationRole).canConvert<QIcon>());
    QVERIFY(!model.index(1, 1).data(Qt::DecorationRole).isValid());
    QCOMPARE(QSysLogModel::EventLevelIconPath(2), QStringLiteral(":/Resources/event_error.png"));
    QCOMPARE(QSysLogModel::EventLevelIconPath(1), QStringLiteral(":/Resources/event_warning.png"));
    QCOMPARE(QSysLogModel::EventLevelIconPath(0), QStringLiteral(":/Resources/event_info.png"));
    QCOMPARE(QSysLogModel::EventLevelIconPath(7), QStringLiteral(":/Resources/event_info.png"));

    // The model is flat: items have no children and no valid parent, and they are selectable and
    // enabled but not editable.
    QCOMPARE(model.flags(error), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    QCOMPARE(model.rowCount(error), 0);
    QVERIFY(!model.index(0, 0, error).isValid());
    QVERIFY(!model.parent(error).isValid());
    QVERIFY(!model.index(0, 5).isValid());
    QVERIFY(!model.index(-1, 0).isValid());
}

// Only levels 0 to 2 have a name; any other level, including -1, gives empty text.
void TestSysLogModel::levelTexts_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::newRow("info") << 0 << QStringLiteral("信息");
    QTest::newRow("warning") << 1 << QStringLiteral("警告");
    QTest::newRow("error") << 2 << QStringLiteral("错误");
    QTest::newRow("3") << 3 << QString();
    QTest::newRow("-1") << -1 << QString();
}

void TestSysLogModel::levelTexts()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QCOMPARE(QSysLogModel::FormatEventLevel(level), text);
}

void TestSysLogModel::levelFilter()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(AddNumberedRows(db, 250), qPrintable(db.errorString()));

    QSysLogModel model;
    model.setQuery(db.database());
    // Setting the filter fields changes nothing until the reset pair, which recounts with the
    // filter applied.
    model.m_nSearchType = QSysLogModel::SEARCH_LEVEL;
    model.m_nLevel = EVENT_LEVEL_ERROR;
    model.beginResetModel();
    model.endResetModel();
    // Ids 2, 5, ..., 248 have level 2.
    QCOMPARE(model.rowCount(), 83);
    const QStringList levels = Column(model, 0);
    QCOMPARE(levels.size(), 83);
    QCOMPARE(levels.count(QStringLiteral("错误")), 83);
    // Newest first within the filter: row 0 is id 248 and row 82 is id 2, from (248 - 2) / 3 + 1 =
    // 83 matches.
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("248"));
    QCOMPARE(model.index(82, 1).data().toString(), QStringLiteral("2"));
    QCOMPARE(model.index(40, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(240, 57, 22));
}

// Names match as substrings with the wildcards kept: % matches anything, even the empty name. _
// needs one character, so the empty name drops out. a%n needs an a before an n. Quotes and SQL
// text match only as plain text, so the injection rows find nothing.
void TestSysLogModel::userNameFilter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("users");

    QTest::newRow("substring") << "adm" << QStringList({"sysadm", "O'Brien_admin", "admin"});
    QTest::newRow("exact") << "admin" << QStringList({"O'Brien_admin", "admin"});
    QTest::newRow("percent matches all")
        << "%" << QStringList({"", "100%", "sysadm", "O'Brien_admin", "operator", "admin"});
    QTest::newRow("wildcard inside") << "a%n" << QStringList({"O'Brien_admin", "admin"});
    QTest::newRow("underscore is one character")
        << "_" << QStringList({"100%", "sysadm", "O'Brien_admin", "operator", "admin"});
    QTest::newRow("quote") << "O'Brien" << QStringList({"O'Brien_admin"});
    QTest::newRow("or 1=1") << "' OR '1'='1" << QStringList();
    QTest::newRow("drop table") << "'; DROP TABLE sys_log; --" << QStringList();
    QTest::newRow("printf specifiers") << "%s %d %x" << QStringList();
    QTest::newRow("placeholders") << "%1 %2" << QStringList();
    QTest::newRow("empty text matches all")
        << "" << QStringList({"", "100%", "sysadm", "O'Brien_admin", "operator", "admin"});
}

void TestSysLogModel::userNameFilter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, users);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    const QStringList names = {"admin", "operator", "O'Brien_admin", "sysadm", "100%", ""};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(AddLog(db, i + 1, 0, QStringLiteral("2024-05-01 10:0%1:00").arg(i), names.at(i)));

    QSysLogModel model;
    model.setQuery(db.database());
    model.m_nSearchType = QSysLogModel::SEARCH_USER_NAME;
    model.m_strUserName = text;
    model.beginResetModel();
    model.endResetModel();
    QCOMPARE(model.rowCount(), users.size());
    QCOMPARE(Column(model, 3), users);
    // Whatever the text, including the DROP TABLE one, all six rows are still in the table.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sys_log")).toInt(), names.size());
}

// Both dates are whole days: the start counts from its first second and the end through its last.
// So 23:59:59 on the end day is in, and the following midnight is out.
void TestSysLogModel::dateFilter()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(AddLog(db, 1, 0, "2024-05-01 23:59:59", "before"));
    QVERIFY(AddLog(db, 2, 0, "2024-05-02 00:00:00", "first second"));
    QVERIFY(AddLog(db, 3, 0, "2024-05-02 13:00:00", "day one"));
    QVERIFY(AddLog(db, 4, 0, "2024-05-03 23:59:00", "last minute"));
    QVERIFY(AddLog(db, 5, 0, "2024-05-03 23:59:59", "last second"));
    QVERIFY(AddLog(db, 6, 0, "2024-05-04 00:00:00", "after"));

    QSysLogModel model;
    model.setQuery(db.database());
    model.m_nSearchType = QSysLogModel::SEARCH_DATE;
    model.m_dateStart = QDate(2024, 5, 2);
    model.m_dateEnd = QDate(2024, 5, 3);
    model.beginResetModel();
    model.endResetModel();
    QCOMPARE(Column(model, 3), QStringList({"last second", "last minute", "day one", "first second"}));

    // An open end: no bound on that side.
    model.m_dateStart = QDate();
    model.beginResetModel();
    model.endResetModel();
    // With the start open and the end on 2024-05-03, only "after" is left out, giving 5 rows.
    QCOMPARE(model.rowCount(), 5);
    model.m_dateStart = QDate(2024, 5, 4);
    model.m_dateEnd = QDate();
    model.beginResetModel();
    model.endResetModel();
    QCOMPARE(Column(model, 3), QStringList({"after"}));
    // A reversed range selects nothing.
    model.m_dateStart = QDate(2024, 5, 3);
    model.m_dateEnd = QDate(2024, 5, 2);
    model.beginResetModel();
    model.endResetModel();
    QCOMPARE(model.rowCount(), 0);
}

// A search type that matches none of the known ones applies no filter, even though m_nLevel is
// set.
void TestSysLogModel::unknownSearchTypeShowsAll()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(AddNumberedRows(db, 12), qPrintable(db.errorString()));
    QSysLogModel model;
    model.setQuery(db.database());
    model.m_nSearchType = 7;
    model.m_nLevel = 2;
    model.beginResetModel();
    model.endResetModel();
    QCOMPARE(model.rowCount(), 12);
}

// The count is taken once, so a row added later stays hidden until a reset. beginResetModel
// already empties the loaded rows, and each reset signal fires once.
void TestSysLogModel::resetDropsRowsAndCount()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(AddNumberedRows(db, 10), qPrintable(db.errorString()));

    QSysLogModel model;
    model.setQuery(db.database());
    QCOMPARE(model.rowCount(), 10);
    QVERIFY(model.index(0, 0).isValid());
    QVERIFY(AddLog(db, 500, 2, "2030-01-01 00:00:00", "newest"));
    // Counted once: the new row waits for the next reset.
    QCOMPARE(model.rowCount(), 10);

    QSignalSpy about(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy done(&model, &QAbstractItemModel::modelReset);
    model.beginResetModel();
    QCOMPARE(model.rootItem()->loadedCount(), 0);
    model.endResetModel();
    QCOMPARE(about.count(), 1);
    QCOMPARE(done.count(), 1);
    QCOMPARE(model.rowCount(), 11);
    // The new row's 2030 time puts it first.
    QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("newest"));
}

// With no database bound, the count and index give nothing and a reset does no harm.
void TestSysLogModel::failuresShowNothing()
{
    // No connection bound yet.
    QSysLogModel empty;
    QCOMPARE(empty.rowCount(), 0);
    QVERIFY(!empty.index(0, 0).isValid());
    empty.beginResetModel();
    empty.endResetModel();
    QCOMPARE(empty.rowCount(), 0);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(AddNumberedRows(db, 5), qPrintable(db.errorString()));
    QSysLogModel model;
    model.setQuery(db.database());
    QCOMPARE(model.rowCount(), 5);
    // The table goes away between counting and fetching.
    QVERIFY(db.exec(QStringLiteral("DROP TABLE sys_log")));
    // The chunk read fails after the count succeeded: the index is invalid and no row is kept. The
    // following reset counts nothing.
    QVERIFY(!model.index(0, 0).isValid());
    QCOMPARE(model.rootItem()->loadedCount(), 0);
    model.beginResetModel();
    model.endResetModel();
    QCOMPARE(model.rowCount(), 0);
}

// QAbstractItemModelTester checks the model's contract across a filtered reset. Level 1 matches
// ids 1, 4, ..., 130, which is (130 - 1) / 3 + 1 = 44 rows.
void TestSysLogModel::modelConsistency()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(AddNumberedRows(db, 130), qPrintable(db.errorString()));
    QSysLogModel model;
    model.setQuery(db.database());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.m_nSearchType = QSysLogModel::SEARCH_LEVEL;
    model.m_nLevel = 1;
    model.beginResetModel();
    model.endResetModel();
    QCOMPARE(model.rowCount(), 44);
}

QTEST_GUILESS_MAIN(TestSysLogModel)
#include "tst_syslogmodel.moc"
