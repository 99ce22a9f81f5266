// The put-in dialog's form and its edits: keyword fields, scans, group names,
// totals, cell edits, deletions and the late set-up. The service stand-in
// (demo database) answers name look-ups; requests are trapped before they
// reach it.
#include "InsertDialogKit.h"

#include "AppTestEnv.h"

#include "config/GlobalConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscInfo.h"
#include "model/KeyWordTemplateMgr.h"
#include "pages/QInsertDiscDialog.h"
#include "service/DiscCabinetSdk.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

using namespace InsertKit;

// Qt Test suite for QInsertDiscDialog. QTEST_MAIN runs each private slot as a test in declaration
// order, and each *_data slot feeds rows to the test of the same name. The one CKit is started for
// the whole suite, and its configuration is restored before and after every test. So a setting one
// test changes (package type, merge setting, packet map) never reaches the next.
class TestInsertDiscDialog : public QObject
{
    Q_OBJECT

private slots:
    // If Start fails, initTestCase fails, and Qt Test then skips every test in the suite instead
    // of running them against a half-built environment.
    void initTestCase() { QVERIFY(m_kit.Start("tst_QInsertDiscDialog")); }
    void cleanupTestCase() { m_kit.Stop(); }
    // Restoring in both init and cleanup covers a test that stops early on a failed check, because
    // cleanup still runs after such a failure.
    void init() { m_kit.RestoreConfig(); }
    void cleanup() { m_kit.RestoreConfig(); }

    void form();
    void mergeBox_data();
    void mergeBox();
    void requestBody();
    void scan_data();
    void scan();
    void returnInPlainFieldsMovesOn();
    void groupNames_data();
    void groupNames();
    void nameOfTheBatchPicksItsGroup();
    void totalsByPackageType_data();
    void totalsByPackageType();
    void discCountEdits_data();
    void discCountEdits();
    void groupCountEdits_data();
    void groupCountEdits();
    void deleteDiscsAndGroups();
    void lateSetUp_data();
    void lateSetUp();

private:
    // Shared by every test. Scalar gives direct SQL reads of the library for checks the dialog
    // itself does not expose.
    CKit m_kit;
};

// Checks the dialog as built. It covers the user and open-time fields, the keyword grid against
// the templates, the scan field and its focus, both table headers and the package combo. It also
// checks that no button reacts to Return and that each visible control carries an accessible name.
void TestInsertDiscDialog::form()
{
    // This is set before the dialog is built, so the combo's first choice below follows this key
    // rather than the restored default.
    CGlobalConfig::Instance()->m_strPackageType = QStringLiteral("kraft_paper_bag");
    QInsertDiscDialog dlg;
    dlg.show();
    // The focusWidget checks further down need the dialog to be the active window, since an
    // inactive window holds no keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_user")->text(), QStringLiteral("admin"));
    const QDateTime opened = QDateTime::fromString(child<QLineEdit>(&dlg, "lineEdit_time")->text(),
                                                   QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The time field is filled when the dialog opens. This allows up to a minute between opening
    // and this check for a slow run.
    QVERIFY(qAbs(opened.secsTo(QDateTime::currentDateTime())) < 60);

    // One field per template, three label and field pairs a row.
    auto* grid = child<QWidget>(&dlg, "widget_main")->findChild<QGridLayout*>("gridLayout_keyword");
    // A missing grid stops here rather than crashing in getItemPosition below.
    QVERIFY(grid);
    const auto& templates = QKeyWordTemplateMgr::Instance()->GetTemplates();
    // Edits follow the templates one to one and in the same order, so index i pairs edit i with
    // template i in the loop.
    QCOMPARE(dlg.KeyWordEdits().size(), templates.size());
    for (int i = 0; i < templates.size(); ++i) {
        QLineEdit* edit = dlg.KeyWordEdits().at(i);
        QCOMPARE(edit->objectName(), templates.at(i)->strIdentifier);
        QCOMPARE(edit->placeholderText(), QStringLiteral("请输入"));
        // Regexp, KeyWordType and bGroupName are dynamic properties copied onto the edit from the
        // template's strChildKey, nTemplateType and bDiscGroupName. Other code can then read them
        // from the widget alone.
        QCOMPARE(edit->property("Regexp").toString(), templates.at(i)->strChildKey);
        QCOMPARE(edit->property("KeyWordType").toInt(), templates.at(i)->nTemplateType);
        QCOMPARE(edit->property("bGroupName").toBool(), templates.at(i)->bDiscGroupName);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(edit), &row, &column, &rowSpan, &columnSpan);
        // Worked example: template 4 sits at row 4/3 = 1 and column (4%3)*2+1 = 3, with its label
        // at column 2. Columns 0, 2 and 4 hold labels; columns 1, 3 and 5 hold edits.
        QCOMPARE(row, i / 3);
        QCOMPARE(column, (i % 3) * 2 + 1);
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, column - 1)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), templates.at(i)->strName + QStringLiteral(":"));
        // The label's buddy is its edit, so the label's shortcut moves focus to that field.
        QCOMPARE(label->buddy(), edit);
    }
    // The scan field is the first QR-code field and has the focus.
    QCOMPARE(dlg.ScanEdit(), dlg.KeyWordEdits().at(0));
    QCOMPARE(QApplication::focusWidget(), dlg.ScanEdit());

    // Header order matters. Other tests address cells by column: disc column 5 is the disc count,
    // group columns 3 and 4 are the disc and slot counts, and group column 5 is the status.
    QStringList headers;
    for (int i = 0; i < discTable(&dlg)->columnCount(); ++i)
        headers << discTable(&dlg)->horizontalHeaderItem(i)->text();
    QCOMPARE(headers, QStringList({"任务名称", "档案编号", "条码编号", "归档部门", "备注", "光盘数"}));
    headers.clear();
    for (int i = 0; i < groupTable(&dlg)->columnCount(); ++i)
        headers << groupTable(&dlg)->horizontalHeaderItem(i)->text();
    QCOMPARE(headers, QStringList({"编号", "名称", "光盘盒类型", "光盘数", "盘位个数", "状态"}));

    auto* packages = child<QComboBox>(&dlg, "comboBox_disc_box_type");
    QStringList keys;
    for (int i = 0; i < packages->count(); ++i)
        keys << packages->itemData(i).toString();
    // Item data hold the configured keys in PacketTypeKeys order. Other tests select a package
    // with findData on these keys, not by position.
    QCOMPARE(keys, CGlobalConfig::PacketTypeKeys());
    QCOMPARE(packages->currentText(), QStringLiteral("普通牛皮纸袋(7片装)"));
    // This uses isHidden, not isVisible, so the box must be hidden explicitly; that holds whether
    // or not the dialog is shown.
    QVERIFY(child<QCheckBox>(&dlg, "checkBox_scanner")->isHidden());

    // A scanner's Return must never press a button; every control has a name.
    for (QPushButton* button : dlg.findChildren<QPushButton*>()) {
        // Inside a QDialog a push button is autoDefault unless told otherwise, so the Return a
        // scanner sends after a label would click it. The failure message names the button.
        QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
    }
    QList<QWidget*> controls;
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        // The filter drops unnamed widgets, Qt's internal qt_ children and the parts inside a
        // combo, leaving only the dialog's own visible inputs, buttons and tables.
        if (w->isVisibleTo(&dlg) && !w->objectName().isEmpty() && !w->objectName().startsWith("qt_") &&
            !qobject_cast<QComboBox*>(w->parentWidget()) &&
            (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w) ||
             qobject_cast<QTableWidget*>(w)))
            controls << w;
    }
    // This guards against a filter that matches almost nothing, which would let the
    // accessible-name loop pass without checking anything.
    QVERIFY(controls.size() > 15);
    for (QWidget* w : controls) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        // The failure message carries the object name, so a missing accessible name points
        // straight at its control.
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
    }
}

// merge_position is 1 only when the setting is on and the box is ticked. With the setting off the
// box is hidden and a tick made in code is ignored, as the first row shows.
void TestInsertDiscDialog::mergeBox_data()
{
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<int>("merge");
    QTest::newRow("setting off, box ticked anyway") << false << true << 0;
    QTest::newRow("setting on, ticked") << true << true << 1;
    QTest::newRow("setting on, unticked") << true << false << 0;
}

void TestInsertDiscDialog::mergeBox()
{
    QFETCH(bool, setting);
    QFETCH(bool, tick);
    QFETCH(int, merge);
    // The box's visibility and starting tick are read from this setting when the dialog is built,
    // so it must be set first.
    CGlobalConfig::Instance()->m_bMergePosition = setting;
    QInsertDiscDialog dlg;
    auto* box = child<QCheckBox>(&dlg, "checkBox_merge");
    // With the setting on, the box starts ticked and shown; with it off, the box is hidden and
    // unticked.
    QCOMPARE(box->isHidden(), !setting);
    QCOMPARE(box->isChecked(), setting);
    box->setChecked(tick);
    // Two distinct names make two groups, so the batch could send two requests. The row's values
    // in the names keep each row's groups apart.
    CKit::AddDisc(dlg, QStringLiteral("合并-%1-%2").arg(setting).arg(tick), {"t"});
    CKit::AddDisc(dlg, QStringLiteral("合并二-%1-%2").arg(setting).arg(tick), {"t"});
    // log.texts below lists the message texts shown from here on.
    AppTestEnv::CBoxLog boxes;
    // While the trap lives, requests are caught with their JSON bodies in bodies and answered with
    // a refusal, which shows as the message "trapped".
    CRequestTrap trap;
    click(&dlg, "pushButton_ok");
    QCOMPARE(boxes.texts, QStringList{"trapped"});
    QCOMPARE(trap.bodies.size(), 1); // the first refusal ends the batch
    // toInt(-1) makes a missing key fail the comparison instead of reading as 0.
    QCOMPARE(trap.bodies.first().value("merge_position").toInt(-1), merge);
}

// Builds one group of two discs, edits a disc count and the slot count, then checks the single
// body sent: which fields it carries, which it leaves out, and the order of discs and keywords
// inside it.
void TestInsertDiscDialog::requestBody()
{
    QInsertDiscDialog dlg;
    dlg.show();
    // The same name twice puts both discs into one group. The second disc's empty strings leave
    // those keywords empty.
    CKit::AddDisc(dlg, QStringLiteral("请求体"), {"T1", "A1", "B1", "D1", "R1"});
    CKit::AddDisc(dlg, QStringLiteral("请求体"), {"T2", "", "B2", "", ""});
    QCOMPARE(dlg.Groups().size(), 1);
    QDiscGroup* group = dlg.Groups().first();
    // Row 1 holds the second disc, T2, which the counts map below expects to carry 3.
    discTable(&dlg)->item(1, 5)->setText("3");
    // The operator overrides the computed slot count.
    QCOMPARE(cell(groupTable(&dlg), 0, 4), QStringLiteral("1"));
    groupTable(&dlg)->item(0, 4)->setText("4");
    // The serial is read before sending, because the body's group_sn must match what the dialog
    // showed.
    const QString sn = child<QLineEdit>(&dlg, "lineEdit_group_sn")->text();

    AppTestEnv::CBoxLog boxes;
    CRequestTrap trap;
    click(&dlg, "pushButton_ok");
    QCOMPARE(trap.bodies.size(), 1);
    const QJsonObject body = trap.bodies.first();
    QCOMPARE(body.value("token").toString(), QDiscCabinetSdk::Instance()->m_strToken);
    QCOMPARE(body.value("group_id").toString(), group->m_strGroupId);
    QCOMPARE(body.value("group_id").toString().size(), 36);
    QCOMPARE(body.value("group_name").toString(), QStringLiteral("请求体"));
    QCOMPARE(body.value("group_sn").toString(), sn);
    // The serial is a 14-digit timestamp in yyyyMMddhhmmss form; one that does not parse that way
    // fails here.
    QVERIFY(QDateTime::fromString(sn, QStringLiteral("yyyyMMddhhmmss")).isValid());
    // No package was chosen, so the body carries the package in force after RestoreConfig.
    QCOMPARE(body.value("packet_type").toString(), QStringLiteral("disc_box_1"));
    QCOMPARE(body.value("user").toString(), QStringLiteral("admin"));
    QCOMPARE(body.value("slot_count").toInt(), 4);
    QCOMPARE(body.value("merge_position").toInt(-1), 0);
    // Totals, time and status stay out of the group level of the body. Disc counts travel only
    // inside each disc entry.
    QVERIFY(!body.contains("disc_count") && !body.contains("time") && !body.contains("status"));

    // Discs in identifier order, keywords in template identifier order.
    const QJsonArray discs = body.value("discs").toArray();
    QCOMPARE(discs.size(), 2);
    QStringList order;
    QMap<QString, int> counts;
    for (const QJsonValue& v : discs) {
        QStringList ids, texts;
        for (const QJsonValue& kw : v.toObject().value("keywords").toArray()) {
            ids << kw.toObject().value("identifier").toString();
            texts << kw.toObject().value("text").toString();
        }
        // The identifiers are sorted, so task_name comes last, and texts.last() is the disc's task
        // name in the two lines below.
        QCOMPARE(ids, QStringList({"archive_no", "barcode", "dept", "remark", "task_name"}));
        order << texts.last();
        counts[texts.last()] = v.toObject().value("disc_count").toInt();
        if (texts.last() == QLatin1String("T1"))
            QCOMPARE(texts, QStringList({"A1", "B1", "D1", "R1", "T1"}));
    }
    QCOMPARE(counts, (QMap<QString, int>{{"T1", 1}, {"T2", 3}}));
    // m_mapDiscInfo is a QMap, so keys() comes back sorted by disc id. The discs array must list
    // the discs in that same order.
    QStringList discIds = group->m_mapDiscInfo.keys();
    QStringList expectedOrder;
    for (const QString& id : discIds)
        expectedOrder << group->m_mapDiscInfo.value(id)->GetKeyWord("task_name");
    QCOMPARE(order, expectedOrder);

    // A refused request keeps the dialog open with its group.
    QCOMPARE(boxes.texts, QStringList{"trapped"});
    QVERIFY(dlg.isVisible());
    // The same pointer is still listed, so the refused group was neither freed nor rebuilt.
    QCOMPARE(dlg.Groups(), QVector<QDiscGroup*>{group});
}

void TestInsertDiscDialog::scan_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<QStringList>("expected"); // task_name, archive_no, group combo
    QTest::addColumn<QStringList>("boxes");
    // Before each scan: archive_no holds "typed" and the combo "mine".
    QTest::newRow("whole label") << "task_name" << "task_name=T1,archive_no=A7"
                                 << QStringList{"T1", "A7", "T1"} << QStringList();
    // Braces and ':' pairs are read the same way as '=' pairs.
    QTest::newRow("braces and colons") << "task_name" << "{task_name:T2,archive_no:B8}"
                                       << QStringList{"T2", "B8", "T2"} << QStringList();
    // Quotes around a value are dropped, so 'T3' gives T3, and ';' also separates pairs. Scanning
    // into archive_no still fills task_name.
    QTest::newRow("into the second QR field") << "archive_no" << "task_name='T3';archive_no=C9"
                                              << QStringList{"T3", "C9", "T3"} << QStringList();
    // Only archive_no is named. task_name, cleared before typing, stays empty, and the combo keeps
    // "mine".
    QTest::newRow("label names one field") << "task_name" << "archive_no=A9;"
                                           << QStringList{"", "A9", "mine"} << QStringList();
    // With no known key, the raw text stays in the field and archive_no keeps "typed". A mismatch
    // message is shown.
    QTest::newRow("label of something else") << "task_name" << "hello world"
                                             << QStringList{"hello world", "typed", "mine"}
                                             << QStringList{"扫描内容与二维码关键字段不匹配"};
}

void TestInsertDiscDialog::scan()
{
    QFETCH(QString, field);
    QFETCH(QString, scanned);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, boxes);
    QInsertDiscDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Edits 0 and 1 are task_name and archive_no, in template order.
    QLineEdit* task = dlg.KeyWordEdits().at(0);
    QLineEdit* archive = dlg.KeyWordEdits().at(1);
    archive->setText("typed");
    // This gives the combo a name that only a label naming task_name should replace.
    groupCombo(&dlg)->setEditText("mine");
    QLineEdit* source = field == QLatin1String("task_name") ? task : archive;
    // Cleared so that afterwards the field holds only what was scanned, unless the label rewrote
    // it.
    source->clear();
    source->setFocus();

    AppTestEnv::CBoxLog log;
    int posts = 0;
    // Every post is counted and answered with an empty string; reading a label must cause none.
    QDiscCabinetSdk::Instance()->SetPostFunction([&posts](const QString&, const QString&) {
        ++posts;
        return QString();
    });
    // keyClicks sends the text one key at a time, the way a scanner types it.
    QTest::keyClicks(source, scanned);
    QTest::keyClick(source, Qt::Key_Return);
    QCOMPARE(QStringList({task->text(), archive->text(), groupCombo(&dlg)->currentText()}), expected);
    QCOMPARE(log.texts, boxes);
    // Return only read the label: nothing was added, sent or closed.
    QCOMPARE(posts, 0);
    QCOMPARE(groupCombo(&dlg)->count(), 0);
    QVERIFY(dlg.isVisible());
    // The next scan replaces what the field holds.
    QCOMPARE(source->selectedText(), source->text());
}

// Return in a plain field moves focus on without reading the text as a label. Return in the last
// field moves to the group combo, and no Return or Escape adds a group or closes the dialog.
void TestInsertDiscDialog::returnInPlainFieldsMovesOn()
{
    QInsertDiscDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    AppTestEnv::CBoxLog log;
    // Edit 2 is a plain field, so a label typed there stays as text and fills nothing else.
    QLineEdit* barcode = dlg.KeyWordEdits().at(2);
    barcode->setFocus();
    QTest::keyClicks(barcode, "task_name=BC-1");
    QTest::keyClick(barcode, Qt::Key_Return);
    QCOMPARE(barcode->text(), QStringLiteral("task_name=BC-1"));
    QCOMPARE(dlg.KeyWordEdits().at(0)->text(), QString());
    QCOMPARE(QApplication::focusWidget(), dlg.KeyWordEdits().at(3));
    QLineEdit* remark = dlg.KeyWordEdits().at(4);
    remark->setFocus();
    // The keypad Enter key is handled the same as Return.
    QTest::keyClick(remark, Qt::Key_Enter);
    // Focus may land on the combo or on its embedded line edit, depending on how focus enters an
    // editable combo.
    QVERIFY(QApplication::focusWidget() == groupCombo(&dlg) ||
            QApplication::focusWidget() == groupCombo(&dlg)->lineEdit());
    // Return in the group name and Escape anywhere keep the dialog as it is.
    type(groupCombo(&dlg)->lineEdit(), "组名");
    QTest::keyClick(groupCombo(&dlg)->lineEdit(), Qt::Key_Return);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    // A count of 0 shows that Return in the combo neither added the typed name as an item nor made
    // a group.
    QCOMPARE(groupCombo(&dlg)->count(), 0);
    QCOMPARE(groupCombo(&dlg)->currentText(), QStringLiteral("组名"));
    QVERIFY(dlg.isVisible());
    // No step raised a message.
    QVERIFY(log.texts.isEmpty());
}

void TestInsertDiscDialog::groupNames_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("groups"); // in the batch afterwards, "批次一" included
    const QStringList duplicate{"重复的光盘组名称，请重新填写"};
    // A name of blanks only is refused the same way as an empty one.
    QTest::newRow("new group, empty name") << "pushButton_new_group" << "" << QStringList{"请填写光盘组名称!"} << 1;
    QTest::newRow("new group, blanks only")
        << "pushButton_new_group" << "   " << QStringList{"请填写光盘组名称!"} << 1;
    QTest::newRow("add disc, empty name")
        << "pushButton_add_disc" << "" << QStringList{"请填写光盘组名称或选择光盘组!"} << 1;
    // The test swaps <stored> for a name read from the library, so a name already stored is
    // refused like one already in this batch.
    QTest::newRow("new group, name of a stored group") << "pushButton_new_group" << "<stored>" << duplicate << 1;
    QTest::newRow("add disc, name of a stored group") << "pushButton_add_disc" << "<stored>" << duplicate << 1;
    QTest::newRow("new group, name of this batch") << "pushButton_new_group" << "批次一" << duplicate << 1;
    // A new name makes a second group with either button; add disc also puts one disc into it.
    QTest::newRow("new group, new name") << "pushButton_new_group" << "批次二" << QStringList() << 2;
    QTest::newRow("add disc, new name") << "pushButton_add_disc" << "批次二" << QStringList() << 2;
}

void TestInsertDiscDialog::groupNames()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QStringList, boxes);
    QFETCH(int, groups);
    // Takes any undeleted group name from the library. An empty library fails here, because the
    // stored-name rows would otherwise check nothing.
    const QString stored = m_kit.Scalar("select name from disc_group where is_del=0 limit 1").toString();
    QVERIFY(!stored.isEmpty());
    if (name == QLatin1String("<stored>"))
        name = stored;

    QInsertDiscDialog dlg;
    groupCombo(&dlg)->setEditText("批次一");
    // The first group, 批次一, is made with no discs.
    click(&dlg, "pushButton_new_group");
    QCOMPARE(dlg.Groups().size(), 1);
    AppTestEnv::CBoxLog log;
    groupCombo(&dlg)->setEditText(name);
    click(&dlg, qPrintable(button));
    QCOMPARE(log.texts, boxes);
    QCOMPARE(dlg.Groups().size(), groups);
    // Groups, combo items and table rows stay in step, one of each per group.
    QCOMPARE(groupCombo(&dlg)->count(), groups);
    QCOMPARE(groupTable(&dlg)->rowCount(), groups);
    if (groups == 2) {
        QDiscGroup* made = dlg.Groups().last();
        // The new group becomes current and its serial shows in the serial field.
        QCOMPARE(dlg.CurrentGroup(), made);
        QCOMPARE(made->m_strGroupName, name);
        QCOMPARE(cell(groupTable(&dlg), 1, 1), name);
        QCOMPARE(cell(groupTable(&dlg), 1, 5), QStringLiteral("等待中"));
        QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_group_sn")->text(), made->m_strGroupSn);
        QCOMPARE(made->m_mapDiscInfo.size(), button == QLatin1String("pushButton_add_disc") ? 1 : 0);
        // Each group gets its own id even when the groups are made one after the other.
        QVERIFY(made->m_strGroupId != dlg.Groups().first()->m_strGroupId);
    }
}

// Typing a name already in the batch reuses that group without a duplicate message. The disc table
// lists the current group's discs, and a name that merely begins like a batch name makes a new
// group.
void TestInsertDiscDialog::nameOfTheBatchPicksItsGroup()
{
    QInsertDiscDialog dlg;
    // Two names give two groups, and the second one is current afterwards.
    CKit::AddDisc(dlg, "甲", {"a1"});
    CKit::AddDisc(dlg, "乙", {"b1"});
    QDiscGroup* first = dlg.Groups().at(0);
    QDiscGroup* second = dlg.Groups().at(1);
    AppTestEnv::CBoxLog log;
    // The next label names the first group again.
    CKit::AddDisc(dlg, "甲", {"a2"});
    QVERIFY(log.texts.isEmpty());
    QCOMPARE(dlg.Groups().size(), 2);
    // The repeated name makes the first group current again, and its two discs now fill the disc
    // table.
    QCOMPARE(dlg.CurrentGroup(), first);
    QCOMPARE(first->m_mapDiscInfo.size(), 2);
    QCOMPARE(second->m_mapDiscInfo.size(), 1);
    QCOMPARE(discTable(&dlg)->rowCount(), 2);
    // Group column 3 counts the discs in the group.
    QCOMPARE(cell(groupTable(&dlg), 0, 3), QStringLiteral("2"));

    // A click on a group row lists its discs; a disc added then still goes
    // to the combo's group and its list.
    groupTable(&dlg)->selectRow(1);
    // itemClicked is emitted by hand, as a mouse click would, because selectRow does not emit it.
    emit groupTable(&dlg)->itemClicked(groupTable(&dlg)->item(1, 1));
    QCOMPARE(discTable(&dlg)->rowCount(), 1);
    QCOMPARE(cell(discTable(&dlg), 0, 0), QStringLiteral("b1"));
    // The combo still names 甲, so a3 goes to the first group and the list switches back to its
    // three discs.
    CKit::AddDisc(dlg, "甲", {"a3"});
    QCOMPARE(first->m_mapDiscInfo.size(), 3);
    QCOMPARE(discTable(&dlg)->rowCount(), 3);

    // A typed name that begins like one of the batch is a name of its own.
    CKit::AddDisc(dlg, "丙丁", {"c1"});
    // Shown and made active so that the typing below reaches the combo's line edit through focus.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Cleared and typed key by key, so any completion of 丙 to 丙丁 would show in currentText; the
    // check expects none.
    groupCombo(&dlg)->clearEditText();
    groupCombo(&dlg)->lineEdit()->setFocus();
    type(groupCombo(&dlg)->lineEdit(), QStringLiteral("丙"));
    QCOMPARE(groupCombo(&dlg)->currentText(), QStringLiteral("丙"));
    click(&dlg, "pushButton_add_disc");
    QVERIFY(log.texts.isEmpty());
    // 丙 becomes a fourth group of its own, separate from 丙丁.
    QCOMPARE(dlg.Groups().size(), 4);
    QCOMPARE(dlg.CurrentGroup()->m_strGroupName, QStringLiteral("丙"));
}

void TestInsertDiscDialog::totalsByPackageType_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("slotCount");
    // 8 discs (counts 1, 2 and 5) with the package types set up below.
    QTest::newRow("1 a box, 4 boxes a slot") << "disc_box_1" << 2;
    QTest::newRow("2 a box, 1 box a slot") << "disc_box_2" << 4;
    QTest::newRow("1 a box, 8 boxes a slot") << "disc_box_thin" << 1;
    // 8 discs at 7 a bag need 2 bags, so the part bag rounds up, and at 1 bag a slot that is 2
    // slots. With 8 boxes a slot, 8 thin boxes fill exactly 1 slot.
    QTest::newRow("7 a bag, 1 bag a slot") << "kraft_paper_bag" << 2;
    // A key with no entry in the packet map gives 0 slots.
    QTest::newRow("not configured") << "portfolio_bag" << 0;
}

void TestInsertDiscDialog::totalsByPackageType()
{
    QFETCH(QString, key);
    QFETCH(int, slotCount);
    // Going by the row names, each entry is the key, then the discs per package, then the packages
    // per slot.
    QMap<QString, _DiscPacketInfo>& packets = CGlobalConfig::Instance()->m_mapDiscPacket;
    // Cleared so that only the four entries below exist and portfolio_bag has none. RestoreConfig
    // puts the real map back after the test.
    packets.clear();
    packets.insert("disc_box_1", {"disc_box_1", 1, 4});
    packets.insert("disc_box_2", {"disc_box_2", 2, 1});
    packets.insert("disc_box_thin", {"disc_box_thin", 1, 8});
    packets.insert("kraft_paper_bag", {"kraft_paper_bag", 7, 1});

    QInsertDiscDialog dlg;
    // The same name three times makes one group of three discs.
    for (int i = 0; i < 3; ++i)
        CKit::AddDisc(dlg, "合计", {QString::number(i)});
    QTableWidget* discs = discTable(&dlg);
    for (int row = 0; row < 3; ++row)
        discs->item(row, 5)->setText(QString::number(QList<int>({1, 2, 5}).at(row)));
    QTableWidget* groups = groupTable(&dlg);
    QCOMPARE(cell(groups, 0, 3), QStringLiteral("8"));
    QCOMPARE(cell(groups, 0, 4), QStringLiteral("2")); // the default package, disc_box_1

    auto* packages = child<QComboBox>(&dlg, "comboBox_disc_box_type");
    // Choosing the entry by its key updates the group's package type, its label and its slot count
    // all at once.
    packages->setCurrentIndex(packages->findData(key));
    QDiscGroup* group = dlg.Groups().first();
    QCOMPARE(group->m_strPacketType, key);
    QCOMPARE(cell(groups, 0, 2), CGlobalConfig::FormatDiscBox(key));
    QCOMPARE(cell(groups, 0, 3), QStringLiteral("8"));
    QCOMPARE(cell(groups, 0, 4), QString::number(slotCount));

    // A group that needs no slot cannot be put in.
    AppTestEnv::CBoxLog log;
    CRequestTrap trap;
    click(&dlg, "pushButton_ok");
    // A group with zero slots is stopped before any request, and its name appears in the message.
    // Otherwise the trapped request's refusal is shown.
    QCOMPARE(log.texts, QStringList{slotCount ? "trapped" : "合计 中未添加光盘，请先添加光盘。"});
    if (slotCount)
        QCOMPARE(trap.bodies.first().value("packet_type").toString(), key);
}

// Any entry that is not a whole number from 1 up within int range is put back to the earlier 2;
// only "3" is taken.
void TestInsertDiscDialog::discCountEdits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count"); // of the edited disc afterwards; it had 2
    QTest::newRow("zero") << "0" << 2;
    QTest::newRow("negative") << "-2" << 2;
    QTest::newRow("text") << "abc" << 2;
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("fraction") << "2.5" << 2;
    // 99999999999 is too large for an int, so it is put back like text.
    QTest::newRow("too large for a number") << "99999999999" << 2;
    QTest::newRow("three") << "3" << 3;
}

void TestInsertDiscDialog::discCountEdits()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QInsertDiscDialog dlg;
    CKit::AddDisc(dlg, "计数", {"one"});
    CKit::AddDisc(dlg, "计数", {"two"});
    QTableWidget* discs = discTable(&dlg);
    // The row holding "two" is found by its first cell, so the test does not depend on the order
    // the table lists its rows.
    const int row = cell(discs, 0, 0) == QLatin1String("two") ? 0 : 1;
    discs->item(row, 5)->setText("2");
    // 2 plus the other disc's 1 gives the group 3.
    QCOMPARE(cell(groupTable(&dlg), 0, 3), QStringLiteral("3"));

    discs->item(row, 5)->setText(text);
    QCOMPARE(cell(discs, row, 5), QString::number(count));
    // Column 0 carries the QDiscInfo pointer under Qt::UserRole, which ties each row to its disc.
    auto* disc = discs->item(row, 0)->data(Qt::UserRole).value<QDiscInfo*>();
    QVERIFY(disc);
    QCOMPARE(disc->m_nDiscCount, count);
    // The group total follows the disc: count plus the other disc's 1. For example, 3 + 1 = 4, or
    // 2 + 1 = 3 after a reverted edit.
    QCOMPARE(cell(groupTable(&dlg), 0, 3), QString::number(count + 1));
    QCOMPARE(dlg.Groups().first()->m_nDiscCount, count + 1);

    // A keyword cell edit replaces that keyword of the disc.
    discs->item(row, 1)->setText(text);
    // Column 1 is archive_no. Keyword cells take any text, even empty, unlike the count column.
    QCOMPARE(disc->GetKeyWord("archive_no"), text);
}

void TestInsertDiscDialog::groupCountEdits_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Disc-count and slot-count entries below 1, or that are not numbers, show 1 afterwards, which
    // is also what a one-disc group held before the edit.
    QTest::newRow("disc count zero") << 3 << "0" << "1";
    QTest::newRow("disc count text") << 3 << "x" << "1";
    QTest::newRow("disc count six") << 3 << "6" << "6";
    QTest::newRow("slot count negative") << 4 << "-1" << "1";
    QTest::newRow("slot count zero") << 4 << "0" << "1";
    QTest::newRow("slot count two") << 4 << "2" << "2";
}

void TestInsertDiscDialog::groupCountEdits()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QInsertDiscDialog dlg;
    CKit::AddDisc(dlg, "组计数", {"x"});
    groupTable(&dlg)->item(0, column)->setText(text);
    QCOMPARE(cell(groupTable(&dlg), 0, column), shown);
    const QDiscGroup* group = dlg.Groups().first();
    // The group's model field follows the cell as shown, not the text typed.
    QCOMPARE(column == 3 ? group->m_nDiscCount : group->m_nSlotCount, shown.toInt());
    // Number, name and package type are not the operator's to edit.
    for (int col : {0, 1, 2, 5})
        QVERIFY(!(groupTable(&dlg)->item(0, col)->flags() & Qt::ItemIsEditable));
}

// Deletes step by step: the lone disc of the second group, then that group, then one disc of the
// first, then the first group. After each step it checks the tables, the combo and the OK
// messages.
void TestInsertDiscDialog::deleteDiscsAndGroups()
{
    QInsertDiscDialog dlg;
    CKit::AddDisc(dlg, "留下", {"k1"});
    CKit::AddDisc(dlg, "留下", {"k2"});
    // 清空 is the current group, so the disc table lists only k3.
    CKit::AddDisc(dlg, "清空", {"k3"});
    QDiscGroup* kept = dlg.Groups().at(0);
    QTableWidget* discs = discTable(&dlg);
    QTableWidget* groups = groupTable(&dlg);

    // The last disc goes: the group stays with nothing to put in.
    discs->selectRow(0);
    click(&dlg, "pushButton_del_disc");
    QCOMPARE(discs->rowCount(), 0);
    QCOMPARE(cell(groups, 1, 3), QStringLiteral("0"));
    // With no discs the group needs no slot, and the message below shows it can no longer be put
    // in.
    QCOMPARE(cell(groups, 1, 4), QStringLiteral("0"));
    QCOMPARE(dlg.Groups().at(1)->m_mapDiscInfo.size(), 0);
    {
        AppTestEnv::CBoxLog log;
        CRequestTrap trap;
        click(&dlg, "pushButton_ok");
        // The empty group is named in the message, and no request goes out.
        QCOMPARE(log.texts, QStringList{"清空 中未添加光盘，请先添加光盘。"});
        QCOMPARE(trap.bodies.size(), 0);
    }

    // Its group goes; the list shows the group now current.
    groups->selectRow(1);
    click(&dlg, "pushButton_del_group");
    QCOMPARE(dlg.Groups(), QVector<QDiscGroup*>{kept});
    QCOMPARE(groupCombo(&dlg)->count(), 1);
    // The remaining group becomes current, and its two discs are listed.
    QCOMPARE(dlg.CurrentGroup(), kept);
    QCOMPARE(discs->rowCount(), 2);

    // One disc of the kept group, then the group itself.
    discs->selectRow(1);
    click(&dlg, "pushButton_del_disc");
    QCOMPARE(kept->m_mapDiscInfo.size(), 1);
    QCOMPARE(cell(groups, 0, 3), QStringLiteral("1"));
    groups->selectRow(0);
    click(&dlg, "pushButton_del_group");
    QCOMPARE(dlg.Groups().size(), 0);
    QCOMPARE(groupCombo(&dlg)->count(), 0);
    QCOMPARE(discs->rowCount(), 0);
    // With no group left, the serial field is cleared.
    QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_group_sn")->text(), QString());

    AppTestEnv::CBoxLog log;
    click(&dlg, "pushButton_ok");
    // With no groups at all, OK asks for a group to be added first.
    QCOMPARE(log.texts, QStringList{"未添加光盘组，请先添加光盘组。"});
    // Groups left at close are freed with the dialog (the sanitizer build
    // checks that nothing leaks or is freed twice).
    CKit::AddDisc(dlg, "关闭时", {"k4"});
}

void TestInsertDiscDialog::lateSetUp_data()
{
    QTest::addColumn<bool>("templates");
    QTest::newRow("templates") << true;
    QTest::newRow("no template") << false;
}

// After it is shown, the dialog finishes its set-up once a delay has passed. It styles the combo's
// popup view, and with no templates it shows a message and closes itself.
void TestInsertDiscDialog::lateSetUp()
{
    QFETCH(bool, templates);
    // The manager's list is lent out for the test and put back whatever happens.
    struct CTemplatesAway
    {
        QKeyWordTemplateMgr* mgr = QKeyWordTemplateMgr::Instance();
        // This copies the pointer list. Clearing the manager's list below deletes no template, so
        // putting the copy back restores the same templates.
        QList<_KEYWORD_TEMPLATE*> saved = mgr->m_listTemplate;
        ~CTemplatesAway()
        {
            mgr->m_listTemplate = saved;
            // Puts the show delay back to 10 ms for the tests that follow.
            QInsertDiscDialog::SetShowDelayMs(10);
        }
    } away;
    if (!templates)
        away.mgr->m_listTemplate.clear();
    QInsertDiscDialog::SetShowDelayMs(0); // the real 100 ms
    AppTestEnv::CBoxLog log;
    QInsertDiscDialog dlg;
    dlg.show();
    QVERIFY(dlg.isVisible());
    // Without templates there is no scan field.
    QCOMPARE(dlg.ScanEdit() != nullptr, templates);

    // QTRY_VERIFY keeps polling, up to its default 5 seconds, until the delayed set-up has styled
    // the popup.
    QTRY_VERIFY(!groupCombo(&dlg)->view()->styleSheet().isEmpty());
    QVERIFY(qobject_cast<QListView*>(groupCombo(&dlg)->view()));
    const QString style = groupCombo(&dlg)->view()->styleSheet();
    // The sheet must be exactly one rule giving a positive whole-pixel min-height; the anchors
    // reject any extra text.
    QVERIFY2(QRegularExpression(QStringLiteral("^QComboBox QAbstractItemView::item \\{min-height: [1-9][0-9]*px;\\}$"))
                 .match(style)
                 .hasMatch(),
             qPrintable(style));
    // Checked after the delay has passed: with no templates the dialog has already closed itself.
    QCOMPARE(dlg.isVisible(), templates);
    QCOMPARE(log.texts, templates ? QStringList() : QStringList{"请先在系统设置中添加关键字段"});
}

QTEST_MAIN(TestInsertDiscDialog)
#include "tst_QInsertDiscDialog.moc"
