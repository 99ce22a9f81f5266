// The history of a disc group, opened from the group menu of either library
// tab by any user: the group's operations newest first with who, when, the
// outcome and the days out, and what it says when the log has nothing.
#include "AppTestEnv.h"
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "TestClock.h"

#include "config/ClientConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QDiscWidget.h"
#include "pages/QGroupHistoryDlg.h"
#include "pages/QGroupListPager.h"
#include "sdk/Clock.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PooledConnection.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Tests the dialog that lists a disc group's log operations against a cabinet database rebuilt for
// every test, with a clerk as current user and the clock fixed at kNow. Log rows are written
// straight into sys_log through addLog. The data-driven test builds a library page of each tab
// type, waits for it to load a group, and then triggers the page's history action. Because the
// comparison after the trigger expects the dialog already closed, a zero-delay timer queued first
// reads the active modal dialog and closes it. The second test builds the dialog directly on a
// pooled connection, first with no matching rows and then with the log table dropped.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0, 0));

// The same formatter writes the time columns and builds the expected cells, so the two agree by
// construction.
const auto Text = TestClock::DbTime;

// Collects the text of each column of one row, left to right; every cell must hold an item.
QStringList Row(QTableWidget* table, int row)
{
    QStringList cells;
    for (int col = 0; col < table->columnCount(); ++col)
        cells << table->item(row, col)->text();
    return cells;
}

} // namespace

class TestGroupHistoryDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void opensFromTheMenuOfEitherTab_data();
    void opensFromTheMenuOfEitherTab();
    void emptyOrUnreadableLogIsSaid();

private:
    // Besides type, level, time and user, it copies the id into group_name and writes des_txt as d
    // plus the type, which is why the expected rows end in d1, d2 or d3.
    bool addLog(int type, int level, const QDateTime& time, const QString& user, const QString& groupId);

    // The client database lives for the whole run, while the cabinet database m_pDb is rebuilt in
    // init for every test.
    std::unique_ptr<ClientDbFixture> m_pClientDb;
    std::unique_ptr<CabinetDbFixture> m_pDb;
};

void TestGroupHistoryDlg::initTestCase()
{
    AppTestEnv::InitProcess("tst_QGroupHistoryDlg");
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
    // The pager's select delay is zero for the whole run, so the wait for GroupItem below does not
    // depend on it.
    QGroupListPager::SetSelectDelayMs(0);
}

void TestGroupHistoryDlg::cleanupTestCase()
{
    // The singletons are destroyed before the client database fixture is released.
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

void TestGroupHistoryDlg::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    QVERIFY(m_pDb->addUser(QStringLiteral("clerk"), QStringLiteral("c"), 0));
    // The user manager is reloaded from each fresh database before the clerk can be made current.
    QUserMgr::Instance()->Init();
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("clerk")));
    TestClock::SetNow(kNow);
}

void TestGroupHistoryDlg::cleanup()
{
    // Puts back the real clock, so the time fixed in init does not reach the next test.
    ZKBSdk::CClock::SetNowFunction(nullptr);
    m_pDb.reset();
}

bool TestGroupHistoryDlg::addLog(int type, int level, const QDateTime& time, const QString& user,
                                 const QString& groupId)
{
    return m_pDb->insertRow(QStringLiteral("sys_log"), {{"type", type},
                                                        {"level", level},
                                                        {"time", Text(time)},
                                                        {"user_name", user},
                                                        {"group_id", groupId},
                                                        {"group_name", groupId},
                                                        {"des_txt", QStringLiteral("d%1").arg(type)}});
}

void TestGroupHistoryDlg::opensFromTheMenuOfEitherTab_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("all tab") << int(QDiscWidget::DISC_WIDGET_ALL);
    QTest::newRow("lent tab") << int(QDiscWidget::DISC_WIDGET_LEND);
}

void TestGroupHistoryDlg::opensFromTheMenuOfEitherTab()
{
    QFETCH(int, type);
    // The name carries markup, an entity and a quote, so the group label must show it literally;
    // the id g'1 also carries a quote into the query.
    const QString name = QStringLiteral("<b>html</b>&amp; O'Brien");
    QVERIFY(m_pDb->addGroup("g'1", name, 2, 1,
                            {{"sn", "20260101080000"},
                             {"time", Text(kNow.addDays(-150))},
                             {"lend_status", 1},
                             {"lend_time", Text(kNow.addDays(-5).addSecs(-3600))},
                             {"lend_days", 30}}));
    // Types 1, 2 and 3 appear as the three operation words, and level 2 as a failure. The last
    // row's group id is %, and it must not be listed, so the id is not matched as a pattern.
    QVERIFY(addLog(1, 0, kNow.addDays(-150), "张三", "g'1"));
    QVERIFY(addLog(2, 0, kNow.addDays(-40), "李四", "g'1"));
    QVERIFY(addLog(3, 2, kNow.addDays(-31), "李四", "g'1"));
    QVERIFY(addLog(3, 0, kNow.addDays(-30).addSecs(-7200), "王五", "g'1"));
    QVERIFY(addLog(2, 0, kNow.addDays(-5).addSecs(-3600), "李四", "g'1"));
    QVERIFY(addLog(2, 0, kNow.addDays(-1), "赵六", "%"));

    QDiscWidget page(type);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The history action works on the current group, so the test waits until the model holds one.
    QTRY_VERIFY(page.DiscModel()->GroupItem());

    QStringList rows;
    QString groupLine;
    QString summary;
    bool plain = false;
    QTimer::singleShot(0, this, [&]() {
        auto* dlg = qobject_cast<QGroupHistoryDlg*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        for (int row = 0; row < dlg->Table()->rowCount(); ++row)
            rows << Row(dlg->Table(), row).join('|');
        auto* label = dlg->findChild<QLabel*>(QStringLiteral("label_group"));
        groupLine = label->text();
        plain = label->textFormat() == Qt::PlainText;
        summary = dlg->findChild<QLabel*>(QStringLiteral("label_summary"))->text();
        // Closing ends the modal loop, so trigger returns and the comparisons below can run.
        dlg->findChild<QPushButton*>(QStringLiteral("pushButton_close"))->click();
    });
    page.HistoryAction()->trigger();

    // Newest first. The open lending is 5 days and 1 hour old and shows 6 days. The lending 40
    // days ago ends at the successful return 30 days and 2 hours ago, not at the failed one 31
    // days ago: 9 days 22 hours, shown as 10.
    QCOMPARE(rows, QStringList({
                       Text(kNow.addDays(-5).addSecs(-3600)) + "|出库|成功|李四|6天（未归还，至今）|d2",
                       Text(kNow.addDays(-30).addSecs(-7200)) + "|还库|成功|王五||d3",
                       Text(kNow.addDays(-31)) + "|还库|失败|李四||d3",
                       Text(kNow.addDays(-40)) + "|出库|成功|李四|10天|d2",
                       Text(kNow.addDays(-150)) + "|入库|成功|张三||d1",
                   }));
    QCOMPARE(groupLine, QStringLiteral("光盘组：%1（编号 20260101080000）").arg(name));
    QVERIFY(plain);
    // Only this group's five rows are counted; the row for % is not.
    QCOMPARE(summary, QStringLiteral("共5条记录"));
}

void TestGroupHistoryDlg::emptyOrUnreadableLogIsSaid()
{
    // Needs no page: the dialog takes a connection and a group that has only an id.
    QPooledConnection conn(DB_CABINET);
    QVERIFY(conn.isOpen());
    QDiscGroup group;
    group.m_strGroupId = QStringLiteral("nothing");
    {
        QGroupHistoryDlg dlg(conn.database(), group);
        QCOMPARE(dlg.Table()->rowCount(), 0);
        QCOMPARE(dlg.Table()->columnCount(), int(QGroupHistoryDlg::COL_COUNT));
        QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("label_summary"))->text(),
                 QStringLiteral("日志中没有该光盘组的操作记录"));
    }
    // With sys_log gone the query fails. The dialog then shows no rows and reports a read failure
    // instead of the empty-log message.
    QVERIFY(m_pDb->exec(QStringLiteral("drop table sys_log")));
    QGroupHistoryDlg dlg(conn.database(), group);
    QCOMPARE(dlg.Table()->rowCount(), 0);
    QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("label_summary"))->text(),
             QStringLiteral("读取操作日志失败"));
}

QTEST_MAIN(TestGroupHistoryDlg)
#include "tst_QGroupHistoryDlg.moc"
