/*
 * Client of a local HTTP service that drives disc cabinets. Each command posts a JSON body to a
 * fixed path under a base URL built from the client configuration. Every post goes through
 * httpsPostHelp, which sends it once with PostOnce and, on the service's expired-login reply, logs
 * in again with the stored credentials and repeats the post with the fresh token. PostOnce waits
 * in a local event loop bounded by a timer, so other events and requests run meanwhile. CheckReply
 * sorts each reply into a parse, empty or error-code fault before callers copy fields out of it.
 */
#include "service/DiscCabinetSdk.h"

#include "config/ClientConfig.h"
#include "model/User.h"
#include "model/UserMgr.h"
#include "sdk/Logger.h"
#include "sdk/PasswordCodec.h"

#include <QByteArray>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

// httpsPostHelp returns replies to this path as they are, so an expired-login answer to Login
// itself never starts a nested login.
const char* const kLoginPath = "/dc-api/login";

// Names the step of CheckReply that rejected the reply; None means the reply passed every step.
enum class ReplyFault
{
    None,
    Parse,
    EmptyDocument,
    EmptyObject,
    ErrorCode,
};

// The common part of judging a reply of the service.
struct ReplyCheck
{
    ReplyFault fault = ReplyFault::None;
    QJsonObject obj;
    // 0 unless error_code held a nonzero number or a value that could not be read, which becomes
    // -1.
    int nErrorCode = 0;
    QString strErrorMsg;

    bool ok() const { return fault == ReplyFault::None; }
};

// "error_code": absent or null means accepted. Anything present that is
// not the number 0 is a failure, so a malformed code never passes.
int ReadErrorCode(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return 0;
    // JSON numbers arrive as doubles: 3.0 gives 3, while 2.5 or 1e12 (beyond int) give -1.
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == 0)
            return 0;
        if (std::trunc(d) == d && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
        return -1;
    }
    // A numeric string is accepted after trimming, so " 12 " gives 12 and "0" passes as 0; "abc"
    // gives -1.
    case QJsonValue::String: {
        bool ok = false;
        const int n = value.toString().trimmed().toInt(&ok);
        return ok ? n : -1;
    }
    // Booleans, arrays and objects count as failures.
    default:
        return -1;
    }
}

// The reply text is parsed as the UTF-8 it arrived as, so names outside
// Latin-1 come back intact.
ReplyCheck CheckReply(const QString& strReply)
{
    ReplyCheck check;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(strReply.toUtf8(), &error);
    // The empty string that PostOnce returns after a time-out or a network error lands here as a
    // parse fault.
    if (strReply.isEmpty() || error.error != QJsonParseError::NoError) {
        check.fault = ReplyFault::Parse;
        return check;
    }
    // An empty array or object stops here; a non-empty array passes on and becomes the empty
    // object caught below.
    if (doc.isNull() || doc.isEmpty()) {
        check.fault = ReplyFault::EmptyDocument;
        return check;
    }
    check.obj = doc.object();
    if (check.obj.isEmpty()) {
        check.fault = ReplyFault::EmptyObject;
        return check;
    }
    // error_msg is kept even with code 0; IsLoginExpired reads it when judging a refusal.
    check.nErrorCode = ReadErrorCode(check.obj.value(QStringLiteral("error_code")));
    check.strErrorMsg = check.obj.value(QStringLiteral("error_msg")).toString();
    if (check.nErrorCode != 0)
        check.fault = ReplyFault::ErrorCode;
    return check;
}

// "status" 1 is done / connected; every other value is a failure.
bool StatusDone(const QJsonObject& obj)
{
    // toInt(0) gives 0 for a missing or non-integer status, so the string "1" also counts as not
    // done.
    return obj.value(QStringLiteral("status")).toInt(0) == 1;
}

QString ToJsonText(const QJsonObject& obj)
{
    // Request bodies built from objects go out indented; WithCurrentToken keeps that layout when
    // it rewrites one.
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

// Reply fields are copied only when present: a reply that leaves one out
// must not wipe what the caller holds.
void CopyText(const QJsonObject& obj, const QString& key, QString& target)
{
    const QJsonValue value = obj.value(key);
    // A present null still overwrites, leaving an empty string.
    if (!value.isUndefined())
        target = value.toString();
}

void CopyInt(const QJsonObject& obj, const QString& key, qint32& target)
{
    const QJsonValue value = obj.value(key);
    // A present but non-integer value, such as a string, writes 0.
    if (!value.isUndefined())
        target = value.toInt(0);
}

} // namespace

QDiscCabinetSdk::QDiscCabinetSdk()
{
    // The service runs beside the client; a proxy from the environment must
    // not carry its commands.
    m_networkManager.setProxy(QNetworkProxy::NoProxy);
    // The token stays empty until a Login succeeds.
    m_strToken.clear();
    // The base URL is fixed here from the configuration; a later change of address takes effect
    // only when InitUrl runs again.
    InitUrl();
}

QDiscCabinetSdk::~QDiscCabinetSdk() = default;

bool QDiscCabinetSdk::InitDll()
{
    return true;
}

bool QDiscCabinetSdk::InitUrl()
{
    const CClientConfig* config = CClientConfig::Instance();
    QString host = config->m_strServiceIp;
    // An IPv6 address needs its brackets in a URL.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    m_strUrl = QStringLiteral("http://%1:%2").arg(host).arg(config->m_nServicePort);
    return true;
}

QString QDiscCabinetSdk::httpsPostHelp(const QString& strPath, const QString& strBody)
{
    // Any reply other than the expired-login one, including an empty one after a time-out, goes
    // back to the caller unchanged.
    const QString reply = PostOnce(strPath, strBody);
    if (!IsLoginExpired(reply) || strPath == QLatin1String(kLoginPath))
        return reply;
    // Neither a second quiet login inside the wait of the first one, nor
    // another one while the operator is asked to log in.
    if (m_bRelogging || m_bLoginLost || m_strUserName.isEmpty()) {
        LOG_WARN << "login expired at " << strPath;
        return reply;
    }

    LOG_WARN << "login expired at " << strPath << "; logging in again as " << m_strUserName;
    // Set while Login waits, so requests that the event loop runs in that time, and which also
    // find their login expired, do not start a login of their own.
    m_bRelogging = true;
    const bool bLoggedIn = Login(m_strUserName, m_strPassword);
    m_bRelogging = false;
    if (bLoggedIn) {
        // The repeated body carries the new token in place of the expired one.
        const QString repeated = PostOnce(strPath, WithCurrentToken(strBody));
        if (!IsLoginExpired(repeated)) {
            LOG_INFO << "logged in again as " << m_strUserName << "; " << strPath << " repeated";
            return repeated;
        }
    }
    LOG_ERROR << "logging in again as " << m_strUserName << " failed; the operator has to log in";
    // Stays set until a successful Login clears it, so later expiries only log and return.
    m_bLoginLost = true;
    emit sigLoginLost();
    // The caller gets the first, expired reply, so its own check reports the failure.
    return reply;
}

bool QDiscCabinetSdk::IsLoginExpired(const QString& strReply)
{
    // Judged by the service's own words, so that no other refusal makes a
    // command run twice.
    const ReplyCheck check = CheckReply(strReply);
    // Only an ErrorCode fault whose message contains this fixed text counts; a nonzero code with
    // any other message is not retried.
    return check.fault == ReplyFault::ErrorCode && check.strErrorMsg.contains(QStringLiteral("未登录或登录已失效"));
}

QString QDiscCabinetSdk::WithCurrentToken(const QString& strBody) const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(strBody.toUtf8(), &error);
    // Bodies that are not a JSON object, including the empty bodies of the status calls, go out
    // unchanged.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return strBody;
    QJsonObject obj = doc.object();
    // Only a body that already carried a token gets the new one; no token is added to a body that
    // had none.
    if (!obj.contains(QStringLiteral("token")))
        return strBody;
    obj.insert(QStringLiteral("token"), m_strToken);
    // A newline in the original is taken as indented layout, otherwise the body is re-sent
    // compact; key order may differ, since QJsonObject keeps its keys sorted.
    const bool bIndented = strBody.contains(QLatin1Char('\n'));
    return QString::fromUtf8(QJsonDocument(obj).toJson(bIndented ? QJsonDocument::Indented : QJsonDocument::Compact));
}

QString QDiscCabinetSdk::PostOnce(const QString& strPath, const QString& strBody)
{
    // Counted for the whole call: a reply may arrive only after the event
    // loop of this wait has run other work, including another request.
    struct _WAITING
    {
        int& n;
        explicit _WAITING(int& count) : n(count) { ++n; }
        ~_WAITING() { --n; }
    } waiting(m_nWaiting);

    // A set m_fnPost replaces the network entirely, and the call is still counted as waiting.
    if (m_fnPost)
        return m_fnPost(strPath, strBody);

    QNetworkRequest request(QUrl(m_strUrl + strPath, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/raw"));
    QNetworkReply* reply = m_networkManager.post(request, strBody.toUtf8());
    reply->ignoreSslErrors();

    // Wait without spinning: the loop sleeps until the reply finishes or the
    // time-out fires, and serves every other event meanwhile.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A precise timer keeps the time-out close to m_nTimeoutMs.
    timer.setTimerType(Qt::PreciseTimer);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(m_nTimeoutMs);
    // A reply that finished before the connection above would never wake the loop, so the loop is
    // entered only while the reply is still pending.
    if (!reply->isFinished())
        loop.exec();

    if (!reply->isFinished()) {
        // Timed out (or the application is quitting): drop the request.
        LOG_ERROR << "no reply from " << m_strUrl << strPath << " within " << m_nTimeoutMs << " ms";
        // Disconnected first, so the finished signal raised by abort does not reach a loop that is
        // about to be destroyed.
        disconnect(reply, nullptr, &loop, nullptr);
        reply->abort();
        reply->deleteLater();
        return QString();
    }
    // Network and HTTP errors both return an empty string, which CheckReply then reports as a
    // parse fault.
    if (reply->error() != QNetworkReply::NoError) {
        LOG_ERROR << "request " << m_strUrl << strPath << " failed (" << int(reply->error())
                  << "): " << reply->errorString();
        reply->deleteLater();
        return QString();
    }

    QByteArray bytes = reply->readAll();
    reply->deleteLater();
    // Any text after a first NUL byte is dropped, so only what comes before it is parsed.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

// This command and the six after it always return 0; the caller judges strReply, which is empty
// after a time-out or a network error.
int QDiscCabinetSdk::PutIntoDisc(const QString& strRequest, QString& strReply)
{
    strReply = httpsPostHelp(QStringLiteral("/dc-api/add-disc"), strRequest);
    return 0;
}

int QDiscCabinetSdk::QueryDisc(const QString& strRequest, QString& strReply)
{
    strReply = httpsPostHelp(QStringLiteral("/dc-api/check-oper"), strRequest);
    return 0;
}

int QDiscCabinetSdk::LendAndRevertDisc(const QString& strRequest, QString& strReply)
{
    strReply = httpsPostHelp(QStringLiteral("/dc-api/lend-return-disc"), strRequest);
    return 0;
}

int QDiscCabinetSdk::SysSetting(const QString& strRequest, QString& strReply)
{
    strReply = httpsPostHelp(QStringLiteral("/dc-api/config"), strRequest);
    return 0;
}

int QDiscCabinetSdk::ModifyUser(const QString& strRequest, QString& strReply)
{
    strReply = httpsPostHelp(QStringLiteral("/dc-api/modify-user"), strRequest);
    return 0;
}

int QDiscCabinetSdk::TestCabinet(const QString& strRequest, QString& strReply)
{
    strReply = httpsPostHelp(QStringLiteral("/dc-api/test-cabinet"), strRequest);
    return 0;
}

int QDiscCabinetSdk::AddCabinet(const QString& strRequest, QString& strReply)
{
    strReply = httpsPostHelp(QStringLiteral("/dc-api/add-cabinet"), strRequest);
    return 0;
}

bool QDiscCabinetSdk::Login(QString strUserName, QString strPassword)
{
    QJsonObject request;
    request.insert(QStringLiteral("user_name"), strUserName);
    request.insert(QStringLiteral("password"), strPassword);
    // Sent to the login path, so an expired-login reply here is returned without a nested login.
    const QString reply = httpsPostHelp(QLatin1String(kLoginPath), ToJsonText(request));

    const ReplyCheck check = CheckReply(reply);
    // Only unparsable replies are logged; a refusal with an error code returns false quietly.
    if (check.fault == ReplyFault::Parse)
        LOG_ERROR << "reslut:" << reply;
    if (!check.ok())
        return false;

    // A reply without a token leaves the token empty but still counts as a successful login.
    m_strToken = check.obj.value(QStringLiteral("token")).toString();
    m_strUserName = strUserName;
    // Kept for the automatic re-login in httpsPostHelp.
    m_strPassword = strPassword;
    // Clearing the lost flag lets that automatic re-login run again.
    m_bLoginLost = false;
    return true;
}

int QDiscCabinetSdk::GetDiscCabinetInfo(int& nTotal, int& nUsed)
{
    // Built by the JSON writer so that any token stays one valid string.
    QJsonObject request;
    request.insert(QStringLiteral("token"), m_strToken);
    // Compact layout, so a rewrite by WithCurrentToken keeps it compact too.
    const QString body = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    const QString reply = httpsPostHelp(QStringLiteral("/dc-api/get-slots"), body);

    const ReplyCheck check = CheckReply(reply);
    if (!check.ok()) {
        LOG_ERROR << "JSON parse failed, reslut:" << reply;
        // Returns 1 on any fault; nTotal and nUsed keep their earlier values.
        return 1;
    }
    // Missing or non-integer counts become 0.
    nTotal = check.obj.value(QStringLiteral("total")).toInt(0);
    nUsed = check.obj.value(QStringLiteral("used")).toInt(0);
    return 0;
}

bool QDiscCabinetSdk::Connect(_DEVICE_INFO_& info)
{
    QJsonObject request;
    request.insert(QStringLiteral("connect_name"), info.strConnectName);
    request.insert(QStringLiteral("connect_type"), info.nConnectType);
    request.insert(QStringLiteral("connect_operator"), info.nConnectOperator);
    request.insert(QStringLiteral("cabinet_id"), info.nCabinetId);
    request.insert(QStringLiteral("connect_guid"), info.strConnectGuid);
    request.insert(QStringLiteral("user_name"), CurrentUserName());
    // connect_modify is sent only when set; otherwise the key is left out.
    if (info.bConnectModify)
        request.insert(QStringLiteral("connect_modify"), true);
    const QString reply = httpsPostHelp(QStringLiteral("/dc-api/connect"), ToJsonText(request));

    const ReplyCheck check = CheckReply(reply);
    // Empty-object and error-code faults return false without a log record.
    if (check.fault == ReplyFault::Parse || check.fault == ReplyFault::EmptyDocument)
        LOG_ERROR << "reslut:" << reply;
    if (!check.ok())
        return false;

    // The reply's view of the connection is taken whatever its status.
    CopyText(check.obj, QStringLiteral("connect_name"), info.strConnectName);
    CopyInt(check.obj, QStringLiteral("cabinet_id"), info.nCabinetId);
    CopyText(check.obj, QStringLiteral("connect_guid"), info.strConnectGuid);
    // The connection type comes back under the key communcation_type.
    CopyInt(check.obj, QStringLiteral("communcation_type"), info.nConnectType);
    return StatusDone(check.obj);
}

bool QDiscCabinetSdk::Disconnect()
{
    // Sent with an empty body, which WithCurrentToken leaves as it is on a re-login.
    const QString reply = httpsPostHelp(QStringLiteral("/dc-api/disconnect"), QString());
    const ReplyCheck check = CheckReply(reply);
    if (check.fault == ReplyFault::Parse)
        LOG_ERROR << "reslut:" << reply;
    else if (check.fault == ReplyFault::ErrorCode)
        LOG_ERROR << "nErrorCode:" << check.nErrorCode;
    // Success needs both an accepted reply and status 1.
    return check.ok() && StatusDone(check.obj);
}

bool QDiscCabinetSdk::Query(_DEVICE_INFO_& info)
{
    const QString reply = httpsPostHelp(QStringLiteral("/dc-api/query-connect-status"), QString());
    const ReplyCheck check = CheckReply(reply);
    if (check.fault == ReplyFault::Parse)
        LOG_ERROR << "reslut:" << reply;
    else if (check.fault == ReplyFault::ErrorCode)
        LOG_ERROR << "nErrorCode:" << check.nErrorCode;
    if (!check.ok())
        return false;

    CopyText(check.obj, QStringLiteral("connect_name"), info.strConnectName);
    // Here the type is read from connect_type.
    CopyInt(check.obj, QStringLiteral("connect_type"), info.nConnectType);
    return StatusDone(check.obj);
}

bool QDiscCabinetSdk::QueryV2(QJsonArray& devices)
{
    const QString reply = httpsPostHelp(QStringLiteral("/dc-api/query-connect-status-v2"), QString());
    const ReplyCheck check = CheckReply(reply);
    if (check.fault == ReplyFault::Parse)
        LOG_ERROR << "reslut:" << reply;
    else if (check.fault == ReplyFault::ErrorCode)
        LOG_ERROR << "nErrorCode:" << check.nErrorCode;
    if (!check.ok())
        return false;

    // A missing or non-array devices value gives an empty array, and the call still returns true.
    devices = check.obj.value(QStringLiteral("devices")).toArray();
    return true;
}

bool QDiscCabinetSdk::DisconnectV2(const QString& strConnectGuid)
{
    QJsonObject request;
    request.insert(QStringLiteral("connect_guid"), strConnectGuid);
    request.insert(QStringLiteral("user_name"), CurrentUserName());
    const QString reply = httpsPostHelp(QStringLiteral("/dc-api/disconnect-v2"), ToJsonText(request));

    const ReplyCheck check = CheckReply(reply);
    if (check.fault == ReplyFault::Parse)
        LOG_ERROR << "reslut:" << reply;
    else if (check.fault == ReplyFault::ErrorCode)
        LOG_ERROR << "nErrorCode:" << check.nErrorCode;
    return check.ok() && StatusDone(check.obj);
}

bool QDiscCabinetSdk::QueryPosition(QString& strGroupId, QString& strUnused)
{
    Q_UNUSED(strUnused)
    QJsonObject request;
    // The key is groupId here, while CancelOp and ForceAddDisc send group_id.
    request.insert(QStringLiteral("groupId"), strGroupId);
    const QString reply = httpsPostHelp(QStringLiteral("/dc-api/query-disc-group"), ToJsonText(request));

    const ReplyCheck check = CheckReply(reply);
    if (check.fault == ReplyFault::Parse)
        LOG_ERROR << "reslut:" << reply;
    else if (check.fault == ReplyFault::ErrorCode)
        LOG_ERROR << "nErrorCode:" << check.nErrorCode;
    return check.ok() && StatusDone(check.obj);
}

bool QDiscCabinetSdk::CancelOp(QString& strGroupId, bool bUnused)
{
    Q_UNUSED(bUnused)
    QJsonObject request;
    request.insert(QStringLiteral("group_id"), strGroupId);
    request.insert(QStringLiteral("user"), CurrentUserName());
    const QString reply = httpsPostHelp(QStringLiteral("/dc-api/cancel-oper"), ToJsonText(request));

    const ReplyCheck check = CheckReply(reply);
    if (check.fault == ReplyFault::Parse)
        LOG_ERROR << "reslut:" << reply;
    else if (check.fault == ReplyFault::ErrorCode)
        LOG_ERROR << "nErrorCode:" << check.nErrorCode;
    // Unlike the status calls, success here needs no status field, only an accepted reply.
    return check.ok();
}

bool QDiscCabinetSdk::ForceAddDisc(QString& strGroupId)
{
    QJsonObject request;
    request.insert(QStringLiteral("group_id"), strGroupId);
    request.insert(QStringLiteral("user"), CurrentUserName());
    const QString reply = httpsPostHelp(QStringLiteral("/dc-api/force-add-disc"), ToJsonText(request));

    const ReplyCheck check = CheckReply(reply);
    if (check.fault == ReplyFault::Parse)
        LOG_ERROR << "reslut:" << reply;
    else if (check.fault == ReplyFault::ErrorCode)
        LOG_ERROR << "nErrorCode:" << check.nErrorCode;
    return check.ok();
}

bool QDiscCabinetSdk::OperatorUser(OP_USER_TYPE type, _CLIENT_USER_CFG& cfg)
{
    QJsonObject request;
    // The token travels in the body, so a re-login in httpsPostHelp swaps in the fresh one before
    // the repeat.
    request.insert(QStringLiteral("token"), m_strToken);
    request.insert(QStringLiteral("operator_type"), static_cast<int>(type));
    request.insert(QStringLiteral("user_name"), cfg.strUserName);
    // The password is sent as Base64 and decoded back from the reply.
    request.insert(QStringLiteral("password"), CPasswordCodec::Encode(cfg.strPassword));
    request.insert(QStringLiteral("type"), cfg.nType);
    QString reply;
    // ModifyUser's return value carries nothing, so the result is judged from the reply text.
    ModifyUser(ToJsonText(request), reply);

    const ReplyCheck check = CheckReply(reply);
    if (check.fault == ReplyFault::Parse)
        LOG_ERROR << "reslut:" << reply;
    else if (check.fault == ReplyFault::ErrorCode)
        LOG_ERROR << "nErrorCode:" << check.nErrorCode;
    if (!check.ok())
        return false;

    CopyText(check.obj, QStringLiteral("user_name"), cfg.strUserName);
    // On success the password is replaced even when the reply has none, which leaves it empty.
    cfg.strPassword = CPasswordCodec::Decode(check.obj.value(QStringLiteral("password")).toString());
    CopyInt(check.obj, QStringLiteral("type"), cfg.nType);
    return true;
}

QString QDiscCabinetSdk::CurrentUserName() const
{
    // The name comes from the user manager, not from the credentials kept by Login.
    return QUserMgr::Instance()->GetCurUserName();
}
