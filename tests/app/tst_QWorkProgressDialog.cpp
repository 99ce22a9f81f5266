// The progress dialog following worker threads, and the start-up loading.
#include "AppTestEnv.h"

#include "app/QLoadThread.h"
#include "app/QWorkProgressDialog.h"
#include "config/CabinetDb.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"
#include "widgets/QMyMessageBox.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSemaphore>
#include <QtTest>

namespace {

// A worker that plays a script of reports, each after the test releases it.
class CScriptedWorker : public QThread
{
    Q_OBJECT
public:
    // One scripted report. nValue is the percent for PROGRESS, the level for LOG and the code for
    // FINISH. strText is used by LOG and FINISH.
    struct _STEP
    {
        enum KIND
        {
            PROGRESS,
            LOG,
            FINISH
        } eKind;
        int nValue;
        QString strText;
    };

    explicit CScriptedWorker(QList<_STEP> steps) : m_steps(std::move(steps)) {}
    // Releases one permit per step so that a run blocked in acquire() can reach the end, then
    // waits for it. Destroying a QThread that is still running aborts the program.
    ~CScriptedWorker() override
    {
        m_gate.release(m_steps.size());
        wait();
    }
    // Lets the next n steps run.
    void Release(int n = 1) { m_gate.release(n); }

signals:
    void sigUpdateProgress(const int nPercent);
    void sigInsertLog(const int nLevel, const QString strText);
    void sigFinishWork(const int nCode, const QString strMessage);

protected:
    // Each step takes one permit before it emits, so the test decides when every signal leaves the
    // worker thread. Receivers in the GUI thread get the signals queued.
    void run() override
    {
        for (const _STEP& step : qAsConst(m_steps)) {
            m_gate.acquire();
            switch (step.eKind) {
            case _STEP::PROGRESS:
                emit sigUpdateProgress(step.nValue);
                break;
            case _STEP::LOG:
                emit sigInsertLog(step.nValue, step.strText);
                break;
            case _STEP::FINISH:
                emit sigFinishWork(step.nValue, step.strText);
                break;
            }
        }
    }

private:
    QList<_STEP> m_steps;
    QSemaphore m_gate;
};

QProgressBar* bar(QWidget& dialog)
{
    return dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
}

QString label(QWidget& dialog, const char* name)
{
    return dialog.findChild<QLabel*>(QLatin1String(name))->text();
}

} // namespace

class TestWorkProgressDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startupLoadingEndsAccepted();
    void failureCodeShowsErrorAndRejects_data();
    void failureCodeShowsErrorAndRejects();
    void escapeDoesNotCloseIt();
    void progressIgnoredWhileBusy();
};

void TestWorkProgressDialog::initTestCase()
{
    AppTestEnv::InitProcess("tst_QWorkProgressDialog");
}

// Checks the real loader thread against a cabinet database path inside a temporary directory.
void TestWorkProgressDialog::startupLoadingEndsAccepted()
{
    QTemporaryDir dir;
    const QString cabinetDb = dir.filePath(QStringLiteral("OrvoCabinet.db"));
    ZKBSdk::CPathConfig::SetCabinetDbPath(cabinetDb.toStdString());
    QConnectionPool* pool = QConnectionPoolMuti::Instance()->GetPool(DB_CABINET);
    // The pool is pointed at another file and driver first, so the final checks show the loader
    // sets both.
    pool->setDatabaseName(QStringLiteral("elsewhere.db"));
    pool->setDatabaseType(QStringLiteral("QMYSQL"));

    auto* thread = new QLoadThread();
    // The QPointer becomes null once deleteLater has deleted the thread, so the test can tell the
    // thread is gone without touching a dangling pointer.
    QPointer<QThread> watch(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QSignalSpy logs(thread, &QLoadThread::sigInsertLog);
    QSignalSpy finish(thread, &QLoadThread::sigFinishWork);

    QWorkProgressDialog dialog(PROGRESS_WORK_LOAD, thread);
    QCOMPARE(label(dialog, "label_title"), QStringLiteral("系统启动中..."));
    QVERIFY(dialog.IsBusy());
    QCOMPARE(bar(dialog)->minimum(), 0);
    // A range of 0 to 0 shows the busy indicator.
    QCOMPARE(bar(dialog)->maximum(), 0);
    QVERIFY(!bar(dialog)->isTextVisible());

    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(logs.count(), 2);
    // Each recorded signal holds its arguments. Index 1 is the log text.
    QCOMPARE(logs.at(0).at(1).toString(), QStringLiteral("连接数据库中..."));
    QCOMPARE(logs.at(1).at(1).toString(), QStringLiteral("系统初始化完成"));
    QCOMPARE(finish.count(), 1);
    QCOMPARE(finish.at(0).at(0).toInt(), 0);
    QCOMPARE(label(dialog, "label_Status"), QStringLiteral("系统初始化完成"));

    // Pool 2 now leads to the cabinet database file.
    QCOMPARE(pool->databaseName(), cabinetDb);
    QCOMPARE(pool->databaseType(), QStringLiteral("QSQLITE"));
    // The finished worker is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 5000);
    // Cleared because the temporary directory is removed when this case returns.
    ZKBSdk::CPathConfig::SetCabinetDbPath(std::string());
}

void TestWorkProgressDialog::failureCodeShowsErrorAndRejects_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("code 1") << 1 << QStringLiteral("数据库无法打开");
    QTest::newRow("negative code") << -5 << QStringLiteral("<b>html</b>&amp; %1");
}

void TestWorkProgressDialog::failureCodeShowsErrorAndRejects()
{
    QFETCH(int, code);
    QFETCH(QString, message);

    using Step = CScriptedWorker::_STEP;
    CScriptedWorker worker({Step{Step::LOG, 0, QStringLiteral("第一步")}, Step{Step::FINISH, code, message}});
    // Both steps are released up front, so the script runs through as soon as the worker starts.
    worker.Release(2);
    AppTestEnv::CBoxLog boxes;
    QWorkProgressDialog dialog(PROGRESS_WORK_LOAD, &worker);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    // The message is shown as given, including the markup and %1 in the second row.
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(boxes.kinds, QList<int>{QMyMessageBox::MSG_ERROR});
    QVERIFY(!dialog.isVisible());
}

void TestWorkProgressDialog::escapeDoesNotCloseIt()
{
    using Step = CScriptedWorker::_STEP;
    CScriptedWorker worker({Step{Step::LOG, 0, QStringLiteral("工作中")}, Step{Step::FINISH, 0, QString()}});
    // Only the LOG step is released. FINISH waits until the timer below has checked the dialog
    // after Escape.
    worker.Release();
    QWorkProgressDialog dialog(PROGRESS_WORK_LOAD, &worker);
    bool visibleAfterEscape = false;
    QString statusAfterEscape;
    // Runs inside exec(). It presses Escape, lets 100 ms of events pass, records the state, then
    // lets the worker finish.
    QTimer::singleShot(200, &dialog, [&]() {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::qWait(100);
        visibleAfterEscape = dialog.isVisible();
        statusAfterEscape = label(dialog, "label_Status");
        worker.Release();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(visibleAfterEscape);
    QCOMPARE(statusAfterEscape, QStringLiteral("工作中"));
}

void TestWorkProgressDialog::progressIgnoredWhileBusy()
{
    using Step = CScriptedWorker::_STEP;
    CScriptedWorker worker({Step{Step::PROGRESS, 30, QString()}, Step{Step::PROGRESS, 60, QString()},
                            Step{Step::FINISH, 0, QString()}});
    QWorkProgressDialog dialog(PROGRESS_WORK_LOAD, &worker);
    dialog.show();

    // Releases the 30, which arrives while the bar is still busy.
    worker.Release();
    QTest::qWait(100);
    QVERIFY(dialog.IsBusy());
    QCOMPARE(bar(dialog)->maximum(), 0);

    dialog.sltSetProgressBusy(false);
    QVERIFY(!dialog.IsBusy());
    QCOMPARE(bar(dialog)->maximum(), 100);
    // The 30 that arrived while busy was dropped: a 0..0 range takes any
    // value, so only the determinate range shows whether it got through.
    QVERIFY2(bar(dialog)->value() != 30, qPrintable(QString::number(bar(dialog)->value())));
    worker.Release();
    // QTRY is needed because the value crosses threads through a queued signal.
    QTRY_COMPARE(bar(dialog)->value(), 60);

    // Back to busy before FINISH, showing the dialog still ends accepted in that state.
    dialog.sltSetProgressBusy(true);
    QCOMPARE(bar(dialog)->maximum(), 0);
    worker.Release();
    QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestWorkProgressDialog)
#include "tst_QWorkProgressDialog.moc"
