#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PooledConnection.h"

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
    void missingDirectory();
    void pooledConnectionGivesBack();
    void followsNewDatabaseFile();
    void concurrentWriterDoesNotFailReader();

private:
    QConnectionPool* sqlitePool(int id, const QString& file)
    {
        QConnectionPool* pool = QConnectionPoolMuti::Instance()->GetPool(id);
        pool->setDatabaseType(QStringLiteral("QSQLITE"));
        pool->setDatabaseName(m_dir.filePath(file));
        return pool;
    }

    QTemporaryDir m_dir;
    int m_nextId = 100;
};

void TestConnectionPool::init()
{
    QVERIFY(m_dir.isValid());
}

void TestConnectionPool::registryDefaults()
{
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
    QCOMPARE(first.connectionName(), QStringLiteral("Connection-2-1"));
    QSqlDatabase second = pool->openConnection();
    QCOMPARE(second.connectionName(), QStringLiteral("Connection-2-2"));
    pool->closeConnection(first);
    QSqlDatabase again = pool->openConnection();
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
    pool->closeConnection(db);
    QCOMPARE(pool->unusedConnectionNames().size(), 1);
    QVERIFY(pool->usedConnectionNames().isEmpty());

    // A connection that this pool never lent is ignored.
    QConnectionPool* other = sqlitePool(m_nextId++, QStringLiteral("other.db"));
    QSqlDatabase foreign = other->openConnection();
    pool->closeConnection(foreign);
    QCOMPARE(pool->unusedConnectionNames().size(), 1);
    other->closeConnection(foreign);
}

void TestConnectionPool::exhaustedPoolGivesUp()
{
    QConnectionPool* pool = sqlitePool(m_nextId++, QStringLiteral("full.db"));
    pool->setMaxConnectionCount(3);
    QList<QSqlDatabase> lent;
    for (int i = 0; i < 3; ++i)
        lent << pool->openConnection();
    QTest::ignoreMessage(QtDebugMsg, "Cannot create more connections.");
    QSqlDatabase none = pool->openConnection();
    QVERIFY(!none.isValid());
    QCOMPARE(pool->usedConnectionNames().size(), 3);
    for (const QSqlDatabase& db : lent)
        pool->closeConnection(db);
}

void TestConnectionPool::exhaustedPoolRescuedByGiveBack()
{
    QConnectionPool* pool = sqlitePool(m_nextId++, QStringLiteral("rescue.db"));
    QList<QSqlDatabase> lent;
    for (int i = 0; i < 20; ++i)
        lent << pool->openConnection();
    QCOMPARE(pool->usedConnectionNames().size(), 20);

    // Another thread gives one back while this one waits.
    const QSqlDatabase giveBack = lent.at(4);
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
    for (const QSqlDatabase& db : lent)
        pool->closeConnection(db);
}

void TestConnectionPool::missingDirectory()
{
    const int id = m_nextId++;
    QConnectionPool* pool = sqlitePool(id, QStringLiteral("no/such/dir/x.db"));
    QSqlDatabase db = pool->openConnection();
    QVERIFY(!db.isValid() || !db.isOpen());
    QVERIFY(pool->usedConnectionNames().isEmpty());

    // Still usable once pointed at a good file.
    pool->setDatabaseName(m_dir.filePath(QStringLiteral("good.db")));
    QSqlDatabase good = pool->openConnection();
    QVERIFY(good.isOpen());
    QCOMPARE(good.connectionName(), QStringLiteral("Connection-%1-1").arg(id));
    pool->closeConnection(good);
}

void TestConnectionPool::pooledConnectionGivesBack()
{
    sqlitePool(m_nextId, QStringLiteral("guard.db"));
    QConnectionPool* pool = QConnectionPoolMuti::Instance()->GetPool(m_nextId);
    {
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
    QPooledConnection conn(id);
    QCOMPARE(conn.database().connectionName(), QStringLiteral("Connection-%1-1").arg(id));
    QCOMPARE(conn.database().databaseName(), m_dir.filePath(QStringLiteral("second.db")));
    QVERIFY(!conn.database().tables().contains(QStringLiteral("first_only")));
}

void TestConnectionPool::concurrentWriterDoesNotFailReader()
{
    // Another process's write lock must make a read wait, not fail.
    QConnectionPool* pool = sqlitePool(m_nextId++, QStringLiteral("busy.db"));
    {
        QPooledConnection setup(pool->databaseId());
        QSqlQuery q(setup.database());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t(v INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    }
    const QString path = pool->databaseName();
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
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    });
    writer->start();
    QThread::msleep(100);
    QPooledConnection reader(pool->databaseId());
    QSqlQuery q(reader.database());
    QVERIFY2(q.exec(QStringLiteral("SELECT COUNT(*) FROM t")), qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
    writer->wait();
    delete writer;
}

QTEST_GUILESS_MAIN(TestConnectionPool)
#include "tst_connectionpool.moc"
