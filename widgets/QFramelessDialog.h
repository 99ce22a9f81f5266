#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>

class QLabel;
class QPushButton;

// Base of every window of the client: a frameless dialog whose title bar is
// made of ordinary widgets of the derived form. Gives dragging by the title
// bar, maximise/restore to the available geometry of a screen, close and
// minimise buttons, and keys that never close a form by accident.
class QFramelessDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QFramelessDialog(QWidget* parent = nullptr);
    ~QFramelessDialog() override;

    // Called once by each derived constructor after its form is set up.
    // A dialog hands its title bar and close button (canMaximize false,
    // isMainWindow false, closeHides true); the main window all three
    // buttons with every flag true.
    void Init(QWidget* titleWidget, QPushButton* closeButton, QPushButton* maxButton = nullptr,
              QPushButton* minButton = nullptr, bool canMaximize = false, bool isMainWindow = false,
              bool closeHides = true);

    // Index of the screen under the cursor; -1 with fewer than two screens
    // or when no screen contains the cursor.
    static int GetScreenIndex();

    bool IsMaximized() const { return m_bMaximized; }
    QRect RestoreRect() const { return m_rcRestore; }

public slots:
    void sltClickMin();
    void sltClickMaxRestore();
    void sltCloseDialog();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    virtual void CloseDialog();

    // Escape no longer closes the window (the main window never closes on it).
    void SetEscapeIgnored(bool bIgnored) { m_bEscapeIgnored = bIgnored; }

    bool InTitleArea(const QPoint& pos) const;
    // Window title from the title bar's label, unless one was set on purpose.
    void SyncWindowTitle();

private:
    static QLabel* FindTitleLabel(QWidget* titleWidget);

    QLabel* m_pTitleLabel = nullptr;
    QString m_strLabelTitle;
    bool m_bDragging = false;
    QPoint m_ptDragOffset;
    QRect m_rcRestore;
    bool m_bCanMaximize = false;
    QPushButton* m_pCloseButton = nullptr;
    QPushButton* m_pMaxButton = nullptr;
    QPushButton* m_pMinButton = nullptr;
    QWidget* m_pTitleWidget = nullptr;
    bool m_bIsMainWindow = false;
    bool m_bEscapeIgnored = false;
    bool m_bCloseHides = true;
    bool m_bMaximized = false;
};
