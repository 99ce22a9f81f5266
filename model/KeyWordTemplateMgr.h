#pragma once

#include "sdk/Singleton.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

// Kind of keyword field (column type of keyword_template).
enum KEYWORD_TEMPLATE_TYPE
{
    KEYWORD_TYPE_CUSTOM = 0,  // "自定义"
    KEYWORD_TYPE_BARCODE = 1, // "条形码"
    KEYWORD_TYPE_QRCODE = 2,  // "二维码"
};

// One keyword field offered when discs are put in (a row of keyword_template).
struct _KEYWORD_TEMPLATE
{
    QString strIdentifier; // key of the template
    QString strName;       // label shown to the operator
    QString strChildKey;   // matching rule: field name inside a scanned text
    qint32 nTemplateType = KEYWORD_TYPE_CUSTOM;
    bool bDiscGroupName = false; // its value is the default group name
};

// What a scanned label says through the QR-code fields.
struct _QR_SCAN
{
    QMap<QString, QString> mapValues; // identifier -> value of each QR-code field the label names
    QString strGroupName;             // value of the group-name field, when that field is a QR-code one
};

// Cache of table keyword_template and the writer of its rows.
class QKeyWordTemplateMgr : public QObject, public ZKBSdk::CSingleton<QKeyWordTemplateMgr>
{
    Q_OBJECT
public:
    // Waits between two write attempts; gets the milliseconds to wait.
    using WaitFunction = std::function<void(int nMs)>;

    // Loads the templates.
    explicit QKeyWordTemplateMgr(QObject* parent = nullptr);
    ~QKeyWordTemplateMgr() override;

    // Reads every row: known identifiers are updated in place (pointers stay
    // valid), new ones appended. False on a database failure.
    bool Init();
    // Writes the row (replacing one of the same identifier), then the cache.
    bool AddTemplate(const _KEYWORD_TEMPLATE& tpl);
    // Updates the row of tpl.strIdentifier, then the cached entry.
    bool EditTemplate(const _KEYWORD_TEMPLATE& tpl);
    // Deletes the row, then frees the cached entry.
    bool DelTemplate(const QString& strIdentifier);
    // Takes the group-name role away from that template (table and cache).
    bool UpdateGroupNameStatus(const _KEYWORD_TEMPLATE& tpl);

    // Look-ups: the first matching entry, or null. Pointers stay valid until
    // that entry is deleted.
    _KEYWORD_TEMPLATE* FindTemplateById(const QString& strIdentifier) const;
    _KEYWORD_TEMPLATE* FindTemplateByKey(const QString& strChildKey) const;
    _KEYWORD_TEMPLATE* GetGroupNameTemplate() const;
    // First QR code template of the manager.
    static _KEYWORD_TEMPLATE* FindKeyWordQR();
    const QList<_KEYWORD_TEMPLATE*>& GetTemplates() const { return m_listTemplate; }

    // The value of the field named by strRule in a scanned code text, or an
    // empty text. With an empty rule: the text up to its first terminator.
    static QString GetKeyWordQRValue(const QString& strText, const QString& strRule);
    // Every QR-code field's value in a scanned label (fields the label does
    // not name are left out), and the group name it carries.
    _QR_SCAN ParseQRScan(const QString& strScanned) const;
    // Position of the first value terminator, or -1.
    static int GetEndPos(const QString& strText);
    // The text without the special characters it begins with.
    static QString DelStartSpecialChar(const QString& strText);

    // Attempts of one write and the pause between them.
    static constexpr int kWriteAttempts = 4;
    static constexpr int kRetryDelayMs = 1000;
    // Test seam: replaces the pause between attempts (empty = default:
    // a local event loop that ignores user input).
    static void SetRetryWaitFunction(WaitFunction fn);

    QList<_KEYWORD_TEMPLATE*> m_listTemplate; // owned, table order

private:
    bool ExecWrite(const QString& strSql, const QVariantList& values, bool bLogStatement);
    int IndexOf(const QString& strIdentifier) const;
};
