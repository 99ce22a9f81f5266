#pragma once

#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QTime>

// A date edit that may be empty: while nullable, an invalid value empties
// the field and reads back as an invalid value (an open search bound).
class QMyDateEdit : public QDateEdit
{
    Q_OBJECT
    Q_PROPERTY(QDateTime dateTime READ dateTime WRITE setDateTime USER true)
    Q_PROPERTY(QDate date READ date WRITE setDate)
    Q_PROPERTY(QTime time READ time WRITE setTime)
    Q_PROPERTY(bool nullable READ isNullable WRITE setNullable)
public:
    explicit QMyDateEdit(QWidget* parent = nullptr);

    void setNullable(bool enable);
    bool isNullable() const { return m_bNullable; }
    // Whether the field is empty now (only while nullable).
    bool isEmpty() const { return m_bNullable && m_bEmpty; }

    QDateTime dateTime() const;
    QDate date() const;
    QTime time() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setDateTime(const QDateTime& dateTime);
    void setDate(const QDate& date);
    void setTime(const QTime& time);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    QValidator::State validate(QString& input, int& pos) const override;

private:
    // Empties the field (nullable only).
    void SetEmpty();
    // Leaves the empty state with the current date and time.
    void StartFromNow();
    // Clears text that the base class put back while empty.
    void ClearEditText();

    bool m_bNullable = false;
    bool m_bEmpty = false;
    QDateTime m_dtBeforeEmpty; // the value when the field was emptied
};
