/*
 * Implements a frameless dialog whose title bar and buttons are widgets that the derived form
 * hands in through Init. Init wires those buttons to hide, maximise/restore and close. The mouse
 * handlers move the window while a left-button drag that started in the title bar goes on, and a
 * drag on a maximised window first restores it under the cursor. m_bMaximized and the saved
 * m_rcRestore are shared by the button slot, the title-bar double-click and the drag. The window
 * title is taken from the bar's label at Init and on every show, unless it was set on purpose.
 */
#include "widgets/QFramelessDialog.h"

#include "widgets/QIconHelper.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>

QFramelessDialog::QFramelessDialog(QWidget* parent) : QDialog(parent)
{
    // These flags hold until Init replaces them without the min/max hints.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowModality(Qt::WindowModal);
    setFocusPolicy(Qt::ClickFocus);
    // Adds the corner QSizeGrip child looked up just below, so the frameless window can still be
    // resized.
    setSizeGripEnabled(true);
    // Spoken as what it is for.
    if (auto* grip = findChild<QSizeGrip*>())
        grip->setAccessibleName(QStringLiteral("调整大小"));
}

QFramelessDialog::~QFramelessDialog() = default;

void QFramelessDialog::Init(QWidget* titleWidget, QPushButton* closeButton, QPushButton* maxButton,
                            QPushButton* minButton, bool canMaximize, bool isMainWindow, bool closeHides)
{
    m_pTitleWidget = titleWidget;
    m_pCloseButton = closeButton;
    m_pMaxButton = maxButton;
    m_pMinButton = minButton;
    m_bCanMaximize = canMaximize;
    m_bIsMainWindow = isMainWindow;
    m_bCloseHides = closeHides;

    // Setting flags hides a window that is already visible. Init runs from the derived
    // constructor, before the first show, which avoids that.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);

    m_pTitleLabel = FindTitleLabel(titleWidget);
    // Needs m_pTitleLabel, so it comes after the lookup.
    SyncWindowTitle();

    if (m_pCloseButton) {
        m_pCloseButton->setFocusPolicy(Qt::ClickFocus);
        // The tooltip is set before the glyph so that SetIcon can turn it into the button's
        // accessible name.
        m_pCloseButton->setToolTip(QStringLiteral("关闭"));
        QIconHelper::SetIcon(m_pCloseButton, QChar(QIconHelper::GlyphClose));
        // A dialog closes through the virtual CloseDialog, and closeHides is ignored for dialogs.
        // The main window hides when closeHides is true and otherwise gets no close handler here.
        if (!m_bIsMainWindow)
            connect(m_pCloseButton, &QPushButton::clicked, this, &QFramelessDialog::sltCloseDialog);
        else if (m_bCloseHides)
            connect(m_pCloseButton, &QPushButton::clicked, this, &QWidget::hide);
    }
    if (m_pMaxButton) {
        m_pMaxButton->setFocusPolicy(Qt::ClickFocus);
        m_pMaxButton->setToolTip(QStringLiteral("最大化"));
        QIconHelper::SetIcon(m_pMaxButton, QChar(QIconHelper::GlyphMaximize));
        connect(m_pMaxButton, &QPushButton::clicked, this, &QFramelessDialog::sltClickMaxRestore);
    }
    if (m_pMinButton) {
        m_pMinButton->setFocusPolicy(Qt::ClickFocus);
        m_pMinButton->setToolTip(QStringLiteral("最小化"));
        QIconHelper::SetIcon(m_pMinButton, QChar(QIconHelper::GlyphMinimize));
        connect(m_pMinButton, &QPushButton::clicked, this, &QFramelessDialog::sltClickMin);
    }
}

QLabel* QFramelessDialog::FindTitleLabel(QWidget* titleWidget)
{
    if (!titleWidget)
        return nullptr;
    // findChild searches the whole subtree, so a label named label_title anywhere in the bar wins.
    if (auto* label = titleWidget->findChild<QLabel*>(QStringLiteral("label_title")))
        return label;
    // Otherwise the first label of the bar that shows words.
    const QList<QLabel*> labels = titleWidget->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        // Skips glyph labels that QIconHelper gave the icon font.
        if (!label->text().trimmed().isEmpty() && label->font().family() != QIconHelper::FontFamily())
            return label;
    }
    return nullptr;
}

void QFramelessDialog::SyncWindowTitle()
{
    // A window is known by its title to the desktop and to assistive
    // technology. A frameless form shows it in its own title label; a title
    // nobody set (or the form's class name the designer put there) follows
    // that label, a title set on purpose stays.
    if (!m_pTitleLabel)
        return;
    const QString current = windowTitle();
    // The current title is kept when it is neither the object name nor the label text set last
    // time. A designer title equal to objectName is replaced, while a setWindowTitle call from the
    // form wins.
    if (!current.isEmpty() && current != objectName() && current != m_strLabelTitle)
        return;
    const QString text = m_pTitleLabel->text().trimmed();
    if (text.isEmpty())
        return;
    // Remembered so the next sync can still tell this title from one set on purpose, and follow
    // later changes to the label.
    m_strLabelTitle = text;
    setWindowTitle(text);
}

void QFramelessDialog::showEvent(QShowEvent* event)
{
    SyncWindowTitle();
    QDialog::showEvent(event);
}

int QFramelessDialog::GetScreenIndex()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With one screen the caller falls back to the primary screen.
    if (screens.size() < 2)
        return -1;
    const QPoint cursor = QCursor::pos();
    for (int i = 0; i < screens.size(); ++i) {
        if (screens.at(i)->geometry().contains(cursor))
            return i;
    }
    return -1;
}

void QFramelessDialog::sltClickMin()
{
    // Hidden rather than minimised: the main window comes back through its tray icon.
    hide();
}

void QFramelessDialog::sltClickMaxRestore()
{
    if (m_bMaximized) {
        // Returns to the geometry saved when maximising, or to the one mouseMoveEvent moved under
        // the cursor.
        setGeometry(m_rcRestore);
        if (m_pMaxButton) {
            m_pMaxButton->setToolTip(QStringLiteral("最大化"));
            QIconHelper::SetIcon(m_pMaxButton, QChar(QIconHelper::GlyphMaximize));
        }
    } else {
        // Saved before resizing so that a restore can come back here.
        m_rcRestore = geometry();
        const int index = GetScreenIndex();
        const QList<QScreen*> screens = QGuiApplication::screens();
        QScreen* screen =
            (index >= 0 && index < screens.size()) ? screens.at(index) : QGuiApplication::primaryScreen();
        if (screen)
            setGeometry(screen->availableGeometry());
        if (m_pMaxButton) {
            m_pMaxButton->setToolTip(QStringLiteral("还原"));
            QIconHelper::SetIcon(m_pMaxButton, QChar(QIconHelper::GlyphRestore));
        }
    }
    // Flipped last, after both branches have read the old state.
    m_bMaximized = !m_bMaximized;
}

void QFramelessDialog::sltCloseDialog()
{
    CloseDialog();
}

void QFramelessDialog::CloseDialog()
{
    close();
}

bool QFramelessDialog::InTitleArea(const QPoint& pos) const
{
    // Without a title bar nothing counts as title area, so the window can be neither dragged nor
    // maximised by a double-click.
    if (!m_pTitleWidget)
        return false;
    // The title bar is taken to sit at the window's top-left corner.
    return QRect(0, 0, m_pTitleWidget->width(), m_pTitleWidget->height()).contains(pos);
}

void QFramelessDialog::mousePressEvent(QMouseEvent* event)
{
    if (isFullScreen()) {
        QDialog::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // The offset from the window's top-left to the cursor is kept for every left press; only a
        // press in the title area starts a drag.
        m_ptDragOffset = event->globalPos() - frameGeometry().topLeft();
        if (InTitleArea(event->pos()))
            m_bDragging = true;
    }
    // Accepted so the press does not pass on to a parent widget.
    event->accept();
}

void QFramelessDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (isFullScreen()) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = false;
    event->accept();
}

void QFramelessDialog::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Maximising by double-click needs the flag and both the max and min buttons, as the main
    // window passes them.
    if (!m_bCanMaximize || !m_pMaxButton || !m_pMinButton || isFullScreen()) {
        QDialog::mouseDoubleClickEvent(event);
        return;
    }
    if ((event->buttons() & Qt::LeftButton) && InTitleArea(event->pos()))
        sltClickMaxRestore();
    event->accept();
}

void QFramelessDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (isFullScreen()) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    // m_bDragging is set only by a left press in the title area and cleared on release.
    if ((event->buttons() & Qt::LeftButton) && m_bDragging) {
        const QPoint global = event->globalPos();
        if (!m_bMaximized) {
            move(global - m_ptDragOffset);
        } else {
            // Put the restored window under the cursor so that the cursor keeps
            // its proportional place in the title bar, then go on dragging it.
            const QPoint local = event->pos();
            // Maximised 1920 wide with the cursor at x 960 gives share 0.5, so an 800-wide restore
            // rect starts 400 pixels left of the cursor, its top at cursor y minus local y.
            const float share = static_cast<float>(local.x()) / static_cast<float>(qMax(1, width()));
            const int left = global.x() - static_cast<int>(share * static_cast<float>(m_rcRestore.width()));
            m_rcRestore.moveTopLeft(QPoint(left, global.y() - local.y()));
            sltClickMaxRestore();
            // Recomputed for the restored geometry, so later moves take the first branch without a
            // jump.
            m_ptDragOffset = global - frameGeometry().topLeft();
        }
    }
    event->accept();
}

void QFramelessDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Never let Return accept a form or press its default button.
        event->accept();
        return;
    case Qt::Key_Escape:
        // The main window, or a form that called SetEscapeIgnored(true), swallows Escape.
        // Otherwise QDialog handles it, which rejects the dialog.
        if (m_bIsMainWindow || m_bEscapeIgnored) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void QFramelessDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
}

bool QFramelessDialog::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    // Returning false lets Qt handle every native event itself.
    Q_UNUSED(eventType)
    Q_UNUSED(message)
    Q_UNUSED(result)
    return false;
}
