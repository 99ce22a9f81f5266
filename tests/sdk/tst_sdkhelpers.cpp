/*
 * Exercises three helpers: StringHelper::str_format on both sides of a 1024-byte boundary,
 * Directoy::MkDir with nested, repeated, backslash-separated and blocked paths, and CSingleton.
 * The CSingleton tests cover two threads racing into Instance, destruction order at process exit,
 * and Destroy followed by a fresh Instance. SlowObject counts its constructions in a global
 * atomic, so the race test can prove only one was built. Recorder<Tag> writes its tag byte to
 * g_orderPipe from its destructor, and the order and reset tests read those bytes back, so
 * g_orderPipe must be set before any Recorder dies.
 */
#include "sdk/Directoy.h"
#include "sdk/Singleton.h"
#include "sdk/StringHelper.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ZKBSdk;

namespace {
// Counts SlowObject constructions for the whole process. Only singletonRace builds one, so it
// expects exactly 1.
std::atomic<int> g_slowConstructions{0};

class SlowObject : public CSingleton<SlowObject>
{
public:
    SlowObject()
    {
        ++g_slowConstructions;
        // Widen the window in which a second thread could build another one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // This is set only after the sleep, so a thread handed the pointer before construction
        // finished would read 0 instead of 42.
        ready = 42;
    }
    int ready = 0;
};

// Stays -1 until a test sets it. A Recorder destroyed while it is -1 fails its write and ends the
// process with status 3.
int g_orderPipe = -1;

// Each Tag is a distinct type, so 'a', 'b', 'c' and 'z' are four separate singletons.
template <char Tag> class Recorder : public CSingleton<Recorder<Tag>>
{
public:
    ~Recorder() override
    {
        const char c = Tag;
        // _exit leaves at once without running further destructors, so a failed write shows as
        // exit status 3 in the child.
        if (write(g_orderPipe, &c, 1) != 1)
            _exit(3);
    }
};
} // namespace

class TestSdkHelpers : public QObject
{
    Q_OBJECT

private slots:
    void strFormat_data();
    void strFormat();
    void mkDirNested();
    void mkDirRejects();
    void singletonRace();
    void singletonDestroyOrder();
    void singletonDestroyResets();
};

void TestSdkHelpers::strFormat_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("short") << 10;
    // The formatted text is always length + 4 characters, for example 1024 gives 1028. These two
    // rows sit on either side of the buffer size the row names refer to.
    QTest::newRow("exactly fills the stack buffer") << 1023;
    QTest::newRow("one past the stack buffer") << 1024;
    QTest::newRow("long") << 70000;
}

void TestSdkHelpers::strFormat()
{
    QFETCH(int, length);
    const std::string body(static_cast<size_t>(length), 'a');
    const std::string result = StringHelper::str_format("<%s|%d>", body.c_str(), 7);
    QCOMPARE(result.size(), body.size() + 4);
    QCOMPARE(result, "<" + body + "|7>");
}

void TestSdkHelpers::mkDirNested()
{
    QTemporaryDir tmp;
    const QString old = QDir::currentPath();
    // The relative paths below resolve against the current directory, so it is pointed at tmp here
    // and restored at the end of this block.
    QDir::setCurrent(tmp.path());
    QVERIFY(Directoy::MkDir("a/b/c"));
    QVERIFY(QFileInfo(tmp.filePath("a/b/c")).isDir());
    // Existing paths and both separators are fine.
    QVERIFY(Directoy::MkDir("a/b/c/"));
    // Backslashes count as separators too: "a\\b\\d" yields tmp/a/b/d beside the existing c.
    QVERIFY(Directoy::MkDir("a\\b\\d"));
    QVERIFY(QFileInfo(tmp.filePath("a/b/d")).isDir());
    QDir::setCurrent(old);

    // This runs with the old directory restored, showing an absolute path works regardless of
    // where the process stands.
    QVERIFY(Directoy::MkDir(tmp.filePath("x/y").toStdString()));
    QVERIFY(QFileInfo(tmp.filePath("x/y")).isDir());
}

void TestSdkHelpers::mkDirRejects()
{
    QVERIFY(!Directoy::MkDir(""));
    QTemporaryDir tmp;
    QFile file(tmp.filePath("plain"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A component below a plain file cannot be made.
    QVERIFY(!Directoy::MkDir(tmp.filePath("plain/sub").toStdString()));
}

void TestSdkHelpers::singletonRace()
{
    std::promise<void> go;
    // A shared_future lets both racers block on the same signal and then call Instance at nearly
    // the same moment.
    std::shared_future<void> start = go.get_future().share();
    auto racer = [start] {
        start.wait();
        SlowObject* p = SlowObject::Instance();
        return std::make_pair(p, p->ready);
    };
    auto a = std::async(std::launch::async, racer);
    auto b = std::async(std::launch::async, racer);
    // The signal is released only after both tasks exist, giving them the best chance to enter
    // Instance together.
    go.set_value();
    const auto ra = a.get();
    const auto rb = b.get();
    QVERIFY(ra.first != nullptr);
    QCOMPARE(ra.first, rb.first);
    QCOMPARE(ra.second, 42);
    QCOMPARE(rb.second, 42);
    // With the 50 ms sleep widening the window, a count of 1 and the same pointer in both show the
    // second caller waited for the first construction.
    QCOMPARE(g_slowConstructions.load(), 1);
}

void TestSdkHelpers::singletonDestroyOrder()
{
    // The order shows only at process exit, so a child process makes
    // three singletons and reports their destructions through a pipe.
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        close(fds[0]);
        g_orderPipe = fds[1];
        Recorder<'a'>::Instance();
        Recorder<'b'>::Instance();
        Recorder<'c'>::Instance();
        // exit, unlike _exit, runs static destruction, which is where the singletons die. Reverse
        // order of creation gives "cba".
        exit(0);
    }
    // The parent's write end must close, or read would never see end-of-file. The loop ends only
    // when the child's end also closes at its exit.
    close(fds[1]);
    QByteArray order;
    char c;
    while (read(fds[0], &c, 1) == 1)
        order.append(c);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(order, QByteArray("cba"));
}

void TestSdkHelpers::singletonDestroyResets()
{
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    g_orderPipe = fds[1];
    Recorder<'z'>* first = Recorder<'z'>::Instance();
    QVERIFY(first);
    // The first Destroy runs the destructor, which writes 'z'. The single read below expects
    // exactly that byte.
    Recorder<'z'>::Destroy();
    Recorder<'z'>::Destroy(); // a second call is harmless
    char c = 0;
    QCOMPARE(read(fds[0], &c, 1), ssize_t(1));
    QCOMPARE(c, 'z');
    // Instance after Destroy builds a new object and does not return null.
    QVERIFY(Recorder<'z'>::Instance() != nullptr);
    // Both ends stay open: the new instance writes to the pipe at exit.
}

QTEST_GUILESS_MAIN(TestSdkHelpers)
#include "tst_sdkhelpers.moc"
