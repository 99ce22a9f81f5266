// The label template editor, the cabinet connection dialog and the cascade
// dialogs of the settings page.
#include "AdminTestKit.h"
#include "AppTestEnv.h"
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"

#include "config/ClientConfig.h"
#include "model/CascadeMgr.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QAddCascadeDlg.h"
#include "pages/QDcCascadeMgrDlg.h"
#include "pages/QDeviceMgrDlg.h"
#include "pages/QCabinetSlotMgrDlg.h"
#include "pages/QEditKwdTemplateDialog.h"
#include "pages/QSettingWidget.h"
#include "pages/QSystemSettingDlg.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QGroupBox>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace AdminTestKit;

namespace {

// A missing widget name stops the whole test process through qFatal instead of failing a single
// test, so renaming an objectName in a form shows up here at once.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Item texts in combo order, for comparing with a QStringList literal.
QStringList ItemTexts(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Each top-level row becomes its cells joined by '|', for example "1|4|20|80"; child items are not
// read.
QStringList Rows(QTreeWidget* tree)
{
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < tree->columnCount(); ++c)
            cells << tree->topLevelItem(i)->text(c);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Service paths used both as reply keys for CFakeService and to look up the requests it recorded.
const char* const kConnect = "/dc-api/connect";
const char* const kTest = "/dc-api/test-cabinet";
const char* const kAdd = "/dc-api/add-cabinet";

} // namespace

// Each test gets a fresh seeded cabinet database from init, while the client settings database
// lives for the whole run.
class TestAdminDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // label template editor
    void newTemplateGetsAFreshIdentifier();
    void templateTypeTexts_data();
    void templateTypeTexts();
    void templateChecks_data();
    void templateChecks();
    void groupNameRoleIsAskedFor_data();
    void groupNameRoleIsAskedFor();

    // cabinet connections
    void freeCabinetNumbers();
    void serialTypeOnlyWithComEnable_data();
    void serialTypeOnlyWithComEnable();
    void connectChecksBeforeTheService_data();
    void connectChecksBeforeTheService();
    void connectReportsTheServiceAnswer_data();
    void connectReportsTheServiceAnswer();
    void editingKeepsNumberAndIdentity();

    void everyControlHasAName_data();
    void everyControlHasAName();

    // cascade
    void cascadeRowsAndProposedNumber();
    void cascadeQuery_data();
    void cascadeQuery();
    void cascadeAdd_data();
    void cascadeAdd();

private:
    std::unique_ptr<ClientDbFixture> m_pClientDb;
    std::unique_ptr<CabinetDbFixture> m_pDb;
};

void TestAdminDialogs::initTestCase()
{
    // Sets up the test process before the fixtures below are created.
    AppTestEnv::InitProcess("tst_AdminDialogs");
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
    // The template manager's retry wait becomes a no-op so that a retry does not hold the test up;
    // cleanupTestCase puts a default-constructed WaitFunction back.
    QKeyWordTemplateMgr::SetRetryWaitFunction([](int) {});
}

void TestAdminDialogs::cleanupTestCase()
{
    QKeyWordTemplateMgr::SetRetryWaitFunction(QKeyWordTemplateMgr::WaitFunction());
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

void TestAdminDialogs::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    QVERIFY(m_pDb->applySeed());
    QUserMgr::Instance()->Init();
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("admin")));
    // The request bodies of the cascade tests must carry this token exactly.
    QDiscCabinetSdk::Instance()->m_strToken = QStringLiteral("tok");
}

void TestAdminDialogs::cleanup()
{
    // The singletons are destroyed before the database goes, so the next test's Instance() loads
    // from its own fresh seed and not from the previous test's cached state.
    QKeyWordTemplateMgr::Destroy();
    QCascadeMgr::Destroy();
    QUserMgr::Destroy();
    m_pDb.reset();
}

// ---------------------------------------------------------------- templates

void TestAdminDialogs::newTemplateGetsAFreshIdentifier()
{
    QEditKwdTemplateDialog first(nullptr);
    QEditKwdTemplateDialog second(nullptr);
    // A new template gets a 36-character identifier without braces that can still be edited, and
    // two dialogs never share one.
    QLineEdit* id = child<QLineEdit>(&first, "lineEdit_id");
    QCOMPARE(id->text().size(), 36);
    QVERIFY(!id->text().contains('{'));
    QVERIFY(!id->isReadOnly());
    QVERIFY(id->text() != child<QLineEdit>(&second, "lineEdit_id")->text());
    QVERIFY(!first.m_bEdit);
    QCOMPARE(ItemTexts(child<QComboBox>(&first, "comboBox_type")),
             QStringList({"自定义", "条形码", "二维码"}));

    // Editing the seeded task_name shows its fields with the identifier read-only; type index 2 is
    // the third text in the combo, "二维码".
    const _KEYWORD_TEMPLATE* tpl = QKeyWordTemplateMgr::Instance()->FindTemplateById(QStringLiteral("task_name"));
    QVERIFY(tpl);
    QEditKwdTemplateDialog edit(tpl);
    QVERIFY(edit.m_bEdit);
    QCOMPARE(child<QLineEdit>(&edit, "lineEdit_id")->text(), QStringLiteral("task_name"));
    QVERIFY(child<QLineEdit>(&edit, "lineEdit_id")->isReadOnly());
    QCOMPARE(child<QLineEdit>(&edit, "lineEdit_name")->text(), QStringLiteral("任务名称"));
    QCOMPARE(child<QComboBox>(&edit, "comboBox_type")->currentIndex(), 2);
    QCOMPARE(child<QLineEdit>(&edit, "lineEdit_fieldname")->text(), QStringLiteral("task_name"));
    QVERIFY(child<QCheckBox>(&edit, "checkBox_main")->isChecked());
}

void TestAdminDialogs::templateTypeTexts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("custom") << 0 << "自定义";
    QTest::newRow("barcode") << 1 << "条形码";
    QTest::newRow("qr") << 2 << "二维码";
    // Any type outside 0 to 2, negative ones included, is shown with the first text.
    QTest::newRow("unknown") << 7 << "自定义";
    QTest::newRow("negative") << -1 << "自定义";
}

void TestAdminDialogs::templateTypeTexts()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QCOMPARE(QEditKwdTemplateDialog::FormatTemplateType(type), text);
}

void TestAdminDialogs::templateChecks_data()
{
    QTest::addColumn<QString>("editId"); // empty: a new template
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("error"); // empty: accepted

    // The name is checked before the rule, so an empty name is reported even when a rule was
    // given.
    QTest::newRow("empty name") << "" << "" << 0 << "x" << "请输入关键字名称";
    QTest::newRow("qr without rule") << "" << "批次" << 2 << "" << "请输入该关键字在二维码中的字段";
    QTest::newRow("custom without rule") << "" << "批次" << 0 << "" << "";
    // Only the QR type (2) must use a rule no other template has: the same archive_no is refused
    // for type 2 but accepted for the barcode type 1.
    QTest::newRow("qr with a rule in use") << "" << "批次" << 2 << "archive_no"
                                           << "匹配规则中的字段已存在,请重新输入！";
    QTest::newRow("barcode with a rule in use") << "" << "批次" << 1 << "archive_no" << "";
    QTest::newRow("qr with a new rule") << "" << "批次" << 2 << "batch" << "";
    // While editing, the template's own rule does not count as taken.
    QTest::newRow("edit keeps its own rule") << "archive_no" << "档案号" << 2 << "archive_no" << "";
    QTest::newRow("edit with an empty name") << "archive_no" << "" << 2 << "archive_no" << "请输入关键字名称";
}

void TestAdminDialogs::templateChecks()
{
    QFETCH(QString, editId);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, rule);
    QFETCH(QString, error);

    const _KEYWORD_TEMPLATE* tpl =
        editId.isEmpty() ? nullptr : QKeyWordTemplateMgr::Instance()->FindTemplateById(editId);
    QEditKwdTemplateDialog dlg(tpl);
    dlg.show();
    const QString id = child<QLineEdit>(&dlg, "lineEdit_id")->text();
    child<QLineEdit>(&dlg, "lineEdit_name")->setText(name);
    child<QComboBox>(&dlg, "comboBox_type")->setCurrentIndex(type);
    child<QLineEdit>(&dlg, "lineEdit_fieldname")->setText(rule);

    // Records the text and kind of each message box shown while it lives.
    CBoxScript boxes;
    QTest::mouseClick(child<QPushButton>(&dlg, "pushButton_ok"), Qt::LeftButton);
    // On refusal the dialog stays open with result 0, and m_strName stays empty because the output
    // fields are filled only on acceptance.
    if (!error.isEmpty()) {
        QCOMPARE(boxes.texts, QStringList{error});
        QCOMPARE(boxes.kinds, QList<int>{QMyMessageBox::MSG_ERROR});
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.result(), 0);
        QVERIFY(dlg.m_strName.isEmpty());
        return;
    }
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    // A new template keeps the identifier it was opened with; an edited one keeps its own.
    QCOMPARE(dlg.m_strIdentifier, editId.isEmpty() ? id : editId);
    QCOMPARE(dlg.m_strName, name);
    QCOMPARE(dlg.m_nType, type);
    QCOMPARE(dlg.m_strChildKey, rule);
    QCOMPARE(dlg.m_bEdit, !editId.isEmpty());
}

void TestAdminDialogs::groupNameRoleIsAskedFor_data()
{
    QTest::addColumn<QString>("editId");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("holderFlag"); // task_name's flag afterwards

    // task_name holds the group-name role in the seed. Answering 1 (replace) accepts and clears
    // task_name's flag, answering 0 leaves the dialog open and the flag at 1, and editing the
    // holder itself asks nothing.
    QTest::newRow("new, replace") << "" << 1 << true << true << 0;
    QTest::newRow("new, keep the holder") << "" << 0 << true << false << 1;
    QTest::newRow("other template, replace") << "archive_no" << 1 << true << true << 0;
    QTest::newRow("the holder itself") << "task_name" << 0 << false << true << 1;
}

void TestAdminDialogs::groupNameRoleIsAskedFor()
{
    QFETCH(QString, editId);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, accepted);
    QFETCH(int, holderFlag);

    QKeyWordTemplateMgr* mgr = QKeyWordTemplateMgr::Instance();
    QEditKwdTemplateDialog dlg(editId.isEmpty() ? nullptr : mgr->FindTemplateById(editId));
    dlg.show();
    const QString name = editId == QLatin1String("task_name") ? QStringLiteral("任务名称") : QStringLiteral("批次号");
    child<QLineEdit>(&dlg, "lineEdit_name")->setText(name);
    child<QCheckBox>(&dlg, "checkBox_main")->setChecked(true);

    // answer is what the question box returns when it is shown.
    CBoxScript boxes(answer);
    // Called directly, so the check runs without a mouse click.
    dlg.sltOk();
    const QString question =
        QStringLiteral("已经将【任务名称】设置成光盘组名称，当前又将【%1】默认设置成光盘组名称，是否进行替换?").arg(name);
    QCOMPARE(boxes.texts, asked ? QStringList{question} : QStringList());
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    QCOMPARE(dlg.isVisible(), !accepted);
    if (accepted)
        QVERIFY(dlg.m_bDiscGroupName);
    // Both the stored row and the manager's cached template must agree on who holds the role.
    QCOMPARE(m_pDb->scalar("select disc_group_name from keyword_template where identifier='task_name'").toInt(),
             holderFlag);
    QCOMPARE(mgr->FindTemplateById(QStringLiteral("task_name"))->bDiscGroupName, holderFlag != 0);
}

// ---------------------------------------------------------------- connections

void TestAdminDialogs::freeCabinetNumbers()
{
    // The seed's cabinet 1 is live; 3 is live too; a deleted 2 frees its number.
    QVERIFY(m_pDb->addConnect(QStringLiteral("c3"), QStringLiteral("10.0.0.3"), 3));
    // c2 is added and then soft-deleted with is_del=1, so number 2 counts as free again while 3
    // does not.
    QVERIFY(m_pDb->addConnect(QStringLiteral("c2"), QStringLiteral("10.0.0.2"), 2));
    QVERIFY(m_pDb->exec("update cabinet_connect set is_del=1 where connect_guid='c2'"));
    // The first switch turns on the serial connection type (see serialTypeOnlyWithComEnable); both
    // are off here.
    CVersionSwitches version(false, false);
    QDeviceMgrDlg dlg(QStringLiteral("添加"));
    QComboBox* id = child<QComboBox>(&dlg, "comboBox_id");
    // The free numbers run from 2 to 20 with 1 and 3 left out, so index 1 holds the text "4" with
    // data 4.
    QStringList expected{"2"};
    for (int n = 4; n <= 20; ++n)
        expected << QString::number(n);
    QCOMPARE(ItemTexts(id), expected);
    QCOMPARE(id->itemData(1).toInt(), 4);
    QVERIFY(id->isEnabled());
    QCOMPARE(child<QLabel>(&dlg, "label_title")->text(), QStringLiteral("添加"));
    QCOMPARE(child<QPushButton>(&dlg, "pushButton_ok")->text(), QStringLiteral("连接"));
    QVERIFY(child<QPushButton>(&dlg, "pushButton_connect_dc")->isHidden());
    // getCabinetId lists only the numbers in live use; the deleted 2 is not among them.
    QCOMPARE(QDeviceMgrDlg::getCabinetId(), QList<int>({1, 3}));
}

void TestAdminDialogs::serialTypeOnlyWithComEnable_data()
{
    QTest::addColumn<bool>("comEnable");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestAdminDialogs::serialTypeOnlyWithComEnable()
{
    QFETCH(bool, comEnable);
    CVersionSwitches version(comEnable, false);
    CFakeService service;
    service.reply(kConnect, Obj(R"({"error_code":0,"status":1,"connect_name":"AutoConnect","cabinet_id":2,
                                   "connect_guid":"new","communcation_type":2})"));
    QDeviceMgrDlg dlg(QStringLiteral("添加"));
    dlg.show();
    QComboBox* type = child<QComboBox>(&dlg, "comboBox_connectType");
    QComboBox* ports = child<QComboBox>(&dlg, "comboBox_ports");
    QLineEdit* address = child<QLineEdit>(&dlg, "lineEdit_dc_ip");
    // The network type is selected first: the address field shows and the port list is hidden.
    QVERIFY(address->isVisible());
    QVERIFY(!ports->isVisible());
    // Without the serial switch the combo has only the network entry, whose data is 1.
    if (!comEnable) {
        QCOMPARE(ItemTexts(type), QStringList{"网络"});
        QCOMPARE(type->itemData(0).toInt(), 1);
        return;
    }
    QCOMPARE(ItemTexts(type), QStringList({"网络", "串口"}));
    QCOMPARE(type->itemData(1).toInt(), 2);
    // The serial entry (data 2) swaps the two fields, and the port list opens on "自动".
    type->setCurrentIndex(1);
    QVERIFY(ports->isVisible());
    QVERIFY(!address->isVisible());
    QCOMPARE(ports->itemText(0), QStringLiteral("自动"));
    QCOMPARE(ports->currentIndex(), 0);

    CBoxScript boxes;
    // With the auto port the request goes out with connect_name "AutoConnect" and connect_type 2.
    child<QPushButton>(&dlg, "pushButton_ok")->click();
    const QJsonObject request = service.last(kConnect);
    QCOMPARE(request.value("connect_name").toString(), QStringLiteral("AutoConnect"));
    QCOMPARE(request.value("connect_type").toInt(), 2);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));

    // Back to the network type: the address again, the ports hidden.
    type->setCurrentIndex(0);
    QVERIFY(!ports->isVisible());
}

void TestAdminDialogs::connectChecksBeforeTheService_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("cabinetIndex");
    QTest::addColumn<QString>("box");

    const QString inUse = QStringLiteral("当前光盘柜号/Ip地址已经被使用，请重新输入");
    QTest::newRow("empty address") << "" << 0 << "请输入光盘柜IP";
    QTest::newRow("address of cabinet 1") << "192.168.1.100" << 0 << inUse;
    // Cabinet 5 took its number after the dialog opened.
    QTest::newRow("number taken meanwhile") << "10.0.0.8" << 3 << inUse;
}

void TestAdminDialogs::connectChecksBeforeTheService()
{
    QFETCH(QString, address);
    QFETCH(int, cabinetIndex);
    QFETCH(QString, box);

    CVersionSwitches version(false, false);
    CFakeService service;
    QDeviceMgrDlg dlg(QStringLiteral("添加"));
    dlg.show();
    // Added after the dialog opened. The combo still lists 2 to 20, so index 3 is number 5, now
    // taken; the check on OK therefore re-reads the database instead of trusting the list built at
    // opening.
    QVERIFY(m_pDb->addConnect(QStringLiteral("c5"), QStringLiteral("10.0.0.5"), 5));
    child<QLineEdit>(&dlg, "lineEdit_dc_ip")->setText(address);
    child<QComboBox>(&dlg, "comboBox_id")->setCurrentIndex(cabinetIndex);

    CBoxScript boxes;
    child<QPushButton>(&dlg, "pushButton_ok")->click();
    QCOMPARE(boxes.texts, QStringList{box});
    // Nothing reached the service: the checks are made locally.
    QVERIFY(service.requests.isEmpty());
    QVERIFY(dlg.isVisible());
}

void TestAdminDialogs::connectReportsTheServiceAnswer_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("connected") << R"({"error_code":0,"status":1,"connect_name":"10.0.0.'9","cabinet_id":2,
                                      "connect_guid":"new-guid","communcation_type":1})"
                               << "连接光盘柜成功" << true;
    QTest::newRow("status 0") << R"({"error_code":0,"status":0,"cabinet_id":7})" << "连接光盘柜失败" << false;
    QTest::newRow("refused") << R"({"error_code":5,"error_msg":"no"})" << "连接光盘柜失败" << false;
    // An empty reply plays the part of a service that does not answer.
    QTest::newRow("service down") << "" << "连接光盘柜失败" << false;
}

void TestAdminDialogs::connectReportsTheServiceAnswer()
{
    QFETCH(QString, reply);
    QFETCH(QString, box);
    QFETCH(bool, accepted);

    CVersionSwitches version(false, false);
    CFakeService service;
    // The reply is stored as raw text, so a non-JSON or empty body can be given.
    service.replies.insert(kConnect, reply);
    QDeviceMgrDlg dlg(QStringLiteral("添加"));
    dlg.show();
    // A quote in the address changes nothing in the uniqueness check.
    child<QLineEdit>(&dlg, "lineEdit_dc_ip")->setText(QStringLiteral("10.0.0.'9"));

    CBoxScript boxes;
    child<QPushButton>(&dlg, "pushButton_ok")->click();
    QCOMPARE(boxes.texts, QStringList{box});
    QCOMPARE(service.count(kConnect), 1);
    const QJsonObject request = service.last(kConnect);
    QCOMPARE(request.value("connect_name").toString(), QStringLiteral("10.0.0.'9"));
    QCOMPARE(request.value("connect_type").toInt(), 1);
    QCOMPARE(request.value("connect_operator").toInt(), 0);
    // cabinet_id 2 is the first free number, combo index 0, left untouched. The guid is empty for
    // a new connection, and connect_modify appears only when editing.
    QCOMPARE(request.value("cabinet_id").toInt(), 2);
    QCOMPARE(request.value("connect_guid").toString(), QString());
    QCOMPARE(request.value("user_name").toString(), QStringLiteral("admin"));
    QVERIFY(!request.contains("connect_modify"));
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    QCOMPARE(dlg.isVisible(), !accepted);
    if (accepted) {
        QCOMPARE(dlg.DeviceInfo().strConnectGuid, QStringLiteral("new-guid"));
        QCOMPARE(dlg.DeviceInfo().nCabinetId, 2);
    } else {
        // After a failure no guid is taken from the reply.
        QCOMPARE(dlg.DeviceInfo().strConnectGuid, QString());
    }
}

void TestAdminDialogs::editingKeepsNumberAndIdentity()
{
    CVersionSwitches version(true, false);
    CFakeService service;
    service.reply(kConnect, Obj(R"({"error_code":0,"status":1,"connect_name":"192.168.1.100","cabinet_id":1,
                                   "connect_guid":"7c2f","communcation_type":1})"));
    _DEVICE_INFO_ info;
    info.strConnectGuid = QStringLiteral("7c2f");
    info.strConnectName = QStringLiteral("192.168.1.100");
    info.nCabinetId = 1;
    info.nConnectType = 1;
    // Opened with a record, the number combo holds only that record's number and is disabled, and
    // OK reads "修改".
    QDeviceMgrDlg dlg(QStringLiteral("修改"), info);
    dlg.show();
    QComboBox* id = child<QComboBox>(&dlg, "comboBox_id");
    QCOMPARE(ItemTexts(id), QStringList{"1"});
    QVERIFY(!id->isEnabled());
    QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_dc_ip")->text(), QStringLiteral("192.168.1.100"));
    QCOMPARE(child<QPushButton>(&dlg, "pushButton_ok")->text(), QStringLiteral("修改"));
    QCOMPARE(child<QComboBox>(&dlg, "comboBox_connectType")->currentData().toInt(), 1);

    // Its own address and number are in use by itself: no refusal.
    CBoxScript boxes;
    // The record's own address and number are not seen as clashing with itself.
    child<QPushButton>(&dlg, "pushButton_ok")->click();
    QCOMPARE(boxes.texts, QStringList{"修改光盘柜信息成功"});
    const QJsonObject request = service.last(kConnect);
    QCOMPARE(request.value("connect_guid").toString(), QStringLiteral("7c2f"));
    // An edit sends the existing guid and connect_modify true.
    QCOMPARE(request.value("connect_modify").toBool(), true);
    QCOMPARE(request.value("cabinet_id").toInt(), 1);

    // A serial connection opens with the serial type and its port.
    info.nConnectType = 2;
    info.strConnectName = QStringLiteral("AutoConnect");
    QDeviceMgrDlg serial(QStringLiteral("修改"), info);
    QCOMPARE(child<QComboBox>(&serial, "comboBox_connectType")->currentData().toInt(), 2);
    QCOMPARE(child<QComboBox>(&serial, "comboBox_ports")->currentText(), QStringLiteral("自动"));
}

// ---------------------------------------------------------------- accessibility

void TestAdminDialogs::everyControlHasAName_data()
{
    QTest::addColumn<QString>("form");
    for (const char* form : {"QSettingWidget", "QEditKwdTemplateDialog", "QDeviceMgrDlg", "QCabinetSlotMgrDlg",
                             "QSystemSettingDlg", "QDcCascadeMgrDlg", "QAddCascadeDlg"})
        QTest::newRow(form) << QString::fromLatin1(form);
}

void TestAdminDialogs::everyControlHasAName()
{
    QFETCH(QString, form);
    // Both switches are on, so the optional controls also exist and are checked.
    CVersionSwitches version(true, true);
    std::unique_ptr<QWidget> widget;
    if (form == QLatin1String("QSettingWidget"))
        widget = std::make_unique<QSettingWidget>();
    else if (form == QLatin1String("QEditKwdTemplateDialog"))
        widget = std::make_unique<QEditKwdTemplateDialog>(nullptr);
    else if (form == QLatin1String("QDeviceMgrDlg"))
        widget = std::make_unique<QDeviceMgrDlg>(QStringLiteral("添加"));
    else if (form == QLatin1String("QCabinetSlotMgrDlg"))
        widget = std::make_unique<QCabinetSlotMgrDlg>();
    else if (form == QLatin1String("QSystemSettingDlg"))
        widget = std::make_unique<QSystemSettingDlg>();
    else if (form == QLatin1String("QDcCascadeMgrDlg"))
        widget = std::make_unique<QDcCascadeMgrDlg>();
    else
        widget = std::make_unique<QAddCascadeDlg>(0);
    // Shown before the walk so the forms are built as a user would see them.
    widget->show();

    QStringList unnamed;
    const QList<QWidget*> controls = widget->findChildren<QWidget*>();
    for (QWidget* w : controls) {
        const auto* group = qobject_cast<QGroupBox*>(w);
        // Counted as controls: buttons, line edits, combos, spin boxes, tree widgets and checkable
        // group boxes; labels and plain frames are skipped.
        const bool bControl = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                              qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                              qobject_cast<QTreeWidget*>(w) || (group && group->isCheckable());
        // Parts that Qt builds inside a control (the line edit of a spin box) are named by it.
        if (!bControl || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        // A control counts as named only when its accessible name has text after trimming; the
        // failure message lists the objectNames of those that have none.
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << w->objectName();
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char(','))));
}

// ---------------------------------------------------------------- cascade

void TestAdminDialogs::cascadeRowsAndProposedNumber()
{
    // Indexes are stored out of order. A row shows index+1, layers, columns×sub_columns and layers
    // times that: index 0 gives 10×2=20 and 4×20=80, so "1|4|20|80", and the rows come out sorted
    // by index.
    QVERIFY(m_pDb->setSysConfig(QStringLiteral("dc_config"),
                                R"({"disccabinet":[{"index":0,"type":1,"layers":4,"columns":10,"sub_columns":2},
                                   {"index":2,"type":1,"layers":6,"columns":20,"sub_columns":1},
                                   {"index":1,"type":1,"layers":6,"columns":10,"sub_columns":2}]})"));
    QDcCascadeMgrDlg dlg;
    QTreeWidget* tree = child<QTreeWidget>(&dlg, "treeWidget_Config");
    // The tree fills only once the event loop runs after opening, so QTRY_COMPARE waits for the
    // rows.
    QCOMPARE(tree->topLevelItemCount(), 0); // the list follows the window
    QTRY_COMPARE(Rows(tree), QStringList({"1|4|20|80", "2|6|20|120", "3|6|20|120"}));

    CFakeService service;
    QString proposed;
    // Runs on the next QAddCascadeDlg; the proposed number is 4, one more than the last row's 3.
    OnNextDialog<QAddCascadeDlg>([&](QAddCascadeDlg* add) {
        proposed = child<QLineEdit>(add, "lineEdit_index")->text();
        child<QPushButton>(add, "pushButton_cancel")->click();
    });
    child<QPushButton>(&dlg, "pushButton_add")->click();
    QCOMPARE(proposed, QStringLiteral("4"));
    // Cancelling sends nothing and leaves the three rows.
    QVERIFY(service.requests.isEmpty());
    QCOMPARE(tree->topLevelItemCount(), 3);
}

void TestAdminDialogs::cascadeQuery_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("sentIndex");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("box");

    // The label multiplies columns by sub_columns, 10×2=20. The index sent is the typed number,
    // and an empty or non-numeric field sends 0.
    QTest::newRow("answers") << "4" << R"({"error_code":0,"status":1,"index":3,"layers":6,"columns":10,"sub_columns":2})"
                             << 4 << "层数：6，列数：20" << "";
    QTest::newRow("status 0") << "4" << R"({"error_code":0,"status":0,"layers":6})" << 4 << ""
                              << "序号为4柜子不存在";
    QTest::newRow("error code") << "9" << R"({"error_code":3,"error_msg":"x","status":1})" << 9 << ""
                                << "序号为9柜子不存在";
    QTest::newRow("no json") << "5" << "garbage" << 5 << "" << "序号为5柜子不存在";
    QTest::newRow("empty field") << "" << R"({"error_code":0,"status":0})" << 0 << "" << "序号为0柜子不存在";
    QTest::newRow("not a number") << "abc" << R"({"error_code":0,"status":0})" << 0 << "" << "序号为0柜子不存在";
}

void TestAdminDialogs::cascadeQuery()
{
    QFETCH(QString, typed);
    QFETCH(QString, reply);
    QFETCH(int, sentIndex);
    QFETCH(QString, label);
    QFETCH(QString, box);

    CFakeService service;
    service.replies.insert(kTest, reply);
    QAddCascadeDlg dlg(0);
    // Built with 0, the index field starts at "1".
    QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_index")->text(), QStringLiteral("1"));
    child<QLineEdit>(&dlg, "lineEdit_index")->setText(typed);
    CBoxScript boxes;
    child<QPushButton>(&dlg, "pushButton_query")->click();
    // The request body has exactly the token and the index, nothing more.
    QCOMPARE(service.last(kTest), QJsonObject({{"token", "tok"}, {"index", sentIndex}}));
    QCOMPARE(child<QLabel>(&dlg, "label_Config")->text(), label);
    QCOMPARE(boxes.texts, box.isEmpty() ? QStringList() : QStringList{box});
}

void TestAdminDialogs::cascadeAdd_data()
{
    QTest::addColumn<QString>("testReply");
    QTest::addColumn<QString>("addReply");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("addRequests");
    QTest::addColumn<QStringList>("rows");

    // The add request is expected to copy type, index, layers, columns and sub_columns from this
    // query answer.
    const QString answers = R"({"error_code":0,"status":1,"type":1,"index":1,"layers":4,"columns":10,"sub_columns":2})";
    QTest::newRow("added") << answers << R"({"error_code":0,"status":1})" << QStringList() << 1
                           << QStringList({"1|6|20|120", "2|4|20|80"});
    QTest::newRow("add refused") << answers << R"({"error_code":6,"error_msg":"no","status":0})"
                                 << QStringList{"添加失败"} << 1 << QStringList({"1|6|20|120"});
    QTest::newRow("add status 0") << answers << R"({"error_code":0,"status":0})" << QStringList{"添加失败"} << 1
                                  << QStringList({"1|6|20|120"});
    // When the query finds no cabinet, no add is sent, the dialog stays open and "添加失败" is shown.
    QTest::newRow("no such cabinet") << R"({"error_code":0,"status":0})" << R"({"error_code":0,"status":1})"
                                     << QStringList{"添加失败"} << 0 << QStringList({"1|6|20|120"});
}

void TestAdminDialogs::cascadeAdd()
{
    QFETCH(QString, testReply);
    QFETCH(QString, addReply);
    QFETCH(QStringList, boxes);
    QFETCH(int, addRequests);
    QFETCH(QStringList, rows);

    CFakeService service;
    service.replies.insert(kTest, testReply);
    service.replies.insert(kAdd, addReply);
    // The service keeps the list; the stand-in here writes it as it would.
    service.onPost = [&](const QString& path) {
        if (path == QLatin1String(kAdd) && addReply.contains(QLatin1String("\"status\":1")))
            m_pDb->setSysConfig(QStringLiteral("dc_config"),
                                R"({"disccabinet":[{"index":0,"type":1,"layers":6,"columns":10,"sub_columns":2},
                                   {"index":1,"type":1,"layers":4,"columns":10,"sub_columns":2}]})");
    };
    QDcCascadeMgrDlg dlg;
    // Filled at once here, without waiting on the event loop as cascadeRowsAndProposedNumber does.
    dlg.InitWidget();
    QTreeWidget* tree = child<QTreeWidget>(&dlg, "treeWidget_Config");
    QCOMPARE(Rows(tree), QStringList({"1|6|20|120"}));

    CBoxScript script;
    bool bStayedOpen = false;
    OnNextDialog<QAddCascadeDlg>([&](QAddCascadeDlg* add) {
        child<QPushButton>(add, "pushButton_ok")->click();
        // The add dialog is still visible only when no add was sent; it is rejected so its exec
        // returns and the test goes on.
        bStayedOpen = add->isVisible();
        if (bStayedOpen)
            add->reject();
    });
    child<QPushButton>(&dlg, "pushButton_add")->click();
    QCOMPARE(script.texts, boxes);
    QCOMPARE(bStayedOpen, addRequests == 0);
    QCOMPARE(service.count(kAdd), addRequests);
    if (addRequests) {
        QCOMPARE(service.last(kAdd), QJsonObject({{"token", "tok"},
                                                 {"index", 1},
                                                 {"type", 1},
                                                 {"layers", 4},
                                                 {"columns", 10},
                                                 {"sub_columns", 2}}));
    }
    // Rows are read again after the add: a second row appears only when the list was rewritten.
    QCOMPARE(Rows(tree), rows);
}

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestAdminDialogs)
#include "tst_AdminDialogs.moc"
