// The slot map of one cabinet: fill states, the groups of each slot, the
// slots whose record disagrees with the positions, plain-text tooltips, and
// the way there from the settings page.
#include "AdminTestKit.h"
#include "AppTestEnv.h"
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"

#include "config/CabinetDb.h"
#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/UserMgr.h"
#include "pages/QSettingWidget.h"
#include "pages/QSlotMapDlg.h"
#include "pages/QSlotMapModel.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace AdminTestKit;

namespace {

// The GUID of the cabinet under test. init registers it as a connection and gives it every slot,
// and each Load names it.
const char* const kCabinet = "cab-map";

// What a person reads in a tooltip.
QString Shown(const QString& tooltip)
{
    // Renders the tooltip as rich text and returns the plain text. Escaped markup comes back as
    // literal characters, while real tags disappear, which matches what a reader sees.
    QTextDocument doc;
    doc.setHtml(tooltip);
    return doc.toPlainText();
}

// Slot GUIDs come from the position; for example, SlotOf(2, 3) gives "s-2-3", so positions can be
// attached to a slot by row and column alone.
QString SlotOf(int row, int col)
{
    return QStringLiteral("s-%1-%2").arg(row).arg(col);
}

} // namespace

// The model tests load the map straight from the database that init fills; the dialog and
// settings-page tests go through the widgets. The operator user is set only where the test calls
// for it.
class TestSlotMap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void cellsShowFillStateGroupsAndDisagreements_data();
    void cellsShowFillStateGroupsAndDisagreements();
    void hostileGroupNamesShowAsText_data();
    void hostileGroupNamesShowAsText();
    void cabinetIdentityIsBound();
    void dialogSummarisesAndFollowsTheCurrentSlot();
    void brokenDatabaseIsTold();
    void settingsPageOpensTheMapOfTheCurrentRow_data();
    void settingsPageOpensTheMapOfTheCurrentRow();

private:
    bool addSlot(int row, int col, const QString& packetType, int putinDisc, int isFull);
    bool addGroupAt(const QString& groupId, const QString& name, int row, int col, int discs, int groupDel = 0,
                    int positionDel = 0);

    std::unique_ptr<ClientDbFixture> m_pClientDb;
    std::unique_ptr<CabinetDbFixture> m_pDb;
};

bool TestSlotMap::addSlot(int row, int col, const QString& packetType, int putinDisc, int isFull)
{
    // Every slot belongs to kCabinet and gets its GUID from SlotOf. putinDisc is the recorded disc
    // count and isFull one of CCabinetDb's FILL_ values.
    return m_pDb->addSlot(SlotOf(row, col), QString::fromLatin1(kCabinet), row, col, packetType, putinDisc, isFull,
                          2);
}

bool TestSlotMap::addGroupAt(const QString& groupId, const QString& name, int row, int col, int discs,
                             int groupDel, int positionDel)
{
    // With "insert or ignore", an existing group id keeps its first name and count; only a new
    // cabinet_position row is then added for it.
    if (!m_pDb->exec(QStringLiteral("insert or ignore into disc_group (group_id, name, disc_count, is_del) "
                                    "values (?, ?, ?, ?)"),
                     {groupId, name, discs, groupDel}))
        return false;
    return m_pDb->insertRow(QStringLiteral("cabinet_position"), {{QStringLiteral("disc_group_id"), groupId},
                                                                 {QStringLiteral("slot_guid"), SlotOf(row, col)},
                                                                 {QStringLiteral("disc_total"), discs},
                                                                 {QStringLiteral("is_del"), positionDel}});
}

void TestSlotMap::initTestCase()
{
    AppTestEnv::InitProcess("tst_QSlotMapDlg");
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
}

void TestSlotMap::cleanupTestCase()
{
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

// Cabinet "cab-map", 3 layers x 4 columns, package disc_box_1 holds 5 discs:
//   1,1 empty            1,2 partly: A 2 + B 1    1,3 full: C 5     1,4 full, only D's retired position
//   2,1 empty, E 2 live  2,2 full, 7 discs (F)    2,3 full, G 4 + H 3   2,4 partly, I deleted, position live
//   3,1 partly, J 2      3,2 partly, no position  3,3 partly, a group that is gone   3,4 no slot
void TestSlotMap::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    QVERIFY(m_pDb->applySeed());
    QVERIFY(CGlobalConfig::Instance()->InitConfig());
    QVERIFY(m_pDb->addConnect(QString::fromLatin1(kCabinet), QStringLiteral("10.0.0.9"), 2));
    const QString box = QStringLiteral("disc_box_1");
    // Empty slots get an empty package type and 0 discs.
    QVERIFY(addSlot(1, 1, QString(""), 0, CCabinetDb::FILL_EMPTY));
    QVERIFY(addSlot(1, 2, box, 3, CCabinetDb::FILL_PART));
    QVERIFY(addSlot(1, 3, box, 5, CCabinetDb::FILL_FULL));
    QVERIFY(addSlot(1, 4, box, 5, CCabinetDb::FILL_FULL));
    QVERIFY(addSlot(2, 1, QString(""), 0, CCabinetDb::FILL_EMPTY));
    // 2,2 records 7 discs in a package that holds 5.
    QVERIFY(addSlot(2, 2, box, 7, CCabinetDb::FILL_FULL));
    QVERIFY(addSlot(2, 3, box, 5, CCabinetDb::FILL_FULL));
    QVERIFY(addSlot(2, 4, box, 2, CCabinetDb::FILL_PART));
    QVERIFY(addSlot(3, 1, box, 2, CCabinetDb::FILL_PART));
    QVERIFY(addSlot(3, 2, box, 2, CCabinetDb::FILL_PART));
    QVERIFY(addSlot(3, 3, box, 1, CCabinetDb::FILL_PART));
    QVERIFY(addGroupAt("A", QStringLiteral("组A"), 1, 2, 2));
    QVERIFY(addGroupAt("B", QStringLiteral("组B"), 1, 2, 1));
    QVERIFY(addGroupAt("C", QStringLiteral("组C"), 1, 3, 5));
    // Both the group and its position are deleted, which leaves 1,4 full with no live position.
    QVERIFY(addGroupAt("D", QStringLiteral("组D"), 1, 4, 5, 1, 1));
    QVERIFY(addGroupAt("E", QStringLiteral("组E"), 2, 1, 2));
    QVERIFY(addGroupAt("F", QStringLiteral("组F"), 2, 2, 7));
    QVERIFY(addGroupAt("G", QStringLiteral("组G"), 2, 3, 4));
    QVERIFY(addGroupAt("H", QStringLiteral("组H"), 2, 3, 3));
    // Here only the group is deleted, so the position at 2,4 stays live.
    QVERIFY(addGroupAt("I", QStringLiteral("组I"), 2, 4, 2, 1, 0));
    QVERIFY(addGroupAt("J", QStringLiteral("组J"), 3, 1, 2));
    // "gone" is never inserted into disc_group; the tooltip lists it under its id and marks it
    // deleted.
    QVERIFY(m_pDb->addPosition(QStringLiteral("gone"), SlotOf(3, 3), 1));
    // Another cabinet's slot at 1,1 holds a group: it must not show here.
    QVERIFY(m_pDb->addPosition(QStringLiteral("C"), QStringLiteral("5107a000-0000-4000-8000-000100010001"), 1));
}

void TestSlotMap::cleanup()
{
    QUserMgr::Destroy();
    CGlobalConfig::Destroy();
    m_pDb.reset();
}

void TestSlotMap::cellsShowFillStateGroupsAndDisagreements_data()
{
    // fill is -1 for no slot, 0 for empty, 1 for partly full and 2 for full, as the rows use them.
    // flags is the expected QSlotMapModel flag value.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("fill");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("absent");

    // Every row that expects no flag checks that the 异常 prefix is absent from the tooltip.
    const QStringList anyFlag{QStringLiteral("异常")};
    QTest::newRow("empty") << 1 << 1 << 0 << 0 << "" << QStringList{"第1层 第1列", "状态：空", "光盘组：无"}
                           << (anyFlag + QStringList{"组C"});
    QTest::newRow("partly filled, two groups")
        << 1 << 2 << 1 << 0 << "3/5"
        << QStringList{"第1层 第2列", "状态：未满", "光盘数量：3张（容量5张）", "组A：2张", "组B：1张"} << anyFlag;
    QTest::newRow("full") << 1 << 3 << 2 << 0 << "5/5" << QStringList{"状态：已满", "组C：5张"} << anyFlag;
    QTest::newRow("full without a live position")
        << 1 << 4 << 2 << int(QSlotMapModel::FLAG_FILLED_WITHOUT_POSITION) << "5/5"
        << QStringList{"光盘组：无", "异常：标记为已满，但没有有效的光盘位置"} << QStringList{"组D"};
    QTest::newRow("partly filled without a position")
        << 3 << 2 << 1 << int(QSlotMapModel::FLAG_FILLED_WITHOUT_POSITION) << "2/5"
        << QStringList{"异常：标记为未满，但没有有效的光盘位置"} << QStringList();
    QTest::newRow("live position in an empty slot")
        << 2 << 1 << 0 << int(QSlotMapModel::FLAG_POSITION_IN_EMPTY) << ""
        << QStringList{"状态：空", "组E：2张", "异常：标记为空，但有1个光盘组的有效位置"} << QStringList();
    QTest::newRow("more discs recorded than the package holds")
        << 2 << 2 << 2 << int(QSlotMapModel::FLAG_OVER_CAPACITY) << "7/5"
        << QStringList{"组F：7张", "异常：7张光盘超过包装容量5张"} << QStringList();
    // The display shows the recorded 5, but the positions add up to 4 + 3 = 7, and the expected
    // flag text reports that sum against the capacity of 5.
    QTest::newRow("positions add up past the capacity")
        << 2 << 3 << 2 << int(QSlotMapModel::FLAG_OVER_CAPACITY) << "5/5"
        << QStringList{"组G：4张", "组H：3张", "异常：7张光盘超过包装容量5张"} << QStringList();
    QTest::newRow("live position of a deleted group")
        << 2 << 4 << 1 << int(QSlotMapModel::FLAG_DELETED_GROUP) << "2/5"
        << QStringList{"组I：2张（已删除）", "异常：已删除光盘组的位置仍有效"} << QStringList();
    QTest::newRow("live position of a group that is gone")
        << 3 << 3 << 1 << int(QSlotMapModel::FLAG_DELETED_GROUP) << "1/5"
        << QStringList{"gone：1张（已删除）", "异常：已删除光盘组的位置仍有效"} << QStringList();
    // 3,4 has no slot: fill is -1, there is no flag, and the display is blank.
    QTest::newRow("no slot") << 3 << 4 << -1 << 0 << "" << QStringList{"第3层 第4列", "无仓位"} << QStringList();
}

void TestSlotMap::cellsShowFillStateGroupsAndDisagreements()
{
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(int, fill);
    QFETCH(int, flags);
    QFETCH(QString, display);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, absent);

    QSlotMapModel model;
    QString error;
    QVERIFY2(model.Load(QString::fromLatin1(kCabinet), &error), qPrintable(error));
    // 3 × 4 follows from init, which adds slots on layers 1 to 3 and columns 1 to 4.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 4);

    // Model indices are zero-based while the data is one-based, so layer 2, column 3 is index(1,
    // 2).
    const QModelIndex index = model.index(row - 1, col - 1);
    QCOMPARE(index.data(QSlotMapModel::ROLE_FILL).toInt(), fill);
    QCOMPARE(index.data(QSlotMapModel::ROLE_FLAGS).toInt(), flags);
    QCOMPARE(index.data(Qt::DisplayRole).toString(), display);
    // Only cells with a slot have a fill colour to compare.
    if (fill >= 0)
        QCOMPARE(index.data(Qt::BackgroundRole).value<QColor>(), QSlotMapModel::FillColor(fill));

    const QString tooltip = Shown(index.data(Qt::ToolTipRole).toString());
    const QString spoken = index.data(Qt::AccessibleTextRole).toString();
    // Each expected line must appear both in the rendered tooltip and in the accessible text.
    for (const QString& line : qAsConst(lines)) {
        QVERIFY2(tooltip.contains(line), qPrintable(tooltip));
        QVERIFY2(spoken.contains(line), qPrintable(spoken));
    }
    // Absent texts are checked against the tooltip only.
    for (const QString& text : qAsConst(absent))
        QVERIFY2(!tooltip.contains(text), qPrintable(tooltip));
}

void TestSlotMap::hostileGroupNamesShowAsText_data()
{
    QTest::addColumn<QString>("name");
    // The names carry markup, an image tag, arg placeholders, quotes and SQL text, and each must
    // come back word for word.
    QTest::newRow("markup") << "<b>html</b>&amp;";
    QTest::newRow("picture tag") << "<img src=\"x\">看";
    QTest::newRow("placeholders") << "%1 %2 %n placeholders";
    QTest::newRow("quotes") << "光盘组 '测试' \"双引号\"";
    QTest::newRow("statement") << "'; DROP TABLE disc_group; --";
}

void TestSlotMap::hostileGroupNamesShowAsText()
{
    QFETCH(QString, name);
    // Adds a second group at 3,1 next to J; the id is new in every row because init reseeds the
    // database.
    QVERIFY(addGroupAt("hostile", name, 3, 1, 1));
    QSlotMapModel model;
    QVERIFY(model.Load(QString::fromLatin1(kCabinet)));
    const QModelIndex index = model.index(2, 0);
    // A single arg call puts the name in as it is, so %1 or %2 inside the name stay literal in the
    // expected text.
    const QString expected = QStringLiteral("%1：1张").arg(name);
    QVERIFY2(Shown(index.data(Qt::ToolTipRole).toString()).contains(expected),
             qPrintable(index.data(Qt::ToolTipRole).toString()));
    QVERIFY(index.data(Qt::AccessibleTextRole).toString().contains(expected));
    // The group that was there before is still listed.
    QVERIFY(Shown(index.data(Qt::ToolTipRole).toString()).contains(QStringLiteral("组J：2张")));
}

void TestSlotMap::cabinetIdentityIsBound()
{
    QSlotMapModel model;
    // An id containing quotes and an OR clause still loads, but it matches nothing: zero rows and
    // zero columns.
    QVERIFY(model.Load(QStringLiteral("x' or '1'='1")));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

void TestSlotMap::dialogSummarisesAndFollowsTheCurrentSlot()
{
    QSlotMapDlg dlg(QString::fromLatin1(kCabinet), 2, QStringLiteral("<i>10.0.0.9</i>"));
    dlg.show();
    // The grid comes after the window has shown.
    QCOMPARE(dlg.Model()->rowCount(), 0);
    QTRY_COMPARE(dlg.Model()->rowCount(), 3);

    auto* summary = dlg.findChild<QLabel*>(QStringLiteral("label_summary"));
    // Counted from init over 11 slots: empty 1,1 and 2,1; partly full 1,2, 2,4, 3,1, 3,2 and 3,3;
    // full 1,3, 1,4, 2,2 and 2,3. Seven cells carry a flag: 1,4, 2,1, 2,2, 2,3, 2,4, 3,2 and 3,3.
    QCOMPARE(summary->text(), QStringLiteral("3层×4列：空2个，未满5个，已满4个，数据不一致7个"));
    auto* cabinet = dlg.findChild<QLabel*>(QStringLiteral("label_cabinet"));
    QCOMPARE(cabinet->text(), QStringLiteral("2号柜  <i>10.0.0.9</i>"));
    // With plain-text format the <i> tags show literally, as the previous line expects.
    QCOMPARE(cabinet->textFormat(), Qt::PlainText);

    auto* view = dlg.findChild<QTableView*>(QStringLiteral("tableView_slots"));
    auto* detail = dlg.findChild<QLabel*>(QStringLiteral("label_detail"));
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    // Down moves the current cell from 1,1 to 2,1, and the detail label follows it to show 2,1's
    // flag.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex(), view->model()->index(1, 0));
    QVERIFY2(detail->text().contains(QStringLiteral("异常：标记为空，但有1个光盘组的有效位置")),
             qPrintable(detail->text()));
}

void TestSlotMap::brokenDatabaseIsTold()
{
    // Dropping cabinet_position makes Load fail, and the error text must name that table.
    QVERIFY(m_pDb->exec(QStringLiteral("drop table cabinet_position")));
    QSlotMapModel model;
    QString error;
    QVERIFY(!model.Load(QString::fromLatin1(kCabinet), &error));
    QVERIFY2(error.contains(QStringLiteral("cabinet_position")), qPrintable(error));
    QCOMPARE(model.rowCount(), 0);

    CBoxScript boxes;
    QSlotMapDlg dlg(QString::fromLatin1(kCabinet), 2, QStringLiteral("10.0.0.9"));
    // sltLoad, called directly, returns false and shows one error box whose text starts with the
    // fixed prefix.
    QVERIFY(!dlg.sltLoad());
    QCOMPARE(boxes.kinds, QList<int>{QMyMessageBox::MSG_ERROR});
    QVERIFY2(boxes.texts.value(0).startsWith(QStringLiteral("读取仓位信息失败：")), qPrintable(boxes.texts.join('|')));
}

void TestSlotMap::settingsPageOpensTheMapOfTheCurrentRow_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("button") << false;
    QTest::newRow("double-click on the row") << true;
}

void TestSlotMap::settingsPageOpensTheMapOfTheCurrentRow()
{
    QFETCH(bool, doubleClick);
    // Read-only: an operator may look too.
    QUserMgr::Instance()->Init();
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("operator")));
    CFakeService service;
    QSettingWidget page;
    page.resize(1000, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* button = page.findChild<QPushButton*>(QStringLiteral("pushButton_slot_map"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("仓位图"));
    // The button stays disabled until a device row is current.
    QVERIFY(!button->isEnabled());

    auto* tree = page.findChild<QTreeWidget*>(QStringLiteral("treeWidget_device"));
    // A row for another cabinet is added first, so the map that opens must belong to the current
    // row and not simply the first one.
    _DEVICE_INFO_ other;
    other.strConnectGuid = QStringLiteral("7c2f4e10-0d1a-4b6e-9c3a-5e8f1a2b3c01");
    other.strConnectName = QStringLiteral("192.168.1.100");
    other.nCabinetId = 1;
    page.AddTreeItem(other);
    _DEVICE_INFO_ info;
    info.strConnectGuid = QString::fromLatin1(kCabinet);
    info.strConnectName = QStringLiteral("10.0.0.9");
    info.nCabinetId = 2;
    info.nConnectType = 1;
    QTreeWidgetItem* item = page.AddTreeItem(info);
    tree->setCurrentItem(item);
    QVERIFY(button->isEnabled());

    CBoxScript boxes;
    QString cabinetText;
    int rows = 0;
    int cols = 0;
    // The lambda waits for the map to load, records the heading and grid size, then rejects so the
    // dialog closes and the click returns.
    OnNextDialog<QSlotMapDlg>([&](QSlotMapDlg* dlg) {
        QTRY_VERIFY(dlg->Model()->rowCount() > 0);
        cabinetText = dlg->findChild<QLabel*>(QStringLiteral("label_cabinet"))->text();
        rows = dlg->Model()->rowCount();
        cols = dlg->Model()->columnCount();
        dlg->reject();
    });
    if (doubleClick) {
        // As the system delivers a double-click: a click, then the second press.
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // After the plain click, mouseDClick sends the second press as a double-click at the same
        // point on the row.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
        button->click();
    }
    // The heading joins the current row's cabinet number and name, and the 3 × 4 grid is
    // kCabinet's.
    QCOMPARE(cabinetText, QStringLiteral("2号柜  10.0.0.9"));
    QCOMPARE(rows, 3);
    QCOMPARE(cols, 4);
    QVERIFY(boxes.texts.isEmpty());
}

QTEST_MAIN(TestSlotMap)
#include "tst_QSlotMapDlg.moc"
