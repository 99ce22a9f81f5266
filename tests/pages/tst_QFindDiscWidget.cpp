// Taking out and returning through the pick list, against the service
// stand-in with its demo database; the operator at the cabinet is played
// through the stand-in's press control.
#include "AppTestEnv.h"
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "config/CabinetDb.h"
#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/DiscInfo.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QDiscProcessDlg.h"
#include "pages/QFindDiscWidget.h"
#include "pages/QGroupListPager.h"
#include "pages/QLendDiscDialog.h"
#include "pages/QRevertDiscDialog.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"
#include "widgets/QPageProxyModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Looks the child up by object name, searching all descendants, and stops the whole run with
// qFatal if none is found, so callers use the pointer without checking it. A renamed object in the
// form ends the run and names the missing child.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

} // namespace

// QtTest runs initTestCase first, then each test slot in declaration order with cleanup after
// each, then cleanupTestCase. All tests share one service database, so a group a test lends or
// relabels stays that way for the later tests unless that test puts it back.
class TestFindDiscWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void modes_data();
    void modes();
    void requestBody_data();
    void requestBody();
    void nothingTickedSendsNothing_data();
    void nothingTickedSendsNothing();
    void takeOutTicksOnTwoPagesThenReturn();
    void endOfBatch_data();
    void endOfBatch();
    void scannedLabelSearchesInReturn();
    void refusedRequestIsTold_data();
    void refusedRequestIsTold();
    void scanTicks_data();
    void scanTicks();
    void labelOnSeveralGroups_data();
    void labelOnSeveralGroups();
    void manyScansThenOnePress();
    void scanAfterMouseClickInList();

private:
    // Runs fn while the operator presses status at the cabinet for every
    // operation that waits there; returns the group ids pressed, in order.
    QStringList WithOperator(int status, const std::function<void()>& fn);
    // Returns the first column of the first row as an int, or -1 when the query yields no row or
    // no column; a count query gives one row with one column.
    int Scalar(const QString& sql, const QVariantList& values = QVariantList());
    // Rows of the stand-in's database as column-name maps.
    QList<QVariantMap> Rows(const QString& sql, const QVariantList& values = QVariantList());
    // Types a label into the scan field and ends it with Return as a
    // scanner does; returns the line under the list.
    QString Scan(QFindDiscWidget& widget, const QString& text, bool typed = false);
    // Ticks the group of that row of the current page.
    QString Tick(QFindDiscWidget& widget, int row);

    // Started once in initTestCase; its database file is what Rows and Scalar read behind the
    // widgets' back.
    CServiceProcess m_svc;
    // Kept for the whole run and released last in cleanupTestCase, after the singletons that may
    // use it.
    std::unique_ptr<ClientDbFixture> m_pClientDir;
};

void TestFindDiscWidget::initTestCase()
{
    // Process-wide setup comes before anything else, because the singletons configured below are
    // created by this process.
    AppTestEnv::InitProcess("tst_QFindDiscWidget");
    // A failing QVERIFY in initTestCase skips every test, so a service that does not start ends
    // the run here.
    QVERIFY(m_svc.Start({"--complete-after", "0", "--new-db", "demo"}));
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    // The port and the cabinet database path are set before InitUrl and Login, which come after
    // them.
    CClientConfig::Instance()->m_nServicePort = m_svc.Port();
    AppTestEnv::UseCabinetDb(m_svc.DbPath());
    QDiscCabinetSdk::Instance()->InitUrl();
    // The token this login yields is what requestBody expects in every request body.
    QVERIFY(QDiscCabinetSdk::Instance()->Login(QStringLiteral("admin"), QStringLiteral("admin")));
    QVERIFY(CGlobalConfig::Instance()->InitConfig());
    QKeyWordTemplateMgr::Instance()->Init();
    QUserMgr::Instance()->Init();
    // requestBody expects this user name in the request body.
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("admin")));
    // Both delays are zeroed so the tests do not have to wait for them.
    QGroupListPager::SetSelectDelayMs(0);
    QDiscProcessDlg::SetStartDelayMs(0);
}

void TestFindDiscWidget::cleanupTestCase()
{
    // Connections to the service are dropped before the singletons that may still hold state are
    // destroyed.
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

void TestFindDiscWidget::cleanup()
{
    // Runs after each test function and puts a default-constructed hook back, so no answer hook
    // set in one test carries over into the next.
    QMyMessageBox::SetAnswerHook(QMyMessageBox::AnswerHook());
}

int TestFindDiscWidget::Scalar(const QString& sql, const QVariantList& values)
{
    const QList<QVariantMap> rows = Rows(sql, values);
    return rows.isEmpty() || rows.first().isEmpty() ? -1 : rows.first().first().toInt();
}

QList<QVariantMap> TestFindDiscWidget::Rows(const QString& sql, const QVariantList& values)
{
    QList<QVariantMap> rows;
    {
        // Each call opens a fresh connection named "check" on the service's file, so every query
        // sees what the service has written up to that moment.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(m_svc.DbPath());
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(sql);
            // Values bind positionally, in the order of the ? marks in sql.
            for (const QVariant& v : values)
                q.addBindValue(v);
            // A failed prepare or exec yields an empty list rather than a failure; Scalar turns
            // that into -1.
            if (q.exec()) {
                while (q.next()) {
                    QVariantMap row;
                    const QSqlRecord record = q.record();
                    for (int i = 0; i < record.count(); ++i)
                        row.insert(record.fieldName(i), q.value(i));
                    rows << row;
                }
            }
        }
    }
    // The inner block has already destroyed db and q by this point; removing the connection while
    // they were alive would leave it in use.
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

QString TestFindDiscWidget::Scan(QFindDiscWidget& widget, const QString& text, bool typed)
{
    // Clearing first keeps a leftover label from being joined to the new one.
    QLineEdit* field = child<QLineEdit>(&widget, "lineEdit_scan");
    field->clear();
    // typed sends one key event per character, as a scanner does; otherwise the text is set in one
    // step.
    if (typed)
        QTest::keyClicks(field, text);
    else
        field->setText(text);
    // After Return the field must be empty again; if it is not, the returned marker string makes
    // the caller's comparison fail.
    QTest::keyClick(field, Qt::Key_Return);
    // Cleared for the next label.
    return field->text().isEmpty() ? child<QLabel>(&widget, "label_ScanResult")->text()
                                   : QStringLiteral("<field not cleared>");
}

// A timer polls /sim/operations every 50 ms while fn runs, so fn must spin the event loop, for
// example through a modal process dialog, or no press ever happens. Each operation is pressed at
// most once, and pressed keeps the order in which operations were first seen waiting.
QStringList TestFindDiscWidget::WithOperator(int status, const std::function<void()>& fn)
{
    QStringList pressed;
    QTimer person;
    person.setInterval(50);
    // The slot captures pressed by reference; the timer is stopped before returning, so it never
    // fires after pressed is gone.
    connect(&person, &QTimer::timeout, this, [&]() {
        const CServiceProcess::_REPLY reply = m_svc.Get(QStringLiteral("/sim/operations"));
        for (const QJsonValue& value : reply.obj.value("operations").toArray()) {
            const QJsonObject op = value.toObject();
            const QString id = op.value("group_id").toString();
            // A status of 1 or less counts as waiting at the cabinet. A missing status reads as -1
            // and so also counts as waiting.
            if (op.value("status").toInt(-1) <= 1 && !pressed.contains(id)) {
                m_svc.Call(QStringLiteral("/sim/press"), {{"group_id", id}, {"status", status}});
                pressed << id;
            }
        }
    });
    person.start();
    fn();
    person.stop();
    return pressed;
}

QString TestFindDiscWidget::Tick(QFindDiscWidget& widget, int row)
{
    // row counts within the current page of the proxy. A refused setData yields an empty string,
    // and callers check for that. The group id is read through mapToSource from the full group
    // model.
    QPageProxyModel* proxy = widget.PageModel();
    const QModelIndex index = proxy->index(row, 0);
    if (!proxy->setData(index, Qt::Checked, Qt::CheckStateRole))
        return QString();
    return widget.GroupModel()->itemFromIndex(proxy->mapToSource(index))->m_group.m_strGroupId;
}

void TestFindDiscWidget::modes_data()
{
    // Each row pairs a mode with the lend_status its list shows: 0 for take-out and 1 for return.
    // It also gives the button text and whether the lend row is shown.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("lendStatus");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("lendRow");
    QTest::newRow("take out") << int(QFindDiscWidget::FIND_LEND) << 0 << "取出光盘" << false;
    QTest::newRow("return") << int(QFindDiscWidget::FIND_REVERT) << 1 << "归还光盘" << true;
}

void TestFindDiscWidget::modes()
{
    QFETCH(int, mode);
    QFETCH(int, lendStatus);
    QFETCH(QString, button);
    QFETCH(bool, lendRow);
    QFindDiscWidget widget(mode);
    QCOMPARE(child<QPushButton>(&widget, "pushButton_ok")->text(), button);
    // isHidden is used because the widget is never shown, and isVisible would be false for every
    // child of a widget that is not shown.
    QCOMPARE(!child<QWidget>(&widget, "widget_Lend")->isHidden(), lendRow);
    const int expected =
        Scalar("select count(*) from disc_group where is_del=0 and lend_status=?", {lendStatus});
    // More than 20 groups ensures there is more than one page, so the page label and paging are
    // really tested.
    QVERIFY(expected > 20);
    QCOMPARE(widget.GroupModel()->rowCount(), expected);
    QCOMPARE(child<QLabel>(&widget, "label_PageInfo")->text(),
             QStringLiteral("当前1/%1页 共%2条记录").arg((expected + 19) / 20).arg(expected));
    // Column 7 shows the lent flag; every row of the first page must match the mode's lend status.
    for (int row = 0; row < widget.PageModel()->rowCount(); ++row) {
        const QModelIndex index = widget.PageModel()->index(row, 7);
        QCOMPARE(index.data().toString(), lendStatus ? QStringLiteral("是") : QStringLiteral("否"));
    }
    // Escape stays in the dialog.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(child<QLineEdit>(&widget, "lineEdit_user"), &escape);
    QVERIFY(escape.isAccepted());
}

void TestFindDiscWidget::requestBody_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("take out") << int(QFindDiscWidget::FIND_LEND);
    QTest::newRow("return") << int(QFindDiscWidget::FIND_REVERT);
}

void TestFindDiscWidget::requestBody()
{
    QFETCH(int, mode);
    QFindDiscWidget widget(mode);
    // The body is produced as text and parsed back. The operation field equals the mode value
    // itself, and lend_days is fixed at 30.
    const QJsonObject body =
        QJsonDocument::fromJson(widget.FormatGroupIdToJson(QStringLiteral("g-1")).toUtf8()).object();
    QCOMPARE(body.value("token").toString(), QDiscCabinetSdk::Instance()->m_strToken);
    QCOMPARE(body.value("group_id").toString(), QStringLiteral("g-1"));
    QCOMPARE(body.value("operation").toInt(), mode);
    QCOMPARE(body.value("user").toString(), QStringLiteral("admin"));
    QCOMPARE(body.value("lend_days").toInt(), 30);
}

void TestFindDiscWidget::nothingTickedSendsNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("take out") << int(QFindDiscWidget::FIND_LEND) << "请选择需要取出的盘组";
    QTest::newRow("return") << int(QFindDiscWidget::FIND_REVERT) << "请选择需要存放的盘组";
}

void TestFindDiscWidget::nothingTickedSendsNothing()
{
    QFETCH(int, mode);
    QFETCH(QString, message);
    QFindDiscWidget widget(mode);
    int posts = 0;
    // The post function is replaced by a counter that sends nothing. It is restored before the
    // checks, so a failing QCOMPARE cannot leave it installed for later tests.
    QDiscCabinetSdk::Instance()->SetPostFunction([&posts](const QString&, const QString&) {
        ++posts;
        return QString();
    });
    AppTestEnv::CBoxLog boxes;
    QTest::mouseClick(child<QPushButton>(&widget, "pushButton_ok"), Qt::LeftButton);
    QDiscCabinetSdk::Instance()->SetPostFunction(nullptr);
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(posts, 0);
}

void TestFindDiscWidget::takeOutTicksOnTwoPagesThenReturn()
{
    // The take-out dialog lives in its own block, so it is destroyed before the database is
    // checked and the return dialog opens.
    QStringList ticked;
    {
        QLendDiscDialog dialog;
        QFindDiscWidget& widget = *dialog.FindWidget();
        ticked << Tick(widget, 3);
        QTest::mouseClick(child<QLabel>(&widget, "label_NextPage"), Qt::LeftButton);
        QCOMPARE(widget.CurrentPage(), 1);
        ticked << Tick(widget, 0);
        QVERIFY(!ticked.contains(QString()));
        QSignalSpy closed(&widget, &QFindDiscWidget::sigClose);
        AppTestEnv::CBoxLog boxes;
        // Status 2 is pressed as the success case. pressed must equal ticked, meaning the
        // first-page group is sent before the second-page one.
        const QStringList pressed = WithOperator(
            2, [&]() { QTest::mouseClick(child<QPushButton>(&widget, "pushButton_ok"), Qt::LeftButton); });
        // One request per ticked group, in list order.
        QCOMPARE(pressed, ticked);
        QCOMPARE(boxes.texts, QStringList{"光盘出库成功"});
        QCOMPARE(closed.count(), 1);
    }
    // Both groups must now read lend_status 1 in the service's own database, not just in the
    // widget.
    for (const QString& id : ticked)
        QCOMPARE(Scalar("select lend_status from disc_group where group_id=?", {id}), 1);

    // Both come back through the return dialog; a search finds them by name.
    QRevertDiscDialog dialog;
    QFindDiscWidget& widget = *dialog.FindWidget();
    QStringList returned;
    // Ticks go straight to the full group model rather than the page proxy, so a group on any page
    // can be ticked. The loop stops once both groups are found.
    for (int row = 0; row < widget.GroupModel()->rowCount() && returned.size() < 2; ++row) {
        const QModelIndex index = widget.GroupModel()->index(row, 0);
        const QString id = widget.GroupModel()->itemFromIndex(index)->m_group.m_strGroupId;
        if (ticked.contains(id) && widget.GroupModel()->setData(index, Qt::Checked, Qt::CheckStateRole))
            returned << id;
    }
    QCOMPARE(returned.size(), 2);
    AppTestEnv::CBoxLog boxes;
    WithOperator(2,
                 [&]() { QTest::mouseClick(child<QPushButton>(&widget, "pushButton_ok"), Qt::LeftButton); });
    QCOMPARE(boxes.texts, QStringList{"光盘还库成功"});
    // Back to 0, so the groups are in the cabinet again and later tests see the original counts.
    for (const QString& id : ticked)
        QCOMPARE(Scalar("select lend_status from disc_group where group_id=?", {id}), 0);
}

void TestFindDiscWidget::endOfBatch_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The row names give status 3 as failed and status 4 as cancelled at the cabinet. Each row
    // expects its own message.
    QTest::newRow("failed at the cabinet") << 3 << "光盘出库失败";
    QTest::newRow("cancelled at the cabinet") << 4 << "光盘出库已取消";
}

void TestFindDiscWidget::endOfBatch()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    QFindDiscWidget widget(QFindDiscWidget::FIND_LEND);
    // Both ticks are on the first page, rows 0 and 1, so the first group is sent first.
    const QString first = Tick(widget, 0);
    const QString second = Tick(widget, 1);
    QSignalSpy closed(&widget, &QFindDiscWidget::sigClose);
    AppTestEnv::CBoxLog boxes;
    // The operator presses each waiting operation once. If the second group's request went out
    // after the end of the batch, it would also appear in pressed.
    const QStringList pressed = WithOperator(
        status, [&]() { QTest::mouseClick(child<QPushButton>(&widget, "pushButton_ok"), Qt::LeftButton); });
    // The batch ends at the first group; the second is never sent.
    QCOMPARE(pressed, QStringList{first});
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(closed.count(), 0);
    QCOMPARE(Scalar("select lend_status from disc_group where group_id=?", {second}), 0);
    // The ticks stay for another try.
    QCOMPARE(widget.GroupModel()->CheckedItems().size(), 2);
}

void TestFindDiscWidget::scannedLabelSearchesInReturn()
{
    // strChildKey names the field in the scanned text, and strIdentifier reads the same value from
    // the disc info of a group.
    const _KEYWORD_TEMPLATE* qr = QKeyWordTemplateMgr::FindKeyWordQR();
    QVERIFY(qr);
    QRevertDiscDialog dialog;
    // The dialog is shown so that an unhandled Return could really close it; the visibility check
    // at the end depends on that.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QFindDiscWidget& widget = *dialog.FindWidget();
    // Row 5 of the full model, which need not be on the current page.
    const QDiscMgrItem* item = widget.GroupModel()->itemFromIndex(widget.GroupModel()->index(5, 0));
    QVERIFY(item && !item->m_group.m_mapDiscInfo.isEmpty());
    const QString value = item->m_group.m_mapDiscInfo.first()->GetKeyWord(qr->strIdentifier);
    const QString groupId = item->m_group.m_strGroupId; // the search drops the row
    QVERIFY(!value.isEmpty());
    QLineEdit* keyword = child<QLineEdit>(&widget, "lineEdit_keyword");
    // The scanned text holds several key:value pairs separated by semicolons. Only the value under
    // the template's child key must end up in the field and be searched for.
    keyword->setText(QStringLiteral("%1:%2;other:x;").arg(qr->strChildKey, value));
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(keyword->text(), value);
    QVERIFY(widget.GroupModel()->rowCount() >= 1);
    QStringList ids;
    for (int row = 0; row < widget.GroupModel()->rowCount(); ++row)
        ids << widget.GroupModel()->itemFromIndex(widget.GroupModel()->index(row, 0))->m_group.m_strGroupId;
    QVERIFY(ids.contains(groupId));
    // Return from the scanner did not end the dialog.
    QVERIFY(dialog.isVisible());
}

void TestFindDiscWidget::refusedRequestIsTold_data()
{
    // The row names give the two fault modes: "error" for a refused reply and "drop" for no reply.
    QTest::addColumn<QString>("fault"); // of lend-return-disc
    QTest::addColumn<QString>("message");
    // An empty message means any non-empty box text is accepted; only the no-reply case has a
    // fixed text.
    QTest::newRow("refused by the service") << "error"
                                            << "";
    QTest::newRow("no reply") << "drop"
                              << "光盘出库失败";
}

// count 1 limits the fault to the next lend-return-disc request. The /sim/fault call answers
// error_code 0 when it takes the fault. The meaning of 77 is left to the service.
void TestFindDiscWidget::refusedRequestIsTold()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QCOMPARE(
        m_svc
            .Call(QStringLiteral("/sim/fault"),
                  {{"mode", fault}, {"error_code", 77}, {"path", "/dc-api/lend-return-disc"}, {"count", 1}})
            .value("error_code")
            .toInt(-1),
        0);
    QFindDiscWidget widget(QFindDiscWidget::FIND_LEND);
    const QString id = Tick(widget, 0);
    QSignalSpy closed(&widget, &QFindDiscWidget::sigClose);
    AppTestEnv::CBoxLog boxes;
    QTest::mouseClick(child<QPushButton>(&widget, "pushButton_ok"), Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(!boxes.texts.at(0).isEmpty(), "an error box must say something");
    if (!message.isEmpty())
        QCOMPARE(boxes.texts.at(0), message);
    QCOMPARE(closed.count(), 0);
    // The group must still be in the cabinet, and no sigClose may have been sent.
    QCOMPARE(Scalar("select lend_status from disc_group where group_id=?", {id}), 0);
}

namespace {

// Groups of one lend state as the pick list orders them.
const char* const kListed = "select group_id, sn, name from disc_group where is_del=0 and lend_status=? "
                            "order by time desc limit 1 offset ?";

// The ids come out in the order CheckedItems gives, which the tests compare against list order.
QStringList CheckedIds(QFindDiscWidget& widget)
{
    QStringList ids;
    for (const QDiscMgrItem* item : widget.GroupModel()->CheckedItems())
        ids << item->m_group.m_strGroupId;
    return ids;
}

} // namespace

void TestFindDiscWidget::scanTicks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("search"); // group name criterion searched first
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("ticked"); // group id, or empty

    // The rows picked below need more than 45 groups in the cabinet and more than 20 lent, or the
    // offsets would find no row.
    const int in = Scalar("select count(*) from disc_group where is_del=0 and lend_status=0");
    const int lent = Scalar("select count(*) from disc_group where is_del=0 and lend_status=1");
    QVERIFY2(in > 45 && lent > 20, "the demo data has too few groups");
    const QVariantMap first = Rows(kListed, {0, 0}).value(0);
    // Offset 45 is row index 45 of the take-out list; 45/20 = 2, so it sits on the third page,
    // which is not loaded when the widget opens.
    const QVariantMap page3 = Rows(kListed, {0, 45}).value(0);
    // Offset lent-1 is the last lent group in list order, so it sits on the last page of the
    // return list.
    const QVariantMap lastLent = Rows(kListed, {1, lent - 1}).value(0);
    // A deleted group whose sn is not used by any live group, so scanning it can meet only the
    // deleted row.
    const QVariantMap deleted = Rows("select sn, name from disc_group where is_del=1 and sn not in "
                                     "(select sn from disc_group where is_del=0) limit 1")
                                    .value(0);
    QVERIFY(!first.isEmpty() && !page3.isEmpty() && !lastLent.isEmpty() && !deleted.isEmpty());
    const auto id = [](const QVariantMap& row) { return row.value("group_id").toString(); };
    const auto sn = [](const QVariantMap& row) { return row.value("sn").toString(); };
    const auto name = [](const QVariantMap& row) { return row.value("name").toString(); };
    const int lend = QFindDiscWidget::FIND_LEND;
    const int revert = QFindDiscWidget::FIND_REVERT;

    // A QR-style label. The group name is taken from task_name, as the no-group row shows with the
    // name it reports.
    QTest::newRow("QR label") << lend << ""
                              << QStringLiteral("task_name='%1',archive_no='DA-1'").arg(name(first))
                              << "已勾选：" + name(first) << id(first);
    QTest::newRow("group number on page 3")
        << lend << "" << sn(page3) << "已勾选：" + name(page3) << id(page3);
    // Blanks around a label are trimmed before the lookup.
    QTest::newRow("group number with blanks round it") << lend << ""
                                                       << "  " + sn(page3) + " "
                                                       << "已勾选：" + name(page3) << id(page3);
    QTest::newRow("group name on the last page")
        << revert << "" << name(lastLent) << "已勾选：" + name(lastLent) << id(lastLent);
    QTest::newRow("group id") << revert << "" << id(lastLent) << "已勾选：" + name(lastLent) << id(lastLent);
    // Found but in the wrong lend state for the mode, so it is reported and left unticked.
    QTest::newRow("lent group in take-out")
        << lend << "" << sn(lastLent) << "已借出，不能出库：" + name(lastLent) << "";
    QTest::newRow("group in the cabinet in return")
        << revert << "" << sn(page3) << "未借出，不能还库：" + name(page3) << "";
    // After a search by the first group's name, a group outside the results is not ticked even
    // though its label is valid.
    QTest::newRow("outside the search")
        << lend << name(first) << sn(page3) << "不在查找结果中：" + name(page3) << "";
    QTest::newRow("inside the search")
        << lend << name(page3) << sn(page3) << "已勾选：" + name(page3) << id(page3);
    QTest::newRow("deleted group") << lend << "" << sn(deleted) << "未找到：" + sn(deleted) << "";
    QTest::newRow("unknown") << revert << ""
                             << "NO-SUCH-LABEL"
                             << "未找到：NO-SUCH-LABEL"
                             << "";
    QTest::newRow("QR label of no group") << lend << ""
                                          << "task_name='无此组',archive_no='DA-1'"
                                          << "未找到：无此组"
                                          << "";
    // Labels with quotes, SQL text, LIKE wildcards, markup, format placeholders, JSON, a tab and
    // an emoji. Each must come back verbatim after the same prefix as the unknown row, with
    // nothing ticked. The final group count confirms no row was lost.
    const QStringList hostile = {
        QStringLiteral("' OR '1'='1"), QStringLiteral("'; DROP TABLE disc_group; --"),
        QStringLiteral("%"),           QStringLiteral("_"),
        QStringLiteral("100%_done"),   QStringLiteral("<b>html</b>&amp;"),
        QStringLiteral("%1 %2 %n"),    QStringLiteral("{\"json\": [1, 2]}"),
        QStringLiteral("tab\there"),   QStringLiteral("😀 emoji"),
    };
    for (const QString& text : hostile)
        QTest::newRow(qPrintable(QStringLiteral("hostile %1").arg(text)))
            << lend << "" << text << "未找到：" + text << "";
    // A 4000-character label is shown cut to its first 40 characters followed by a horizontal
    // ellipsis.
    QTest::newRow("hostile, very long") << lend << "" << QString(4000, QChar(0x957F))
                                        << "未找到：" + QString(40, QChar(0x957F)) + QChar(0x2026) << "";
    // Blanks only: no line is shown, nothing is ticked, and no box appears.
    QTest::newRow("empty") << lend << ""
                           << "   "
                           << ""
                           << "";
}

void TestFindDiscWidget::scanTicks()
{
    QFETCH(int, mode);
    QFETCH(QString, search);
    QFETCH(QString, label);
    QFETCH(QString, line);
    QFETCH(QString, ticked);
    QFindDiscWidget* widget = nullptr;
    // The dialog owns the widget, and widget is set through the out parameter.
    std::unique_ptr<QFramelessDialog> dialog = AppTestEnv::MakePickDialog(mode, widget);
    dialog->show();
    // The window must be active for the focus check to mean anything.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // Open and ready for the first scan.
    QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(widget, "lineEdit_scan"));
    if (!search.isEmpty()) {
        child<QLineEdit>(widget, "lineEdit_disc_group_name")->setText(search);
        QTest::mouseClick(child<QPushButton>(widget, "pushButton_search"), Qt::LeftButton);
    }
    // The total count, deleted rows included, is compared at the end to show the scan removed no
    // row.
    const int groups = Scalar("select count(*) from disc_group");
    // Only the first page of 20 rows is loaded when the list opens; a scanned group further down
    // must be fetched on demand.
    const int loaded = widget->GroupModel()->rootItem()->loadedCount();
    QVERIFY(loaded <= 20);

    int posts = 0;
    QDiscCabinetSdk::Instance()->SetPostFunction([&posts](const QString&, const QString&) {
        ++posts;
        return QString();
    });
    AppTestEnv::CBoxLog boxes;
    const QString shown = Scan(*widget, label);
    QDiscCabinetSdk::Instance()->SetPostFunction(nullptr);
    QCOMPARE(shown, line);
    QCOMPARE(CheckedIds(*widget), ticked.isEmpty() ? QStringList() : QStringList{ticked});
    if (!ticked.isEmpty()) {
        // The page of the row was read for it, and no page more.
        QVERIFY(widget->GroupModel()->rootItem()->loadedCount() <= loaded + 20);
        // RowOfGroup returns the source row; index(row, 0) on the full model shows the tick even
        // when the row is not on the current page.
        const int row = widget->GroupModel()->RowOfGroup(ticked);
        QCOMPARE(widget->GroupModel()->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }
    // Return only scanned: nothing sent, asked or closed, the page kept.
    QCOMPARE(posts, 0);
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY(dialog->isVisible());
    // The list stays on the first page even when the ticked group lies on the third.
    QCOMPARE(widget->CurrentPage(), 0);
    QCOMPARE(Scalar("select count(*) from disc_group"), groups);
}

void TestFindDiscWidget::labelOnSeveralGroups_data()
{
    // Each row sets how many groups in the cabinet and how many lent ones share one label. line
    // gives the expected start of the reported text.
    QTest::addColumn<int>("inCabinet"); // groups of the label in the cabinet
    QTest::addColumn<int>("lent");      // and lent ones
    QTest::addColumn<QString>("line");  // its start
    QTest::newRow("two in the cabinet") << 2 << 0 << "多个光盘组匹配：";
    // Exactly one group in the cabinet is ticked even though two lent groups share its label. With
    // two in the cabinet, nothing is ticked.
    QTest::newRow("one in the cabinet, two lent") << 1 << 2 << "已勾选：";
    QTest::newRow("lent ones only") << 0 << 2 << "已借出，不能出库：";
}

void TestFindDiscWidget::labelOnSeveralGroups()
{
    QFETCH(int, inCabinet);
    QFETCH(int, lent);
    QFETCH(QString, line);
    // Lent ones early in the table and groups in the cabinet late, so that
    // a plain table scan meets the lent ones first.
    QStringList ids;
    // Lent groups come from the lowest rowids and groups in the cabinet from the highest, so a
    // lookup that stops at the first match would find a lent one.
    for (const QVariantMap& row :
         Rows("select group_id from disc_group where is_del=0 and lend_status=1 order by rowid limit ?",
              {lent}))
        ids << row.value("group_id").toString();
    QStringList here;
    for (const QVariantMap& row :
         Rows("select group_id from disc_group where is_del=0 and lend_status=0 order by rowid desc limit ?",
              {inCabinet}))
        here << row.value("group_id").toString();
    ids << here;
    QCOMPARE(ids.size(), inCabinet + lent);
    // The original sn of every group touched is saved so it can be put back.
    QList<QVariantMap> saved;
    for (const QString& id : qAsConst(ids))
        saved << Rows("select group_id, sn from disc_group where group_id=?", {id});
    // Labels printed with the same number.
    const auto setSn = [this](const QString& id, const QVariant& sn) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("write"));
        db.setDatabaseName(m_svc.DbPath());
        bool ok = db.open();
        {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("update disc_group set sn=? where group_id=?"));
            q.addBindValue(sn);
            q.addBindValue(id);
            ok = ok && q.exec();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("write"));
        return ok;
    };
    for (const QString& id : qAsConst(ids))
        QVERIFY(setSn(id, "TWIN-0001"));
    // The widget is destroyed and the labels are restored before any check, so a failing check
    // cannot leave twin labels for later tests.
    QString shown;
    QStringList checked;
    {
        QFindDiscWidget widget(QFindDiscWidget::FIND_LEND);
        shown = Scan(widget, QStringLiteral("TWIN-0001"));
        checked = CheckedIds(widget);
    }
    for (const QVariantMap& row : saved)
        QVERIFY(setSn(row.value("group_id").toString(), row.value("sn")));
    QVERIFY2(shown.startsWith(line), qPrintable(shown));
    QCOMPARE(checked, inCabinet == 1 ? here : QStringList());
}

void TestFindDiscWidget::manyScansThenOnePress()
{
    const int in = Scalar("select count(*) from disc_group where is_del=0 and lend_status=0");
    const int lent = Scalar("select count(*) from disc_group where is_del=0 and lend_status=1");
    QStringList wanted;
    QStringList labels;
    QStringList names;
    // Offsets in-1, 25 and 1 pick the last take-out group on the last page, one on the second page
    // and one on the first page, scanned in that order.
    for (int offset : {in - 1, 25, 1}) {
        const QVariantMap row = Rows(kListed, {0, offset}).value(0);
        wanted << row.value("group_id").toString();
        labels << row.value("sn").toString();
        names << row.value("name").toString();
    }
    // Offset 0 of the lent list is the newest lent group, which take-out must refuse.
    const QVariantMap lentRow = Rows(kListed, {1, 0}).value(0);
    QVERIFY(!wanted.contains(QString()) && !lentRow.isEmpty());

    QLendDiscDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QFindDiscWidget& widget = *dialog.FindWidget();
    AppTestEnv::CBoxLog boxes;
    // Labels are typed key by key, like a scanner, and each must report the group it ticked.
    for (int i = 0; i < labels.size(); ++i)
        QCOMPARE(Scan(widget, labels.at(i), true), "已勾选：" + names.at(i));
    // A label scanned twice, a lent group and an unknown label leave the ticks.
    QCOMPARE(Scan(widget, labels.at(1), true), "已勾选过：" + names.at(1));
    QCOMPARE(Scan(widget, lentRow.value("sn").toString(), true),
             "已借出，不能出库：" + lentRow.value("name").toString());
    QCOMPARE(Scan(widget, QStringLiteral("NO-SUCH-LABEL"), true), QStringLiteral("未找到：NO-SUCH-LABEL"));
    QCOMPARE(CheckedIds(widget).size(), 3);

    // The ticks survive paging and show on their pages.
    QTest::mouseClick(child<QLabel>(&widget, "label_EndPage"), Qt::LeftButton);
    QTest::mouseClick(child<QLabel>(&widget, "label_FirstPage"), Qt::LeftButton);
    for (const QString& id : qAsConst(wanted)) {
        const int row = widget.GroupModel()->RowOfGroup(id);
        QVERIFY(row >= 0);
        // row/20 is the page and row%20 the row within it. For example, source row 25 is row 5 of
        // page 1.
        widget.ChangePage(row / 20);
        const QModelIndex index = widget.PageModel()->index(row % 20, 0);
        QCOMPARE(
            widget.GroupModel()->itemFromIndex(widget.PageModel()->mapToSource(index))->m_group.m_strGroupId,
            id);
        QCOMPARE(index.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }
    // The ticks come out in list order, which is the reverse of the scan order here.
    QCOMPARE(CheckedIds(widget), QStringList({wanted.at(2), wanted.at(1), wanted.at(0)}));
    QVERIFY(dialog.isVisible());
    // Scanning alone must not lend any of the three groups.
    QVERIFY(Rows("select group_id from disc_group where lend_status=1 and group_id in (?, ?, ?)",
                 {wanted.at(0), wanted.at(1), wanted.at(2)})
                .isEmpty());

    // One press sends exactly the ticked groups, in list order.
    const QStringList pressed = WithOperator(
        2, [&]() { QTest::mouseClick(child<QPushButton>(&widget, "pushButton_ok"), Qt::LeftButton); });
    // Requests go in list order, not scan order, and one per ticked group.
    QCOMPARE(pressed, QStringList({wanted.at(2), wanted.at(1), wanted.at(0)}));
    QCOMPARE(boxes.texts, QStringList{"光盘出库成功"});
    for (const QString& id : qAsConst(wanted))
        QCOMPARE(Scalar("select lend_status from disc_group where group_id=?", {id}), 1);
    // Exactly three more groups are lent, and this state carries over to the tests after this one.
    QCOMPARE(Scalar("select count(*) from disc_group where is_del=0 and lend_status=1"), lent + 3);
}

void TestFindDiscWidget::scanAfterMouseClickInList()
{
    // Offset 5 is the sixth take-out group, on the first page.
    const QVariantMap row = Rows(kListed, {0, 5}).value(0);
    QVERIFY(!row.isEmpty());
    QLendDiscDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QFindDiscWidget& widget = *dialog.FindWidget();
    const QString ticked = Tick(widget, 0);
    QVERIFY(!ticked.isEmpty());

    // The operator clicks a group in the list, then scans the next label:
    // a scanner types into whatever has the focus and ends with Return.
    QTreeView* list = child<QTreeView>(&widget, "treeView_group");
    // The click lands on row 1, column 1, taking the focus away from the scan field.
    const QRect cell = list->visualRect(widget.PageModel()->index(1, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // The label is typed into whatever widget holds the focus after the click. It must still be
    // handled as a scan and add the tick alongside the one already set.
    QWidget* typedInto = QApplication::focusWidget();
    QVERIFY(typedInto);
    QTest::keyClicks(typedInto, row.value("sn").toString());
    QTest::keyClick(typedInto, Qt::Key_Return);

    QCOMPARE(child<QLabel>(&widget, "label_ScanResult")->text(), "已勾选：" + row.value("name").toString());
    QCOMPARE(CheckedIds(widget).size(), 2);
    QVERIFY(CheckedIds(widget).contains(ticked));
    QVERIFY(CheckedIds(widget).contains(row.value("group_id").toString()));
}

// QTEST_MAIN builds the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestFindDiscWidget)
#include "tst_QFindDiscWidget.moc"
