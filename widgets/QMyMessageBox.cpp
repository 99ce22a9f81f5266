/*
 * Builds and runs the application's frameless modal message box. Each static helper goes through
 * Run, which makes a box on the stack and fills it with SetMessage. Run then either executes the
 * box modally or hands it to the process-wide answer hook, whose return value becomes the result.
 * SetMessage picks the title, whether Cancel is visible, and the MessageType property that the
 * style sheet reads. The three mouse handlers share m_bDragging and m_ptDragOffset so the window
 * can be dragged by its title widget.
 */
#include "widgets/QMyMessageBox.h"

#include "ui_QMyMessageBox.h"
#include "widgets/QIconHelper.h"

#include <QMouseEvent>
#include <QStyle>

namespace {
// A function-local static, built on first use, holds the single hook that every call of Run reads.
QMyMessageBox::AnswerHook& answerHook()
{
    static QMyMessageBox::AnswerHook s_hook;
    return s_hook;
}
} // namespace

// The window is frameless, so the box supplies its own close button and title-bar dragging. Cancel
// and the close button only close the box; they never accept it, so exec() does not return
// Accepted through them.
QMyMessageBox::QMyMessageBox(QWidget* parent) : QDialog(parent), ui(new Ui::QMyMessageBox)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    QIconHelper::SetIcon(ui->menuButton_Close, QChar(QIconHelper::GlyphClose));

    connect(ui->btnOk, &QPushButton::clicked, this, &QMyMessageBox::sltOk);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->menuButton_Close, &QPushButton::clicked, this, &QWidget::close);
}

QMyMessageBox::~QMyMessageBox()
{
    delete ui;
}

// An unknown kind leaves type null, so only the message text changes; the title, the Cancel button
// and Kind() keep their values. For example, SetMessage("x", 7) on a new box leaves Kind() at -1.
void QMyMessageBox::SetMessage(const QString& text, int kind)
{
    const char* type = nullptr;
    QString title;
    bool showCancel = true;
    switch (kind) {
    case MSG_INFORMATION:
        type = "information";
        title = QStringLiteral("提示");
        showCancel = false;
        break;
    case MSG_QUESTION:
        type = "question";
        title = QStringLiteral("询问");
        break;
    case MSG_ERROR:
        type = "error";
        title = QStringLiteral("错误");
        showCancel = false;
        break;
    case MSG_INFORMATION_EX:
        type = "information";
        title = QStringLiteral("提示");
        break;
    default:
        break;
    }
    if (type) {
        m_nKind = kind;
        ui->label_MessageType->setProperty("MessageType", QString::fromLatin1(type));
        // Re-polish so that the style sheet picks the icon of the new value.
        ui->label_MessageType->style()->unpolish(ui->label_MessageType);
        ui->label_MessageType->style()->polish(ui->label_MessageType);
        // Information and error boxes hide Cancel, while question and informationEx keep it so
        // that the caller can tell OK from Cancel.
        ui->btnCancel->setVisible(showCancel);
        ui->label_title->setText(title);
        setWindowTitle(title);
    }
    ui->labInfo->setText(text);
}

QString QMyMessageBox::Text() const
{
    return ui->labInfo->text();
}

QString QMyMessageBox::Title() const
{
    return ui->label_title->text();
}

void QMyMessageBox::SetAnswerHook(AnswerHook hook)
{
    answerHook() = std::move(hook);
}

int QMyMessageBox::Run(QWidget* parent, const QString& text, int kind)
{
    QMyMessageBox box(parent);
    box.SetMessage(text, kind);
    // Copied so that a hook may replace itself while it runs.
    const AnswerHook hook = answerHook();
    // With a hook set, the box is never shown. The hook can read Text(), Title() and Kind(), and
    // its return value stands in for exec()'s result.
    if (hook)
        return hook(box);
    return box.exec();
}

void QMyMessageBox::information(QWidget* parent, const QString& text)
{
    Run(parent, text, MSG_INFORMATION);
}

int QMyMessageBox::question(QWidget* parent, const QString& text)
{
    // Any result other than Accepted, including any other value a hook returns, maps to 0.
    return Run(parent, text, MSG_QUESTION) == QDialog::Accepted ? 1 : 0;
}

void QMyMessageBox::error(QWidget* parent, const QString& text)
{
    Run(parent, text, MSG_ERROR);
}

int QMyMessageBox::informationEx(QWidget* parent, const QString& text)
{
    return Run(parent, text, MSG_INFORMATION_EX) == QDialog::Accepted ? 1 : 0;
}

void QMyMessageBox::sltOk()
{
    // done() sets Accepted as the result that exec() returns.
    done(QDialog::Accepted);
    close();
}

void QMyMessageBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The offset is taken on every left press. The rectangle starts at the box's origin with the
    // title widget's size, so only presses in that top-left area start a drag.
    m_ptDragOffset = event->globalPos() - frameGeometry().topLeft();
    const QWidget* title = ui->widget_title;
    if (QRect(0, 0, title->width(), title->height()).contains(event->pos()))
        m_bDragging = true;
    event->accept();
}

void QMyMessageBox::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_bDragging)
        move(event->globalPos() - m_ptDragOffset);
    event->accept();
}

void QMyMessageBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A release of any button ends the drag.
    m_bDragging = false;
    event->accept();
}
