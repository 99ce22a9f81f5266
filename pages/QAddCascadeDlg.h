#pragma once

#include "model/CascadeMgr.h"
#include "widgets/QFramelessDialog.h"

class QJsonObject;

namespace Ui {
class QAddCascadeDlg;
}

// Asks for the number of a new cascaded cabinet, asks the service whether
// that cabinet answers and what its dimensions are, and hands them back.
class QAddCascadeDlg : public QFramelessDialog
{
    Q_OBJECT

public:
    // nConfigured: cabinets in the cascade now; the next number is proposed.
    explicit QAddCascadeDlg(int nConfigured, QWidget* parent = nullptr);
    ~QAddCascadeDlg() override;

    // Valid after the dialog was accepted.
    const _DiscCabinetConfig& Config() const { return m_config; }

    // Asks the service ("test-cabinet") whether cabinet nIndex answers; on
    // success config holds the reply, else it stays as it was.
    static bool QueryDcIsExist(int nIndex, _DiscCabinetConfig& config);
    // The reply handling both cascade commands share: a parsed, non-empty
    // object with error_code 0 and a status other than 0.
    static bool CheckReply(const QString& strReply, QJsonObject* pObj);

public slots:
    void sltQuery();
    void sltOk();

private:
    int ReadIndex() const;

    Ui::QAddCascadeDlg* ui;
    _DiscCabinetConfig m_config;
};
