#pragma once

class QComboBox;

// Small helpers shared by the pages and dialogs.
class QGlobalAPI
{
public:
    // Gives the combo box a list-view popup whose rows are at least height
    // pixels high (callers pass the box's own height less 10).
    static void ModifyComboBoxHeight(QComboBox* comboBox, int height);
};
