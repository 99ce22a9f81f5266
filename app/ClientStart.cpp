/*
 * Builds the single-instance application: a later start only wakes the running copy and returns 0,
 * but carries on starting if that copy does not confirm within 5 s. The first copy applies the
 * embedded style sheet, font and Qt translation, runs the caller's hook, then returns the exit
 * code of the login sequence.
 */
#include "app/ClientStart.h"

#include "app/LoginSequence.h"
#include "app/QtSingleApplication.h"

#include <QFile>
#include <QFont>
#include <QTranslator>

int StartClient(int& argc, char** argv, const std::function<void(QtSingleApplication&)>& beforeLogin)
{
    QtSingleApplication app(QStringLiteral("OrvoDCManager"), argc, argv);
    if (app.sendMessage(QStringLiteral("Wake up!"), 5000))
        return 0;

    // The resources live in a static library.
    Q_INIT_RESOURCE(OrvoDCManager);

    QFile skin(QStringLiteral(":/Skin/skin.qss"));
    if (skin.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = skin.readAll();
        // The style sheet text stops at its first NUL byte, if the file holds one.
        app.setStyleSheet(QString::fromLatin1(bytes.constData(),
                                              static_cast<int>(qstrnlen(bytes.constData(), bytes.size()))));
        skin.close();
    }

    QFont font;
    font.setFamily(QStringLiteral("微软雅黑"));
    app.setFont(font);

    QTranslator translator;
    if (translator.load(QStringLiteral(":/Resources/qt_zh_CN.qm")))
        app.installTranslator(&translator);

    if (beforeLogin)
        beforeLogin(app);
    return RunLoginSequence(app);
}
