#pragma once

// What every benchmark program measures with: medians of wall times, and
// statements through the SQLite C API, the baseline the client is held to.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace BenchKit {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double TimeMs(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// A database through the C API.
class CRawDb
{
public:
    explicit CRawDb(const QString& path, int nFlags = SQLITE_OPEN_READONLY)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, nFlags, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~CRawDb() { sqlite3_close(m_db); }
    CRawDb(const CRawDb&) = delete;
    CRawDb& operator=(const CRawDb&) = delete;
    bool ok() const { return m_db != nullptr; }

    // Runs one statement with text and then integer values; every column of
    // every row is read as text, as the client reads them. Column nColumn of
    // each row goes to collected when given. Returns the rows, or -1.
    int Run(const char* sql, const std::vector<QByteArray>& texts = {}, const std::vector<int>& ints = {},
            std::vector<QByteArray>* collected = nullptr, int nColumn = 0)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return -1;
        int i = 1;
        for (const QByteArray& t : texts)
            sqlite3_bind_text(stmt, i++, t.constData(), t.size(), SQLITE_TRANSIENT);
        for (int n : ints)
            sqlite3_bind_int(stmt, i++, n);
        int rows = 0;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            ++rows;
            const int cols = sqlite3_column_count(stmt);
            for (int c = 0; c < cols; ++c)
                sqlite3_column_text(stmt, c);
            if (collected)
                collected->push_back(
                    QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, nColumn))));
        }
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE ? rows : -1;
    }

protected:
    sqlite3* m_db = nullptr;
};

} // namespace BenchKit
