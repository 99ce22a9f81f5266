/*
 * Builds a collapsible panel: a 40-pixel title bar with a 16-pixel icon, a stretching title and a
 * glyph button, above a white body whose grid layout holds the owner's widgets. The expand flag
 * decides whether the body is visible, but SetIcon applies it only while the button is shown. An
 * event filter on the button and the title bar flips the flag and calls SetIcon again.
 */
#include "widgets/QAccordionWidget.h"

#include "widgets/QIconHelper.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {
const ushort kGlyphAngleDown = 0xF107;
const ushort kGlyphAngleRight = 0xF105;
const int kGlyphPointSize = 15;
} // namespace

QAccordionWidget::QAccordionWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("widget_accordion"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_pTitle = new QWidget(this);
    m_pTitle->setObjectName(QStringLiteral("accordion_widget_title"));
    m_pTitle->setFixedHeight(40);
    auto* titleLayout = new QHBoxLayout(m_pTitle);
    titleLayout->setSpacing(6);
    titleLayout->setContentsMargins(9, 9, 9, 9);

    m_pIcon = new QLabel(m_pTitle);
    m_pIcon->setObjectName(QStringLiteral("accordion_label_ico"));
    m_pIcon->setFixedSize(16, 16);
    // Any picture given to SetTitleIcon is scaled to the 16 x 16 label.
    m_pIcon->setScaledContents(true);
    titleLayout->addWidget(m_pIcon);

    m_pTitleLabel = new QLabel(m_pTitle);
    m_pTitleLabel->setObjectName(QStringLiteral("accordion_label_title"));
    titleLayout->addWidget(m_pTitleLabel, 1);

    m_pButton = new QLabel(m_pTitle);
    m_pButton->setObjectName(QStringLiteral("accordion_label_btn"));
    m_pButton->setFixedWidth(15);
    m_pButton->setCursor(Qt::PointingHandCursor);
    m_pButton->setAlignment(Qt::AlignCenter);
    titleLayout->addWidget(m_pButton);
    layout->addWidget(m_pTitle);

    m_pMain = new QWidget(this);
    m_pMain->setObjectName(QStringLiteral("accordion_widget_main"));
    // The #id selector matches only this widget, so the white background does not pass on to the
    // child widgets placed in the body.
    m_pMain->setStyleSheet(QStringLiteral("QWidget#accordion_widget_main{background: #FFFFFF;}"));
    m_pMainLayout = new QGridLayout(m_pMain);
    m_pMainLayout->setSpacing(6);
    m_pMainLayout->setContentsMargins(9, 9, 9, 9);
    layout->addWidget(m_pMain, 1);

    m_bExpandEnabled = true;
    // The button starts hidden, so the SetIcon call below returns early and the body stays
    // visible.
    setShowExpandEnabled(false);
    m_pButton->installEventFilter(this);
    m_pTitle->installEventFilter(this);
    SetIcon();
}

void QAccordionWidget::SetTitle(const QString& title)
{
    m_pTitleLabel->setText(title);
    // The icon stands for its section.
    m_pIcon->setAccessibleName(title.trimmed());
}

void QAccordionWidget::SetTitleFont(const QFont& font)
{
    m_pTitleLabel->setFont(font);
}

void QAccordionWidget::SetTitleIcon(const QString& path)
{
    m_pIcon->setPixmap(QPixmap(path));
}

void QAccordionWidget::setShowExpandEnabled(bool show)
{
    m_bShowExpandEnabled = show;
    m_pButton->setVisible(show);
}

void QAccordionWidget::setExpandEnabled(bool expand)
{
    m_bExpandEnabled = expand;
}

void QAccordionWidget::SetIcon()
{
    if (!m_bShowExpandEnabled)
        return;
    QIconHelper::SetIcon(m_pButton, QChar(m_bExpandEnabled ? kGlyphAngleDown : kGlyphAngleRight),
                         kGlyphPointSize);
    // The body follows the flag, shown when expanded and hidden when collapsed, with the down or
    // right glyph to match.
    m_pMain->setVisible(m_bExpandEnabled);
}

bool QAccordionWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A release on the button or a double-click on the title bar toggles the flag. While the
    // button is hidden the flag still flips, but SetIcon leaves the body as it is.
    const bool toggles = (watched == m_pButton && event->type() == QEvent::MouseButtonRelease) ||
                         (watched == m_pTitle && event->type() == QEvent::MouseButtonDblClick);
    if (toggles) {
        m_bExpandEnabled = !m_bExpandEnabled;
        SetIcon();
    }
    // The base filter returns false, so the event still reaches its target.
    return QWidget::eventFilter(watched, event);
}

void QAccordionWidget::paintEvent(QPaintEvent* /*event*/)
{
    // Lets style sheets paint this plain QWidget subclass.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
