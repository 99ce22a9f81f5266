#pragma once

#include <QWidget>

class QTimer;

namespace Ui {
class QSettingWidget;
}

// Settings page of the main window (page 4). Every 5 seconds it asks the
// cabinet service for the state of its cabinets and reports whether the
// service answered.
class QSettingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QSettingWidget(QWidget* parent = nullptr);
    ~QSettingWidget() override;

    static constexpr int kRefreshIntervalMs = 5000;

public slots:
    // One refresh: queries the service and emits sig_connectStatus.
    void sltShowTimeOut();

signals:
    // Whether the cabinet service answered the last status query.
    void sig_connectStatus(bool bOnline);

private:
    void InitConnect();

    Ui::QSettingWidget* ui;
    QTimer* m_pTimer = nullptr;
};
