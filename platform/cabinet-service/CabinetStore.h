#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <mutex>

// The cabinet database file of the service: creates and seeds it when new,
// and hands each thread its own connection (a Qt SQL connection belongs to
// the thread that opened it).
class CCabinetStore
{
public:
    explicit CCabinetStore(const QString& strPath);
    ~CCabinetStore();
    CCabinetStore(const CCabinetStore&) = delete;
    CCabinetStore& operator=(const CCabinetStore&) = delete;

    // Creates the folder and the tables when missing, seeds a new database
    // (*pbNew tells whether it was) and switches it to WAL so readers never
    // wait for the service.
    bool Prepare(QString* pError, bool* pbNew = nullptr);
    // The connection of the calling thread, opened on first use.
    QSqlDatabase Database();
    // Closes every connection; the threads that used them must have ended.
    void CloseAll();

    const QString& Path() const { return m_strPath; }
    // "yyyy-MM-dd hh:mm:ss", the time form of every table.
    static QString NowText();
    // Runs a script of statements separated by ";" (quotes and comments respected).
    static bool ExecScript(QSqlDatabase& db, const QString& strScript, QString* pError);
    static QStringList SplitScript(const QString& strScript);

private:
    QString m_strPath;
    std::mutex m_mutex;
    QStringList m_listConnections;
};
