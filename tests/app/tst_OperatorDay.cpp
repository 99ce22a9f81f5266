// An operator's day through the real windows, built as the client builds
// them (login dialog, loading, main window), against the service stand-in
// whose operations wait for the operator at the cabinet (/sim/press). The
// operator at the screen is a script of steps run from a timer, since every
// dialog of the walk runs its own event loop.
#include "AppTestEnv.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "app/LoginSequence.h"
#include "app/QLoginDialog.h"
#include "app/QtSingleApplication.h"
#include "app/ZKBDCManager.h"
#include "config/ClientConfig.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/User.h"
#include "model/UserMgr.h"
#include "pages/QDiscMgrWidget.h"
#include "pages/QDiscProcessDlg.h"
#include "pages/QDiscWidget.h"
#include "pages/QEditUserDialog.h"
#include "pages/QFindDiscWidget.h"
#include "pages/QGroupListPager.h"
#include "pages/QHomeWidget.h"
#include "pages/QInsertDiscDialog.h"
#include "pages/QLendDiscDialog.h"
#include "pages/QOpButton.h"
#include "pages/QRevertDiscDialog.h"
#include "pages/QSettingWidget.h"
#include "pages/QStatisticsWidget.h"
#include "pages/QSysLogWidget.h"
#include "pages/QUserMgrWidget.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"
#include "widgets/QPageProxyModel.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using Step = std::function<bool()>;

// Looks a child up by object name and ends the whole process with qFatal when the parent is null
// or the name is missing. A renamed widget then stops the run at once instead of crashing later on
// nullptr.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent ? parent->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Returns the first visible top-level widget of class T, or nullptr when there is none.
template <typename T> T* visibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// The modal dialog on top, when it is of that class.
template <typename T> T* modal()
{
    // activeModalWidget is the top of the modal stack, so this returns nullptr while a message box
    // or other dialog covers the one asked for.
    auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
    return w && w->isVisible() ? w : nullptr;
}

// Runs fn once the polling slot has returned: whatever it opens runs its own loop.
void later(const std::function<void()>& fn)
{
    // The single shot runs on the next pass of whichever loop is spinning, so a dialog opened by
    // fn runs its nested loop outside the polling slot.
    QTimer::singleShot(0, qApp, fn);
}

void clickLater(QWidget* parent, const char* button)
{
    // The button is looked up now, so a missing name is fatal at once. The QPointer drops the
    // click if the button is deleted before the posted call runs.
    QPointer<QAbstractButton> b = child<QAbstractButton>(parent, button);
    later([b]() {
        if (b)
            QTest::mouseClick(b, Qt::LeftButton);
    });
}

// What a keyboard or scanner types, one character at a time.
void type(QWidget* w, const QString& text)
{
    // One key press and release per code point, sent synchronously, with Key_unknown and the
    // character as event text. A character outside the BMP becomes one event whose text holds both
    // UTF-16 halves.
    for (uint code : text.toUcs4()) {
        const QString one = QString::fromUcs4(&code, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &release);
    }
}

// False while no login dialog is visible. The Return is posted, so the login and what it opens run
// outside the polling slot.
bool login(const QString& user, const QString& password)
{
    auto* dialog = visibleTopLevel<QLoginDialog>();
    if (!dialog)
        return false;
    child<QLineEdit>(dialog, "lineEdit_UserId")->setText(user);
    QLineEdit* edit = child<QLineEdit>(dialog, "lineEdit_Password");
    edit->setText(password);
    later([edit]() { QTest::keyClick(edit, Qt::Key_Return); });
    return true;
}

// Every text of a table, row by row.
QStringList tableTexts(const QTableWidget* table)
{
    // An empty cell gives an empty string, so every row has columnCount fields. For example, with
    // 3 columns and the middle cell empty, the row reads "a||c".
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        rows << cells.join('|');
    }
    return rows;
}

// The group name of the item in column 0 of each row, in model order.
QStringList groupNames(const QDiscMgrModel* model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->itemFromIndex(model->index(row, 0))->m_group.m_strGroupName;
    return names;
}

// Ticks the listed group of that name in a pick list; false when not listed.
bool tick(QFindDiscWidget* widget, const QString& name)
{
    // Only the first row whose name matches is ticked; the result is that of setData.
    QDiscMgrModel* model = widget->GroupModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->itemFromIndex(model->index(row, 0))->m_group.m_strGroupName == name)
            return model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    return false;
}

// In a pick list: searches the group by name, ticks it and sends it.
void pickAndSend(QFindDiscWidget* widget, const QString& name)
{
    // The search click is synchronous, so the model holds the filtered list before the tick. When
    // the group is not found, only a warning is written and OK is still clicked.
    type(child<QLineEdit>(widget, "lineEdit_disc_group_name"), name);
    QTest::mouseClick(child<QPushButton>(widget, "pushButton_search"), Qt::LeftButton);
    if (!tick(widget, name))
        qWarning("the pick list does not hold %s", qPrintable(name));
    // OK is posted because sending opens the process dialog with its own loop.
    clickLater(widget, "pushButton_ok");
}

QtSingleApplication& theApp()
{
    return *qobject_cast<QtSingleApplication*>(QCoreApplication::instance());
}

// Runs the steps in turn, each polled until it returns true. A script that
// stalls closes every window, so the test fails instead of hanging.
class CScript : public QObject
{
public:
    // Unlike the login test's script, the stall limit applies per step: m_sinceStep restarts on
    // each completed step, so the limit is the longest one step may stay false. The default is
    // 30000 ms.
    CScript(QList<Step> steps, int nStallMs = 30000) : m_steps(std::move(steps)), m_nStallMs(nStallMs)
    {
        connect(&m_poll, &QTimer::timeout, this, [this]() {
            // After the last step the timer keeps firing but does nothing.
            if (m_bBusy || m_nDone >= m_steps.size())
                return;
            // A step may open a box whose hook answers at once; never re-enter.
            m_bBusy = true;
            // A step that opens a modal box spins a nested loop, where this timer fires again.
            // m_bBusy makes those ticks return instead of running the same step twice.
            const bool done = m_steps.at(m_nDone)();
            m_bBusy = false;
            if (done) {
                ++m_nDone;
                m_sinceStep.restart();
            } else if (m_sinceStep.elapsed() > m_nStallMs) {
                m_poll.stop();
                // The class of the modal on top names the dialog the script got stuck over.
                QWidget* top = QApplication::activeModalWidget();
                qWarning("operator script stalled at step %d, over %s", m_nDone,
                         top ? top->metaObject()->className() : "no dialog");
                for (QWidget* w : QApplication::topLevelWidgets())
                    w->close();
                // The exit code 99 makes the RunLoginSequence comparison fail.
                QCoreApplication::exit(99);
            }
        });
        m_sinceStep.start();
        m_poll.start(20);
    }
    int Done() const { return m_nDone; }
    int Count() const { return m_steps.size(); }

private:
    QList<Step> m_steps;
    QTimer m_poll;
    QElapsedTimer m_sinceStep;
    int m_nStallMs;
    int m_nDone = 0;
    bool m_bBusy = false;
};

} // namespace

class TestOperatorDay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void operatorsDay();
    void dayWithFaults();

private:
    // The operator at the cabinet: every operation waiting there is ended
    // with the status pressStatus returns, or left alone when it returns 0.
    void StartCabinetOperator();
    int Scalar(const QString& sql, const QVariantList& values = QVariantList());
    QList<Step> LoginSteps(const QString& user, const QString& password);

    CServiceProcess m_service;
    std::unique_ptr<ClientDbFixture> m_pClientDir;
    // Set by the second login step; the QPointer becomes null once the main window is deleted.
    QPointer<ZKBDCManager> m_window;
    // Every 50 ms, reads the operations of the service process and ends those waiting at the
    // cabinet.
    QTimer m_cabinetOperator;
    // Keys "group_id/operation" already handled, ended by a press or left alone, so each is
    // handled at most once.
    QStringList m_listPressed;
    // Decides the status each waiting operation ends with; when unset, every one ends with 2.
    std::function<int(const QJsonObject&)> m_fnPress;
};

void TestOperatorDay::initTestCase()
{
    AppTestEnv::InitProcess("tst_OperatorDay");
    // A port of its own, kept across a restart: the client's settings name it.
    QVERIFY(m_service.Start(
        {"--complete-after", "0", "--new-db", "demo", "--port", QString::number(AppTestEnv::FreePort())}));
    // These static settings hold for the whole process, so both test functions share them.
    QDiscProcessDlg::SetStartDelayMs(0);
    QInsertDiscDialog::SetShowDelayMs(10);
    QGroupListPager::SetSelectDelayMs(0);
    m_cabinetOperator.setInterval(50);
    // For each operation waiting with status 1 and not yet handled, a press is sent with the
    // chosen status. For example, a put-in and a take-out of group g1 give two keys, each pressed
    // once.
    connect(&m_cabinetOperator, &QTimer::timeout, this, [this]() {
        const CServiceProcess::_REPLY reply = m_service.Get(QStringLiteral("/sim/operations"));
        for (const QJsonValue& value : reply.obj.value("operations").toArray()) {
            const QJsonObject op = value.toObject();
            const QString id = op.value("group_id").toString();
            // The same group goes in, out and back: one press per operation.
            const QString key = QStringLiteral("%1/%2").arg(id).arg(op.value("operation").toInt());
            // Status 1: waiting at the cabinet, the only state a press ends.
            if (op.value("status").toInt(-1) != 1 || m_listPressed.contains(key))
                continue;
            // A status of 0 sends no press but still marks the key below, so that operation is
            // never pressed afterwards.
            const int status = m_fnPress ? m_fnPress(op) : 2;
            if (status > 0 &&
                m_service.Call(QStringLiteral("/sim/press"), {{"group_id", id}, {"status", status}})
                        .value("error_code")
                        .toInt(-1) != 0)
                continue; // tried again on the next tick
            // Reached after a successful press, or when no press was sent; a failed press skips
            // this, so the key is tried again.
            m_listPressed << key;
        }
    });
}

void TestOperatorDay::init()
{
    // The same set-up as the login test, plus a cleared press state and the cabinet operator
    // started for each test.
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    AppTestEnv::RestartClientConfig();
    CClientConfig::Instance()->m_nServicePort = m_service.Port();
    QVERIFY(CClientConfig::Instance()->SaveConfig());
    AppTestEnv::RestartClientConfig();
    AppTestEnv::UseCabinetDb(QStringLiteral("not-yet.db"));
    ZKBSdk::CPathConfig::SetCabinetDbPath(m_service.DbPath().toStdString());
    theApp().setQuitOnLastWindowClosed(true);
    m_listPressed.clear();
    m_fnPress = nullptr;
    m_cabinetOperator.start();
}

void TestOperatorDay::cleanup()
{
    // Stops the cabinet operator first, then puts back the answer hook, the directory chooser and
    // the timeout, so the next test starts with defaults.
    m_cabinetOperator.stop();
    m_fnPress = nullptr;
    QMyMessageBox::SetAnswerHook(QMyMessageBox::AnswerHook());
    QSysLogWidget::SetDirectoryChooser(QSysLogWidget::DirectoryChooser());
    QDiscCabinetSdk::Instance()->SetTimeoutMs(QDiscCabinetSdk::kDefaultTimeoutMs);
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    // The user manager goes before the configuration and the directory it reads from.
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

// Opens a connection named "check" of its own to the service's database and binds values by
// position. It returns column 0 of the first row as an int, or -1 when opening, executing or
// fetching fails. A NULL value gives 0.
int TestOperatorDay::Scalar(const QString& sql, const QVariantList& values)
{
    int result = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(m_service.DbPath());
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant& v : values)
                q.addBindValue(v);
            if (q.exec() && q.next())
                result = q.value(0).toInt();
        }
    }
    // The inner block ends db and q first; removing a connection while a QSqlDatabase handle still
    // uses it would leave it in use.
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

// Two steps: log in, then poll until the main window is visible and keep it in m_window for the
// steps that follow.
QList<Step> TestOperatorDay::LoginSteps(const QString& user, const QString& password)
{
    return {
        [=] { return login(user, password); },
        [this] {
            m_window = visibleTopLevel<ZKBDCManager>();
            return !m_window.isNull();
        },
    };
}

void TestOperatorDay::operatorsDay()
{
    AppTestEnv::CBoxLog boxes;
    const QString first = QStringLiteral("早班甲组");
    const QString second = QStringLiteral("早班乙组");
    const QString keyword = QStringLiteral("晨检部");
    const QString newUser = QStringLiteral("王五");
    QTemporaryDir exportDir;
    QVERIFY(exportDir.isValid());
    // Exports go to the temporary directory without a directory dialog; the chooser is put back in
    // cleanup().
    QSysLogWidget::SetDirectoryChooser([&](QWidget*, const QString&) { return exportDir.path(); });

    // total() gives 0.0, not NULL, when no group is lent, so this is 0 in that case; the value is
    // truncated to int.
    const int lentDiscsBefore =
        Scalar("select total(disc_count) from disc_group where is_del=0 and lend_status=1");
    QString statisticsLent, lentRowsAfterTakeOut, lentRowsAfterReturn;
    QStringList libraryFound, logTexts;
    QPointer<QInsertDiscDialog> insert;
    QPointer<QLendDiscDialog> lend;
    QPointer<QRevertDiscDialog> revert;

    QList<Step> steps = LoginSteps(QStringLiteral("admin"), QStringLiteral("admin"));
    steps << QList<Step>{
        // The put-in, from the library page.
        [&] {
            // The page switch is synchronous; Add is posted because it opens the put-in dialog's
            // own loop.
            QTest::mouseClick(child<QToolButton>(m_window, "toolButton_disc"), Qt::LeftButton);
            clickLater(m_window->DiscMgrWidget()->OpButton(), "pushButton_Add");
            return true;
        },
        [&] {
            // Polls until the put-in dialog is the modal on top.
            insert = modal<QInsertDiscDialog>();
            if (!insert)
                return false;
            // Typed: the name, then each field, Return moving on from the plain ones.
            type(child<QComboBox>(insert, "comboBox_group_name")->lineEdit(), first);
            const QStringList values = {first, QStringLiteral("DAY-0001"), QStringLiteral("BC-1"), keyword,
                                        QStringLiteral("上午")};
            // Fills at most as many edits as there are values, five here; each is cleared first so
            // only the typed value remains.
            for (int i = 0; i < insert->KeyWordEdits().size() && i < values.size(); ++i) {
                QLineEdit* edit = insert->KeyWordEdits().at(i);
                edit->clear();
                type(edit, values.at(i));
            }
            QTest::mouseClick(child<QPushButton>(insert, "pushButton_add_disc"), Qt::LeftButton);
            // Scanned: the label names the group and its number; the department is typed.
            QLineEdit* scan = insert->ScanEdit();
            // The scan reaches its edit as typed characters, followed by Return, before the two
            // remaining fields are typed.
            type(scan, QStringLiteral("task_name=%1,archive_no=DAY-0002").arg(second));
            QTest::keyClick(scan, Qt::Key_Return);
            type(insert->KeyWordEdits().at(2), QStringLiteral("BC-2"));
            type(insert->KeyWordEdits().at(3), keyword);
            QTest::mouseClick(child<QPushButton>(insert, "pushButton_add_disc"), Qt::LeftButton);
            // Posted: OK may open result boxes with their own loops.
            clickLater(insert, "pushButton_ok");
            return true;
        },
        [&] { return insert.isNull() || !insert->isVisible(); },
        [&] {
            // Found in the library by the keyword both share.
            QDiscWidget* all = m_window->DiscMgrWidget()->AllWidget();
            type(child<QLineEdit>(all, "lineEdit_disc_keyword"), keyword);
            QTest::mouseClick(child<QPushButton>(all, "pushButton_search"), Qt::LeftButton);
            libraryFound = groupNames(all->GroupModel());
            libraryFound.sort();
            return true;
        },
        // The take-out, from the home page.
        [&] {
            // Take-out from the home page; the dialog opens in a posted click.
            QTest::mouseClick(child<QToolButton>(m_window, "toolButton_home"), Qt::LeftButton);
            clickLater(m_window->HomeWidget()->OpButton(), "pushButton_Lend");
            return true;
        },
        [&] {
            // Polls until the take-out dialog is on top, then picks the first group and sends it.
            lend = modal<QLendDiscDialog>();
            if (!lend)
                return false;
            pickAndSend(lend->FindWidget(), first);
            return true;
        },
        [&] { return lend.isNull() || !lend->isVisible(); },
        // The home page reads its lists and sums again once the dialog closed.
        [&] {
            // Polled until the home page has refreshed: the group is listed as lent and the lent
            // count differs from before. The count is the text before the first '/', so "12/40"
            // gives 12.
            lentRowsAfterTakeOut =
                tableTexts(m_window->HomeWidget()->Table(QHomeWidget::TABLE_LEND)).join('\n');
            statisticsLent =
                child<QLabel>(m_window->HomeWidget()->StatisticsWidget(), "label_Value_Lend")->text();
            return lentRowsAfterTakeOut.contains(first) &&
                   statisticsLent.section('/', 0, 0).toInt() != lentDiscsBefore;
        },
        [&] {
            // The return goes through the same home page buttons as the take-out.
            clickLater(m_window->HomeWidget()->OpButton(), "pushButton_Revert");
            return true;
        },
        [&] {
            // Polls until the return dialog is on top, then sends the same group back.
            revert = modal<QRevertDiscDialog>();
            if (!revert)
                return false;
            pickAndSend(revert->FindWidget(), first);
            return true;
        },
        [&] { return revert.isNull() || !revert->isVisible(); },
        [&] {
            // Polled until the returned group has left the lent list.
            lentRowsAfterReturn =
                tableTexts(m_window->HomeWidget()->Table(QHomeWidget::TABLE_LEND)).join('\n');
            return !lentRowsAfterReturn.contains(first);
        },
        [&] {
            // The log page, newest first.
            QTest::mouseClick(child<QToolButton>(m_window, "toolButton_log"), Qt::LeftButton);
            // Reads the log model right after the synchronous page switch; every cell of a row is
            // joined by '|'.
            const QAbstractItemModel* model = m_window->SysLogWidget()->PageModel();
            for (int row = 0; row < model->rowCount(); ++row) {
                QStringList cells;
                for (int c = 0; c < model->columnCount(); ++c)
                    cells << model->index(row, c).data().toString();
                logTexts << cells.join('|');
            }
            // Posted, since the export shows a result box.
            clickLater(m_window->SysLogWidget(), "pushButton_export_log");
            return true;
        },
        [&] {
            // Either result ends the step, so a failed export does not stall the script; success
            // is checked after the run.
            return boxes.texts.contains(QStringLiteral("日志导出成功!")) ||
                   boxes.texts.contains(QStringLiteral("日志导出失败!"));
        },
        // A new operator account.
        [&] {
            QTest::mouseClick(child<QToolButton>(m_window, "toolButton_user"), Qt::LeftButton);
            clickLater(m_window->UserMgrWidget(), "pushButton_AddUser");
            return true;
        },
        [&] {
            auto* dialog = modal<QEditUserDialog>();
            if (!dialog)
                return false;
            // Both password fields get the same text; the step after waits until the dialog is
            // gone and the user is in the tree.
            child<QLineEdit>(dialog, "lineEdit_User")->setText(newUser);
            child<QLineEdit>(dialog, "lineEdit_Password")->setText(QStringLiteral("pw-5"));
            child<QLineEdit>(dialog, "lineEdit_Password2")->setText(QStringLiteral("pw-5"));
            clickLater(dialog, "pushButton_Ok");
            return true;
        },
        [&] { return !modal<QEditUserDialog>() && m_window->UserMgrWidget()->GetTreeWidgetItem(newUser); },
        // The administrator leaves.
        [&] {
            // Posted, so the exit happens after the polling slot returns.
            later([&]() { m_window->ExitAction()->trigger(); });
            return true;
        },
    };

    {
        // Scoped, so the script and its timer are gone before the second run starts its own.
        CScript script(steps);
        QCOMPARE(RunLoginSequence(theApp()), 0);
        QCOMPARE(script.Done(), script.Count());
    }

    // Both groups went in, one took the round trip out and back.
    QVERIFY2(boxes.texts.contains(QStringLiteral("光盘入库成功")), qPrintable(boxes.texts.join('|')));
    // Sorted the same way as libraryFound for the comparison.
    QStringList both = {first, second};
    both.sort();
    QCOMPARE(libraryFound, both);
    QVERIFY2(lentRowsAfterTakeOut.contains(first), qPrintable(lentRowsAfterTakeOut));
    QVERIFY(!lentRowsAfterTakeOut.contains(second));
    QVERIFY2(!lentRowsAfterReturn.contains(first), qPrintable(lentRowsAfterReturn));
    // The shown lent count is the one before plus one.
    QCOMPARE(statisticsLent.section('/', 0, 0).toInt(), lentDiscsBefore + 1);
    // After the return, the group's lend_status is 0 again.
    QCOMPARE(Scalar("select lend_status from disc_group where name=? and is_del=0", {first}), 0);
    QCOMPARE(Scalar("select count(*) from disc_group where name in (?, ?) and is_del=0", {first, second}), 2);
    // Log texts for two put-ins, one take-out and one return, looked for on the log page and in
    // the exported file.
    const QStringList operations = {
        QStringLiteral("光盘组【%1】入库成功").arg(first), QStringLiteral("光盘组【%1】入库成功").arg(second),
        QStringLiteral("光盘组【%1】出库成功").arg(first), QStringLiteral("光盘组【%1】还库成功").arg(first)};
    const QString shownLog = logTexts.join('\n');
    for (const QString& op : operations)
        QVERIFY2(shownLog.contains(op),
                 qPrintable(op + QStringLiteral(" not on the log page:\n") + shownLog));
    QVERIFY2(boxes.texts.contains(QStringLiteral("光盘出库成功")), qPrintable(boxes.texts.join('|')));
    QVERIFY2(boxes.texts.contains(QStringLiteral("光盘还库成功")), qPrintable(boxes.texts.join('|')));
    QVERIFY2(boxes.texts.contains(QStringLiteral("日志导出成功!")), qPrintable(boxes.texts.join('|')));

    // The exported file holds the same operations.
    const QStringList files = QDir(exportDir.path()).entryList(QDir::Files);
    // Exactly one file in the fresh temporary directory: the export.
    QCOMPARE(files.size(), 1);
    QFile file(QDir(exportDir.path()).filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Written in GBK, for the spreadsheet programs of the operators' desks.
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    QVERIFY(gbk);
    const QString exported = gbk->toUnicode(file.readAll());
    for (const QString& op : operations)
        QVERIFY2(exported.contains(op), qPrintable(op));
    // The new account is stored with the operator type.
    QCOMPARE(Scalar("select type from user where name=?", {newUser}), int(CLIENT_OPERATOR));

    // The client is started again (it has no log-out): what one process
    // holds goes, as it would with the process.
    QUserMgr::Destroy();
    AppTestEnv::RestartClientConfig();
    // The new operator logs in; the administrator's actions are refused.
    boxes.texts.clear();
    QString userLine;
    // Starts true, so the check fails if the step that sets it never runs.
    bool deleteOffered = true;
    QList<Step> operatorSteps = LoginSteps(newUser, QStringLiteral("pw-5"));
    operatorSteps << QList<Step>{
        [&] {
            // One step makes three synchronous clicks on functions reserved for administrators:
            // add user, add device and add. The expected list holds one refusal text per click.
            userLine = child<QLabel>(m_window, "label_left")->text();
            QTest::mouseClick(child<QToolButton>(m_window, "toolButton_user"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(m_window->UserMgrWidget(), "pushButton_AddUser"),
                              Qt::LeftButton);
            QTest::mouseClick(child<QToolButton>(m_window, "toolButton_setting"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(m_window->SettingWidget(), "pushButton_add_device"),
                              Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(m_window->SettingWidget(), "pushButton_add"),
                              Qt::LeftButton);
            QTest::mouseClick(child<QToolButton>(m_window, "toolButton_disc"), Qt::LeftButton);
            // For a non-administrator, neither list of the library page offers a delete action.
            deleteOffered = m_window->DiscMgrWidget()->LendWidget()->DeleteAction() != nullptr ||
                            m_window->DiscMgrWidget()->AllWidget()->DeleteAction() != nullptr;
            later([&]() { m_window->ExitAction()->trigger(); });
            return true;
        },
    };
    {
        // The second run gets a script of its own, destroyed before the checks that follow.
        CScript script(operatorSteps);
        QCOMPARE(RunLoginSequence(theApp()), 0);
        QCOMPARE(script.Done(), script.Count());
    }
    // The user label names the new operator.
    QCOMPARE(userLine, QStringLiteral("当前用户：%1").arg(newUser));
    QCOMPARE(boxes.texts,
             QStringList({QStringLiteral("非管理员不能操作该功能"), QStringLiteral("非管理员不能操作该功能"),
                          QStringLiteral("非管理员不能操作该功能")}));
    QVERIFY(!deleteOffered);
}

void TestOperatorDay::dayWithFaults()
{
    // Short enough that a slowed stand-in outlasts it.
    const int timeoutMs = 1500;
    // 1500 ms, shorter than the 4500 ms delay set on the put-in request below.
    QDiscCabinetSdk::Instance()->SetTimeoutMs(timeoutMs);
    AppTestEnv::CBoxLog boxes;
    const QString late = QStringLiteral("迟到组");

    // The window must keep answering: a 100 ms timer fires all along.
    QElapsedTimer sinceBeat;
    qint64 longestGap = 0;
    int beats = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, this, [&]() {
        // restart() returns the time since the last beat and starts a new interval. longestGap
        // keeps the largest; the first interval is counted from sinceBeat.start().
        longestGap = qMax(longestGap, sinceBeat.restart());
        ++beats;
    });
    // The script's own calls to the stand-in block this thread: their time is
    // no gap of the client's.
    const auto harness = [&](const std::function<void()>& fn) {
        fn();
        if (sinceBeat.isValid())
            sinceBeat.restart();
    };

    QPointer<QInsertDiscDialog> insert;
    QPointer<QLendDiscDialog> lend;
    QString lentId;
    int offlineCabinet = 0;
    int boxesBefore = 0;
    QElapsedTimer stopped;
    qint64 offlineAfterMs = -1, onlineAfterMs = -1;
    // Reads the connection status label of the main window.
    const auto connectLine = [this]() { return child<QLabel>(m_window, "label_connect")->text(); };

    QList<Step> steps = LoginSteps(QStringLiteral("admin"), QStringLiteral("admin"));
    steps << QList<Step>{
        [&] {
            // Beats start only after login, so the login's own waits are not measured.
            sinceBeat.start();
            heartbeat.start(100);
            // The put-in request answers long after the client gave up on it.
            harness([&]() {
                // Delays the put-in request by 3 × 1500 = 4500 ms, three times the client's
                // timeout.
                m_service.Call(QStringLiteral("/sim/fault"), {{"mode", "delay"},
                                                              {"delay_ms", 3 * timeoutMs},
                                                              {"path", "/dc-api/add-disc"},
                                                              {"count", 1}});
            });
            clickLater(m_window->HomeWidget()->OpButton(), "pushButton_Add");
            return true;
        },
        [&] {
            insert = modal<QInsertDiscDialog>();
            if (!insert)
                return false;
            // setEditText and setText fill the fields without key events.
            child<QComboBox>(insert, "comboBox_group_name")->setEditText(late);
            insert->KeyWordEdits().at(0)->setText(late);
            QTest::mouseClick(child<QPushButton>(insert, "pushButton_add_disc"), Qt::LeftButton);
            // Taken before OK is posted, so any box raised by OK makes the count grow.
            boxesBefore = boxes.texts.size();
            clickLater(insert, "pushButton_ok");
            return true;
        },
        // Told that it failed, with the group still in the dialog.
        [&] { return boxes.texts.size() > boxesBefore && modal<QInsertDiscDialog>() == insert; },
        [&] {
            // The put-in dialog may already be gone, in which case no cancel is needed.
            if (insert)
                clickLater(insert, "pushButton_cancel");
            return true;
        },
        [&] { return !modal<QInsertDiscDialog>(); },
        // A take-out whose cabinet loses its link while the operator is at it.
        [&] {
            // Every waiting operation takes the cabinet of its first position offline and returns
            // 0. No press is sent, and the operation is marked handled, so it stays waiting while
            // the cabinet is offline.
            m_fnPress = [&](const QJsonObject& op) {
                offlineCabinet = op.value("pos").toArray().at(0).toObject().value("cabinet").toInt();
                harness([&]() {
                    m_service.Call(QStringLiteral("/sim/cabinet"),
                                   {{"cabinet_id", offlineCabinet}, {"online", false}});
                });
                return 0;
            };
            clickLater(m_window->HomeWidget()->OpButton(), "pushButton_Lend");
            return true;
        },
        [&] {
            lend = modal<QLendDiscDialog>();
            if (!lend)
                return false;
            QFindDiscWidget* find = lend->FindWidget();
            // Ticks the first row of the page model. When setData fails the step returns false and
            // is tried on the next tick. mapToSource reaches the group model's item to record the
            // group id.
            const QModelIndex index = find->PageModel()->index(0, 0);
            if (!find->PageModel()->setData(index, Qt::Checked, Qt::CheckStateRole))
                return false;
            lentId = find->GroupModel()
                         ->itemFromIndex(find->PageModel()->mapToSource(index))
                         ->m_group.m_strGroupId;
            boxesBefore = boxes.texts.size();
            clickLater(find, "pushButton_ok");
            return true;
        },
        [&] { return boxes.texts.size() > boxesBefore && !modal<QDiscProcessDlg>(); },
        [&] {
            // Cancel only if the take-out dialog is still open, then the cabinet is brought back
            // online.
            if (lend && lend->isVisible())
                clickLater(lend->FindWidget(), "pushButton_cancel");
            harness([&]() {
                m_service.Call(QStringLiteral("/sim/cabinet"),
                               {{"cabinet_id", offlineCabinet}, {"online", true}});
            });
            return true;
        },
        [&] { return !modal<QLendDiscDialog>(); },
        // The service goes away under the open window, and comes back.
        [&] {
            // The cabinet operator stops first, so its polling does not run against the stopped
            // service.
            m_cabinetOperator.stop();
            harness([&]() { m_service.Stop(); });
            stopped.start();
            return true;
        },
        [&] {
            // Polled until the label shows the offline text; the time since the stop is recorded.
            if (connectLine() != QStringLiteral("状态：离线"))
                return false;
            offlineAfterMs = stopped.elapsed();
            return true;
        },
        [&] {
            // Restart is expected to reuse the port chosen in initTestCase(), which the client's
            // settings name.
            harness([&]() {
                if (!m_service.Restart())
                    qWarning("the stand-in did not start again");
            });
            stopped.start();
            return true;
        },
        [&] {
            if (connectLine() != QStringLiteral("状态：在线"))
                return false;
            onlineAfterMs = stopped.elapsed();
            // Once back online, the time is recorded and the exit posted.
            later([&]() { m_window->ExitAction()->trigger(); });
            return true;
        },
    };

    {
        // RunLoginSequence must still end with 0 after the service went away and came back.
        CScript script(steps);
        QCOMPARE(RunLoginSequence(theApp()), 0);
        QCOMPARE(script.Done(), script.Count());
    }
    heartbeat.stop();

    // Each failure told as one, nothing reported done: the put-in's request
    // went unanswered, the take-out failed with its cabinet's link.
    QCOMPARE(boxes.texts, QStringList({QStringLiteral("查询空闲盘仓失败"), QStringLiteral("光盘出库失败")}));
    QVERIFY(!lentId.isEmpty());
    QVERIFY(offlineCabinet > 0);
    // The group whose take-out failed is still not lent.
    QCOMPARE(Scalar("select lend_status from disc_group where group_id=?", {lentId}), 0);
    // The put-in that timed out left no group of that name.
    QCOMPARE(Scalar("select count(*) from disc_group where name=? and is_del=0", {late}), 0);
    // Within one device refresh (and the time-out of the query it sends).
    const int refreshMs = QSettingWidget::kRefreshIntervalMs + timeoutMs + 1000;
    QVERIFY2(offlineAfterMs >= 0 && offlineAfterMs <= refreshMs, qPrintable(QString::number(offlineAfterMs)));
    QVERIFY2(onlineAfterMs >= 0 && onlineAfterMs <= refreshMs, qPrintable(QString::number(onlineAfterMs)));
    // A wait that blocked the thread would leave a gap of a whole time-out.
    QVERIFY(beats > 0);
    qInfo("longest gap between beats: %lld ms", longestGap);
    // Every gap between beats is under the 1500 ms timeout, so no request wait blocked the thread
    // for a whole timeout.
    QVERIFY2(longestGap < timeoutMs, qPrintable(QString::number(longestGap)));
}

int main(int argc, char** argv)
{
    // The identifier includes the process id, so runs at the same time do not share a
    // single-instance identity.
    QtSingleApplication app(QStringLiteral("tst_OperatorDay-%1").arg(::getpid()), argc, argv);
    // Makes Qt assume 96 DPI, so widget sizes do not depend on the host display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestOperatorDay test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OperatorDay.moc"
