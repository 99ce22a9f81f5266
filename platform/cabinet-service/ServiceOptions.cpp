#include "ServiceOptions.h"

#include "FaultSwitch.h"

#include <sdk/PathConfig.h>

#include <QHostAddress>

namespace {

bool ToInt(const QString& str, qint64 nMin, qint64 nMax, qint64* pOut)
{
    bool bOk = false;
    const qint64 n = str.toLongLong(&bOk);
    if (!bOk || n < nMin || n > nMax)
        return false;
    *pOut = n;
    return true;
}

} // namespace

QString CServiceOptions::HelpText()
{
    return QStringLiteral(
               "Usage:\n"
               "  OrvoDCSvc [--listen ADDR] [--port N] [--db PATH] [--complete-after SECONDS]\n"
               "            [--complete-status 2|3|4] [--cascade-size N] [--max-body BYTES]\n"
               "            [--fault MODE [--fault-delay MS] [--fault-code N] [--fault-path PATH]]\n"
               "            [--exit-with-parent]\n"
               "  OrvoDCSvc --populate GROUPS [--log-rows N] [--seed S] --db PATH\n"
               "  OrvoDCSvc --help\n"
               "\n"
               "Stand-in of the cabinet service: answers the \"/dc-api/\" commands over HTTP\n"
               "and keeps the cabinet database; the cabinets themselves are simulated.\n"
               "\n"
               "  --listen ADDR            address to listen on (default 127.0.0.1)\n"
               "  --port N                 port (default 2411; 0 picks a free port)\n"
               "  --db PATH                cabinet database, created and seeded when missing\n"
               "                           (default %1)\n"
               "  --complete-after SECONDS an operation at the cabinet ends by itself after this\n"
               "                           time (default 3; 0 waits for POST /sim/press)\n"
               "  --complete-status N      how it ends by itself: 2 done (default), 3 failed,\n"
               "                           4 cancelled\n"
               "  --cascade-size N         cabinet numbers 1..N answer test-cabinet (default 8)\n"
               "  --max-body BYTES         largest request body (default 4194304)\n"
               "  --fault MODE             misbehave from the start: delay, hang, drop, malformed,\n"
               "                           error (change later with POST /sim/fault)\n"
               "  --fault-delay MS         delay of mode delay\n"
               "  --fault-code N           error_code of mode error (default 99)\n"
               "  --fault-path PATH        only this path, e.g. /dc-api/check-oper\n"
               "  --exit-with-parent       stop when the process that started this one ends\n"
               "                           (tests use it so an aborted test leaves no service)\n"
               "  --populate GROUPS        fill the database with GROUPS disc groups (with discs,\n"
               "                           keywords and slots) and exit\n"
               "  --log-rows N             also add N sys_log rows (default 0)\n"
               "  --seed S                 seed of the generated data (default 1)\n"
               "\n"
               "On start the program prints \"OrvoDCSvc listening on http://ADDR:PORT\".\n"
               "Simulation controls (loopback only): POST /sim/press {\"group_id\", \"status\"},\n"
               "POST /sim/fault {\"mode\", \"delay_ms\", \"error_code\", \"path\", \"count\"},\n"
               "GET /sim/fault, GET /sim/operations.\n"
               "Seeded accounts: admin/admin (administrator), operator/123456.\n")
        .arg(QString::fromStdString(ZKBSdk::CPathConfig::CabinetDbPath()));
}

bool CServiceOptions::Parse(const QStringList& args, QString* pError)
{
    strDb = QString::fromStdString(ZKBSdk::CPathConfig::CabinetDbPath());
    bool bDbGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        QString name = args.at(i);
        QString value;
        bool bHasValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            bHasValue = true;
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            bHelp = true;
            continue;
        }
        if (name == QLatin1String("--exit-with-parent")) {
            bExitWithParent = true;
            continue;
        }
        if (!bHasValue) {
            if (i + 1 >= args.size()) {
                *pError = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            value = args.at(++i);
        }
        qint64 n = 0;
        bool bOk = true;
        if (name == QLatin1String("--listen")) {
            bOk = !QHostAddress(value).isNull();
            strListen = value;
        } else if (name == QLatin1String("--port")) {
            bOk = ToInt(value, 0, 65535, &n);
            nPort = static_cast<int>(n);
        } else if (name == QLatin1String("--db")) {
            bOk = !value.isEmpty();
            strDb = value;
            bDbGiven = true;
        } else if (name == QLatin1String("--complete-after")) {
            dCompleteAfter = value.toDouble(&bOk);
            bOk = bOk && dCompleteAfter >= 0 && dCompleteAfter <= 86400;
        } else if (name == QLatin1String("--complete-status")) {
            bOk = ToInt(value, 2, 4, &n);
            nCompleteStatus = static_cast<int>(n);
        } else if (name == QLatin1String("--cascade-size")) {
            bOk = ToInt(value, 0, 1000, &n);
            nCascadeSize = static_cast<int>(n);
        } else if (name == QLatin1String("--max-body")) {
            bOk = ToInt(value, 1024, qint64(1) << 30, &nMaxBody);
        } else if (name == QLatin1String("--fault")) {
            CFaultSwitch::MODE mode;
            bOk = CFaultSwitch::ParseMode(value, &mode);
            strFault = value;
        } else if (name == QLatin1String("--fault-delay")) {
            bOk = ToInt(value, 0, 3600 * 1000, &n);
            nFaultDelayMs = static_cast<int>(n);
        } else if (name == QLatin1String("--fault-code")) {
            bOk = ToInt(value, 1, 1000000, &n);
            nFaultCode = static_cast<int>(n);
        } else if (name == QLatin1String("--fault-path")) {
            strFaultPath = value;
        } else if (name == QLatin1String("--populate")) {
            bOk = ToInt(value, 0, 100000000, &n);
            bPopulate = true;
            nGroups = static_cast<int>(n);
        } else if (name == QLatin1String("--log-rows")) {
            bOk = ToInt(value, 0, 1000000000, &n);
            nLogRows = static_cast<int>(n);
        } else if (name == QLatin1String("--seed")) {
            nSeed = value.toULongLong(&bOk);
        } else {
            *pError = QStringLiteral("unknown option %1").arg(name);
            return false;
        }
        if (!bOk) {
            *pError = QStringLiteral("invalid value for %1: %2").arg(name, value);
            return false;
        }
    }
    // Generated groups must never land in the installation's own database.
    if (bPopulate && !bDbGiven && !bHelp) {
        *pError = QStringLiteral("--populate needs --db PATH");
        return false;
    }
    return true;
}
