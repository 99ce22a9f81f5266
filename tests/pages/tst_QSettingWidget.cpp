// The settings page: the administrator gate, the device list as the service
// reports it, deleting a connection, and the template list.
#include "AdminTestKit.h"
#include "AppTestEnv.h"
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "config/ClientConfig.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QDcCascadeMgrDlg.h"
#include "pages/QDeviceMgrDlg.h"
#include "pages/QEditKwdTemplateDialog.h"
#include "pages/QSettingWidget.h"
#include "pages/QSystemSettingDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace AdminTestKit;

namespace {

const char* const kQueryPath = "/dc-api/query-connect-status-v2";
const char* const kNotAdmin = "非管理员不能操作该功能";

QTreeWidget* DeviceTree(QSettingWidget& page)
{
    return page.findChild<QTreeWidget*>(QStringLiteral("treeWidget_device"));
}

QTreeWidget* TemplateTree(QSettingWidget& page)
{
    return page.findChild<QTreeWidget*>(QStringLiteral("treeWidget_keyword"));
}

// Each row as "column0|column1|...".
QStringList Rows(QTreeWidget* tree)
{
    // Builds one string per top-level row by joining the cells with '|'. A whole list then
    // compares in a single QCOMPARE, and a failure prints every cell; for example, a template row
    // becomes "任务名称|二维码|task_name".
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QStringList cells;
        // columnCount is the number of columns the tree declares, not the number a row fills, so
        // an empty cell still adds an empty field between separators.
        for (int c = 0; c < tree->columnCount(); ++c)
            cells << tree->topLevelItem(i)->text(c);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Each argument fills one key of a device entry. Traced through deviceRowsFollowTheReplies: type 1
// shows as 网络 and type 2 as 串口; status 1 shows as 在线, 2 as 连接断开中 and 7 as 离线; used 30 with total
// 120 fills the last column's counts.
QJsonObject Device(const QString& guid, const QString& name, int cabinetId, int type, int used, int total,
                   int status)
{
    return QJsonObject{{"connect_guid", guid},  {"connect_name", name},   {"cabinet_id", cabinetId},
                       {"communcation_type", type}, {"used_count", used}, {"total_count", total},
                       {"status", status}};
}

// Wraps the entries in a reply with error_code 0. The "devices" array keeps the list order, and
// that is the order in which new rows first appear in the tree.
QJsonObject Devices(const QList<QJsonObject>& list)
{
    QJsonArray array;
    for (const QJsonObject& d : list)
        array.append(d);
    return QJsonObject{{"error_code", 0}, {"devices", array}};
}

} // namespace

// Each slot runs against a cabinet database that init seeds fresh, while the client database lives
// for the whole run. init also resets the current user to admin, so tests that need an operator
// switch explicitly.
class TestSettingWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void operatorIsRefusedOnEveryButton_data();
    void operatorIsRefusedOnEveryButton();
    void administratorReachesTheDialogs_data();
    void administratorReachesTheDialogs();
    void deviceRowsFollowTheReplies();
    void standInCabinetOfflineAndBackThenServiceDown();
    void refreshNeverStartsWhileThePreviousWaits();
    void refreshSkippedForAnotherWaitRunsAfterIt();
    void deleteDevice_data();
    void deleteDevice();
    void editDeviceRewritesTheRow_data();
    void editDeviceRewritesTheRow();
    void templatesAddEditDelete();
    void failedTemplateWritesAreToldAndKeepTheList();

private:
    // Created once in initTestCase and released last in cleanupTestCase, after the client config
    // is destroyed.
    std::unique_ptr<ClientDbFixture> m_pClientDb;
    // Rebuilt in init and reset in cleanup, so triggers or rows that one test adds never reach the
    // next one.
    std::unique_ptr<CabinetDbFixture> m_pDb;
};

void TestSettingWidget::initTestCase()
{
    AppTestEnv::InitProcess("tst_QSettingWidget");
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
    // Installs a wait function that returns at once, so any retry wait of the template manager
    // costs no time in these tests; cleanupTestCase puts a default-constructed one back.
    QKeyWordTemplateMgr::SetRetryWaitFunction([](int) {});
}

void TestSettingWidget::cleanupTestCase()
{
    QKeyWordTemplateMgr::SetRetryWaitFunction(QKeyWordTemplateMgr::WaitFunction());
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

void TestSettingWidget::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    QVERIFY(m_pDb->applySeed());
    // Init loads the users from the freshly seeded database. setCurUser must succeed, because
    // every test assumes it starts as admin.
    QUserMgr::Instance()->Init();
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("admin")));
}

void TestSettingWidget::cleanup()
{
    // The singletons are destroyed before their database, so the next test's instances are built
    // from that test's seed and not from state left here.
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    m_pDb.reset();
}

void TestSettingWidget::operatorIsRefusedOnEveryButton_data()
{
    QTest::addColumn<QString>("button");
    // Nine buttons give nine rows, and each row name is also the object name the test looks up on
    // the page.
    for (const char* name : {"pushButton_add", "pushButton_edit", "pushButton_del", "pushButton_add_device",
                             "pushButton_edit_device", "pushButton_del_device", "pushButton_sysconfig",
                             "pushButton_cascade", "pushButton_backup"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// As operator, with a current device row and a current template row already set, each guarded
// button must produce exactly one error box with kNotAdmin. It must also open no dialog, post no
// request, and change neither the template tree nor the stored template count.
void TestSettingWidget::operatorIsRefusedOnEveryButton()
{
    QFETCH(QString, button);
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("operator")));
    CFakeService service;
    QSettingWidget page;
    // Rows are current, so only the gate can stop Edit and Delete.
    _DEVICE_INFO_ info;
    info.strConnectGuid = QStringLiteral("g1");
    info.strConnectName = QStringLiteral("10.0.0.5");
    info.nCabinetId = 2;
    info.nConnectType = 1;
    // AddTreeItem builds the row straight from the info without querying, so nothing is posted
    // before the click and service.requests measures only the click.
    DeviceTree(page)->setCurrentItem(page.AddTreeItem(info));
    TemplateTree(page)->setCurrentItem(TemplateTree(page)->topLevelItem(0));
    const QStringList templatesBefore = Rows(TemplateTree(page));
    // The stored count is read before the click, so a delete or insert that reached the database
    // is caught even if the tree was not redrawn.
    const QVariant storedBefore = m_pDb->scalar(QStringLiteral("select count(*) from keyword_template"));

    // The recorders are created just before the click, so they capture only what the click causes.
    CBoxScript boxes;
    CDialogWatch dialogs;
    auto* pushButton = page.findChild<QPushButton*>(button);
    QVERIFY(pushButton);
    pushButton->click();

    QCOMPARE(boxes.texts, QStringList{QString::fromUtf8(kNotAdmin)});
    QCOMPARE(boxes.kinds, QList<int>{QMyMessageBox::MSG_ERROR});
    QVERIFY2(dialogs.opened.isEmpty(), qPrintable(dialogs.opened.join(',')));
    QVERIFY(service.requests.isEmpty());
    QCOMPARE(Rows(TemplateTree(page)), templatesBefore);
    QCOMPARE(m_pDb->scalar(QStringLiteral("select count(*) from keyword_template")), storedBefore);
    // The g1 row must still be the first item and the one GetTreeItem finds, which shows that
    // Delete neither removed nor rebuilt it.
    QCOMPARE(page.GetTreeItem(QStringLiteral("g1")), DeviceTree(page)->topLevelItem(0));
}

void TestSettingWidget::administratorReachesTheDialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    // Both template buttons open the same dialog class, as do both device buttons; advanced
    // settings and backup both open QSystemSettingDlg.
    QTest::newRow("add template") << "pushButton_add" << "QEditKwdTemplateDialog";
    QTest::newRow("edit template") << "pushButton_edit" << "QEditKwdTemplateDialog";
    QTest::newRow("add device") << "pushButton_add_device" << "QDeviceMgrDlg";
    QTest::newRow("edit device") << "pushButton_edit_device" << "QDeviceMgrDlg";
    QTest::newRow("advanced settings") << "pushButton_sysconfig" << "QSystemSettingDlg";
    QTest::newRow("backup") << "pushButton_backup" << "QSystemSettingDlg";
    QTest::newRow("cascade") << "pushButton_cascade" << "QDcCascadeMgrDlg";
}

// With the same setup as the refusal test, but as admin, each button must open exactly the named
// dialog and show no message box.
void TestSettingWidget::administratorReachesTheDialogs()
{
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    QSettingWidget page;
    _DEVICE_INFO_ info;
    info.strConnectGuid = QStringLiteral("g1");
    info.strConnectName = QStringLiteral("10.0.0.5");
    info.nCabinetId = 2;
    info.nConnectType = 1;
    DeviceTree(page)->setCurrentItem(page.AddTreeItem(info));
    TemplateTree(page)->setCurrentItem(TemplateTree(page)->topLevelItem(0));

    CBoxScript boxes;
    CDialogWatch dialogs;
    page.findChild<QPushButton*>(button)->click();
    QCOMPARE(dialogs.opened, QStringList{dialog});
    QVERIFY(boxes.texts.isEmpty());
}

void TestSettingWidget::deviceRowsFollowTheReplies()
{
    CFakeService service;
    // One device for each status the list shows: 1, 2 and 7.
    service.reply(kQueryPath, Devices({Device("g1", "10.0.0.5", 2, 1, 30, 120, 1),
                                       Device("g2", "AutoConnect", 3, 2, 0, 60, 2),
                                       Device("g3", "10.0.0.7", 4, 1, 5, 60, 7)}));
    QSettingWidget page;
    QSignalSpy status(&page, &QSettingWidget::sig_connectStatus);
    // The timer slot is called directly, so the refresh finishes before the next line. It emits
    // sig_connectStatus once, and the value is true because the query succeeded.
    page.sltShowTimeOut();
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), true);
    QCOMPARE(Rows(DeviceTree(page)),
             QStringList({"网络|10.0.0.5|2|在线|已使用30个仓位,共计120个仓位",
                          "串口|AutoConnect|3|连接断开中|已使用0个仓位,共计60个仓位",
                          "网络|10.0.0.7|4|离线|已使用5个仓位,共计60个仓位"}));
    // The GUID is kept twice: under Qt::UserRole on column 0 and under ROLE_GUID on column 1.
    // Name, cabinet id and connection type are also kept on column 1.
    const QTreeWidgetItem* first = DeviceTree(page)->topLevelItem(0);
    QCOMPARE(first->data(0, Qt::UserRole).toString(), QStringLiteral("g1"));
    QCOMPARE(first->data(1, QSettingWidget::ROLE_GUID).toString(), QStringLiteral("g1"));
    QCOMPARE(first->data(1, QSettingWidget::ROLE_NAME).toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(first->data(1, QSettingWidget::ROLE_CABINET_ID).toInt(), 2);
    QCOMPARE(first->data(1, QSettingWidget::ROLE_CONNECT_TYPE).toInt(), 1);

    // g1 is no longer reported: its row goes; the others keep theirs.
    const QTreeWidgetItem* second = DeviceTree(page)->topLevelItem(1);
    service.reply(kQueryPath, Devices({Device("g2", "AutoConnect", 3, 2, 1, 60, 1),
                                       Device("g3", "10.0.0.7", 4, 1, 5, 60, 0)}));
    page.sltShowTimeOut();
    QCOMPARE(page.GetTreeItem(QStringLiteral("g1")), nullptr);
    // The pointer comparison shows that the g2 row is the same item moved up, not a new item from
    // a rebuilt list.
    QCOMPARE(DeviceTree(page)->topLevelItem(0), second);
    QCOMPARE(Rows(DeviceTree(page)), QStringList({"串口|AutoConnect|3|在线|已使用1个仓位,共计60个仓位",
                                                  "网络|10.0.0.7|4|离线|已使用5个仓位,共计60个仓位"}));

    // It comes back at the end of the list; an existing row keeps columns 0 to 2.
    service.reply(kQueryPath, Devices({Device("g1", "10.0.0.5", 2, 1, 31, 120, 1),
                                       Device("g2", "renamed", 9, 1, 1, 60, 1),
                                       Device("g3", "10.0.0.7", 4, 1, 5, 60, 0)}));
    // The reply renames g2 and changes its cabinet and type, but its row still shows AutoConnect,
    // 3 and 串口; only the status and counts follow. g1 is appended with its new count of 31.
    page.sltShowTimeOut();
    QCOMPARE(Rows(DeviceTree(page)), QStringList({"串口|AutoConnect|3|在线|已使用1个仓位,共计60个仓位",
                                                  "网络|10.0.0.7|4|离线|已使用5个仓位,共计60个仓位",
                                                  "网络|10.0.0.5|2|在线|已使用31个仓位,共计120个仓位"}));

    // A reply that does not parse counts as a failed query: the list empties.
    service.replies.insert(kQueryPath, QStringLiteral("<html>"));
    page.sltShowTimeOut();
    QCOMPARE(DeviceTree(page)->topLevelItemCount(), 0);
    // Four ticks give four emissions, and the last one, index 3, is false for the unparsable
    // reply.
    QCOMPARE(status.count(), 4);
    QCOMPARE(status.at(3).at(0).toBool(), false);
}

void TestSettingWidget::standInCabinetOfflineAndBackThenServiceDown()
{
    // The service runs as a real process on its own port. InitUrl is called after the port is
    // written to the config, so the SDK's requests reach this process.
    CServiceProcess service;
    QVERIFY(service.Start());
    CClientConfig::Instance()->m_nServicePort = service.Port();
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    sdk->InitUrl();

    QSettingWidget page;
    QSignalSpy status(&page, &QSettingWidget::sig_connectStatus);
    page.sltShowTimeOut();
    QCOMPARE(Rows(DeviceTree(page)), QStringList{"网络|192.168.1.100|1|在线|已使用0个仓位,共计120个仓位"});
    QTreeWidgetItem* row = DeviceTree(page)->topLevelItem(0);

    // Posts to the service's /sim/cabinet path to switch cabinet 1's link. The result is true only
    // if the transport worked and the reply's error_code is 0.
    const auto setLink = [&service](bool online) {
        const CServiceProcess::_REPLY reply = service.Post(
            QStringLiteral("/sim/cabinet"),
            CServiceProcess::ToJson(QJsonObject{{"cabinet_id", 1}, {"online", online}}));
        return reply.bTransportOk && reply.obj.value(QStringLiteral("error_code")).toInt() == 0;
    };
    QVERIFY(setLink(false));
    page.sltShowTimeOut();
    // Checking the row pointer shows that going offline rewrites the status column in place rather
    // than dropping the row.
    QCOMPARE(DeviceTree(page)->topLevelItem(0), row);
    QCOMPARE(row->text(3), QStringLiteral("离线"));
    QVERIFY(setLink(true));
    page.sltShowTimeOut();
    QCOMPARE(row->text(3), QStringLiteral("在线"));

    // QNetworkAccessManager::clearConnectionCache drops the kept connections, so the next query
    // must open a new connection and fails against the stopped process.
    sdk->m_networkManager.clearConnectionCache();
    service.Stop();
    page.sltShowTimeOut();
    QCOMPARE(DeviceTree(page)->topLevelItemCount(), 0);
    // There are four ticks in all; index 2 is the last successful one and index 3 the failure
    // after Stop.
    QCOMPARE(status.count(), 4);
    QCOMPARE(status.at(2).at(0).toBool(), true);
    QCOMPARE(status.at(3).at(0).toBool(), false);
}

void TestSettingWidget::refreshNeverStartsWhileThePreviousWaits()
{
    CFakeService service;
    service.reply(kQueryPath, Devices({Device("g1", "10.0.0.5", 2, 1, 30, 120, 1)}));
    QSettingWidget page;
    QSignalSpy status(&page, &QSettingWidget::sig_connectStatus);
    // Counts the posts, so only the first post fires the inner tick and the re-entry cannot
    // recurse.
    int nested = 0;
    // The timer fires again while the query still waits for its reply.
    service.onPost = [&](const QString&) {
        if (nested++ == 0)
            page.sltShowTimeOut();
    };
    // The outer tick's query post triggers the inner tick, which RefreshGuard must skip. The
    // expected result is one query request, SkippedCount 1, one status emission, and the guard no
    // longer running after the call returns.
    page.sltShowTimeOut();
    QCOMPARE(service.count(kQueryPath), 1);
    QCOMPARE(page.RefreshGuard().SkippedCount(), 1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(DeviceTree(page)->topLevelItemCount(), 1);
    QVERIFY(!page.RefreshGuard().IsRunning());

    // Once it has ended, the next tick runs again.
    page.sltShowTimeOut();
    // A second request shows that the skip left no running flag behind.
    QCOMPARE(service.count(kQueryPath), 2);
}

void TestSettingWidget::refreshSkippedForAnotherWaitRunsAfterIt()
{
    CFakeService service;
    service.reply(kQueryPath, Devices({Device("g1", "10.0.0.5", 2, 1, 30, 120, 1)}));
    QSettingWidget page;
    QSignalSpy status(&page, &QSettingWidget::sig_connectStatus);
    // The tick arrives while another page's request waits for its reply.
    bool tickedInside = false;
    // Fires the tick only from inside a post to a different path, that is, while a request other
    // than the status query is waiting.
    service.onPost = [&](const QString& path) {
        if (path != QLatin1String(kQueryPath) && !tickedInside) {
            tickedInside = true;
            page.sltShowTimeOut();
        }
    };
    int total = 0;
    int used = 0;
    // GetDiscCabinetInfo posts a request that is not the status query. The tick that arrives
    // during it is skipped, so no query has been sent when the call returns.
    QDiscCabinetSdk::Instance()->GetDiscCabinetInfo(total, used);
    QVERIFY(tickedInside);
    QCOMPARE(service.count(kQueryPath), 0);
    QCOMPARE(page.RefreshGuard().SkippedCount(), 1);
    // Not left to the next period: it runs once the other wait is over.
    QTRY_COMPARE_WITH_TIMEOUT(service.count(kQueryPath), 1, 1000);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toBool(), true);
    QCOMPARE(DeviceTree(page)->topLevelItemCount(), 1);
}

void TestSettingWidget::deleteDevice_data()
{
    // The rows set answer to 1 to confirm the question and 0 to decline it. sent says whether
    // /dc-api/disconnect-v2 is posted, and rowKept whether g1's row survives.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("rowKept");

    const QString question = QStringLiteral("是否需要删除该光盘柜连接信息？删除后，光盘柜中存储的相关数据将不可修复!!!");
    // Only error_code 0 together with status 1 counts as deleted. The rows with error_code 9, with
    // status 2 under error_code 0, and with an empty body all end in the failure box and keep the
    // row.
    QTest::newRow("deleted") << 1 << R"({"error_code":0,"status":1})"
                             << QStringList{question, QStringLiteral("删除设备(10.0.0.5)成功")} << true << false;
    QTest::newRow("refused") << 1 << R"({"error_code":9,"error_msg":"busy","status":0})"
                             << QStringList{question, QStringLiteral("删除设备(10.0.0.5)失败")} << true << true;
    QTest::newRow("status 2") << 1 << R"({"error_code":0,"status":2})"
                              << QStringList{question, QStringLiteral("删除设备(10.0.0.5)失败")} << true << true;
    // QString() gives the disconnect path an empty body, and the expected outcome is the same
    // failure box.
    QTest::newRow("service down") << 1 << QString() << QStringList{question, QStringLiteral("删除设备(10.0.0.5)失败")}
                                  << true << true;
    // When the question is declined, only the question shows, nothing is posted and the row stays.
    QTest::newRow("not confirmed") << 0 << R"({"error_code":0,"status":1})" << QStringList{question} << false
                                   << true;
}

void TestSettingWidget::deleteDevice()
{
    QFETCH(int, answer);
    QFETCH(QString, reply);
    QFETCH(QStringList, boxes);
    QFETCH(bool, sent);
    QFETCH(bool, rowKept);

    CFakeService service;
    service.reply(kQueryPath, Devices({Device("g1", "10.0.0.5", 2, 1, 30, 120, 1)}));
    service.replies.insert(QStringLiteral("/dc-api/disconnect-v2"), reply);
    QSettingWidget page;
    page.sltShowTimeOut();
    DeviceTree(page)->setCurrentItem(DeviceTree(page)->topLevelItem(0));

    // The box script answers boxes with answer and records the text of each box in order.
    CBoxScript script(answer);
    page.findChild<QPushButton*>(QStringLiteral("pushButton_del_device"))->click();
    QCOMPARE(script.texts, boxes);
    QCOMPARE(service.count(QStringLiteral("/dc-api/disconnect-v2")), sent ? 1 : 0);
    if (sent) {
        // The request must carry the row's GUID and the name of the current user, admin from init.
        const QJsonObject request = service.last(QStringLiteral("/dc-api/disconnect-v2"));
        QCOMPARE(request.value("connect_guid").toString(), QStringLiteral("g1"));
        QCOMPARE(request.value("user_name").toString(), QStringLiteral("admin"));
    }
    // Row presence is checked both by GUID lookup and by count, so a half-removed row fails either
    // way.
    QCOMPARE(page.GetTreeItem(QStringLiteral("g1")) != nullptr, rowKept);
    QCOMPARE(DeviceTree(page)->topLevelItemCount(), rowKept ? 1 : 0);
}

void TestSettingWidget::editDeviceRewritesTheRow_data()
{
    QTest::addColumn<QString>("reply");
    // One reply echoes connect_guid and one omits it; in both cases the test expects g1 on the row
    // afterwards.
    QTest::newRow("identity in the reply") << R"({"error_code":0,"status":1,"connect_name":"10.0.0.9",
                                                "cabinet_id":2,"connect_guid":"g1","communcation_type":1})";
    QTest::newRow("no identity in the reply") << R"({"error_code":0,"status":1,"connect_name":"10.0.0.9",
                                                   "cabinet_id":2,"communcation_type":1})";
}

void TestSettingWidget::editDeviceRewritesTheRow()
{
    QFETCH(QString, reply);
    CFakeService service;
    service.reply(kQueryPath, Devices({Device("g1", "10.0.0.5", 2, 1, 30, 120, 1)}));
    service.replies.insert(QStringLiteral("/dc-api/connect"), reply);
    QSettingWidget page;
    page.sltShowTimeOut();
    DeviceTree(page)->setCurrentItem(DeviceTree(page)->topLevelItem(0));

    CBoxScript boxes;
    bool bFixedNumber = false;
    // Registers the lambda for the next QDeviceMgrDlg the page opens. The lambda inspects the
    // dialog, changes the address and clicks OK, so the click below returns with the edit done.
    OnNextDialog<QDeviceMgrDlg>([&](QDeviceMgrDlg* dlg) {
        auto* id = dlg->findChild<QComboBox*>(QStringLiteral("comboBox_id"));
        // When editing, the cabinet number is fixed: the combo box is disabled and holds the
        // single entry 2.
        bFixedNumber = !id->isEnabled() && id->count() == 1 && id->currentData().toInt() == 2;
        auto* address = dlg->findChild<QLineEdit*>(QStringLiteral("lineEdit_dc_ip"));
        address->setText(QStringLiteral("10.0.0.9"));
        dlg->findChild<QPushButton*>(QStringLiteral("pushButton_ok"))->click();
    });
    page.findChild<QPushButton*>(QStringLiteral("pushButton_edit_device"))->click();
    QVERIFY(bFixedNumber);
    const QJsonObject request = service.last(QStringLiteral("/dc-api/connect"));
    QCOMPARE(request.value("connect_guid").toString(), QStringLiteral("g1"));
    // The request must name g1 and set connect_modify to true.
    QCOMPARE(request.value("connect_modify").toBool(), true);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("修改光盘柜信息成功")});
    QTreeWidgetItem* row = DeviceTree(page)->topLevelItem(0);
    QCOMPARE(row->text(1), QStringLiteral("10.0.0.9"));
    QCOMPARE(row->data(1, QSettingWidget::ROLE_NAME).toString(), QStringLiteral("10.0.0.9"));
    QCOMPARE(row->data(0, Qt::UserRole).toString(), QStringLiteral("g1"));
    QCOMPARE(row->data(1, QSettingWidget::ROLE_GUID).toString(), QStringLiteral("g1"));
    // The edit leaves the status column alone; it still shows 在线 from the earlier query.
    QCOMPARE(row->text(3), QStringLiteral("在线"));
}

void TestSettingWidget::templatesAddEditDelete()
{
    QSettingWidget page;
    QTreeWidget* tree = TemplateTree(page);
    // The seed holds two templates, and column 0 is set to a width of 200.
    QCOMPARE(Rows(tree), QStringList({"任务名称|二维码|task_name", "档案编号|二维码|archive_no"}));
    QCOMPARE(tree->columnWidth(0), 200);
    // Column 0's UserRole holds the identifier; column 1's UserRole holds a number, which is 2 for
    // this 二维码 row.
    QCOMPARE(tree->topLevelItem(0)->data(0, Qt::UserRole).toString(), QStringLiteral("task_name"));
    QCOMPARE(tree->topLevelItem(0)->data(1, Qt::UserRole).toInt(), 2);

    CBoxScript boxes;
    QString newId;
    OnNextDialog<QEditKwdTemplateDialog>([&](QEditKwdTemplateDialog* dlg) {
        // The id field is read before OK, and the database check below finds the stored row by
        // that id.
        newId = dlg->findChild<QLineEdit*>(QStringLiteral("lineEdit_id"))->text();
        dlg->findChild<QLineEdit*>(QStringLiteral("lineEdit_name"))->setText(QStringLiteral("题名"));
        // Index 1 of the type box shows as 条形码 in the new row.
        dlg->findChild<QComboBox*>(QStringLiteral("comboBox_type"))->setCurrentIndex(1);
        dlg->findChild<QLineEdit*>(QStringLiteral("lineEdit_fieldname"))->setText(QStringLiteral("title"));
        dlg->findChild<QPushButton*>(QStringLiteral("pushButton_ok"))->click();
    });
    page.findChild<QPushButton*>(QStringLiteral("pushButton_add"))->click();
    QCOMPARE(Rows(tree).last(), QStringLiteral("题名|条形码|title"));
    QCOMPARE(m_pDb->scalar("select name from keyword_template where identifier=?", {newId}).toString(),
             QStringLiteral("题名"));

    // Editing the group-name template keeps its role: the box shows it ticked.
    tree->setCurrentItem(tree->topLevelItem(0));
    bool bShownTicked = false;
    OnNextDialog<QEditKwdTemplateDialog>([&](QEditKwdTemplateDialog* dlg) {
        bShownTicked = dlg->findChild<QCheckBox*>(QStringLiteral("checkBox_main"))->isChecked();
        dlg->findChild<QLineEdit*>(QStringLiteral("lineEdit_name"))->setText(QStringLiteral("任务"));
        dlg->findChild<QPushButton*>(QStringLiteral("pushButton_ok"))->click();
    });
    page.findChild<QPushButton*>(QStringLiteral("pushButton_edit"))->click();
    QVERIFY(bShownTicked);
    QCOMPARE(Rows(tree).first(), QStringLiteral("任务|二维码|task_name"));
    // disc_group_name stays 1 after the rename, which matches the ticked checkbox.
    QCOMPARE(m_pDb->rows("select name, disc_group_name from keyword_template where identifier='task_name'")
                 .value(0),
             QVariantMap({{"name", QStringLiteral("任务")}, {"disc_group_name", 1}}));

    tree->setCurrentItem(tree->topLevelItem(1));
    // Deleting a template asks nothing: the box list stays empty through the add, the edit and
    // this delete.
    page.findChild<QPushButton*>(QStringLiteral("pushButton_del"))->click();
    QCOMPARE(Rows(tree), QStringList({"任务|二维码|task_name", "题名|条形码|title"}));
    QCOMPARE(m_pDb->scalar("select count(*) from keyword_template where identifier='archive_no'").toInt(), 0);
    QVERIFY(boxes.texts.isEmpty());

    // Without a current row Edit and Delete do nothing.
    tree->setCurrentItem(nullptr);
    // Created after the selection is cleared, so it sees only the two clicks below.
    CDialogWatch dialogs;
    page.findChild<QPushButton*>(QStringLiteral("pushButton_edit"))->click();
    page.findChild<QPushButton*>(QStringLiteral("pushButton_del"))->click();
    QVERIFY(dialogs.opened.isEmpty());
    QCOMPARE(tree->topLevelItemCount(), 2);
}

void TestSettingWidget::failedTemplateWritesAreToldAndKeepTheList()
{
    QSettingWidget page;
    QTreeWidget* tree = TemplateTree(page);
    const QStringList before = Rows(tree);
    // These three triggers make every delete, update and insert on keyword_template abort, so each
    // of the three actions below fails at the database.
    QVERIFY(m_pDb->exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON keyword_template "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QVERIFY(m_pDb->exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON keyword_template "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QVERIFY(m_pDb->exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON keyword_template "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    CBoxScript boxes;
    // Row 1 is chosen for the delete and stays current for the edit that follows.
    tree->setCurrentItem(tree->topLevelItem(1));
    page.findChild<QPushButton*>(QStringLiteral("pushButton_del"))->click();

    OnNextDialog<QEditKwdTemplateDialog>([](QEditKwdTemplateDialog* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("lineEdit_name"))->setText(QStringLiteral("改名"));
        dlg->findChild<QPushButton*>(QStringLiteral("pushButton_ok"))->click();
    });
    page.findChild<QPushButton*>(QStringLiteral("pushButton_edit"))->click();

    OnNextDialog<QEditKwdTemplateDialog>([](QEditKwdTemplateDialog* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("lineEdit_name"))->setText(QStringLiteral("新"));
        dlg->findChild<QPushButton*>(QStringLiteral("pushButton_ok"))->click();
    });
    page.findChild<QPushButton*>(QStringLiteral("pushButton_add"))->click();

    // Each failing action gives one box, in the order tried, and the tree still equals the
    // snapshot taken before the triggers.
    QCOMPARE(boxes.texts, QStringList({QStringLiteral("关键字删除失败"), QStringLiteral("关键字修改失败"),
                                       QStringLiteral("关键字添加失败")}));
    QCOMPARE(Rows(tree), before);
}

QTEST_MAIN(TestSettingWidget)
#include "tst_QSettingWidget.moc"
