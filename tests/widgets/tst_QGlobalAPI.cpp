/*
 * Checks that QGlobalAPI::ModifyComboBoxHeight gives a combo box a style sheet with a row
 * min-height while keeping a QListView as its view, and that the rows grow to it; the final call
 * passes a null combo box.
 */
#include "widgets/QGlobalAPI.h"

#include <QComboBox>
#include <QListView>
#include <QtTest>

class TestGlobalAPI : public QObject
{
    Q_OBJECT
private slots:
    void comboBoxRowHeight();
};

void TestGlobalAPI::comboBoxRowHeight()
{
    QComboBox combo;
    combo.addItems({QStringLiteral("信息"), QStringLiteral("警告"), QStringLiteral("错误")});
    combo.resize(120, 40);
    // The height passed is 40 - 10 = 30, which reappears as min-height: 30px.
    QGlobalAPI::ModifyComboBoxHeight(&combo, combo.height() - 10);
    QVERIFY(qobject_cast<QListView*>(combo.view()));
    QCOMPARE(combo.styleSheet(), QStringLiteral("QComboBox QAbstractItemView::item {min-height: 30px;}"));
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    QVERIFY(combo.view()->sizeHintForRow(0) >= 30);
    QCOMPARE(combo.count(), 3);
    QGlobalAPI::ModifyComboBoxHeight(nullptr, 30);
}

QTEST_MAIN(TestGlobalAPI)
#include "tst_QGlobalAPI.moc"
