#pragma once

#include <QDialog>
#include <QPoint>

#include <functional>

namespace Ui {
class QMyMessageBox;
}

// The application's message box: a small frameless modal dialog with an
// icon chosen by the style sheet, a title, the message and OK/Cancel.
class QMyMessageBox : public QDialog
{
    Q_OBJECT

public:
    // Kinds of SetMessage; other values change only the message text.
    enum MessageKind
    {
        MSG_INFORMATION = 0,
        MSG_QUESTION = 1,
        MSG_ERROR = 2,
        MSG_INFORMATION_EX = 3,
    };

    explicit QMyMessageBox(QWidget* parent = nullptr);
    ~QMyMessageBox() override;

    static void information(QWidget* parent, const QString& text);
    // 1 when OK was pressed, else 0.
    static int question(QWidget* parent, const QString& text);
    static void error(QWidget* parent, const QString& text);
    // An information box with Cancel: 1 when OK was pressed, else 0.
    static int informationEx(QWidget* parent, const QString& text);

    void SetMessage(const QString& text, int kind);

    QString Text() const;
    QString Title() const;
    // Kind last set by SetMessage with a known kind, -1 before.
    int Kind() const { return m_nKind; }

    // Test seam: while a hook is set, the static functions build and fill
    // the box as usual but call the hook instead of running it; the hook's
    // return value is the box's result. An empty hook restores exec().
    using AnswerHook = std::function<int(QMyMessageBox& box)>;
    static void SetAnswerHook(AnswerHook hook);

public slots:
    void sltOk();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static int Run(QWidget* parent, const QString& text, int kind);

    Ui::QMyMessageBox* ui;
    bool m_bDragging = false;
    QPoint m_ptDragOffset;
    int m_nKind = -1;
};
