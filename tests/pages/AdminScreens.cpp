// Looks at the administration dialogs as a person would: logs into the
// client through its login dialog, opens the settings page, waits for the
// device list, and opens each dialog in turn, saving a picture of the whole
// screen at each step. Run under Xvfb by scripts/admin-screens.
//
//   orvo_admin_screens --port N --cabinet-db PATH --out DIR
//
// Prints one line per picture; exit code 0 when every step was reached.
#include "app/ClientStart.h"
#include "app/QLoginDialog.h"
#include "app/QtSingleApplication.h"
#include "app/ZKBDCManager.h"
#include "config/ClientConfig.h"
#include "pages/QAddCascadeDlg.h"
#include "pages/QCabinetSlotMgrDlg.h"
#include "pages/QDcCascadeMgrDlg.h"
#include "pages/QDeviceMgrDlg.h"
#include "pages/QEditKwdTemplateDialog.h"
#include "pages/QSettingWidget.h"
#include "pages/QSlotMapDlg.h"
#include "pages/QSlotMapModel.h"
#include "pages/QSystemSettingDlg.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Scans top-level widgets in Qt's order and returns the first visible one of type T, or null when
// none is shown; hidden instances are skipped, so a closed dialog that has not been deleted yet
// does not count.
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
    // Flushed after every line so the driving script sees each picture as soon as it is saved.
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Clicks outside the caller's slot: the button may open a modal dialog.
void clickLater(QPushButton* button)
{
    // With the button as the timer's context object, the queued click is dropped if the button is
    // deleted before the event loop reaches it.
    QTimer::singleShot(0, button, [button]() { button->click(); });
}

QPushButton* buttonOf(QWidget* w, const char* name)
{
    // A null widget or a missing button gives null, which press treats as not ready yet.
    return w ? w->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// Runs the list from buildSteps as a polled state machine: every 50 ms tick calls the current
// step, which returns true to move on or false to be retried on the next tick. The poll keeps
// firing inside the nested event loops of modal dialogs, so steps go on while a dialog's exec()
// blocks. A 90 s deadline prints the step index, stores 2 in the caller's result and exits the
// application with 2.
class CLooker : public QObject
{
public:
    CLooker(const QString& outDir, int* pResult) : m_strOut(outDir), m_pResult(pResult)
    {
        buildSteps();
        connect(&m_poll, &QTimer::timeout, this, &CLooker::tick);
        m_poll.start(50);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this]() {
            say(QStringLiteral("timeout at step %1").arg(m_nStep));
            *m_pResult = 2;
            QCoreApplication::exit(2);
        });
        m_deadline.start(90000);
    }

private:
    using Step = std::function<bool()>;

    void tick()
    {
        // m_bBusy stops a tick that arrives while a step is still running, for example inside a
        // nested event loop, from running a step a second time; past the last step the poll does
        // nothing.
        if (m_bBusy || m_nStep >= int(m_steps.size()))
            return;
        m_bBusy = true;
        if (m_steps[m_nStep]())
            ++m_nStep;
        m_bBusy = false;
    }

    // Waits some ticks so that the window has painted.
    Step settle(int nTicks = 12)
    {
        // The count lives in a shared_ptr because std::function copies the lambda; each settle()
        // call gets its own counter. With the default 12 the step returns false eleven times and
        // true on the twelfth, about 600 ms at 50 ms per tick.
        auto left = std::make_shared<int>(nTicks);
        return [left]() { return --*left <= 0; };
    }

    Step shoot(const QString& name, std::function<QString()> describe = {})
    {
        return [this, name, describe]() {
            const QString path = m_strOut + QLatin1Char('/') + name;
            // Window id 0 grabs the whole screen, so every open dialog and tooltip is in the
            // picture.
            QGuiApplication::primaryScreen()->grabWindow(0).save(path);
            // Prints "path|description"; the part after the bar is empty when no describe function
            // was given.
            say(QStringLiteral("%1|%2").arg(path, describe ? describe() : QString()));
            return true;
        };
    }

    template <typename T> Step waitFor() { return []() { return visibleTopLevel<T>() != nullptr; }; }

    template <typename T> Step press(const char* name)
    {
        // Retried each tick until the dialog is visible and has the named button, which is then
        // clicked on a later event-loop turn.
        return [name]() {
            QPushButton* button = buttonOf(visibleTopLevel<T>(), name);
            if (button)
                clickLater(button);
            return button != nullptr;
        };
    }

    // A slot whose record disagrees, else the slot holding the most groups
    // (the tooltip has a line for each).
    static QModelIndex MostTellingSlot(const QSlotMapModel& model)
    {
        QModelIndex best;
        int nBest = -1;
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int col = 0; col < model.columnCount(); ++col) {
                const QModelIndex index = model.index(row, col);
                // A flagged slot scores 1000 plus one per "<br/>" in its tooltip; for example,
                // flagged with 2 breaks gives 1002 and unflagged with 5 breaks gives 5, so flagged
                // slots come first.
                const int nScore = (index.data(QSlotMapModel::ROLE_FLAGS).toInt() != 0 ? 1000 : 0) +
                                   index.data(Qt::ToolTipRole).toString().count(QStringLiteral("<br/>"));
                // The strict comparison keeps the first cell in row-major order on ties; an empty
                // model returns an invalid index.
                if (nScore > nBest) {
                    nBest = nScore;
                    best = index;
                }
            }
        }
        return best;
    }

    // Null until the step that finds the main window has run.
    QSettingWidget* page() const { return m_pWindow ? m_pWindow->findChild<QSettingWidget*>() : nullptr; }

    void buildSteps()
    {
        m_steps = {
            [this]() { // type the account and press Return
                auto* dialog = visibleTopLevel<QLoginDialog>();
                if (!dialog)
                    return false;
                auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_UserId"));
                auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_Password"));
                user->setText(QStringLiteral("admin"));
                password->setText(QStringLiteral("admin"));
                // Return is queued so this step finishes and tick returns before the login dialog
                // reacts to the key.
                QTimer::singleShot(0, password, [password]() { QTest::keyClick(password, Qt::Key_Return); });
                return true;
            },
            [this]() {
                // Retried until the main window is visible; the later page() lookups search inside
                // it.
                m_pWindow = visibleTopLevel<ZKBDCManager>();
                return m_pWindow != nullptr;
            },
            settle(),
            [this]() {
                QTest::mouseClick(m_pWindow->findChild<QToolButton*>(QStringLiteral("toolButton_setting")),
                                  Qt::LeftButton);
                return true;
            },
            [this]() { // the first refresh comes after five seconds
                QTreeWidget* devices = page()->findChild<QTreeWidget*>(QStringLiteral("treeWidget_device"));
                if (devices->topLevelItemCount() == 0)
                    return false;
                // Selects the first device and the first keyword template, so the buttons pressed
                // in later steps act on a selected row.
                devices->setCurrentItem(devices->topLevelItem(0));
                QTreeWidget* templates = page()->findChild<QTreeWidget*>(QStringLiteral("treeWidget_keyword"));
                templates->setCurrentItem(templates->topLevelItem(0));
                return true;
            },
            settle(),
            shoot(QStringLiteral("settings-page.png"),
                  [this]() {
                      QTreeWidget* devices = page()->findChild<QTreeWidget*>(QStringLiteral("treeWidget_device"));
                      QStringList rows;
                      for (int i = 0; i < devices->topLevelItemCount(); ++i)
                          rows << devices->topLevelItem(i)->text(2) + QLatin1Char(':') +
                                      devices->topLevelItem(i)->text(3);
                      return rows.join(QLatin1Char(' '));
                  }),
            // the slot map of the cabinet with the most slots in disagreement
            // (the first one when none has any), with the tooltip of its most
            // telling slot
            [this]() {
                QTreeWidget* devices = page()->findChild<QTreeWidget*>(QStringLiteral("treeWidget_device"));
                int nMost = -1;
                // Loads a model for each device by its GUID; nMost starts at -1 so the first
                // device is selected even when none has flagged slots, and a later device wins
                // only with strictly more.
                for (int i = 0; i < devices->topLevelItemCount(); ++i) {
                    QSlotMapModel model;
                    model.Load(devices->topLevelItem(i)->data(1, QSettingWidget::ROLE_GUID).toString());
                    if (model.CountFlagged() > nMost) {
                        nMost = model.CountFlagged();
                        devices->setCurrentItem(devices->topLevelItem(i));
                    }
                }
                clickLater(buttonOf(page(), "pushButton_slot_map"));
                return true;
            },
            waitFor<QSlotMapDlg>(),
            [this]() {
                QSlotMapDlg* dlg = visibleTopLevel<QSlotMapDlg>();
                // Retried until the dialog's model has rows.
                if (dlg->Model()->rowCount() == 0)
                    return false;
                m_slotMapCell = MostTellingSlot(*dlg->Model());
                auto* view = dlg->findChild<QTableView*>(QStringLiteral("tableView_slots"));
                view->setCurrentIndex(m_slotMapCell);
                return true;
            },
            settle(),
            [this]() {
                auto* view = visibleTopLevel<QSlotMapDlg>()->findChild<QTableView*>(QStringLiteral("tableView_slots"));
                const QRect rect = view->visualRect(m_slotMapCell);
                // The tooltip is shown by hand at the cell's centre, mapped to screen coordinates,
                // because no real hover happens before the screen grab.
                QToolTip::showText(view->viewport()->mapToGlobal(rect.center()),
                                   m_slotMapCell.data(Qt::ToolTipRole).toString(), view->viewport());
                return true;
            },
            settle(),
            shoot(QStringLiteral("slot-map.png"),
                  [this]() {
                      const QSlotMapModel* model = visibleTopLevel<QSlotMapDlg>()->Model();
                      // For an 8-row, 10-column map with three flagged slots this reads "cabinet
                      // X, 8x10 flagged 3 shown T", with X the device's column 2 text and T the
                      // cell's accessible text.
                      return QStringLiteral("cabinet %1, %2x%3 flagged %4 shown %5")
                          .arg(page()
                                   ->findChild<QTreeWidget*>(QStringLiteral("treeWidget_device"))
                                   ->currentItem()
                                   ->text(2))
                          .arg(model->rowCount())
                          .arg(model->columnCount())
                          .arg(model->CountFlagged())
                          .arg(m_slotMapCell.data(Qt::AccessibleTextRole).toString());
                  }),
            [this]() {
                // Hidden before the dialog closes so the tooltip does not appear in the next
                // picture.
                QToolTip::hideText();
                visibleTopLevel<QSlotMapDlg>()->reject();
                return true;
            },
            [this]() { return visibleTopLevel<QSlotMapDlg>() == nullptr; },
            // the connection dialog for a new cabinet
            [this]() {
                clickLater(buttonOf(page(), "pushButton_add_device"));
                return true;
            },
            waitFor<QDeviceMgrDlg>(), settle(), shoot(QStringLiteral("device-dialog.png")),
            press<QDeviceMgrDlg>("pushButton_cancel"),
            // the template editor on the first template
            [this]() { return visibleTopLevel<QDeviceMgrDlg>() == nullptr; },
            [this]() {
                clickLater(buttonOf(page(), "pushButton_edit"));
                return true;
            },
            waitFor<QEditKwdTemplateDialog>(), settle(), shoot(QStringLiteral("template-editor.png")),
            press<QEditKwdTemplateDialog>("pushButton_cancel"),
            // advanced settings and the slot correction it opens
            [this]() { return visibleTopLevel<QEditKwdTemplateDialog>() == nullptr; },
            [this]() {
                clickLater(buttonOf(page(), "pushButton_sysconfig"));
                return true;
            },
            waitFor<QSystemSettingDlg>(), settle(), shoot(QStringLiteral("system-settings.png")),
            press<QSystemSettingDlg>("pushButton_slot_mgr"),
            waitFor<QCabinetSlotMgrDlg>(), settle(), shoot(QStringLiteral("slot-correction.png")),
            press<QCabinetSlotMgrDlg>("pushButton_cancel"),
            [this]() { return visibleTopLevel<QCabinetSlotMgrDlg>() == nullptr; },
            press<QSystemSettingDlg>("pushButton_cancel"),
            [this]() { return visibleTopLevel<QSystemSettingDlg>() == nullptr; },
            // the cascade list (its button sits in the hidden single-device panel)
            [this]() {
                clickLater(buttonOf(page(), "pushButton_cascade"));
                return true;
            },
            waitFor<QDcCascadeMgrDlg>(), settle(), shoot(QStringLiteral("cascade.png")),
            press<QDcCascadeMgrDlg>("pushButton_add"),
            waitFor<QAddCascadeDlg>(), press<QAddCascadeDlg>("pushButton_query"), settle(),
            shoot(QStringLiteral("add-cascade.png")),
            press<QAddCascadeDlg>("pushButton_cancel"),
            [this]() { return visibleTopLevel<QAddCascadeDlg>() == nullptr; },
            [this]() {
                // The manager dialog may already be gone, so it is rejected only while still
                // visible.
                if (auto* dlg = visibleTopLevel<QDcCascadeMgrDlg>())
                    dlg->reject();
                return true;
            },
            [this]() {
                say(QStringLiteral("done"));
                // Leaving with 0 keeps result at 0, so main returns StartClient's code.
                QCoreApplication::exit(0);
                return true;
            },
        };
    }

    QString m_strOut;
    // Points at main's result; set to 2 only by the deadline.
    int* m_pResult;
    std::vector<Step> m_steps;
    // Index of the step to run next; it equals m_steps.size() once all have passed.
    int m_nStep = 0;
    bool m_bBusy = false;
    QTimer m_poll;
    QTimer m_deadline;
    ZKBDCManager* m_pWindow = nullptr;
    // A persistent index so the chosen cell is still valid in later ticks if the model changes.
    QPersistentModelIndex m_slotMapCell;
};

} // namespace

int main(int argc, char** argv)
{
    int port = 2411;
    QString outDir = QStringLiteral(".");
    // Options are read as name/value pairs; an unknown name skips its value too, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        if (name == QLatin1String("--port"))
            port = QString::fromLocal8Bit(argv[i + 1]).toInt();
        else if (name == QLatin1String("--cabinet-db"))
            ZKBSdk::CPathConfig::SetCabinetDbPath(argv[i + 1]);
        else if (name == QLatin1String("--out"))
            outDir = QString::fromLocal8Bit(argv[i + 1]);
    }
    ZKBSdk::CPathConfig::SetExecutablePath(ORVO_BIN_DIR "/OrvoDCManager");
    LOG_INFO << "START >>>>>>";

    int result = 0;
    // StartClient calls this with the application object; parenting the looker to it deletes the
    // looker together with the application.
    const int code = StartClient(argc, argv, [&](QtSingleApplication& app) {
        CClientConfig::Instance()->m_nServicePort = port;
        auto* looker = new CLooker(outDir, &result);
        looker->setParent(&app);
    });
    // A timeout's 2 takes precedence; otherwise StartClient's exit code is returned.
    return result != 0 ? result : code;
}
