/*
 * Backs up and restores the cabinet database with SQLite's online backup API. Backup copies the
 * source into a temporary file beside the target through CopyToNewFile, checks that copy with
 * QuickCheck and CheckLayout, and renames it over the target. Restore checks the backup first,
 * then either copies it page by page into an existing database SQLite can open, or builds a
 * temporary file and renames it into place, moving an unreadable old file and its side files
 * aside. Every failure passes through Fail, which leaves the texts that Reason() and Detail()
 * return.
 */
#include "DbBackup.h"

#include "CabinetSql.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "db.sqlite" gives ".", "/db" gives "/" and "data/db.sqlite" gives "data", so callers get a
// folder name that stat can test, never an empty string.
std::string DirectoryOf(const std::string& path)
{
    const std::string::size_type pos = path.find_last_of('/');
    if (pos == std::string::npos)
        return ".";
    if (pos == 0)
        return "/";
    return path.substr(0, pos);
}

// mkdir -p: the restore may be the first thing to run on a new machine.
bool MakeDirectories(const std::string& dir)
{
    // Recursion stops at "." or "/", which exist as folders; for "a/b/c" it makes a, then a/b,
    // then a/b/c.
    if (dir.empty() || IsDirectory(dir))
        return true;
    if (!MakeDirectories(DirectoryOf(dir)))
        return false;
    return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string TempName(const std::string& path, const char* tag)
{
    // Appends the tag and the process id: "/srv/cab.db" with ".part-" in process 812 gives
    // "/srv/cab.db.part-812". The name is in the same folder as the final file, so the later
    // rename stays on one file system.
    return path + tag + std::to_string(::getpid());
}

void RemoveFile(const std::string& path)
{
    // Also removes the journal and WAL side files SQLite keeps beside a database; a file that is
    // absent simply makes std::remove return nonzero.
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
}

std::string ErrorText(sqlite3* db)
{
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// Runs a statement and collects the first column of every row as text.
int QueryColumn(sqlite3* db, const std::string& sql, const std::string& arg, std::vector<std::string>& out)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // Only ?1 is bound, and only for a non-empty argument; statements without a parameter are
    // passed an empty string.
    if (!arg.empty())
        sqlite3_bind_text(stmt, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        out.push_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(stmt);
    // SQLITE_DONE means every row was read; any other code is returned, with the rows read until
    // then left in out.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

CDbBackup::Result CDbBackup::Fail(Result result, const std::string& reason, const std::string& detail)
{
    m_strReason = reason;
    m_strDetail = detail;
    return result;
}

sqlite3* CDbBackup::OpenExisting(const std::string& path, bool readOnly)
{
    sqlite3* db = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        m_strDetail = path + ": " + ErrorText(db);
        sqlite3_close(db);
        return nullptr;
    }
    // Every later statement on this handle waits up to m_nBusyWaitMs for another process's lock
    // instead of failing at once.
    sqlite3_busy_timeout(db, m_nBusyWaitMs);
    return db;
}

bool CDbBackup::CopyDatabase(sqlite3* src, sqlite3* dst, std::string& error)
{
    sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
    if (!backup) {
        error = ErrorText(dst);
        return false;
    }
    // One step copies everything within one read transaction of the source:
    // the copy is a consistent snapshot even while the service writes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nBusyWaitMs);
    int rc;
    // The backup step does not use the busy timeout, so BUSY and LOCKED are retried by hand every
    // 50 ms until the deadline; with the default 20000 ms that is about 400 attempts.
    while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Finish runs whatever happened, to release the backup object; the step code is judged first
    // because it names the actual cause.
    const int finishRc = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        error = std::string(sqlite3_errstr(rc)) + " (" + ErrorText(dst) + ")";
        return false;
    }
    if (finishRc != SQLITE_OK) {
        error = ErrorText(dst);
        return false;
    }
    return true;
}

std::string CDbBackup::QuickCheck(sqlite3* db)
{
    std::vector<std::string> rows;
    const int rc = QueryColumn(db, "PRAGMA quick_check", "", rows);
    if (rc != SQLITE_OK)
        return ErrorText(db);
    // A passing database yields exactly one row, "ok"; otherwise the first row returned is the
    // first problem found.
    if (rows.size() != 1 || rows.front() != "ok")
        return rows.empty() ? std::string("quick check gave no answer") : rows.front();
    return std::string();
}

bool CDbBackup::OpensAsDatabase(sqlite3* db)
{
    // Reads the header and the schema, the only pages of the old file the
    // copy depends on.
    std::vector<std::string> rows;
    return QueryColumn(db, "SELECT count(*) FROM sqlite_master", "", rows) == SQLITE_OK;
}

std::string CDbBackup::CheckLayout(sqlite3* db)
{
    // The expected layout is the schema itself, built in memory.
    sqlite3* model = nullptr;
    if (sqlite3_open(":memory:", &model) != SQLITE_OK ||
        sqlite3_exec(model, g_szCabinetSchemaSql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string error = "schema: " + ErrorText(model);
        sqlite3_close(model);
        return error;
    }
    std::vector<std::string> tables;
    QueryColumn(
        model, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
        "", tables);
    std::string problem;
    for (const std::string& table : tables) {
        std::vector<std::string> wanted;
        std::vector<std::string> present;
        QueryColumn(model, "SELECT name FROM pragma_table_info(?1)", table, wanted);
        const int rc = QueryColumn(db, "SELECT name FROM pragma_table_info(?1)", table, present);
        if (rc != SQLITE_OK) {
            problem = ErrorText(db);
            break;
        }
        if (present.empty()) {
            problem = "table " + table + " is missing";
            break;
        }
        // Only presence is tested: extra tables or columns, column order, types and indexes are
        // not compared, and the first problem found ends the loop.
        const std::set<std::string> have(present.begin(), present.end());
        for (const std::string& column : wanted) {
            if (!have.count(column)) {
                problem = "column " + table + "." + column + " is missing";
                break;
            }
        }
        if (!problem.empty())
            break;
    }
    sqlite3_close(model);
    return problem;
}

CDbBackup::Result CDbBackup::CopyToNewFile(sqlite3* from, const std::string& path, bool check)
{
    // Clears whatever an earlier run with the same process id left at this path, side files
    // included, so the copy starts from an empty file.
    RemoveFile(path);
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(path.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        const std::string error = ErrorText(copy);
        sqlite3_close(copy);
        RemoveFile(path);
        return Fail(RESULT_NO_TARGET, "cannot create the target file", path + ": " + error);
    }
    sqlite3_busy_timeout(copy, m_nBusyWaitMs);
    std::string error;
    if (!CopyDatabase(from, copy, error)) {
        sqlite3_close(copy);
        RemoveFile(path);
        // Damage in the source shows as an error code on the source handle or as a message such as
        // "not a database", which turns the result into 3 instead of 5.
        const int code = sqlite3_errcode(from);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT ||
            error.find("not a database") != std::string::npos || error.find("malformed") != std::string::npos)
            return Fail(RESULT_NOT_CABINET, "not an intact cabinet database", error);
        return Fail(RESULT_COPY_FAILED, "copying the database failed", error);
    }
    // A copy stands alone: no write-ahead log beside it.
    sqlite3_exec(copy, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    std::string problem;
    if (check) {
        problem = QuickCheck(copy);
        if (problem.empty())
            problem = CheckLayout(copy);
    }
    sqlite3_close(copy);
    // A copy that fails either check is deleted, so a rejected file never reaches the rename in
    // Backup.
    if (!problem.empty()) {
        RemoveFile(path);
        return Fail(RESULT_NOT_CABINET, "not an intact cabinet database", problem);
    }
    return RESULT_OK;
}

CDbBackup::Result CDbBackup::Backup(const std::string& database, const std::string& target)
{
    m_strReason.clear();
    m_strDetail.clear();
    if (!IsRegularFile(database))
        return Fail(RESULT_NO_SOURCE, "database file not found", database + ": no such file");
    // An empty target also lands here, and a folder is refused rather than written into.
    if (target.empty() || IsDirectory(target))
        return Fail(RESULT_NO_TARGET, "target is not a file name", target + ": is a folder");
    if (!IsDirectory(DirectoryOf(target)))
        return Fail(RESULT_NO_TARGET, "target folder not found", DirectoryOf(target) + ": no such folder");

    // Read-write so that a database in WAL mode opens without its -shm file;
    // nothing is written to it.
    sqlite3* src = OpenExisting(database, false);
    if (!src)
        src = OpenExisting(database, true);
    if (!src)
        return Fail(RESULT_NO_SOURCE, "database file cannot be opened", m_strDetail);

    const std::string temp = TempName(target, ".part-");
    // The existing target stays untouched until this checked copy is renamed over it.
    const Result result = CopyToNewFile(src, temp, true);
    sqlite3_close(src);
    if (result != RESULT_OK)
        return result;
    // rename swaps the file in one step, so a reader of target sees either the old or the new
    // file.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        RemoveFile(temp);
        return Fail(RESULT_NO_TARGET, "cannot write the target file", target + ": " + error);
    }
    return RESULT_OK;
}

CDbBackup::Result CDbBackup::Restore(const std::string& backup, const std::string& database)
{
    m_strReason.clear();
    m_strDetail.clear();
    if (!IsRegularFile(backup))
        return Fail(RESULT_NO_SOURCE, "backup file not found", backup + ": no such file");
    if (database.empty() || IsDirectory(database))
        return Fail(RESULT_NO_TARGET, "database is not a file name", database + ": is a folder");

    // One check of the backup before anything is touched. The quick check
    // walks every page of every table and index; what it leaves out, that
    // each index matches its table, would cost many times the copy.
    sqlite3* src = OpenExisting(backup, true);
    if (!src)
        return Fail(RESULT_NO_SOURCE, "backup file cannot be opened", m_strDetail);
    // Result 3 is decided here, before the database folder is created or any file is changed.
    std::string problem = QuickCheck(src);
    if (problem.empty())
        problem = CheckLayout(src);
    if (!problem.empty()) {
        sqlite3_close(src);
        return Fail(RESULT_NOT_CABINET, "backup is not an intact cabinet database", backup + ": " + problem);
    }

    const std::string dir = DirectoryOf(database);
    if (!MakeDirectories(dir)) {
        sqlite3_close(src);
        return Fail(RESULT_NO_TARGET, "database folder cannot be created", dir + ": " + std::strerror(errno));
    }

    // dst stays null both for a missing database and when OpenExisting fails, and either case
    // takes the replace-as-a-whole path below.
    sqlite3* dst = Exists(database) ? OpenExisting(database, false) : nullptr;
    if (dst && OpensAsDatabase(dst)) {
        // Straight into the live file, in one transaction: readers that keep
        // it open see either the old or the new content, never a mix, and a
        // failure leaves the old content. Every page is overwritten, so damage
        // beyond the schema does not matter.
        std::string error;
        const bool copied = CopyDatabase(src, dst, error);
        sqlite3_close(dst);
        sqlite3_close(src);
        if (!copied)
            return Fail(RESULT_COPY_FAILED, "database is busy or cannot be written", database + ": " + error);
        return RESULT_OK;
    }
    sqlite3_close(dst);

    // A missing database, or one SQLite cannot even open, is replaced as a
    // whole; a damaged one is kept beside it.
    const std::string temp = TempName(database, ".restore-");
    const Result result = CopyToNewFile(src, temp, false);
    sqlite3_close(src);
    if (result != RESULT_OK)
        return result;
    if (Exists(database)) {
        const std::string aside = database + ".damaged";
        RemoveFile(aside);
        // Each side file moves to the same suffix after ".damaged", e.g. cab.db-wal to
        // cab.db.damaged-wal, so a WAL stays with the file it belongs to.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            const std::string from = database + suffix;
            if (Exists(from) && std::rename(from.c_str(), (aside + suffix).c_str()) != 0) {
                const std::string error = std::strerror(errno);
                RemoveFile(temp);
                return Fail(RESULT_NO_TARGET, "damaged database cannot be moved aside", from + ": " + error);
            }
        }
    } else {
        // A stale log must never meet the new file.
        std::remove((database + "-wal").c_str());
        std::remove((database + "-shm").c_str());
        std::remove((database + "-journal").c_str());
    }
    // On failure the temporary file is removed and the old files remain under their ".damaged"
    // names.
    if (std::rename(temp.c_str(), database.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        RemoveFile(temp);
        return Fail(RESULT_NO_TARGET, "cannot write the database file", database + ": " + error);
    }
    return RESULT_OK;
}
