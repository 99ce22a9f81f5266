/*
 * Passes message boxes and directory choice to the standard Qt dialogs through a replaceable
 * object. Instance returns whatever SetInstance installed, or else a function-local default, so
 * callers always reach one object.
 */
#include "restore/CDialogAsker.h"

#include <QFileDialog>

namespace {
CDialogAsker* s_pAsker = nullptr;
}

CDialogAsker::~CDialogAsker() = default;

QMessageBox::StandardButton CDialogAsker::Message(QWidget* pParent, MessageKind kind, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    // Only Warning gets the warning box; any other kind falls through to the information box.
    if (kind == Warning)
        return QMessageBox::warning(pParent, title, text, buttons, defaultButton);
    return QMessageBox::information(pParent, title, text, buttons, defaultButton);
}

QString CDialogAsker::ChooseDirectory(QWidget* pParent, const QString& title, const QString& startDir)
{
    return QFileDialog::getExistingDirectory(pParent, title, startDir, QFileDialog::ShowDirsOnly);
}

CDialogAsker* CDialogAsker::Instance()
{
    static CDialogAsker s_real;
    // The installed asker wins over the default, which is created on first use.
    return s_pAsker ? s_pAsker : &s_real;
}

void CDialogAsker::SetInstance(CDialogAsker* pAsker)
{
    s_pAsker = pAsker;
}
