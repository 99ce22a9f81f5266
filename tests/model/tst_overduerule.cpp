// The overdue rule at its boundary, the days overdue, and the library list
// that puts overdue groups first or shows only them, against a real cabinet
// database file and a fixed clock.
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "TestClock.h"

#include "config/ClientConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/OverdueRule.h"
#include "model/UserMgr.h"
#include "sdk/Clock.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PooledConnection.h"

#include <QIcon>
#include <QtTest>

#include <memory>

namespace {

using TestClock::SetNow;
// Text turns a QDateTime into the text stored in the time and lend_time columns, so every stored
// time below comes from the fixed clock's values.
const auto Text = TestClock::DbTime;

// A group lent so that it is due at 10:00:00 (30 days after the lending).
const QDateTime kDue(QDate(2026, 3, 31), QTime(10, 0, 0));

} // namespace

// One client database serves the whole run. Each test function, and each data row of boundary,
// gets a fresh cabinet database and its own pooled connection.
class TestOverdueRule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void boundary_data();
    void boundary();
    void lentListPutsOverdueFirstAcrossPages();
    void overdueOnlyListsWhatTheConditionCounts();

private:
    std::unique_ptr<QDiscMgrModel> makeModel(bool overdueFirst, bool overdueOnly);

    std::unique_ptr<ClientDbFixture> m_pClientDb;
    std::unique_ptr<CabinetDbFixture> m_pDb;
    std::unique_ptr<QPooledConnection> m_pConn;
};

void TestOverdueRule::initTestCase()
{
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
}

void TestOverdueRule::cleanupTestCase()
{
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

// A new cabinet database per data row means each boundary row counts only the one group it adds,
// so the expected count is exactly 0 or 1.
void TestOverdueRule::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    m_pConn = std::make_unique<QPooledConnection>(DB_CABINET);
    QVERIFY(m_pConn->isOpen());
}

void TestOverdueRule::cleanup()
{
    // Clears the clock seam so a time fixed in one test does not carry into the next. The
    // connection is released before the database fixture it was opened on.
    ZKBSdk::CClock::SetNowFunction(nullptr);
    m_pConn.reset();
    m_pDb.reset();
}

// All three flags are set before setQuery, so the query it runs already keeps only lent groups
// and, as asked, puts overdue groups first or keeps only them.
std::unique_ptr<QDiscMgrModel> TestOverdueRule::makeModel(bool overdueFirst, bool overdueOnly)
{
    auto model = std::make_unique<QDiscMgrModel>();
    model->m_bLentOnly = true;
    model->m_bOverdueFirst = overdueFirst;
    model->m_bOverdueOnly = overdueOnly;
    model->setQuery(m_pConn->database(), QDiscMgrModel::HEADER_LIBRARY);
    return model;
}

// Each row sets now relative to kDue. Every started day past due counts: 1 second and 86400
// seconds give 1, 86401 seconds gives 2, and exactly at due gives 0. A returned group and a lent
// one with no lending time must give 0 however late.
void TestOverdueRule::boundary_data()
{
    QTest::addColumn<int>("lendStatus");
    QTest::addColumn<bool>("hasLendTime");
    QTest::addColumn<qint64>("pastDue"); // seconds from the due time to now
    QTest::addColumn<int>("days");       // days overdue; 0 = not overdue
    QTest::newRow("a second before due") << 1 << true << qint64(-1) << 0;
    QTest::newRow("exactly due") << 1 << true << qint64(0) << 0;
    QTest::newRow("a second past due") << 1 << true << qint64(1) << 1;
    QTest::newRow("an hour past due") << 1 << true << qint64(3600) << 1;
    QTest::newRow("a whole day past due") << 1 << true << qint64(24 * 3600) << 1;
    QTest::newRow("a day and a second") << 1 << true << qint64(24 * 3600 + 1) << 2;
    QTest::newRow("ten days") << 1 << true << qint64(10 * 24 * 3600) << 10;
    QTest::newRow("returned, due long ago") << 0 << true << qint64(90 * 24 * 3600) << 0;
    QTest::newRow("lent without a time") << 1 << false << qint64(90 * 24 * 3600) << 0;
}

void TestOverdueRule::boundary()
{
    QFETCH(int, lendStatus);
    QFETCH(bool, hasLendTime);
    QFETCH(qint64, pastDue);
    QFETCH(int, days);
    // The lending time is kDue minus 30 days, so with the 30-day period the group falls due at
    // kDue, and now lies pastDue seconds from it.
    const QDateTime now = kDue.addSecs(pastDue);
    SetNow(now);
    QCOMPARE(COverdueRule::Now(), now);

    QDiscGroup group;
    group.m_nLendStatus = lendStatus;
    group.m_strLendTime = hasLendTime ? Text(kDue.addDays(-30)) : QString();
    // IsOverdue compares against a cutoff built from now and the period, not against now itself.
    QCOMPARE(COverdueRule::IsOverdue(group, COverdueRule::Cutoff(now, 30)), days > 0);
    QCOMPARE(COverdueRule::DaysOverdue(group, now, 30), days);
    // The clock seam and the period of the settings give the same.
    QCOMPARE(COverdueRule::DaysOverdue(group), days);
    QCOMPARE(COverdueRule::Cutoff(), COverdueRule::Cutoff(now, 30));

    // The statement of the statistics and the library list agree with it.
    QVERIFY(m_pDb->addGroup(
        "g", "组", 1, 1,
        {{"lend_status", lendStatus}, {"lend_time", group.m_strLendTime}, {"lend_days", 30}}));
    // SqlCondition, with the cutoff bound as its one parameter, must count the stored group
    // exactly when IsOverdue does, down to the second.
    QCOMPARE(
        m_pDb
            ->scalar(QStringLiteral("select count(*) from disc_group where ") + COverdueRule::SqlCondition(),
                     {COverdueRule::Cutoff()})
            .toInt(),
        days > 0 ? 1 : 0);
    // The overdue-only list needs the group both lent and overdue. The full lent list shows any
    // lent group and fills the overdue column only when days is above 0, e.g. 逾期2天 for a day and a
    // second.
    auto model = makeModel(true, true);
    QCOMPARE(model->rowCount(), days > 0 && lendStatus == 1 ? 1 : 0);
    auto all = makeModel(true, false);
    if (lendStatus == 1) {
        QCOMPARE(all->rowCount(), 1);
        const QModelIndex cell = all->index(0, QDiscMgrModel::kOverdueColumn);
        QCOMPARE(all->data(cell).toString(), days > 0 ? QStringLiteral("逾期%1天").arg(days) : QString());
        QCOMPARE(all->headerData(QDiscMgrModel::kOverdueColumn, Qt::Horizontal).toString(),
                 QStringLiteral("逾期"));
    }
}

void TestOverdueRule::lentListPutsOverdueFirstAcrossPages()
{
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0, 0));
    SetNow(now);
    // 22 overdue groups put in newest-last but lent in a mixed order, 4 lent
    // in time, 2 in the cabinet: more than one 20-row page.
    QStringList overdueByLendTime;
    QMap<QString, QString> lendTimeOf;
    // The time column rises with i while lateness is shuffled, so ordering by time alone would not
    // give the overdue order. Because 7 and 22 share no factor, (i*7)%22 hits each value once; i=3
    // gives 22 days late.
    for (int i = 0; i < 22; ++i) {
        const int daysLate = (i * 7) % 22 + 1; // each 1..22 once
        const QString id = QStringLiteral("late%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString lent = Text(now.addDays(-30 - daysLate));
        // Keyed by lending-time text, the map yields its values oldest lending first, which is
        // most overdue first. This relies on the stored text sorting in time order.
        lendTimeOf.insert(lent, id);
        QVERIFY(m_pDb->addGroup(id, id, 1, 1,
                                {{"time", Text(now.addDays(-200 + i))},
                                 {"lend_status", 1},
                                 {"lend_time", lent},
                                 {"lend_days", 30}}));
    }
    overdueByLendTime = lendTimeOf.values(); // oldest lending first
    // Lent 29 down to 26 days ago, these are within the period. Their time rises with i, so ok3 is
    // the newest of them.
    for (int i = 0; i < 4; ++i)
        QVERIFY(m_pDb->addGroup(QStringLiteral("ok%1").arg(i), "ok", 1, 1,
                                {{"time", Text(now.addDays(-300 + i * 50))},
                                 {"lend_status", 1},
                                 {"lend_time", Text(now.addDays(-29 + i))},
                                 {"lend_days", 30}}));
    // Neither of these gets lend_status 1, so the lent-only list leaves both out: 22 + 4 = 26
    // rows.
    QVERIFY(m_pDb->addGroup("home", "在柜", 1, 1, {{"time", Text(now.addDays(-1))}}));
    QVERIFY(m_pDb->addGroup("returned", "已还", 1, 1,
                            {{"time", Text(now)}, {"lend_time", Text(now.addDays(-90))}}));

    auto model = makeModel(true, false);
    QCOMPARE(model->rowCount(), 26);
    QStringList listed;
    for (int row = 0; row < model->rowCount(); ++row)
        listed << model->itemFromIndex(model->index(row, 0))->m_group.m_strGroupId;
    // Most overdue first, then the rest newest put in first.
    QCOMPARE(listed, overdueByLendTime + QStringList({"ok3", "ok2", "ok1", "ok0"}));

    // Marked: the colour on every cell of an overdue row, the icon beside the days.
    const QModelIndex lateName = model->index(0, 1);
    const QModelIndex okName = model->index(22, 1);
    QCOMPARE(model->data(lateName, Qt::ForegroundRole).value<QColor>(), QColor(239, 0, 0));
    QVERIFY(model->data(okName, Qt::ForegroundRole).isNull());
    // Row 0 was lent 52 days ago at the same clock time, so it is exactly 22 days past due and
    // shows 22, not 23.
    QCOMPARE(model->data(model->index(0, QDiscMgrModel::kOverdueColumn)).toString(),
             QStringLiteral("逾期22天"));
    QCOMPARE(model->data(model->index(21, QDiscMgrModel::kOverdueColumn)).toString(),
             QStringLiteral("逾期1天"));
    // The icon goes only on the overdue column, and only for an overdue row.
    QVERIFY(!model->data(model->index(0, QDiscMgrModel::kOverdueColumn), Qt::DecorationRole)
                 .value<QIcon>()
                 .isNull());
    QVERIFY(model->data(model->index(0, 1), Qt::DecorationRole).isNull());
    QVERIFY(model->data(model->index(22, QDiscMgrModel::kOverdueColumn), Qt::DecorationRole).isNull());

    // Without the flag the list keeps the plain newest-first order.
    auto plain = makeModel(false, false);
    // With overdueFirst off, ok3's time (150 days ago) is newer than the newest overdue group's
    // (179 days ago), so ok3 leads.
    QCOMPARE(plain->itemFromIndex(plain->index(0, 0))->m_group.m_strGroupId, QStringLiteral("ok3"));
}

// Group g<i> is lent i days ago with a 30-day period. Every fifth group is returned and g41 is
// deleted, so the row count is checked against the SQL count with is_del=0.
void TestOverdueRule::overdueOnlyListsWhatTheConditionCounts()
{
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0, 0));
    SetNow(now);
    for (int i = 0; i < 45; ++i)
        QVERIFY(m_pDb->addGroup(QStringLiteral("g%1").arg(i), "组", i + 1, 1,
                                {{"time", Text(now.addDays(-100 + i))},
                                 {"lend_status", i % 5 == 0 ? 0 : 1},
                                 {"lend_time", Text(now.addDays(-i))},
                                 {"lend_days", 30},
                                 {"is_del", i == 41 ? 1 : 0}}));
    auto model = makeModel(true, true);
    const int expected = m_pDb
                             ->scalar(QStringLiteral("select count(*) from disc_group where is_del=0 and ") +
                                          COverdueRule::SqlCondition(),
                                      {COverdueRule::Cutoff()})
                             .toInt();
    // Lent more than 30 days ago: 31..44, less every fifth and the deleted one.
    QCOMPARE(expected, 11);
    QCOMPARE(model->rowCount(), expected);
    // Every listed group must also pass the model's own IsOverdue check.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QDiscGroup& group = model->itemFromIndex(model->index(row, 0))->m_group;
        QVERIFY2(model->IsOverdue(group), qPrintable(group.m_strGroupId));
    }
    // Time moves on; the list follows at its next reset, not before.
    SetNow(now.addDays(5));
    // After five more days, groups lent 26 to 30 days before the first now also pass the cutoff.
    // Leaving out the returned g30, that adds 4, for 15.
    QCOMPARE(model->rowCount(), expected);
    model->beginResetModel();
    model->endResetModel();
    QCOMPARE(model->rowCount(), expected + 4);
}

QTEST_MAIN(TestOverdueRule)
#include "tst_overduerule.moc"
