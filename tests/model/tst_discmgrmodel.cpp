// The lazily loading model of disc groups and discs against a real
// cabinet database file.
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"

#include "config/ClientConfig.h"
#include "model/DiscInfo.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/DiscPos.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "sdk/Clock.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PooledConnection.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Group ids in the order a model lists them.
QStringList ListedIds(QDiscMgrModel& model)
{
    // Walks rows 0 to rowCount()-1 of column 0 and reads each row's group id. A row whose item
    // comes back null is listed as "<null>", so a missing item fails the comparison as a wrong
    // entry instead of crashing the test.
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QDiscMgrItem* item = model.itemFromIndex(model.index(row, 0));
        ids << (item ? item->m_group.m_strGroupId : QStringLiteral("<null>"));
    }
    return ids;
}

// Builds a timestamp string with the day and hour zero-padded to two digits. For example, Time(3,
// 9) ends in "-03 09:00:00", and Time(3) uses hour 12.
QString Time(int day, int hour = 12)
{
    return QStringLiteral("2026-03-%1 %2:00:00")
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(hour, 2, 10, QLatin1Char('0'));
}

} // namespace

// Qt Test case. Each private slot runs as a test, with init() before it and cleanup() after it,
// and initTestCase()/cleanupTestCase() run once around the whole set. A slot ending in _data
// supplies the rows that the slot of the same name reads with QFETCH.
class TestDiscMgrModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void passesModelTester_data();
    void passesModelTester();
    void loadsOnlyThePageAsked();
    void lentOnlyAndPickList();
    void returnDue_data();
    void returnDue();
    void criteria_data();
    void criteria();
    void columnsAndRoles();
    void ticksOnPickRows();
    void rowOfGroup();
    void discListFollowsGroupRow();
    void keywordEdits_data();
    void keywordEdits();
    void failedKeywordWriteKeepsValue();

private:
    // Inserts the keyword templates k1 and k2. The disc list shows them as its first two columns,
    // headed by their names.
    void addTemplates();
    // Opens a model of that header type on a connection of pool 2.
    std::unique_ptr<QDiscMgrModel> makeModel(int headerType, bool lentOnly = false);

    // Lives for the whole run. It is set up in initTestCase and dropped last in cleanupTestCase.
    std::unique_ptr<ClientDbFixture> m_pClientDb;
    // Rebuilt for every test by init(), so rows added by one test never reach the next.
    std::unique_ptr<CabinetDbFixture> m_pDb;
    // Connection that every model in a test is opened on. cleanup() releases it before the
    // database fixture goes away.
    std::unique_ptr<QPooledConnection> m_pConn;
};

// Runs once before all tests. A fixture that is not valid fails the whole run here.
void TestDiscMgrModel::initTestCase()
{
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
}

// Tears down the keyword template, user and config singletons that the tests used. The client
// database fixture is reset only after them.
void TestDiscMgrModel::cleanupTestCase()
{
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

// Gives each test a fresh cabinet database with the two templates and two users. boss is added
// with 1 in the last argument and clerk with 0; keywordEdits expects boss to be able to edit
// keywords and clerk not.
void TestDiscMgrModel::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    addTemplates();
    QVERIFY(m_pDb->addUser(QStringLiteral("boss"), QStringLiteral("b"), 1));
    QVERIFY(m_pDb->addUser(QStringLiteral("clerk"), QStringLiteral("c"), 0));
    // Both managers are initialised after the templates and users are inserted into this test's
    // fresh database, and setCurUser then needs "boss" to be known.
    QKeyWordTemplateMgr::Instance()->Init();
    QUserMgr::Instance()->Init();
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("boss")));
    m_pConn = std::make_unique<QPooledConnection>(DB_CABINET);
    QVERIFY(m_pConn->isOpen());
}

void TestDiscMgrModel::cleanup()
{
    // The connection goes first because it was opened on the database that the fixture holds.
    m_pConn.reset();
    m_pDb.reset();
}

void TestDiscMgrModel::addTemplates()
{
    // Both templates are inserted with type 0. discListFollowsGroupRow expects their names as the
    // headers of disc columns 0 and 1.
    QVERIFY(m_pDb->exec(QStringLiteral("insert into keyword_template (identifier, name, type) values "
                                       "('k1', '档案号', 0), ('k2', '题名', 0)")));
}

std::unique_ptr<QDiscMgrModel> TestDiscMgrModel::makeModel(int headerType, bool lentOnly)
{
    // m_bLentOnly is set before setQuery, so the query is built with the lent-only choice already
    // in place.
    auto model = std::make_unique<QDiscMgrModel>();
    model->m_bLentOnly = lentOnly;
    model->setQuery(m_pConn->database(), headerType);
    return model;
}

// The model tester runs once for the library header and once for the pick header.
void TestDiscMgrModel::passesModelTester_data()
{
    QTest::addColumn<int>("headerType");
    QTest::newRow("library") << int(QDiscMgrModel::HEADER_LIBRARY);
    QTest::newRow("pick list") << int(QDiscMgrModel::HEADER_PICK);
}

void TestDiscMgrModel::passesModelTester()
{
    QFETCH(int, headerType);
    // Adds 23 groups named 组0 to 组22, more than the 20 rows that one page loads in
    // loadsOnlyThePageAsked. The times are spread by i % 28 for the day and i % 24 for the hour.
    for (int i = 0; i < 23; ++i)
        QVERIFY(m_pDb->addGroup(QStringLiteral("g%1").arg(i), QStringLiteral("组%1").arg(i), 1, 1,
                                {{"time", Time(1 + i % 28, i % 24)}}));
    QVERIFY(m_pDb->addDisc(QStringLiteral("d1"), QStringLiteral("g1")));
    auto model = makeModel(headerType);
    // In QtTest mode the tester checks the model's structure after every change it observes and
    // fails the test on any inconsistency, including across the reset below.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model->rowCount(), 23);
    // The filter is changed between beginResetModel and endResetModel, so the rows are listed
    // again under the new name.
    model->beginResetModel();
    model->m_strGroupName = QStringLiteral("组1");
    model->endResetModel();
    // The name matches any part of the group name. "组1" keeps 组1 and 组10 to 组19, which is 11 rows.
    QCOMPARE(model->rowCount(), 11);

    // A second tester watches the disc model while SetGroupItem points it at row 0 of the filtered
    // group list. Only a non-negative count is checked, since which group sits at row 0 depends on
    // the header type.
    auto discs = makeModel(QDiscMgrModel::HEADER_DISC);
    QAbstractItemModelTester discTester(discs.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    discs->SetGroupItem(model->itemFromIndex(model->index(0, 0)));
    QVERIFY(discs->rowCount() >= 0);
}

void TestDiscMgrModel::loadsOnlyThePageAsked()
{
    // 21 groups: the first page loads 20 rows, the second exactly one more;
    // asking for the last page first loads only that page.
    for (int i = 0; i < 21; ++i)
        QVERIFY(m_pDb->addGroup(QStringLiteral("g%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("n"), 1,
                                1, {{"time", Time(1 + i)}}));
    // The count of 21 is known before any row is read, because loadedCount is still 0 right after
    // rowCount().
    auto model = makeModel(QDiscMgrModel::HEADER_LIBRARY);
    QCOMPARE(model->rowCount(), 21);
    QCOMPARE(model->rootItem()->loadedCount(), 0);
    // Reading row 0 loads exactly the first page of 20 rows.
    QCOMPARE(model->data(model->index(0, 0)).isValid(), true);
    QCOMPARE(model->rootItem()->loadedCount(), 20);
    // Newest first: g20 carries Time(21), the latest time, so it is row 0, and g00 with Time(1) is
    // row 20.
    QCOMPARE(model->itemFromIndex(model->index(0, 0))->m_group.m_strGroupId, QStringLiteral("g20"));
    // Row 20 lies past the first page, so reading it loads one more row and brings loadedCount to
    // 21.
    QCOMPARE(model->itemFromIndex(model->index(20, 0))->m_group.m_strGroupId, QStringLiteral("g00"));
    QCOMPARE(model->rootItem()->loadedCount(), 21);

    // After a reset nothing is loaded. Reading row 20 first then loads only its own page, which
    // holds that single row.
    model->beginResetModel();
    model->endResetModel();
    QCOMPARE(model->itemFromIndex(model->index(20, 0))->m_group.m_strGroupId, QStringLiteral("g00"));
    QCOMPARE(model->rootItem()->loadedCount(), 1);
}

void TestDiscMgrModel::lentOnlyAndPickList()
{
    // "gone" is lent and also flagged is_del, and it appears in none of the four lists below. The
    // library lists "lent" (day 2) ahead of "in" (day 1).
    QVERIFY(m_pDb->addGroup(QStringLiteral("in"), QStringLiteral("in"), 1, 1, {{"time", Time(1)}}));
    QVERIFY(m_pDb->addGroup(QStringLiteral("lent"), QStringLiteral("lent"), 1, 1,
                            {{"time", Time(2)}, {"lend_status", 1}, {"lend_time", Time(3)}}));
    QVERIFY(m_pDb->addGroup(QStringLiteral("gone"), QStringLiteral("gone"), 1, 1,
                            {{"time", Time(4)}, {"lend_status", 1}, {"is_del", 1}}));
    QCOMPARE(ListedIds(*makeModel(QDiscMgrModel::HEADER_LIBRARY)), QStringList({"lent", "in"}));
    QCOMPARE(ListedIds(*makeModel(QDiscMgrModel::HEADER_LIBRARY, true)), QStringList({"lent"}));
    // Take-out picks groups in the cabinet, return picks lent ones.
    QCOMPARE(ListedIds(*makeModel(QDiscMgrModel::HEADER_PICK)), QStringList({"in"}));
    QCOMPARE(ListedIds(*makeModel(QDiscMgrModel::HEADER_PICK, true)), QStringList({"lent"}));
}

// The due time is lend_time plus lend_days at the same clock time. From Jan 31, 30 days reach Mar
// 2 in 2026, when February has 28 days, and Mar 1 in 2028, when it has 29. Zero days gives the
// lend time itself, and an empty lend time gives an empty due.
void TestDiscMgrModel::returnDue_data()
{
    QTest::addColumn<QString>("lendTime");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("due");
    QTest::newRow("end of January") << "2026-01-31 10:00:00" << 30 << "2026-03-02 10:00:00";
    QTest::newRow("leap year") << "2028-01-31 10:00:00" << 30 << "2028-03-01 10:00:00";
    QTest::newRow("zero days") << "2026-05-01 23:59:59" << 0 << "2026-05-01 23:59:59";
    QTest::newRow("never lent") << "" << 30 << "";
}

void TestDiscMgrModel::returnDue()
{
    QFETCH(QString, lendTime);
    QFETCH(int, days);
    QFETCH(QString, due);
    // lend_status is 1 only when there is a lend time, so the "never lent" row is a group that is
    // in the cabinet.
    QVERIFY(m_pDb->addGroup(
        QStringLiteral("g"), QStringLiteral("g"), 1, 1,
        {{"lend_time", lendTime}, {"lend_days", days}, {"lend_status", lendTime.isEmpty() ? 0 : 1}}));
    auto library = makeModel(QDiscMgrModel::HEADER_LIBRARY);
    // The due column is 9 in the library header and 11 in the pick header; the headers are checked
    // so that an index shift fails here.
    QCOMPARE(library->headerData(9, Qt::Horizontal).toString(), QStringLiteral("最后归还时间"));
    QCOMPARE(library->data(library->index(0, 9)).toString(), due);
    // A lent group is only in the pick list in lent-only mode, as lentOnlyAndPickList shows, so
    // lentOnly follows whether a lend time is set.
    auto pick = makeModel(QDiscMgrModel::HEADER_PICK, !lendTime.isEmpty());
    QCOMPARE(pick->headerData(11, Qt::Horizontal).toString(), QStringLiteral("最后归还时间"));
    QCOMPARE(pick->data(pick->index(0, 11)).toString(), due);
}

// Expected ids are newest first, e to a by put-in time, and "all" means no criterion filtered
// anything. Names, keywords and users match on any part.
void TestDiscMgrModel::criteria_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QDate>("putStart");
    QTest::addColumn<QDate>("putEnd");
    QTest::addColumn<QDate>("lendStart");
    QTest::addColumn<QDate>("lendEnd");
    QTest::addColumn<QStringList>("ids");

    const QDate none;
    const QStringList all{"e", "d", "c", "b", "a"};
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << "" << none << none << none << none << all;
    QTest::newRow("name part") << "报告"
                               << ""
                               << "" << none << none << none << none << QStringList{"b", "a"};
    // A quote inside the name is searched as a literal character and finds c.
    QTest::newRow("name with quote") << "O'Brien"
                                     << ""
                                     << "" << none << none << none << none << QStringList{"c"};
    // A string shaped like SQL matches no name. The count check at the end of criteria confirms
    // the table still holds 5 rows.
    QTest::newRow("name injection") << "' OR '1'='1"
                                    << ""
                                    << "" << none << none << none << none << QStringList();
    // "%" lists all five, while "年_报" finds a's "2024年度报告", so "_" stands for any one character
    // (度).
    QTest::newRow("percent wildcard") << "%"
                                      << ""
                                      << "" << none << none << none << none << all;
    QTest::newRow("underscore wildcard") << "年_报"
                                         << ""
                                         << "" << none << none << none << none << QStringList{"a"};
    // "A-17" occurs inside a's "A-17/2024" and d's "档案 A-17", but not in b's "B-2".
    QTest::newRow("keyword") << ""
                             << "A-17"
                             << "" << none << none << none << none << QStringList{"d", "a"};
    QTest::newRow("keyword with quote") << ""
                                        << "it's"
                                        << "" << none << none << none << none << QStringList{"e"};
    QTest::newRow("keyword nowhere") << ""
                                     << "不存在"
                                     << "" << none << none << none << none << QStringList();
    // A keyword that matches no disc empties the result even when the name alone would match a and
    // b.
    QTest::newRow("keyword nowhere, other criteria") << "报告"
                                                     << "不存在"
                                                     << "" << none << none << none << none << QStringList();
    QTest::newRow("keyword and name") << "报告"
                                      << "A-17"
                                      << "" << none << none << none << none << QStringList{"a"};
    QTest::newRow("user") << ""
                          << ""
                          << "li" << none << none << none << none << QStringList{"d", "b"};
    // A start of Mar 3 counts from midnight, so c at 12:00 on that day is included.
    QTest::newRow("put-in start day from midnight")
        << ""
        << ""
        << "" << QDate(2026, 3, 3) << none << none << none << QStringList{"e", "d", "c"};
    // An end of Mar 3 counts to 23:59:59, so c at 12:00 is kept and d at Mar 4 00:00:00 is not.
    QTest::newRow("put-in end day to 23:59:59")
        << ""
        << ""
        << "" << none << QDate(2026, 3, 3) << none << none << QStringList{"c", "b", "a"};
    QTest::newRow("put-in one day") << ""
                                    << ""
                                    << "" << QDate(2026, 3, 3) << QDate(2026, 3, 3) << none << none
                                    << QStringList{"c"};
    // The lend range keeps b, lent at Apr 30 23:59:59 on the end day, and drops c, lent at May 1
    // 00:00:00.
    QTest::newRow("lent range") << ""
                                << ""
                                << "" << none << none << QDate(2026, 4, 1) << QDate(2026, 4, 30)
                                << QStringList{"b"};
    // a was put in at Mar 1 00:00:00, the first instant of a one-day range, and all five criteria
    // must hold together.
    QTest::newRow("everything") << "报告"
                                << "A-17"
                                << "zhang" << QDate(2026, 3, 1) << QDate(2026, 3, 1) << none << none
                                << QStringList{"a"};
}

void TestDiscMgrModel::criteria()
{
    QFETCH(QString, name);
    QFETCH(QString, keyword);
    QFETCH(QString, user);
    QFETCH(QDate, putStart);
    QFETCH(QDate, putEnd);
    QFETCH(QDate, lendStart);
    QFETCH(QDate, lendEnd);
    QFETCH(QStringList, ids);

    QVERIFY(m_pDb->addGroup("a", "2024年度报告", 1, 1, {{"user", "zhang"}, {"time", "2026-03-01 00:00:00"}}));
    QVERIFY(m_pDb->addGroup(
        "b", "季度报告", 1, 1,
        {{"user", "lisi"}, {"time", "2026-03-02 23:59:59"}, {"lend_time", "2026-04-30 23:59:59"}}));
    QVERIFY(m_pDb->addGroup(
        "c", "O'Brien", 1, 1,
        {{"user", "wang"}, {"time", "2026-03-03 12:00:00"}, {"lend_time", "2026-05-01 00:00:00"}}));
    QVERIFY(m_pDb->addGroup("d", "影像", 1, 1, {{"user", "li"}, {"time", "2026-03-04 00:00:00"}}));
    QVERIFY(m_pDb->addGroup("e", "其他", 1, 1, {{"user", "zhao"}, {"time", "2026-03-05 08:00:00"}}));
    // Each entry is group, disc, template and text. c has no disc at all, and b's keyword "B-2"
    // matches neither search text.
    const QList<QStringList> keywords{{"a", "da1", "k1", "A-17/2024"},
                                      {"d", "dd1", "k2", "档案 A-17"},
                                      {"e", "de1", "k1", "it's here"},
                                      {"b", "db1", "k1", "B-2"}};
    for (const QStringList& k : keywords) {
        QVERIFY(m_pDb->addDisc(k.at(1), k.at(0)));
        QVERIFY(m_pDb->addKeyword(k.at(1), k.at(2), k.at(3)));
    }

    auto model = makeModel(QDiscMgrModel::HEADER_LIBRARY);
    // All criteria are set inside one reset, so the list is read once with every field in place.
    model->beginResetModel();
    model->m_strGroupName = name;
    model->m_strKeyWord = keyword;
    model->m_strUser = user;
    model->m_datePutStart = putStart;
    model->m_datePutEnd = putEnd;
    model->m_dateLendStart = lendStart;
    model->m_dateLendEnd = lendEnd;
    model->endResetModel();
    QCOMPARE(ListedIds(*model), ids);
    QCOMPARE(m_pDb->scalar(QStringLiteral("select count(*) from disc_group")).toInt(), 5);
}

// The connect's last argument becomes the position's cabinet number 4, and the slot supplies row 2
// and column 3. The group is built with 12 and 1, which show as columns 2 and 3.
void TestDiscMgrModel::columnsAndRoles()
{
    QVERIFY(m_pDb->addConnect(QStringLiteral("conn"), QStringLiteral("192.168.1.9"), 4));
    QVERIFY(m_pDb->addSlot(QStringLiteral("s1"), QStringLiteral("conn"), 2, 3, "disc_box_1", 1, 1, 4));
    QVERIFY(m_pDb->addGroup("g", "组", 12, 1,
                            {{"sn", "20260301120000"},
                             {"user", "zhang"},
                             {"packet_type", "kraft_paper_bag"},
                             {"lend_status", 1},
                             {"lend_user", "li"},
                             {"lend_days", 7},
                             {"lend_time", "2026-03-10 09:00:00"},
                             {"time", "2026-03-01 12:00:00"}}));
    QVERIFY(m_pDb->addPosition(QStringLiteral("g"), QStringLiteral("s1"), 12));

    // Lent ten days ago: not overdue, the last column stays empty.
    ZKBSdk::CClock::SetNowFunction(
        []() { return time_t(QDateTime(QDate(2026, 3, 20), QTime(9, 0)).toSecsSinceEpoch()); });
    auto library = makeModel(QDiscMgrModel::HEADER_LIBRARY);
    ZKBSdk::CClock::SetNowFunction(nullptr);
    QCOMPARE(library->columnCount(), 12);
    QStringList cells;
    for (int c = 0; c < library->columnCount(); ++c)
        cells << library->data(library->index(0, c)).toString();
    // In order: sn, name, the two counts, the packet type shown as its label, lend status 1 shown
    // as "是", lend user, days, lend time, due (Mar 10 plus 7 days is Mar 17), put-in user and an
    // empty last column.
    QCOMPARE(cells, QStringList({"20260301120000", "组", "12", "1", "普通牛皮纸袋(7片装)", "是", "li", "7",
                                 "2026-03-10 09:00:00", "2026-03-17 09:00:00", "zhang", ""}));
    // In the library header, kGroupRole on column 0 holds the group's positions, resolved through
    // its slot and connect.
    const QDiscPosVector pos =
        library->data(library->index(0, 0), QDiscMgrModel::kGroupRole).value<QDiscPosVector>();
    QCOMPARE(pos.size(), 1);
    QCOMPARE(pos.at(0)->m_nCabinet, 4);
    QCOMPARE(pos.at(0)->m_nRow, 2);
    QCOMPARE(pos.at(0)->m_nCol, 3);
    // The group's connect name reads back as the connect's address rather than the id "conn".
    QCOMPARE(library->itemFromIndex(library->index(0, 0))->m_group.m_strConnectName,
             QStringLiteral("192.168.1.9"));
    // Library rows can be selected but can neither be ticked nor edited.
    QCOMPARE(library->flags(library->index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

    // Lent-only is needed because g is lent. The pick header shows the put-in user and time at
    // columns 4 and 5.
    auto pick = makeModel(QDiscMgrModel::HEADER_PICK, true);
    QCOMPARE(pick->columnCount(), 12);
    QCOMPARE(pick->headerData(4, Qt::Horizontal).toString(), QStringLiteral("入库人"));
    QCOMPARE(pick->data(pick->index(0, 4)).toString(), QStringLiteral("zhang"));
    QCOMPARE(pick->headerData(5, Qt::Horizontal).toString(), QStringLiteral("入库时间"));
    QCOMPARE(pick->data(pick->index(0, 5)).toString(), QStringLiteral("2026-03-01 12:00:00"));
    // In the pick header the same kGroupRole gives a QDiscGroup pointer instead of positions.
    auto* group = pick->data(pick->index(0, 0), QDiscMgrModel::kGroupRole).value<QDiscGroup*>();
    QVERIFY(group);
    QCOMPARE(group->m_strGroupId, QStringLiteral("g"));
}

void TestDiscMgrModel::ticksOnPickRows()
{
    QVERIFY(m_pDb->addGroup("a", "a", 1, 1, {{"time", Time(1)}}));
    QVERIFY(m_pDb->addGroup("b", "b", 1, 1, {{"time", Time(2)}}));
    auto pick = makeModel(QDiscMgrModel::HEADER_PICK);
    const QModelIndex first = pick->index(0, 0);
    // Only column 0 of a pick row can be ticked, and its tick starts unchecked. Other columns
    // return no check state at all.
    QCOMPARE(pick->flags(first), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    QCOMPARE(pick->data(first, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(!pick->data(pick->index(0, 1), Qt::CheckStateRole).isValid());

    QSignalSpy changed(pick.get(), &QAbstractItemModel::dataChanged);
    // Ticking emits dataChanged once for exactly that index and leaves row 1 ("a", the older
    // group) unticked.
    QVERIFY(pick->setData(first, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), first);
    QCOMPARE(pick->data(first, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(pick->data(pick->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Other edits are not stored.
    QVERIFY(!pick->setData(pick->index(0, 1), QStringLiteral("x")));
    // Row 0 is "b", the newer group, and its name column refuses the text.
    QCOMPARE(pick->data(pick->index(0, 1)).toString(), QStringLiteral("b"));
    // A new search drops the ticks with the rows.
    pick->beginResetModel();
    pick->endResetModel();
    // The ticks live with the loaded rows, so a reset returns row 0 to unchecked.
    QCOMPARE(pick->data(pick->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

void TestDiscMgrModel::rowOfGroup()
{
    // 30 groups in the cabinet: 6 of their own times around a run of 22
    // that share one time across the first page boundary, one without a
    // time (listed last), one deleted; then a lent one.
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_pDb->addGroup(QStringLiteral("new%1").arg(i), QStringLiteral("n"), 1, 1,
                                {{"time", Time(20 + i)}}));
    // Ties hold rows 3 to 24 of the pick list and so cross the page boundary at row 20. RowOfGroup
    // has to break ties in the same order as the listing.
    for (int i = 0; i < 22; ++i)
        QVERIFY(m_pDb->addGroup(QStringLiteral("tie%1").arg(i, 2, 10, QLatin1Char('0')),
                                i % 2 ? QStringLiteral("odd") : QStringLiteral("even"), 1, 1,
                                {{"time", Time(10)}}));
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_pDb->addGroup(QStringLiteral("old%1").arg(i), QStringLiteral("n"), 1, 1,
                                {{"time", Time(1 + i)}}));
    QVERIFY(m_pDb->addGroup(QStringLiteral("untimed"), QStringLiteral("n"), 1, 1, {{"time", QVariant()}}));
    QVERIFY(m_pDb->addGroup(QStringLiteral("deleted"), QStringLiteral("n"), 1, 1,
                            {{"time", Time(5)}, {"is_del", 1}}));
    QVERIFY(m_pDb->addGroup(QStringLiteral("lent"), QStringLiteral("n"), 1, 1,
                            {{"time", Time(6)}, {"lend_status", 1}}));

    // Pick without lent-only drops "deleted" and "lent" from the 31 groups added, leaving 29.
    // "untimed" comes last, at row 28.
    auto listed = makeModel(QDiscMgrModel::HEADER_PICK);
    const QStringList ids = ListedIds(*listed);
    QCOMPARE(ids.size(), 29);
    QCOMPARE(ids.last(), QStringLiteral("untimed"));
    // Each from a fresh model, which reads no more than the row's page.
    for (int row = 0; row < ids.size(); ++row) {
        auto model = makeModel(QDiscMgrModel::HEADER_PICK);
        // Each lookup uses a new model with nothing loaded, so the row count has to come from
        // RowOfGroup itself.
        QCOMPARE(model->RowOfGroup(ids.at(row)), row);
        // Finding a row may load at most two pages, never the whole list.
        QVERIFY(model->rootItem()->loadedCount() <= 2 * QDiscMgrItem::kChunkRows);
        QCOMPARE(model->itemFromIndex(model->index(row, 0))->m_group.m_strGroupId, ids.at(row));
    }
    auto pick = makeModel(QDiscMgrModel::HEADER_PICK);
    // A deleted group, a lent group outside lent-only mode, an unknown id and a quote-laden id are
    // all not found and give -1.
    for (const char* absent : {"deleted", "lent", "nosuch", "' or '1'='1"})
        QCOMPARE(pick->RowOfGroup(QLatin1String(absent)), -1);
    // In lent-only mode the lent group is the only row, so it sits at row 0.
    QCOMPARE(makeModel(QDiscMgrModel::HEADER_PICK, true)->RowOfGroup(QStringLiteral("lent")), 0);

    // The criteria count: among the odd ties only.
    pick->beginResetModel();
    pick->m_strGroupName = QStringLiteral("odd");
    pick->endResetModel();
    QCOMPARE(pick->RowOfGroup(QStringLiteral("tie00")), -1);
    QCOMPARE(pick->RowOfGroup(QStringLiteral("new0")), -1);
    const int row = pick->RowOfGroup(QStringLiteral("tie21"));
    QVERIFY(row >= 0 && row < 11);
    const QDiscMgrItem* found = pick->itemFromIndex(pick->index(row, 0));
    QVERIFY(found);
    QCOMPARE(found->m_group.m_strGroupId, QStringLiteral("tie21"));
}

void TestDiscMgrModel::discListFollowsGroupRow()
{
    // Group g is created with 2 and 1. Disc d1 carries a disc_count of 3 and keywords for both
    // templates, while d2 has only k2.
    QVERIFY(m_pDb->addGroup("g", "g", 2, 1));
    QVERIFY(m_pDb->addDisc("d1", "g", {{"disc_count", 3}}));
    QVERIFY(m_pDb->addDisc("d2", "g"));
    QVERIFY(m_pDb->addKeyword("d1", "k1", "A-1"));
    QVERIFY(m_pDb->addKeyword("d1", "k2", "题名一"));
    QVERIFY(m_pDb->addKeyword("d2", "k2", "题名二"));

    auto groups = makeModel(QDiscMgrModel::HEADER_LIBRARY);
    auto discs = makeModel(QDiscMgrModel::HEADER_DISC);
    // The disc list has the two template columns plus a disc count column, and it is empty until a
    // group is set.
    QCOMPARE(discs->columnCount(), 3);
    QCOMPARE(discs->headerData(0, Qt::Horizontal).toString(), QStringLiteral("档案号"));
    QCOMPARE(discs->headerData(2, Qt::Horizontal).toString(), QStringLiteral("光盘数"));
    QCOMPARE(discs->rowCount(), 0);

    discs->SetGroupItem(groups->itemFromIndex(groups->index(0, 0)));
    QCOMPARE(discs->rowCount(), 2);
    QCOMPARE(discs->data(discs->index(0, 0)).toString(), QStringLiteral("A-1"));
    QCOMPARE(discs->data(discs->index(0, 1)).toString(), QStringLiteral("题名一"));
    QCOMPARE(discs->data(discs->index(0, 2)).toString(), QStringLiteral("3"));
    // d2 has no k1 keyword, so its column 0 reads as an empty string.
    QCOMPARE(discs->data(discs->index(1, 0)).toString(), QString());
    QCOMPARE(discs->data(discs->index(1, 1)).toString(), QStringLiteral("题名二"));

    // A reset of the group list frees the row; the disc list lets go of it.
    QSignalSpy reset(discs.get(), &QAbstractItemModel::modelReset);
    // Resetting the group list makes the disc list reset, drop its group and read as empty. The
    // checks allow more than one reset signal.
    groups->beginResetModel();
    groups->endResetModel();
    QVERIFY(reset.count() >= 1);
    QVERIFY(!discs->GroupItem());
    QCOMPARE(discs->rowCount(), 0);
    QVERIFY(!discs->data(discs->index(0, 0)).isValid());
}

// "written" stands both for the editable flag and for the result of setData. Column 1 is k2, which
// d1 lacks, so writing it adds a keyword row; column 2 is the disc count and is never editable.
void TestDiscMgrModel::keywordEdits_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");
    QTest::newRow("administrator, existing keyword") << "boss" << 0 << "A-2" << true;
    QTest::newRow("administrator, keyword the disc lacked") << "boss" << 1 << "新题名" << true;
    // Quotes and SQL text must be stored exactly as typed.
    QTest::newRow("administrator, quotes") << "boss" << 0 << "O'Brien'; DROP TABLE keyword; --" << true;
    QTest::newRow("operator") << "clerk" << 0 << "A-2" << false;
    QTest::newRow("count column") << "boss" << 2 << "9" << false;
}

void TestDiscMgrModel::keywordEdits()
{
    QFETCH(QString, user);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, written);
    QVERIFY(m_pDb->addGroup("g", "g", 1, 1));
    QVERIFY(m_pDb->addDisc("d1", "g"));
    QVERIFY(m_pDb->addKeyword("d1", "k1", "A-1"));
    // d0, in another group, shares template k1 and text "A-1" with d1, so an update that does not
    // limit itself to d1 would show up on d0.
    QVERIFY(m_pDb->addDisc("d0", "other"));
    QVERIFY(m_pDb->addKeyword("d0", "k1", "A-1"));
    // The current user is switched before the models are built, so the cell flags and setData run
    // under that user.
    QVERIFY(QUserMgr::Instance()->setCurUser(user));

    auto groups = makeModel(QDiscMgrModel::HEADER_LIBRARY);
    auto discs = makeModel(QDiscMgrModel::HEADER_DISC);
    discs->SetGroupItem(groups->itemFromIndex(groups->index(0, 0)));
    const QModelIndex cell = discs->index(0, column);
    QCOMPARE(bool(discs->flags(cell) & Qt::ItemIsEditable), written);
    const QString before = discs->data(cell).toString();
    QCOMPARE(discs->setData(cell, text), written);
    // A refused edit leaves the shown value as it was, and an accepted one shows the new text.
    QCOMPARE(discs->data(cell).toString(), written ? text : before);
    if (written) {
        const QString identifier = column == 0 ? QStringLiteral("k1") : QStringLiteral("k2");
        QCOMPARE(m_pDb->scalar("select text from keyword where disc_id='d1' and identifier=?", {identifier})
                     .toString(),
                 text);
    }
    // The same keyword of another disc is untouched.
    QCOMPARE(m_pDb->scalar("select text from keyword where disc_id='d0'").toString(), QStringLiteral("A-1"));
    // Two keyword rows exist at the start. Only a write to column 1, which inserts d1's missing
    // k2, makes it three.
    QCOMPARE(m_pDb->scalar("select count(*) from keyword").toInt(), 2 + (written && column == 1 ? 1 : 0));
}

void TestDiscMgrModel::failedKeywordWriteKeepsValue()
{
    QVERIFY(m_pDb->addGroup("g", "g", 1, 1));
    QVERIFY(m_pDb->addDisc("d1", "g"));
    QVERIFY(m_pDb->addKeyword("d1", "k1", "A-1"));
    auto groups = makeModel(QDiscMgrModel::HEADER_LIBRARY);
    auto discs = makeModel(QDiscMgrModel::HEADER_DISC);
    discs->SetGroupItem(groups->itemFromIndex(groups->index(0, 0)));
    QCOMPARE(discs->data(discs->index(0, 0)).toString(), QStringLiteral("A-1"));

    // The service holds the write lock: the edit fails and says so.
    QVERIFY(m_pDb->exec(QStringLiteral("create trigger no_edit before update on keyword "
                                       "begin select raise(abort, 'read only'); end")));
    QSignalSpy failed(discs.get(), &QDiscMgrModel::sigEditFailed);
    // setData returns false, emits sigEditFailed once and keeps showing the old "A-1" instead of
    // the text that was not stored.
    QVERIFY(!discs->setData(discs->index(0, 0), QStringLiteral("A-2")));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(discs->data(discs->index(0, 0)).toString(), QStringLiteral("A-1"));
}

QTEST_MAIN(TestDiscMgrModel)
#include "tst_discmgrmodel.moc"
