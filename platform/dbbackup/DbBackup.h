#pragma once

#include <string>

struct sqlite3;

// Backup and restore of the cabinet database with SQLite's online backup
// API, so that a copy is consistent while the service writes and a restore
// never leaves a half-written or unchecked database in place.
class CDbBackup
{
public:
    // Result codes; they are printed as one digit after "exit: ".
    enum Result
    {
        RESULT_OK = 0,
        RESULT_USAGE = 1,       // wrong command line
        RESULT_NO_SOURCE = 2,   // the file to read is missing or unreadable
        RESULT_NOT_CABINET = 3, // not an intact cabinet database
        RESULT_NO_TARGET = 4,   // the file to write cannot be created
        RESULT_COPY_FAILED = 5, // copying failed (busy database, I/O error)
    };

    // Copies database into a new file target (replaced only once the copy is checked).
    Result Backup(const std::string& database, const std::string& target);
    // Puts the content of backup into database after one quick check of the
    // backup, copying straight into the live file.
    Result Restore(const std::string& backup, const std::string& database);

    // Short reason of the last failure, free of paths (printed before the exit line).
    const std::string& Reason() const { return m_strReason; }
    // Longer description of the last failure with paths and SQLite messages.
    const std::string& Detail() const { return m_strDetail; }

    // How long a busy database is waited for, in milliseconds.
    void SetBusyWaitMs(int ms) { m_nBusyWaitMs = ms; }

private:
    Result Fail(Result result, const std::string& reason, const std::string& detail);
    // Opens an existing file; readOnly never writes to it.
    sqlite3* OpenExisting(const std::string& path, bool readOnly);
    // Copies every page of src into dst, waiting while either is busy.
    bool CopyDatabase(sqlite3* src, sqlite3* dst, std::string& error);
    // Empty text when the database passes SQLite's quick check, else the first problem.
    std::string QuickCheck(sqlite3* db);
    // Whether SQLite reads the header and the schema of the file.
    bool OpensAsDatabase(sqlite3* db);
    // Empty text when every table and column of the cabinet layout is present.
    std::string CheckLayout(sqlite3* db);
    // Copies from into a fresh file at path (rollback journal, no WAL),
    // checked afterwards when check is set; nothing is left at path on failure.
    Result CopyToNewFile(sqlite3* from, const std::string& path, bool check);

    std::string m_strReason;
    std::string m_strDetail;
    int m_nBusyWaitMs = 20000;
};
