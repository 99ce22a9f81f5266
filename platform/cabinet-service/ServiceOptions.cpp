/*
 * Turns the program's arguments into the settings of one service run and builds the usage text
 * that describes them. Parse starts from the defaults held in the fields of CServiceOptions and
 * overwrites only the fields whose options are given. Each value is range-checked, and the first
 * bad one becomes the error. HelpText fills the cabinet-number range, the demo sizes and the
 * default database path into its text from the same constants the parser and the populator use, so
 * the help matches what Parse accepts.
 */
#include "ServiceOptions.h"

#include "CabinetLimits.h"
#include "FaultSwitch.h"
#include "Populator.h"

#include <sdk/PathConfig.h>

#include <QCommandLineParser>
#include <QHostAddress>

#include <type_traits>

namespace {

// Parses a whole decimal integer and accepts it only inside nMin..nMax, both ends included; empty
// text, trailing characters or a number beyond qint64 fail, and *pOut is left untouched on
// failure.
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

// The placeholders are filled in order by the arg calls below. %5 occurs three times in the text,
// and QString::arg replaces every occurrence of the lowest-numbered placeholder left, so all three
// get kMaxCabinetId.
QString CServiceOptions::HelpText()
{
    return QStringLiteral(
               "Usage:\n"
               "  OrvoDCSvc [--listen ADDR] [--port N] [--db PATH] [--new-db demo|minimal]\n"
               "            [--complete-after SECONDS] [--complete-status 2|3|4] [--cascade-size N]\n"
               "            [--offline-cabinet N]... [--max-body BYTES]\n"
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
               "  --db PATH                cabinet database, created when missing\n"
               "                           (default %1)\n"
               "  --new-db demo|minimal    what a database created by this run holds: demo (the\n"
               "                           default) is the demo installation described below;\n"
               "                           minimal has only the accounts, the settings, cabinet 1\n"
               "                           with empty slots and two QR-code templates\n"
               "  --complete-after SECONDS an operation at the cabinet ends by itself after this\n"
               "                           time (default 3; 0 waits for POST /sim/press)\n"
               "  --complete-status N      how it ends by itself: 2 done (default), 3 failed,\n"
               "                           4 cancelled\n"
               "  --cascade-size N         cabinet numbers 1..N answer test-cabinet (default 8)\n"
               "  --offline-cabinet N      the link of cabinet number N is down from the start\n"
               "                           (repeatable; POST /sim/cabinet brings it back)\n"
               "  --max-body BYTES         largest request body (default 4194304)\n"
               "  --fault MODE             misbehave from the start: delay, hang, drop, malformed,\n"
               "                           error (change later with POST /sim/fault)\n"
               "  --fault-delay MS         delay of mode delay\n"
               "  --fault-code N           error_code of mode error (default 99)\n"
               "  --fault-path PATH        only this path, e.g. /dc-api/check-oper\n"
               "  --exit-with-parent       stop when the process that started this one ends\n"
               "                           (tests use it so an aborted test leaves no service)\n"
               "  --populate GROUPS        fill a database that holds no disc groups yet with\n"
               "                           GROUPS generated groups and exit; the same generator\n"
               "                           as the demo (which is %2 groups and %3 log rows)\n"
               "  --log-rows N             also add N sys_log rows (default 0)\n"
               "  --seed S                 seed of the generated data (default 1)\n"
               "\n"
               "Generated data (demo and --populate) is dated relative to now: groups put in\n"
               "over the last six months, some lent within their period, some overdue by days\n"
               "or by months, some returned, a few soft-deleted (some with positions left for\n"
               "the data repair); log rows of every event with the level their text implies;\n"
               "custom, barcode and QR-code templates. Groups are spread over at least four\n"
               "cabinets, numbered %4..%5 at most: the range \"connect\" accepts, so every\n"
               "connection stays editable. While %5 cabinets of the seeded size (6 layers x\n"
               "20 columns) hold the groups with a quarter to spare, each cabinet has that\n"
               "size; a larger population (beyond some 8000 groups) gets %5 cabinets of 10\n"
               "layers (more when needed) and as many columns as needed, which is more than\n"
               "the client's slot correction dialog lets one choose (10 rows, 72 columns).\n"
               "\n"
               "On start the program prints \"OrvoDCSvc listening on http://ADDR:PORT\".\n"
               "Logins are kept in memory only: after a restart every token given out before\n"
               "is unknown, and commands that need one answer error_code 4 with\n"
               "\"未登录或登录已失效，请重新登录\" until the client logs in again.\n"
               "\n"
               "Simulation controls (loopback only):\n"
               "  POST /sim/press {\"group_id\", \"status\": 2|3|4}   the operator at the cabinet\n"
               "  GET  /sim/operations                            operations running and ended\n"
               "  POST /sim/cabinet {\"cabinet_id\", \"online\": false|true}\n"
               "                                                  one cabinet's link down or up:\n"
               "       query-connect-status-v2 reports it with status 0, its operations under\n"
               "       way fail, and take-out or return of its groups answers error_code 12\n"
               "  GET  /sim/cabinet                               link state of every cabinet\n"
               "  POST /sim/fault {\"mode\", \"delay_ms\", \"error_code\", \"path\", \"count\"}\n"
               "  GET  /sim/fault\n"
               "Seeded accounts: admin/admin (administrator), operator/123456; the demo adds\n"
               "张三/123456 and 李四/123456.\n")
        .arg(QString::fromStdString(ZKBSdk::CPathConfig::CabinetDbPath()))
        .arg(CPopulator::kDemoGroups)
        .arg(CPopulator::kDemoLogRows)
        .arg(kMinCabinetId)
        .arg(kMaxCabinetId);
}

// Fields not named on the command line keep the values they held before the call. On false, pError
// holds one reason and fields set before the bad value may already be changed.
bool CServiceOptions::Parse(const QStringList& args, QString* pError)
{
    // The default database path is set here, at run time, because it comes from the installation's
    // path configuration; a later --db replaces it.
    strDb = QString::fromStdString(ZKBSdk::CPathConfig::CabinetDbPath());
    QCommandLineParser parser;
    // With this mode "-port 80" is read like "--port 80" instead of as the letters p, o, r, t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Both -h and --help only set bHelp; the caller decides what to print.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption exitWithParent(QStringLiteral("exit-with-parent"));
    // Every option other than the two flags takes one value; the value name and the empty
    // description only matter to QCommandLineParser's own help, which is not used.
    auto valued = [](const char* name) {
        return QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value"));
    };
    const QCommandLineOption listen = valued("listen"), port = valued("port"), db = valued("db"),
                             newDb = valued("new-db"), completeAfter = valued("complete-after"),
                             completeStatus = valued("complete-status"), cascadeSize = valued("cascade-size"),
                             offline = valued("offline-cabinet"), maxBody = valued("max-body"),
                             fault = valued("fault"), faultDelay = valued("fault-delay"),
                             faultCode = valued("fault-code"), faultPath = valued("fault-path"),
                             populate = valued("populate"), logRows = valued("log-rows"),
                             seed = valued("seed");
    parser.addOptions({help, exitWithParent, listen, port, db, newDb, completeAfter, completeStatus,
                       cascadeSize, offline, maxBody, fault, faultDelay, faultCode, faultPath, populate,
                       logRows, seed});
    // QCommandLineParser::parse takes the first element as the program name, so a fixed one is put
    // in front of the arguments, which come without it. Unknown options and a missing value fail
    // here with the parser's own message.
    if (!parser.parse(QStringList{QStringLiteral("OrvoDCSvc")} + args)) {
        *pError = parser.errorText();
        return false;
    }
    // No option takes bare words, so any left over is an error, reported by its first one.
    if (!parser.positionalArguments().isEmpty()) {
        *pError = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return false;
    }
    bHelp = parser.isSet(help);
    bExitWithParent = parser.isSet(exitWithParent);

    // Each option given is checked; the last of a repeated one counts.
    QString strBad;
    // Shared checker for integer options. An option that is absent leaves its field at the
    // default. Once strBad holds a reason, later options are skipped, so the reported value is the
    // first bad one. The value is cast to the field's own type, and every range passed below fits
    // that type.
    auto integer = [&](const QCommandLineOption& option, qint64 nMin, qint64 nMax, auto* pTarget) {
        if (!parser.isSet(option) || !strBad.isEmpty())
            return;
        qint64 n = 0;
        if (ToInt(parser.value(option), nMin, nMax, &n))
            *pTarget = static_cast<std::remove_pointer_t<decltype(pTarget)>>(n);
        else
            strBad = QStringLiteral("--%1: %2").arg(option.names().first(), parser.value(option));
    };
    // QHostAddress accepts only a literal IPv4 or IPv6 address, so a host name such as localhost
    // is rejected.
    if (parser.isSet(listen)) {
        strListen = parser.value(listen);
        if (QHostAddress(strListen).isNull())
            strBad = QStringLiteral("--listen: %1").arg(strListen);
    }
    // Port 0 is allowed; per the field's comment it means any free port, printed on start.
    integer(port, 0, 65535, &nPort);
    if (parser.isSet(db)) {
        strDb = parser.value(db);
        // "--db=" with nothing after it would otherwise replace the default path by an empty one.
        if (strDb.isEmpty())
            strBad = QStringLiteral("--db: (empty)");
    }
    // Only the two names are accepted; bDemoForNewDb is true for demo and false for minimal.
    if (parser.isSet(newDb) && strBad.isEmpty()) {
        const QString value = parser.value(newDb);
        if (value == QLatin1String("demo") || value == QLatin1String("minimal"))
            bDemoForNewDb = value == QLatin1String("demo");
        else
            strBad = QStringLiteral("--new-db: %1").arg(value);
    }
    if (parser.isSet(completeAfter) && strBad.isEmpty()) {
        bool bOk = false;
        // A fractional number of seconds is accepted, from 0 to 86400 (one day).
        dCompleteAfter = parser.value(completeAfter).toDouble(&bOk);
        // dCompleteAfter already holds the bad value here, but Parse then returns false.
        if (!bOk || dCompleteAfter < 0 || dCompleteAfter > 86400)
            strBad = QStringLiteral("--complete-after: %1").arg(parser.value(completeAfter));
    }
    integer(completeStatus, 2, 4, &nCompleteStatus);
    integer(cascadeSize, 0, 1000, &nCascadeSize);
    // Unlike the other options, every occurrence of --offline-cabinet counts. Each value must be a
    // cabinet number in the range connect accepts. Bad values are left out of the list, and the
    // first one is reported.
    for (const QString& value : parser.values(offline)) {
        qint64 n = 0;
        if (ToInt(value, kMinCabinetId, kMaxCabinetId, &n))
            listOfflineCabinets << static_cast<int>(n);
        else if (strBad.isEmpty())
            strBad = QStringLiteral("--offline-cabinet: %1").arg(value);
    }
    // Request bodies may be limited to 1 KiB at least and 1 GiB at most.
    integer(maxBody, 1024, qint64(1) << 30, &nMaxBody);
    if (parser.isSet(fault) && strBad.isEmpty()) {
        strFault = parser.value(fault);
        CFaultSwitch::MODE mode;
        // The mode is parsed here only to check its name; the field keeps the name as text and the
        // parsed mode is dropped.
        if (!CFaultSwitch::ParseMode(strFault, &mode))
            strBad = QStringLiteral("--fault: %1").arg(strFault);
    }
    integer(faultDelay, 0, 3600 * 1000, &nFaultDelayMs);
    integer(faultCode, 1, 1000000, &nFaultCode);
    // The fault path is taken as given, with no check.
    if (parser.isSet(faultPath))
        strFaultPath = parser.value(faultPath);
    // bPopulate follows whether the option is present, even if its count later turns out to be
    // invalid.
    bPopulate = parser.isSet(populate);
    integer(populate, 0, 100000000, &nGroups);
    integer(logRows, 0, 1000000000, &nLogRows);
    if (parser.isSet(seed) && strBad.isEmpty()) {
        bool bOk = false;
        // The seed may be any unsigned 64-bit number; a minus sign or other text fails.
        nSeed = parser.value(seed).toULongLong(&bOk);
        if (!bOk)
            strBad = QStringLiteral("--seed: %1").arg(parser.value(seed));
    }
    // Every check above only records a reason, so this one place turns the first recorded reason
    // into the error.
    if (!strBad.isEmpty()) {
        *pError = QStringLiteral("invalid value for %1").arg(strBad);
        return false;
    }
    // Generated groups must never land in the installation's own database.
    if (bPopulate && !parser.isSet(db) && !bHelp) {
        *pError = QStringLiteral("--populate needs --db PATH");
        return false;
    }
    return true;
}
