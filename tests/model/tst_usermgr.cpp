/*
 * Exercises the user cache kept by QUserMgr against a throwaway cabinet database per test. Each
 * test seeds the user table through CabinetDbFixture, sets the saved login name on the shared
 * client configuration when it needs one, and then builds a fresh manager. The tests check that
 * construction and a repeated Init load every row and decode the Base64 password column, that a
 * reload updates existing CUser objects in place and keeps rows gone from the table, and how the
 * current user is chosen from setCurUser, the last service login and the saved name.
 */
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "config/CabinetDb.h"
#include "config/ClientConfig.h"
#include "model/UserMgr.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"

#include <QPointer>
#include <QtTest>
#include <memory>

// Nothing here resets the configuration singleton's saved name between slots, so each test that
// depends on it assigns it before creating its QUserMgr.
class TestUserMgr : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadsUsersWithDecodedPasswords_data();
    void loadsUsersWithDecodedPasswords();
    void initTwiceKeepsObjects();
    void freshInstallation();
    void curUserIsAdmin_data();
    void curUserIsAdmin();
    void curUserTakesPrecedenceOverSavedName();
    void curUserName_data();
    void curUserName();
    void delUser();
    void hostileNamesLoadAsStored();
    void unreachableDatabaseKeepsCache();
    void typeNames();

private:
    // The client configuration singleton keeps its settings file here.
    std::unique_ptr<ClientDbFixture> m_clientDir;
};

void TestUserMgr::initTestCase()
{
    // The settings directory exists before the first CClientConfig::Instance() call, so the
    // singleton finds it in place.
    m_clientDir.reset(new ClientDbFixture);
    QVERIFY(m_clientDir->isValid());
    QVERIFY(CClientConfig::Instance());
}

void TestUserMgr::cleanupTestCase()
{
    // Destroys the singleton before its directory is removed, the reverse of the setup order.
    CClientConfig::Destroy();
    m_clientDir.reset();
}

void TestUserMgr::loadsUsersWithDecodedPasswords_data()
{
    QTest::addColumn<QString>("storedPassword"); // column text as the service wrote it
    QTest::addColumn<QString>("password");       // what the client reads

    // Each row stores the Base64 form of the UTF-8 bytes, as the service writes the column; the
    // loader decodes it back, so "admin123" round-trips to itself.
    QTest::newRow("ascii") << QString::fromLatin1(QByteArray("admin123").toBase64())
                           << QStringLiteral("admin123");
    QTest::newRow("non-ascii") << QString::fromLatin1(QStringLiteral("密码Ü😀").toUtf8().toBase64())
                               << QStringLiteral("密码Ü😀");
    // An empty column must load as a null string rather than fail the load.
    QTest::newRow("empty") << QStringLiteral("") << QString();
    // Five bytes a, b, NUL, c, d: the decoded password is cut at the NUL, giving "ab".
    QTest::newRow("ends at nul") << QString::fromLatin1(QByteArray("ab\0cd", 5).toBase64())
                                 << QStringLiteral("ab");
    // Whatever the decoder makes of text that is not Base64.
    QTest::newRow("not base64") << QStringLiteral("@@@@")
                                << QString::fromUtf8(QByteArray::fromBase64("@@@@"));
}

void TestUserMgr::loadsUsersWithDecodedPasswords()
{
    QFETCH(QString, storedPassword);
    QFETCH(QString, password);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // zhang is inserted raw so the password column holds exactly storedPassword; li goes through
    // addUser and only brings the table to two rows.
    QVERIFY(db.insertRow(QStringLiteral("user"), {{QStringLiteral("name"), QStringLiteral("zhang")},
                                                  {QStringLiteral("password"), storedPassword},
                                                  {QStringLiteral("type"), 1}}));
    QVERIFY(db.addUser(QStringLiteral("li"), QStringLiteral("x"), 0));

    QUserMgr mgr;
    QCOMPARE(mgr.GetAllUser().size(), 2);
    // zhang was inserted first yet li is expected first, so the keys come back sorted by name, not
    // in row order.
    QCOMPARE(mgr.GetAllUser().keys(), (QStringList{QStringLiteral("li"), QStringLiteral("zhang")}));
    const CUser* user = mgr.GetUser(QStringLiteral("zhang"));
    QVERIFY(user);
    QCOMPARE(user->m_strName, QStringLiteral("zhang"));
    QCOMPARE(user->m_strPassword, password);
    QCOMPARE(user->m_nType, 1);
    QVERIFY(mgr.CheckUserExist(QStringLiteral("li")));
    // Lookup is case-sensitive: "Li" does not match "li".
    QVERIFY(!mgr.CheckUserExist(QStringLiteral("Li")));
    // An unknown name yields a null pointer rather than a placeholder user.
    QVERIFY(!mgr.GetUser(QStringLiteral("nobody")));
}

void TestUserMgr::initTwiceKeepsObjects()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addUser(QStringLiteral("zhang"), QStringLiteral("old"), 0));
    QVERIFY(db.addUser(QStringLiteral("wang"), QStringLiteral("w"), 0));

    QUserMgr mgr;
    CUser* zhang = mgr.GetUser(QStringLiteral("zhang"));
    QVERIFY(zhang);
    // setCurUser returns the same object GetUser handed out, so the pointer comparisons after Init
    // prove the object survived.
    QCOMPARE(mgr.setCurUser(QStringLiteral("zhang")), zhang);

    // The service changed one account, added one and removed one.
    QVERIFY(db.exec(QStringLiteral("update user set password = ?, type = 1 where name = 'zhang'"),
                    {QString::fromLatin1(QByteArray("new").toBase64())}));
    QVERIFY(db.addUser(QStringLiteral("zhao"), QStringLiteral("z"), 0));
    QVERIFY(db.exec(QStringLiteral("delete from user where name = 'wang'")));

    // Init on a live manager refreshes the cache instead of rebuilding it: zhang keeps its address
    // while its fields take the new row values.
    mgr.Init();
    QCOMPARE(mgr.GetUser(QStringLiteral("zhang")), zhang);
    QCOMPARE(zhang->m_strPassword, QStringLiteral("new"));
    QCOMPARE(zhang->m_nType, 1);
    QCOMPARE(mgr.GetCurUser(), zhang);
    // Type 1, now read from the table, makes the kept current user an administrator without
    // another setCurUser call.
    QVERIFY(mgr.CurUserIsAdmin());
    QVERIFY(mgr.CheckUserExist(QStringLiteral("zhao")));
    // Gone from the table, kept until DelUser.
    QVERIFY(mgr.CheckUserExist(QStringLiteral("wang")));
    // Three entries: zhang, the new zhao, and wang, which Init does not drop.
    QCOMPARE(mgr.GetAllUser().size(), 3);
}

void TestUserMgr::freshInstallation()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.applySeed(), qPrintable(db.errorString()));

    // applySeed writes the default accounts; with "admin" saved as the login name, the fresh
    // manager must treat admin as current and as administrator.
    CClientConfig::Instance()->m_strUserName = QStringLiteral("admin");
    QUserMgr mgr;
    QCOMPARE(mgr.GetAllUser().keys(), (QStringList{QStringLiteral("admin"), QStringLiteral("operator")}));
    QCOMPARE(mgr.GetUser(QStringLiteral("admin"))->m_strPassword, QStringLiteral("admin"));
    QCOMPARE(mgr.GetUser(QStringLiteral("operator"))->m_strPassword, QStringLiteral("123456"));
    QVERIFY(mgr.CurUserIsAdmin());
}

void TestUserMgr::curUserIsAdmin_data()
{
    QTest::addColumn<QString>("savedName");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("found");

    // Only type 1 counts as administrator; types 0 and 2 do not, and a saved name without a
    // matching row leaves no current user.
    QTest::newRow("type 1") << QStringLiteral("boss") << true << true;
    QTest::newRow("type 0") << QStringLiteral("clerk") << false << true;
    QTest::newRow("type 2") << QStringLiteral("guest") << false << true;
    QTest::newRow("unknown saved name") << QStringLiteral("stranger") << false << false;
    QTest::newRow("empty saved name") << QString() << false << false;
}

void TestUserMgr::curUserIsAdmin()
{
    QFETCH(QString, savedName);
    QFETCH(bool, admin);
    QFETCH(bool, found);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addUser(QStringLiteral("boss"), QStringLiteral("b"), 1));
    QVERIFY(db.addUser(QStringLiteral("clerk"), QStringLiteral("c"), 0));
    QVERIFY(db.addUser(QStringLiteral("guest"), QStringLiteral("g"), 2));

    CClientConfig::Instance()->m_strUserName = savedName;
    QUserMgr mgr;
    // No current user right after construction: it is resolved from the saved name only when
    // CurUserIsAdmin runs, which the GetCurUser check below relies on.
    QVERIFY(!mgr.GetCurUser());
    QCOMPARE(mgr.CurUserIsAdmin(), admin);
    QCOMPARE(mgr.GetCurUser() != nullptr, found);
    if (found)
        QCOMPARE(mgr.GetCurUser()->m_strName, savedName);
}

void TestUserMgr::curUserTakesPrecedenceOverSavedName()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addUser(QStringLiteral("boss"), QStringLiteral("b"), 1));
    QVERIFY(db.addUser(QStringLiteral("clerk"), QStringLiteral("c"), 0));

    CClientConfig::Instance()->m_strUserName = QStringLiteral("boss");
    QUserMgr mgr;
    // An explicit setCurUser overrides the saved "boss", so the non-admin clerk decides.
    QVERIFY(mgr.setCurUser(QStringLiteral("clerk")));
    QVERIFY(!mgr.CurUserIsAdmin());
    // An unknown name clears the current user; the saved name then decides.
    QVERIFY(!mgr.setCurUser(QStringLiteral("nobody")));
    // With the current user cleared, CurUserIsAdmin falls back to the saved name and makes boss
    // current again.
    QVERIFY(mgr.CurUserIsAdmin());
    QCOMPARE(mgr.GetCurUser(), mgr.GetUser(QStringLiteral("boss")));
}

void TestUserMgr::curUserName_data()
{
    QTest::addColumn<QString>("current");   // setCurUser, empty for none
    QTest::addColumn<QString>("lastLogin"); // the service client's last login
    QTest::addColumn<QString>("saved");     // name saved by the login dialog
    QTest::addColumn<QString>("expected");
    // GetCurUserName prefers the current account, then the service client's last login even when
    // that name has no row, then the saved name.
    QTest::newRow("account") << "clerk"
                             << "boss"
                             << "boss"
                             << "clerk";
    QTest::newRow("no account, logged in") << ""
                                           << "visitor"
                                           << "old"
                                           << "visitor";
    QTest::newRow("before any login") << ""
                                      << ""
                                      << "saved name"
                                      << "saved name";
}

void TestUserMgr::curUserName()
{
    QFETCH(QString, current);
    QFETCH(QString, lastLogin);
    QFETCH(QString, saved);
    QFETCH(QString, expected);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addUser(QStringLiteral("clerk"), QStringLiteral("c"), 0));
    CClientConfig::Instance()->m_strUserName = saved;
    QDiscCabinetSdk::Instance()->m_strUserName = lastLogin;
    QUserMgr mgr;
    if (!current.isEmpty())
        QVERIFY(mgr.setCurUser(current));
    QCOMPARE(mgr.GetCurUserName(), expected);
    // QDiscCabinetSdk is a process-wide singleton, so its last login is cleared here and later
    // tests are not resolved through it.
    QDiscCabinetSdk::Instance()->m_strUserName.clear();
}

void TestUserMgr::delUser()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addUser(QStringLiteral("boss"), QStringLiteral("b"), 1));
    QVERIFY(db.addUser(QStringLiteral("clerk"), QStringLiteral("c"), 0));

    CClientConfig::Instance()->m_strUserName = QStringLiteral("clerk");
    QUserMgr mgr;
    // CUser is a QObject, so this QPointer turns null when DelUser deletes the object; that is how
    // the test proves it was freed.
    QPointer<CUser> boss = mgr.GetUser(QStringLiteral("boss"));
    QVERIFY(boss);
    QVERIFY(mgr.setCurUser(QStringLiteral("boss")));

    // Deleting an unknown name changes nothing.
    mgr.DelUser(QStringLiteral("nobody"));
    QCOMPARE(mgr.GetAllUser().size(), 2);

    mgr.DelUser(QStringLiteral("boss"));
    QVERIFY(boss.isNull());
    QVERIFY(!mgr.CheckUserExist(QStringLiteral("boss")));
    QCOMPARE(mgr.GetAllUser().size(), 1);
    // The freed user is no longer the current one; the saved name takes over.
    QVERIFY(!mgr.GetCurUser());
    // The current pointer was cleared, so this call resolves the saved "clerk", a type 0 account.
    QVERIFY(!mgr.CurUserIsAdmin());
    QCOMPARE(mgr.GetCurUser(), mgr.GetUser(QStringLiteral("clerk")));
}

void TestUserMgr::hostileNamesLoadAsStored()
{
    // The names carry single and double quotes, SQL fragments, CJK text, QString::arg markers and
    // a tab; each is also its own password, so a mismatch shows which one was altered on the way.
    const QStringList names{QStringLiteral("O'Brien"),     QStringLiteral("'; DROP TABLE user; --"),
                            QStringLiteral("' OR '1'='1"), QStringLiteral("光盘组 '测试' \"双引号\""),
                            QStringLiteral("%1 %2 %n"),    QStringLiteral(" tab\there ")};
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addUser(QStringLiteral("admin"), QStringLiteral("a"), 1));
    for (const QString& name : names)
        QVERIFY(db.addUser(name, name, 0));

    // The saved login name is itself a quoted SQL fragment and must match its row exactly to
    // become the current user.
    CClientConfig::Instance()->m_strUserName = names.at(1);
    QUserMgr mgr;
    QVERIFY(!mgr.CurUserIsAdmin());
    QCOMPARE(mgr.GetCurUser()->m_strName, names.at(1));
    for (const QString& name : names) {
        const CUser* user = mgr.GetUser(name);
        QVERIFY2(user, qPrintable(name));
        QCOMPARE(user->m_strPassword, name);
        QCOMPARE(user->m_nType, 0);
    }
    QVERIFY(mgr.GetUser(QStringLiteral("admin"))->IsAdmin());
    mgr.DelUser(names.at(1));
    // One admin plus six names, less the deleted one, leaves six entries, equal to names.size().
    QCOMPARE(mgr.GetAllUser().size(), names.size());
    QVERIFY(!mgr.GetUser(names.at(1)));
}

void TestUserMgr::unreachableDatabaseKeepsCache()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addUser(QStringLiteral("boss"), QStringLiteral("b"), 1));
    QUserMgr mgr;
    CUser* boss = mgr.GetUser(QStringLiteral("boss"));
    QVERIFY(boss);

    // Points the cabinet database at a file inside a directory that does not exist, so the next
    // open fails.
    ZKBSdk::CPathConfig::SetCabinetDbPath(db.dirPath().toStdString() + "/missing/OrvoCabinet.db");
    CCabinetDb::InitPool();
    // Drops idle pooled connections still open on the old file, so Init has to open the missing
    // path.
    CabinetDbFixture::ReleaseIdleConnections(DB_CABINET);
    mgr.Init();
    // The failed reload leaves the cached user, its address and its password as they were.
    QCOMPARE(mgr.GetAllUser().size(), 1);
    QCOMPARE(mgr.GetUser(QStringLiteral("boss")), boss);
    QCOMPARE(boss->m_strPassword, QStringLiteral("b"));
}

void TestUserMgr::typeNames()
{
    QCOMPARE(CUser::TypeName(CLIENT_ADMIN), QStringLiteral("管理员"));
    QCOMPARE(CUser::TypeName(CLIENT_OPERATOR), QStringLiteral("操作员"));
    // Type 2, which has no constant of its own, gets the same operator label as CLIENT_OPERATOR.
    QCOMPARE(CUser::TypeName(2), QStringLiteral("操作员"));
}

QTEST_GUILESS_MAIN(TestUserMgr)
#include "tst_usermgr.moc"
