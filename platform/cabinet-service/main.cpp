// OrvoDCSvc: stand-in of the cabinet service. See CServiceOptions::HelpText().

#include "CabinetService.h"
#include "CabinetStore.h"
#include "DcApiServer.h"
#include "FaultSwitch.h"
#include "Populator.h"
#include "ServiceOptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // Taken first: the later the parent is read, the likelier it has ended
    // already and the reaper that adopted us would be taken for it.
    const pid_t startingParent = getppid();

    // Termination is taken by one thread with sigwait, outside any handler;
    // every thread started later inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    CServiceOptions options;
    QString error;
    if (!options.Parse(QCoreApplication::arguments().mid(1), &error)) {
        std::fprintf(stderr, "OrvoDCSvc: %s (see --help)\n", qPrintable(error));
        return 2;
    }
    if (options.bHelp) {
        std::fputs(CServiceOptions::HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.bExitWithParent) {
        // SIGTERM reaches the sigwait thread (or, while populating, ends
        // the program) and stops the service cleanly.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != startingParent)
            return 0;
    }

    CCabinetStore store(options.strDb);
    bool bNewDb = false;
    if (!store.Prepare(&error, &bNewDb)) {
        std::fprintf(stderr, "OrvoDCSvc: database %s: %s\n", qPrintable(options.strDb), qPrintable(error));
        return 3;
    }
    if (options.bPopulate || (bNewDb && options.bDemoForNewDb)) {
        // No thread waits for the stop signals here: their default action
        // ends a long run (Ctrl-C, the parent's end).
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        QElapsedTimer timer;
        timer.start();
        CPopulator populator = options.bPopulate
                                   ? CPopulator(store, options.nGroups, options.nLogRows, options.nSeed)
                                   : CPopulator::Demo(store);
        if (!populator.Run(&error)) {
            std::fprintf(stderr, "OrvoDCSvc: populate failed: %s\n", qPrintable(error));
            return 4;
        }
        std::printf("populated %d groups and %d log rows into %s in %.1f s\n", populator.Groups(),
                    populator.LogRows(), qPrintable(options.strDb), timer.elapsed() / 1000.0);
        std::fflush(stdout);
        if (options.bPopulate)
            return 0;
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    }

    CFaultSwitch faults;
    if (!options.strFault.isEmpty()) {
        CFaultSwitch::_SETTING setting;
        CFaultSwitch::ParseMode(options.strFault, &setting.eMode);
        setting.nDelayMs = options.nFaultDelayMs;
        setting.nErrorCode = options.nFaultCode;
        setting.strPath = options.strFaultPath;
        faults.Set(setting);
    }
    CCabinetService::_OPTIONS serviceOptions;
    serviceOptions.nCompleteAfterMs = static_cast<int>(options.dCompleteAfter * 1000);
    serviceOptions.nCompleteStatus = options.nCompleteStatus;
    serviceOptions.nCascadeSize = options.nCascadeSize;
    CCabinetService service(store, serviceOptions);
    for (int nCabinetId : qAsConst(options.listOfflineCabinets)) {
        const QJsonObject reply = service.Simulation().SetCabinet(nCabinetId, false);
        if (reply.value(QStringLiteral("error_code")).toInt() != 0) {
            std::fprintf(stderr, "OrvoDCSvc: --offline-cabinet %d: %s\n", nCabinetId,
                         qPrintable(reply.value(QStringLiteral("error_msg")).toString()));
            return 2;
        }
    }
    CDcApiServer server(service, faults, static_cast<size_t>(options.nMaxBody));
    int nPort = 0;
    if (!server.Bind(options.strListen.toStdString(), options.nPort, &nPort)) {
        std::fprintf(stderr, "OrvoDCSvc: cannot listen on %s:%d\n", qPrintable(options.strListen),
                     options.nPort);
        return 5;
    }
    service.Start();

    // A stop may come before the server runs: it is repeated until Listen() returns.
    std::atomic<bool> bListenDone{false};
    std::thread signalThread([&] {
        int nSignal = 0;
        sigwait(&stopSignals, &nSignal);
        faults.Shutdown();
        while (!bListenDone) {
            server.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const QString host = options.strListen.contains(QLatin1Char(':'))
                             ? QStringLiteral("[%1]").arg(options.strListen)
                             : options.strListen;
    std::printf("OrvoDCSvc listening on http://%s:%d database %s\n", qPrintable(host), nPort,
                qPrintable(options.strDb));
    std::fflush(stdout);

    server.Listen();
    bListenDone = true;
    // Wakes the signal thread when the server ended on its own; when it
    // already ended, the signal stays pending in the blocked mask.
    ::kill(::getpid(), SIGUSR1);
    signalThread.join();
    service.Stop();
    store.CloseAll();
    return 0;
}
