// Shows message boxes in the client's look on a real display and saves a
// screenshot of the screen, to check the look by eye:
//   xvfb-run -a -s "-screen 0 1024x768x24" orvo_widget_gallery shot.png [kind|controls]

#include "widgets/QMyMessageBox.h"

#include "widgets/QFramelessDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A dialog with one of each common control, in the shape of the client's forms.
QFramelessDialog* controlsDialog()
{
    // The object names on the title bar, title label, close button and body let the loaded style
    // sheet style these widgets by name.
    auto* dialog = new QFramelessDialog;
    auto* layout = new QVBoxLayout(dialog);
    // Zero margins and spacing keep the title bar flush with the dialog edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new QWidget(dialog);
    title->setObjectName(QStringLiteral("widget_title"));
    title->setFixedHeight(30);
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(8, 0, 0, 0);
    auto* logo = new QLabel(title);
    logo->setPixmap(QPixmap(QStringLiteral(":/Resources/logo.png")));
    auto* label = new QLabel(QStringLiteral("系统设置"), title);
    label->setObjectName(QStringLiteral("label_title"));
    auto* close = new QPushButton(title);
    close->setObjectName(QStringLiteral("menuButton_Close"));
    close->setFixedSize(29, 22);
    titleLayout->addWidget(logo);
    titleLayout->addWidget(label);
    titleLayout->addStretch();
    titleLayout->addWidget(close, 0, Qt::AlignTop);
    layout->addWidget(title);

    auto* body = new QWidget(dialog);
    body->setObjectName(QStringLiteral("widget_main"));
    auto* grid = new QGridLayout(body);
    // Widgets added without a parent are reparented to body, because the grid layout is installed
    // on it.
    grid->addWidget(new QLabel(QStringLiteral("用户名：")), 0, 0);
    auto* edit = new QLineEdit(QStringLiteral("admin"));
    grid->addWidget(edit, 0, 1);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("网络"), QStringLiteral("串口")});
    grid->addWidget(combo, 0, 2);
    auto* date = new QDateEdit(QDate(2026, 12, 7));
    date->setCalendarPopup(true);
    grid->addWidget(date, 1, 1);
    grid->addWidget(new QSpinBox, 1, 2);
    auto* check = new QCheckBox(QStringLiteral("记住密码"));
    check->setChecked(true);
    grid->addWidget(check, 2, 0);
    grid->addWidget(new QCheckBox(QStringLiteral("合并光盘仓位")), 2, 1);
    auto* radio = new QRadioButton(QStringLiteral("网络"));
    radio->setChecked(true);
    grid->addWidget(radio, 3, 0);
    grid->addWidget(new QRadioButton(QStringLiteral("串口")), 3, 1);
    auto* tabs = new QTabWidget;
    // Thirty rows are more than fit in the tab, so the table shows a scroll bar as well as a
    // selected row.
    auto* table = new QTableWidget(30, 4);
    table->setHorizontalHeaderLabels({QStringLiteral("光盘组编号"), QStringLiteral("光盘组名称"),
                                      QStringLiteral("光盘数"), QStringLiteral("是否借出")});
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 4; ++c)
            table->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1-%2").arg(r).arg(c)));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->selectRow(1);
    table->verticalHeader()->hide();
    tabs->addTab(table, QStringLiteral("借出光盘"));
    tabs->addTab(new QWidget, QStringLiteral("入库光盘"));
    grid->addWidget(tabs, 4, 0, 1, 3);
    auto* progress = new QProgressBar;
    progress->setValue(40);
    grid->addWidget(progress, 5, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("查询")));
    auto* ok = new QPushButton(QStringLiteral("立即放入"));
    // The dynamic "style" property lets property selectors in the style sheet give these buttons
    // their own colours.
    ok->setProperty("style", QStringLiteral("important"));
    buttons->addWidget(ok);
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setProperty("style", QStringLiteral("warning"));
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 6, 0, 1, 3);
    layout->addWidget(body);
    dialog->Init(title, close);
    dialog->resize(560, 520);
    return dialog;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(OrvoDCManager);
    // Exit code 2 means the output path argument is missing, which keeps it apart from the 1
    // returned when saving fails.
    if (argc < 2)
        return 2;
    // Without the skin resource the widgets keep Qt's default look. The file is decoded as
    // Latin-1.
    QFile skin(QStringLiteral(":/Skin/skin.qss"));
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromLatin1(skin.readAll()));
    QFont font;
    font.setFamily(QStringLiteral("微软雅黑"));
    app.setFont(font);

    // The optional second argument selects the content: "controls" shows the form dialog, and any
    // other text is read as a message kind. Text that is not a number converts to 0, and no
    // argument gives the question kind.
    const QString which = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QWidget* shown = nullptr;
    // The message box is built even for the controls view, so that shown can point at it when it
    // is needed.
    QMyMessageBox box;
    if (which == QLatin1String("controls")) {
        shown = controlsDialog();
    } else {
        const int kind = which.isEmpty() ? int(QMyMessageBox::MSG_QUESTION) : which.toInt();
        box.SetMessage(QStringLiteral("确定要删除选中的光盘组吗？删除后无法恢复。"), kind);
        shown = &box;
    }
    // A fixed position puts the window at the same place in every screenshot.
    shown->move(80, 60);
    shown->show();

    const QString path = QString::fromLocal8Bit(argv[1]);
    int code = 1;
    // The 800 ms delay lets the window be mapped and painted before anything is grabbed.
    QTimer::singleShot(800, &app, [&]() {
        // grabWindow(0) captures the whole screen as the display shows it, while grab() renders
        // only the shown widget, saved next to it with ".box.png" added.
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        const QPixmap own = shown->grab();
        // The exit code is 0 only when both images save.
        code = screen.save(path) && own.save(path + QStringLiteral(".box.png")) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return code;
}
