// The slot tile and the three operation buttons.
#include "AppTestEnv.h"

#include "model/DiscPos.h"
#include "pages/QDiscPosWidget.h"
#include "pages/QOpButton.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Qt Test case for QDiscPosWidget and QOpButton; each data-driven slot runs once for every row its
// matching _data function adds.
class TestOpWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test function, passing the process name to AppTestEnv.
    void initTestCase() { AppTestEnv::InitProcess("tst_OpWidgets"); }

    void tileShowsPosition_data();
    void tileShowsPosition();
    void buttonAsksForItsDialog_data();
    void buttonAsksForItsDialog();
};

void TestOpWidgets::tileShowsPosition_data()
{
    QTest::addColumn<int>("cabinet");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::newRow("small") << 1 << 2 << 3;
    // Both a row of zero and a column past 100 must come back as plain decimal text.
    QTest::newRow("large and zero") << 12 << 0 << 108;
}

void TestOpWidgets::tileShowsPosition()
{
    QFETCH(int, cabinet);
    QFETCH(int, row);
    QFETCH(int, col);

    QDiscPos* pos = new QDiscPos(cabinet, row, col);
    QDiscPosWidget tile(pos);
    // The tile copies what it shows: the position may go first.
    delete pos;
    // Labels are found by object name, so a renamed label makes findChild return null and the test
    // crashes on the dereference instead of failing a comparison.
    const auto label = [&](const char* name) { return tile.findChild<QLabel*>(QLatin1String(name)); };
    QCOMPARE(label("label_cabinet")->text(), QString::number(cabinet));
    QCOMPARE(label("label_row")->text(), QString::number(row));
    QCOMPARE(label("label_col")->text(), QString::number(col));
    // The cabinet label must hold its number yet stay hidden, while row and column are shown; the
    // cabinet still appears in the accessible name.
    QVERIFY(label("label_cabinet")->isHidden());
    QVERIFY(!label("label_row")->isHidden());
    QVERIFY(!label("label_col")->isHidden());
    // For the "small" row the name is built from 1, 2 and 3 in that order.
    QCOMPARE(tile.accessibleName(),
             QStringLiteral("%1号光盘柜 第%2层 第%3列").arg(cabinet).arg(row).arg(col));

    // A null position is accepted, and the row label is left empty.
    QDiscPosWidget empty(nullptr);
    QVERIFY(empty.findChild<QLabel*>(QStringLiteral("label_row"))->text().isEmpty());
}

void TestOpWidgets::buttonAsksForItsDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("signal"); // 0 add, 1 lend, 2 revert
    // The leading spaces are part of the button text; the accessible name must be that text
    // trimmed.
    QTest::newRow("put in") << "pushButton_Add"
                            << "  入库" << 0;
    QTest::newRow("take out") << "pushButton_Lend"
                              << "  出库" << 1;
    QTest::newRow("return") << "pushButton_Revert"
                            << "  还库" << 2;
}

void TestOpWidgets::buttonAsksForItsDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(int, signal);

    QOpButton buttons;
    QSignalSpy add(&buttons, &QOpButton::sigAdd);
    QSignalSpy lend(&buttons, &QOpButton::sigLend);
    QSignalSpy revert(&buttons, &QOpButton::sigRevert);
    QPushButton* pushButton = buttons.findChild<QPushButton*>(button);
    QVERIFY(pushButton);
    QCOMPARE(pushButton->text(), text);
    QCOMPARE(pushButton->accessibleName(), text.trimmed());
    QVERIFY(!pushButton->icon().isNull());
    QVERIFY(pushButton->isFlat());

    // The click is made on a shown, exposed window, as a user's click would be.
    buttons.show();
    QVERIFY(QTest::qWaitForWindowExposed(&buttons));
    QTest::mouseClick(pushButton, Qt::LeftButton);
    // All three counts are compared at once: each bool becomes 0 or 1, so signal 1 expects {0, 1,
    // 0}, and a missing, wrong or extra signal fails.
    QCOMPARE(QList<int>({add.count(), lend.count(), revert.count()}),
             QList<int>({signal == 0, signal == 1, signal == 2}));
}

QTEST_MAIN(TestOpWidgets)
#include "tst_OpWidgets.moc"
