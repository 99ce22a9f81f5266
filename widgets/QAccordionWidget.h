#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;

// Collapsible panel: a title bar with an icon, a title and an optional
// expand button above a body that the owner fills through ContentLayout().
class QAccordionWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool ShowExpandEnabled READ isShowExpandEnabled WRITE setShowExpandEnabled)
    Q_PROPERTY(bool ExpandEnabled READ isExpandEnabled WRITE setExpandEnabled)
public:
    explicit QAccordionWidget(QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    void SetTitleFont(const QFont& font);
    // The icon label shows the picture of that file or resource.
    void SetTitleIcon(const QString& path);

    void setShowExpandEnabled(bool show);
    bool isShowExpandEnabled() const { return m_bShowExpandEnabled; }
    // Only stores the flag; SetIcon() applies it.
    void setExpandEnabled(bool expand);
    bool isExpandEnabled() const { return m_bExpandEnabled; }

    // Shows the expand state on the button and the body (nothing while the
    // button is hidden).
    void SetIcon();

    // The body and its grid layout, for the owner's content.
    QWidget* ContentWidget() const { return m_pMain; }
    QGridLayout* ContentLayout() const { return m_pMainLayout; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bShowExpandEnabled = false;
    bool m_bExpandEnabled = true;
    QWidget* m_pTitle = nullptr;
    QLabel* m_pIcon = nullptr;
    QLabel* m_pTitleLabel = nullptr;
    QLabel* m_pButton = nullptr;
    QWidget* m_pMain = nullptr;
    QGridLayout* m_pMainLayout = nullptr;
};
