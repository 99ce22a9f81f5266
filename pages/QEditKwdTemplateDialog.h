#pragma once

#include "widgets/QFramelessDialog.h"

struct _KEYWORD_TEMPLATE;

namespace Ui {
class QEditKwdTemplateDialog;
}

// Form in which an administrator creates or changes one keyword template.
// It validates the input and settles the group-name role between templates;
// the caller writes the template from the result fields once it was accepted.
class QEditKwdTemplateDialog : public QFramelessDialog
{
    Q_OBJECT

public:
    // Null: a new template with a fresh identifier; else that template is edited.
    explicit QEditKwdTemplateDialog(const _KEYWORD_TEMPLATE* pTemplate, QWidget* parent = nullptr);
    ~QEditKwdTemplateDialog() override;

    // "自定义", "条形码" or "二维码"; unknown types count as custom.
    static QString FormatTemplateType(int nType);

    // The result, valid once the dialog was accepted.
    QString m_strIdentifier;
    QString m_strName;
    QString m_strChildKey;
    int m_nType = 0;
    bool m_bDiscGroupName = false;
    bool m_bEdit = false;

public slots:
    void sltOk();

private:
    Ui::QEditKwdTemplateDialog* ui;
};
