#pragma once

#include <QSqlDatabase>
#include <QString>

// Access to the cabinet database that the cabinet service keeps: where it
// lives, the fill-state rule of its slots and the client's own multi-table
// writes. The client never creates or alters tables in it.
class CCabinetDb
{
public:
    // The cabinet database file (see ZKBSdk::CPathConfig::CabinetDbPath).
    static QString DbPath();
    // Points pool 2 at the cabinet database file; every borrower of pool 2
    // gets connections to it afterwards.
    static void InitPool();

    // Fill state of a slot holding putinDisc discs of capacity capacity:
    // 0 empty, 1 partly filled, 2 full.
    static int FillState(int putinDisc, int capacity);

    // Soft-deletes a disc group: its keywords, releases its slots, its
    // positions, its discs and the group, all or nothing. False when the
    // database could not be opened or a step failed (nothing is changed then).
    static bool DeleteDiscGroup(const QString& groupId);
    // The same on a connection the caller holds (must not be inside a
    // transaction already).
    static bool DeleteDiscGroup(QSqlDatabase& db, const QString& groupId);

    enum FILL_STATE
    {
        FILL_EMPTY = 0,
        FILL_PART = 1,
        FILL_FULL = 2,
    };
};
