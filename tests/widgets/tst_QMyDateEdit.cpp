/*
 * Tests QMyDateEdit, a date edit that can be made nullable. When it is nullable, an invalid date,
 * time or date-time empties the field instead of being refused, and the last valid date comes back
 * when nullable is turned off. initTestCase pins the clock through ZKBSdk::CClock::SetNowFunction,
 * so the date that an empty field starts from on typing or opening the calendar is known;
 * cleanupTestCase clears the hook. Further tests cover Backspace, Tab, validation, repainting and
 * size hints.
 */
#include "sdk/Clock.h"
#include "widgets/QMyDateEdit.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// "Now" for the edit: 2024-05-06 10:20:30 UTC (tests run with TZ=UTC).
const QDateTime kNow(QDate(2024, 5, 6), QTime(10, 20, 30), Qt::UTC);

QLineEdit* EditOf(QMyDateEdit& edit)
{
    // QAbstractSpinBox keeps its text in a child QLineEdit, and the tests read the visible text
    // through it.
    return edit.findChild<QLineEdit*>();
}

} // namespace

class TestMyDateEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void invalidValueEmptiesWhenNullable_data();
    void invalidValueEmptiesWhenNullable();
    void notNullableKeepsValue();
    void validValueLeavesEmpty();
    void switchingNullableOff();
    void digitStartsFromToday();
    void openingTheCalendarStartsFromToday();
    void backspace_data();
    void backspace();
    void tabLeavesEmptyField();
    void emptyFieldValidates();
    void paintKeepsFieldEmpty();
    void sizeHintsAreWider();
};

void TestMyDateEdit::initTestCase()
{
    // Returns the pinned moment as seconds since the epoch; under TZ=UTC, today for the edit is
    // 2024-05-06.
    ZKBSdk::CClock::SetNowFunction([] { return time_t(kNow.toSecsSinceEpoch()); });
}

void TestMyDateEdit::cleanupTestCase()
{
    // Clears the hook set in initTestCase.
    ZKBSdk::CClock::SetNowFunction(nullptr);
}

void TestMyDateEdit::invalidValueEmptiesWhenNullable_data()
{
    QTest::addColumn<QString>("how");
    // Each row clears the value through a different entry point, and all must end in the same
    // empty state.
    QTest::newRow("setDate") << "setDate";
    QTest::newRow("setDateTime") << "setDateTime";
    QTest::newRow("setTime") << "setTime";
    QTest::newRow("date property") << "date";
    QTest::newRow("dateTime property") << "dateTime";
}

void TestMyDateEdit::invalidValueEmptiesWhenNullable()
{
    QFETCH(QString, how);
    QMyDateEdit edit;
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // A valid date is set before nullable turns on, so the empty state is reached from a value.
    edit.setDate(QDate(2023, 1, 2));
    edit.setNullable(true);
    QVERIFY(edit.isNullable());
    QVERIFY(!edit.isEmpty());

    if (how == QLatin1String("setDate"))
        edit.setDate(QDate());
    else if (how == QLatin1String("setDateTime"))
        edit.setDateTime(QDateTime());
    else if (how == QLatin1String("setTime"))
        edit.setTime(QTime());
    else if (how == QLatin1String("date"))
        QVERIFY(edit.setProperty("date", QDate()));
    else
        QVERIFY(edit.setProperty("dateTime", QDateTime()));

    QVERIFY(edit.isEmpty());
    QVERIFY(!edit.date().isValid());
    QVERIFY(!edit.dateTime().isValid());
    QVERIFY(!edit.time().isValid());
    QVERIFY(!edit.property("date").toDate().isValid());
    // Empty covers the visible text too, not only the accessors.
    QCOMPARE(EditOf(edit)->text(), QString());
}

void TestMyDateEdit::notNullableKeepsValue()
{
    QMyDateEdit edit;
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit.setDate(QDate(2023, 1, 2));
    // Without nullable, the invalid date is ignored and the old value stays, as in a plain
    // QDateEdit.
    edit.setDate(QDate());
    QVERIFY(!edit.isEmpty());
    QCOMPARE(edit.date(), QDate(2023, 1, 2));
    QCOMPARE(EditOf(edit)->text(), QStringLiteral("2023-01-02"));
}

void TestMyDateEdit::validValueLeavesEmpty()
{
    QMyDateEdit edit;
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit.setNullable(true);
    edit.setDate(QDate(2023, 1, 2));
    edit.setDate(QDate());
    // The same date as before the field was emptied shows again.
    edit.setDate(QDate(2023, 1, 2));
    QVERIFY(!edit.isEmpty());
    QCOMPARE(edit.date(), QDate(2023, 1, 2));
    QCOMPARE(EditOf(edit)->text(), QStringLiteral("2023-01-02"));
    // The same holds through setDateTime: emptying and then setting a new date-time shows the new
    // value.
    edit.setDateTime(QDateTime());
    edit.setDateTime(QDateTime(QDate(2022, 3, 4), QTime(0, 0)));
    QCOMPARE(edit.date(), QDate(2022, 3, 4));
}

void TestMyDateEdit::switchingNullableOff()
{
    QMyDateEdit edit;
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit.setDate(QDate(2023, 1, 2));
    edit.setNullable(true);
    edit.setDate(QDate());
    // Turning nullable off brings back the date held before the field was emptied, 2023-01-02
    // here.
    edit.setNullable(false);
    QVERIFY(!edit.isEmpty());
    QCOMPARE(edit.date(), QDate(2023, 1, 2));
    QCOMPARE(EditOf(edit)->text(), QStringLiteral("2023-01-02"));
}

void TestMyDateEdit::digitStartsFromToday()
{
    QMyDateEdit edit;
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit.setDate(QDate(2000, 1, 1));
    edit.setNullable(true);
    edit.setDate(QDate());
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));

    // A letter does not leave the empty state.
    QTest::keyClick(&edit, Qt::Key_A);
    QVERIFY(edit.isEmpty());

    // A digit leaves the empty state: the field is filled with today, and the digit then lands in
    // one section.
    QTest::keyClick(&edit, Qt::Key_6);
    QVERIFY(!edit.isEmpty());
    const QDate date = edit.date();
    QVERIFY(date.isValid());
    // Started from today; the digit then edits one section of it.
    const int matching = int(date.year() == 2024) + int(date.month() == 5) + int(date.day() == 6);
    QVERIFY2(matching >= 2, qPrintable(date.toString(Qt::ISODate)));
    QVERIFY(!EditOf(edit)->text().isEmpty());
}

void TestMyDateEdit::openingTheCalendarStartsFromToday()
{
    QMyDateEdit edit;
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit.setCalendarPopup(true);
    edit.setNullable(true);
    edit.setDate(QDate());
    edit.resize(160, 30);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));

    // A press in the text leaves the field empty.
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(10, 15));
    QVERIFY(edit.isEmpty());
    // A press on the arrow opens the calendar on today's date.
    QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit.width() - 6, 15));
    // Polls, because the popup appears only after events are processed.
    QTRY_VERIFY(edit.calendarWidget()->isVisible());
    QVERIFY(!edit.isEmpty());
    QCOMPARE(edit.date(), kNow.date());
    // Closes the popup window so that it does not outlive the edit.
    edit.calendarWidget()->window()->close();
}

void TestMyDateEdit::backspace_data()
{
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<bool>("nullable");
    QTest::addColumn<bool>("empty");
    // Backspace empties the field only when the whole text is selected and nullable is on;
    // otherwise it edits as usual.
    QTest::newRow("all selected") << true << true << true;
    QTest::newRow("part selected") << false << true << false;
    QTest::newRow("all selected, not nullable") << true << false << false;
}

void TestMyDateEdit::backspace()
{
    QFETCH(bool, selectAll);
    QFETCH(bool, nullable);
    QFETCH(bool, empty);

    QMyDateEdit edit;
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit.setDate(QDate(2023, 1, 2));
    edit.setNullable(nullable);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QLineEdit* line = EditOf(edit);
    if (selectAll)
        line->selectAll();
    else
        line->setSelection(8, 2); // the day
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.isEmpty(), empty);
    if (empty) {
        QCOMPARE(line->text(), QString());
        QVERIFY(!edit.date().isValid());
    } else {
        QVERIFY(edit.date().isValid());
        QVERIFY(!line->text().isEmpty());
    }
}

void TestMyDateEdit::tabLeavesEmptyField()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QMyDateEdit(&window);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setDate(QDate(2023, 1, 2));
    edit->setNullable(true);
    edit->setDate(QDate());
    // The spy is created after emptying, so any dateChanged it counts would come from the Tab.
    QSignalSpy changed(edit, &QDateTimeEdit::dateChanged);
    auto* next = new QPushButton(QStringLiteral("next"), &window);
    layout->addWidget(edit);
    layout->addWidget(next);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    // With the field empty, Tab moves focus to the next widget at once instead of stepping through
    // sections.
    QTest::keyClick(edit, Qt::Key_Tab);
    QTRY_VERIFY(next->hasFocus());
    // Leaving the empty field neither fills it nor reports a date.
    QVERIFY(edit->isEmpty());
    QVERIFY(!edit->date().isValid());
    QCOMPARE(edit->findChild<QLineEdit*>()->text(), QString());
    QCOMPARE(changed.count(), 0);
    // Turning nullable off shows that the old date survived the focus change; nullable is switched
    // back on for the next part.
    edit->setNullable(false);
    QCOMPARE(edit->date(), QDate(2023, 1, 2));
    edit->setNullable(true);

    // With a value, Tab first walks the date sections.
    edit->setDate(QDate(2023, 1, 2));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // From the year, Tab moves to the month and focus stays in the edit.
    edit->setCurrentSection(QDateTimeEdit::YearSection);
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(edit->hasFocus());
    QCOMPARE(edit->currentSection(), QDateTimeEdit::MonthSection);
}

void TestMyDateEdit::emptyFieldValidates()
{
    QMyDateEdit edit;
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit.setNullable(true);
    QString text = QStringLiteral("no date");
    int pos = 0;
    // With a value, junk text is refused ...
    QVERIFY(static_cast<QAbstractSpinBox&>(edit).validate(text, pos) != QValidator::Acceptable);
    // ... while empty, anything is fine.
    edit.setDate(QDate());
    // The cast only makes validate callable, since QDateTimeEdit declares it protected while
    // QAbstractSpinBox declares it public; the virtual call still reaches the edit's own override.
    QCOMPARE(static_cast<QAbstractSpinBox&>(edit).validate(text, pos), QValidator::Acceptable);
    QString none;
    // An empty string is accepted too while the field is empty.
    QCOMPARE(static_cast<QAbstractSpinBox&>(edit).validate(none, pos), QValidator::Acceptable);
}

void TestMyDateEdit::paintKeepsFieldEmpty()
{
    QMyDateEdit edit;
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit.setNullable(true);
    edit.setDate(QDate());
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // Text that reappears (focus changes, style updates) is cleared again.
    EditOf(edit)->setText(QStringLiteral("2023-01-02"));
    // repaint paints at once, so the paint handling clears the text before the check.
    edit.repaint();
    QCOMPARE(EditOf(edit)->text(), QString());
    QVERIFY(edit.isEmpty());
    edit.hide();
    EditOf(edit)->setText(QStringLiteral("2023-01-02"));
    // Showing again clears the text that was set while hidden.
    edit.show();
    QCOMPARE(EditOf(edit)->text(), QString());
}

void TestMyDateEdit::sizeHintsAreWider()
{
    QMyDateEdit mine;
    QDateEdit plain;
    mine.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    plain.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The only difference from a plain QDateEdit with the same format is 3 extra pixels of width
    // in both hints.
    QCOMPARE(mine.sizeHint(), plain.sizeHint() + QSize(3, 0));
    QCOMPARE(mine.minimumSizeHint(), plain.minimumSizeHint() + QSize(3, 0));
}

QTEST_MAIN(TestMyDateEdit)
#include "tst_QMyDateEdit.moc"
