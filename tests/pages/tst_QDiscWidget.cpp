// The disc library page: search, paging, the disc list and slots of the
// selected group, the group menu (history for everyone, delete on the lent
// tab for administrators).
#include "AppTestEnv.h"
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"

#include "config/ClientConfig.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QDiscMgrWidget.h"
#include "pages/QDiscPosWidget.h"
#include "pages/QDiscWidget.h"
#include "pages/QGroupListPager.h"
#include "pages/QOpButton.h"
#include "widgets/QPageProxyModel.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Finds a descendant of type T by object name and aborts the whole test run through qFatal when it
// is missing, so a renamed widget fails with its name instead of a later null dereference.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Reads a QLabel's text by object name and aborts like child() when the label is absent.
QString text(QWidget* parent, const char* name)
{
    return child<QLabel>(parent, name)->text();
}

// Builds a timestamp string n minutes after a fixed base time. The zero-padded format makes string
// order match time order, so Time(0) sorts before Time(10), and tests set list order by choosing
// n.
QString Time(int n)
{
    return QDateTime(QDate(2026, 3, 1), QTime(8, 0))
        .addSecs(n * 60)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Group ids of the page the list shows.
QStringList ShownIds(QDiscWidget& page)
{
    QStringList ids;
    QPageProxyModel* proxy = page.PageModel();
    for (int row = 0; row < proxy->rowCount(); ++row) {
        // Each proxy row is mapped back to the source group model. A row without an item still
        // adds an empty string, so the list has one entry per visible row and size checks stay
        // exact.
        const QDiscMgrItem* item = page.GroupModel()->itemFromIndex(proxy->mapToSource(proxy->index(row, 0)));
        ids << (item ? item->m_group.m_strGroupId : QString());
    }
    return ids;
}

} // namespace

// Exercises the disc page and the library widget. The client database lives for the whole run.
// init() builds a fresh cabinet database with two keyword templates and two users for every test
// function, and cleanup() drops it.
class TestDiscWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void pagingAndPageLine();
    void noMatchShowsEmptyPages();
    void searchFieldsAndKeys();
    void selectedGroupShowsDiscsAndSlots_data();
    void selectedGroupShowsDiscsAndSlots();
    void contextMenuHistoryForAllDeleteForAdministratorsOnLentTab_data();
    void contextMenuHistoryForAllDeleteForAdministratorsOnLentTab();
    void deletionKeepsOtherGroupsSlots();
    void failedDeletionIsToldAndKeepsList();
    void tabsAndRefresh();

private:
    // Inserts count groups with ids g00, g01, … and gives group i the time Time(i), so the highest
    // id is the newest. The "time" key is set after extra is copied, so it overrides any "time" in
    // extra.
    void addGroups(int count, const QVariantMap& extra = QVariantMap());
    // Selects a group row by a real mouse click, the way a user would.
    void select(QDiscWidget& page, int row);

    // Opened once in initTestCase() and released last in cleanupTestCase().
    std::unique_ptr<ClientDbFixture> m_pClientDb;
    // Recreated in init() and dropped in cleanup(), so every test starts from the same rows.
    std::unique_ptr<CabinetDbFixture> m_pDb;
};

void TestDiscWidget::initTestCase()
{
    AppTestEnv::InitProcess("tst_QDiscWidget");
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
    // The pager's select delay is set to 0 once, before any page is built.
    QGroupListPager::SetSelectDelayMs(0);
}

void TestDiscWidget::cleanupTestCase()
{
    // The managers are reinitialised in every init() but destroyed only here. The client database
    // fixture is released after them.
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

void TestDiscWidget::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    // Two keyword templates, k1 and k2. A disc's k1 value is what the disc list shows in column 0
    // (see "A-7" below).
    QVERIFY(m_pDb->exec(QStringLiteral("insert into keyword_template (identifier, name, type) values "
                                       "('k1', '档案号', 0), ('k2', '题名', 0)")));
    QVERIFY(m_pDb->addUser(QStringLiteral("boss"), QStringLiteral("b"), 1));
    QVERIFY(m_pDb->addUser(QStringLiteral("clerk"), QStringLiteral("c"), 0));
    // Init() runs after the inserts so the managers load this test's templates and users.
    QKeyWordTemplateMgr::Instance()->Init();
    QUserMgr::Instance()->Init();
    // "boss" is the default current user. The context-menu rows treat boss as the administrator
    // and clerk as the operator.
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("boss")));
}

void TestDiscWidget::cleanup()
{
    m_pDb.reset();
}

void TestDiscWidget::addGroups(int count, const QVariantMap& extra)
{
    for (int i = 0; i < count; ++i) {
        QVariantMap row = extra;
        row.insert(QStringLiteral("time"), Time(i));
        // The padded argument gives two-digit ids: i=5 gives g05, and 45 groups run from g00 to
        // g44.
        QVERIFY(m_pDb->addGroup(QStringLiteral("g%1").arg(i, 2, 10, QLatin1Char('0')),
                                QStringLiteral("组%1").arg(i), 1, 1, row));
    }
}

void TestDiscWidget::select(QDiscWidget& page, int row)
{
    QTreeView* view = child<QTreeView>(&page, "treeView_group");
    const QModelIndex index = view->model()->index(row, 0);
    QVERIFY(index.isValid());
    // Scrolling first keeps visualRect inside the viewport, so the click lands on the intended
    // row.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

void TestDiscWidget::pagingAndPageLine()
{
    // 45 groups at 20 per page make three pages holding 20, 20 and 5 rows.
    addGroups(45);
    QDiscWidget page(QDiscWidget::DISC_WIDGET_ALL);
    page.resize(1100, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(text(&page, "label_PageInfo"), QStringLiteral("当前1/3页 共45条记录"));
    QCOMPARE(ShownIds(page).size(), 20);
    // Newest first: the group with the latest time, g44, heads page one.
    QCOMPARE(ShownIds(page).first(), QStringLiteral("g44"));

    QLabel* next = child<QLabel>(&page, "label_NextPage");
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(text(&page, "label_PageInfo"), QStringLiteral("当前3/3页 共45条记录"));
    // The last page holds the five oldest groups in descending time order.
    QCOMPARE(ShownIds(page), QStringList({"g04", "g03", "g02", "g01", "g00"}));
    QTest::mouseClick(next, Qt::LeftButton);
    // CurrentPage is zero-based. A further Next on the last page stays at 2.
    QCOMPARE(page.CurrentPage(), 2);
    // Only the pages shown were read.
    QCOMPARE(page.GroupModel()->rootItem()->loadedCount(), 25);

    QTest::mouseClick(child<QLabel>(&page, "label_BackPage"), Qt::LeftButton);
    QCOMPARE(text(&page, "label_PageInfo"), QStringLiteral("当前2/3页 共45条记录"));
    QTest::mouseClick(child<QLabel>(&page, "label_FirstPage"), Qt::LeftButton);
    QCOMPARE(page.CurrentPage(), 0);
    QTest::mouseClick(child<QLabel>(&page, "label_BackPage"), Qt::LeftButton);
    // Back on the first page stays at 0.
    QCOMPARE(page.CurrentPage(), 0);
    QTest::mouseClick(child<QLabel>(&page, "label_EndPage"), Qt::LeftButton);
    QCOMPARE(page.CurrentPage(), 2);
    // A right click turns no page.
    QTest::mouseClick(child<QLabel>(&page, "label_FirstPage"), Qt::RightButton);
    QCOMPARE(page.CurrentPage(), 2);
}

void TestDiscWidget::noMatchShowsEmptyPages()
{
    addGroups(3);
    QDiscWidget page(QDiscWidget::DISC_WIDGET_ALL);
    // A keyword that matches nothing gives the page line "0/0", not "1/0".
    child<QLineEdit>(&page, "lineEdit_disc_keyword")->setText(QStringLiteral("nowhere"));
    QTest::mouseClick(child<QPushButton>(&page, "pushButton_search"), Qt::LeftButton);
    QCOMPARE(text(&page, "label_PageInfo"), QStringLiteral("当前0/0页 共0条记录"));
    QVERIFY(ShownIds(page).isEmpty());
    // QTRY because the disc model's group is cleared after the search, not necessarily before it
    // returns.
    QTRY_VERIFY(!page.DiscModel()->GroupItem());
    QCOMPARE(text(&page, "label_cabinet_address"), QString());
}

void TestDiscWidget::searchFieldsAndKeys()
{
    addGroups(3);
    // The apostrophes in the group name and user check that search text containing quotes still
    // finds its row.
    QVERIFY(m_pDb->addGroup("q", "O'Brien 档案", 1, 1, {{"time", Time(10)}, {"user", "li'si"}}));
    QDiscWidget page(QDiscWidget::DISC_WIDGET_ALL);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QLineEdit* name = child<QLineEdit>(&page, "lineEdit_group_name");
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("O'Brien"));
    // Return in the name field runs the search. The single match is then selected, so the disc
    // model comes to point at q.
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(ShownIds(page), QStringList({"q"}));
    QTRY_COMPARE(page.DiscModel()->GroupItem() ? page.DiscModel()->GroupItem()->m_group.m_strGroupId
                                               : QString(),
                 QStringLiteral("q"));

    // The name filter is cleared first, so the next search filters on the user alone.
    name->clear();
    QLineEdit* user = child<QLineEdit>(&page, "lineEdit_user");
    // "li'" is only a prefix of "li'si", so user search matches partial text. The keypad Enter key
    // also starts it.
    QTest::keyClicks(user, QStringLiteral("li'"));
    QTest::keyClick(user, Qt::Key_Enter);
    QCOMPARE(ShownIds(page), QStringList({"q"}));

    // Escape does not reach the window (a dialog would close).
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(user, &escape);
    QVERIFY(escape.isAccepted());

    user->clear();
    QTest::keyClick(user, Qt::Key_Return);
    // With both fields empty the search lists all four groups again: g00–g02 and q.
    QCOMPARE(ShownIds(page).size(), 4);
}

void TestDiscWidget::selectedGroupShowsDiscsAndSlots_data()
{
    QTest::addColumn<int>("positions");
    QTest::addColumn<QString>("address");
    // With no slots, the address shows cabinet 1 with an empty address after the dash. Otherwise
    // it shows connection c3's cabinet and its IP.
    QTest::newRow("none") << 0 << "1号光盘柜 - ";
    QTest::newRow("one") << 1 << "3号光盘柜 - 10.0.0.3";
    QTest::newRow("four in two rows") << 4 << "3号光盘柜 - 10.0.0.3";
}

void TestDiscWidget::selectedGroupShowsDiscsAndSlots()
{
    QFETCH(int, positions);
    QFETCH(QString, address);
    QVERIFY(m_pDb->addConnect("c3", "10.0.0.3", 3));
    QVERIFY(m_pDb->addGroup("old", "旧组", 1, 1, {{"time", Time(0)}}));
    // "g" is newer than "old", so it becomes row 0 and is selected automatically.
    QVERIFY(m_pDb->addGroup("g", "新组", 2, positions, {{"time", Time(5)}}));
    for (int i = 0; i < positions; ++i) {
        QVERIFY(
            m_pDb->addSlot(QStringLiteral("s%1").arg(i), "c3", 1 + i / 2, 1 + i % 2, "disc_box_1", 1, 1, 3));
        QVERIFY(m_pDb->addPosition("g", QStringLiteral("s%1").arg(i), 1));
    }
    QVERIFY(m_pDb->addDisc("d1", "g"));
    QVERIFY(m_pDb->addKeyword("d1", "k1", "A-7"));
    QVERIFY(m_pDb->addDisc("d-old", "old"));

    QDiscWidget page(QDiscWidget::DISC_WIDGET_ALL);
    page.resize(1100, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The first row is selected by itself.
    QTRY_VERIFY(page.DiscModel()->GroupItem());
    QCOMPARE(page.DiscModel()->GroupItem()->m_group.m_strGroupId, QStringLiteral("g"));
    QCOMPARE(page.DiscModel()->rowCount(), 1);
    // The single disc's column 0 is its k1 keyword value.
    QCOMPARE(page.DiscModel()->data(page.DiscModel()->index(0, 0)).toString(), QStringLiteral("A-7"));
    QCOMPARE(text(&page, "label_cabinet_address"), address);

    QGridLayout* grid = page.findChild<QGridLayout*>(QStringLiteral("gridLayout_disc_cabinet"));
    QVERIFY(grid);
    const QList<QDiscPosWidget*> tiles = page.findChildren<QDiscPosWidget*>();
    QCOMPARE(tiles.size(), positions);
    QCOMPARE(grid->count(), positions);
    for (int i = 0; i < grid->count(); ++i) {
        int row = -1, col = -1, rs = 0, cs = 0;
        grid->getItemPosition(i, &row, &col, &rs, &cs);
        // The page lays out tiles three per row whatever the slot layout. With 4 positions the
        // tiles land at (0,0), (0,1), (0,2) and (1,0).
        QCOMPARE(row, i / 3);
        QCOMPARE(col, i % 3);
    }

    // Another group: its discs, and its (no) slots replace the tiles.
    select(page, 1);
    QCOMPARE(page.DiscModel()->GroupItem()->m_group.m_strGroupId, QStringLiteral("old"));
    QCOMPARE(page.findChildren<QDiscPosWidget*>().size(), 0);
    QCOMPARE(text(&page, "label_cabinet_address"), QStringLiteral("1号光盘柜 - "));
}

void TestDiscWidget::contextMenuHistoryForAllDeleteForAdministratorsOnLentTab_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("actions");
    // Only the administrator on the lent tab gets "删除". The other three combinations offer history
    // alone.
    QTest::newRow("administrator, lent tab")
        << "boss" << int(QDiscWidget::DISC_WIDGET_LEND) << QStringList({"操作历史", "删除"});
    QTest::newRow("administrator, all tab")
        << "boss" << int(QDiscWidget::DISC_WIDGET_ALL) << QStringList({"操作历史"});
    QTest::newRow("operator, lent tab")
        << "clerk" << int(QDiscWidget::DISC_WIDGET_LEND) << QStringList({"操作历史"});
    QTest::newRow("operator, all tab")
        << "clerk" << int(QDiscWidget::DISC_WIDGET_ALL) << QStringList({"操作历史"});
}

void TestDiscWidget::contextMenuHistoryForAllDeleteForAdministratorsOnLentTab()
{
    QFETCH(QString, user);
    QFETCH(int, type);
    QFETCH(QStringList, actions);
    QVERIFY(QUserMgr::Instance()->setCurUser(user));
    // The tab type reaches the constructor as a plain int taken from the data row.
    QDiscWidget page(type);
    QTreeView* view = child<QTreeView>(&page, "treeView_group");
    QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
    QStringList texts;
    for (QAction* action : page.ContextActions())
        texts << action->text();
    QCOMPARE(texts, actions);
    // DeleteAction() is non-null exactly when the menu lists "删除".
    QCOMPARE(page.DeleteAction() != nullptr, actions.contains(QStringLiteral("删除")));
    // The separate delete button stays hidden in every combination, so deletion goes only through
    // the menu.
    QVERIFY(child<QPushButton>(&page, "pushButton_del")->isHidden());
    // The overdue filter belongs to the lent tab.
    QCOMPARE(child<QCheckBox>(&page, "checkBox_overdue_only")->isHidden(),
             type != QDiscWidget::DISC_WIDGET_LEND);
    // The group list is never edited in place.
    QCOMPARE(bool(view->editTriggers()), false);
}

void TestDiscWidget::deletionKeepsOtherGroupsSlots()
{
    // Two lent groups share slot s1; "a" also fills s2 alone.
    QVERIFY(m_pDb->addConnect("c1", "10.0.0.1", 1));
    // After a's discs are removed, s1 must keep b's 3 discs and stay full, and s2, used by a
    // alone, must empty.
    QVERIFY(m_pDb->addSlot("s1", "c1", 1, 1, "disc_box_1", 5, 1, 1));
    QVERIFY(m_pDb->addSlot("s2", "c1", 1, 2, "disc_box_1", 4, 1, 1));
    // "a" is newer than "b", so it is the first row and the group DeleteAction acts on.
    QVERIFY(m_pDb->addGroup("a", "A", 6, 2, {{"time", Time(2)}, {"lend_status", 1}, {"lend_time", Time(3)}}));
    QVERIFY(m_pDb->addGroup("b", "B", 3, 1, {{"time", Time(1)}, {"lend_status", 1}, {"lend_time", Time(3)}}));
    QVERIFY(m_pDb->addPosition("a", "s1", 2));
    QVERIFY(m_pDb->addPosition("a", "s2", 4));
    QVERIFY(m_pDb->addPosition("b", "s1", 3));
    QVERIFY(m_pDb->addDisc("da", "a"));
    QVERIFY(m_pDb->addKeyword("da", "k1", "x"));

    QDiscWidget page(QDiscWidget::DISC_WIDGET_LEND);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY(page.DiscModel()->GroupItem());
    QCOMPARE(ShownIds(page), QStringList({"a", "b"}));
    {
        // The scoped CBoxLog answers every message box with Accepted and records its text only
        // inside these braces.
        AppTestEnv::CBoxLog boxes(QDialog::Accepted);
        page.DeleteAction()->trigger();
        QCOMPARE(boxes.texts, QStringList({"是否需要删除该信息？删除后，数据将不可修复!!!"}));
    }
    QCOMPARE(ShownIds(page), QStringList({"b"}));
    // Deletion is soft: the group row stays but gets is_del=1.
    QCOMPARE(m_pDb->scalar("select is_del from disc_group where group_id='a'").toInt(), 1);
    QCOMPARE(m_pDb->scalar("select is_del from disc_group where group_id='b'").toInt(), 0);
    // s1 drops from the 5 discs held by a and b to b's 3.
    QCOMPARE(m_pDb->scalar("select putin_disc from cabinet where slot_guid='s1'").toInt(), 3);
    QCOMPARE(m_pDb->scalar("select is_full from cabinet where slot_guid='s1'").toInt(), 1);
    // s2 held only a's 4 discs, so it ends at 0 and is no longer full.
    QCOMPARE(m_pDb->scalar("select putin_disc from cabinet where slot_guid='s2'").toInt(), 0);
    QCOMPARE(m_pDb->scalar("select is_full from cabinet where slot_guid='s2'").toInt(), 0);
    QCOMPARE(
        m_pDb->scalar("select count(*) from cabinet_position where disc_group_id='b' and is_del=0").toInt(),
        1);
    // The disc list no longer points at the deleted row.
    QTRY_COMPARE(page.DiscModel()->GroupItem() ? page.DiscModel()->GroupItem()->m_group.m_strGroupId
                                               : QString(),
                 QStringLiteral("b"));

    // Answering no deletes nothing.
    AppTestEnv::CBoxLog no(QDialog::Rejected);
    // This time the confirmation is rejected, so b must remain unchanged.
    page.DeleteAction()->trigger();
    QCOMPARE(ShownIds(page), QStringList({"b"}));
    QCOMPARE(m_pDb->scalar("select is_del from disc_group where group_id='b'").toInt(), 0);
}

void TestDiscWidget::failedDeletionIsToldAndKeepsList()
{
    QVERIFY(m_pDb->addGroup("a", "A", 1, 1, {{"lend_status", 1}, {"lend_time", Time(3)}}));
    // This trigger aborts every update of disc_group, so the soft delete fails inside the
    // database.
    QVERIFY(m_pDb->exec(QStringLiteral("create trigger keep before update on disc_group "
                                       "begin select raise(abort, 'locked'); end")));
    QDiscWidget page(QDiscWidget::DISC_WIDGET_LEND);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY(page.DiscModel()->GroupItem());
    AppTestEnv::CBoxLog boxes(QDialog::Accepted);
    page.DeleteAction()->trigger();
    // Two boxes appear: the confirmation, then the failure message.
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.at(1), QStringLiteral("删除光盘组失败！"));
    QCOMPARE(ShownIds(page), QStringList({"a"}));
    // No keyword row was marked deleted by the failed attempt.
    QCOMPARE(m_pDb->scalar("select count(*) from keyword where is_del=1").toInt(), 0);
}

void TestDiscWidget::tabsAndRefresh()
{
    addGroups(2);
    QDiscMgrWidget library;
    QTabWidget* tabs = child<QTabWidget>(&library, "tabWidget");
    // The library holds two tabs: all discs and lent discs.
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("全部光盘"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("借出光盘"));
    QCOMPARE(library.OpButton()->parentWidget(), &library);
    QVERIFY(library.OpButton()->findChild<QPushButton*>(QStringLiteral("pushButton_Add")));
    QCOMPARE(ShownIds(*library.AllWidget()).size(), 2);
    // Neither group is lent yet, so the lent tab starts empty.
    QCOMPARE(ShownIds(*library.LendWidget()).size(), 0);

    // The service lends one meanwhile; the page shows it after a refresh.
    QVERIFY(m_pDb->exec("update disc_group set lend_status=1, lend_time=? where group_id='g01'", {Time(9)}));
    QSignalSpy refreshed(&library, &QDiscMgrWidget::sigRefrushed);
    library.Refrush();
    // The signal is counted right after Refrush() returns, so the refresh and its emission finish
    // synchronously.
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(ShownIds(*library.LendWidget()), QStringList({"g01"}));
    // A lent group still appears on the all tab.
    QCOMPARE(ShownIds(*library.AllWidget()).size(), 2);
}

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestDiscWidget)
#include "tst_QDiscWidget.moc"
