// The home page and its statistics: the newest groups of both lists, the
// overdue rule at its boundary, overdue lendings first and marked, the
// overdue count against the library's overdue-only list, sums over no
// groups, the slot gauge from the service, refreshes that never overlap, and
// a lending seen at the next tick.
#include "AppTestEnv.h"
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"
#include "TestClock.h"

#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/OverdueRule.h"
#include "pages/QDiscWidget.h"
#include "pages/QGroupListPager.h"
#include "pages/QHomeWidget.h"
#include "pages/QOpButton.h"
#include "pages/QStatisticsWidget.h"
#include "sdk/Clock.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/ProgressBarRound.h"
#include "widgets/QPageProxyModel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Tests the home page, its statistics widget and the shared overdue rule against a cabinet
// database rebuilt for every test. The service's post is replaced by a function that counts calls
// and returns an empty reply, unless a test installs its own. Most tests write groups into
// disc_group, build a widget and read its labels and tables by object name, where child stops the
// run if a name is missing. Times are taken either from the real clock through Ago or from a fixed
// clock set by SetNow, which cleanup resets. The last test starts a real service process with a
// demo database and waits for the page's own timer to show a lending made through the service.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

QString Label(QWidget* parent, const char* name)
{
    return child<QLabel>(parent, name)->text();
}

// Gives the moment the given number of seconds before the real current time, in the database text
// format; the tests that use it set no fixed clock.
QString Ago(qint64 seconds)
{
    return QDateTime::currentDateTime().addSecs(-seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// One day in seconds, for the lending ages below.
constexpr qint64 kDay = 24 * 3600;

using TestClock::SetNow;
// Builds both the stored times and the expected cells, so they match.
const auto Text = TestClock::DbTime;

// Column 0 (group number) of every row of a table.
QStringList Column0(QTableWidget* table)
{
    QStringList values;
    for (int row = 0; row < table->rowCount(); ++row)
        values << table->item(row, 0)->text();
    return values;
}

} // namespace

class TestHomeWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void overdueRuleAtItsBoundary_data();
    void overdueRuleAtItsBoundary();
    void listsShowTheTwentyNewest();
    void overdueAt31DaysNot29();
    void lentListPutsOverdueFirstAndMarksThem();
    void overdueCountEqualsTheOverdueOnlyList();
    void noGroupsShowZeroOverZero();
    void gaugeFollowsTheService();
    void refreshesEvery5sNeverOverlapping();
    void operationButtonsOpenTheLibrarysDialogs();
    void groupLentThroughServiceAppearsWithinOneRefresh();

private:
    std::unique_ptr<ClientDbFixture> m_pClientDb;
    std::unique_ptr<CabinetDbFixture> m_pDb;
    // Counts the posts made to the service since init.
    int m_nPosts = 0;
};

void TestHomeWidget::initTestCase()
{
    AppTestEnv::InitProcess("tst_QHomeWidget");
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
}

void TestHomeWidget::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    m_nPosts = 0;
    // No service: the gauge request fails at once, unless a test answers it.
    QDiscCabinetSdk::Instance()->SetPostFunction([this](const QString&, const QString&) {
        ++m_nPosts;
        return QString();
    });
}

void TestHomeWidget::cleanup()
{
    ZKBSdk::CClock::SetNowFunction(nullptr);
    // An empty PostFunction puts back the real post, which the last test also installs before it
    // talks to a live service.
    QDiscCabinetSdk::Instance()->SetPostFunction(QDiscCabinetSdk::PostFunction());
    m_pDb.reset();
}

void TestHomeWidget::cleanupTestCase()
{
    // Drops pooled HTTP connections before the process exits.
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

void TestHomeWidget::overdueRuleAtItsBoundary_data()
{
    QTest::addColumn<int>("lendStatus");
    QTest::addColumn<qint64>("lentAgo"); // seconds; -1 = no lend time
    QTest::addColumn<bool>("overdue");
    QTest::newRow("29 days") << 1 << 29 * kDay << false;
    // The boundary is strict: a lending exactly 30 days old is not overdue, and one second more
    // makes it overdue.
    QTest::newRow("exactly 30 days") << 1 << 30 * kDay << false;
    QTest::newRow("30 days and a second") << 1 << 30 * kDay + 1 << true;
    QTest::newRow("31 days") << 1 << 31 * kDay << true;
    QTest::newRow("returned, lent long ago") << 0 << 90 * kDay << false;
    // An empty lend_time is never overdue, even when the group is marked as lent.
    QTest::newRow("lent without a time") << 1 << qint64(-1) << false;
}

void TestHomeWidget::overdueRuleAtItsBoundary()
{
    QFETCH(int, lendStatus);
    QFETCH(qint64, lentAgo);
    QFETCH(bool, overdue);
    const QDateTime now(QDate(2024, 3, 1), QTime(10, 0, 0));
    const QString lendTime =
        lentAgo < 0 ? QString() : now.addSecs(-lentAgo).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // One cutoff, computed from the fixed now and 30 days, feeds both the in-memory check and the
    // SQL condition, so both judge against the same moment.
    const QString cutoff = COverdueRule::Cutoff(now, 30);

    QDiscGroup group;
    group.m_nLendStatus = lendStatus;
    group.m_strLendTime = lendTime;
    QCOMPARE(COverdueRule::IsOverdue(group, cutoff), overdue);

    // The statement the statistics run says the same of the same row.
    QVERIFY(m_pDb->addGroup("g", "组", 1, 1, {{"lend_status", lendStatus}, {"lend_time", lendTime}}));
    // The condition's single bound value is the cutoff, so the count is 1 only when the row
    // written above matches.
    const QVariant matched = m_pDb->scalar(
        QStringLiteral("select count(*) from disc_group where ") + COverdueRule::SqlCondition(), {cutoff});
    QCOMPARE(matched.toInt(), overdue ? 1 : 0);
}

void TestHomeWidget::listsShowTheTwentyNewest()
{
    const QDateTime base(QDate(2024, 2, 1), QTime(9, 0, 0));
    // There are 25 groups, one minute apart and newer as i grows. The odd ones are lent, and sn is
    // zero-padded to two digits, so sn24 is the newest.
    for (int i = 0; i < 25; ++i) {
        const bool lent = i % 2 == 1;
        QVERIFY(m_pDb->addGroup(QStringLiteral("g%1").arg(i), QStringLiteral("组%1").arg(i), 2, 1,
                                {{"sn", QStringLiteral("sn%1").arg(i, 2, 10, QLatin1Char('0'))},
                                 {"time", base.addSecs(i * 60).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
                                 {"lend_status", lent ? 1 : 0},
                                 {"lend_user", lent ? QStringLiteral("李四") : QString()},
                                 {"lend_time", lent ? QStringLiteral("2024-01-31 10:00:00") : QString()},
                                 {"lend_days", lent ? 30 : 0},
                                 {"packet_type", "kraft_paper_bag"}}));
    }
    // The deleted group has the newest time of all, yet it must appear in neither list.
    QVERIFY(m_pDb->addGroup("deleted", "删", 1, 1, {{"time", "2030-01-01 00:00:00"}, {"is_del", 1}}));
    QHomeWidget home;
    QTableWidget* added = home.Table(QHomeWidget::TABLE_ADD);
    QTableWidget* lent = home.Table(QHomeWidget::TABLE_LEND);
    QCOMPARE(added->objectName(), QStringLiteral("tableWidget_group_add"));
    QCOMPARE(added->columnCount(), 8);
    QCOMPARE(lent->columnCount(), 13);

    QStringList newest;
    // The added list shows lent and stored groups alike: the 20 newest are sn24 down to sn05. The
    // lent list holds all 12 odd ones, sn23 down to sn01.
    for (int i = 24; i >= 5; --i)
        newest << QStringLiteral("sn%1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(Column0(added), newest);
    QStringList lentSn;
    for (int i = 23; i >= 1; i -= 2)
        lentSn << QStringLiteral("sn%1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(Column0(lent), lentSn);

    // Cells as in the library: package by name, lend state in words, due date.
    QCOMPARE(added->item(0, 6)->text(), CGlobalConfig::FormatDiscBox("kraft_paper_bag"));
    QCOMPARE(added->item(0, 7)->text(), QStringLiteral("否"));
    QCOMPARE(lent->item(0, 4)->text(), QStringLiteral("是"));
    QCOMPARE(lent->item(0, 5)->text(), QStringLiteral("李四"));
    // The due date is the lend time plus lend_days. 2024 is a leap year, so 2024-01-31 plus 30
    // days is 2024-03-01.
    QCOMPARE(lent->item(0, 8)->text(), QStringLiteral("2024-03-01 10:00:00"));
    // The group's own time: sn23 was added 23 minutes after 09:00.
    QCOMPARE(lent->item(0, 11)->text(), QStringLiteral("2024-02-01 09:23:00"));

    // A refresh keeps the operator's selection.
    lent->selectRow(3);
    // The item is kept so the test can check that the refresh updates the cells in place instead
    // of replacing them.
    QTableWidgetItem* cell = lent->item(3, 0);
    home.sltQuery();
    QCOMPARE(lent->item(3, 0), cell);
    QCOMPARE(lent->currentRow(), 3);
}

void TestHomeWidget::overdueAt31DaysNot29()
{
    // Three groups with 3, 5 and 7 discs give 15. The lend label reads 8 discs lent, 3 + 5, over 3
    // discs overdue from late, and it turns red because an overdue group exists.
    QVERIFY(m_pDb->addGroup("late", "逾期", 3, 1,
                            {{"sn", "late"}, {"time", "2024-01-02 00:00:00"}, {"lend_status", 1},
                             {"lend_time", Ago(31 * kDay)}, {"lend_days", 30}}));
    QVERIFY(m_pDb->addGroup("ok", "未到期", 5, 1,
                            {{"sn", "ok"}, {"time", "2024-01-01 00:00:00"}, {"lend_status", 1},
                             {"lend_time", Ago(29 * kDay)}, {"lend_days", 30}}));
    QVERIFY(m_pDb->addGroup("home", "在柜", 7, 1, {{"sn", "home"}}));
    QHomeWidget home;
    QStatisticsWidget* stats = home.StatisticsWidget();
    QCOMPARE(Label(stats, "label_Value_Total"), QStringLiteral("15/3"));
    QCOMPARE(Label(stats, "label_Value_Lend"), QStringLiteral("8/3"));
    QCOMPARE(child<QLabel>(stats, "label_Value_Lend")->styleSheet(), QStringLiteral("color: rgb(239, 0, 0);"));

    // The lent list marks the same group, and only it.
    QTableWidget* lent = home.Table(QHomeWidget::TABLE_LEND);
    QCOMPARE(Column0(lent), QStringList({"late", "ok"}));
    QCOMPARE(lent->item(0, 1)->foreground().color(), QColor(239, 0, 0));
    // The group that is not yet due has no foreground set at all.
    QVERIFY(lent->item(1, 1)->data(Qt::ForegroundRole).isNull());
}

void TestHomeWidget::lentListPutsOverdueFirstAndMarksThem()
{
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0, 0));
    // A fixed clock, so the overdue day counts below are exact.
    SetNow(now);
    // More lendings in time than the list holds, all put in after the two
    // overdue ones: newest first alone would hide those.
    for (int i = 0; i < 22; ++i)
        QVERIFY(m_pDb->addGroup(QStringLiteral("fresh%1").arg(i), "新", 1, 1,
                                {{"sn", QStringLiteral("fresh%1").arg(i, 2, 10, QLatin1Char('0'))},
                                 {"time", Text(now.addDays(-20).addSecs(i))},
                                 {"lend_status", 1},
                                 {"lend_time", Text(now.addDays(-1))},
                                 {"lend_days", 30}}));
    // hourLate is one hour past due and shows 1 day, so a part day counts as a whole one.
    // weekLate, lent 37 days ago, is 7 days past due. Both have the oldest group times, yet they
    // lead the list.
    QVERIFY(m_pDb->addGroup("hourLate", "迟一小时", 2, 1,
                            {{"sn", "hourLate"},
                             {"time", Text(now.addDays(-300))},
                             {"lend_status", 1},
                             {"lend_time", Text(now.addDays(-30).addSecs(-3600))},
                             {"lend_days", 30}}));
    QVERIFY(m_pDb->addGroup("weekLate", "迟一周", 3, 1,
                            {{"sn", "weekLate"},
                             {"time", Text(now.addDays(-200))},
                             {"lend_status", 1},
                             {"lend_time", Text(now.addDays(-37))},
                             {"lend_days", 30}}));
    QHomeWidget home;
    QTableWidget* lent = home.Table(QHomeWidget::TABLE_LEND);
    // The list is capped at kListRows. After the two overdue groups, the newest fresh groups
    // follow, from fresh21 down.
    QCOMPARE(lent->rowCount(), QHomeWidget::kListRows);
    QStringList expected{"weekLate", "hourLate"};
    for (int i = 21; expected.size() < QHomeWidget::kListRows; --i)
        expected << QStringLiteral("fresh%1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(Column0(lent), expected);

    QCOMPARE(lent->horizontalHeaderItem(QHomeWidget::kOverdueColumn)->text(), QStringLiteral("逾期"));
    QCOMPARE(lent->item(0, QHomeWidget::kOverdueColumn)->text(), QStringLiteral("逾期7天"));
    QCOMPARE(lent->item(1, QHomeWidget::kOverdueColumn)->text(), QStringLiteral("逾期1天"));
    QCOMPARE(lent->item(2, QHomeWidget::kOverdueColumn)->text(), QString());
    QVERIFY(!lent->item(0, QHomeWidget::kOverdueColumn)->icon().isNull());
    QVERIFY(lent->item(2, QHomeWidget::kOverdueColumn)->icon().isNull());
    QCOMPARE(lent->item(1, 1)->foreground().color(), QColor(239, 0, 0));
    QVERIFY(lent->item(2, 1)->data(Qt::ForegroundRole).isNull());

    // Returned: a refresh takes the mark off the reused cells.
    QVERIFY(m_pDb->exec("update disc_group set lend_status=0 where group_id in ('weekLate', 'hourLate')"));
    // After the refresh fresh21 moves into row 0. The reused cells there must lose the overdue
    // text, the icon and the red foreground.
    home.sltQuery();
    QCOMPARE(lent->item(0, 0)->text(), QStringLiteral("fresh21"));
    QCOMPARE(lent->item(0, QHomeWidget::kOverdueColumn)->text(), QString());
    QVERIFY(lent->item(0, QHomeWidget::kOverdueColumn)->icon().isNull());
    QVERIFY(lent->item(0, 1)->data(Qt::ForegroundRole).isNull());
}

void TestHomeWidget::overdueCountEqualsTheOverdueOnlyList()
{
    // One lent group due each second around now, and others of every kind.
    const QDateTime now(QDate(2026, 6, 1), QTime(10, 0, 0));
    SetNow(now);
    int n = 0;
    // Each call adds group gN with N discs and a time N days ago.
    const auto add = [&](int lendStatus, const QString& lendTime, int isDel = 0) {
        ++n;
        return m_pDb->addGroup(QStringLiteral("g%1").arg(n), "组", n, 1,
                               {{"time", Text(now.addDays(-n))},
                                {"lend_status", lendStatus},
                                {"lend_time", lendTime},
                                {"lend_days", 30},
                                {"is_del", isDel}});
    };
    // g1 to g7 were lent 30 days ago, from 3 seconds before to 3 seconds after that moment. Only
    // g1 to g3 are past the cutoff, and g4 sits exactly on it.
    for (int secs = -3; secs <= 3; ++secs)
        QVERIFY(add(1, Text(now.addDays(-30).addSecs(secs))));
    // g8 to g36 were lent 31 to 59 days ago, and all 29 are overdue; g36 has been out longest.
    for (int days = 31; days < 60; ++days)
        QVERIFY(add(1, Text(now.addDays(-days))));
    QVERIFY(add(0, Text(now.addDays(-90))));    // returned
    QVERIFY(add(1, Text(now.addDays(-90)), 1)); // deleted
    QVERIFY(add(1, QString()));                 // lent without a time

    QStatisticsWidget stats;
    const QStringList lendValue = Label(&stats, "label_Value_Lend").split('/');
    QCOMPARE(lendValue.size(), 2);

    // No select delay, so the lent page fills without waiting.
    QGroupListPager::SetSelectDelayMs(0);
    QDiscWidget page(QDiscWidget::DISC_WIDGET_LEND);
    auto* only = child<QCheckBox>(&page, "checkBox_overdue_only");
    QCOMPARE(only->accessibleName(), QStringLiteral("只看逾期"));
    QVERIFY(!only->isHidden());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(only, Qt::LeftButton);
    QVERIFY(only->isChecked());

    // Every row the filter shows, on every page: its discs are the count.
    QDiscMgrModel* model = page.GroupModel();
    qint64 discs = 0;
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QDiscGroup& group = model->itemFromIndex(model->index(row, 0))->m_group;
        discs += group.m_nDiscCount;
        ids << group.m_strGroupId;
    }
    // Longest overdue first; at the end the three lent 1 to 3 seconds more
    // than 30 days ago, not the one lent exactly 30 days ago.
    QCOMPARE(ids.size(), 29 + 3);
    QCOMPARE(ids.first(), QStringLiteral("g36"));
    QCOMPARE(ids.mid(29), QStringList({"g1", "g2", "g3"}));
    // The overdue groups hold 1 + 2 + 3 plus 8 through 36 discs, 6 + 638 = 644, which must equal
    // the statistics' second value.
    QCOMPARE(QString::number(discs), lendValue.at(1));
    QCOMPARE(Label(&page, "label_PageInfo"), QStringLiteral("当前1/2页 共32条记录"));

    QTest::mouseClick(only, Qt::LeftButton);
    // Without the filter there are 7 near the boundary, 29 long overdue and g39 lent without a
    // time. The returned g37 and the deleted g38 are not shown.
    QCOMPARE(model->rowCount(), 7 + 29 + 1);
    QCOMPARE(Label(&page, "label_PageInfo"), QStringLiteral("当前1/2页 共37条记录"));
}

void TestHomeWidget::noGroupsShowZeroOverZero()
{
    QHomeWidget home;
    QCOMPARE(Label(home.StatisticsWidget(), "label_Value_Total"), QStringLiteral("0/0"));
    QCOMPARE(Label(home.StatisticsWidget(), "label_Value_Lend"), QStringLiteral("0/0"));
    QCOMPARE(home.Table(QHomeWidget::TABLE_ADD)->rowCount(), 0);
    QCOMPARE(home.Table(QHomeWidget::TABLE_LEND)->rowCount(), 0);
}

void TestHomeWidget::gaugeFollowsTheService()
{
    QString reply = QStringLiteral("{\"error_code\":0,\"total\":720,\"used\":333}");
    QDiscCabinetSdk::Instance()->SetPostFunction([&](const QString& path, const QString&) {
        // QCOMPARE returns from its enclosing function, so it runs inside a void lambda; the post
        // function itself must still return the reply.
        [&]() { QCOMPARE(path, QStringLiteral("/dc-api/get-slots")); }();
        return reply;
    });
    QStatisticsWidget stats;
    auto* chart = stats.findChild<ProgressBarRound*>();
    QVERIFY(chart);
    QCOMPARE(chart->getMaxValue(), 720.0);
    QCOMPARE(chart->getValue(), 333.0);

    // A larger cabinet: the value beyond the old maximum is taken too.
    reply = QStringLiteral("{\"error_code\":0,\"total\":1440,\"used\":1000}");
    stats.sltQuery();
    QCOMPARE(chart->getMaxValue(), 1440.0);
    QCOMPARE(chart->getValue(), 1000.0);

    // A refused or missing answer leaves the gauge as it was.
    for (const QString& bad : {QStringLiteral("{\"error_code\":5,\"total\":0,\"used\":0}"), QString()}) {
        reply = bad;
        stats.sltQuery();
        QCOMPARE(chart->getMaxValue(), 1440.0);
        QCOMPARE(chart->getValue(), 1000.0);
    }
}

void TestHomeWidget::refreshesEvery5sNeverOverlapping()
{
    QHomeWidget home;
    // The page and its statistics each have their own repeating 5 s timer.
    for (QTimer* timer : {home.RefreshTimer(), home.StatisticsWidget()->RefreshTimer()}) {
        QCOMPARE(timer->interval(), 5000);
        QVERIFY(timer->isActive());
        QVERIFY(!timer->isSingleShot());
    }

    // A tick while the statistics still wait for the service is skipped.
    QStatisticsWidget* stats = home.StatisticsWidget();
    QSignalSpy done(stats, &QStatisticsWidget::sigQueried);
    int requests = 0;
    // The first post calls sltQuery again before it returns, as a timer tick during the wait
    // would. One request and one sigQueried show that the nested call did nothing.
    QDiscCabinetSdk::Instance()->SetPostFunction([&](const QString&, const QString&) {
        if (++requests == 1)
            stats->sltQuery(); // the timer firing inside the wait
        return QStringLiteral("{\"error_code\":0,\"total\":10,\"used\":1}");
    });
    stats->sltQuery();
    QCOMPARE(requests, 1);
    QCOMPARE(done.count(), 1);
    // The next tick runs again.
    stats->sltQuery();
    QCOMPARE(requests, 2);
}

void TestHomeWidget::operationButtonsOpenTheLibrarysDialogs()
{
    QHomeWidget home;
    QOpButton library;
    // The home page's buttons emit the library's operation signals, which the connections below
    // record.
    home.ForwardOperations(&library);
    QStringList order;
    connect(&library, &QOpButton::sigAdd, this, [&]() { order << "add"; });
    connect(&library, &QOpButton::sigLend, this, [&]() { order << "lend"; });
    connect(&library, &QOpButton::sigRevert, this, [&]() { order << "revert"; });
    QSignalSpy homeRead(&home, &QHomeWidget::sigQueried);
    QSignalSpy statsRead(home.StatisticsWidget(), &QStatisticsWidget::sigQueried);
    connect(&home, &QHomeWidget::sigQueried, this, [&]() { order << "read"; });

    for (const char* name : {"pushButton_Add", "pushButton_Lend", "pushButton_Revert"})
        QTest::mouseClick(child<QPushButton>(home.OpButton(), name), Qt::LeftButton);
    // Each dialog first, then the lists it may have changed.
    QCOMPARE(order, QStringList({"add", "read", "lend", "read", "revert", "read"}));
    // Each operation also makes the statistics query again once.
    QCOMPARE(statsRead.count(), 3);
}

void TestHomeWidget::groupLentThroughServiceAppearsWithinOneRefresh()
{
    CServiceProcess svc;
    QVERIFY(svc.Start({"--complete-after", "0", "--new-db", "demo"}));
    // The client is pointed at the service's port and database, and the real post is restored
    // before the URLs are rebuilt and the test logs in.
    CClientConfig::Instance()->m_nServicePort = svc.Port();
    AppTestEnv::UseCabinetDb(svc.DbPath());
    QDiscCabinetSdk::Instance()->SetPostFunction(QDiscCabinetSdk::PostFunction());
    QDiscCabinetSdk::Instance()->InitUrl();
    const QString token = svc.Login();
    QVERIFY(!token.isEmpty());

    // The newest group in the cabinet: once lent, it heads the lent list.
    QString groupId;
    QString sn;
    {
        // A separately named connection is used. The scope destroys it before removeDatabase,
        // because Qt warns if a connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pick"));
        db.setDatabaseName(svc.DbPath());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("select group_id, sn, time from disc_group where is_del=0 and "
                                      "lend_status=0 order by time desc limit 1")));
        QVERIFY(q.next());
        groupId = q.value(0).toString();
        sn = q.value(1).toString();
        const QString time = q.value(2).toString();
        // Counts the lent groups newer than the chosen one. Fewer than kListRows leaves room for
        // the chosen group in the newest-first lent list.
        QVERIFY(q.exec(QStringLiteral("select count(*) from disc_group where is_del=0 and lend_status=1 and "
                                      "time>'%1'")
                           .arg(time)));
        QVERIFY(q.next());
        QVERIFY2(q.value(0).toInt() < QHomeWidget::kListRows, "the demo has too many newer lent groups");
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pick"));

    QHomeWidget home;
    QTableWidget* lent = home.Table(QHomeWidget::TABLE_LEND);
    QVERIFY(!Column0(lent).contains(sn));

    // Operation 2 with lend_days asks the service to lend the group. The simulator's press for the
    // same group follows, and both must answer error_code 0.
    const QJsonObject started = svc.Call(QStringLiteral("/dc-api/lend-return-disc"),
                                         {{"token", token},
                                          {"group_id", groupId},
                                          {"operation", 2},
                                          {"user", "admin"},
                                          {"lend_days", 30}});
    QCOMPARE(started.value("error_code").toInt(-1), 0);
    const QJsonObject pressed =
        svc.Call(QStringLiteral("/sim/press"), {{"group_id", groupId}, {"status", 2}});
    QCOMPARE(pressed.value("error_code").toInt(-1), 0);

    // The page's own timer, not a refresh the test asks for.
    QSignalSpy refreshed(&home, &QHomeWidget::sigQueried);
    // Waits for up to one refresh period plus 2 s for a refresh driven only by the page's timer.
    QVERIFY(refreshed.wait(QHomeWidget::kRefreshMs + 2000));
    QVERIFY2(Column0(lent).contains(sn), qPrintable(Column0(lent).join(',')));
    // Drops the HTTP connections to the service before the service process is destroyed.
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
}

QTEST_MAIN(TestHomeWidget)
#include "tst_QHomeWidget.moc"
