/*
 * Keeps an in-memory list of keyword templates loaded from the keyword_template table. Adds, edits
 * and deletes are written to the table first, and the list changes only after the write succeeds.
 * Writes go through ExecWrite, which retries a failed statement with a pause between attempts;
 * SetRetryWaitFunction can replace that pause for every instance. Scanned QR texts are parsed into
 * one value for each QR-type template by finding the template's child key in the text and cutting
 * out what follows it. Lookups scan the list in load order and return the first match.
 */
#include "model/KeyWordTemplateMgr.h"

#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"

#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>
#include <QVariant>

namespace {

// A function-local static, so one wait function serves every manager; it stays empty until
// SetRetryWaitFunction sets one.
QKeyWordTemplateMgr::WaitFunction& RetryWait()
{
    static QKeyWordTemplateMgr::WaitFunction s_fn;
    return s_fn;
}

// When a function is set, the whole wait is handed to it; otherwise a nested event loop runs for
// ms milliseconds.
void WaitBeforeRetry(int ms)
{
    if (RetryWait()) {
        RetryWait()(ms);
        return;
    }
    // Keep painting and timers going, but no clicks re-enter a write.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Characters that end a value in a scanned text.
bool IsTerminator(QChar c)
{
    // Unlike the leading set, ';' ends a value here, while '=', '{' and '[' do not, so "a=b" stays
    // whole once it is reached.
    switch (c.unicode()) {
    case ',':
    case ' ':
    case ';':
    case ':':
    case '\'':
    case '"':
    case '}':
    case ']':
    case '`':
    case '\n':
    case '<':
    case '>':
    case '(':
    case ')':
        return true;
    default:
        return false;
    }
}

// Characters cut from the start of a value (no semicolon among them).
bool IsLeadingSpecial(QChar c)
{
    // '=' and the opening brackets are cut here, so a key written as "id=7" or "id:{7" still
    // yields the value "7".
    switch (c.unicode()) {
    case '=':
    case ',':
    case ' ':
    case ':':
    case '\'':
    case '"':
    case '{':
    case '}':
    case '[':
    case ']':
    case '`':
    case '\n':
    case '<':
    case '>':
    case '(':
    case ')':
        return true;
    default:
        return false;
    }
}

// Bound values joined with ", " for the error log; a null value shows as empty text.
QString DescribeValues(const QVariantList& values)
{
    QStringList texts;
    for (const QVariant& v : values)
        texts.append(v.toString());
    return texts.join(QStringLiteral(", "));
}

} // namespace

// Templates are loaded at once. A failed load is only logged and leaves the list empty.
QKeyWordTemplateMgr::QKeyWordTemplateMgr(QObject* parent) : QObject(parent)
{
    Init();
}

// The list owns every entry, so any pointer returned by the find methods becomes invalid here.
QKeyWordTemplateMgr::~QKeyWordTemplateMgr()
{
    qDeleteAll(m_listTemplate);
    m_listTemplate.clear();
}

// Replaces the shared wait for all managers; an empty function brings back the event-loop wait.
void QKeyWordTemplateMgr::SetRetryWaitFunction(WaitFunction fn)
{
    RetryWait() = std::move(fn);
}

// Exact, case-sensitive comparison; returns the first match, or -1.
int QKeyWordTemplateMgr::IndexOf(const QString& strIdentifier) const
{
    for (int i = 0; i < m_listTemplate.size(); ++i) {
        if (m_listTemplate.at(i)->strIdentifier == strIdentifier)
            return i;
    }
    return -1;
}

// A repeated identifier overwrites its existing entry in place, so the list keeps one entry per
// identifier and earlier pointers stay valid. A reload never removes entries whose rows have left
// the table.
bool QKeyWordTemplateMgr::Init()
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    QSqlQuery query(conn.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select * from keyword_template"))) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    while (query.next()) {
        _KEYWORD_TEMPLATE tpl;
        tpl.strIdentifier = query.value(QStringLiteral("identifier")).toString();
        tpl.strName = query.value(QStringLiteral("name")).toString();
        tpl.strChildKey = query.value(QStringLiteral("child_key")).toString();
        tpl.nTemplateType = query.value(QStringLiteral("type")).toInt();
        // Any non-zero disc_group_name counts as set.
        tpl.bDiscGroupName = query.value(QStringLiteral("disc_group_name")).toInt() != 0;
        const int index = IndexOf(tpl.strIdentifier);
        if (index >= 0)
            *m_listTemplate[index] = tpl;
        else
            m_listTemplate.append(new _KEYWORD_TEMPLATE(tpl));
    }
    return true;
}

// Each attempt prepares a fresh query on the same connection and binds the values in order. The
// pause comes only between attempts, so a write that always fails waits kWriteAttempts - 1 times.
// Only AddTemplate asks for the statement to be logged.
bool QKeyWordTemplateMgr::ExecWrite(const QString& strSql, const QVariantList& values, bool bLogStatement)
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        QSqlQuery query(conn.database());
        bool ok = query.prepare(strSql);
        if (ok) {
            for (const QVariant& v : values)
                query.addBindValue(v);
            ok = query.exec();
        }
        if (ok)
            return true;
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        if (bLogStatement)
            LOG_ERROR << "sql exec info:" << strSql << " [" << DescribeValues(values) << "]";
        if (attempt < kWriteAttempts)
            WaitBeforeRetry(kRetryDelayMs);
    }
    return false;
}

bool QKeyWordTemplateMgr::AddTemplate(const _KEYWORD_TEMPLATE& tpl)
{
    // The caller may hand in a cached entry; a wait between attempts lets
    // other code run, so work on a copy.
    const _KEYWORD_TEMPLATE copy = tpl;
    // "Replace into" inserts a new row or overwrites the row with the same identifier.
    if (!ExecWrite(QStringLiteral("Replace into keyword_template (`identifier`, `name`, `type`, `child_key`, "
                                  "`disc_group_name`) values(?,?,?,?,?)"),
                   {QSqlHelper::NotNull(copy.strIdentifier), QSqlHelper::NotNull(copy.strName),
                    copy.nTemplateType, QSqlHelper::NotNull(copy.strChildKey), copy.bDiscGroupName ? 1 : 0},
                   true))
        return false;
    // The row replaced one of the same identifier: so does the cache.
    const int index = IndexOf(copy.strIdentifier);
    if (index >= 0)
        *m_listTemplate[index] = copy;
    else
        m_listTemplate.append(new _KEYWORD_TEMPLATE(copy));
    return true;
}

// If no row has this identifier, the update still succeeds and returns true; the cache is changed
// only when an entry already exists and never gains one.
bool QKeyWordTemplateMgr::EditTemplate(const _KEYWORD_TEMPLATE& tpl)
{
    const _KEYWORD_TEMPLATE copy = tpl;
    if (!ExecWrite(
            QStringLiteral("update keyword_template set name=?, type=?, child_key=?, disc_group_name=? "
                           "where identifier=?"),
            {QSqlHelper::NotNull(copy.strName), copy.nTemplateType, QSqlHelper::NotNull(copy.strChildKey),
             copy.bDiscGroupName ? 1 : 0, QSqlHelper::NotNull(copy.strIdentifier)},
            false))
        return false;
    if (_KEYWORD_TEMPLATE* entry = FindTemplateById(copy.strIdentifier))
        *entry = copy;
    return true;
}

bool QKeyWordTemplateMgr::DelTemplate(const QString& strIdentifier)
{
    // Copied before the write for the same reason as in AddTemplate: the retry wait may run code
    // that changes the caller's string.
    const QString identifier = strIdentifier;
    if (!ExecWrite(QStringLiteral("delete from keyword_template where identifier = ?"),
                   {QSqlHelper::NotNull(identifier)}, false))
        return false;
    const int index = IndexOf(identifier);
    if (index >= 0)
        delete m_listTemplate.takeAt(index);
    return true;
}

// Clears the group-name flag of that identifier in a single attempt, with no retry. The other
// fields of tpl are ignored.
bool QKeyWordTemplateMgr::UpdateGroupNameStatus(const _KEYWORD_TEMPLATE& tpl)
{
    const QString identifier = tpl.strIdentifier;
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    QSqlQuery query(conn.database());
    if (!query.prepare(QStringLiteral("update keyword_template set  disc_group_name=? where identifier=?"))) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    query.addBindValue(0);
    query.addBindValue(QSqlHelper::NotNull(identifier));
    if (!query.exec()) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    if (_KEYWORD_TEMPLATE* entry = FindTemplateById(identifier))
        entry->bDiscGroupName = false;
    return true;
}

// Returns a mutable pointer into the owned list, valid until DelTemplate or the destructor deletes
// that entry.
_KEYWORD_TEMPLATE* QKeyWordTemplateMgr::FindTemplateById(const QString& strIdentifier) const
{
    for (_KEYWORD_TEMPLATE* tpl : m_listTemplate) {
        if (tpl->strIdentifier == strIdentifier)
            return tpl;
    }
    return nullptr;
}

_KEYWORD_TEMPLATE* QKeyWordTemplateMgr::FindTemplateByKey(const QString& strChildKey) const
{
    for (_KEYWORD_TEMPLATE* tpl : m_listTemplate) {
        if (tpl->strChildKey == strChildKey)
            return tpl;
    }
    return nullptr;
}

// If several templates carry the flag, the one loaded earliest wins.
_KEYWORD_TEMPLATE* QKeyWordTemplateMgr::GetGroupNameTemplate() const
{
    for (_KEYWORD_TEMPLATE* tpl : m_listTemplate) {
        if (tpl->bDiscGroupName)
            return tpl;
    }
    return nullptr;
}

_KEYWORD_TEMPLATE* QKeyWordTemplateMgr::FindKeyWordQR()
{
    // Reads the list of Instance() rather than this object's own list.
    const QList<_KEYWORD_TEMPLATE*>& list = Instance()->m_listTemplate;
    for (_KEYWORD_TEMPLATE* tpl : list) {
        if (tpl->nTemplateType == KEYWORD_TYPE_QRCODE)
            return tpl;
    }
    return nullptr;
}

// Templates whose value is empty are skipped, so the map holds only the keys found in the scan.
// The group name comes from the first flagged template that has a value.
_QR_SCAN QKeyWordTemplateMgr::ParseQRScan(const QString& strScanned) const
{
    _QR_SCAN scan;
    if (strScanned.isEmpty())
        return scan;
    for (const _KEYWORD_TEMPLATE* tpl : m_listTemplate) {
        if (tpl->nTemplateType != KEYWORD_TYPE_QRCODE)
            continue;
        const QString value = GetKeyWordQRValue(strScanned, tpl->strChildKey);
        if (value.isEmpty())
            continue;
        // Two templates with the same identifier would overwrite each other's value here.
        scan.mapValues.insert(tpl->strIdentifier, value);
        if (tpl->bDiscGroupName && scan.strGroupName.isEmpty())
            scan.strGroupName = value;
    }
    return scan;
}

// Position of the first terminator, or -1 when there is none.
int QKeyWordTemplateMgr::GetEndPos(const QString& strText)
{
    for (int i = 0; i < strText.size(); ++i) {
        if (IsTerminator(strText.at(i)))
            return i;
    }
    return -1;
}

// A text made only of leading characters gives an empty result.
QString QKeyWordTemplateMgr::DelStartSpecialChar(const QString& strText)
{
    int start = 0;
    while (start < strText.size() && IsLeadingSpecial(strText.at(start)))
        ++start;
    return strText.mid(start);
}

QString QKeyWordTemplateMgr::GetKeyWordQRValue(const QString& strText, const QString& strRule)
{
    if (strText.isEmpty()) {
        LOG_ERROR << "info:" << strText;
        return QString();
    }
    // With no rule, the value is the text up to the first terminator; "ABC,1" gives "ABC", but
    // "ABC" alone gives empty because no terminator ends it.
    if (strRule.isEmpty()) {
        const int end = GetEndPos(strText);
        return end < 0 ? QString() : strText.left(end);
    }
    // The first occurrence anywhere in the text is used, even one inside a longer key.
    const int found = strText.indexOf(strRule, 0, Qt::CaseSensitive);
    if (found < 0)
        return QString();
    // Example: "name:ABC,id:7" with rule "name" leaves ":ABC,id:7", the ':' is cut, and the ',' at
    // 3 gives "ABC". With rule "id", the rest is "7", which has no terminator, so all of it is
    // returned.
    const QString rest = DelStartSpecialChar(strText.mid(found + strRule.size()).trimmed());
    const int end = GetEndPos(rest);
    return end < 0 ? rest : rest.left(end).trimmed();
}
