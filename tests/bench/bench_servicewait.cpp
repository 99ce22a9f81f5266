// CPU cost of waiting for a service that accepts and never answers:
// QDiscCabinetSdk::httpsPostHelp against a naive processEvents() loop.
//   bench_servicewait [seconds]      (default 10)
// Exit status 1 when the client's wait costs 2% of one core or more.
#include "config/ClientConfig.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Total CPU time of this process so far, user plus system, in seconds. getrusage gives each part
// as seconds plus microseconds, so 2 s and 500000 µs become 2.5.
double cpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

struct Figure
{
    double wall = 0; // seconds
    double cpu = 0;  // seconds, user + system
    // CPU as a share of wall time in percent of one core: 0.05 s of CPU over 10 s of wall time
    // gives 0.5. A zero wall time gives 0 instead of dividing.
    double percent() const { return wall > 0 ? 100.0 * cpu / wall : 0; }
};

// Runs wait once and reports its wall and CPU time. The CPU sample is taken before the clock
// starts and read again after the wall time, so both windows cover the whole call.
template <typename Wait> Figure measure(Wait wait)
{
    QElapsedTimer clock;
    const double cpuBefore = cpuSeconds();
    clock.start();
    wait();
    Figure f;
    f.wall = clock.nsecsElapsed() / 1e9;
    f.cpu = cpuSeconds() - cpuBefore;
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number converts to 0 and is rejected below, like a negative one.
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_servicewait [seconds]\n");
        return 2;
    }

    QTemporaryDir dir;
    // The client database and the log are placed in the temporary folder, which is deleted when
    // the program ends.
    ZKBSdk::CPathConfig::SetClientDbName(dir.filePath(QStringLiteral("ZKBDCManager.db")).toStdString());
    ZKBSdk::CLogger::Instance()->Init("bench_servicewait", dir.path().toStdString(), ZKBSdk::LL_INFO,
                                      ZKBSdk::LOG_PRINT_FILE);

    // Accepts every connection and never says a word.
    QTcpServer server;
    // Accepted sockets are kept open here, so the client meets a service that accepts the
    // connection and never replies.
    QList<QTcpSocket*> held;
    QObject::connect(&server, &QTcpServer::newConnection, [&]() {
        while (QTcpSocket* s = server.nextPendingConnection())
            held << s;
    });
    // Port 0 lets the system pick a free port; serverPort then passes that port to the client
    // configuration.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 2;
    }
    CClientConfig::Instance()->m_strServiceIp = QStringLiteral("127.0.0.1");
    CClientConfig::Instance()->m_nServicePort = server.serverPort();
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    sdk->InitUrl();
    // The client's time-out equals the benchmark length, so its wait lasts about that many
    // seconds.
    sdk->SetTimeoutMs(seconds * 1000);

    QString reply = QStringLiteral("unset");
    const Figure client =
        measure([&]() { reply = sdk->httpsPostHelp(QStringLiteral("/dc-api/check-oper"), {}); });
    // Read before the naive loop, so it reflects only the client's call; a reply still "unset", or
    // any other text, counts as a failure.
    const bool emptyReply = reply.isEmpty();

    // The naive wait: turn the event loop by hand until done or out of time.
    QNetworkAccessManager manager;
    // Without a proxy, the request goes straight to the local listener.
    manager.setProxy(QNetworkProxy::NoProxy);
    const Figure naive = measure([&]() {
        QNetworkRequest request(QUrl(sdk->m_strUrl + QStringLiteral("/dc-api/check-oper")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/raw"));
        QNetworkReply* r = manager.post(request, QByteArray());
        QElapsedTimer clock;
        clock.start();
        // This loop calls processEvents without ever blocking, and the client is measured against
        // it. The server never answers, so the loop runs until the time limit.
        while (!r->isFinished() && clock.elapsed() < seconds * 1000)
            QCoreApplication::processEvents();
        r->abort();
        r->deleteLater();
    });

    std::printf("wait on a silent service, %d s\n", seconds);
    std::printf("%-34s %8s %10s %12s\n", "", "wall s", "CPU s", "% of a core");
    std::printf("%-34s %8.2f %10.3f %12.2f\n", "QDiscCabinetSdk::httpsPostHelp", client.wall, client.cpu,
                client.percent());
    std::printf("%-34s %8.2f %10.3f %12.2f\n", "naive processEvents() loop", naive.wall, naive.cpu,
                naive.percent());
    std::printf("client reply empty after time-out: %s\n", emptyReply ? "yes" : "NO");

    // Both must hold: the reply is empty after the time-out, and the wait used less than 2% of one
    // core.
    const bool ok = emptyReply && client.percent() < 2.0;
    std::printf("goal (< 2%% of one core): %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
