/*
 * Runs the client from service-client set-up to the end of the main event loop. The steps are SDK
 * init, a modal login, then a modal progress dialog that runs the start-up loading thread, then
 * the main window. A failed init, a cancelled login or a failed load returns 0 before any main
 * window exists. The main window ends the loop through its sigClosed.
 */
#include "app/LoginSequence.h"

#include "app/QLoadThread.h"
#include "app/QLoginDialog.h"
#include "app/QWorkProgressDialog.h"
#include "app/QtSingleApplication.h"
#include "app/ZKBDCManager.h"
#include "sdk/Logger.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"

#include <memory>

int RunLoginSequence(QtSingleApplication& app)
{
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    if (!sdk->InitDll()) {
        LOG_ERROR << "InitDll failed";
        QMyMessageBox::error(nullptr, QStringLiteral("初始化SDK失败"));
        return 0;
    }

    // Declared in the reverse order of their destruction.
    std::unique_ptr<QLoginDialog> login(new QLoginDialog());
    if (login->exec() != QDialog::Accepted)
        return 0;

    auto* thread = new QLoadThread();
    // The thread deletes itself once run() returns; the progress dialog refers to it only through
    // a QPointer, so it sees that deletion.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    std::unique_ptr<QWorkProgressDialog> progress(new QWorkProgressDialog(PROGRESS_WORK_LOAD, thread));
    if (progress->exec() != QDialog::Accepted)
        return 0;

    std::unique_ptr<ZKBDCManager> window(new ZKBDCManager());
    QObject::connect(&app, &QtSingleApplication::messageReceived, window.get(), &ZKBDCManager::handleMessage);
    // Dialogs over a window hidden in the tray must not end the client when
    // they close: only closing the main window does.
    app.setQuitOnLastWindowClosed(false);
    // Queued, so quit runs after the close event has been handled.
    QObject::connect(window.get(), &ZKBDCManager::sigClosed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window->show();
    app.setActivationWindow(window.get(), false);

    const int code = app.exec();
    LOG_INFO << "event loop ended with " << code;
    window.reset();
    progress.reset();
    login.reset();
    return code;
}
