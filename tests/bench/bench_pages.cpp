// Speed of the log page, the home page and the slot map on a large cabinet
// database: the client against the same statements through the SQLite C
// API, and the log export against "sqlite3 -csv" of the same table, in the
// same run.
//   bench_pages DB [--runs N] [--cases log,home,slotmap] [--sqlite3 PATH]
// Prints "name client_ms raw_ms ratio goal" lines; exit status 1 when a goal
// is missed, 2 when the database or the sqlite3 shell cannot be used.
#include "BenchKit.h"

#include "config/CabinetDb.h"
#include "config/GlobalConfig.h"
#include "model/GroupHistory.h"
#include "model/OverdueRule.h"
#include "model/SysLogModel.h"
#include "pages/QHomeWidget.h"
#include "pages/QSlotMapModel.h"
#include "pages/QStatisticsWidget.h"
#include "pages/QSysLogExporter.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "sdk/PooledConnection.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QPageProxyModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using BenchKit::Median;
using BenchKit::TimeMs;
using CRaw = BenchKit::CRawDb;

// One measured case with its own goal ratio: the client's median may be at most goal times the C
// API median.
struct _CASE
{
    const char* name;
    double goal;
    std::function<void()> client;
    std::function<void()> raw;
};

// A page as the view shows it: every cell of every row.
void ShowPage(QPageProxyModel& proxy, int page)
{
    // Reads every cell of every row on the page, as a view painting it would.
    proxy.SetPage(page);
    for (int row = 0; row < proxy.rowCount(); ++row)
        for (int col = 0; col < proxy.columnCount(); ++col)
            proxy.data(proxy.index(row, col));
}

} // namespace

// Parses the arguments, points the client at the database, builds the wanted cases and times each
// one client and C API in turn; returns 0, 1 for a missed goal or 2 when something required is
// missing.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int runs = 5;
    QString dbPath;
    // All three groups run by default; "--cases" replaces the list, for example "--cases
    // log,slotmap".
    QStringList wanted{"log", "home", "slotmap"};
    // The sqlite3 shell is looked up on PATH; "--sqlite3" overrides it.
    QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // Any argument that is not a recognised option becomes the database path, the last one
    // winning.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--cases") && i + 1 < args.size())
            wanted = args.at(++i).split(',');
        else if (args.at(i) == QLatin1String("--sqlite3") && i + 1 < args.size())
            shell = args.at(++i);
        else
            dbPath = args.at(i);
    }
    if (dbPath.isEmpty() || !QFile::exists(dbPath)) {
        std::fprintf(stderr, "usage: bench_pages DB [--runs N] [--cases log,home,slotmap] [--sqlite3 PATH]\n");
        return 2;
    }

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    ZKBSdk::CLogger::Instance()->Init("bench_pages", work.path().toStdString(), ZKBSdk::LL_ERROR,
                                      ZKBSdk::LOG_PRINT_FILE);
    ZKBSdk::CPathConfig::SetCabinetDbPath(dbPath.toStdString());
    CCabinetDb::InitPool();
    CGlobalConfig::Instance()->InitConfig();
    CRaw raw(dbPath);
    if (!raw.ok())
        return 2;

    QPooledConnection conn(DB_CABINET);
    int total = 0;
    {
        // The probe's row count is the number of log rows and sets the last page.
        QSysLogModel probe;
        probe.setQuery(conn.database());
        total = probe.rowCount();
    }
    // Last page index, then the 100-row chunk holding its first row; with 20-row pages, 1234 rows
    // give page 61, starting at row 1220, in the chunk at 1200.
    const int lastPage = total > 0 ? (total - 1) / QPageProxyModel::kPageRows : 0;
    const int lastChunk = lastPage * QPageProxyModel::kPageRows / 100 * 100;
    const char* const kCount = "select count(*) from sys_log";
    // Newest first, with id breaking ties in time so that chunk boundaries are stable.
    const char* const kChunk = "select * from sys_log order by time desc,id desc limit ? offset ?";

    // Captured by the export case: they outlive the runs.
    const QString csv = work.filePath(QStringLiteral("export.csv"));
    const QString baseline = work.filePath(QStringLiteral("baseline.csv"));
    std::vector<_CASE> cases;
    // The log cases need the sqlite3 shell for the export baseline; without it the program stops
    // with status 2 before any timing.
    if (wanted.contains(QLatin1String("log"))) {
        cases.push_back({"log-first-page", 1.3,
                         [&] {
                             QSysLogModel model;
                             model.setQuery(conn.database());
                             QPageProxyModel proxy;
                             proxy.setSourceModel(&model);
                             ShowPage(proxy, 0);
                         },
                         [&] {
                             // Counts the log and reads its first 100-row chunk.
                             raw.Run(kCount);
                             raw.Run(kChunk, {}, {100, 0});
                         }});
        cases.push_back({"log-last-page", 1.3,
                         [&] {
                             QSysLogModel model;
                             model.setQuery(conn.database());
                             QPageProxyModel proxy;
                             proxy.setSourceModel(&model);
                             ShowPage(proxy, 0);
                             // The first page is shown before the last, as the page opens on page
                             // 0.
                             ShowPage(proxy, proxy.PageCount() - 1);
                         },
                         [&] {
                             raw.Run(kCount);
                             raw.Run(kChunk, {}, {100, 0});
                             // The last chunk reads only the rows that remain: 1234 rows with the
                             // chunk at 1200 read 34.
                             raw.Run(kChunk, {}, {std::min(100, total - lastChunk), lastChunk});
                         }});
        // The history of a group: its events are found by one pass over the log.
        QString groupId;
        {
            QSqlQuery q(conn.database());
            // The group is the one in the newest log entry of type 2.
            if (q.exec(
                    QStringLiteral("select group_id from sys_log where type=2 order by id desc limit 1")) &&
                q.next())
                groupId = q.value(0).toString();
        }
        cases.push_back(
            {"log-group-history", 1.3,
             [&, groupId] {
                 QVector<_GROUP_LOG_EVENT> events;
                 CGroupHistory::Load(conn.database(), groupId, events);
             },
             [&, groupId] {
                 // The unary plus on time stops SQLite from taking the ordering from an index on
                 // time.
                 raw.Run("select id, type, level, time, user_name, des_txt from sys_log where group_id = ? "
                         "and type in (?, ?, ?) order by +time desc, id desc",
                         {groupId.toUtf8()}, {1, 2, 3});
             }});
        if (shell.isEmpty()) {
            std::fprintf(stderr, "no sqlite3 shell for the export baseline\n");
            return 2;
        }
        // The export's goal is 2.0 against the sqlite3 shell writing the whole table as CSV with a
        // header line.
        cases.push_back({"log-export", 2.0,
                         [&] {
                             QSysLogExporter exporter(dbPath, csv);
                             if (!exporter.Run())
                                 std::fprintf(stderr, "export failed: %s\n", qPrintable(exporter.ErrorString()));
                         },
                         [&] {
                             QProcess p;
                             p.setStandardOutputFile(baseline);
                             p.start(shell, {QStringLiteral("-csv"), QStringLiteral("-header"), dbPath,
                                             QStringLiteral("select * from sys_log")});
                             // Waits with no timeout, so a shell that hangs stops the benchmark.
                             p.waitForFinished(-1);
                         }});
    }
    // Declared outside the block so the widget outlives the cases that call it by reference.
    std::unique_ptr<QHomeWidget> home;
    if (wanted.contains(QLatin1String("home"))) {
        // The slot counts come from the service; here a fixed answer, so both
        // sides time the same database work.
        QDiscCabinetSdk::Instance()->SetPostFunction(
            [](const QString&, const QString&) { return QStringLiteral("{\"error_code\":0,\"total\":720,\"used\":300}"); });
        home = std::make_unique<QHomeWidget>();
        // Both refresh timers are stopped so that only the timed calls query the database.
        home->RefreshTimer()->stop();
        home->StatisticsWidget()->RefreshTimer()->stop();
        home->resize(1200, 800);
        home->show();
        for (int i = 0; i < 10; ++i)
            app.processEvents();
        // The overdue condition takes the cutoff once here; the lent statement takes it twice in
        // its order terms.
        const QString statistics =
            QStringLiteral("SELECT TOTAL(disc_count), COUNT(*), TOTAL(CASE WHEN lend_status=1 THEN disc_count END), "
                           "TOTAL(CASE WHEN %1 THEN disc_count END) FROM disc_group WHERE is_del=0")
                .arg(COverdueRule::SqlCondition());
        const QString lent =
            QStringLiteral("SELECT * FROM disc_group WHERE lend_status=1 AND is_del=0 ORDER BY ") +
            COverdueRule::SqlOverdueFirst() + QStringLiteral(", time DESC LIMIT ?");
        cases.push_back({"home-refresh", 1.2,
                         [&] {
                             home->sltQuery();
                             home->StatisticsWidget()->sltQuery();
                         },
                         [&, statistics, lent] {
                             // The C API side runs the newest 20 groups, the 20 lent groups with
                             // overdue first, and the statistics.
                             raw.Run("SELECT * FROM disc_group WHERE is_del=0 ORDER BY time DESC LIMIT ?", {}, {20});
                             const QByteArray cutoff = COverdueRule::Cutoff().toUtf8();
                             raw.Run(lent.toUtf8().constData(), {cutoff, cutoff}, {20});
                             raw.Run(statistics.toUtf8().constData(), {cutoff});
                         }});
    }

    // Captured by the slot map case: they outlive the runs.
    std::vector<QByteArray> cabinets;
    // The statements come from the model itself, so both sides run the same SQL.
    const QByteArray slotsSql = QSlotMapModel::SlotsStatement().toUtf8();
    const QByteArray groupsSql = QSlotMapModel::GroupsStatement().toUtf8();
    if (wanted.contains(QLatin1String("slotmap"))) {
        // The busiest cabinets, each opened as the dialog opens it: the model
        // loaded and every cell read as the view paints it.
        {
            QSqlQuery busiest(conn.database());
            // The twenty cabinets with the most live positions, most first.
            busiest.exec(QStringLiteral("select c.cabinet_guid from cabinet c join cabinet_position p "
                                        "on p.slot_guid=c.slot_guid where p.is_del=0 "
                                        "group by c.cabinet_guid order by count(*) desc limit 20"));
            while (busiest.next())
                cabinets.push_back(busiest.value(0).toString().toUtf8());
        }
        // No such cabinet means nothing to time, so the program stops with status 2.
        if (cabinets.empty()) {
            std::fprintf(stderr, "no cabinet with positions for the slot map\n");
            return 2;
        }
        cases.push_back({"slotmap-open-20-cabinets", 1.5,
                         [&] {
                             for (const QByteArray& guid : cabinets) {
                                 QSlotMapModel model;
                                 model.Load(conn.database(), QString::fromUtf8(guid));
                                 for (int row = 0; row < model.rowCount(); ++row) {
                                     for (int col = 0; col < model.columnCount(); ++col) {
                                         const QModelIndex index = model.index(row, col);
                                         // Five roles per cell, as the dialog's view asks for.
                                         for (int role : {int(Qt::DisplayRole), int(Qt::BackgroundRole),
                                                          int(Qt::ForegroundRole), int(QSlotMapModel::ROLE_FILL),
                                                          int(QSlotMapModel::ROLE_FLAGS)})
                                             model.data(index, role);
                                     }
                                 }
                             }
                         },
                         [&] {
                             for (const QByteArray& guid : cabinets) {
                                 // Each cabinet runs the slots and the groups statement, each with
                                 // the cabinet guid bound.
                                 raw.Run(slotsSql.constData(), {guid});
                                 raw.Run(groupsSql.constData(), {guid});
                             }
                         }});
    }

    // Each run names what it measured on: the log for the log and home
    // cases, the cabinets for the slot map.
    const bool bLogCases = std::any_of(cases.begin(), cases.end(),
                                       [](const _CASE& c) { return std::strncmp(c.name, "slotmap", 7) != 0; });
    if (bLogCases)
        std::printf("# %d log rows; median of %d runs\n", total, runs);
    if (!cabinets.empty())
        std::printf("# slot map of the %d busiest cabinets; median of %d runs\n", int(cabinets.size()), runs);
    int status = 0;
    for (const _CASE& c : cases) {
        std::vector<double> client, rawMs;
        // Alternate, so that the page cache serves both alike.
        for (int i = 0; i < runs; ++i) {
            client.push_back(TimeMs(c.client));
            rawMs.push_back(TimeMs(c.raw));
        }
        const double cm = Median(client);
        const double rm = Median(rawMs);
        // A C API median of 0 gives a ratio of 0, which never misses the goal.
        const double ratio = rm > 0 ? cm / rm : 0;
        std::printf("%s %.1f %.1f %.2f <=%.2f\n", c.name, cm, rm, ratio, c.goal);
        // Flushed after each case so results appear as they finish even when output is piped.
        std::fflush(stdout);
        if (ratio > c.goal)
            status = 1;
    }
    return status;
}
