// Shows message boxes in the client's look on a real display and saves a
// screenshot of the screen, to check the look by eye:
//   xvfb-run -a -s "-screen 0 1024x768x24" orvo_widget_gallery shot.png [kind]

#include "widgets/QMyMessageBox.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(OrvoDCManager);
    if (argc < 2)
        return 2;
    QFile skin(QStringLiteral(":/Skin/skin.qss"));
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromLatin1(skin.readAll()));
    QFont font;
    font.setFamily(QStringLiteral("微软雅黑"));
    app.setFont(font);

    const int kind = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : QMyMessageBox::MSG_QUESTION;
    QMyMessageBox box;
    box.SetMessage(QStringLiteral("确定要删除选中的光盘组吗？删除后无法恢复。"), kind);
    box.move(80, 60);
    box.show();

    const QString path = QString::fromLocal8Bit(argv[1]);
    int code = 1;
    QTimer::singleShot(800, &app, [&]() {
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        const QPixmap own = box.grab();
        code = screen.save(path) && own.save(path + QStringLiteral(".box.png")) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return code;
}
