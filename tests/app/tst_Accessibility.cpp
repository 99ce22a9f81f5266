// What assistive technology (and automation over the accessibility bus) sees
// of every window of the client and of the restore tool: each element that
// can be operated or carries state has a name a person would say.
#include "AppTestEnv.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "app/QAbortDlg.h"
#include "app/QLoginDialog.h"
#include "app/QWorkProgressDialog.h"
#include "app/VersionData.h"
#include "app/ZKBDCManager.h"
#include "config/ClientConfig.h"
#include "model/DiscGroup.h"
#include "pages/QAddCascadeDlg.h"
#include "pages/QCabinetSlotMgrDlg.h"
#include "pages/QDcCascadeMgrDlg.h"
#include "pages/QDeviceMgrDlg.h"
#include "pages/QDiscProcessDlg.h"
#include "pages/QEditKwdTemplateDialog.h"
#include "pages/QEditUserDialog.h"
#include "pages/QGroupHistoryDlg.h"
#include "pages/QInsertDiscDialog.h"
#include "pages/QLendDiscDialog.h"
#include "pages/QRevertDiscDialog.h"
#include "pages/QSlotMapDlg.h"
#include "pages/QSystemSettingDlg.h"
#include "restore/CDBBackupRestore.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Factory = std::function<QWidget*()>;

struct WindowCase
{
    const char* name;
    Factory make;
    // Object name of the button Return presses, empty when Return presses none.
    const char* defaultButton = "";
    // Shown for the tab order check (the operation dialog starts its batch when shown).
    bool showable = true;
};

// Every window and dialog, built as the program builds it.
const QList<WindowCase>& Windows()
{
    static const QList<WindowCase> windows = {
        {"login", [] { return new QLoginDialog; }, "pushButton_Login"},
        {"loading", [] { return new QWorkProgressDialog(PROGRESS_WORK_LOAD, nullptr); }},
        {"main window", [] { return new ZKBDCManager; }},
        {"about", [] { return new QAbortDlg; }},
        {"message box, question",
         [] {
             auto* box = new QMyMessageBox;
             box->SetMessage(QStringLiteral("继续？"), QMyMessageBox::MSG_QUESTION);
             return box;
         },
         "btnOk"},
        {"message box, error",
         [] {
             auto* box = new QMyMessageBox;
             box->SetMessage(QStringLiteral("失败"), QMyMessageBox::MSG_ERROR);
             return box;
         },
         "btnOk"},
        {"put-in", [] { return new QInsertDiscDialog; }},
        {"take-out", [] { return new QLendDiscDialog; }},
        {"return", [] { return new QRevertDiscDialog; }},
        {"operation",
         [] { return new QDiscProcessDlg(QStringList{QStringLiteral("{}")}, QDiscProcessDlg::OP_PUT_IN); },
         "", false},
        {"new user", [] { return new QEditUserDialog(nullptr); }},
        {"new keyword template", [] { return new QEditKwdTemplateDialog(nullptr); }},
        {"new device", [] { return new QDeviceMgrDlg(QStringLiteral("添加设备")); }},
        {"slot correction", [] { return new QCabinetSlotMgrDlg; }},
        {"system settings", [] { return new QSystemSettingDlg; }},
        {"cascade", [] { return new QDcCascadeMgrDlg; }},
        {"slot map",
         [] {
             return new QSlotMapDlg(QStringLiteral("7c2f4e10-0d1a-4b6e-9c3a-5e8f1a2b3c01"), 1,
                                    QStringLiteral("192.168.1.100"));
         }},
        {"add cascade", [] { return new QAddCascadeDlg(1); }},
        {"group history", [] { return new QGroupHistoryDlg(QSqlDatabase(), QDiscGroup()); }},
        {"restore tool", [] { return new CDBBackupRestore; }},
    };
    return windows;
}

// What is wrong with a name a person would hear, or an empty string.
QString NameFault(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("no name");
    if (name != name.trimmed())
        return QStringLiteral("blanks around the name");
    for (const QChar c : name) {
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF)
            return QStringLiteral("private-use character U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return QString();
}

bool IsOperable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ProgressBar:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::MenuItem:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::List:
        return true;
    default:
        return false;
    }
}

// A label that shows a picture (pixmap, animation or style-sheet image)
// instead of words.
bool IsPicture(const QWidget* widget)
{
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label || !label->text().trimmed().isEmpty())
        return false;
    return !label->pixmap(Qt::ReturnByValue).isNull() || label->movie() ||
           label->styleSheet().contains(QLatin1String("image"));
}

bool NeedsName(QAccessibleInterface* iface, const QWidget* widget)
{
    if (!widget)
        return IsOperable(iface->role());
    // The list of a combo box is spoken as the combo box.
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QComboBox*>(up))
            return false;
    }
    // The pages of a tab widget are named by their tabs.
    if (widget->objectName() == QLatin1String("qt_tabwidget_stackedwidget") ||
        (widget->parentWidget() &&
         widget->parentWidget()->objectName() == QLatin1String("qt_tabwidget_stackedwidget")))
        return false;
    // The editor inside a spin box or combo box is spoken as its owner.
    if (qobject_cast<const QAbstractSpinBox*>(widget->parentWidget()) ||
        qobject_cast<const QComboBox*>(widget->parentWidget()))
        return false;
    if (iface->role() == QAccessible::ScrollBar)
        return false;
    if (IsOperable(iface->role()) || iface->state().focusable || qobject_cast<const QSizeGrip*>(widget))
        return true;
    // A stack of pages and each page: otherwise a page is known only by its place.
    if (qobject_cast<const QStackedWidget*>(widget) ||
        qobject_cast<const QStackedWidget*>(widget->parentWidget()))
        return true;
    return IsPicture(widget);
}

QString Describe(QAccessibleInterface* iface)
{
    QObject* object = iface->object();
    QString who = object ? object->objectName() : QString();
    if (who.isEmpty() && object)
        who = QString::fromLatin1(object->metaObject()->className());
    if (who.isEmpty())
        who = QStringLiteral("(item)");
    return who;
}

void Walk(QAccessibleInterface* iface, const QString& window, QStringList& faults, int depth = 0)
{
    if (!iface || depth > 64)
        return;
    const QString name = iface->text(QAccessible::Name);
    auto* widget = qobject_cast<QWidget*>(iface->object());
    const QString fault = NameFault(name);
    // Whatever has a name must have a usable one; what needs a name must have one.
    if (!fault.isEmpty() && (!name.isEmpty() || NeedsName(iface, widget)))
        faults << QStringLiteral("%1: %2 (role 0x%3): %4")
                      .arg(window, Describe(iface))
                      .arg(int(iface->role()), 0, 16)
                      .arg(fault);
    // The cells of a view are its data, not controls of the form.
    const QAccessible::Role role = iface->role();
    if (role == QAccessible::Table || role == QAccessible::Tree || role == QAccessible::List)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        Walk(iface->child(i), window, faults, depth + 1);
}

// Where a person reading the form would meet the widget: rows from the top,
// in a row from the left.
bool ReadBefore(const QRect& a, const QRect& b)
{
    const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
    if (!sameRow)
        return a.center().y() < b.center().y();
    return a.center().x() < b.center().x();
}

QString Who(const QWidget* widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void everyElementNamed_data();
    void everyElementNamed();
    void tabOrderFollowsReading_data();
    void tabOrderFollowsReading();
    void defaultButtonIsWhatReturnPresses_data();
    void defaultButtonIsWhatReturnPresses();
    void titleButtonsNamedByTooltip();
    void viewsExposeColumnHeaders_data();
    void viewsExposeColumnHeaders();
    void pageButtonActionTurnsPage_data();
    void pageButtonActionTurnsPage();

private:
    CServiceProcess m_service;
    std::unique_ptr<ClientDbFixture> m_pClientDir;
};

void TestAccessibility::initTestCase()
{
    AppTestEnv::InitProcess("tst_Accessibility");
    QVERIFY(m_service.Start());
    AppTestEnv::UseCabinetDb(m_service.DbPath());
}

void TestAccessibility::init()
{
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    AppTestEnv::RestartClientConfig();
    CClientConfig* config = CClientConfig::Instance();
    config->m_nServicePort = m_service.Port();
    config->m_strUserName = QStringLiteral("admin");
    QVERIFY(config->SaveConfig());
    QDiscCabinetSdk::Instance()->InitUrl();
}

void TestAccessibility::cleanup()
{
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

void TestAccessibility::cleanupTestCase()
{
    AppTestEnv::UseCabinetDb(QString());
}

void TestAccessibility::everyElementNamed_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < Windows().size(); ++i)
        QTest::newRow(Windows().at(i).name) << i;
}

void TestAccessibility::everyElementNamed()
{
    QFETCH(int, index);
    const WindowCase& entry = Windows().at(index);
    AppTestEnv::CBoxLog boxes;
    std::unique_ptr<QWidget> window(entry.make());
    QVERIFY(window);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window.get());
    QVERIFY(iface);
    const QString title = iface->text(QAccessible::Name);
    QVERIFY2(NameFault(title).isEmpty(), qPrintable(NameFault(title)));
    // Known by its title, not by the name of its class.
    QVERIFY2(title != QString::fromLatin1(window->metaObject()->className()), qPrintable(title));

    QStringList faults;
    Walk(iface, QString::fromLatin1(entry.name), faults);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestAccessibility::viewsExposeColumnHeaders_data()
{
    everyElementNamed_data();
}

void TestAccessibility::viewsExposeColumnHeaders()
{
    // A row is read cell by cell with its column's name: every list with a
    // visible header gives each column a header text through its table
    // interface.
    QFETCH(int, index);
    const WindowCase& entry = Windows().at(index);
    AppTestEnv::CBoxLog boxes;
    std::unique_ptr<QWidget> window(entry.make());
    QVERIFY(window);
    QStringList faults;
    const QList<QAbstractItemView*> views = window->findChildren<QAbstractItemView*>();
    for (QAbstractItemView* view : views) {
        auto* tree = qobject_cast<QTreeView*>(view);
        auto* table = qobject_cast<QTableView*>(view);
        if ((!tree && !table) || !view->model())
            continue;
        if ((tree && tree->isHeaderHidden()) || (table && table->horizontalHeader()->isHidden()))
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        QAccessibleTableInterface* cells = iface ? iface->tableInterface() : nullptr;
        if (!cells) {
            faults << view->objectName() + QStringLiteral(": no table interface");
            continue;
        }
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            const QString header = cells->columnDescription(column).trimmed();
            if (header.isEmpty())
                faults << QStringLiteral("%1: column %2 has no header").arg(view->objectName()).arg(column);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QString::fromLatin1(entry.name) + QStringLiteral(": ") +
                                          faults.join(QStringLiteral("; "))));
}

void TestAccessibility::tabOrderFollowsReading_data()
{
    everyElementNamed_data();
}

void TestAccessibility::tabOrderFollowsReading()
{
    QFETCH(int, index);
    const WindowCase& entry = Windows().at(index);
    if (!entry.showable)
        QSKIP("not shown without a cabinet at work");
    AppTestEnv::CBoxLog boxes;
    std::unique_ptr<QWidget> window(entry.make());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // The Tab chain over what can be reached by Tab and is on the screen now.
    QList<QWidget*> chain;
    for (QWidget* w = window->nextInFocusChain(); w && w != window.get(); w = w->nextInFocusChain()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            window->isAncestorOf(w) && !w->focusProxy())
            chain << w;
    }
    // Tab goes round: from the last field back to the first is the one step
    // allowed to go up; any other such step breaks the reading order.
    QStringList backwards;
    for (int i = 0; chain.size() > 1 && i < chain.size(); ++i) {
        const QWidget* from = chain.at(i);
        const QWidget* to = chain.at((i + 1) % chain.size());
        const QRect a(from->mapToGlobal(QPoint(0, 0)), from->size());
        const QRect b(to->mapToGlobal(QPoint(0, 0)), to->size());
        if (!ReadBefore(a, b))
            backwards << QStringLiteral("%1: %2 before %3")
                             .arg(QString::fromLatin1(entry.name), Who(from), Who(to));
    }
    QVERIFY2(backwards.size() <= 1, qPrintable(backwards.join(QLatin1Char('\n'))));
}

void TestAccessibility::defaultButtonIsWhatReturnPresses_data()
{
    everyElementNamed_data();
}

void TestAccessibility::defaultButtonIsWhatReturnPresses()
{
    QFETCH(int, index);
    const WindowCase& entry = Windows().at(index);
    AppTestEnv::CBoxLog boxes;
    std::unique_ptr<QWidget> window(entry.make());
    QStringList defaults;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->isDefault())
            defaults << button->objectName();
    }
    const QStringList expected = QString::fromLatin1(entry.defaultButton).isEmpty()
                                     ? QStringList()
                                     : QStringList{QString::fromLatin1(entry.defaultButton)};
    QCOMPARE(defaults, expected);
}

void TestAccessibility::titleButtonsNamedByTooltip()
{
    // Named by the words of the tooltip, also after maximise turns into restore.
    ZKBDCManager window;
    QVERIFY(window.IsInitialised());
    const auto nameOf = [&window](const char* objectName) {
        auto* button = window.findChild<QPushButton*>(QLatin1String(objectName));
        return button ? QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name) : QString();
    };
    QCOMPARE(nameOf("menuButton_Close"), QStringLiteral("关闭"));
    QCOMPARE(nameOf("menuButton_Min"), QStringLiteral("最小化"));
    QCOMPARE(nameOf("menuButton_Max"),
             window.IsMaximized() ? QStringLiteral("还原") : QStringLiteral("最大化"));
    window.sltClickMaxRestore();
    QCOMPARE(nameOf("menuButton_Max"),
             window.IsMaximized() ? QStringLiteral("还原") : QStringLiteral("最大化"));
    QCOMPARE(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name),
             CVersionData::Loaded().AppTitle());
}

void TestAccessibility::pageButtonActionTurnsPage_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("page");

    const QStringList buttons{"toolButton_home", "toolButton_disc", "toolButton_log", "toolButton_user",
                              "toolButton_setting"};
    for (int i = 1; i < buttons.size(); ++i) {
        QTest::addRow("%s toggle", qPrintable(buttons.at(i)))
            << buttons.at(i) << QAccessibleActionInterface::toggleAction() << i;
        QTest::addRow("%s press", qPrintable(buttons.at(i)))
            << buttons.at(i) << QAccessibleActionInterface::pressAction() << i;
    }
}

void TestAccessibility::pageButtonActionTurnsPage()
{
    QFETCH(QString, button);
    QFETCH(QString, action);
    QFETCH(int, page);

    ZKBDCManager window;
    QVERIFY(window.IsInitialised());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("stackedWidget_Page"));
    auto* target = window.findChild<QToolButton*>(button);
    QVERIFY(stack && target);
    QCOMPARE(stack->currentIndex(), 0);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(target);
    QVERIFY(iface);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions);
    // A page button offers to be toggled; pressing it works as a click.
    QVERIFY2(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()),
             qPrintable(actions->actionNames().join(QLatin1Char(','))));
    actions->doAction(action);

    QTRY_COMPARE(stack->currentIndex(), page);
    QVERIFY(target->isChecked());
    // The page is told by its name, not its place.
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(stack->currentWidget());
    QCOMPARE(shown->text(QAccessible::Name), iface->text(QAccessible::Name));
}

QTEST_MAIN(TestAccessibility)
#include "tst_Accessibility.moc"
