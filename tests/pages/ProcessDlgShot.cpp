// Puts a group in through the operation dialog against a running service
// stand-in and saves a picture of the screen once the slots are shown.
//
//     xvfb-run -a build/tests/bin/orvo_process_dlg_shot --port 2411 --out docs/operation-dialog.png
#include "config/ClientConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscInfo.h"
#include "pages/QDiscPosWidget.h"
#include "pages/QDiscProcessDlg.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// Q_INIT_RESOURCE has to be called outside any namespace, so it sits in this plain static
// function; it registers the resources compiled for OrvoDCManager, without which ":/Skin/skin.qss"
// below would not open and the picture would lack the client's stylesheet.
static void initClientResources()
{
    Q_INIT_RESOURCE(OrvoDCManager);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    // Each option takes a value with a default, so running with no arguments talks to port 2411,
    // writes operation-dialog.png and shows 5 slots.
    parser.addOption({"port", "port of the running stand-in", "N", "2411"});
    parser.addOption({"out", "picture to write", "PATH", "operation-dialog.png"});
    parser.addOption({"slots", "slots of the group", "N", "5"});
    // No value name makes this a plain flag; the poll below reads it with isSet and then stops
    // waiting for slot tiles after 1.5 s.
    parser.addOption({"waiting", "picture the waiting page 1.5 s after opening instead"});
    parser.process(app);

    // Must run before the skin file is opened.
    initClientResources();
    // The look of the client.
    QFile skin(QStringLiteral(":/Skin/skin.qss"));
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromLatin1(skin.readAll()));
    QFont font;
    font.setFamily(QStringLiteral("微软雅黑"));
    app.setFont(font);

    // Settings of a throw-away working folder.
    QTemporaryDir dir;
    // Remembered so the working folder can be put back before the picture is saved, letting a
    // relative --out path resolve against the folder the program was started in rather than the
    // temporary one.
    const QString oldDir = QDir::currentPath();
    // Client settings made from here on land in the temporary folder, which QTemporaryDir removes
    // when main returns.
    QDir::setCurrent(dir.path());
    ZKBSdk::CPathConfig::SetExecutablePath(ORVO_BIN_DIR "/OrvoDCManager");
    CClientConfig::Instance()->m_nServicePort = parser.value("port").toInt();
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    sdk->InitUrl();
    // Without a session nothing is drawn, so the run ends with 1 before any dialog exists.
    if (!sdk->Login(QStringLiteral("admin"), QStringLiteral("admin"))) {
        std::fprintf(stderr, "login at the stand-in failed\n");
        return 1;
    }

    // Parent of the disc info and owner passed to the dialog; it outlives the dialog because it is
    // declared first, and it deletes the disc when main returns.
    QObject owner;
    const int slotCount = parser.value("slots").toInt();
    QDiscGroup group;
    group.m_strGroupName = QStringLiteral("2024年度财务凭证");
    group.m_strGroupSn = QStringLiteral("20240305101500");
    group.m_strUser = QStringLiteral("admin");
    group.m_nSlotCount = slotCount;
    auto* disc = new QDiscInfo(group.m_strGroupId, &owner);
    // Five discs per slot, so the default 5 slots give 25 discs.
    disc->m_nDiscCount = slotCount * 5;
    group.m_mapDiscInfo.insert(disc->m_strDiscId, disc);

    // The group is declared before the dialog, so the pointer handed to SetDiscGroups stays valid
    // for the dialog's whole life.
    QDiscProcessDlg dlg({group.FormatToJson()}, QDiscProcessDlg::OP_PUT_IN);
    dlg.SetDiscGroups({&group});
    dlg.SetPosOwner(&owner);
    dlg.show();

    // Once the tiles are up and painted, picture the whole screen.
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    int code = 1;
    // Runs every 100 ms. With --slots 5 it stops once five QDiscPosWidget tiles exist, or with
    // --waiting once 1.5 s have passed, whichever comes first.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        const bool waitOver = parser.isSet("waiting") && clock.elapsed() >= 1500;
        if (waitOver || dlg.findChildren<QDiscPosWidget*>().size() == slotCount) {
            poll.stop();
            // The 800 ms pause leaves time for the tiles to paint before the screen is grabbed.
            QTimer::singleShot(800, [&]() {
                const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
                QDir::setCurrent(oldDir);
                // code turns 0 only when the picture was written; every other way out leaves it at
                // 1.
                code = shot.save(parser.value("out")) ? 0 : 1;
                std::printf("%s\n", qPrintable(QStringLiteral("saved %1").arg(parser.value("out"))));
                app.quit();
            });
        } else if (clock.elapsed() > 15000 || !dlg.isVisible()) {
            std::fprintf(stderr, "the dialog showed no slots: %s\n", qPrintable(dlg.GetErrorText()));
            app.quit();
        }
    });
    poll.start(100);
    app.exec();
    // Also covers the paths where the single-shot never ran.
    QDir::setCurrent(oldDir);
    return code;
}
