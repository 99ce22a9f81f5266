/*
 * Builds the client's frameless main window: five pages behind an exclusive button group, a tray
 * icon with show, about and exit actions, a help menu in the title bar and a connection-status
 * label. The constructor first tests the cabinet database. If that connection does not open, it
 * stops after the title texts and rewires close and minimise so the window can still end and come
 * back. Otherwise it loads the global configuration, builds the tray, pages and menu, and attaches
 * a login keeper whose give-up closes the window. It then centres and maximises the window. An
 * accepted close emits sigClosed.
 */
#include "app/ZKBDCManager.h"

#include "app/CLoginKeeper.h"
#include "app/QAbortDlg.h"
#include "app/VersionData.h"
#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/UserMgr.h"
#include "pages/QDiscMgrWidget.h"
#include "pages/QHomeWidget.h"
#include "pages/QSettingWidget.h"
#include "pages/QSysLogWidget.h"
#include "pages/QUserMgrWidget.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "ui_ZKBDCManager.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>

ZKBDCManager::ZKBDCManager(QWidget* parent) : QFramelessDialog(parent), ui(new Ui::ZKBDCManager)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, ui->menuButton_Max, ui->menuButton_Min, true, true, true);

    const CVersionData& version = CVersionData::Loaded();
    ui->label_title->setText(version.AppTitle());
    setWindowTitle(version.AppTitle());
    ui->label_status->setText(version.CompanyName());
    ui->label_logo->setAccessibleName(QStringLiteral("标志"));
    ui->stackedWidget_Page->setAccessibleName(QStringLiteral("页面"));
    // Some page buttons have blanks before their text to line it up with the
    // icon; what is spoken is the words alone.
    for (QToolButton* button : {ui->toolButton_home, ui->toolButton_disc, ui->toolButton_log, ui->toolButton_user,
                                ui->toolButton_setting})
        button->setAccessibleName(button->text().trimmed());

    {
        // The block limits the test connection's lifetime to this check.
        QPooledConnection conn(DB_CABINET);
        if (!conn.isOpen()) {
            LOG_ERROR << "Failed to open database!";
            // Without tray icon and menus nothing could end the program
            // once the window is hidden: here the close button ends it.
            disconnect(ui->menuButton_Close, &QPushButton::clicked, this, &QWidget::hide);
            connect(ui->menuButton_Close, &QPushButton::clicked, this, &ZKBDCManager::sltExitAppAction);
            // Nor could anything bring it back: minimise it instead of hiding.
            disconnect(ui->menuButton_Min, &QPushButton::clicked, this, &QFramelessDialog::sltClickMin);
            connect(ui->menuButton_Min, &QPushButton::clicked, this, &QWidget::showMinimized);
            // Nothing past here runs in this case: no pages, tray, menu or login keeper, and
            // m_bInitialised is not set.
            return;
        }
    }

    CGlobalConfig::Instance()->InitConfig();
    InitTrayIcon();
    InitWidget();
    InitMenu();
    // The status starts as online; the settings page changes it later through sig_connectStatus.
    sltConntectStatus(true);
    // Parented to the window, so it is deleted with it; login loss is handled only from here on.
    m_pLoginKeeper = new CLoginKeeper(this);
    connect(m_pLoginKeeper, &CLoginKeeper::sigGaveUp, this, &ZKBDCManager::sltExitAppAction);

    ui->label_left->setText(QStringLiteral("当前用户：%1").arg(QUserMgr::Instance()->GetCurUserName()));

    m_bInitialised = true;
    // Restoring later brings the window back at its form size, centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Example: on a 1920x1040 available area the form is cut to at most 1728x936, then
        // centred.
        resize(size().boundedTo(available.size() * 9 / 10));
        move(available.center() - rect().center());
    }
    // Runs only after the size and place are set, which is what restoring goes back to.
    sltClickMaxRestore();
}

ZKBDCManager::~ZKBDCManager()
{
    delete ui;
}

void ZKBDCManager::InitTrayIcon()
{
    // Only logged: the icon is still created and made visible.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        LOG_WARN << "no system tray: a hidden main window comes back only with a second start";
    m_pTrayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/Resources/logo_tray.png")), this);
    m_pTrayIcon->setToolTip(CVersionData::Loaded().AppTitle());
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &ZKBDCManager::sltActivatedTrayIcon);
    // The actions must exist before createMenu adds them, and InitMenu reuses the about and exit
    // actions, so this must run before InitMenu.
    createActions();
    createMenu();
    m_pTrayIcon->setVisible(true);
}

void ZKBDCManager::createActions()
{
    m_pShowMainAction = new QAction(QStringLiteral("显示主界面"), this);
    connect(m_pShowMainAction, &QAction::triggered, this, &ZKBDCManager::sltShowMainAction);
    m_pAboutAction = new QAction(QStringLiteral("关于"), this);
    connect(m_pAboutAction, &QAction::triggered, this, &ZKBDCManager::sltAbort);
    m_pExitAction = new QAction(QStringLiteral("退出"), this);
    connect(m_pExitAction, &QAction::triggered, this, &ZKBDCManager::sltExitAppAction);
}

void ZKBDCManager::createMenu()
{
    m_pTrayMenu = new QMenu(this);
    m_pTrayMenu->addAction(m_pShowMainAction);
    m_pTrayMenu->addAction(m_pAboutAction);
    m_pTrayMenu->addSeparator();
    m_pTrayMenu->addAction(m_pExitAction);
    // The tray icon uses the menu, but the window owns it as its parent.
    m_pTrayIcon->setContextMenu(m_pTrayMenu);
}

void ZKBDCManager::InitWidget()
{
    m_pButtonGroup = new QButtonGroup(this);
    m_pButtonGroup->setExclusive(true);
    m_pButtonGroup->addButton(ui->toolButton_home, PAGE_HOME);
    m_pButtonGroup->addButton(ui->toolButton_disc, PAGE_DISC);
    m_pButtonGroup->addButton(ui->toolButton_log, PAGE_LOG);
    m_pButtonGroup->addButton(ui->toolButton_user, PAGE_USER);
    m_pButtonGroup->addButton(ui->toolButton_setting, PAGE_SETTING);
    ui->toolButton_home->setChecked(true);
    // The page follows the checked button, however it got checked (mouse,
    // keyboard, an accessibility action). A click on the button of the page
    // already shown does not toggle it and only refreshes that page.
    connect(m_pButtonGroup, &QButtonGroup::idToggled, this, [this](int nId, bool bChecked) {
        if (!bChecked)
            return;
        // Remembers the page just reached by a toggle, so the idClicked that follows the same
        // mouse click does not refresh it twice. The zero-time timer forgets it once control
        // returns to the event loop, so a toggle made by keyboard or accessibility leaves no mark.
        m_nToggledPage = nId;
        QTimer::singleShot(0, this, [this]() { m_nToggledPage = -1; });
        sltChangePageButton(nId);
    });
    connect(m_pButtonGroup, &QButtonGroup::idClicked, this, [this](int nId) {
        // Example: a click on the disc button while home shows refreshes the disc page once,
        // through the toggle. A second click on the same button toggles nothing and refreshes here
        // instead.
        if (nId == m_nToggledPage) {
            m_nToggledPage = -1;
            return;
        }
        sltChangePageButton(nId);
    });

    // Parented to the window until addWidget moves them into the stack.
    m_pHomeWidget = new QHomeWidget(this);
    m_pDiscMgrWidget = new QDiscMgrWidget(this);
    m_pSysLogWidget = new QSysLogWidget(this);
    m_pUserMgrWidget = new QUserMgrWidget(this);
    m_pSettingWidget = new QSettingWidget(this);
    ui->stackedWidget_Page->addWidget(m_pHomeWidget);
    ui->stackedWidget_Page->addWidget(m_pDiscMgrWidget);
    ui->stackedWidget_Page->addWidget(m_pSysLogWidget);
    ui->stackedWidget_Page->addWidget(m_pUserMgrWidget);
    ui->stackedWidget_Page->addWidget(m_pSettingWidget);
    // The stack order must match the PAGE_ ids, because each id serves as the stack index here, in
    // the loop below and in sltChangePageButton.
    ui->stackedWidget_Page->setCurrentIndex(PAGE_HOME);
    // Each page is called as its button is.
    for (int id = PAGE_HOME; id <= PAGE_SETTING; ++id)
        ui->stackedWidget_Page->widget(id)->setAccessibleName(m_pButtonGroup->button(id)->accessibleName());
    // The home page's operation buttons open the library page's dialogs.
    m_pHomeWidget->ForwardOperations(m_pDiscMgrWidget->OpButton());
    connect(m_pSettingWidget, &QSettingWidget::sig_connectStatus, this, &ZKBDCManager::sltConntectStatus);
}

void ZKBDCManager::InitMenu()
{
    QWidget* holder = ui->widget_helpMenu;
    auto* layout = new QHBoxLayout(holder);
    layout->setSpacing(0);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pMenuBar = new QMenuBar(holder);
    // Kept in the title bar, also on desktops with a global menu.
    m_pMenuBar->setNativeMenuBar(false);
    // The & in the title makes H the menu's keyboard mnemonic.
    m_pHelpMenu = m_pMenuBar->addMenu(QStringLiteral("帮助(&H)"));
    m_pHelpMenu->addAction(m_pAboutAction);
    m_pHelpMenu->addAction(m_pExitAction);
    layout->addWidget(m_pMenuBar, 0, Qt::AlignVCenter);
    // The holder is fixed at the menu bar's preferred width plus 100 px, which leaves room for the
    // expanding spacer.
    holder->setFixedWidth(m_pMenuBar->sizeHint().width() + 100);
}

void ZKBDCManager::sltShowMainAction()
{
    // Clearing only the minimised bit leaves a maximised state as it was.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void ZKBDCManager::sltExitAppAction()
{
    // Goes through closeEvent like the close button does, so sigClosed follows only an accepted
    // close.
    close();
}

void ZKBDCManager::sltActivatedTrayIcon(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    // A single or double click brings the window back; every other activation reason does nothing
    // here.
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        sltShowMainAction();
        break;
    default:
        break;
    }
}

void ZKBDCManager::sltAbort()
{
    QAbortDlg dialog(this);
    dialog.exec();
}

void ZKBDCManager::sltConntectStatus(bool bOnline)
{
    if (bOnline) {
        ui->label_SocketIco->setStyleSheet(QStringLiteral("image: url(:/Resources/online.png);"));
        ui->label_connect->setText(QStringLiteral("状态：在线"));
        ui->label_SocketIco->setAccessibleName(QStringLiteral("在线"));
    } else {
        ui->label_SocketIco->setStyleSheet(QStringLiteral("image: url(:/Resources/offline.png);"));
        ui->label_connect->setText(QStringLiteral("状态：离线"));
        ui->label_SocketIco->setAccessibleName(QStringLiteral("离线"));
    }
}

void ZKBDCManager::sltChangePageButton(int nId)
{
    ui->stackedWidget_Page->setCurrentIndex(nId);
    // Only the disc and log pages reload when shown; the home, user and settings pages keep their
    // content.
    if (nId == PAGE_DISC)
        m_pDiscMgrWidget->Refrush();
    else if (nId == PAGE_LOG)
        m_pSysLogWidget->Refrush();
}

void ZKBDCManager::handleMessage(const QString& message)
{
    // Any message from a second start brings the window forward, whatever its text.
    Q_UNUSED(message)
    sltShowMainAction();
}

void ZKBDCManager::closeEvent(QCloseEvent* event)
{
    QFramelessDialog::closeEvent(event);
    // An ignored close emits nothing, so the client keeps running.
    if (event->isAccepted())
        emit sigClosed();
}
