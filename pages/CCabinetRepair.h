#pragma once

#include <QSqlDatabase>
#include <QString>

// The client's own repairs of the slot records in the cabinet database:
// the data repair of the system settings dialog and the correction of one
// slot. Each runs in one transaction, so a failing statement leaves the
// slots as they were.
class CCabinetRepair
{
public:
    // Data repair on a connection of pool 2: retires the positions of disc
    // groups that are gone, then recomputes every filled slot of the live
    // cabinets from the positions left. False (nothing changed, the reason
    // in *pError) when the database cannot be opened or a statement fails.
    static bool RepairData(QString* pError = nullptr);

    // The two steps of the repair, on a connection inside the caller's
    // transaction.
    static bool updateCabinetPositionStatus(QSqlDatabase& db, QString* pError = nullptr);
    static bool updateCabinetStatus(QSqlDatabase& db, QString* pError = nullptr);
    static bool setCabinetStatus(QSqlDatabase& db, const QString& strPacketType, int nFull, int nDiscs,
                                 const QString& strSlotGuid, QString* pError = nullptr);

    // Sets the package type, disc count and fill state of the slot at
    // row/col of a cabinet connection. *pRows gets the number of slots
    // changed (0 when there is no such slot).
    static bool CorrectSlot(const QString& strCabinetGuid, int nRow, int nCol, int nDiscs,
                            const QString& strPacketType, int* pRows = nullptr, QString* pError = nullptr);
};
