// Helper process of tst_QtSingleApplication.
//   primary <id>                 take the identifier, print READY, then one
//                                line "GOT:<percent-encoded message> VISIBLE:<0|1>"
//                                per message; the message "quit" ends it
//   send <id> <message> <ms>     exit 0 when the running copy confirmed the
//                                message, 1 when not, 2 when none runs; the
//                                message is percent-encoded, or "@<file>"
//   hang <id>                    take the identifier, print READY, never answer

#include "app/QtSingleApplication.h"

#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {
void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 64;
    const QByteArray mode(argv[1]);
    const QString id = QString::fromUtf8(argv[2]);
    QtSingleApplication app(id, argc, argv);

    if (mode == "send") {
        if (argc < 5)
            return 64;
        if (!app.isRunning())
            return 2;
        QByteArray message(argv[3]);
        if (message.startsWith('@')) {
            QFile file(QString::fromLocal8Bit(message.mid(1)));
            if (!file.open(QIODevice::ReadOnly))
                return 64;
            message = file.readAll();
        } else {
            message = QByteArray::fromPercentEncoding(message);
        }
        return app.sendMessage(QString::fromUtf8(message), atoi(argv[4])) ? 0 : 1;
    }

    if (app.isRunning()) {
        say("RUNNING");
        return 3;
    }
    if (mode == "hang") {
        say("READY");
        // Keeps the identifier without ever turning the event loop.
        for (;;)
            pause();
    }

    QWidget window;
    app.setActivationWindow(&window, true);
    QObject::connect(&app, &QtSingleApplication::messageReceived, &app, [&](const QString& message) {
        // Reported once the activation that follows the signal has run.
        QTimer::singleShot(0, &app, [&window, &app, message]() {
            say("GOT:" + message.toUtf8().toPercentEncoding() +
                " VISIBLE:" + (window.isVisible() ? "1" : "0"));
            if (message == QLatin1String("quit"))
                app.quit();
        });
    });
    say("READY");
    return app.exec();
}
