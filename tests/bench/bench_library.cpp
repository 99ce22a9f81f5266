// Speed of the disc library page on a large cabinet database: the client's
// model (Qt SQL, bound statements) against the same statements through the
// SQLite C API, in the same run, and so a label scanned into the pick list;
// and the resident memory the open page adds.
//   bench_library DB [--runs N] [--keyword TEXT] [--name TEXT]
// Prints "name client_ms raw_ms ratio goal" lines; exit status 1 when a goal
// is missed, 2 when the database cannot be used.
#include "BenchKit.h"

#include "config/CabinetDb.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/OverdueRule.h"
#include "model/UserMgr.h"
#include "pages/QDiscWidget.h"
#include "pages/QGroupListPager.h"
#include "pages/QGroupScanTicker.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "sdk/PooledConnection.h"
#include "widgets/QPageProxyModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using BenchKit::Median;
using BenchKit::TimeMs;

// A case fails when the client's median is more than 1.5 times the C API median; for example 30 ms
// against 18 ms gives a ratio of 1.67, which sets exit status 1.
constexpr double kGoalRatio = 1.5;
constexpr double kGoalMemoryMb = 20.0;

// Takes the second field of /proc/self/statm, the resident size in pages, counting each page as
// 4096 bytes; for example 5120 pages give 20.0. Returns 0 when the file cannot be opened or has
// fewer than two fields, so both readings of the memory check are then 0.
double RssMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// The same statements as the client, through the C API.
class CRaw : public BenchKit::CRawDb
{
public:
    // Opened read-write rather than with the read-only default; the keyword case creates and fills
    // a temp table through this connection.
    explicit CRaw(const QString& path) : CRawDb(path, SQLITE_OPEN_READWRITE) {}

    // Count, one page of groups and each group's discs, keywords and slots.
    // order: the ORDER BY terms; orderValues: its bound texts.
    void Page(const QByteArray& where, const std::vector<QByteArray>& values, int offset, bool count,
              const QByteArray& order = "time desc", const std::vector<QByteArray>& orderValues = {})
    {
        // Only the first page of a case asks for the count; the later pages of the same case pass
        // false, as the client counts once per search.
        if (count)
            Run(("select count(*) from disc_group" + where).constData(), values);
        // Run collects column 0 by default, so each entry is the first column of a group row, used
        // below as the group id.
        std::vector<QByteArray> ids;
        // Values bind in the order of the ? marks: the where values, then the order values, then
        // limit and offset as integers.
        std::vector<QByteArray> pageValues = values;
        pageValues.insert(pageValues.end(), orderValues.begin(), orderValues.end());
        // A page is always 20 groups.
        Run(("select * from disc_group" + where + " order by " + order + " limit ? offset ?").constData(),
            pageValues, {20, offset}, &ids);
        // Up to five statements per group on the page: its discs, its keywords, its positions, the
        // cabinets of those slots and the connection of the last cabinet.
        for (const QByteArray& id : ids) {
            Run("select * from disc where group_id = ?", {id});
            Run("select disc_id, identifier, text from keyword where disc_id in "
                "(select disc_id from disc where group_id = ?)",
                {id});
            std::vector<QByteArray> pos;
            // Prepared here rather than through Run so that column 2 of each position row is kept;
            // those values are bound as slot guids in the cabinet statement.
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(m_db, "select * from cabinet_position where disc_group_id = ?", -1, &stmt,
                               nullptr);
            sqlite3_bind_text(stmt, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                pos.push_back(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))));
            sqlite3_finalize(stmt);
            // A group without positions skips the cabinet and connection statements.
            if (pos.empty())
                continue;
            // One placeholder per position; three positions give "?,?,?".
            QByteArray marks;
            for (size_t i = 0; i < pos.size(); ++i)
                marks += i ? ",?" : "?";
            std::vector<QByteArray> cabinets;
            // Column 1 of each cabinet row is kept, and the last one collected is bound as the
            // connect guid.
            Run(("select * from cabinet where slot_guid in (" + marks + ")").constData(), pos, {}, &cabinets,
                1);
            if (!cabinets.empty())
                Run("select * from cabinet_connect where connect_guid = ?", {cabinets.back()});
        }
    }

};

// One measured case: the printed name, the client's work and the C API work it is compared with,
// each run the same number of times.
struct _CASE
{
    const char* name;
    std::function<void()> client;
    std::function<void()> raw;
};

} // namespace

// Parses the arguments, points the client at the database, times every case client and C API in
// turn, then measures the memory the library page adds; returns 0, 1 for a missed goal or 2 for an
// unusable database.
int main(int argc, char** argv)
{
    // Keeps a platform the caller set and otherwise uses offscreen, so the widgets can be built
    // without a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Any argument that is not a recognised option becomes the database path, the last one
    // winning; an option given last without its value, such as a trailing "--runs", also becomes
    // the path.
    QStringList args = app.arguments().mid(1);
    int runs = 5;
    QString keyword;
    QString name;
    QString dbPath;
    for (int i = 0; i < args.size(); ++i) {
        // qMax keeps at least one run, so "--runs 0" or a non-number still times each case once.
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--keyword") && i + 1 < args.size())
            keyword = args.at(++i);
        else if (args.at(i) == QLatin1String("--name") && i + 1 < args.size())
            name = args.at(++i);
        else
            dbPath = args.at(i);
    }
    if (dbPath.isEmpty() || !QFile::exists(dbPath)) {
        std::fprintf(stderr, "usage: bench_library DB [--runs N] [--keyword TEXT] [--name TEXT]\n");
        return 2;
    }

    // The temporary directory is the working directory and the log location, so files the client
    // writes land there and go with it at exit.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    ZKBSdk::CLogger::Instance()->Init("bench_library", work.path().toStdString(), ZKBSdk::LL_ERROR,
                                      ZKBSdk::LOG_PRINT_FILE);
    // The database path is set before the pool is created, and the pool before the keyword
    // templates and current user are set up.
    ZKBSdk::CPathConfig::SetCabinetDbPath(dbPath.toStdString());
    CCabinetDb::InitPool();
    QKeyWordTemplateMgr::Instance()->Init();
    QUserMgr::Instance()->setCurUser(QStringLiteral("admin"));

    CRaw raw(dbPath);
    if (!raw.ok())
        return 2;
    // A common word: the start of the first keyword and of the newest name.
    {
        // Default search words come from the data itself: the first two characters of the first
        // keyword and of the newest live group's name, unless given on the command line.
        QPooledConnection conn(DB_CABINET);
        QSqlQuery q(conn.database());
        if (keyword.isEmpty() && q.exec(QStringLiteral("select text from keyword order by rowid limit 1")) &&
            q.next())
            keyword = q.value(0).toString().left(2);
        if (name.isEmpty() &&
            q.exec(QStringLiteral("select name from disc_group where is_del=0 order by time desc limit 1")) &&
            q.next())
            name = q.value(0).toString().left(2);
    }

    // The page's first paint: count, then the first 20 groups with their details.
    // The page as a view shows it: a search, then the pages asked for
    // (-1 the last), every cell of their rows read.
    const auto showPages = [](const QSqlDatabase& db, const _DISC_CRITERIA& criteria, const QList<int>& pages,
                              bool lentTab = false) {
        // The lent tab sets both lent-only and overdue-first on the model before the query and
        // search run.
        QDiscMgrModel model;
        model.m_bLentOnly = lentTab;
        model.m_bOverdueFirst = lentTab;
        model.setQuery(db, QDiscMgrModel::HEADER_LIBRARY);
        model.Search(criteria);
        QPageProxyModel proxy;
        proxy.setSourceModel(&model);
        for (int page : pages) {
            // A page of -1 becomes the last page, PageCount() - 1, so "{0, -1}" shows the first
            // page and then the last.
            proxy.SetPage(page < 0 ? proxy.PageCount() - 1 : page);
            // Reading every cell makes the model fetch and format everything a view would paint
            // for the page.
            for (int row = 0; row < proxy.rowCount(); ++row)
                for (int col = 0; col < proxy.columnCount(); ++col)
                    proxy.data(proxy.index(row, col));
        }
    };
    // One pooled connection serves every client case and both row probes.
    QPooledConnection conn(DB_CABINET);
    const QByteArray live(" where is_del=0");
    // Percent signs on both sides make a contains match; keyword "An" gives "%An%".
    const QByteArray likeKeyword = ("%" + keyword + "%").toUtf8();
    const QByteArray likeName = ("%" + name + "%").toUtf8();
    int total = 0;
    {
        // The probe counts the live groups as the library header sees them, and that total sets
        // the last page below.
        QDiscMgrModel probe;
        probe.setQuery(conn.database(), QDiscMgrModel::HEADER_LIBRARY);
        total = probe.rowCount();
    }
    // Start of the last 20-row page: 1234 groups give (1233 / 20) * 20 = 1220, a page of 14 rows;
    // no groups give 0.
    const int lastOffset = total > 0 ? (total - 1) / 20 * 20 : 0;

    _DISC_CRITERIA byKeyword;
    byKeyword.strKeyWord = keyword;
    _DISC_CRITERIA byName;
    byName.strGroupName = name;
    std::vector<_CASE> cases;
    cases.push_back({"library-open-first-page", [&] { showPages(conn.database(), {}, {0}); },
                     [&] { raw.Page(live, {}, 0, true); }});
    // The client shows pages 0 and 1 from one search, so the C API side counts once and reads
    // offsets 0 and 20.
    cases.push_back({"library-second-page",
                     [&] {
                         showPages(conn.database(), {}, {0, 1});
                     },
                     [&] {
                         raw.Page(live, {}, 0, true);
                         raw.Page(live, {}, 20, false);
                     }});
    cases.push_back({"library-last-page",
                     [&] {
                         showPages(conn.database(), {}, {0, -1});
                     },
                     [&] {
                         raw.Page(live, {}, 0, true);
                         raw.Page(live, {}, lastOffset, false);
                     }});
    cases.push_back(
        {"library-keyword-search", [&] { showPages(conn.database(), byKeyword, {0}); },
         [&] {
             // The temp table holds the matching group ids and is emptied at each run so every run
             // does the same work; its primary key with "insert or ignore" drops repeated ids.
             raw.Run("create temp table if not exists bench_match (group_id text primary key)", {});
             raw.Run("delete from temp.bench_match", {});
             raw.Run("insert or ignore into temp.bench_match select distinct group_id from disc where "
                     "disc_id in (select disc_id from keyword where text like ?)",
                     {likeKeyword});
             // The page is then restricted to the matched groups, with its count, as on a first
             // page.
             raw.Page(" where is_del=0 and group_id in (select group_id from temp.bench_match)", {}, 0, true);
         }});
    // The single like value binds into both the count and the page statement.
    cases.push_back({"library-name-search", [&] { showPages(conn.database(), byName, {0}); },
                     [&] { raw.Page(" where is_del=0 and name like ?", {likeName}, 0, true); }});

    // The lent tab: overdue groups first, which sorts every lent group.
    cases.push_back({"library-lent-overdue-first-page", [&] { showPages(conn.database(), {}, {0}, true); },
                     [&] {
                         // The cutoff is passed twice as the order values of the overdue-first
                         // terms, after the where clause, which binds none.
                         const QByteArray cutoff = COverdueRule::Cutoff().toUtf8();
                         raw.Page(" where is_del=0 and lend_status=1", {}, 0, true,
                                  COverdueRule::SqlOverdueFirst().toUtf8() + ", time desc", {cutoff, cutoff});
                     }});

    // A scanned label in the take-out dialog: the pick list open (counted),
    // then the group of the label found, its row counted and its page read.
    const QByteArray inCabinet(" where is_del=0 and lend_status=0");
    // Returns the group id and sn of the row at this offset in the pick order, newest first among
    // live groups in the cabinet, or two empty strings when there is none.
    const auto pickRow = [&](int offset) {
        QSqlQuery q(conn.database());
        q.prepare(QStringLiteral("select group_id, sn from disc_group where is_del=0 and lend_status=0 "
                                 "order by time desc limit 1 offset ?"));
        q.addBindValue(offset);
        return q.exec() && q.next() ? std::make_pair(q.value(0).toString(), q.value(1).toString())
                                    : std::make_pair(QString(), QString());
    };
    int inTotal = 0;
    {
        // The probe counts the pick list rows, which sets the middle row scanned below.
        QDiscMgrModel probe;
        probe.setQuery(conn.database(), QDiscMgrModel::HEADER_PICK);
        inTotal = probe.rowCount();
    }
    // Adds one scan case: the label to scan, the offset of its group in the pick list and whether
    // the scan should tick it.
    const auto scanCase = [&](const char* caseName, const QString& label, int offset, bool found) {
        const QByteArray id = pickRow(offset).first.toUtf8();
        const QByteArray bytes = label.toUtf8();
        // Start of the model chunk that holds the row; for example offset 537 with chunks of 100
        // rows gives 500.
        const int chunk = offset - offset % QDiscMgrItem::kChunkRows;
        const auto client = [&conn, label, found]() {
            QDiscMgrModel model;
            model.setQuery(conn.database(), QDiscMgrModel::HEADER_PICK);
            // The row count is asked for before the scan, as the opening pick list counts its
            // rows.
            model.rowCount();
            QLineEdit field;
            QLabel line;
            QGroupScanTicker ticker(2, &model, conn.database(), &field, &line);
            // A result other than the expected one prints the status line's text to stderr; it
            // does not change the exit status.
            const bool ticked = ticker.Scan(label) == QGroupScanTicker::SCAN_TICKED;
            if (ticked != found)
                std::fprintf(stderr, "scan of %s: %s\n", qPrintable(label), qPrintable(line.text()));
        };
        // Everything but the connection is captured by value, since the case outlives this call.
        const auto rawRun = [&raw, inCabinet, id, bytes, chunk, found]() {
            raw.Run(("select count(*) from disc_group" + inCabinet).constData(), {});
            // Looks the label up as a group id, sn or name; groups in the cabinet sort first and
            // at most two rows come back.
            raw.Run("select group_id, name, sn, lend_status from disc_group where is_del=0 and "
                    "(group_id = ? or sn = ? or name = ?) order by lend_status = ? desc limit 2",
                    {bytes, bytes, bytes}, {0});
            // An unknown label stops after the lookup, as the client finds nothing to place.
            if (!found)
                return;
            std::vector<QByteArray> time;
            // The found group's time locates its row: the count of newer rows plus those with the
            // same time places it in the list.
            raw.Run(("select time from disc_group" + inCabinet + " and group_id = ?").constData(), {id}, {},
                    &time);
            if (time.empty())
                return;
            raw.Run(("select count(*) from disc_group" + inCabinet + " and time > ?").constData(),
                    {time.front()});
            raw.Run(("select count(*) from disc_group" + inCabinet + " and time = ?").constData(),
                    {time.front()});
            // Then the chunk holding that row is read with its details, without another count.
            raw.Page(inCabinet, {}, chunk, false);
        };
        cases.push_back({caseName, client, rawRun});
    };
    // Scans the sn of the second pick row, which lies on the first page.
    scanCase("pick-scan-tick-first-page", pickRow(1).second, 1, true);
    scanCase("pick-scan-tick-middle", pickRow(inTotal / 2).second, inTotal / 2, true);
    // The offset here only feeds pickRow; with found false the C API side stops after its lookup.
    scanCase("pick-scan-unknown-label", QStringLiteral("NO-SUCH-LABEL"), 0, false);

    std::printf("# %d live groups; keyword \"%s\", name \"%s\"; median of %d runs\n", total,
                keyword.toUtf8().constData(), name.toUtf8().constData(), runs);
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
        std::printf("%s %.1f %.1f %.2f <=%.2f\n", c.name, cm, rm, ratio, kGoalRatio);
        if (ratio > kGoalRatio)
            status = 1;
    }

    // Memory: the real page, shown with its first page, against none. The
    // client without the page still shows its window, so fonts, style and
    // views are warmed up by a stand-in window first.
    QWidget window;
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("光盘库管理 当前1/1页 共0条记录"), &window));
        auto* view = new QTreeView(&window);
        auto* model = new QStandardItemModel(&window);
        model->appendRow(new QStandardItem(QStringLiteral("光盘组名称 入库人 借出时间")));
        view->setModel(model);
        layout->addWidget(view);
        layout->addWidget(new QLineEdit(QStringLiteral("关键字"), &window));
        window.resize(1200, 800);
        window.show();
        // Twenty event rounds let the window paint and settle before the baseline is read.
        for (int i = 0; i < 20; ++i)
            app.processEvents();
    }
    const double before = RssMb();
    {
        // The select delay is set to 0 before the page is built.
        QGroupListPager::SetSelectDelayMs(0);
        QDiscWidget page(QDiscWidget::DISC_WIDGET_ALL);
        page.resize(1200, 800);
        page.show();
        for (int i = 0; i < 20; ++i)
            app.processEvents();
        // Measured while the page is still alive; it is destroyed at the end of this block.
        const double with = RssMb();
        std::printf("library-page-memory-mb %.1f %.1f +%.1f <=+%.0f\n", with, before, with - before,
                    kGoalMemoryMb);
        if (with - before > kGoalMemoryMb)
            status = 1;
    }
    return status;
}
