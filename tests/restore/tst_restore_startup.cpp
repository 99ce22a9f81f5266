/*
 * Runs RunRestoreTool with the fakes installed and checks the whole start sequence. The tool
 * searches for the service and the client with ps and asks once whether to stop them when either
 * runs. On Yes it stops the service and then the client, and then it shows the restore window;
 * closing the window restarts both. A driver timer waits for the visible window, notes the process
 * calls made so far, and then either closes the window or ends the event loop, while a guard timer
 * ends the loop after 10 s. Each data row gives the ps output, the scripted answer and the
 * expected call logs.
 */
#include "RestoreFakes.h"
#include "restore/CDBBackupRestore.h"
#include "restore/RestoreTool.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

QByteArray psLine(const char* pid, const char* command)
{
    return QByteArray("root      ") + pid + "     1  0 09:12 ?        00:00:03 " + command + "\n";
}

// Expected lines follow RecordingRunner::log: the kind of call, then the joined command line.
const QString kCheckService = QStringLiteral("run: bash -c ps -ef | grep OrvoDCSvc");
const QString kCheckClient = QStringLiteral("run: bash -c ps -ef | grep OrvoDCManager");
const QString kStopService = QStringLiteral("start: systemctl stop OrvoDCSvc");
const QString kStopClient = QStringLiteral("run: pkill OrvoDCManager");
const QString kStartService = QStringLiteral("start: systemctl start OrvoDCSvc");
// "%bin" stands for the folder of the tool.
const QString kStartClient = QStringLiteral("start: %bin/OrvoDCManager %bin/OrvoDCManager");

// Returns the first visible top-level restore window, or null before it shows and after it is
// closed.
CDBBackupRestore* shownWindow()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        auto* window = qobject_cast<CDBBackupRestore*>(widget);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

class TestRestoreStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void startSequence_data();
    void startSequence();

private:
    QTemporaryDir m_dir;
};

void TestRestoreStartup::initTestCase()
{
    // The logger settles beside the test program before any path is faked.
    LOG_INFO << "start sequence tests";
    QVERIFY(m_dir.isValid());
}

void TestRestoreStartup::cleanup()
{
    ZKBSdk::CPathConfig::SetExecutablePath(std::string());
}

void TestRestoreStartup::startSequence_data()
{
    QTest::addColumn<QByteArray>("serviceList");
    QTest::addColumn<QByteArray>("clientList");
    QTest::addColumn<int>("answer");       // QMessageBox::StandardButton, NoButton when none is expected
    QTest::addColumn<bool>("closeWindow"); // else the loop ends some other way
    QTest::addColumn<QStringList>("beforeWindow"); // process calls once the window shows; empty: no window
    QTest::addColumn<QStringList>("atEnd");

    const QByteArray service = psLine("812", "/opt/orvo/bin/OrvoDCSvc") +
                               psLine("4100", "bash -c ps -ef | grep OrvoDCSvc") +
                               psLine("4102", "grep OrvoDCSvc");
    const QByteArray client = psLine("920", "/usr/local/orvo/OrvoDCManager /usr/local/orvo/OrvoDCManager") +
                              psLine("4200", "grep OrvoDCManager");
    const QByteArray onlySearch = psLine("4102", "grep OrvoDCSvc");
    const QByteArray lookAlike = psLine("813", "/opt/other/OrvoDCSvcX") + onlySearch;
    const int none = QMessageBox::NoButton;
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;

    const QStringList checks = {kCheckService, kCheckClient};
    const QStringList stops = {kStopService, kStopClient};
    const QStringList starts = {kStartService, kStartClient};

    // Only a grep line for the service is listed and the client list is empty, so no question is
    // asked and the window opens at once.
    QTest::newRow("nothing runs: no question, window, restart on close")
        << onlySearch << QByteArray() << none << true << checks << checks + starts;
    QTest::newRow("look-alike process is not the service")
        << lookAlike << QByteArray() << none << true << checks << checks + starts;
    QTest::newRow("service runs, No: nothing stopped, no window")
        << service << QByteArray() << no << true << QStringList() << checks;
    QTest::newRow("both run, No") << service << client << no << true << QStringList() << checks;
    // Escape is not Yes, so the tool stops nothing and shows no window, just as with No.
    QTest::newRow("question dismissed counts as No")
        << service << client << int(QMessageBox::Escape) << true << QStringList() << checks;
    QTest::newRow("client runs, Yes: service stopped first, then the client")
        << onlySearch << client << yes << true << checks + stops << checks + stops + starts;
    QTest::newRow("both run, Yes") << service << client << yes << true << checks + stops
                                   << checks + stops + starts;
    // The loop ends without the window being closed, so neither program is restarted.
    QTest::newRow("loop ended without closing the window: nothing restarted")
        << service << client << yes << false << checks + stops << checks + stops;
}

void TestRestoreStartup::startSequence()
{
    QFETCH(QByteArray, serviceList);
    QFETCH(QByteArray, clientList);
    QFETCH(int, answer);
    QFETCH(bool, closeWindow);
    QFETCH(QStringList, beforeWindow);
    QFETCH(QStringList, atEnd);

    InstalledFakes fakes;
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    ZKBSdk::CPathConfig::SetExecutablePath((bin + QStringLiteral("/dbrestore")).toStdString());
    beforeWindow.replaceInStrings(QStringLiteral("%bin"), bin);
    atEnd.replaceInStrings(QStringLiteral("%bin"), bin);
    // Both searches are keyed by their exact command lines. Any other command line would get empty
    // output.
    fakes.runner.m_outputs.insert(QStringLiteral("bash -c ps -ef | grep OrvoDCSvc"), serviceList);
    fakes.runner.m_outputs.insert(QStringLiteral("bash -c ps -ef | grep OrvoDCManager"), clientList);
    // NoButton means that no question is expected, so no answer is queued. An unexpected question
    // would be answered Ok and then fail the m_shown check.
    if (answer != QMessageBox::NoButton)
        fakes.asker.m_answers << QMessageBox::StandardButton(answer);

    // Once the window shows: note the calls so far, then end the loop.
    QStringList callsAtWindow;
    bool bWindowShown = false;
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, this, [&]() {
        CDBBackupRestore* window = shownWindow();
        // Acts only once, on the first tick that finds the window visible.
        if (!window || bWindowShown)
            return;
        bWindowShown = true;
        callsAtWindow = fakes.runner.log();
        if (closeWindow)
            window->close();
        else
            QApplication::exit(0);
    });
    driver.start();
    bool bTimedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    // Sets the flag and ends the loop with -1, so a hung sequence fails the test instead of
    // blocking it.
    connect(&guard, &QTimer::timeout, this, [&]() {
        bTimedOut = true;
        QApplication::exit(-1);
    });
    guard.start(10000);

    const int nStatus = RunRestoreTool();

    QVERIFY(!bTimedOut);
    // Every row must end with status 0, including the one whose loop ends through
    // QApplication::exit(0).
    QCOMPARE(nStatus, 0);
    QCOMPARE(bWindowShown, !beforeWindow.isEmpty());
    QCOMPARE(callsAtWindow, beforeWindow);
    QCOMPARE(fakes.runner.log(), atEnd);
    // No restore window may still be visible when the tool returns.
    QVERIFY(!shownWindow());

    if (answer == QMessageBox::NoButton) {
        QVERIFY(fakes.asker.m_shown.isEmpty());
    } else {
        // Exactly one question: Yes and No buttons, with Yes as the default.
        QCOMPARE(fakes.asker.m_shown.size(), 1);
        const ScriptedAsker::Shown question = fakes.asker.m_shown.first();
        QCOMPARE(question.kind, CDialogAsker::Information);
        QCOMPARE(question.title, QStringLiteral("提示"));
        QCOMPARE(question.text, QStringLiteral("光盘柜服务正在运行中，是否立即停止程序？"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.defaultButton, QMessageBox::Yes);
    }
}

QTEST_MAIN(TestRestoreStartup)
#include "tst_restore_startup.moc"
