// Putting disc groups in through the put-in dialog, against the service
// stand-in with its demo database (templates of every kind); the operator at
// the cabinet is played through the stand-in's press control.
#include "AppTestEnv.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscInfo.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QDiscMgrWidget.h"
#include "pages/QDiscProcessDlg.h"
#include "pages/QInsertDiscDialog.h"
#include "pages/QOpButton.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PooledConnection.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

QComboBox* groupCombo(QWidget* dlg)
{
    return child<QComboBox>(dlg, "comboBox_group_name");
}
QTableWidget* discTable(QWidget* dlg)
{
    return child<QTableWidget>(dlg, "tableWidget_disc");
}
QTableWidget* groupTable(QWidget* dlg)
{
    return child<QTableWidget>(dlg, "tableWidget_group");
}
void click(QWidget* dlg, const char* button)
{
    child<QPushButton>(dlg, button)->click();
}
// What a keyboard or scanner types, one character at a time (QTest's key
// clicks know ASCII only).
void type(QWidget* w, const QString& text)
{
    for (uint code : text.toUcs4()) {
        const QString one = QString::fromUcs4(&code, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &release);
    }
}

QString cell(QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Demo templates, in table order.
const QStringList kIdentifiers = {"task_name", "archive_no", "barcode", "dept", "remark"};

// The add-disc requests of a run, refused by a stand-in reply so that the
// batch ends at once.
class CRequestTrap
{
public:
    CRequestTrap()
    {
        QDiscCabinetSdk::Instance()->SetPostFunction([this](const QString& path, const QString& body) {
            if (path.endsWith(QLatin1String("add-disc")))
                bodies << QJsonDocument::fromJson(body.toUtf8()).object();
            return QStringLiteral("{\"error_code\": 7, \"error_msg\": \"trapped\"}");
        });
    }
    ~CRequestTrap() { QDiscCabinetSdk::Instance()->SetPostFunction(nullptr); }
    QList<QJsonObject> bodies;
};

} // namespace

class TestInsertDiscDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void form();
    void mergeBox_data();
    void mergeBox();
    void requestBody();
    void scan_data();
    void scan();
    void returnInPlainFieldsMovesOn();
    void groupNames_data();
    void groupNames();
    void nameOfTheBatchPicksItsGroup();
    void totalsByPackageType_data();
    void totalsByPackageType();
    void discCountEdits_data();
    void discCountEdits();
    void groupCountEdits_data();
    void groupCountEdits();
    void deleteDiscsAndGroups();
    void lateSetUp_data();
    void lateSetUp();
    void putInBatchOfTwo();
    void partialRunRetriesTheRest_data();
    void partialRunRetriesTheRest();
    void hostileInputsComeBackUnchanged_data();
    void hostileInputsComeBackUnchanged();
    void putInButtonOpensDialogAndRefreshes();

private:
    // Runs fn while the operator at the cabinet ends every operation that
    // waits there with statusOf(group id); returns the ids in order.
    QStringList WithOperator(const std::function<int(const QString&)>& statusOf, const std::function<void()>& fn);
    QVariant Scalar(const QString& sql, const QVariantList& values = QVariantList());
    // Types a group name and keyword values (template order) and adds a disc.
    void AddDisc(QInsertDiscDialog& dlg, const QString& group, const QStringList& values = QStringList());
    // The stored group of that id as the library model lists it, or null.
    std::unique_ptr<QDiscGroup> FromLibrary(const QString& id, const QString& name, QStringList* pKeywords);

    CServiceProcess m_svc;
    std::unique_ptr<ClientDbFixture> m_pClientDir;
    bool m_bMerge = false;
    QString m_strPackage;
    QMap<QString, _DiscPacketInfo> m_mapPacket;
};

void TestInsertDiscDialog::initTestCase()
{
    AppTestEnv::InitProcess("tst_QInsertDiscDialog");
    QVERIFY(m_svc.Start({"--complete-after", "0", "--new-db", "demo"}));
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    CClientConfig::Instance()->m_nServicePort = m_svc.Port();
    AppTestEnv::UseCabinetDb(m_svc.DbPath());
    QDiscCabinetSdk::Instance()->InitUrl();
    QVERIFY(QDiscCabinetSdk::Instance()->Login(QStringLiteral("admin"), QStringLiteral("admin")));
    QVERIFY(CGlobalConfig::Instance()->InitConfig());
    QKeyWordTemplateMgr::Instance()->Init();
    QStringList identifiers;
    for (const _KEYWORD_TEMPLATE* tpl : QKeyWordTemplateMgr::Instance()->GetTemplates())
        identifiers << tpl->strIdentifier;
    QCOMPARE(identifiers, kIdentifiers);
    QUserMgr::Instance()->Init();
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("admin")));
    QDiscProcessDlg::SetStartDelayMs(0);
    QInsertDiscDialog::SetShowDelayMs(10);
    m_bMerge = CGlobalConfig::Instance()->m_bMergePosition;
    m_strPackage = CGlobalConfig::Instance()->m_strPackageType;
    m_mapPacket = CGlobalConfig::Instance()->m_mapDiscPacket;
}

void TestInsertDiscDialog::cleanupTestCase()
{
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

void TestInsertDiscDialog::init()
{
    CGlobalConfig* config = CGlobalConfig::Instance();
    config->m_bMergePosition = m_bMerge;
    config->m_strPackageType = m_strPackage;
    config->m_mapDiscPacket = m_mapPacket;
}

void TestInsertDiscDialog::cleanup()
{
    QMyMessageBox::SetAnswerHook(QMyMessageBox::AnswerHook());
    QDiscCabinetSdk::Instance()->SetPostFunction(nullptr);
}

QVariant TestInsertDiscDialog::Scalar(const QString& sql, const QVariantList& values)
{
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(m_svc.DbPath());
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant& v : values)
                q.addBindValue(v);
            if (q.exec() && q.next())
                result = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

QStringList TestInsertDiscDialog::WithOperator(const std::function<int(const QString&)>& statusOf,
                                               const std::function<void()>& fn)
{
    QStringList pressed;
    QTimer person;
    person.setInterval(50);
    connect(&person, &QTimer::timeout, this, [&]() {
        const CServiceProcess::_REPLY reply = m_svc.Get(QStringLiteral("/sim/operations"));
        for (const QJsonValue& value : reply.obj.value("operations").toArray()) {
            const QJsonObject op = value.toObject();
            const QString id = op.value("group_id").toString();
            if (op.value("status").toInt(-1) <= 1 && !pressed.contains(id)) {
                m_svc.Call(QStringLiteral("/sim/press"), {{"group_id", id}, {"status", statusOf(id)}});
                pressed << id;
            }
        }
    });
    person.start();
    fn();
    person.stop();
    return pressed;
}

void TestInsertDiscDialog::AddDisc(QInsertDiscDialog& dlg, const QString& group, const QStringList& values)
{
    groupCombo(&dlg)->setEditText(group);
    for (int i = 0; i < dlg.KeyWordEdits().size(); ++i)
        dlg.KeyWordEdits().at(i)->setText(values.value(i));
    click(&dlg, "pushButton_add_disc");
}

std::unique_ptr<QDiscGroup> TestInsertDiscDialog::FromLibrary(const QString& id, const QString& name,
                                                              QStringList* pKeywords)
{
    const QDate day = QDateTime::fromString(
                          Scalar("select time from disc_group where group_id=?", {id}).toString(),
                          QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                          .date();
    QPooledConnection conn(DB_CABINET);
    QDiscMgrModel model;
    model.setQuery(conn.database(), QDiscMgrModel::HEADER_LIBRARY);
    _DISC_CRITERIA criteria;
    criteria.strGroupName = name;
    criteria.datePutStart = day;
    criteria.datePutEnd = day;
    model.Search(criteria);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QDiscMgrItem* item = model.itemFromIndex(model.index(row, 0));
        if (!item || item->m_group.m_strGroupId != id)
            continue;
        pKeywords->clear();
        for (const QDiscInfo* disc : item->m_group.m_mapDiscInfo) {
            for (const QString& identifier : kIdentifiers)
                *pKeywords << disc->GetKeyWord(identifier);
        }
        return std::make_unique<QDiscGroup>(item->m_group);
    }
    return nullptr;
}

void TestInsertDiscDialog::form()
{
    CGlobalConfig::Instance()->m_strPackageType = QStringLiteral("kraft_paper_bag");
    QInsertDiscDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_user")->text(), QStringLiteral("admin"));
    const QDateTime opened = QDateTime::fromString(child<QLineEdit>(&dlg, "lineEdit_time")->text(),
                                                   QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY(qAbs(opened.secsTo(QDateTime::currentDateTime())) < 60);

    // One field per template, three label and field pairs a row.
    auto* grid = child<QWidget>(&dlg, "widget_main")->findChild<QGridLayout*>("gridLayout_keyword");
    QVERIFY(grid);
    const auto& templates = QKeyWordTemplateMgr::Instance()->GetTemplates();
    QCOMPARE(dlg.KeyWordEdits().size(), templates.size());
    for (int i = 0; i < templates.size(); ++i) {
        QLineEdit* edit = dlg.KeyWordEdits().at(i);
        QCOMPARE(edit->objectName(), templates.at(i)->strIdentifier);
        QCOMPARE(edit->placeholderText(), QStringLiteral("请输入"));
        QCOMPARE(edit->property("Regexp").toString(), templates.at(i)->strChildKey);
        QCOMPARE(edit->property("KeyWordType").toInt(), templates.at(i)->nTemplateType);
        QCOMPARE(edit->property("bGroupName").toBool(), templates.at(i)->bDiscGroupName);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(edit), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, i / 3);
        QCOMPARE(column, (i % 3) * 2 + 1);
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, column - 1)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), templates.at(i)->strName + QStringLiteral(":"));
        QCOMPARE(label->buddy(), edit);
    }
    // The scan field is the first QR-code field and has the focus.
    QCOMPARE(dlg.ScanEdit(), dlg.KeyWordEdits().at(0));
    QCOMPARE(QApplication::focusWidget(), dlg.ScanEdit());

    QStringList headers;
    for (int i = 0; i < discTable(&dlg)->columnCount(); ++i)
        headers << discTable(&dlg)->horizontalHeaderItem(i)->text();
    QCOMPARE(headers, QStringList({"任务名称", "档案编号", "条码编号", "归档部门", "备注", "光盘数"}));
    headers.clear();
    for (int i = 0; i < groupTable(&dlg)->columnCount(); ++i)
        headers << groupTable(&dlg)->horizontalHeaderItem(i)->text();
    QCOMPARE(headers, QStringList({"编号", "名称", "光盘盒类型", "光盘数", "盘位个数", "状态"}));

    auto* packages = child<QComboBox>(&dlg, "comboBox_disc_box_type");
    QStringList keys;
    for (int i = 0; i < packages->count(); ++i)
        keys << packages->itemData(i).toString();
    QCOMPARE(keys, CGlobalConfig::PacketTypeKeys());
    QCOMPARE(packages->currentText(), QStringLiteral("普通牛皮纸袋(7片装)"));
    QVERIFY(child<QCheckBox>(&dlg, "checkBox_scanner")->isHidden());

    // A scanner's Return must never press a button; every control has a name.
    for (QPushButton* button : dlg.findChildren<QPushButton*>()) {
        QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
    }
    QList<QWidget*> controls;
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        if (w->isVisibleTo(&dlg) && !w->objectName().isEmpty() && !w->objectName().startsWith("qt_") &&
            !qobject_cast<QComboBox*>(w->parentWidget()) &&
            (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w) ||
             qobject_cast<QTableWidget*>(w)))
            controls << w;
    }
    QVERIFY(controls.size() > 15);
    for (QWidget* w : controls) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
    }
}

void TestInsertDiscDialog::mergeBox_data()
{
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<int>("merge");
    QTest::newRow("setting off, box ticked anyway") << false << true << 0;
    QTest::newRow("setting on, ticked") << true << true << 1;
    QTest::newRow("setting on, unticked") << true << false << 0;
}

void TestInsertDiscDialog::mergeBox()
{
    QFETCH(bool, setting);
    QFETCH(bool, tick);
    QFETCH(int, merge);
    CGlobalConfig::Instance()->m_bMergePosition = setting;
    QInsertDiscDialog dlg;
    auto* box = child<QCheckBox>(&dlg, "checkBox_merge");
    QCOMPARE(box->isHidden(), !setting);
    QCOMPARE(box->isChecked(), setting);
    box->setChecked(tick);
    AddDisc(dlg, QStringLiteral("合并-%1-%2").arg(setting).arg(tick), {"t"});
    AddDisc(dlg, QStringLiteral("合并二-%1-%2").arg(setting).arg(tick), {"t"});
    AppTestEnv::CBoxLog boxes;
    CRequestTrap trap;
    click(&dlg, "pushButton_ok");
    QCOMPARE(boxes.texts, QStringList{"trapped"});
    QCOMPARE(trap.bodies.size(), 1); // the first refusal ends the batch
    QCOMPARE(trap.bodies.first().value("merge_position").toInt(-1), merge);
}

void TestInsertDiscDialog::requestBody()
{
    QInsertDiscDialog dlg;
    dlg.show();
    AddDisc(dlg, QStringLiteral("请求体"), {"T1", "A1", "B1", "D1", "R1"});
    AddDisc(dlg, QStringLiteral("请求体"), {"T2", "", "B2", "", ""});
    QCOMPARE(dlg.Groups().size(), 1);
    QDiscGroup* group = dlg.Groups().first();
    discTable(&dlg)->item(1, 5)->setText("3");
    // The operator overrides the computed slot count.
    QCOMPARE(cell(groupTable(&dlg), 0, 4), QStringLiteral("1"));
    groupTable(&dlg)->item(0, 4)->setText("4");
    const QString sn = child<QLineEdit>(&dlg, "lineEdit_group_sn")->text();

    AppTestEnv::CBoxLog boxes;
    CRequestTrap trap;
    click(&dlg, "pushButton_ok");
    QCOMPARE(trap.bodies.size(), 1);
    const QJsonObject body = trap.bodies.first();
    QCOMPARE(body.value("token").toString(), QDiscCabinetSdk::Instance()->m_strToken);
    QCOMPARE(body.value("group_id").toString(), group->m_strGroupId);
    QCOMPARE(body.value("group_id").toString().size(), 36);
    QCOMPARE(body.value("group_name").toString(), QStringLiteral("请求体"));
    QCOMPARE(body.value("group_sn").toString(), sn);
    QVERIFY(QDateTime::fromString(sn, QStringLiteral("yyyyMMddhhmmss")).isValid());
    QCOMPARE(body.value("packet_type").toString(), QStringLiteral("disc_box_1"));
    QCOMPARE(body.value("user").toString(), QStringLiteral("admin"));
    QCOMPARE(body.value("slot_count").toInt(), 4);
    QCOMPARE(body.value("merge_position").toInt(-1), 0);
    QVERIFY(!body.contains("disc_count") && !body.contains("time") && !body.contains("status"));

    // Discs in identifier order, keywords in template identifier order.
    const QJsonArray discs = body.value("discs").toArray();
    QCOMPARE(discs.size(), 2);
    QStringList order;
    QMap<QString, int> counts;
    for (const QJsonValue& v : discs) {
        QStringList ids, texts;
        for (const QJsonValue& kw : v.toObject().value("keywords").toArray()) {
            ids << kw.toObject().value("identifier").toString();
            texts << kw.toObject().value("text").toString();
        }
        QCOMPARE(ids, QStringList({"archive_no", "barcode", "dept", "remark", "task_name"}));
        order << texts.last();
        counts[texts.last()] = v.toObject().value("disc_count").toInt();
        if (texts.last() == QLatin1String("T1"))
            QCOMPARE(texts, QStringList({"A1", "B1", "D1", "R1", "T1"}));
    }
    QCOMPARE(counts, (QMap<QString, int>{{"T1", 1}, {"T2", 3}}));
    QStringList discIds = group->m_mapDiscInfo.keys();
    QStringList expectedOrder;
    for (const QString& id : discIds)
        expectedOrder << group->m_mapDiscInfo.value(id)->GetKeyWord("task_name");
    QCOMPARE(order, expectedOrder);

    // A refused request keeps the dialog open with its group.
    QCOMPARE(boxes.texts, QStringList{"trapped"});
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.Groups(), QVector<QDiscGroup*>{group});
}

void TestInsertDiscDialog::scan_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<QStringList>("expected"); // task_name, archive_no, group combo
    QTest::addColumn<QStringList>("boxes");
    // Before each scan: archive_no holds "typed" and the combo "mine".
    QTest::newRow("whole label") << "task_name" << "task_name=T1,archive_no=A7"
                                 << QStringList{"T1", "A7", "T1"} << QStringList();
    QTest::newRow("braces and colons") << "task_name" << "{task_name:T2,archive_no:B8}"
                                       << QStringList{"T2", "B8", "T2"} << QStringList();
    QTest::newRow("into the second QR field") << "archive_no" << "task_name='T3';archive_no=C9"
                                              << QStringList{"T3", "C9", "T3"} << QStringList();
    QTest::newRow("label names one field") << "task_name" << "archive_no=A9;"
                                           << QStringList{"", "A9", "mine"} << QStringList();
    QTest::newRow("label of something else") << "task_name" << "hello world"
                                             << QStringList{"hello world", "typed", "mine"}
                                             << QStringList{"扫描内容与二维码关键字段不匹配"};
}

void TestInsertDiscDialog::scan()
{
    QFETCH(QString, field);
    QFETCH(QString, scanned);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, boxes);
    QInsertDiscDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QLineEdit* task = dlg.KeyWordEdits().at(0);
    QLineEdit* archive = dlg.KeyWordEdits().at(1);
    archive->setText("typed");
    groupCombo(&dlg)->setEditText("mine");
    QLineEdit* source = field == QLatin1String("task_name") ? task : archive;
    source->clear();
    source->setFocus();

    AppTestEnv::CBoxLog log;
    int posts = 0;
    QDiscCabinetSdk::Instance()->SetPostFunction([&posts](const QString&, const QString&) {
        ++posts;
        return QString();
    });
    QTest::keyClicks(source, scanned);
    QTest::keyClick(source, Qt::Key_Return);
    QCOMPARE(QStringList({task->text(), archive->text(), groupCombo(&dlg)->currentText()}), expected);
    QCOMPARE(log.texts, boxes);
    // Return only read the label: nothing was added, sent or closed.
    QCOMPARE(posts, 0);
    QCOMPARE(groupCombo(&dlg)->count(), 0);
    QVERIFY(dlg.isVisible());
    // The next scan replaces what the field holds.
    QCOMPARE(source->selectedText(), source->text());
}

void TestInsertDiscDialog::returnInPlainFieldsMovesOn()
{
    QInsertDiscDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    AppTestEnv::CBoxLog log;
    QLineEdit* barcode = dlg.KeyWordEdits().at(2);
    barcode->setFocus();
    QTest::keyClicks(barcode, "task_name=BC-1");
    QTest::keyClick(barcode, Qt::Key_Return);
    QCOMPARE(barcode->text(), QStringLiteral("task_name=BC-1"));
    QCOMPARE(dlg.KeyWordEdits().at(0)->text(), QString());
    QCOMPARE(QApplication::focusWidget(), dlg.KeyWordEdits().at(3));
    QLineEdit* remark = dlg.KeyWordEdits().at(4);
    remark->setFocus();
    QTest::keyClick(remark, Qt::Key_Enter);
    QVERIFY(QApplication::focusWidget() == groupCombo(&dlg) ||
            QApplication::focusWidget() == groupCombo(&dlg)->lineEdit());
    // Return in the group name and Escape anywhere keep the dialog as it is.
    type(groupCombo(&dlg)->lineEdit(), "组名");
    QTest::keyClick(groupCombo(&dlg)->lineEdit(), Qt::Key_Return);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(groupCombo(&dlg)->count(), 0);
    QCOMPARE(groupCombo(&dlg)->currentText(), QStringLiteral("组名"));
    QVERIFY(dlg.isVisible());
    QVERIFY(log.texts.isEmpty());
}

void TestInsertDiscDialog::groupNames_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("groups"); // in the batch afterwards, "批次一" included
    const QStringList duplicate{"重复的光盘组名称，请重新填写"};
    QTest::newRow("new group, empty name") << "pushButton_new_group" << "" << QStringList{"请填写光盘组名称!"} << 1;
    QTest::newRow("new group, blanks only")
        << "pushButton_new_group" << "   " << QStringList{"请填写光盘组名称!"} << 1;
    QTest::newRow("add disc, empty name")
        << "pushButton_add_disc" << "" << QStringList{"请填写光盘组名称或选择光盘组!"} << 1;
    QTest::newRow("new group, name of a stored group") << "pushButton_new_group" << "<stored>" << duplicate << 1;
    QTest::newRow("add disc, name of a stored group") << "pushButton_add_disc" << "<stored>" << duplicate << 1;
    QTest::newRow("new group, name of this batch") << "pushButton_new_group" << "批次一" << duplicate << 1;
    QTest::newRow("new group, new name") << "pushButton_new_group" << "批次二" << QStringList() << 2;
    QTest::newRow("add disc, new name") << "pushButton_add_disc" << "批次二" << QStringList() << 2;
}

void TestInsertDiscDialog::groupNames()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QStringList, boxes);
    QFETCH(int, groups);
    const QString stored = Scalar("select name from disc_group where is_del=0 limit 1").toString();
    QVERIFY(!stored.isEmpty());
    if (name == QLatin1String("<stored>"))
        name = stored;

    QInsertDiscDialog dlg;
    groupCombo(&dlg)->setEditText("批次一");
    click(&dlg, "pushButton_new_group");
    QCOMPARE(dlg.Groups().size(), 1);
    AppTestEnv::CBoxLog log;
    groupCombo(&dlg)->setEditText(name);
    click(&dlg, qPrintable(button));
    QCOMPARE(log.texts, boxes);
    QCOMPARE(dlg.Groups().size(), groups);
    QCOMPARE(groupCombo(&dlg)->count(), groups);
    QCOMPARE(groupTable(&dlg)->rowCount(), groups);
    if (groups == 2) {
        QDiscGroup* made = dlg.Groups().last();
        QCOMPARE(dlg.CurrentGroup(), made);
        QCOMPARE(made->m_strGroupName, name);
        QCOMPARE(cell(groupTable(&dlg), 1, 1), name);
        QCOMPARE(cell(groupTable(&dlg), 1, 5), QStringLiteral("等待中"));
        QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_group_sn")->text(), made->m_strGroupSn);
        QCOMPARE(made->m_mapDiscInfo.size(), button == QLatin1String("pushButton_add_disc") ? 1 : 0);
        QVERIFY(made->m_strGroupId != dlg.Groups().first()->m_strGroupId);
    }
}

void TestInsertDiscDialog::nameOfTheBatchPicksItsGroup()
{
    QInsertDiscDialog dlg;
    AddDisc(dlg, "甲", {"a1"});
    AddDisc(dlg, "乙", {"b1"});
    QDiscGroup* first = dlg.Groups().at(0);
    QDiscGroup* second = dlg.Groups().at(1);
    AppTestEnv::CBoxLog log;
    // The next label names the first group again.
    AddDisc(dlg, "甲", {"a2"});
    QVERIFY(log.texts.isEmpty());
    QCOMPARE(dlg.Groups().size(), 2);
    QCOMPARE(dlg.CurrentGroup(), first);
    QCOMPARE(first->m_mapDiscInfo.size(), 2);
    QCOMPARE(second->m_mapDiscInfo.size(), 1);
    QCOMPARE(discTable(&dlg)->rowCount(), 2);
    QCOMPARE(cell(groupTable(&dlg), 0, 3), QStringLiteral("2"));

    // A click on a group row lists its discs; a disc added then still goes
    // to the combo's group and its list.
    groupTable(&dlg)->selectRow(1);
    emit groupTable(&dlg)->itemClicked(groupTable(&dlg)->item(1, 1));
    QCOMPARE(discTable(&dlg)->rowCount(), 1);
    QCOMPARE(cell(discTable(&dlg), 0, 0), QStringLiteral("b1"));
    AddDisc(dlg, "甲", {"a3"});
    QCOMPARE(first->m_mapDiscInfo.size(), 3);
    QCOMPARE(discTable(&dlg)->rowCount(), 3);
}

void TestInsertDiscDialog::totalsByPackageType_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("slotCount");
    // 8 discs (counts 1, 2 and 5) with the package types set up below.
    QTest::newRow("1 a box, 4 boxes a slot") << "disc_box_1" << 2;
    QTest::newRow("2 a box, 1 box a slot") << "disc_box_2" << 4;
    QTest::newRow("1 a box, 8 boxes a slot") << "disc_box_thin" << 1;
    QTest::newRow("7 a bag, 1 bag a slot") << "kraft_paper_bag" << 2;
    QTest::newRow("not configured") << "portfolio_bag" << 0;
}

void TestInsertDiscDialog::totalsByPackageType()
{
    QFETCH(QString, key);
    QFETCH(int, slotCount);
    QMap<QString, _DiscPacketInfo>& packets = CGlobalConfig::Instance()->m_mapDiscPacket;
    packets.clear();
    packets.insert("disc_box_1", {"disc_box_1", 1, 4});
    packets.insert("disc_box_2", {"disc_box_2", 2, 1});
    packets.insert("disc_box_thin", {"disc_box_thin", 1, 8});
    packets.insert("kraft_paper_bag", {"kraft_paper_bag", 7, 1});

    QInsertDiscDialog dlg;
    for (int i = 0; i < 3; ++i)
        AddDisc(dlg, "合计", {QString::number(i)});
    QTableWidget* discs = discTable(&dlg);
    for (int row = 0; row < 3; ++row)
        discs->item(row, 5)->setText(QString::number(QList<int>({1, 2, 5}).at(row)));
    QTableWidget* groups = groupTable(&dlg);
    QCOMPARE(cell(groups, 0, 3), QStringLiteral("8"));
    QCOMPARE(cell(groups, 0, 4), QStringLiteral("2")); // the default package, disc_box_1

    auto* packages = child<QComboBox>(&dlg, "comboBox_disc_box_type");
    packages->setCurrentIndex(packages->findData(key));
    QDiscGroup* group = dlg.Groups().first();
    QCOMPARE(group->m_strPacketType, key);
    QCOMPARE(cell(groups, 0, 2), CGlobalConfig::FormatDiscBox(key));
    QCOMPARE(cell(groups, 0, 3), QStringLiteral("8"));
    QCOMPARE(cell(groups, 0, 4), QString::number(slotCount));

    // A group that needs no slot cannot be put in.
    AppTestEnv::CBoxLog log;
    CRequestTrap trap;
    click(&dlg, "pushButton_ok");
    QCOMPARE(log.texts, QStringList{slotCount ? "trapped" : "合计 中未添加光盘，请先添加光盘。"});
    if (slotCount)
        QCOMPARE(trap.bodies.first().value("packet_type").toString(), key);
}

void TestInsertDiscDialog::discCountEdits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count"); // of the edited disc afterwards; it had 2
    QTest::newRow("zero") << "0" << 2;
    QTest::newRow("negative") << "-2" << 2;
    QTest::newRow("text") << "abc" << 2;
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("fraction") << "2.5" << 2;
    QTest::newRow("too large for a number") << "99999999999" << 2;
    QTest::newRow("three") << "3" << 3;
}

void TestInsertDiscDialog::discCountEdits()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QInsertDiscDialog dlg;
    AddDisc(dlg, "计数", {"one"});
    AddDisc(dlg, "计数", {"two"});
    QTableWidget* discs = discTable(&dlg);
    const int row = cell(discs, 0, 0) == QLatin1String("two") ? 0 : 1;
    discs->item(row, 5)->setText("2");
    QCOMPARE(cell(groupTable(&dlg), 0, 3), QStringLiteral("3"));

    discs->item(row, 5)->setText(text);
    QCOMPARE(cell(discs, row, 5), QString::number(count));
    auto* disc = discs->item(row, 0)->data(Qt::UserRole).value<QDiscInfo*>();
    QVERIFY(disc);
    QCOMPARE(disc->m_nDiscCount, count);
    QCOMPARE(cell(groupTable(&dlg), 0, 3), QString::number(count + 1));
    QCOMPARE(dlg.Groups().first()->m_nDiscCount, count + 1);

    // A keyword cell edit replaces that keyword of the disc.
    discs->item(row, 1)->setText(text);
    QCOMPARE(disc->GetKeyWord("archive_no"), text);
}

void TestInsertDiscDialog::groupCountEdits_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("disc count zero") << 3 << "0" << "1";
    QTest::newRow("disc count text") << 3 << "x" << "1";
    QTest::newRow("disc count six") << 3 << "6" << "6";
    QTest::newRow("slot count negative") << 4 << "-1" << "1";
    QTest::newRow("slot count zero") << 4 << "0" << "1";
    QTest::newRow("slot count two") << 4 << "2" << "2";
}

void TestInsertDiscDialog::groupCountEdits()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QInsertDiscDialog dlg;
    AddDisc(dlg, "组计数", {"x"});
    groupTable(&dlg)->item(0, column)->setText(text);
    QCOMPARE(cell(groupTable(&dlg), 0, column), shown);
    const QDiscGroup* group = dlg.Groups().first();
    QCOMPARE(column == 3 ? group->m_nDiscCount : group->m_nSlotCount, shown.toInt());
    // Number, name and package type are not the operator's to edit.
    for (int col : {0, 1, 2, 5})
        QVERIFY(!(groupTable(&dlg)->item(0, col)->flags() & Qt::ItemIsEditable));
}

void TestInsertDiscDialog::deleteDiscsAndGroups()
{
    QInsertDiscDialog dlg;
    AddDisc(dlg, "留下", {"k1"});
    AddDisc(dlg, "留下", {"k2"});
    AddDisc(dlg, "清空", {"k3"});
    QDiscGroup* kept = dlg.Groups().at(0);
    QTableWidget* discs = discTable(&dlg);
    QTableWidget* groups = groupTable(&dlg);

    // The last disc goes: the group stays with nothing to put in.
    discs->selectRow(0);
    click(&dlg, "pushButton_del_disc");
    QCOMPARE(discs->rowCount(), 0);
    QCOMPARE(cell(groups, 1, 3), QStringLiteral("0"));
    QCOMPARE(cell(groups, 1, 4), QStringLiteral("0"));
    QCOMPARE(dlg.Groups().at(1)->m_mapDiscInfo.size(), 0);
    {
        AppTestEnv::CBoxLog log;
        CRequestTrap trap;
        click(&dlg, "pushButton_ok");
        QCOMPARE(log.texts, QStringList{"清空 中未添加光盘，请先添加光盘。"});
        QCOMPARE(trap.bodies.size(), 0);
    }

    // Its group goes; the list shows the group now current.
    groups->selectRow(1);
    click(&dlg, "pushButton_del_group");
    QCOMPARE(dlg.Groups(), QVector<QDiscGroup*>{kept});
    QCOMPARE(groupCombo(&dlg)->count(), 1);
    QCOMPARE(dlg.CurrentGroup(), kept);
    QCOMPARE(discs->rowCount(), 2);

    // One disc of the kept group, then the group itself.
    discs->selectRow(1);
    click(&dlg, "pushButton_del_disc");
    QCOMPARE(kept->m_mapDiscInfo.size(), 1);
    QCOMPARE(cell(groups, 0, 3), QStringLiteral("1"));
    groups->selectRow(0);
    click(&dlg, "pushButton_del_group");
    QCOMPARE(dlg.Groups().size(), 0);
    QCOMPARE(groupCombo(&dlg)->count(), 0);
    QCOMPARE(discs->rowCount(), 0);
    QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_group_sn")->text(), QString());

    AppTestEnv::CBoxLog log;
    click(&dlg, "pushButton_ok");
    QCOMPARE(log.texts, QStringList{"未添加光盘组，请先添加光盘组。"});
    // Groups left at close are freed with the dialog (the sanitizer build
    // checks that nothing leaks or is freed twice).
    AddDisc(dlg, "关闭时", {"k4"});
}

void TestInsertDiscDialog::lateSetUp_data()
{
    QTest::addColumn<bool>("templates");
    QTest::newRow("templates") << true;
    QTest::newRow("no template") << false;
}

void TestInsertDiscDialog::lateSetUp()
{
    QFETCH(bool, templates);
    // The manager's list is lent out for the test and put back whatever happens.
    struct CTemplatesAway
    {
        QKeyWordTemplateMgr* mgr = QKeyWordTemplateMgr::Instance();
        QList<_KEYWORD_TEMPLATE*> saved = mgr->m_listTemplate;
        ~CTemplatesAway()
        {
            mgr->m_listTemplate = saved;
            QInsertDiscDialog::SetShowDelayMs(10);
        }
    } away;
    if (!templates)
        away.mgr->m_listTemplate.clear();
    QInsertDiscDialog::SetShowDelayMs(0); // the real 100 ms
    AppTestEnv::CBoxLog log;
    QInsertDiscDialog dlg;
    dlg.show();
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.ScanEdit() != nullptr, templates);

    QTRY_VERIFY(!groupCombo(&dlg)->view()->styleSheet().isEmpty());
    QVERIFY(qobject_cast<QListView*>(groupCombo(&dlg)->view()));
    const QString style = groupCombo(&dlg)->view()->styleSheet();
    QVERIFY2(QRegularExpression(QStringLiteral("^QComboBox QAbstractItemView::item \\{min-height: [1-9][0-9]*px;\\}$"))
                 .match(style)
                 .hasMatch(),
             qPrintable(style));
    QCOMPARE(dlg.isVisible(), templates);
    QCOMPARE(log.texts, templates ? QStringList() : QStringList{"请先在系统设置中添加关键字段"});
}

void TestInsertDiscDialog::putInBatchOfTwo()
{
    QString typedId, scannedId;
    QInsertDiscDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    {
        AppTestEnv::CBoxLog log;
        // Typed: the name, then each field, Return moving on from the plain ones.
        type(groupCombo(&dlg)->lineEdit(), "手工录入组");
        for (int i = 0; i < 5; ++i) {
            QLineEdit* edit = dlg.KeyWordEdits().at(i);
            type(edit, QStringLiteral("值%1").arg(i));
            if (edit->property("KeyWordType").toInt() != KEYWORD_TYPE_QRCODE)
                QTest::keyClick(edit, Qt::Key_Return);
        }
        click(&dlg, "pushButton_add_disc");
        discTable(&dlg)->item(0, 5)->setText("2");
        // Scanned: the label names the group and two fields; Return fills them.
        QLineEdit* scan = dlg.ScanEdit();
        QCOMPARE(QApplication::focusWidget(), scan);
        QCOMPARE(scan->text(), QString());
        type(scan, "task_name=扫描录入组,archive_no=AR-2,other=x");
        QTest::keyClick(scan, Qt::Key_Return);
        type(dlg.KeyWordEdits().at(2), "BC-2");
        click(&dlg, "pushButton_add_disc");
        QVERIFY2(log.texts.isEmpty(), qPrintable(log.texts.join('|')));
    }
    QCOMPARE(dlg.Groups().size(), 2);
    typedId = dlg.Groups().at(0)->m_strGroupId;
    scannedId = dlg.Groups().at(1)->m_strGroupId;
    QCOMPARE(dlg.Groups().at(1)->m_strGroupName, QStringLiteral("扫描录入组"));

    AppTestEnv::CBoxLog log;
    QSignalSpy finished(&dlg, &QDialog::finished);
    const QStringList pressed =
        WithOperator([](const QString&) { return 2; }, [&]() { click(&dlg, "pushButton_ok"); });
    QCOMPARE(pressed, QStringList({typedId, scannedId}));
    QCOMPARE(log.texts, QStringList{"光盘入库成功"});
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.Groups().size(), 0);

    // In the library as entered.
    QStringList keywords;
    std::unique_ptr<QDiscGroup> typed = FromLibrary(typedId, "手工录入组", &keywords);
    QVERIFY(typed);
    QCOMPARE(typed->m_strUser, QStringLiteral("admin"));
    QCOMPARE(typed->m_nDiscCount, 2);
    QCOMPARE(typed->m_nSlotCount, 1);
    QCOMPARE(keywords, QStringList({"值0", "值1", "值2", "值3", "值4"}));
    std::unique_ptr<QDiscGroup> scanned = FromLibrary(scannedId, "扫描录入组", &keywords);
    QVERIFY(scanned);
    QCOMPARE(scanned->m_strGroupName, QStringLiteral("扫描录入组"));
    QCOMPARE(keywords, QStringList({"扫描录入组", "AR-2", "BC-2", "", ""}));
}

void TestInsertDiscDialog::partialRunRetriesTheRest_data()
{
    QTest::addColumn<bool>("refused"); // else failed at the cabinet
    QTest::addColumn<QString>("message");
    QTest::newRow("failed at the cabinet") << false << "光盘入库失败";
    QTest::newRow("refused by the service") << true << "空闲盘仓不足";
}

void TestInsertDiscDialog::partialRunRetriesTheRest()
{
    QFETCH(bool, refused);
    QFETCH(QString, message);
    const QString tag = QTest::currentDataTag();
    QInsertDiscDialog dlg;
    dlg.show();
    for (const char* name : {"先入", "后入", "未发"})
        AddDisc(dlg, tag + QString::fromUtf8(name), {QString::fromUtf8(name)});
    QStringList ids;
    for (const QDiscGroup* group : dlg.Groups())
        ids << group->m_strGroupId;
    if (refused) // more slots than any cabinet has
        groupTable(&dlg)->item(1, 4)->setText("99999");

    QStringList pressed;
    {
        AppTestEnv::CBoxLog log;
        pressed = WithOperator([&](const QString& id) { return id == ids.at(0) ? 2 : 3; },
                               [&]() { click(&dlg, "pushButton_ok"); });
        QCOMPARE(log.texts,
                 QStringList({message, QStringLiteral("以下光盘组已放入光盘柜，已从列表中移除：%1先入").arg(tag)}));
    }
    QCOMPARE(pressed, refused ? QStringList{ids.at(0)} : ids.mid(0, 2));
    QVERIFY(dlg.isVisible());
    // The stored group left; the rest stay with their ids.
    QStringList left;
    for (const QDiscGroup* group : dlg.Groups())
        left << group->m_strGroupId;
    QCOMPARE(left, ids.mid(1));
    QCOMPARE(groupCombo(&dlg)->count(), 2);
    QCOMPARE(cell(groupTable(&dlg), 0, 5), QStringLiteral("等待中"));
    QCOMPARE(Scalar("select count(*) from disc_group where group_id=?", {ids.at(0)}).toInt(), 1);
    QCOMPARE(Scalar("select count(*) from disc_group where group_id in (?, ?)", {ids.at(1), ids.at(2)}).toInt(), 0);

    if (refused)
        groupTable(&dlg)->item(0, 4)->setText("1");
    AppTestEnv::CBoxLog log;
    pressed = WithOperator([](const QString&) { return 2; }, [&]() { click(&dlg, "pushButton_ok"); });
    QCOMPARE(pressed, ids.mid(1));
    QCOMPARE(log.texts, QStringList{"光盘入库成功"});
    QVERIFY(!dlg.isVisible());
    QCOMPARE(Scalar("select count(*) from disc_group where group_id in (?, ?, ?)", {ids.at(0), ids.at(1), ids.at(2)})
                 .toInt(),
             3);
}

void TestInsertDiscDialog::hostileInputsComeBackUnchanged_data()
{
    QTest::addColumn<QString>("text");
    const QStringList inputs = {
        QStringLiteral("O'Brien"),
        QStringLiteral("'; DROP TABLE disc_group; --"),
        QStringLiteral("\" OR \"1\"=\"1"),
        QStringLiteral("' OR '1'='1"),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QStringLiteral("100%_done"),
        QStringLiteral("a\\'b"),
        QStringLiteral("\\"),
        QStringLiteral("光盘组 '测试' \"双引号\""),
        QStringLiteral("line1\\nline2 (a literal backslash-n)"),
        QStringLiteral("tab\there"),
        QStringLiteral("comma, separated, value"),
        QStringLiteral("<b>html</b>&amp;"),
        QStringLiteral("😀 emoji"),
        QStringLiteral("Ünïcödé ß"),
        QStringLiteral("NUL-free but very long: ") + QString(4000, QChar(0x957F)),
        QStringLiteral(" leading and trailing blanks "),
        QStringLiteral("%1 %2 %n placeholders"),
        QStringLiteral("%s %d %x printf specifiers"),
        QStringLiteral("{\"json\": [1, 2]}"),
        QStringLiteral("/var/com.brantis.dc/../../etc/passwd"),
        QString(),
    };
    for (int i = 0; i < inputs.size(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i).arg(inputs.at(i).left(20)))) << inputs.at(i);
}

void TestInsertDiscDialog::hostileInputsComeBackUnchanged()
{
    QFETCH(QString, text);
    // The empty text is no name; it still goes in as keyword values.
    const QString name = text.isEmpty() ? QStringLiteral("空的关键字") : text;
    QInsertDiscDialog dlg;
    AppTestEnv::CBoxLog log;
    AddDisc(dlg, name, QStringList({text, text, text, text, text}));
    QCOMPARE(dlg.Groups().size(), 1);
    const QString id = dlg.Groups().first()->m_strGroupId;
    QCOMPARE(cell(groupTable(&dlg), 0, 1), name);
    QCOMPARE(cell(discTable(&dlg), 0, 0), text);
    WithOperator([](const QString&) { return 2; }, [&]() { click(&dlg, "pushButton_ok"); });
    QCOMPARE(log.texts, QStringList{"光盘入库成功"});

    QStringList keywords;
    std::unique_ptr<QDiscGroup> stored = FromLibrary(id, name, &keywords);
    QVERIFY(stored);
    QCOMPARE(stored->m_strGroupName, name);
    QCOMPARE(keywords, QStringList({text, text, text, text, text}));
    // The name is taken now, exactly as written.
    QInsertDiscDialog again;
    AppTestEnv::CBoxLog refused;
    groupCombo(&again)->setEditText(name);
    click(&again, "pushButton_new_group");
    QCOMPARE(refused.texts, QStringList{"重复的光盘组名称，请重新填写"});
}

void TestInsertDiscDialog::putInButtonOpensDialogAndRefreshes()
{
    QDiscMgrWidget library;
    QSignalSpy refreshed(&library, &QDiscMgrWidget::sigRefrushed);
    QPointer<QInsertDiscDialog> opened;
    bool seen = false;
    QTimer person;
    person.setInterval(20);
    connect(&person, &QTimer::timeout, this, [&]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QInsertDiscDialog*>(w);
            if (dlg && dlg->isVisible()) {
                opened = dlg;
                seen = true;
                QCOMPARE(dlg->parentWidget(), &library);
                click(dlg, "pushButton_cancel");
            }
        }
    });
    person.start();
    library.OpButton()->findChild<QPushButton*>(QStringLiteral("pushButton_Add"))->click();
    person.stop();
    QVERIFY(seen);
    QVERIFY(opened.isNull()); // gone with the slot that opened it
    QCOMPARE(refreshed.count(), 1);
}

QTEST_MAIN(TestInsertDiscDialog)
#include "tst_QInsertDiscDialog.moc"
