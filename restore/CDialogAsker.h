#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// The restore tool's message boxes and its directory chooser. The default
// shows the standard Qt dialogs; tests install one that answers at once.
class CDialogAsker
{
public:
    enum MessageKind
    {
        Information,
        Warning,
    };

    virtual ~CDialogAsker();

    virtual QMessageBox::StandardButton
    Message(QWidget* pParent, MessageKind kind, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Empty when the chooser was cancelled.
    virtual QString ChooseDirectory(QWidget* pParent, const QString& title, const QString& startDir);

    // The asker in use; SetInstance(nullptr) goes back to the real one.
    // The caller keeps ownership of what it installs.
    static CDialogAsker* Instance();
    static void SetInstance(CDialogAsker* pAsker);
};
