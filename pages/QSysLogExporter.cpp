/*
 * Exports the sys_log table of a SQLite file to a CSV file in GBK. Characters GBK lacks are
 * written as hexadecimal character references. Rows are streamed into a buffer that is written out
 * in chunks of about 1 MiB. Cancellation and progress are checked every kRowsPerCheck rows. The
 * output goes through QSaveFile, so the target file is replaced only by a committed, complete
 * export. Each Run opens its own uniquely named connection and removes it afterwards.
 */
#include "pages/QSysLogExporter.h"

#include "sdk/Logger.h"

#include <QAtomicInteger>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextCodec>
#include <QVariant>

#include <vector>

namespace {

// GBK bytes of every BMP character: 0 = not in GBK, else the bytes with the
// count in the top byte. Built once from Qt's codec; a table keeps the
// export of a large log fast.
const std::vector<quint32>& GbkTable()
{
    // A function-local static is initialised once, even when first reached from several threads.
    static const std::vector<quint32> table = [] {
        std::vector<quint32> t(0x10000, 0);
        for (quint32 c = 0; c < 0x80; ++c)
            t[c] = (1u << 24) | c;
        QTextCodec* codec = QTextCodec::codecForName("GBK");
        if (!codec) {
            LOG_ERROR << "no GBK codec: non-ASCII text is written as character references";
            return t;
        }
        for (quint32 c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c < 0xE000)
                continue; // surrogates: never a character of their own
            const QString one(QChar(static_cast<ushort>(c)));
            QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
            const QByteArray bytes = codec->fromUnicode(one.constData(), 1, &state);
            // A character is kept only if it encodes to one or two bytes and decodes back to
            // itself; lossy mappings fall through to references.
            if (state.invalidChars || bytes.isEmpty() || bytes.size() > 2 || codec->toUnicode(bytes) != one)
                continue;
            quint32 v = static_cast<quint8>(bytes.at(0));
            if (bytes.size() == 2)
                v = (v << 8) | static_cast<quint8>(bytes.at(1));
            // Bytes b1 b2 are stored as (2<<24)|(b1<<8)|b2, and a single byte b as (1<<24)|b.
            t[c] = (quint32(bytes.size()) << 24) | v;
        }
        return t;
    }();
    return table;
}

void AppendReference(QByteArray& out, uint codePoint)
{
    out += "&#x";
    // Code point 0x1F600 is written as "&#x1F600;".
    out += QByteArray::number(codePoint, 16).toUpper();
    out += ';';
}

// Appends the GBK form of text to out.
void AppendGbk(QByteArray& out, const QString& text)
{
    const std::vector<quint32>& table = GbkTable();
    const QChar* p = text.constData();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const ushort u = p[i].unicode();
        if (u < 0x80) {
            // "&#x" of the text itself must not read back as a reference.
            if (u == '&' && i + 2 < n && p[i + 1] == QLatin1Char('#') && p[i + 2] == QLatin1Char('x'))
                out += "&#x26;";
            else
                out += static_cast<char>(u);
            continue;
        }
        // A valid surrogate pair becomes one reference for the whole code point. A lone surrogate
        // has a 0 table entry and gets a reference of its own.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1].unicode())) {
            AppendReference(out, QChar::surrogateToUcs4(u, p[i + 1].unicode()));
            ++i;
            continue;
        }
        const quint32 v = table[u];
        if (v == 0) {
            AppendReference(out, u);
        } else if ((v >> 24) == 2) {
            out += static_cast<char>((v >> 8) & 0xFF);
            out += static_cast<char>(v & 0xFF);
        } else {
            out += static_cast<char>(v & 0xFF);
        }
    }
}

bool NeedsQuotes(const QString& value)
{
    for (const QChar c : value) {
        const ushort u = c.unicode();
        if (u == ',' || u == '"' || u == '\n' || u == '\r')
            return true;
    }
    return false;
}

// Fields containing a comma, quote, CR or LF are quoted with inner quotes doubled, so a"b is
// written as "a""b".
void AppendField(QByteArray& out, const QString& value)
{
    if (!NeedsQuotes(value)) {
        AppendGbk(out, value);
        return;
    }
    out += '"';
    AppendGbk(out, QString(value).replace(QLatin1Char('"'), QLatin1String("\"\"")));
    out += '"';
}

constexpr int kFlushBytes = 1 << 20;
constexpr int kRowsPerCheck = 2000;

} // namespace

QSysLogExporter::QSysLogExporter(const QString& strDbPath, const QString& strFilePath, QObject* parent)
    : QObject(parent), m_strDbPath(strDbPath), m_strFilePath(strFilePath)
{
}

// Applies the same quoting rule as the export but returns text instead of GBK bytes.
QString QSysLogExporter::CsvField(const QString& value)
{
    if (!NeedsQuotes(value))
        return value;
    return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

QByteArray QSysLogExporter::ToGbk(const QString& text)
{
    QByteArray out;
    AppendGbk(out, text);
    return out;
}

QByteArray QSysLogExporter::FormatRecord(const QStringList& values)
{
    QByteArray out;
    for (int i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        AppendField(out, values.at(i));
    }
    out += "\r\n";
    return out;
}

bool QSysLogExporter::Run()
{
    static QAtomicInteger<int> s_nConnection;
    // The counter gives each Run a distinct connection name, so concurrent exports do not share or
    // replace each other's connection.
    const QString connection = QStringLiteral("syslog-export-%1").arg(s_nConnection.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(m_strDbPath);
        // The log is opened read-only and waits up to 5 seconds for a lock held by a writer.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        QSaveFile file(m_strFilePath);
        if (!db.open()) {
            m_strError = db.lastError().text();
            LOG_ERROR << "Failed to open database!" << m_strError;
        } else if (!file.open(QIODevice::WriteOnly)) {
            m_strError = file.errorString();
            LOG_ERROR << "create file fail.error: " << m_strFilePath << " " << m_strError;
        } else {
            ok = [&]() {
                QSqlQuery query(db);
                query.setForwardOnly(true);
                QStringList header;
                if (!query.exec(QStringLiteral("PRAGMA table_info(sys_log);"))) {
                    m_strError = query.lastError().text();
                    LOG_ERROR << "sql exec failed; info:" << m_strError;
                    return false;
                }
                // Column 1 of table_info is the column name, so the header follows the table's
                // column order.
                while (query.next())
                    header << query.value(1).toString();
                qint64 total = 0;
                // If the count fails, total stays 0 and progress stays at 0 until the final 100.
                if (query.exec(QStringLiteral("select count(*) from sys_log")) && query.next())
                    total = query.value(0).toLongLong();
                if (!query.exec(QStringLiteral("select * from sys_log"))) {
                    m_strError = query.lastError().text();
                    LOG_ERROR << "sql exec failed; info:" << m_strError;
                    return false;
                }
                QByteArray buffer = FormatRecord(header);
                buffer.reserve(kFlushBytes + 64 * 1024);
                const int columns = query.record().count();
                qint64 rows = 0;
                int lastPercent = -1;
                emit sigProgress(0);
                while (query.next()) {
                    for (int c = 0; c < columns; ++c) {
                        if (c)
                            buffer += ',';
                        AppendField(buffer, query.value(c).toString());
                    }
                    buffer += "\r\n";
                    if (buffer.size() >= kFlushBytes) {
                        if (file.write(buffer) != buffer.size())
                            break;
                        buffer.clear();
                    }
                    if (++rows % kRowsPerCheck == 0) {
                        if (m_bCancel)
                            return false;
                        // Progress is rows*100/total, so 4000 of 10000 rows gives 40; a signal is
                        // sent only when the percentage changes.
                        const int percent = total > 0 ? int(rows * 100 / total) : 0;
                        if (percent != lastPercent) {
                            lastPercent = percent;
                            emit sigProgress(percent);
                        }
                    }
                }
                // A step error ends the loop the same way as the last row would, so it is checked
                // here before anything is committed.
                if (query.lastError().isValid()) {
                    m_strError = query.lastError().text();
                    LOG_ERROR << "sql exec failed; info:" << m_strError;
                    return false;
                }
                if (m_bCancel)
                    return false;
                if (file.write(buffer) != buffer.size() || !file.commit()) {
                    m_strError = file.errorString();
                    LOG_ERROR << "write file fail.error: " << m_strFilePath << " " << m_strError;
                    return false;
                }
                emit sigProgress(100);
                return true;
            }();
            // Without a commit, QSaveFile discards its temporary file, and the existing target is
            // left as it was.
            if (!ok)
                file.cancelWriting();
        }
        db.close();
    }
    // Removal happens outside the block so the QSqlDatabase and QSqlQuery handles using this
    // connection are already gone.
    QSqlDatabase::removeDatabase(connection);
    return ok;
}
