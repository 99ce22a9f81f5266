// Feeds arbitrary reply texts to every command of QDiscCabinetSdk that
// judges its own reply, through the client's network seam, and checks that
// a failed command leaves its outputs and the login state untouched.
#include "config/ClientConfig.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
QString g_strReply;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}
} // namespace

// Qt 5.15's JSON reader leaks an object or array value that a later
// duplicate key replaces ({"e":{},"e":1}); that is Qt's, not ours. Leaks
// with no Qt frame in their allocation stack are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    const QString dir = QDir::tempPath() + QStringLiteral("/fuzz_sdkreply_%1").arg(getpid());
    QDir().mkpath(dir);
    ZKBSdk::CPathConfig::SetClientDbName((dir + QStringLiteral("/ZKBDCManager.db")).toStdString());
    ZKBSdk::CPathConfig::SetCabinetDbPath((dir + QStringLiteral("/OrvoCabinet.db")).toStdString());
    // Records are still formatted at error level, but written nowhere.
    ZKBSdk::CLogger::Instance()->Init("fuzz_sdkreply", dir.toStdString(), ZKBSdk::LL_ERROR, 0);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    sdk->SetPostFunction([](const QString&, const QString&) { return g_strReply; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The transport hands over the UTF-8 decoding of the bytes up to the first NUL.
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    g_strReply = QString::fromUtf8(bytes);

    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    sdk->m_strToken = QStringLiteral("tok");
    sdk->m_strUserName = QStringLiteral("admin");
    sdk->m_strPassword = QStringLiteral("pw");

    if (!sdk->Login(QStringLiteral("other"), QStringLiteral("secret"))) {
        check(sdk->m_strToken == QLatin1String("tok"), "failed login changed the token");
        check(sdk->m_strUserName == QLatin1String("admin"), "failed login changed the user");
        check(sdk->m_strPassword == QLatin1String("pw"), "failed login changed the password");
    } else {
        check(sdk->m_strUserName == QLatin1String("other"), "login did not keep the user");
    }

    int total = -5;
    int used = -6;
    const int nResult = sdk->GetDiscCabinetInfo(total, used);
    check(nResult == 0 || nResult == 1, "GetDiscCabinetInfo result");
    if (nResult == 1)
        check(total == -5 && used == -6, "failed GetDiscCabinetInfo changed the counts");

    _DEVICE_INFO_ device;
    device.strConnectName = QStringLiteral("10.0.0.1");
    sdk->Connect(device);
    _DEVICE_INFO_ queried;
    sdk->Query(queried);
    sdk->Disconnect();

    QJsonArray devices{1};
    if (!sdk->QueryV2(devices))
        check(devices == QJsonArray{1}, "failed QueryV2 changed the list");

    sdk->DisconnectV2(QStringLiteral("guid"));
    QString groupId = QStringLiteral("g");
    QString unused;
    sdk->QueryPosition(groupId, unused);
    sdk->CancelOp(groupId, false);
    sdk->ForceAddDisc(groupId);

    _CLIENT_USER_CFG account{QStringLiteral("张三"), QStringLiteral("pw"), 1};
    if (!sdk->OperatorUser(OP_USER_MODIFY, account)) {
        check(account.strUserName == QStringLiteral("张三") && account.strPassword == QLatin1String("pw") &&
                  account.nType == 1,
              "failed OperatorUser changed the account");
    } else {
        check(!account.strPassword.contains(QChar(0)), "decoded password holds a NUL");
    }
    return 0;
}
