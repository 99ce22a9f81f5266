// The operation dialog against the service stand-in: a batch followed to
// its end, refused requests, unreadable polls, cancel and manual
// confirmation, the slot tiles and the instruction.
#include "AppTestEnv.h"
#include "ClientDbFixture.h"
#include "DbRows.h"
#include "ServiceProcess.h"

#include "config/ClientConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscInfo.h"
#include "pages/QDiscPosWidget.h"
#include "pages/QDiscProcessDlg.h"
#include "sdk/Logger.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"

#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Sits between the client and the stand-in: records every request with
// its reply and lets a test answer some of them itself. The rest goes over
// the network through a client of its own, so the waits stay real.
class CServiceTap
{
public:
    // One finished request: its path, its body parsed as JSON, and the reply text handed back to
    // the client.
    struct _POST
    {
        QString strPath;
        QJsonObject body;
        QString strReply;
    };
    // Returns the reply for a request, or a null text to pass it on.
    using Script = std::function<QString(const QString& strPath, const QJsonObject& body)>;

    // m_real is a separate SDK object aimed at the given port with a 5 s timeout; the shared
    // instance's post function is replaced, so every request the dialog makes goes through Post.
    explicit CServiceTap(int nPort)
    {
        m_real.m_strUrl = QStringLiteral("http://127.0.0.1:%1").arg(nPort);
        m_real.SetTimeoutMs(5000);
        QDiscCabinetSdk::Instance()->SetPostFunction(
            [this](const QString& strPath, const QString& strBody) { return Post(strPath, strBody); });
    }
    // Puts a default-constructed PostFunction back on the shared instance, so that the next test's
    // tap starts from it.
    ~CServiceTap() { QDiscCabinetSdk::Instance()->SetPostFunction(QDiscCabinetSdk::PostFunction()); }
    // Copying is deleted because the installed lambda captures this; a copy would share a hook
    // that points at the original.
    CServiceTap(const CServiceTap&) = delete;
    CServiceTap& operator=(const CServiceTap&) = delete;

    // Requests come back in the order they finished, because Post appends each one only after its
    // reply.
    QList<_POST> Of(const QString& strPath) const
    {
        QList<_POST> list;
        for (const _POST& post : posts)
            if (post.strPath == strPath)
                list << post;
        return list;
    }
    int Count(const QString& strPath) const { return Of(strPath).size(); }
    // Polls for the group answered with that status.
    int Polls(const QString& strGroupId, int nStatus) const
    {
        // A reply that does not parse gives an empty object; toInt(-1) then makes error_code and
        // status -1, so that poll is never counted, not even for status 0.
        int n = 0;
        for (const _POST& post : Of(QStringLiteral("/dc-api/check-oper"))) {
            const QJsonObject reply = QJsonDocument::fromJson(post.strReply.toUtf8()).object();
            if (post.body.value("group_id").toString() == strGroupId &&
                reply.value("error_code").toInt(-1) == 0 && reply.value("status").toInt(-1) == nStatus)
                ++n;
        }
        return n;
    }

    Script script;
    QList<_POST> posts;
    // The largest number of Post calls in progress at the same time; a value of 2 means a request
    // started while another was still waiting, for example from a nested event loop.
    int nMaxInside = 0;

private:
    QString Post(const QString& strPath, const QString& strBody)
    {
        const QJsonObject body = QJsonDocument::fromJson(strBody.toUtf8()).object();
        // The counter is raised before the script runs, because a script may spin an event loop,
        // and a reentrant Post would then see 1 and push the maximum to 2.
        ++m_nInside;
        nMaxInside = qMax(nMaxInside, m_nInside);
        // Only a null reply is forwarded; an empty but non-null string, as in the "service
        // unreachable" row, goes back to the client unchanged.
        QString strReply = script ? script(strPath, body) : QString();
        if (strReply.isNull())
            strReply = m_real.httpsPostHelp(strPath, strBody);
        --m_nInside;
        // A request still waiting for its reply is not yet in posts.
        posts << _POST{strPath, body, strReply};
        return strReply;
    }

    QDiscCabinetSdk m_real;
    int m_nInside = 0;
};

// Turns an object into indented JSON text, used both for request bodies and for scripted replies.
QString Json(const QJsonObject& obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

} // namespace

// Each test drives a QDiscProcessDlg against one service process started for the whole case;
// groups, taps and message-box logs are made afresh in every test.
class TestDiscProcessDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void formByOperation_data();
    void formByOperation();
    void batchEndsByStatus_data();
    void batchEndsByStatus();
    void refusedRequest_data();
    void refusedRequest();
    void unreadablePollIsLoggedAndPollingGoesOn();
    void pollsNeverOverlap();
    void cancel_data();
    void cancel();
    void manualConfirmation_data();
    void manualConfirmation();
    void tilesThreePerRowReplacedPerGroup();
    void slotViewOfTakeOutAndReturn_data();
    void slotViewOfTakeOutAndReturn();
    void keysAndCloseDoNotEndIt();

private:
    // Groups of one disc each, with their put-in requests.
    void MakeGroups(int nCount, int nDiscs = 3, int nSlots = 1,
                    const QString& strPacketType = QStringLiteral("disc_box_1"));
    // Returns pointers into m_listGroups, which stay valid only while that list is left unchanged.
    QVector<QDiscGroup*> GroupPointers();
    QStringList PutInRequests() const;
    bool Press(const QString& strGroupId, int nStatus) const;
    // The stand-in's status of the group's operation, -1 when it has none.
    int OperationStatus(const QString& strGroupId) const;
    // Sends mode, path and count to the service's /sim/fault, and returns true when the reply's
    // error_code is 0.
    bool SetFault(const QString& strMode, const QString& strPath, int nCount = 0) const;

    // qFatal aborts the whole test run when a named widget is missing, instead of failing a single
    // check.
    template <typename T> static T* Child(QWidget& w, const char* name)
    {
        T* found = w.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    static QList<QDiscPosWidget*> Tiles(QDiscProcessDlg& dlg) { return dlg.findChildren<QDiscPosWidget*>(); }
    static QString TileText(QDiscPosWidget* tile, const char* name)
    {
        return tile->findChild<QLabel*>(QLatin1String(name))->text();
    }

    CServiceProcess m_svc;
    std::unique_ptr<ClientDbFixture> m_pClientDir;
    std::unique_ptr<QObject> m_pOwner; // owns discs and positions of a test
    // Held by value; the dialog receives pointers into this list through GroupPointers, so the
    // list must not change while a dialog is using it.
    QList<QDiscGroup> m_listGroups;
};

void TestDiscProcessDlg::initTestCase()
{
    AppTestEnv::InitProcess("tst_QDiscProcessDlg");
    // One service and one login serve every test; its port goes into the config before InitUrl so
    // that the SDK uses it.
    QVERIFY(m_svc.Start({"--complete-after", "0"}));
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    CClientConfig::Instance()->m_nServicePort = m_svc.Port();
    QDiscCabinetSdk::Instance()->InitUrl();
    QVERIFY(QDiscCabinetSdk::Instance()->Login(QStringLiteral("admin"), QStringLiteral("admin")));
}

void TestDiscProcessDlg::cleanup()
{
    // Hooks, delays and faults set by a test are reset after every test and every data row, so
    // they never reach the next one.
    QMyMessageBox::SetAnswerHook(QMyMessageBox::AnswerHook());
    QDiscProcessDlg::SetStartDelayMs(0);
    QDiscProcessDlg::SetManualDelayMs(0);
    SetFault(QStringLiteral("none"), QString());
    m_listGroups.clear();
    // Groups are cleared first, then the owner is reset, which deletes the discs and positions
    // those groups pointed to.
    m_pOwner.reset();
}

void TestDiscProcessDlg::cleanupTestCase()
{
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

void TestDiscProcessDlg::MakeGroups(int nCount, int nDiscs, int nSlots, const QString& strPacketType)
{
    // Replacing the owner deletes the previous test's discs and positions.
    m_pOwner = std::make_unique<QObject>();
    m_listGroups.clear();
    for (int i = 0; i < nCount; ++i) {
        QDiscGroup group;
        group.m_strGroupName = QStringLiteral("第%1组").arg(i + 1);
        group.m_strGroupSn = QStringLiteral("2024030510150%1").arg(i);
        group.m_strUser = QStringLiteral("admin");
        group.m_strPacketType = strPacketType;
        group.m_nSlotCount = nSlots;
        auto* disc = new QDiscInfo(group.m_strGroupId, m_pOwner.get());
        disc->m_nDiscCount = nDiscs;
        group.m_mapDiscInfo.insert(disc->m_strDiscId, disc);
        // Each group holds one QDiscInfo carrying all nDiscs, and the group's own count is set to
        // the same number.
        group.m_nDiscCount = nDiscs;
        m_listGroups << group;
    }
}

QVector<QDiscGroup*> TestDiscProcessDlg::GroupPointers()
{
    QVector<QDiscGroup*> vec;
    for (QDiscGroup& group : m_listGroups)
        vec << &group;
    return vec;
}

QStringList TestDiscProcessDlg::PutInRequests() const
{
    QStringList list;
    for (const QDiscGroup& group : m_listGroups)
        list << group.FormatToJson();
    return list;
}

bool TestDiscProcessDlg::Press(const QString& strGroupId, int nStatus) const
{
    // Sets the group's operation status at the service; succeeds only when the reply echoes that
    // status, and toInt(-1) makes a missing field fail.
    return m_svc.Call("/sim/press", {{"group_id", strGroupId}, {"status", nStatus}})
               .value("status")
               .toInt(-1) == nStatus;
}

int TestDiscProcessDlg::OperationStatus(const QString& strGroupId) const
{
    // Takes the status of the first operation in /sim/operations that matches the group id.
    const CServiceProcess::_REPLY reply = m_svc.Get("/sim/operations");
    for (const QJsonValue& op : reply.obj.value("operations").toArray())
        if (op.toObject().value("group_id").toString() == strGroupId)
            return op.toObject().value("status").toInt(-1);
    return -1;
}

bool TestDiscProcessDlg::SetFault(const QString& strMode, const QString& strPath, int nCount) const
{
    return m_svc.Call("/sim/fault", {{"mode", strMode}, {"path", strPath}, {"count", nCount}})
               .value("error_code")
               .toInt(-1) == 0;
}

void TestDiscProcessDlg::formByOperation_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("cancelLink");
    QTest::addColumn<int>("firstPage");
    // Put-in opens on page 1 of the stacked widget; take-out and return open on page 0.
    QTest::newRow("put in") << 1 << "入库队列"
                            << "确认入库"
                            << "取消入库" << 1;
    QTest::newRow("take out") << 2 << "出库队列"
                              << "确认出库"
                              << "取消出库" << 0;
    QTest::newRow("return") << 3 << "还库队列"
                            << "确认还库"
                            << "取消还库" << 0;
}

void TestDiscProcessDlg::formByOperation()
{
    QFETCH(int, operation);
    QFETCH(QString, title);
    QFETCH(QString, confirm);
    QFETCH(QString, cancelLink);
    QFETCH(int, firstPage);

    // An empty request list, so only the form set up by the constructor is checked.
    QDiscProcessDlg dlg(QStringList(), operation);
    QCOMPARE(Child<QLabel>(dlg, "label_title")->text(), title);
    QCOMPARE(Child<QLabel>(dlg, "label_title_ok")->text(), confirm);
    QCOMPARE(Child<QPushButton>(dlg, "pushButton_ok")->text(), confirm);
    QCOMPARE(Child<QLabel>(dlg, "label_title_cancel")->text(), cancelLink);
    QCOMPARE(Child<QPushButton>(dlg, "pushButton_Cancel")->text(), QStringLiteral("取消"));
    QCOMPARE(Child<QStackedWidget>(dlg, "stackedWidget")->currentIndex(), firstPage);
    QCOMPARE(Child<QLabel>(dlg, "label_Status")->text(), QStringLiteral("查询空闲盘仓..."));
    QVERIFY(Child<QLabel>(dlg, "label_Loading")->movie());
    // The confirm button, the close button and the confirm/cancel title stay hidden until they are
    // needed.
    QVERIFY(Child<QPushButton>(dlg, "pushButton_ok")->isHidden());
    QVERIFY(Child<QPushButton>(dlg, "menuButton_Close")->isHidden());
    QVERIFY(Child<QWidget>(dlg, "title_ok_cancel")->isHidden());

    // An empty batch has nothing to do and ends at once.
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    QTRY_COMPARE(finished.count(), 1);
    // Finishing an empty batch counts as Accepted, not Rejected.
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void TestDiscProcessDlg::batchEndsByStatus_data()
{
    QTest::addColumn<int>("groups");
    QTest::addColumn<QList<int>>("presses"); // status pressed for each group in turn
    QTest::addColumn<int>("finalStatus");

    // Each row pairs the number of groups with the statuses pressed; a press that ends the batch
    // leaves later groups unpressed, so "first of two failed" presses only 3 and expects 3.
    QTest::newRow("one group done") << 1 << QList<int>{2} << 2;
    QTest::newRow("two groups done") << 2 << QList<int>{2, 2} << 2;
    QTest::newRow("first of two failed") << 2 << QList<int>{3} << 3;
    QTest::newRow("first of two cancelled at the cabinet") << 2 << QList<int>{4} << 4;
    QTest::newRow("second of two failed") << 2 << QList<int>{2, 3} << 3;
}

void TestDiscProcessDlg::batchEndsByStatus()
{
    QFETCH(int, groups);
    QFETCH(QList<int>, presses);
    QFETCH(int, finalStatus);

    MakeGroups(groups);
    CServiceTap tap(m_svc.Port());
    QDiscProcessDlg dlg(PutInRequests(), QDiscProcessDlg::OP_PUT_IN);
    dlg.SetDiscGroups(GroupPointers());
    dlg.SetPosOwner(m_pOwner.get());
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();

    // Groups are handled one at a time, so each press happens only while that group's operation is
    // being polled.
    for (int i = 0; i < presses.size(); ++i) {
        const QString id = m_listGroups.at(i).m_strGroupId;
        // The operator is still at the cabinet for two polls.
        QTRY_VERIFY_WITH_TIMEOUT(tap.Polls(id, 1) >= 2, 5000);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(Child<QStackedWidget>(dlg, "stackedWidget")->currentIndex(), 0);
        // There is one tile for each slot position that the group received.
        QCOMPARE(Tiles(dlg).size(), m_listGroups.at(i).m_vecDiscPos.size());
        QVERIFY(Press(id, presses.at(i)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.GetFinalStatus(), finalStatus);

    // One add-disc per group reached; a group after the end was never sent.
    const QList<CServiceTap::_POST> requests = tap.Of("/dc-api/add-disc");
    // Groups after the one that ended the batch are never requested, so the count of requests
    // equals the number of presses.
    QCOMPARE(requests.size(), presses.size());
    for (int i = 0; i < m_listGroups.size(); ++i) {
        if (i < presses.size()) {
            QCOMPARE(requests.at(i).body.value("group_id").toString(), m_listGroups.at(i).m_strGroupId);
            QCOMPARE(OperationStatus(m_listGroups.at(i).m_strGroupId), presses.at(i));
        } else {
            QCOMPARE(OperationStatus(m_listGroups.at(i).m_strGroupId), -1);
        }
        // The groups that the service finished are the ones in its database.
        const int stored = DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM disc_group WHERE group_id=?",
                                   {m_listGroups.at(i).m_strGroupId})
                               .toInt();
        // In "second of two failed", group 0 pressed 2 is stored (1 row) and group 1 pressed 3 is
        // not (0 rows).
        QCOMPARE(stored, i < presses.size() && presses.at(i) == 2 ? 1 : 0);
    }

    // Polling stops with the dialog.
    const int polls = tap.Count("/dc-api/check-oper");
    // Waits two poll intervals plus 100 ms; a poll still scheduled after the end would raise the
    // count.
    QTest::qWait(QDiscProcessDlg::kQueryIntervalMs * 2 + 100);
    QCOMPARE(tap.Count("/dc-api/check-oper"), polls);
}

void TestDiscProcessDlg::refusedRequest_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("packetType");
    // Reply given instead of the stand-in's; "<other group>" stands for a
    // well-formed reply naming another group. Null: the stand-in answers.
    QTest::addColumn<QString>("scripted");
    // Expected error text; null: the stand-in's "error_msg".
    QTest::addColumn<QString>("errorText");

    // Error text the dialog gives when the put-in reply cannot be used.
    const QString failed = QStringLiteral("查询空闲盘仓失败");
    QTest::newRow("slots of another group") << 1 << "disc_box_1"
                                            << "<other group>" << failed;
    // The service itself refuses this packet type, so the expected text comes from its error_msg.
    QTest::newRow("put-in refused by the service") << 1 << "no_such_box" << QString() << QString();
    QTest::newRow("put-in reply not JSON") << 1 << "disc_box_1"
                                           << "<html>502</html>" << failed;
    QTest::newRow("put-in reply an empty object") << 1 << "disc_box_1"
                                                  << "{}" << failed;
    // Returned as an empty non-null string, so the client receives an empty reply that is not
    // forwarded to the service.
    QTest::newRow("service unreachable") << 1 << "disc_box_1" << QString("") << failed;
    // These groups were never stored at the service, so the service refuses with its own error.
    QTest::newRow("take-out of a group the service lacks") << 2 << "disc_box_1" << QString() << QString();
    QTest::newRow("return of a group the service lacks") << 3 << "disc_box_1" << QString() << QString();
}

void TestDiscProcessDlg::refusedRequest()
{
    QFETCH(int, operation);
    QFETCH(QString, packetType);
    QFETCH(QString, scripted);
    QFETCH(QString, errorText);

    MakeGroups(2, 3, 1, packetType);
    QStringList requests = PutInRequests();
    // Take-out and return bodies are built here from the token, group id, operation, user and a
    // 30-day lend.
    if (operation != QDiscProcessDlg::OP_PUT_IN) {
        requests.clear();
        for (const QDiscGroup& group : qAsConst(m_listGroups))
            requests << Json({{"token", QDiscCabinetSdk::Instance()->m_strToken},
                              {"group_id", group.m_strGroupId},
                              {"operation", operation},
                              {"user", "admin"},
                              {"lend_days", 30}});
    }
    const QString requestPath =
        operation == QDiscProcessDlg::OP_PUT_IN ? "/dc-api/add-disc" : "/dc-api/lend-return-disc";

    CServiceTap tap(m_svc.Port());
    // Captures by reference; only the request path of this row is scripted, and polls go through
    // to the service.
    tap.script = [&](const QString& strPath, const QJsonObject&) {
        if (strPath != requestPath || scripted.isNull())
            return QString();
        if (scripted == QLatin1String("<other group>"))
            return Json({{"error_code", 0},
                         {"group_id", m_listGroups.at(1).m_strGroupId},
                         {"pos", QJsonArray{QJsonObject{{"cabinet", 1}, {"row", 1}, {"column", 1}}}},
                         {"connect_name", "192.168.1.100"}});
        return scripted;
    };
    QDiscProcessDlg dlg(requests, operation);
    dlg.SetDiscGroups(GroupPointers());
    dlg.SetPosOwner(m_pOwner.get());
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);

    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    const QList<CServiceTap::_POST> posts = tap.Of(requestPath);
    // Exactly one request was made: the dialog stops at the first group's refusal.
    QCOMPARE(posts.size(), 1);
    QCOMPARE(dlg.GetReplyText(), posts.first().strReply);
    // When no error text is given, the expected text and error code are read from the service's
    // own reply.
    if (errorText.isNull()) {
        const QJsonObject reply = QJsonDocument::fromJson(posts.first().strReply.toUtf8()).object();
        QVERIFY(reply.value("error_code").toInt() != 0);
        QVERIFY(!reply.value("error_msg").toString().isEmpty());
        QCOMPARE(dlg.GetErrorCode(), reply.value("error_code").toInt());
        errorText = reply.value("error_msg").toString();
    }
    QCOMPARE(dlg.GetErrorText(), errorText);
    // No polls were made, no positions were stored in the group, and no tiles were shown.
    QCOMPARE(tap.Count("/dc-api/check-oper"), 0);
    QVERIFY(m_listGroups.first().m_vecDiscPos.isEmpty());
    QVERIFY(Tiles(dlg).isEmpty());
}

void TestDiscProcessDlg::unreadablePollIsLoggedAndPollingGoesOn()
{
    MakeGroups(1);
    const QString id = m_listGroups.first().m_strGroupId;
    // Cut-off replies that even claim status 2: none of them may end it.
    QVERIFY(SetFault("malformed", "/dc-api/check-oper", 3));
    QFile log(QString::fromStdString(ZKBSdk::CLogger::Instance()->CurrentLogFilePath()));
    // Reading starts from the current end of the log, so only lines written during this test are
    // counted.
    const qint64 logStart = log.exists() ? log.size() : 0;

    CServiceTap tap(m_svc.Port());
    QDiscProcessDlg dlg(PutInRequests(), QDiscProcessDlg::OP_PUT_IN);
    dlg.SetDiscGroups(GroupPointers());
    dlg.SetPosOwner(m_pOwner.get());
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();

    QTRY_VERIFY_WITH_TIMEOUT(tap.Polls(id, 1) >= 1, 5000);
    QCOMPARE(finished.count(), 0);
    // The three bad polls come first, so the first good status-1 poll is the fourth one.
    QCOMPARE(tap.Count("/dc-api/check-oper"), 4);
    QCOMPARE(m_listGroups.first().m_nPutStatus, 1);

    QVERIFY(log.open(QIODevice::ReadOnly));
    log.seek(logStart);
    const QString text = QString::fromUtf8(log.readAll());
    // Each bad reply is logged once under ParseQueryRetJson.
    QCOMPARE(text.count(QStringLiteral("ParseQueryRetJson")), 3);
    QVERIFY(text.contains(QStringLiteral("[ERROR]")));
    // The logged text shows the cut-off reply claiming status 2, which still did not end the
    // dialog.
    QVERIFY(text.contains(QStringLiteral("info:{\"error_code\": 0, \"status\": 2")));

    QVERIFY(Press(id, 2));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.GetFinalStatus(), 2);
}

void TestDiscProcessDlg::pollsNeverOverlap()
{
    MakeGroups(1);
    const QString id = m_listGroups.first().m_strGroupId;
    CServiceTap tap(m_svc.Port());
    // boxes records the texts of message boxes; this test reads the second one.
    AppTestEnv::CBoxLog boxes(1);
    // A service that takes well over two poll intervals to answer a poll,
    // then a cancel.
    QString slowPath = QStringLiteral("/dc-api/check-oper");
    tap.script = [&](const QString& strPath, const QJsonObject&) {
        if (strPath != slowPath)
            return QString();
        // The nested loop holds Post for two intervals plus 300 ms while the dialog's timers can
        // still fire; a poll started then would be a reentrant Post and raise nMaxInside to 2.
        QEventLoop loop;
        QTimer::singleShot(QDiscProcessDlg::kQueryIntervalMs * 2 + 300, &loop, &QEventLoop::quit);
        loop.exec();
        // Only once slowPath is cancel-oper does the slow branch return a refusal with error_code
        // 5 instead of forwarding.
        if (strPath == QLatin1String("/dc-api/cancel-oper"))
            return Json({{"error_code", 5}, {"error_msg", "busy"}});
        return QString(); // then the stand-in answers
    };
    QDiscProcessDlg dlg(PutInRequests(), QDiscProcessDlg::OP_PUT_IN);
    dlg.SetDiscGroups(GroupPointers());
    dlg.SetPosOwner(m_pOwner.get());
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();

    // Three status-1 polls, each slower than two intervals, must still run one at a time.
    QTRY_VERIFY_WITH_TIMEOUT(tap.Polls(id, 1) >= 3, 10000);
    QCOMPARE(tap.nMaxInside, 1);

    // No poll starts inside the wait for the operator's cancel either.
    slowPath = QStringLiteral("/dc-api/cancel-oper");
    QTRY_VERIFY_WITH_TIMEOUT(tap.Polls(id, 1) >= 4, 5000);
    const int polls = tap.Count("/dc-api/check-oper");
    // The test expects the click to return only after the question box and the slow cancel request
    // are done, so the counts are read right after it.
    QTest::mouseClick(Child<QPushButton>(dlg, "pushButton_Cancel"), Qt::LeftButton);
    QCOMPARE(tap.Count("/dc-api/cancel-oper"), 1);
    QCOMPARE(tap.Count("/dc-api/check-oper"), polls);
    QCOMPARE(tap.nMaxInside, 1);
    // The second box is the message shown after the cancel was refused.
    QCOMPARE(boxes.texts.value(1), QStringLiteral("取消操作失败，请查看服务是否正常运行"));

    // And polling goes on afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(tap.Count("/dc-api/check-oper") >= polls + 2, 5000);
    QCOMPARE(finished.count(), 0);
}

void TestDiscProcessDlg::cancel_data()
{
    // 1 accepts the question and 0 declines it.
    QTest::addColumn<int>("answer");    // to the question
    QTest::addColumn<QString>("fault"); // of cancel-oper at the stand-in
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("confirmed by the service") << 1 << "none" << true;
    // "error" and "drop" make the cancel request fail, so the dialog keeps going.
    QTest::newRow("refused by the service") << 1 << "error" << false;
    QTest::newRow("no answer from the service") << 1 << "drop" << false;
    QTest::newRow("operator changes their mind") << 0 << "none" << false;
}

void TestDiscProcessDlg::cancel()
{
    QFETCH(int, answer);
    QFETCH(QString, fault);
    QFETCH(bool, cancelled);

    MakeGroups(2);
    const QString id = m_listGroups.first().m_strGroupId;
    // The fault is set before the dialog starts, so it applies to the first cancel request.
    QVERIFY(SetFault(fault, "/dc-api/cancel-oper"));
    CServiceTap tap(m_svc.Port());
    AppTestEnv::CBoxLog boxes(answer);
    QDiscProcessDlg dlg(PutInRequests(), QDiscProcessDlg::OP_PUT_IN);
    dlg.SetDiscGroups(GroupPointers());
    dlg.SetPosOwner(m_pOwner.get());
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();

    QTRY_VERIFY_WITH_TIMEOUT(tap.Polls(id, 1) >= 1, 5000);
    QTest::mouseClick(Child<QPushButton>(dlg, "pushButton_Cancel"), Qt::LeftButton);
    QCOMPARE(boxes.texts.value(0), QStringLiteral("您确定要手动取消本次操作吗？"));
    // cancel-oper is sent only when the question is accepted, so its count equals the answer.
    QCOMPARE(tap.Count("/dc-api/cancel-oper"), answer);
    if (answer)
        QCOMPARE(tap.Of("/dc-api/cancel-oper").first().body.value("group_id").toString(), id);

    // A confirmed cancel ends the batch with status 4, shows no second box, and never sends the
    // second group's add-disc.
    if (cancelled) {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.GetFinalStatus(), 4);
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(OperationStatus(id), 4);
        QCOMPARE(tap.Count("/dc-api/add-disc"), 1);
        return;
    }

    // Not cancelled: said so when the service refused, and still followed.
    if (answer) {
        QCOMPARE(boxes.texts.value(1), QStringLiteral("取消操作失败，请查看服务是否正常运行"));
        QCOMPARE(boxes.kinds.value(1), int(QMyMessageBox::MSG_ERROR));
    }
    // The question box plus, if the question was accepted, the error box.
    QCOMPARE(boxes.texts.size(), answer ? 2 : 1);
    QCOMPARE(finished.count(), 0);
    QVERIFY(dlg.isVisible());
    QCOMPARE(OperationStatus(id), 1);
    const int polls = tap.Polls(id, 1);
    // Two more status-1 polls show the dialog is still following the operation.
    QTRY_VERIFY_WITH_TIMEOUT(tap.Polls(id, 1) >= polls + 2, 5000);
    QVERIFY(dlg.GetFinalStatus() != 4);

    // Status 3 ends the batch as it does in batchEndsByStatus.
    QVERIFY(Press(id, 3));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.GetFinalStatus(), 3);
}

void TestDiscProcessDlg::manualConfirmation_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("fault"); // of force-add-disc at the stand-in
    QTest::addColumn<bool>("beforeSlots");
    QTest::addColumn<QString>("errorBox");
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("confirmed") << 1 << "none" << false << QString() << true;
    QTest::newRow("refused by the service")
        << 1 << "error" << false << "手动确认失败，请查看服务是否正常运行" << false;
    QTest::newRow("operator changes their mind") << 0 << "none" << false << QString() << false;
    // The 60 s start delay holds back the first request, so the confirm button is pressed before
    // any slot exists; nothing is sent to the service.
    QTest::newRow("before any slot was given")
        << 1 << "none" << true << "未获取到仓位，放弃此次操作" << false;
}

void TestDiscProcessDlg::manualConfirmation()
{
    QFETCH(int, answer);
    QFETCH(QString, fault);
    QFETCH(bool, beforeSlots);
    QFETCH(QString, errorBox);
    QFETCH(bool, confirmed);

    MakeGroups(1);
    const QString id = m_listGroups.first().m_strGroupId;
    QVERIFY(SetFault(fault, "/dc-api/force-add-disc"));
    // The confirm button stays hidden for 300 ms after the dialog is shown, as the elapsed-time
    // check confirms.
    const int delay = 300;
    QDiscProcessDlg::SetManualDelayMs(delay);
    if (beforeSlots)
        QDiscProcessDlg::SetStartDelayMs(60000);
    CServiceTap tap(m_svc.Port());
    AppTestEnv::CBoxLog boxes(answer);
    QDiscProcessDlg dlg(PutInRequests(), QDiscProcessDlg::OP_PUT_IN);
    dlg.SetDiscGroups(GroupPointers());
    dlg.SetPosOwner(m_pOwner.get());
    QSignalSpy finished(&dlg, &QDialog::finished);
    QElapsedTimer clock;
    clock.start();
    dlg.show();

    QPushButton* ok = Child<QPushButton>(dlg, "pushButton_ok");
    QVERIFY(!ok->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(ok->isVisible(), 5000);
    QVERIFY(clock.elapsed() >= delay);
    QCOMPARE(ok->text(), QStringLiteral("确认入库"));
    if (!beforeSlots)
        QTRY_VERIFY_WITH_TIMEOUT(tap.Polls(id, 1) >= 1, 5000);

    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(boxes.texts.value(0), QStringLiteral("您确定要手动确认本次操作吗？"));
    // In rows with no error, QList::value returns a default QString, which compares equal to the
    // null expected text.
    QCOMPARE(boxes.texts.value(1), errorBox);
    // force-add-disc is sent only on a yes after slots exist; "before any slot was given" answers
    // 1 yet expects 0.
    QCOMPARE(tap.Count("/dc-api/force-add-disc"), answer && !beforeSlots ? 1 : 0);

    if (confirmed) {
        QCOMPARE(tap.Of("/dc-api/force-add-disc").first().body.value("group_id").toString(), id);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.GetFinalStatus(), 2);
        // The service stored the confirmed group.
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM disc_group WHERE group_id=?", {id}).toInt(),
                 1);
        return;
    }
    // Two poll intervals pass without the dialog ending on its own.
    QTest::qWait(QDiscProcessDlg::kQueryIntervalMs * 2);
    QCOMPARE(finished.count(), 0);
    // Out through cancel; before any slot nothing is there to cancel at the service.
    QMyMessageBox::SetAnswerHook([](QMyMessageBox&) { return 1; });
    QTest::mouseClick(Child<QPushButton>(dlg, "pushButton_Cancel"), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dlg.GetFinalStatus(), 4);
    // Before any slot nothing was requested, so there is nothing to cancel and no cancel-oper is
    // sent.
    QCOMPARE(tap.Count("/dc-api/cancel-oper"), beforeSlots ? 0 : 1);
    QCOMPARE(tap.Count("/dc-api/add-disc"), beforeSlots ? 0 : 1);
}

void TestDiscProcessDlg::tilesThreePerRowReplacedPerGroup()
{
    // 20 discs of 5 per slot: four slots; then a group of one slot.
    MakeGroups(2, 20, 4);
    // The second group gets one slot and two discs.
    m_listGroups[1].m_nSlotCount = 1;
    m_listGroups[1].m_mapDiscInfo.first()->m_nDiscCount = 2;
    CServiceTap tap(m_svc.Port());
    QDiscProcessDlg dlg(PutInRequests(), QDiscProcessDlg::OP_PUT_IN);
    dlg.SetDiscGroups(GroupPointers());
    dlg.SetPosOwner(m_pOwner.get());
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.resize(640, 480);
    dlg.show();

    // Waits for four tiles, made from the four positions in the first add-disc reply.
    QTRY_COMPARE_WITH_TIMEOUT(Tiles(dlg).size(), 4, 5000);
    const QJsonObject reply =
        QJsonDocument::fromJson(tap.Of("/dc-api/add-disc").first().strReply.toUtf8()).object();
    const QJsonArray pos = reply.value("pos").toArray();
    QCOMPARE(pos.size(), 4);
    QGridLayout* grid = dlg.findChild<QGridLayout*>("gridLayout_disc_cabinet");
    QVERIFY(grid);
    // Each QPoint holds x = grid row and y = grid column: three tiles per row, so the fourth wraps
    // to row 1, column 0.
    const QList<QPoint> cells{{0, 0}, {0, 1}, {0, 2}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        const QDiscPos* slot = m_listGroups.first().m_vecDiscPos.at(i);
        // Positions are parented to the object passed to SetPosOwner.
        QCOMPARE(slot->parent(), m_pOwner.get());
        QCOMPARE(slot->m_nRow, pos.at(i).toObject().value("row").toInt());
        QCOMPARE(slot->m_nCol, pos.at(i).toObject().value("column").toInt());

        QDiscPosWidget* tile =
            qobject_cast<QDiscPosWidget*>(grid->itemAtPosition(cells[i].x(), cells[i].y())->widget());
        QVERIFY(tile);
        QCOMPARE(TileText(tile, "label_row"), QString::number(slot->m_nRow));
        QCOMPARE(TileText(tile, "label_col"), QString::number(slot->m_nCol));
    }
    // The cabinet line is built from the last position's cabinet and the reply's connect_name.
    QCOMPARE(Child<QLabel>(dlg, "label_cabinet_ip")->text(),
             QStringLiteral("%1号光盘柜 - %2")
                 .arg(pos.last().toObject().value("cabinet").toInt())
                 .arg(reply.value("connect_name").toString()));
    // Newlines are removed because the label wraps its text.
    QCOMPARE(Child<QLabel>(dlg, "label")->text().remove('\n'),
             QStringLiteral("请将【第1组】组光盘放入光盘柜闪灯盘仓中"));

    // The second group's one slot replaces the first group's four.
    QVERIFY(Press(m_listGroups.first().m_strGroupId, 2));
    QTRY_COMPARE_WITH_TIMEOUT(tap.Count("/dc-api/add-disc"), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Tiles(dlg).size(), 1, 5000);
    // The grid holds only the new tile; the first group's four were removed.
    QCOMPARE(grid->count(), 1);
    QCOMPARE(Child<QLabel>(dlg, "label")->text().remove('\n'),
             QStringLiteral("请将【第2组】组光盘放入光盘柜闪灯盘仓中"));
    QVERIFY(Press(m_listGroups.at(1).m_strGroupId, 2));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(dlg.GetFinalStatus(), 2);
}

void TestDiscProcessDlg::slotViewOfTakeOutAndReturn_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QList<int>>("cabinets"); // of the group's slots, known from the library
    QTest::addColumn<QString>("cabinetLine");
    QTest::addColumn<QString>("instruction"); // %1 = group name

    QTest::newRow("take out") << 2 << QList<int>{3, 5} << "5号光盘柜 - 10.0.0.7"
                              << "【%1】组光盘存放于光盘柜闪灯盘仓中, 请取出";
    QTest::newRow("return") << 3 << QList<int>{2} << "2号光盘柜 - 10.0.0.7"
                            << "请将【%1】组光盘放入光盘柜闪灯盘仓中";
    // With no slots the cabinet line still shows cabinet 1.
    QTest::newRow("return without slots") << 3 << QList<int>{} << "1号光盘柜 - 10.0.0.7"
                                          << "请将【%1】组光盘放入光盘柜闪灯盘仓中";
}

void TestDiscProcessDlg::slotViewOfTakeOutAndReturn()
{
    QFETCH(int, operation);
    QFETCH(QList<int>, cabinets);
    QFETCH(QString, cabinetLine);
    QFETCH(QString, instruction);

    MakeGroups(1);
    QDiscGroup& group = m_listGroups.first();
    // A name long enough to need several lines.
    group.m_strGroupName = QString(150, QLatin1Char('n'));
    // Positions are given in advance; cabinets {3, 5} give (3, 1, 2) and (5, 2, 3).
    for (int i = 0; i < cabinets.size(); ++i)
        group.m_vecDiscPos << new QDiscPos(cabinets.at(i), i + 1, i + 2, m_pOwner.get());
    // Copy kept to check that these operations neither replace nor clear the group's positions.
    const QVector<QDiscPos*> slotsBefore = group.m_vecDiscPos;

    CServiceTap tap(m_svc.Port());
    // Both the request and every poll are answered here with status 1, so the operation stays open
    // throughout.
    tap.script = [&](const QString& strPath, const QJsonObject& body) {
        if (strPath == QLatin1String("/dc-api/lend-return-disc"))
            return Json({{"error_code", 0},
                         {"group_id", body.value("group_id")},
                         {"connect_name", "10.0.0.7"},
                         {"status", 1}});
        if (strPath == QLatin1String("/dc-api/check-oper"))
            return Json({{"error_code", 0}, {"status", 1}});
        return QString();
    };
    const QString request = Json({{"token", QDiscCabinetSdk::Instance()->m_strToken},
                                  {"group_id", group.m_strGroupId},
                                  {"operation", operation},
                                  {"user", "admin"},
                                  {"lend_days", 30}});
    // No SetPosOwner call: the positions already belong to m_pOwner.
    QDiscProcessDlg dlg({request}, operation);
    dlg.SetDiscGroups(GroupPointers());
    dlg.resize(600, 440);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QTRY_VERIFY_WITH_TIMEOUT(tap.Count("/dc-api/check-oper") >= 1, 5000);
    QCOMPARE(tap.Of("/dc-api/lend-return-disc").first().body.value("operation").toInt(), operation);
    QCOMPARE(tap.Of("/dc-api/check-oper").first().body.value("operation").toInt(), operation);
    QCOMPARE(tap.Of("/dc-api/check-oper").first().body.value("group_id").toString(), group.m_strGroupId);
    QCOMPARE(group.m_vecDiscPos, slotsBefore);
    QCOMPARE(group.m_strConnectName, QStringLiteral("10.0.0.7"));
    QCOMPARE(Tiles(dlg).size(), cabinets.size());
    // For take-out with cabinets {3, 5}, cabinet 5, the last one, is shown.
    QCOMPARE(Child<QLabel>(dlg, "label_cabinet_ip")->text(), cabinetLine);

    // Lines of as many 'x'-wide characters as the label holds, less one.
    const auto checkLines = [&]() {
        QLabel* label = Child<QLabel>(dlg, "label");
        const QFontMetrics fm(label->font());
        // A label 600 px wide with 'x' 7 px wide gives (600 - 7) / 7 = 84 characters per line.
        const int perLine = (label->width() - fm.horizontalAdvance('x')) / fm.horizontalAdvance('x');
        const QStringList lines = label->text().split('\n');
        QVERIFY2(lines.size() > 1, qPrintable(label->text()));
        for (int i = 0; i + 1 < lines.size(); ++i)
            QCOMPARE(lines.at(i).size(), perLine);
        QVERIFY(lines.last().size() <= perLine);
        // Wrapping may only insert newlines: the joined lines must equal the instruction with the
        // group name filled in.
        QCOMPARE(lines.join(QString()), instruction.arg(group.m_strGroupName));
    };
    checkLines();
    const int linesBefore = Child<QLabel>(dlg, "label")->text().count('\n');
    dlg.resize(900, 440);
    // A wider dialog must rewrap into fewer lines; QTRY waits until the relayout has happened.
    QTRY_VERIFY(Child<QLabel>(dlg, "label")->text().count('\n') < linesBefore);
    checkLines();
}

void TestDiscProcessDlg::keysAndCloseDoNotEndIt()
{
    MakeGroups(1);
    const QString id = m_listGroups.first().m_strGroupId;
    CServiceTap tap(m_svc.Port());
    AppTestEnv::CBoxLog boxes(1);
    QDiscProcessDlg dlg(PutInRequests(), QDiscProcessDlg::OP_PUT_IN);
    dlg.SetDiscGroups(GroupPointers());
    dlg.SetPosOwner(m_pOwner.get());
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTRY_VERIFY_WITH_TIMEOUT(tap.Polls(id, 1) >= 1, 5000);

    // With focus on the cancel button, Return and Enter would press it if they were handled as a
    // press.
    Child<QPushButton>(dlg, "pushButton_Cancel")->setFocus();
    // Each key goes to both the dialog and the cancel button.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&dlg, key);
        QTest::keyClick(Child<QPushButton>(dlg, "pushButton_Cancel"), key);
    }
    // close and reject are also called directly, not only reached through keys.
    dlg.close();
    dlg.reject();
    // Lets any queued close or finish take effect before the checks.
    QCoreApplication::processEvents();
    QVERIFY(dlg.isVisible());
    QCOMPARE(finished.count(), 0);
    // No box appeared, so the cancel question was never opened and no cancel request was sent.
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(tap.Count("/dc-api/cancel-oper"), 0);

    // Only a status change at the service ends the dialog.
    QVERIFY(Press(id, 2));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestDiscProcessDlg)
#include "tst_QDiscProcessDlg.moc"
