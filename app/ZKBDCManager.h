#pragma once

#include "widgets/QFramelessDialog.h"

#include <QSystemTrayIcon>

class CLoginKeeper;
class QAction;
class QButtonGroup;
class QMenu;
class QMenuBar;
class QDiscMgrWidget;
class QHomeWidget;
class QSettingWidget;
class QSysLogWidget;
class QUserMgrWidget;

namespace Ui {
class ZKBDCManager;
}

// The main window: title bar, navigation buttons over a stack of five
// pages, status bar with the connection state and the current user, Help
// menu and tray icon. Its close and minimise buttons only hide it; "退出"
// closes it.
class ZKBDCManager : public QFramelessDialog
{
    Q_OBJECT

public:
    // Page indexes, equal to the ids of the navigation buttons.
    enum PAGE_ID
    {
        PAGE_HOME = 0,
        PAGE_DISC = 1,
        PAGE_LOG = 2,
        PAGE_USER = 3,
        PAGE_SETTING = 4,
    };

    explicit ZKBDCManager(QWidget* parent = nullptr);
    ~ZKBDCManager() override;

    // False when the cabinet database was unusable at construction: the
    // window then has its bare form only.
    bool IsInitialised() const { return m_bInitialised; }

    QHomeWidget* HomeWidget() const { return m_pHomeWidget; }
    QDiscMgrWidget* DiscMgrWidget() const { return m_pDiscMgrWidget; }
    QSysLogWidget* SysLogWidget() const { return m_pSysLogWidget; }
    QUserMgrWidget* UserMgrWidget() const { return m_pUserMgrWidget; }
    QSettingWidget* SettingWidget() const { return m_pSettingWidget; }
    QSystemTrayIcon* TrayIcon() const { return m_pTrayIcon; }
    QAction* ShowMainAction() const { return m_pShowMainAction; }
    QAction* AboutAction() const { return m_pAboutAction; }
    QAction* ExitAction() const { return m_pExitAction; }
    CLoginKeeper* LoginKeeper() const { return m_pLoginKeeper; }

public slots:
    void sltShowMainAction();
    void sltExitAppAction();
    void sltActivatedTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void sltAbort();
    void sltConntectStatus(bool bOnline);
    void sltChangePageButton(int nId);
    // A second start of the program: brings this window to the front.
    void handleMessage(const QString& message);

signals:
    // The window was closed: the client ends.
    void sigClosed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void InitTrayIcon();
    void createActions();
    void createMenu();
    void InitWidget();
    void InitMenu();

    Ui::ZKBDCManager* ui;
    bool m_bInitialised = false;
    QButtonGroup* m_pButtonGroup = nullptr;
    // Page whose button was just checked, until the click that checked it
    // (if any) has been seen.
    int m_nToggledPage = -1;
    QHomeWidget* m_pHomeWidget = nullptr;
    QDiscMgrWidget* m_pDiscMgrWidget = nullptr;
    QSysLogWidget* m_pSysLogWidget = nullptr;
    QUserMgrWidget* m_pUserMgrWidget = nullptr;
    QSettingWidget* m_pSettingWidget = nullptr;
    QSystemTrayIcon* m_pTrayIcon = nullptr;
    QMenu* m_pTrayMenu = nullptr;
    QMenuBar* m_pMenuBar = nullptr;
    QMenu* m_pHelpMenu = nullptr;
    QAction* m_pShowMainAction = nullptr;
    QAction* m_pAboutAction = nullptr;
    QAction* m_pExitAction = nullptr;
    CLoginKeeper* m_pLoginKeeper = nullptr;
};
