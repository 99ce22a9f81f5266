// The quiet login again after the service forgot the client's login: one
// login with this run's account, one repeat of the refused command, and the
// operator asked only when that fails. Driven through the client's network
// seam with scripted replies.
#include "ClientDbFixture.h"

#include "sdk/Logger.h"
#include "service/DiscCabinetSdk.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
const QString kExpired = QStringLiteral("{\"error_code\":4,\"error_msg\":\"未登录或登录已失效，请重新登录\"}");
const QString kLoginOk = QStringLiteral("{\"error_code\":0,\"token\":\"T-new\"}");
const QString kLoginRefused = QStringLiteral("{\"error_code\":3,\"error_msg\":\"用户名或密码错误\"}");
const QString kDone = QStringLiteral("{\"error_code\":0,\"total\":10,\"used\":3}");
const QString kLogin = QStringLiteral("/dc-api/login");
const QString kSlots = QStringLiteral("/dc-api/get-slots");
const QString kUser = QStringLiteral("操作员 O'Brien");
const QString kPassword = QStringLiteral("p\"w 😀");

struct _POSTED
{
    QString strPath;
    QString strBody;
};

// Answers posts from a list of replies, in order, and records them.
class CScriptedPosts
{
public:
    explicit CScriptedPosts(QStringList replies) : m_replies(std::move(replies)) {}

    // Records the post before calling the hook, so a post made from inside the hook is recorded
    // after it. Once the replies run out it returns an empty string, which the client receives as
    // no reply.
    QString operator()(const QString& strPath, const QString& strBody)
    {
        m_posted.push_back({strPath, strBody});
        if (m_fnDuring)
            m_fnDuring(strPath);
        // Replies are taken from the front, so a hook that prepends a reply gives it to the post
        // it makes itself.
        return m_replies.isEmpty() ? QString() : m_replies.takeFirst();
    }

    QStringList Paths() const
    {
        QStringList paths;
        for (const _POSTED& p : m_posted)
            paths << p.strPath;
        return paths;
    }

    QStringList m_replies;
    QVector<_POSTED> m_posted;
    // Optional hook, called with the path during each post, after recording and before a reply is
    // taken. A test uses it to post again while a post waits.
    std::function<void(const QString&)> m_fnDuring;
};

// Yields an empty object when the text is not a JSON object.
QJsonObject Parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
} // namespace

class TestRelogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void expiredCommand_data();
    void expiredCommand();
    void repeatCarriesNewTokenInSameForm_data();
    void repeatCarriesNewTokenInSameForm();
    void askedOnceUntilLoggedIn();
    void noQuietLoginWithoutAccount();
    void noSecondLoginInsideTheFirst();
    void statusOfTheSlotCountsFollows();

private:
    // Installs the script as the network and returns it.
    std::shared_ptr<CScriptedPosts> Script(const QStringList& replies)
    {
        // The script is shared, so the copy captured by the post function and the pointer returned
        // to the test record into the same lists.
        auto script = std::make_shared<CScriptedPosts>(replies);
        m_pSdk->SetPostFunction([script](const QString& path, const QString& body) { return (*script)(path, body); });
        return script;
    }
    // Logged in as the account of this run, with the old token.
    void LogIn()
    {
        // This single reply answers Login, and the old token it gives is the one the test bodies
        // carry.
        Script({QStringLiteral("{\"error_code\":0,\"token\":\"T-old\"}")});
        QVERIFY(m_pSdk->Login(kUser, kPassword));
        QVERIFY(!m_pSdk->LoginLost());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ClientDbFixture> m_pClientDb;
    QDiscCabinetSdk* m_pSdk = nullptr;
};

void TestRelogin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Logs go to the temporary directory, which QTemporaryDir removes when the test object is
    // destroyed.
    ZKBSdk::CLogger::Instance()->Init("tst_relogin", m_dir.path().toStdString(), ZKBSdk::LL_INFO,
                                      ZKBSdk::LOG_PRINT_FILE);
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
    m_pSdk = QDiscCabinetSdk::Instance();
}

void TestRelogin::init()
{
    // Runs before each test function, so each starts logged in with the old token and with
    // LoginLost cleared, whatever the previous test left.
    LogIn();
}

void TestRelogin::cleanupTestCase()
{
    m_pSdk->SetPostFunction({});
    QDiscCabinetSdk::Destroy();
}

void TestRelogin::expiredCommand_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("lost");

    // code4 has the same error code as kExpired but a different message. The rows using it show
    // that the code alone does not count as a lost login.
    const QString other = QStringLiteral("{\"error_code\":12,\"error_msg\":\"光盘柜未连接\"}");
    const QString code4 = QStringLiteral("{\"error_code\":4,\"error_msg\":\"参数错误\"}");
    // After an expiry reply the client posts a login. On success it repeats the command and
    // returns the repeat's reply. If the login is refused or gets no reply, it returns the first
    // expiry reply, sets LoginLost and emits the signal once.
    QTest::newRow("logged in again, repeated") << QStringList{kExpired, kLoginOk, kDone}
                                               << QStringList{kSlots, kLogin, kSlots} << kDone << false;
    QTest::newRow("login refused") << QStringList{kExpired, kLoginRefused} << QStringList{kSlots, kLogin}
                                   << kExpired << true;
    QTest::newRow("service gone at login") << QStringList{kExpired, QString()} << QStringList{kSlots, kLogin}
                                           << kExpired << true;
    QTest::newRow("repeat refused again") << QStringList{kExpired, kLoginOk, kExpired}
                                          << QStringList{kSlots, kLogin, kSlots} << kExpired << true;
    // The repeat's own failure is the command's answer.
    QTest::newRow("repeat without reply") << QStringList{kExpired, kLoginOk, QString()}
                                          << QStringList{kSlots, kLogin, kSlots} << QString() << false;
    // Replies not recognised as an expiry come back unchanged after a single post.
    QTest::newRow("another refusal") << QStringList{other} << QStringList{kSlots} << other << false;
    QTest::newRow("same code, other words") << QStringList{code4} << QStringList{kSlots} << code4 << false;
    QTest::newRow("accepted") << QStringList{kDone} << QStringList{kSlots} << kDone << false;
}

void TestRelogin::expiredCommand()
{
    QFETCH(QStringList, replies);
    QFETCH(QStringList, paths);
    QFETCH(QString, result);
    QFETCH(bool, lost);

    auto script = Script(replies);
    QSignalSpy lostSpy(m_pSdk, &QDiscCabinetSdk::sigLoginLost);
    // The whole reply text is compared, so the result is exactly the reply to whichever post ended
    // the sequence.
    QCOMPARE(m_pSdk->httpsPostHelp(kSlots, QStringLiteral("{\"token\":\"T-old\"}")), result);
    QCOMPARE(script->Paths(), paths);
    QCOMPARE(lostSpy.count(), lost ? 1 : 0);
    QCOMPARE(m_pSdk->LoginLost(), lost);
    // In every row that logs in, the login is the second post.
    if (paths.contains(kLogin)) {
        // With the account of this run, as typed.
        const QJsonObject login = Parse(script->m_posted[1].strBody);
        QCOMPARE(login.value("user_name").toString(), kUser);
        QCOMPARE(login.value("password").toString(), kPassword);
    }
    // A failed quiet login keeps the account for the operator's next login.
    QCOMPARE(m_pSdk->m_strUserName, kUser);
}

void TestRelogin::repeatCarriesNewTokenInSameForm_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("repeated");

    // Keys on both sides of the token and the indentation must come back byte for byte, with only
    // the token value swapped.
    const QString indented = QStringLiteral("{\n    \"group_id\": \"G-1\",\n    \"token\": \"T-old\",\n"
                                            "    \"user\": \"操作员\"\n}\n");
    QTest::newRow("compact") << QStringLiteral("{\"token\":\"T-old\"}") << QStringLiteral("{\"token\":\"T-new\"}");
    QTest::newRow("indented, other keys kept")
        << indented << QString(indented).replace(QStringLiteral("T-old"), QStringLiteral("T-new"));
    // Without a token, or with an empty body, the repeat sends the body unchanged.
    QTest::newRow("no token") << QStringLiteral("{\"group_id\":\"G-1\"}") << QStringLiteral("{\"group_id\":\"G-1\"}");
    QTest::newRow("empty body") << QString() << QString();
}

void TestRelogin::repeatCarriesNewTokenInSameForm()
{
    QFETCH(QString, body);
    QFETCH(QString, repeated);

    auto script = Script({kExpired, kLoginOk, kDone});
    QCOMPARE(m_pSdk->httpsPostHelp(QStringLiteral("/dc-api/check-oper"), body), kDone);
    QCOMPARE(script->m_posted.size(), 3);
    QCOMPARE(script->m_posted[0].strBody, body);
    QCOMPARE(script->m_posted[2].strBody, repeated);
    // The client keeps the new token for later commands.
    QCOMPARE(m_pSdk->m_strToken, QStringLiteral("T-new"));
}

void TestRelogin::askedOnceUntilLoggedIn()
{
    // The replies are an expiry, a refused login, then one expiry for each of the two refreshes
    // that follow.
    auto script = Script({kExpired, kLoginRefused, kExpired, kExpired});
    QSignalSpy lostSpy(m_pSdk, &QDiscCabinetSdk::sigLoginLost);
    QCOMPARE(m_pSdk->httpsPostHelp(kSlots, QStringLiteral("{\"token\":\"T-old\"}")), kExpired);
    // Periodic refreshes meanwhile: refused, no more logins, no more asking.
    QCOMPARE(m_pSdk->httpsPostHelp(kSlots, QStringLiteral("{\"token\":\"T-old\"}")), kExpired);
    QCOMPARE(m_pSdk->httpsPostHelp(kSlots, QStringLiteral("{\"token\":\"T-old\"}")), kExpired);
    // Only one login post in three commands. While LoginLost is set, later expiries return at once
    // with no login and no further signal.
    QCOMPARE(script->Paths(), (QStringList{kSlots, kLogin, kSlots, kSlots}));
    QCOMPARE(lostSpy.count(), 1);

    // The operator logs in; the next expiry is handled quietly again.
    script = Script({kLoginOk, kExpired, kLoginOk, kDone});
    // The operator's own login clears LoginLost, so the next expiry gets a quiet login again.
    QVERIFY(m_pSdk->Login(kUser, kPassword));
    QVERIFY(!m_pSdk->LoginLost());
    QCOMPARE(m_pSdk->httpsPostHelp(kSlots, QStringLiteral("{\"token\":\"T-new\"}")), kDone);
    QCOMPARE(script->Paths(), (QStringList{kLogin, kSlots, kLogin, kSlots}));
    // The count stays at 1 because the second expiry was handled without asking.
    QCOMPARE(lostSpy.count(), 1);
}

void TestRelogin::noQuietLoginWithoutAccount()
{
    // The user name is put back right after the call, so clearing it affects only this one
    // command.
    const QString kept = m_pSdk->m_strUserName;
    m_pSdk->m_strUserName.clear();
    auto script = Script({kExpired, kLoginOk});
    QSignalSpy lostSpy(m_pSdk, &QDiscCabinetSdk::sigLoginLost);
    QCOMPARE(m_pSdk->httpsPostHelp(kSlots, QStringLiteral("{\"token\":\"\"}")), kExpired);
    m_pSdk->m_strUserName = kept;
    // With no user name the client posts no login and emits no signal; the expiry reply is
    // returned as it is.
    QCOMPARE(script->Paths(), QStringList{kSlots});
    QCOMPARE(lostSpy.count(), 0);
}

void TestRelogin::noSecondLoginInsideTheFirst()
{
    // A refresh that starts while the quiet login waits is refused too; it
    // must not start a login of its own inside the first one.
    auto script = Script({kExpired, kLoginOk, kDone});
    QString nestedReply;
    bool nested = false;
    // The hook fires once, during the quiet login post. It prepends an expiry for the nested
    // command, which leaves the login reply and the done reply to the outer sequence.
    script->m_fnDuring = [&](const QString& path) {
        if (path == kLogin && !nested) {
            nested = true;
            script->m_replies.prepend(kExpired); // the nested refresh's answer
            // This command is posted while the login waits. It gets the expiry back without a
            // login of its own, so the paths hold only one login.
            nestedReply = m_pSdk->httpsPostHelp(QStringLiteral("/dc-api/query-connect-status-v2"), QString());
        }
    };
    QCOMPARE(m_pSdk->httpsPostHelp(kSlots, QStringLiteral("{\"token\":\"T-old\"}")), kDone);
    QCOMPARE(nestedReply, kExpired);
    QCOMPARE(script->Paths().count(kLogin), 1);
    QVERIFY(!m_pSdk->LoginLost());
}

void TestRelogin::statusOfTheSlotCountsFollows()
{
    // A command that judges its reply gets the repeated one.
    Script({kExpired, kLoginOk, kDone});
    // -1 marks outputs the call has not written.
    int total = -1;
    int used = -1;
    // Returns 0 and reads total and used from the repeated reply (10 and 3), not from the first
    // expiry.
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 0);
    QCOMPARE(total, 10);
    QCOMPARE(used, 3);

    Script({kExpired, kLoginRefused});
    total = used = -1;
    // When the quiet login is refused the call returns 1 and leaves the outputs untouched.
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 1);
    QCOMPARE(total, -1);
}

QTEST_GUILESS_MAIN(TestRelogin)
#include "tst_relogin.moc"
