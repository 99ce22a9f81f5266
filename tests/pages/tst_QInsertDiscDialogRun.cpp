// Putting groups in end to end through the put-in dialog, against the
// service stand-in with its demo database; the operator at the cabinet is
// played through the stand-in's press control.
#include "InsertDialogKit.h"

#include "AppTestEnv.h"

#include "config/GlobalConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscInfo.h"
#include "model/KeyWordTemplateMgr.h"
#include "pages/QInsertDiscDialog.h"
#include "service/DiscCabinetSdk.h"
#include "pages/QDiscMgrWidget.h"
#include "pages/QOpButton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace InsertKit;

// Qt Test suite running whole put-in batches. WithOperator takes an answer per group id, runs the
// click, and returns the ids of the groups pressed at the cabinet. FromLibrary reads a stored
// group and its keywords back for comparison.
class TestInsertDiscDialogRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_kit.Start("tst_QInsertDiscDialogRun")); }
    void cleanupTestCase() { m_kit.Stop(); }
    void init() { m_kit.RestoreConfig(); }
    void cleanup() { m_kit.RestoreConfig(); }

    void putInBatchOfTwo();
    void partialRunRetriesTheRest_data();
    void partialRunRetriesTheRest();
    void hostileInputsComeBackUnchanged_data();
    void hostileInputsComeBackUnchanged();
    void putInButtonOpensDialogAndRefreshes();

private:
    CKit m_kit;
};

// Makes one group by typing field by field and one by scanning, puts both in with a single OK, and
// reads them back from the library as entered.
void TestInsertDiscDialogRun::putInBatchOfTwo()
{
    QString typedId, scannedId;
    QInsertDiscDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    {
        AppTestEnv::CBoxLog log;
        // Typed: the name, then each field, Return moving on from the plain ones.
        type(groupCombo(&dlg)->lineEdit(), "手工录入组");
        for (int i = 0; i < 5; ++i) {
            QLineEdit* edit = dlg.KeyWordEdits().at(i);
            type(edit, QStringLiteral("值%1").arg(i));
            // Return is pressed only in plain fields, because in a QR field it would read the
            // typed text as a label.
            if (edit->property("KeyWordType").toInt() != KEYWORD_TYPE_QRCODE)
                QTest::keyClick(edit, Qt::Key_Return);
        }
        click(&dlg, "pushButton_add_disc");
        // The typed disc counts 2 discs, which the stored group shows later.
        discTable(&dlg)->item(0, 5)->setText("2");
        // Scanned: the label names the group and two fields; Return fills them.
        QLineEdit* scan = dlg.ScanEdit();
        // After a disc is added, focus goes back to an emptied scan field, ready for the next
        // label.
        QCOMPARE(QApplication::focusWidget(), scan);
        QCOMPARE(scan->text(), QString());
        // other=x names no field and is ignored. task_name also names the new group.
        type(scan, "task_name=扫描录入组,archive_no=AR-2,other=x");
        QTest::keyClick(scan, Qt::Key_Return);
        // Edit 2 is barcode, which the label did not name, so it is typed by hand.
        type(dlg.KeyWordEdits().at(2), "BC-2");
        click(&dlg, "pushButton_add_disc");
        // On failure, the messages are joined with '|' into one line.
        QVERIFY2(log.texts.isEmpty(), qPrintable(log.texts.join('|')));
    }
    QCOMPARE(dlg.Groups().size(), 2);
    typedId = dlg.Groups().at(0)->m_strGroupId;
    scannedId = dlg.Groups().at(1)->m_strGroupId;
    QCOMPARE(dlg.Groups().at(1)->m_strGroupName, QStringLiteral("扫描录入组"));

    AppTestEnv::CBoxLog log;
    QSignalSpy finished(&dlg, &QDialog::finished);
    const QStringList pressed =
        m_kit.WithOperator([](const QString&) { return 2; }, [&]() { click(&dlg, "pushButton_ok"); });
    QCOMPARE(pressed, QStringList({typedId, scannedId}));
    QCOMPARE(log.texts, QStringList{"光盘入库成功"});
    QCOMPARE(finished.count(), 1);
    // The dialog finishes once, as accepted, after the whole batch, and its group list is emptied.
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.Groups().size(), 0);

    // In the library as entered.
    QStringList keywords;
    std::unique_ptr<QDiscGroup> typed = m_kit.FromLibrary(typedId, "手工录入组", &keywords);
    QVERIFY(typed);
    QCOMPARE(typed->m_strUser, QStringLiteral("admin"));
    QCOMPARE(typed->m_nDiscCount, 2);
    QCOMPARE(typed->m_nSlotCount, 1);
    QCOMPARE(keywords, QStringList({"值0", "值1", "值2", "值3", "值4"}));
    std::unique_ptr<QDiscGroup> scanned = m_kit.FromLibrary(scannedId, "扫描录入组", &keywords);
    QVERIFY(scanned);
    QCOMPARE(scanned->m_strGroupName, QStringLiteral("扫描录入组"));
    // Fields the label did not fill are stored as empty strings.
    QCOMPARE(keywords, QStringList({"扫描录入组", "AR-2", "BC-2", "", ""}));
}

void TestInsertDiscDialogRun::partialRunRetriesTheRest_data()
{
    QTest::addColumn<bool>("refused"); // else failed at the cabinet
    QTest::addColumn<QString>("message");
    QTest::newRow("failed at the cabinet") << false << "光盘入库失败";
    QTest::newRow("refused by the service") << true << "空闲盘仓不足";
}

// A batch of three that stops after its first group. The stored group leaves the list, the other
// two keep their ids, and a second OK puts them in.
void TestInsertDiscDialogRun::partialRunRetriesTheRest()
{
    QFETCH(bool, refused);
    QFETCH(QString, message);
    const QString tag = QTest::currentDataTag();
    QInsertDiscDialog dlg;
    dlg.show();
    // The data tag goes in front of each name, so each row's groups differ from those the other
    // row stored.
    for (const char* name : {"先入", "后入", "未发"})
        CKit::AddDisc(dlg, tag + QString::fromUtf8(name), {QString::fromUtf8(name)});
    QStringList ids;
    for (const QDiscGroup* group : dlg.Groups())
        ids << group->m_strGroupId;
    if (refused) // more slots than any cabinet has
        groupTable(&dlg)->item(1, 4)->setText("99999");

    QStringList pressed;
    {
        AppTestEnv::CBoxLog log;
        // The operator answers the first group differently from the rest; the ids pressed then
        // show where the batch stopped.
        pressed = m_kit.WithOperator([&](const QString& id) { return id == ids.at(0) ? 2 : 3; },
                               [&]() { click(&dlg, "pushButton_ok"); });
        // First the failure message, then the list of groups already stored and removed from the
        // dialog.
        QCOMPARE(log.texts,
                 QStringList({message, QStringLiteral("以下光盘组已放入光盘柜，已从列表中移除：%1先入").arg(tag)}));
    }
    // When the service refuses, only the first group is pressed; when the cabinet fails, the first
    // two are.
    QCOMPARE(pressed, refused ? QStringList{ids.at(0)} : ids.mid(0, 2));
    QVERIFY(dlg.isVisible());
    // The stored group left; the rest stay with their ids.
    QStringList left;
    for (const QDiscGroup* group : dlg.Groups())
        left << group->m_strGroupId;
    QCOMPARE(left, ids.mid(1));
    QCOMPARE(groupCombo(&dlg)->count(), 2);
    // The first remaining group is back to waiting.
    QCOMPARE(cell(groupTable(&dlg), 0, 5), QStringLiteral("等待中"));
    // Only the first group reached the library.
    QCOMPARE(m_kit.Scalar("select count(*) from disc_group where group_id=?", {ids.at(0)}).toInt(), 1);
    QCOMPARE(m_kit.Scalar("select count(*) from disc_group where group_id in (?, ?)", {ids.at(1), ids.at(2)}).toInt(), 0);

    if (refused)
        groupTable(&dlg)->item(0, 4)->setText("1");
    AppTestEnv::CBoxLog log;
    // The retry keeps the same ids, and afterwards all three are stored.
    pressed = m_kit.WithOperator([](const QString&) { return 2; }, [&]() { click(&dlg, "pushButton_ok"); });
    QCOMPARE(pressed, ids.mid(1));
    QCOMPARE(log.texts, QStringList{"光盘入库成功"});
    QVERIFY(!dlg.isVisible());
    QCOMPARE(m_kit.Scalar("select count(*) from disc_group where group_id in (?, ?, ?)", {ids.at(0), ids.at(1), ids.at(2)})
                 .toInt(),
             3);
}

void TestInsertDiscDialogRun::hostileInputsComeBackUnchanged_data()
{
    QTest::addColumn<QString>("text");
    const QStringList inputs = {
        QStringLiteral("O'Brien"),
        QStringLiteral("'; DROP TABLE disc_group; --"),
        QStringLiteral("\" OR \"1\"=\"1"),
        QStringLiteral("' OR '1'='1"),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QStringLiteral("100%_done"),
        QStringLiteral("a\\'b"),
        QStringLiteral("\\"),
        QStringLiteral("光盘组 '测试' \"双引号\""),
        QStringLiteral("line1\\nline2 (a literal backslash-n)"),
        QStringLiteral("tab\there"),
        QStringLiteral("comma, separated, value"),
        QStringLiteral("<b>html</b>&amp;"),
        QStringLiteral("😀 emoji"),
        QStringLiteral("Ünïcödé ß"),
        QStringLiteral("NUL-free but very long: ") + QString(4000, QChar(0x957F)),
        QStringLiteral(" leading and trailing blanks "),
        QStringLiteral("%1 %2 %n placeholders"),
        QStringLiteral("%s %d %x printf specifiers"),
        QStringLiteral("{\"json\": [1, 2]}"),
        QStringLiteral("/var/com.brantis.dc/../../etc/passwd"),
        QString(),
    };
    for (int i = 0; i < inputs.size(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i).arg(inputs.at(i).left(20)))) << inputs.at(i);
}

void TestInsertDiscDialogRun::hostileInputsComeBackUnchanged()
{
    QFETCH(QString, text);
    // The empty text is no name; it still goes in as keyword values.
    const QString name = text.isEmpty() ? QStringLiteral("空的关键字") : text;
    QInsertDiscDialog dlg;
    AppTestEnv::CBoxLog log;
    // The same text goes into all five keywords.
    CKit::AddDisc(dlg, name, QStringList({text, text, text, text, text}));
    QCOMPARE(dlg.Groups().size(), 1);
    const QString id = dlg.Groups().first()->m_strGroupId;
    QCOMPARE(cell(groupTable(&dlg), 0, 1), name);
    QCOMPARE(cell(discTable(&dlg), 0, 0), text);
    m_kit.WithOperator([](const QString&) { return 2; }, [&]() { click(&dlg, "pushButton_ok"); });
    QCOMPARE(log.texts, QStringList{"光盘入库成功"});

    QStringList keywords;
    std::unique_ptr<QDiscGroup> stored = m_kit.FromLibrary(id, name, &keywords);
    QVERIFY(stored);
    QCOMPARE(stored->m_strGroupName, name);
    // Read back, each keyword equals the input exactly, with nothing escaped, trimmed or cut
    // short.
    QCOMPARE(keywords, QStringList({text, text, text, text, text}));
    // The name is taken now, exactly as written.
    QInsertDiscDialog again;
    AppTestEnv::CBoxLog refused;
    groupCombo(&again)->setEditText(name);
    // A fresh dialog checks names against the library, so it refuses the stored name as a
    // duplicate.
    click(&again, "pushButton_new_group");
    QCOMPARE(refused.texts, QStringList{"重复的光盘组名称，请重新填写"});
}

// The library page's add button opens the dialog. A timer acts as the operator and cancels it,
// after which the page refreshes exactly once.
void TestInsertDiscDialogRun::putInButtonOpensDialogAndRefreshes()
{
    QDiscMgrWidget library;
    QSignalSpy refreshed(&library, &QDiscMgrWidget::sigRefrushed);
    QPointer<QInsertDiscDialog> opened;
    bool seen = false;
    // The click returns only after the dialog closes, so this timer runs inside the dialog's event
    // loop, every 20 ms.
    QTimer person;
    person.setInterval(20);
    connect(&person, &QTimer::timeout, this, [&]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QInsertDiscDialog*>(w);
            if (dlg && dlg->isVisible()) {
                opened = dlg;
                seen = true;
                // A failing QCOMPARE here returns only from the lambda, but the failure is still
                // recorded for the test.
                QCOMPARE(dlg->parentWidget(), &library);
                click(dlg, "pushButton_cancel");
            }
        }
    });
    person.start();
    library.OpButton()->findChild<QPushButton*>(QStringLiteral("pushButton_Add"))->click();
    person.stop();
    QVERIFY(seen);
    // The dialog was deleted by the time the click returned.
    QVERIFY(opened.isNull()); // gone with the slot that opened it
    QCOMPARE(refreshed.count(), 1);
}

QTEST_MAIN(TestInsertDiscDialogRun)
#include "tst_QInsertDiscDialogRun.moc"
