#pragma once

#include "sdk/Singleton.h"
#include "service/DiscCabinetTypes.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

// The client of the cabinet service: every command is one HTTP POST of a
// JSON text to a path under "/dc-api/" on the configured address. All calls
// run on the GUI thread; a call waits in a local event loop, so timers,
// painting and input go on while a request is outstanding.
class QDiscCabinetSdk : public QObject, public ZKBSdk::CSingleton<QDiscCabinetSdk>
{
    Q_OBJECT
public:
    // Replaces the network for tests and tools: gets the path and body and
    // returns the reply text (empty = transport failure).
    using PostFunction = std::function<QString(const QString& strPath, const QString& strBody)>;

    static constexpr int kDefaultTimeoutMs = 300000;

    QDiscCabinetSdk();
    ~QDiscCabinetSdk() override;

    bool InitDll();
    // Rebuilds the base address from the client configuration.
    bool InitUrl();

    // Posts body to the base address + path; the reply text up to its first
    // NUL byte, or an empty text on any network error or time-out.
    // A command refused because the login expired (the service restarted)
    // is repeated once after a quiet login with this run's account; when
    // that fails too, the refusal is returned and sigLoginLost is emitted.
    QString httpsPostHelp(const QString& strPath, const QString& strBody);
    // True once a quiet login failed, until the next successful Login.
    bool LoginLost() const { return m_bLoginLost; }
    // The service's refusal of a command for want of a valid login.
    static bool IsLoginExpired(const QString& strReply);
    // Requests still waiting for their reply: more than one only when a
    // request was started from the event loop of another one's wait.
    int WaitingRequests() const { return m_nWaiting; }

    // Carrying operations: post the caller's request text, hand back the
    // reply text (empty on transport failure) and always return 0.
    int PutIntoDisc(const QString& strRequest, QString& strReply);
    int QueryDisc(const QString& strRequest, QString& strReply);
    int LendAndRevertDisc(const QString& strRequest, QString& strReply);
    int SysSetting(const QString& strRequest, QString& strReply);
    int ModifyUser(const QString& strRequest, QString& strReply);
    int TestCabinet(const QString& strRequest, QString& strReply);
    int AddCabinet(const QString& strRequest, QString& strReply);

    // Commands that build and judge their own requests.
    bool Login(QString strUserName, QString strPassword);
    // 0 and the slot counts on success, 1 (counts untouched) on failure.
    int GetDiscCabinetInfo(int& nTotal, int& nUsed);
    bool Connect(_DEVICE_INFO_& info);
    bool Disconnect();
    bool Query(_DEVICE_INFO_& info);
    // devices = the reply's "devices" array.
    bool QueryV2(QJsonArray& devices);
    bool DisconnectV2(const QString& strConnectGuid);
    bool QueryPosition(QString& strGroupId, QString& strUnused);
    bool CancelOp(QString& strGroupId, bool bUnused = false);
    bool ForceAddDisc(QString& strGroupId);
    // Adds, changes or deletes an account; on success cfg holds the reply's account.
    bool OperatorUser(OP_USER_TYPE type, _CLIENT_USER_CFG& cfg);

    // Test seams: the wait limit of httpsPostHelp and a replacement network.
    void SetTimeoutMs(int nMs) { m_nTimeoutMs = nMs; }
    int TimeoutMs() const { return m_nTimeoutMs; }
    void SetPostFunction(PostFunction fn) { m_fnPost = std::move(fn); }

    QNetworkAccessManager m_networkManager;
    QString m_strUrl;      // "http://<service_ip>:<service_port>"
    QString m_strToken;    // empty until a login succeeds
    QString m_strUserName; // of the last successful login
    QString m_strPassword; // of the last successful login, as typed

signals:
    // The login expired and logging in again with the same account failed:
    // the operator has to log in. Emitted once until a login succeeds.
    void sigLoginLost();

private:
    // One post, without the repeat after an expired login.
    QString PostOnce(const QString& strPath, const QString& strBody);
    // The body with its "token" replaced by the current one.
    QString WithCurrentToken(const QString& strBody) const;

    // The logged-in user whose name goes into the device commands.
    QString CurrentUserName() const;

    int m_nTimeoutMs = kDefaultTimeoutMs;
    int m_nWaiting = 0;
    bool m_bRelogging = false; // a quiet login is under way
    bool m_bLoginLost = false;
    PostFunction m_fnPost;
};
