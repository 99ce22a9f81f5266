#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

// Writes the whole of table sys_log to a CSV file in GBK, off the interface
// thread: Run() opens its own connection to the database file, so it may
// run in any thread; Cancel() may be called from any other.
//
// The file follows RFC 4180: records end in CRLF, and a value holding a
// comma, a double quote or a line break is quoted with its quotes doubled.
// A character that GBK cannot hold is written as "&#xHHHH;" (its code point
// in hex); a literal "&#x" in the text gets its "&" written as "&#x26;", so
// reading back, each "&#x...;" stands for exactly one character. The file
// appears under its name only when complete: it is written to a temporary
// file that is renamed at the end, and removed on cancel or failure.
class QSysLogExporter : public QObject
{
    Q_OBJECT
public:
    QSysLogExporter(const QString& strDbPath, const QString& strFilePath, QObject* parent = nullptr);

    // True when the file was written in full.
    bool Run();
    void Cancel() { m_bCancel = true; }
    bool IsCancelled() const { return m_bCancel; }
    QString ErrorString() const { return m_strError; }

    // One CSV value, quoted when RFC 4180 asks for it.
    static QString CsvField(const QString& value);
    // GBK bytes of a text; what GBK cannot hold is written as "&#xHHHH;".
    static QByteArray ToGbk(const QString& text);
    // One record: the values quoted as needed, joined by commas, with CRLF.
    static QByteArray FormatRecord(const QStringList& values);

signals:
    // 0 to 100, now and then while rows are written.
    void sigProgress(int nPercent);

private:
    QString m_strDbPath;
    QString m_strFilePath;
    QString m_strError;
    std::atomic<bool> m_bCancel{false};
};
