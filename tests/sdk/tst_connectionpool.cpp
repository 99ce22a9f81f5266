/*
 * Exercises the connection pool registry and its pools through Qt Test slots, all working on
 * SQLite files in one temporary directory. sqlitePool fetches a pool by id from the process-wide
 * registry and points it at the QSQLITE driver and a file in that directory. A slot that takes
 * m_nextId++ therefore gets a pool of its own, whose connection names start at
 * "Connection-<id>-1". Slots borrow with openConnection and give back with closeConnection or a
 * QPooledConnection guard. They then read the used and unused name lists to see where each name
 * sits. The registry outlives every slot, so slots give back what they borrow and do not disturb
 * later ones.
 */
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PooledConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestConnectionPool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void registryDefaults();
    void reuseByName();
    void doubleGiveBack();
    void exhaustedPoolGivesUp();
    void exhaustedPoolRescuedByGiveBack();
    void zeroWaitStepStillEnds();
    void missingDirectory();
    void failedTestOnBorrow();
    void nameReusedByAnotherThread();
    void pooledConnectionGivesBack();
    void followsNewDatabaseFile();
    void concurrentWriterDoesNotFailReader_data();
    void concurrentWriterDoesNotFailReader();
    void gapInNumberingNeverReusesLentName();

private:
    // The registry returns the same object for an id on every call (registryDefaults checks this),
    // so these setters change shared state. An id that no other slot uses keeps one slot's
    // settings out of another.
    QConnectionPool* sqlitePool(int id, const QString& file)
    {
        QConnectionPool* pool = QConnectionPoolMuti::Instance()->GetPool(id);
        pool->setDatabaseType(QStringLiteral("QSQLITE"));
        pool->setDatabaseName(m_dir.filePath(file));
        return pool;
    }

    // Checked in init and shared by all slots; every database file lives under it and goes away
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    // Per-slot ids start here, clear of the fixed ids 2 and 42 that other slots use.
    int m_nextId = 100;
};

void TestConnectionPool::init()
{
    QVERIFY(m_dir.isValid());
}

void TestConnectionPool::registryDefaults()
{
    // Id 42 is only read and never repointed at SQLite, so it shows what a fresh pool starts with:
    // MySQL on port 3306, a "SELECT 1" probe on borrow, a 1000 ms maximum wait with a 200 ms
    // interval, and a cap of 20 connections.
    QConnectionPool* pool = QConnectionPoolMuti::Instance()->GetPool(42);
    QVERIFY(pool);
    QCOMPARE(QConnectionPoolMuti::Instance()->GetPool(42), pool);
    QCOMPARE(pool->hostName(), QStringLiteral("localhost"));
    QCOMPARE(pool->databaseName(), QStringLiteral("trial_video"));
    QCOMPARE(pool->userName(), QStringLiteral("root"));
    QCOMPARE(pool->password(), QStringLiteral("905172"));
    QCOMPARE(pool->databaseType(), QStringLiteral("QMYSQL"));
    QCOMPARE(pool->port(), 3306);
    QVERIFY(pool->testOnBorrow());
    QCOMPARE(pool->testOnBorrowSql(), QStringLiteral("SELECT 1"));
    QCOMPARE(pool->maxWaitTime(), 1000);
    QCOMPARE(pool->waitInterval(), 200);
    QCOMPARE(pool->maxConnectionCount(), 20);
    QCOMPARE(pool->databaseId(), 42);
}

void TestConnectionPool::reuseByName()
{
    QConnectionPool* pool = sqlitePool(2, QStringLiteral("cabinet.db"));
    QSqlDatabase first = pool->openConnection();
    QVERIFY(first.isOpen());
    // Names follow "Connection-<id>-<n>". A second borrow while the first is still lent gets n =
    // 2.
    QCOMPARE(first.connectionName(), QStringLiteral("Connection-2-1"));
    QSqlDatabase second = pool->openConnection();
    QCOMPARE(second.connectionName(), QStringLiteral("Connection-2-2"));
    pool->closeConnection(first);
    QSqlDatabase again = pool->openConnection();
    // The given-back name is lent again instead of a third being made. The used list keeps borrow
    // order, so Connection-2-2 now comes before Connection-2-1.
    QCOMPARE(again.connectionName(), QStringLiteral("Connection-2-1"));
    QCOMPARE(pool->usedConnectionNames(), (QStringList{"Connection-2-2", "Connection-2-1"}));
    QVERIFY(pool->unusedConnectionNames().isEmpty());
    QVERIFY(QSqlQuery(QStringLiteral("SELECT 1"), again).next());
    pool->closeConnection(again);
    pool->closeConnection(second);
}

void TestConnectionPool::doubleGiveBack()
{
    QConnectionPool* pool = sqlitePool(m_nextId++, QStringLiteral("double.db"));
    QSqlDatabase db = pool->openConnection();
    QVERIFY(db.isOpen());
    pool->closeConnection(db);
    // Giving back the same connection twice must leave its name listed only once, as one idle
    // connection with none lent.
    pool->closeConnection(db);
    QCOMPARE(pool->unusedConnectionNames().size(), 1);
    QVERIFY(pool->usedConnectionNames().isEmpty());

    // A connection that this pool never lent is ignored.
    QConnectionPool* other = sqlitePool(m_nextId++, QStringLiteral("other.db"));
    QSqlDatabase foreign = other->openConnection();
    // This name belongs to the other pool, so this pool's lists must stay as they were.
    pool->closeConnection(foreign);
    QCOMPARE(pool->unusedConnectionNames().size(), 1);
    other->closeConnection(foreign);
}

void TestConnectionPool::exhaustedPoolGivesUp()
{
    QConnectionPool* pool = sqlitePool(m_nextId++, QStringLiteral("full.db"));
    // With a cap of 3 and all three lent, the fourth borrow can neither reuse a name nor make one.
    pool->setMaxConnectionCount(3);
    QList<QSqlDatabase> lent;
    for (int i = 0; i < 3; ++i)
        lent << pool->openConnection();
    // ignoreMessage hides the expected debug line, and the slot fails if that line is never
    // emitted.
    QTest::ignoreMessage(QtDebugMsg, "Cannot create more connections.");
    QElapsedTimer waited;
    waited.start();
    QSqlDatabase none = pool->openConnection();
    // It gives up only after waiting out the longest wait (1000 ms).
    QVERIFY2(waited.elapsed() >= 950, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(!none.isValid());
    QCOMPARE(pool->usedConnectionNames().size(), 3);
    for (const QSqlDatabase& db : lent)
        pool->closeConnection(db);
}

void TestConnectionPool::exhaustedPoolRescuedByGiveBack()
{
    QConnectionPool* pool = sqlitePool(m_nextId++, QStringLiteral("rescue.db"));
    QList<QSqlDatabase> lent;
    // The default cap of 20 is used, so twenty borrows fill the pool.
    for (int i = 0; i < 20; ++i)
        lent << pool->openConnection();
    QCOMPARE(pool->usedConnectionNames().size(), 20);

    // Another thread gives one back while this one waits.
    const QSqlDatabase giveBack = lent.at(4);
    // The 300 ms sleep ends well inside the 1000 ms default wait, so the borrow below is still
    // waiting when lent.at(4), named Connection-<id>-5, comes back.
    QThread* helper = QThread::create([pool, giveBack] {
        QThread::msleep(300);
        pool->closeConnection(giveBack);
    });
    helper->start();
    QSqlDatabase rescued = pool->openConnection();
    helper->wait();
    delete helper;
    QVERIFY(rescued.isOpen());
    QCOMPARE(rescued.connectionName(), giveBack.connectionName());
    // rescued holds the same name as lent.at(4), so this loop gives it back as well.
    for (const QSqlDatabase& db : lent)
        pool->closeConnection(db);
}

void TestConnectionPool::zeroWaitStepStillEnds()
{
    QConnectionPool* pool = sqlitePool(m_nextId++, QStringLiteral("zerostep.db"));
    pool->setMaxConnectionCount(1);
    pool->setMaxWaitTime(50);
    // With a 0 ms interval and a full one-connection pool, the borrow must still come back invalid
    // once the 50 ms maximum has passed.
    pool->setWaitInterval(0);
    QSqlDatabase lent = pool->openConnection();
    QVERIFY(lent.isOpen());
    QTest::ignoreMessage(QtDebugMsg, "Cannot create more connections.");
    QVERIFY(!pool->openConnection().isValid());
    pool->closeConnection(lent);
}

void TestConnectionPool::missingDirectory()
{
    const int id = m_nextId++;
    // SQLite cannot create a file in a folder that does not exist, so the open fails.
    QConnectionPool* pool = sqlitePool(id, QStringLiteral("no/such/dir/x.db"));
    // Matched by prefix only, because the rest of the message is the driver's error text.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Open datatabase error: ")));
    QSqlDatabase db = pool->openConnection();
    QVERIFY(!db.isValid());
    QVERIFY(pool->usedConnectionNames().isEmpty());
    // The failed name is kept in neither list, so numbering starts again at 1 once the file is
    // reachable.
    QVERIFY(pool->unusedConnectionNames().isEmpty());

    // Still usable once pointed at a good file.
    pool->setDatabaseName(m_dir.filePath(QStringLiteral("good.db")));
    QSqlDatabase good = pool->openConnection();
    QVERIFY(good.isOpen());
    QCOMPARE(good.connectionName(), QStringLiteral("Connection-%1-1").arg(id));
    pool->closeConnection(good);
}

void TestConnectionPool::failedTestOnBorrow()
{
    const int id = m_nextId++;
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
    // The file sits in its own subfolder so it can be taken away later. Borrowing and giving back
    // once leaves one idle name.
    QConnectionPool* pool = sqlitePool(id, QStringLiteral("sub/probe.db"));
    pool->closeConnection(pool->openConnection());
    QCOMPARE(pool->unusedConnectionNames(), QStringList{QStringLiteral("Connection-%1-1").arg(id)});

    // A failing test query reopens the connection and lends it.
    pool->setTestOnBorrowSql(QStringLiteral("SELECT * FROM no_such_table"));
    {
        QSqlDatabase reopened = pool->openConnection();
        QVERIFY(reopened.isOpen());
        QVERIFY(QSqlQuery(QStringLiteral("SELECT 1"), reopened).next());
        pool->closeConnection(reopened);
    }

    // When reopening fails too, the name leaves both lists.
    QVERIFY(QDir(m_dir.filePath(QStringLiteral("sub"))).removeRecursively());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Open datatabase error: ")));
    QVERIFY(!pool->openConnection().isValid());
    QVERIFY(pool->usedConnectionNames().isEmpty());
    QVERIFY(pool->unusedConnectionNames().isEmpty());

    // The pool recovers once the directory is back.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
    QSqlDatabase again = pool->openConnection();
    QVERIFY(again.isOpen());
    QCOMPARE(again.connectionName(), QStringLiteral("Connection-%1-1").arg(id));
    pool->closeConnection(again);
}

void TestConnectionPool::nameReusedByAnotherThread()
{
    // The start-up worker borrows first; the GUI thread then gets the same
    // name, and it must work there.
    const int id = m_nextId++;
    // Qt expects a QSqlDatabase connection to be used only in the thread that created it, yet here
    // one name passes from a worker thread to this one.
    QConnectionPool* pool = sqlitePool(id, QStringLiteral("threads.db"));
    QString workerName;
    // workerName is set only if the connection opened and CREATE succeeded, so an empty name at
    // the QCOMPARE points to a failure inside the worker.
    QThread* worker = QThread::create([pool, &workerName] {
        QSqlDatabase db = pool->openConnection();
        if (db.isOpen() && QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t(v)")))
            workerName = db.connectionName();
        pool->closeConnection(db);
    });
    worker->start();
    // The 10 s bound stops a hung worker from stalling the whole run.
    QVERIFY(worker->wait(10000));
    delete worker;
    QCOMPARE(workerName, QStringLiteral("Connection-%1-1").arg(id));

    QSqlDatabase db = pool->openConnection();
    QVERIFY(db.isOpen());
    QCOMPARE(db.connectionName(), workerName);
    // Seeing the worker's table shows that this thread opened the same file.
    QVERIFY(db.tables().contains(QStringLiteral("t")));
    pool->closeConnection(db);
}

void TestConnectionPool::pooledConnectionGivesBack()
{
    // m_nextId is not incremented yet, so the guard below, built with the same id, finds this
    // configured pool. The increment at the end keeps the id from any later slot.
    sqlitePool(m_nextId, QStringLiteral("guard.db"));
    QConnectionPool* pool = QConnectionPoolMuti::Instance()->GetPool(m_nextId);
    {
        // The guard borrows when it is built and gives back when it is destroyed, as the list
        // checks on either side of the block show.
        QPooledConnection conn(m_nextId);
        QVERIFY(conn.isOpen());
        QCOMPARE(pool->usedConnectionNames().size(), 1);
    }
    QVERIFY(pool->usedConnectionNames().isEmpty());
    QCOMPARE(pool->unusedConnectionNames().size(), 1);
    ++m_nextId;
}

void TestConnectionPool::followsNewDatabaseFile()
{
    // A reused name must open the file the pool points at now.
    const int id = m_nextId++;
    QConnectionPool* pool = sqlitePool(id, QStringLiteral("first.db"));
    {
        QPooledConnection conn(id);
        QVERIFY(QSqlQuery(conn.database()).exec(QStringLiteral("CREATE TABLE first_only(x)")));
    }
    pool->setDatabaseName(m_dir.filePath(QStringLiteral("second.db")));
    // The idle name Connection-<id>-1 is lent again. Its database name and the missing first_only
    // table prove it now reads second.db.
    QPooledConnection conn(id);
    QCOMPARE(conn.database().connectionName(), QStringLiteral("Connection-%1-1").arg(id));
    QCOMPARE(conn.database().databaseName(), m_dir.filePath(QStringLiteral("second.db")));
    QVERIFY(!conn.database().tables().contains(QStringLiteral("first_only")));
}

void TestConnectionPool::concurrentWriterDoesNotFailReader_data()
{
    // The pool's own busy timeout must be the one in force, not the
    // driver's 5000 ms default: a short one gives up under a 400 ms lock,
    // a longer one waits it out.
    QTest::addColumn<int>("busyTimeoutMs");
    QTest::addColumn<bool>("readSucceeds");
    // The writer keeps its lock for about 300 ms after the reader starts. 3000 ms outlasts that
    // and 50 ms does not.
    QTest::newRow("waits for the writer") << 3000 << true;
    QTest::newRow("gives up before it") << 50 << false;
}

void TestConnectionPool::concurrentWriterDoesNotFailReader()
{
    QFETCH(int, busyTimeoutMs);
    QFETCH(bool, readSucceeds);
    // The timeout is part of the file name, so the two data rows never share a database.
    QConnectionPool* pool = sqlitePool(m_nextId++, QStringLiteral("busy%1.db").arg(busyTimeoutMs));
    pool->setSqliteBusyTimeout(busyTimeoutMs);
    {
        QPooledConnection setup(pool->databaseId());
        QSqlQuery q(setup.database());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t(v INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    }
    const QString path = pool->databaseName();
    // The writer uses its own connection named "writer", outside the pool, and holds an exclusive
    // lock for 400 ms.
    QThread* writer = QThread::create([path] {
        {
            QSqlDatabase w = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
            w.setDatabaseName(path);
            w.open();
            QSqlQuery q(w);
            q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            q.exec(QStringLiteral("INSERT INTO t VALUES (2)"));
            QThread::msleep(400);
            q.exec(QStringLiteral("COMMIT"));
        }
        // removeDatabase runs after the inner block so that w and q are already destroyed.
        // Otherwise Qt reports the connection as still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    });
    writer->start();
    // The 100 ms head start makes sure the lock is held before the reader runs.
    QThread::msleep(100);
    bool ok = false;
    int count = -1;
    QString error;
    {
        QPooledConnection reader(pool->databaseId());
        QSqlQuery q(reader.database());
        // Results are only recorded here. They are checked after the writer is joined, because a
        // failed QVERIFY returns at once and would leave the thread running.
        ok = q.exec(QStringLiteral("SELECT COUNT(*) FROM t")) && q.next();
        count = ok ? q.value(0).toInt() : -1;
        error = q.lastError().text();
    }
    writer->wait();
    delete writer;
    QVERIFY2(ok == readSucceeds, qPrintable(error));
    if (readSucceeds)
        QCOMPARE(count, 2);
    else
        QVERIFY2(error.contains(QStringLiteral("locked")), qPrintable(error));
}

void TestConnectionPool::gapInNumberingNeverReusesLentName()
{
    // A connection whose reopen fails is forgotten and leaves a gap; the
    // next new connection must not take the name of one still lent out.
    QConnectionPool* pool = sqlitePool(m_nextId++, QStringLiteral("gap.db"));
    // Probing on borrow is turned off, so only the reopen against the changed path can fail here.
    pool->setTestOnBorrow(false);
    QSqlDatabase first = pool->openConnection();
    QSqlDatabase second = pool->openConnection();
    QVERIFY(first.isOpen() && second.isOpen());
    const QString lent = second.connectionName();
    pool->closeConnection(first);
    // Drops the test's own handle, so the given-back connection is referenced only by the pool.
    first = QSqlDatabase();

    const QString good = pool->databaseName();
    pool->setDatabaseName(m_dir.filePath(QStringLiteral("no-such-folder/gap.db")));
    // The idle Connection-<id>-1 is reopened against the missing folder and fails, so it is
    // forgotten. Only -2 is now known, and it is still lent. A new name made as "count of known
    // names + 1" would again be -2.
    QVERIFY(!pool->openConnection().isOpen());
    pool->setDatabaseName(good);

    QSqlDatabase third = pool->openConnection();
    QVERIFY(third.isOpen());
    QVERIFY2(third.connectionName() != lent, qPrintable(third.connectionName()));
    // Each borrower really holds its own connection.
    QSqlQuery a(second);
    // TEMP tables belong to one SQLite connection. If third cannot see temp.mine, it is a separate
    // connection from second.
    QVERIFY(a.exec(QStringLiteral("CREATE TEMP TABLE mine(v)")));
    QSqlQuery b(third);
    QVERIFY(!b.exec(QStringLiteral("SELECT * FROM temp.mine")));
    // Resets the queries before giving back, so no active statement still holds either connection.
    a = QSqlQuery();
    b = QSqlQuery();
    pool->closeConnection(second);
    pool->closeConnection(third);
}

QTEST_GUILESS_MAIN(TestConnectionPool)
#include "tst_connectionpool.moc"
