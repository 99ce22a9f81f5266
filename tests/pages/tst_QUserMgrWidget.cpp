// The user page and its dialog against the service stand-in: the
// administrator gate, the reserved account, the dialog's checks, adding,
// editing and deleting, and a refresh that updates rows in place.
#include "AppTestEnv.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "config/ClientConfig.h"
#include "model/UserMgr.h"
#include "pages/QEditUserDialog.h"
#include "pages/QUserMgrWidget.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Looks a descendant up by object name and stops the whole test process with qFatal when it is
// absent, so callers dereference the result without a null check and a wrong name ends the run
// instead of failing one case.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// The user name is written only while its field is editable; in edit mode the preset name stays
// and the name argument is ignored, which is why editKeepsNameAndType passes an empty string.
void Fill(QWidget* dialog, const QString& name, const QString& password, const QString& confirmation)
{
    auto* user = child<QLineEdit>(dialog, "lineEdit_User");
    if (!user->isReadOnly())
        user->setText(name);
    child<QLineEdit>(dialog, "lineEdit_Password")->setText(password);
    child<QLineEdit>(dialog, "lineEdit_Password2")->setText(confirmation);
}

// Runs fn with the edit dialog once the page opened it; returns how many
// edit dialogs were opened meanwhile. Any dialog fn leaves open is closed.
int WithDialog(const std::function<void(QEditUserDialog*)>& fn, const std::function<void()>& action)
{
    int opened = 0;
    // The page opens the dialog modally, so the click in action() blocks inside a nested event
    // loop; this 10 ms timer still fires there, which is how fn reaches the dialog before action()
    // returns.
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&]() {
        auto* dialog = qobject_cast<QEditUserDialog*>(QApplication::activeModalWidget());
        // Message boxes and other modal widgets are skipped, and the "seen" property keeps fn to
        // one run per dialog even though the timer keeps firing while that dialog stays open.
        if (!dialog || dialog->property("seen").toBool())
            return;
        dialog->setProperty("seen", true);
        ++opened;
        fn(dialog);
        // A dialog left open by fn, for example after a failed check keeps it visible, is rejected
        // so the nested loop ends and action() can return instead of waiting forever.
        if (dialog->isVisible())
            dialog->reject();
    });
    // Started before action() so it is already running when the modal loop begins; as a local it
    // stops when WithDialog returns.
    watcher.start();
    action();
    return opened;
}

} // namespace

class TestUserMgrWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void operatorIsRefused_data();
    void operatorIsRefused();
    void adminRefusedBeforeTheQuestion();
    void dialogChecks_data();
    void dialogChecks();
    void addEditDelete();
    void editKeepsNameAndType();
    void refusedChangeIsToldAndListKept();

private:
    void Select(QUserMgrWidget& page, const QString& name);
    QVariantList UserRow(const QString& name);

    // One service child process serves every case and its database is shared, so users added by
    // one case, such as "boss", are still there in later cases.
    CServiceProcess m_svc;
    std::unique_ptr<ClientDbFixture> m_pClientDir;
};

// The order matters: the service must be running before its port is copied into the client
// configuration, and InitUrl must see that port before Login, or the client would talk to a port
// not yet known.
void TestUserMgrWidget::initTestCase()
{
    AppTestEnv::InitProcess("tst_QUserMgrWidget");
    QVERIFY(m_svc.Start());
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    CClientConfig::Instance()->m_nServicePort = m_svc.Port();
    AppTestEnv::UseCabinetDb(m_svc.DbPath());
    QDiscCabinetSdk::Instance()->InitUrl();
    QVERIFY(QDiscCabinetSdk::Instance()->Login(QStringLiteral("admin"), QStringLiteral("admin")));
}

void TestUserMgrWidget::init()
{
    // init runs before every case, so the user name set by operatorIsRefused never carries into
    // the next case.
    CClientConfig::Instance()->m_strUserName = QStringLiteral("admin");
}

void TestUserMgrWidget::cleanup()
{
    // Sets a default-constructed hook after each case so a hook set during one case is not left in
    // place for the next.
    QMyMessageBox::SetAnswerHook(QMyMessageBox::AnswerHook());
}

void TestUserMgrWidget::cleanupTestCase()
{
    // Cached connections to the service are dropped before the singletons are destroyed; the
    // client fixture goes last.
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

void TestUserMgrWidget::Select(QUserMgrWidget& page, const QString& name)
{
    QTreeWidgetItem* item = page.GetTreeWidgetItem(name);
    // A failed QVERIFY2 returns only from Select; the calling case is marked failed but keeps
    // running.
    QVERIFY2(item, qPrintable(name));
    child<QTreeWidget>(&page, "treeWidget_User")->setCurrentItem(item);
}

// Reads one user's stored password, base64-decoded, and type straight from the service database;
// the list is empty when no row matches or the file does not open, so {"pw1", 0} means password
// "pw1" and type 0.
QVariantList UserRowOf(const QString& dbPath, const QString& name)
{
    QVariantList row;
    {
        // The inner block ends the connection handle and query before removeDatabase, which
        // otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select password, type from user where name=?"));
            q.addBindValue(name);
            if (q.exec() && q.next())
                row << QString::fromUtf8(QByteArray::fromBase64(q.value(0).toByteArray())) << q.value(1).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return row;
}

QVariantList TestUserMgrWidget::UserRow(const QString& name)
{
    return UserRowOf(m_svc.DbPath(), name);
}

void TestUserMgrWidget::operatorIsRefused_data()
{
    QTest::addColumn<QString>("button");
    // Each row names one of the three page buttons by object name; all three must give the same
    // refusal.
    QTest::newRow("add") << "pushButton_AddUser";
    QTest::newRow("edit") << "pushButton_EditUser";
    QTest::newRow("delete") << "pushButton_DelUser";
}

void TestUserMgrWidget::operatorIsRefused()
{
    QFETCH(QString, button);
    // Set before the page is built so the manager sees a non-administrator, which the next check
    // confirms.
    CClientConfig::Instance()->m_strUserName = QStringLiteral("operator");
    QUserMgrWidget page;
    QVERIFY(!QUserMgr::Instance()->CurUserIsAdmin());
    Select(page, QStringLiteral("operator"));
    AppTestEnv::CBoxLog boxes;
    // The empty fn would just let the dialog be rejected; what counts is that no dialog opens at
    // all.
    const int opened = WithDialog([](QEditUserDialog*) {},
                                  [&]() { QTest::mouseClick(child<QPushButton>(&page, qPrintable(button)),
                                                            Qt::LeftButton); });
    QCOMPARE(opened, 0);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("非管理员不能操作该功能")});
    QCOMPARE(boxes.kinds, QList<int>{QMyMessageBox::MSG_ERROR});
    // The seeded operator row must be unchanged: password "123456", type 0.
    QCOMPARE(UserRow(QStringLiteral("operator")), QVariantList({"123456", 0}));
}

void TestUserMgrWidget::adminRefusedBeforeTheQuestion()
{
    QUserMgrWidget page;
    Select(page, QStringLiteral("admin"));
    AppTestEnv::CBoxLog boxes(1);
    QTest::mouseClick(child<QPushButton>(&page, "pushButton_DelUser"), Qt::LeftButton);
    // Exactly one box is logged, the reserved-account message, so the confirmation question is
    // never reached; the row stays in the tree and in the database.
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("该用户为保留账户，不允许删除！")});
    QVERIFY(page.GetTreeWidgetItem(QStringLiteral("admin")));
    QCOMPARE(UserRow(QStringLiteral("admin")).size(), 2);
}

void TestUserMgrWidget::dialogChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("error"); // empty: accepted

    // The rows reach the checks one at a time: empty name, existing name, empty password, empty
    // confirmation, then a match that differs only in letter case, which must fail; the last row
    // passes every check.
    QTest::newRow("no name") << "" << "a" << "a" << "请输入用户名";
    QTest::newRow("name taken") << "operator" << "a" << "a" << "用户已存在!";
    QTest::newRow("no password") << "new" << "" << "a" << "请输入密码";
    QTest::newRow("no confirmation") << "new" << "a" << "" << "请输入确认密码";
    QTest::newRow("case differs") << "new" << "Secret" << "secret" << "两次输入密码不一致";
    QTest::newRow("good") << "new" << "Secret" << "Secret" << "";
}

void TestUserMgrWidget::dialogChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, error);
    // The manager is initialised first; the "name taken" row needs "operator" to be known when OK
    // is pressed.
    QUserMgr::Instance()->Init();
    // A null argument gives the add mode, as the title check shows.
    QEditUserDialog dialog(nullptr);
    QCOMPARE(child<QLabel>(&dialog, "label_title")->text(), QStringLiteral("添加用户"));
    // Shown non-modally, so the OK click returns at once and a failed check can be seen as the
    // dialog still being visible.
    dialog.show();
    Fill(&dialog, name, password, confirmation);
    AppTestEnv::CBoxLog boxes;
    QTest::mouseClick(child<QPushButton>(&dialog, "pushButton_Ok"), Qt::LeftButton);
    if (error.isEmpty()) {
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.m_strUserName, name);
        QCOMPARE(dialog.m_strPassword, password);
        // The new user gets CLIENT_OPERATOR without the test choosing any type.
        QCOMPARE(dialog.m_nUserType, int(CLIENT_OPERATOR));
    } else {
        QCOMPARE(boxes.texts, QStringList{error});
        QVERIFY(dialog.isVisible());
    }
}

void TestUserMgrWidget::addEditDelete()
{
    QUserMgrWidget page;
    auto* tree = child<QTreeWidget>(&page, "treeWidget_User");
    // The seeded database holds exactly admin and operator; column 1 carries the type label.
    QCOMPARE(tree->topLevelItemCount(), 2);
    // The pointer is kept to show later that the refresh reused this item rather than rebuilding
    // the list.
    QTreeWidgetItem* adminRow = page.GetTreeWidgetItem(QStringLiteral("admin"));
    QCOMPARE(adminRow->text(1), QStringLiteral("管理员"));
    QCOMPARE(page.GetTreeWidgetItem(QStringLiteral("operator"))->text(1), QStringLiteral("操作员"));

    // Added through the dialog: stored by the service as an operator.
    AppTestEnv::CBoxLog boxes;
    int opened = WithDialog(
        [](QEditUserDialog* dialog) {
            Fill(dialog, QStringLiteral("张三"), QStringLiteral("pw1"), QStringLiteral("pw1"));
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_Ok"), Qt::LeftButton);
        },
        [&]() { QTest::mouseClick(child<QPushButton>(&page, "pushButton_AddUser"), Qt::LeftButton); });
    QCOMPARE(opened, 1);
    QVERIFY(boxes.texts.isEmpty());
    // Stored with type 0 and, once decoded, password "pw1".
    QCOMPARE(UserRow(QStringLiteral("张三")), QVariantList({"pw1", 0}));
    // The refresh after it updated the rows in place and added one.
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(page.GetTreeWidgetItem(QStringLiteral("admin")), adminRow);
    QCOMPARE(page.GetTreeWidgetItem(QStringLiteral("张三"))->text(1), QStringLiteral("操作员"));

    // Deleted after the question: gone from the list, the manager and the service.
    Select(page, QStringLiteral("张三"));
    // The confirmation question is the only box logged and the deletion proceeds, so the box log's
    // answer lets it through.
    QTest::mouseClick(child<QPushButton>(&page, "pushButton_DelUser"), Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("确定要删除该用户？")});
    QCOMPARE(tree->topLevelItemCount(), 2);
    QVERIFY(!page.GetTreeWidgetItem(QStringLiteral("张三")));
    // The deletion is checked in all three places: tree, manager and service database.
    QVERIFY(!QUserMgr::Instance()->CheckUserExist(QStringLiteral("张三")));
    QVERIFY(UserRow(QStringLiteral("张三")).isEmpty());
}

void TestUserMgrWidget::editKeepsNameAndType()
{
    // A second administrator, changed by the first.
    const QString token = m_svc.Login();
    // Creates the second administrator directly through the service with a fresh token, before the
    // page exists, so the page's first load already lists it with type 1.
    QCOMPARE(m_svc.Call(QStringLiteral("/dc-api/modify-user"), {{"token", token},
                                                                 {"operator_type", 1},
                                                                 {"user_name", "boss"},
                                                                 {"password", "b2xk"}, // "old"
                                                                 {"type", 1}})
                 .value("error_code")
                 .toInt(-1),
             0);
    QUserMgrWidget page;
    QCOMPARE(page.GetTreeWidgetItem(QStringLiteral("boss"))->text(1), QStringLiteral("管理员"));
    Select(page, QStringLiteral("boss"));
    AppTestEnv::CBoxLog boxes;
    const int opened = WithDialog(
        [](QEditUserDialog* dialog) {
            QCOMPARE(child<QLabel>(dialog, "label_title")->text(), QStringLiteral("修改用户"));
            auto* name = child<QLineEdit>(dialog, "lineEdit_User");
            QCOMPARE(name->text(), QStringLiteral("boss"));
            QVERIFY(name->isReadOnly());
            // The name is left empty; Fill skips the read-only name field.
            Fill(dialog, QString(), QStringLiteral("new"), QStringLiteral("new"));
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_Ok"), Qt::LeftButton);
        },
        [&]() { QTest::mouseClick(child<QPushButton>(&page, "pushButton_EditUser"), Qt::LeftButton); });
    QCOMPARE(opened, 1);
    QVERIFY(boxes.texts.isEmpty());
    // The password changes while the type stays 1, so editing does not apply the operator type
    // that adding gives.
    QCOMPARE(UserRow(QStringLiteral("boss")), QVariantList({"new", 1}));
    QCOMPARE(page.GetTreeWidgetItem(QStringLiteral("boss"))->text(1), QStringLiteral("管理员"));
}

void TestUserMgrWidget::refusedChangeIsToldAndListKept()
{
    QUserMgrWidget page;
    auto* tree = child<QTreeWidget>(&page, "treeWidget_User");
    // Counted here rather than fixed, since earlier cases leave users behind.
    const int before = tree->topLevelItemCount();
    // The service refuses the next account change.
    QCOMPARE(m_svc.Call(QStringLiteral("/sim/fault"),
                        {{"mode", "error"}, {"error_code", 77}, {"path", "/dc-api/modify-user"}, {"count", 1}})
                 .value("error_code")
                 .toInt(-1),
             0);
    AppTestEnv::CBoxLog boxes;
    WithDialog(
        [](QEditUserDialog* dialog) {
            Fill(dialog, QStringLiteral("refused"), QStringLiteral("p"), QStringLiteral("p"));
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_Ok"), Qt::LeftButton);
        },
        [&]() { QTest::mouseClick(child<QPushButton>(&page, "pushButton_AddUser"), Qt::LeftButton); });
    // One failure box, the list length unchanged and no row stored.
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("添加用户失败!")});
    QCOMPARE(tree->topLevelItemCount(), before);
    QVERIFY(UserRow(QStringLiteral("refused")).isEmpty());
}

QTEST_MAIN(TestUserMgrWidget)
#include "tst_QUserMgrWidget.moc"
