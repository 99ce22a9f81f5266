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

} // namespace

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

private:
    // Runs fn while the operator presses status at the cabinet for every
    // operation that waits there; returns the group ids pressed, in order.
    QStringList WithOperator(int status, const std::function<void()>& fn);
    int Scalar(const QString& sql, const QVariantList& values = QVariantList());
    // Ticks the group of that row of the current page.
    QString Tick(QFindDiscWidget& widget, int row);

    CServiceProcess m_svc;
    std::unique_ptr<ClientDbFixture> m_pClientDir;
};

void TestFindDiscWidget::initTestCase()
{
    AppTestEnv::InitProcess("tst_QFindDiscWidget");
    QVERIFY(m_svc.Start({"--complete-after", "0", "--new-db", "demo"}));
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    CClientConfig::Instance()->m_nServicePort = m_svc.Port();
    AppTestEnv::UseCabinetDb(m_svc.DbPath());
    QDiscCabinetSdk::Instance()->InitUrl();
    QVERIFY(QDiscCabinetSdk::Instance()->Login(QStringLiteral("admin"), QStringLiteral("admin")));
    QVERIFY(CGlobalConfig::Instance()->InitConfig());
    QKeyWordTemplateMgr::Instance()->Init();
    QUserMgr::Instance()->Init();
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("admin")));
    QGroupListPager::SetSelectDelayMs(0);
    QDiscProcessDlg::SetStartDelayMs(0);
}

void TestFindDiscWidget::cleanupTestCase()
{
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

void TestFindDiscWidget::cleanup()
{
    QMyMessageBox::SetAnswerHook(QMyMessageBox::AnswerHook());
}

int TestFindDiscWidget::Scalar(const QString& sql, const QVariantList& values)
{
    int result = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(m_svc.DbPath());
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant& v : values)
                q.addBindValue(v);
            if (q.exec() && q.next())
                result = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

QStringList TestFindDiscWidget::WithOperator(int status, const std::function<void()>& fn)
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
    QPageProxyModel* proxy = widget.PageModel();
    const QModelIndex index = proxy->index(row, 0);
    if (!proxy->setData(index, Qt::Checked, Qt::CheckStateRole))
        return QString();
    return widget.GroupModel()->itemFromIndex(proxy->mapToSource(index))->m_group.m_strGroupId;
}

void TestFindDiscWidget::modes_data()
{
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
    QCOMPARE(!child<QWidget>(&widget, "widget_Lend")->isHidden(), lendRow);
    const int expected =
        Scalar("select count(*) from disc_group where is_del=0 and lend_status=?", {lendStatus});
    QVERIFY(expected > 20);
    QCOMPARE(widget.GroupModel()->rowCount(), expected);
    QCOMPARE(child<QLabel>(&widget, "label_PageInfo")->text(),
             QStringLiteral("当前1/%1页 共%2条记录").arg((expected + 19) / 20).arg(expected));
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
        const QStringList pressed = WithOperator(
            2, [&]() { QTest::mouseClick(child<QPushButton>(&widget, "pushButton_ok"), Qt::LeftButton); });
        // One request per ticked group, in list order.
        QCOMPARE(pressed, ticked);
        QCOMPARE(boxes.texts, QStringList{"光盘出库成功"});
        QCOMPARE(closed.count(), 1);
    }
    for (const QString& id : ticked)
        QCOMPARE(Scalar("select lend_status from disc_group where group_id=?", {id}), 1);

    // Both come back through the return dialog; a search finds them by name.
    QRevertDiscDialog dialog;
    QFindDiscWidget& widget = *dialog.FindWidget();
    QStringList returned;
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
    for (const QString& id : ticked)
        QCOMPARE(Scalar("select lend_status from disc_group where group_id=?", {id}), 0);
}

void TestFindDiscWidget::endOfBatch_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("failed at the cabinet") << 3 << "光盘出库失败";
    QTest::newRow("cancelled at the cabinet") << 4 << "光盘出库已取消";
}

void TestFindDiscWidget::endOfBatch()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    QFindDiscWidget widget(QFindDiscWidget::FIND_LEND);
    const QString first = Tick(widget, 0);
    const QString second = Tick(widget, 1);
    QSignalSpy closed(&widget, &QFindDiscWidget::sigClose);
    AppTestEnv::CBoxLog boxes;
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
    const _KEYWORD_TEMPLATE* qr = QKeyWordTemplateMgr::FindKeyWordQR();
    QVERIFY(qr);
    QRevertDiscDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QFindDiscWidget& widget = *dialog.FindWidget();
    const QDiscMgrItem* item = widget.GroupModel()->itemFromIndex(widget.GroupModel()->index(5, 0));
    QVERIFY(item && !item->m_group.m_mapDiscInfo.isEmpty());
    const QString value = item->m_group.m_mapDiscInfo.first()->GetKeyWord(qr->strIdentifier);
    const QString groupId = item->m_group.m_strGroupId; // the search drops the row
    QVERIFY(!value.isEmpty());
    QLineEdit* keyword = child<QLineEdit>(&widget, "lineEdit_keyword");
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
    QTest::addColumn<QString>("fault"); // of lend-return-disc
    QTest::addColumn<QString>("message");
    QTest::newRow("refused by the service") << "error"
                                            << "";
    QTest::newRow("no reply") << "drop"
                              << "光盘出库失败";
}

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
    QCOMPARE(Scalar("select lend_status from disc_group where group_id=?", {id}), 0);
}

QTEST_MAIN(TestFindDiscWidget)
#include "tst_QFindDiscWidget.moc"
