/*
 * Adds an empty state to QDateEdit. While the field is nullable, an invalid date, time or
 * datetime, or Backspace over fully selected text, makes it empty. m_bEmpty marks that state and
 * the getters then return invalid values. Because the base class keeps writing its value back, the
 * edit text is cleared again on show, on focus changes and on every paint. Typing a digit or
 * opening the calendar popup leaves the empty state at the current time.
 */
#include "widgets/QMyDateEdit.h"

#include "sdk/Clock.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>

QMyDateEdit::QMyDateEdit(QWidget* parent) : QDateEdit(parent) {}

void QMyDateEdit::setNullable(bool enable)
{
    if (m_bNullable == enable)
        return;
    m_bNullable = enable;
    if (!enable && m_bEmpty) {
        // A field that may no longer be empty shows its last value again.
        m_bEmpty = false;
        // Falls back to the value the base class still holds when none was saved.
        QDateEdit::setDateTime(m_dtBeforeEmpty.isValid() ? m_dtBeforeEmpty : QDateEdit::dateTime());
    }
    update();
}

QDateTime QMyDateEdit::dateTime() const
{
    return isEmpty() ? QDateTime() : QDateEdit::dateTime();
}

QDate QMyDateEdit::date() const
{
    return isEmpty() ? QDate() : QDateEdit::date();
}

QTime QMyDateEdit::time() const
{
    return isEmpty() ? QTime() : QDateEdit::time();
}

void QMyDateEdit::setDateTime(const QDateTime& dateTime)
{
    if (m_bNullable && !dateTime.isValid()) {
        SetEmpty();
        return;
    }
    m_bEmpty = false;
    QDateEdit::setDateTime(dateTime);
}

void QMyDateEdit::setDate(const QDate& date)
{
    if (m_bNullable && !date.isValid()) {
        SetEmpty();
        return;
    }
    m_bEmpty = false;
    QDateEdit::setDate(date);
}

void QMyDateEdit::setTime(const QTime& time)
{
    if (m_bNullable && !time.isValid()) {
        SetEmpty();
        return;
    }
    m_bEmpty = false;
    QDateEdit::setTime(time);
}

void QMyDateEdit::SetEmpty()
{
    // Saved only when entering the empty state, so repeated calls keep the value from before the
    // first one.
    if (!m_bEmpty)
        m_dtBeforeEmpty = QDateEdit::dateTime();
    m_bEmpty = true;
    ClearEditText();
    update();
}

void QMyDateEdit::StartFromNow()
{
    // The clock's reading is taken as seconds since the epoch and converted to local time.
    setDateTime(QDateTime::fromSecsSinceEpoch(qint64(ZKBSdk::CClock::Now())));
}

void QMyDateEdit::ClearEditText()
{
    if (!lineEdit() || lineEdit()->text().isEmpty())
        return;
    // Unseen by the spin box: it would read the empty text as a new value.
    const QSignalBlocker blocker(lineEdit());
    lineEdit()->clear();
}

QSize QMyDateEdit::sizeHint() const
{
    const QSize size = QDateEdit::sizeHint();
    return QSize(size.width() + 3, size.height());
}

QSize QMyDateEdit::minimumSizeHint() const
{
    const QSize size = QDateEdit::minimumSizeHint();
    return QSize(size.width() + 3, size.height());
}

void QMyDateEdit::showEvent(QShowEvent* event)
{
    QDateEdit::showEvent(event);
    if (isEmpty())
        ClearEditText();
}

void QMyDateEdit::focusInEvent(QFocusEvent* event)
{
    QDateEdit::focusInEvent(event);
    if (isEmpty())
        ClearEditText();
}

void QMyDateEdit::focusOutEvent(QFocusEvent* event)
{
    // The spin box writes its value back into the text on leaving.
    QDateEdit::focusOutEvent(event);
    if (isEmpty())
        ClearEditText();
}

void QMyDateEdit::paintEvent(QPaintEvent* event)
{
    if (isEmpty())
        ClearEditText();
    QDateEdit::paintEvent(event);
}

void QMyDateEdit::keyPressEvent(QKeyEvent* event)
{
    if (!m_bNullable) {
        QDateEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // The digit is passed on after StartFromNow, so it edits the current section of today's date
    // instead of being lost.
    if (m_bEmpty && key >= Qt::Key_0 && key <= Qt::Key_9) {
        StartFromNow();
    } else if (m_bEmpty && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
        // No sections to walk through: focus moves on like any widget.
        QWidget::focusNextPrevChild(key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    } else if (key == Qt::Key_Backspace && lineEdit()) {
        const QLineEdit* edit = lineEdit();
        // Only a full selection empties the field; Backspace inside a section keeps the base
        // behaviour.
        if (!edit->text().isEmpty() && edit->selectedText() == edit->text()) {
            SetEmpty();
            event->accept();
            return;
        }
    }
    QDateEdit::keyPressEvent(event);
}

void QMyDateEdit::mousePressEvent(QMouseEvent* event)
{
    QDateEdit::mousePressEvent(event);
    // Checked after the base handler has opened the popup, so the calendar starts at today.
    if (isEmpty() && calendarPopup() && calendarWidget() && calendarWidget()->isVisible())
        StartFromNow();
}

bool QMyDateEdit::focusNextPrevChild(bool next)
{
    // QDateEdit's version steps through the date sections. An empty field has none, so focus moves
    // to the next widget.
    if (isEmpty())
        return QWidget::focusNextPrevChild(next);
    return QDateEdit::focusNextPrevChild(next);
}

QValidator::State QMyDateEdit::validate(QString& input, int& pos) const
{
    // The cleared text would not parse as a date, so it is accepted while the field is empty.
    if (isEmpty())
        return QValidator::Acceptable;
    return QDateEdit::validate(input, pos);
}
