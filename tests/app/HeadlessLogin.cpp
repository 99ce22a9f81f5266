// Runs the client as a person at the screen would: types the account into
// the login dialog, presses Return, and waits for the main window; then
// ends the client through its Help menu. Used by "scripts/run --headless"
// under Xvfb, which takes the screenshots in between.
//
//   orvo_headless_login [--user NAME] [--password TEXT] [--cabinet-db PATH]
//
// --cabinet-db replaces the fixed cabinet database path (for tests).
// With ORVO_TIME_PAGES set, once the main window shows, each page is opened
// in turn and the time until its first list shows rows goes to standard
// error as "first-rows <page> <ms>".
//
// Standard output, one line per state:
//   login-dialog                       the account is typed in
//   main-window|<user line>|<state>    the main window shows
//   library-all|<page line>            the disc library page, first group selected
//   library-lend|<page line>           its lent tab
//   library-overdue|<page line>        the lent tab, overdue groups only
//   group-history|<summary>            the history of its first group (empty: no group)
//   log-page|<page line>               the system log page
//   user-page|<accounts>               the user page: "name type" of each row
//   login-failed|<message>             the service refused the login
// Each state waits for one line (or the end) of standard input before it
// goes on. Exit code: the client's, or 1 when the login failed, 2 on time-out.
#include "app/ClientStart.h"
#include "app/QLoginDialog.h"
#include "app/QtSingleApplication.h"
#include "app/ZKBDCManager.h"
#include "pages/QDiscMgrWidget.h"
#include "pages/QDiscWidget.h"
#include "pages/QGroupHistoryDlg.h"
#include "pages/QSysLogWidget.h"
#include "pages/QUserMgrWidget.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "widgets/QMyMessageBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <unistd.h>

namespace {

template <typename T> T* visibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible())
            return found;
    }
    return nullptr;
}

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Plays the operator: a small state machine polled by a timer.
class COperator : public QObject
{
public:
    // The outcome goes to *pResult, which outlives the application object.
    COperator(const QString& user, const QString& password, int* pResult)
        : m_strUser(user), m_strPassword(password), m_pResult(pResult)
    {
        m_pInput = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_pInput, &QSocketNotifier::activated, this, [this]() {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                // The end of the input lets every later state go on at once.
                m_pInput->setEnabled(false);
                m_bInputEnded = true;
            } else {
                for (ssize_t i = 0; i < n; ++i)
                    m_nGoAheads += buffer[i] == '\n' ? 1 : 0;
            }
        });
        connect(&m_poll, &QTimer::timeout, this, &COperator::step);
        m_poll.start(50);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this]() {
            say(QStringLiteral("timeout"));
            *m_pResult = 2;
            QCoreApplication::exit(2);
            for (QWidget* w : QApplication::topLevelWidgets())
                w->close();
        });
        m_deadline.start(120000);
    }

private:
    bool takeGoAhead()
    {
        if (m_bInputEnded)
            return true;
        if (m_nGoAheads == 0)
            return false;
        --m_nGoAheads;
        return true;
    }

    void step()
    {
        switch (m_nState) {
        case 0: // type the account like a person: click, select all, type
            if (auto* dialog = visibleTopLevel<QLoginDialog>()) {
                auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_UserId"));
                auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_Password"));
                for (auto [edit, text] :
                     {std::make_pair(user, m_strUser), std::make_pair(password, m_strPassword)}) {
                    QTest::mouseClick(edit, Qt::LeftButton);
                    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(edit, Qt::Key_Delete);
                    QTest::keyClicks(edit, text);
                }
                say(QStringLiteral("login-dialog"));
                m_nState = 1;
            }
            break;
        case 1: // Return in the password field, outside this slot: the login waits for the service
            if (takeGoAhead()) {
                auto* dialog = visibleTopLevel<QLoginDialog>();
                if (!dialog)
                    break;
                auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_Password"));
                QTimer::singleShot(0, password, [password]() { QTest::keyClick(password, Qt::Key_Return); });
                m_nState = 2;
            }
            break;
        case 2: // the main window, or the error box of a refused login
            if (auto* box = visibleTopLevel<QMyMessageBox>()) {
                say(QStringLiteral("login-failed|%1").arg(box->Text()));
                *m_pResult = 1;
                QTimer::singleShot(0, box, [box]() {
                    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
                });
                m_nState = 10;
            } else if (auto* window = visibleTopLevel<ZKBDCManager>()) {
                m_pWindow = window;
                m_nState = 3;
                m_nSettle = 0;
            }
            break;
        case 3: // let the window settle and paint before it is looked at
            if (++m_nSettle >= 20) {
                if (qEnvironmentVariableIsSet("ORVO_TIME_PAGES"))
                    TimePages();
                say(QStringLiteral("main-window|%1|%2")
                        .arg(m_pWindow->findChild<QLabel*>(QStringLiteral("label_left"))->text(),
                             m_pWindow->findChild<QLabel*>(QStringLiteral("label_connect"))->text()));
                m_nState = 4;
            }
            break;
        case 4: // the disc library page, its first group selected
            if (takeGoAhead()) {
                QTest::mouseClick(m_pWindow->findChild<QToolButton*>(QStringLiteral("toolButton_disc")),
                                  Qt::LeftButton);
                m_nSettle = 0;
                m_nState = 5;
            }
            break;
        case 5:
            if (++m_nSettle >= 20) {
                say(QStringLiteral("library-all|%1").arg(PageLine(0)));
                m_nState = 6;
            }
            break;
        case 6: // its lent tab
            if (takeGoAhead()) {
                LibraryTabs()->setCurrentIndex(1);
                m_nSettle = 0;
                m_nState = 7;
            }
            break;
        case 7:
            if (++m_nSettle >= 20) {
                say(QStringLiteral("library-lend|%1").arg(PageLine(1)));
                m_nState = 16;
            }
            break;
        case 16: // the lent tab, overdue groups only
            if (takeGoAhead()) {
                QTest::mouseClick(LentTab()->findChild<QCheckBox*>(QStringLiteral("checkBox_overdue_only")),
                                  Qt::LeftButton);
                m_nSettle = 0;
                m_nState = 17;
            }
            break;
        case 17:
            if (++m_nSettle >= 20) {
                say(QStringLiteral("library-overdue|%1").arg(PageLine(1)));
                m_nState = 18;
            }
            break;
        case 18: // the history of its selected group, from the group menu
            if (takeGoAhead()) {
                auto* view = LentTab()->findChild<QAbstractItemView*>(QStringLiteral("treeView_group"));
                if (!view || !view->currentIndex().isValid()) {
                    say(QStringLiteral("group-history|"));
                    m_nState = 8;
                    break;
                }
                // The dialog runs its own loop: opened from a fresh event, not from this tick.
                QTimer::singleShot(0, LentTab()->HistoryAction(), &QAction::trigger);
                m_nSettle = 0;
                m_nState = 19;
            }
            break;
        case 19:
            if (auto* dialog = visibleTopLevel<QGroupHistoryDlg>(); dialog && ++m_nSettle >= 20) {
                auto* summary = dialog->findChild<QLabel*>(QStringLiteral("label_summary"));
                say(QStringLiteral("group-history|%1").arg(summary ? summary->text() : QString()));
                m_nState = 20;
            }
            break;
        case 20: // its picture is taken: close it and go on to the log page
            if (takeGoAhead()) {
                if (auto* dialog = visibleTopLevel<QGroupHistoryDlg>())
                    dialog->findChild<QPushButton*>(QStringLiteral("pushButton_close"))->click();
                OpenLogPage();
            }
            break;
        case 8: // the system log page
            if (takeGoAhead())
                OpenLogPage();
            break;
        case 12:
            if (++m_nSettle >= 20) {
                auto* label = m_pWindow->SysLogWidget()->findChild<QLabel*>(QStringLiteral("label_PageInfo"));
                say(QStringLiteral("log-page|%1").arg(label ? label->text() : QString()));
                m_nState = 13;
            }
            break;
        case 13: // the user page
            if (takeGoAhead()) {
                QTest::mouseClick(m_pWindow->findChild<QToolButton*>(QStringLiteral("toolButton_user")),
                                  Qt::LeftButton);
                m_nSettle = 0;
                m_nState = 14;
            }
            break;
        case 14:
            if (++m_nSettle >= 20) {
                QStringList rows;
                if (auto* tree = m_pWindow->UserMgrWidget()->findChild<QTreeWidget*>()) {
                    for (int i = 0; i < tree->topLevelItemCount(); ++i)
                        rows << tree->topLevelItem(i)->text(0) + QLatin1Char(' ') +
                                    tree->topLevelItem(i)->text(1);
                }
                say(QStringLiteral("user-page|%1").arg(rows.join(QStringLiteral(", "))));
                m_nState = 15;
            }
            break;
        case 15: // "退出" from the Help menu
            if (takeGoAhead()) {
                m_nState = 9;
                QAction* exitAction = nullptr;
                if (auto* bar = m_pWindow->findChild<QMenuBar*>()) {
                    for (QAction* menuAction : bar->actions()) {
                        if (!menuAction->menu())
                            continue;
                        for (QAction* a : menuAction->menu()->actions()) {
                            if (a->text() == QStringLiteral("退出"))
                                exitAction = a;
                        }
                    }
                }
                if (exitAction) {
                    exitAction->trigger();
                } else {
                    say(QStringLiteral("no exit action in the Help menu"));
                    *m_pResult = 1;
                    m_pWindow->close();
                }
            }
            break;
        case 10: // after a refused login: close the login dialog
            if (visibleTopLevel<QMyMessageBox>())
                break;
            if (auto* dialog = visibleTopLevel<QLoginDialog>())
                dialog->findChild<QPushButton*>(QStringLiteral("menuButton_Close"))->click();
            m_nState = 11;
            break;
        default:
            break;
        }
    }

    // The tabs of the library page (the home page has tabs of its own).
    QTabWidget* LibraryTabs() const
    {
        return m_pWindow->DiscMgrWidget()->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    }

    // Opens each page as the operator would and measures until its first
    // list has painted rows; the home page last, back where it started.
    void TimePages()
    {
        const QList<QPair<const char*, const char*>> pages = {{"library", "toolButton_disc"},
                                                              {"log", "toolButton_log"},
                                                              {"user", "toolButton_user"},
                                                              {"settings", "toolButton_setting"},
                                                              {"home", "toolButton_home"}};
        auto* stack = m_pWindow->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_Page"));
        for (const auto& page : pages) {
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(m_pWindow->findChild<QToolButton*>(QLatin1String(page.second)), Qt::LeftButton);
            qint64 ms = -1;
            while (clock.elapsed() < 15000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QWidget* current = stack ? stack->currentWidget() : nullptr;
                const QList<QAbstractItemView*> views =
                    current ? current->findChildren<QAbstractItemView*>() : QList<QAbstractItemView*>();
                bool shown = false;
                for (QAbstractItemView* view : views) {
                    if (view->isVisible() && view->model() && view->model()->rowCount() > 0) {
                        view->viewport()->repaint();
                        shown = true;
                        break;
                    }
                }
                if (shown) {
                    ms = clock.elapsed();
                    break;
                }
            }
            std::fprintf(stderr, "first-rows %s %lld\n", page.first, static_cast<long long>(ms));
        }
    }

    void OpenLogPage()
    {
        QTest::mouseClick(m_pWindow->findChild<QToolButton*>(QStringLiteral("toolButton_log")), Qt::LeftButton);
        m_nSettle = 0;
        m_nState = 12;
    }

    // The lent tab of the library page.
    QDiscWidget* LentTab() const
    {
        QWidget* tab = LibraryTabs()->widget(1);
        auto* page = qobject_cast<QDiscWidget*>(tab);
        return page ? page : tab->findChild<QDiscWidget*>();
    }

    // The page line of a tab of the library page.
    QString PageLine(int nTab) const
    {
        QTabWidget* tabs = LibraryTabs();
        QWidget* page = tabs ? tabs->widget(nTab) : nullptr;
        auto* label = page ? page->findChild<QLabel*>(QStringLiteral("label_PageInfo")) : nullptr;
        return label ? label->text() : QString();
    }

    QString m_strUser;
    QString m_strPassword;
    QSocketNotifier* m_pInput = nullptr;
    int m_nGoAheads = 0;
    bool m_bInputEnded = false;
    QTimer m_poll;
    QTimer m_deadline;
    int m_nState = 0;
    int m_nSettle = 0;
    int* m_pResult;
    ZKBDCManager* m_pWindow = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("admin");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        if (name == QLatin1String("--user"))
            user = QString::fromLocal8Bit(argv[i + 1]);
        else if (name == QLatin1String("--password"))
            password = QString::fromLocal8Bit(argv[i + 1]);
        else if (name == QLatin1String("--cabinet-db"))
            ZKBSdk::CPathConfig::SetCabinetDbPath(argv[i + 1]);
    }
    // The client's own files (version data, logger settings, log folder)
    // are those beside the built client.
    ZKBSdk::CPathConfig::SetExecutablePath(ORVO_BIN_DIR "/OrvoDCManager");
    LOG_INFO << "START >>>>>>";

    int result = 0;
    const int code = StartClient(argc, argv, [&](QtSingleApplication& app) {
        auto* person = new COperator(user, password, &result);
        person->setParent(&app);
    });
    return result != 0 ? result : code;
}
