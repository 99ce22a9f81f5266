// Shows the put-in dialog with the client's look, filled as an operator
// would fill it (a typed group and a scanned one), for a screenshot under
// Xvfb against a running service stand-in with its demo database:
//
//   OrvoDCSvc --port 0 --db demo.db --new-db demo &
//   orvo_insert_dialog_shot --port N --cabinet-db demo.db
//
// Prints "ready" once the dialog shows, then waits for a line (or the end)
// of standard input before it ends; take the screenshot in between
// (import -window root shot.png). Run it from a scratch folder: the client
// settings database is made in the working folder.
#include "AppTestEnv.h"

#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QInsertDiscDialog.h"
#include "service/DiscCabinetSdk.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Types as a keyboard or scanner would, one character at a time.
void type(QWidget* w, const QString& text)
{
    for (uint code : text.toUcs4()) {
        const QString one = QString::fromUcs4(&code, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &release);
    }
}

void key(QWidget* w, int nKey)
{
    QKeyEvent press(QEvent::KeyPress, nKey, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

void Fill(QInsertDiscDialog& dlg)
{
    auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("comboBox_group_name"));
    auto* add = dlg.findChild<QPushButton*>(QStringLiteral("pushButton_add_disc"));
    const QList<QLineEdit*>& edits = dlg.KeyWordEdits();
    if (!combo || !add || edits.size() < 5)
        return;
    // A group typed by hand: two discs, the second standing for three.
    type(combo->lineEdit(), QStringLiteral("2024年度项目验收资料"));
    const QStringList first = {"2024年度项目验收资料", "YS-2024-001", "6901234567890", "工程部", "第一卷"};
    for (int disc = 0; disc < 2; ++disc) {
        for (int i = 0; i < edits.size(); ++i)
            edits.at(i)->setText(disc && i == 1 ? QStringLiteral("YS-2024-002") : first.value(i));
        add->click();
    }
    dlg.findChild<QTableWidget*>(QStringLiteral("tableWidget_disc"))->item(1, 5)->setText(QStringLiteral("3"));
    // A group scanned from its label: the code fills the QR fields and the name.
    for (const char* archive : {"HT-2025-017", "HT-2025-018"}) {
        type(dlg.ScanEdit(), QStringLiteral("task_name=合同文本-2025,archive_no=%1").arg(QLatin1String(archive)));
        key(dlg.ScanEdit(), Qt::Key_Return);
        type(edits.at(2), QStringLiteral("6909876543210"));
        type(edits.at(3), QStringLiteral("法务部"));
        add->click();
    }
    // The next label is scanned and waits to be added.
    type(dlg.ScanEdit(), QStringLiteral("task_name=合同文本-2025,archive_no=HT-2025-019"));
    key(dlg.ScanEdit(), Qt::Key_Return);
}

} // namespace

int main(int argc, char** argv)
{
    int nPort = 2411;
    QString strDb;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        if (name == QLatin1String("--port"))
            nPort = QString::fromLocal8Bit(argv[i + 1]).toInt();
        else if (name == QLatin1String("--cabinet-db"))
            strDb = QString::fromLocal8Bit(argv[i + 1]);
    }

    QApplication app(argc, argv);
    AppTestEnv::InitProcess("orvo_insert_dialog_shot");
    // The client's look (as its start applies it).
    QFile skin(QStringLiteral(":/Skin/skin.qss"));
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromLatin1(skin.readAll()));
    QFont font;
    font.setFamily(QStringLiteral("微软雅黑"));
    app.setFont(font);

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
        QInsertDiscDialog dlg;
        dlg.show();
        QTimer::singleShot(500, &dlg, [&dlg]() {
            Fill(dlg);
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
