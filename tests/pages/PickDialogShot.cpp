// Shows the take-out (--mode 2) or return (--mode 3) dialog with the
// client's look and a few groups ticked, for a screenshot under Xvfb
// against a running service stand-in with its demo database:
//
//   OrvoDCSvc --port 0 --db demo.db --new-db demo &
//   orvo_pick_dialog_shot --port N --cabinet-db demo.db --mode 2 [--scan 1]
//
// With --scan 1 the groups are ticked by labels scanned into the scan field
// (a QR label, the numbers of groups on this page and on a later one)
// instead of by clicks.
// Prints "ready" once the dialog shows, then waits for a line (or the end)
// of standard input before it ends; take the screenshot in between. Run it
// from a scratch folder: the client settings database is made there.
#include "AppTestEnv.h"

#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QFindDiscWidget.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QFramelessDialog.h"
#include "widgets/QPageProxyModel.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv)
{
    int nPort = 2411;
    int nMode = QFindDiscWidget::FIND_LEND;
    bool bScan = false;
    QString strDb;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == QLatin1String("--port"))
            nPort = value.toInt();
        else if (name == QLatin1String("--cabinet-db"))
            strDb = value;
        else if (name == QLatin1String("--mode"))
            nMode = value.toInt();
        else if (name == QLatin1String("--scan"))
            bScan = value.toInt() != 0;
    }

    QApplication app(argc, argv);
    AppTestEnv::InitProcess("orvo_pick_dialog_shot");
    QFile skin(QStringLiteral(":/Skin/skin.qss"));
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromLatin1(skin.readAll()));

    CClientConfig::Instance()->m_nServicePort = nPort;
    if (!strDb.isEmpty())
        AppTestEnv::UseCabinetDb(strDb);
    QDiscCabinetSdk::Instance()->InitUrl();
    if (!QDiscCabinetSdk::Instance()->Login(QStringLiteral("admin"), QStringLiteral("admin"))) {
        std::fputs("login-failed\n", stdout);
        return 1;
    }
    CGlobalConfig::Instance()->InitConfig();
    QKeyWordTemplateMgr::Instance()->Init();
    QUserMgr::Instance()->Init();
    QUserMgr::Instance()->setCurUser(QStringLiteral("admin"));

    int nResult = 0;
    {
        QFindDiscWidget* widget = nullptr;
        std::unique_ptr<QFramelessDialog> dialog = AppTestEnv::MakePickDialog(nMode, widget);
        dialog->resize(1200, 800);
        dialog->show();
        QTimer::singleShot(500, dialog.get(), [widget, bScan]() {
            if (bScan) {
                // As a scanner types them, each label ended by Return.
                auto* field = widget->findChild<QLineEdit*>(QStringLiteral("lineEdit_scan"));
                const auto group = [widget](int row) -> const QDiscGroup& {
                    QDiscMgrModel* model = widget->GroupModel();
                    return model->itemFromIndex(model->index(row, 0))->m_group;
                };
                const QStringList labels = {
                    QStringLiteral("task_name='%1',archive_no='DA-1'").arg(group(1).m_strGroupName),
                    group(30).m_strGroupSn, QStringLiteral("NO-SUCH-LABEL"), group(3).m_strGroupSn};
                for (const QString& label : labels) {
                    field->setText(label);
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(field, &press);
                }
            } else {
                // Two groups ticked, the first one's discs shown.
                QPageProxyModel* proxy = widget->PageModel();
                for (int row : {0, 2})
                    proxy->setData(proxy->index(row, 0), Qt::Checked, Qt::CheckStateRole);
            }
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        });
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, &QApplication::quit);
        nResult = app.exec();
    }
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    return nResult;
}
