#pragma once

#include <QString>
#include <QVector>

// One slot of a cabinet as the allocator sees it.
struct _SLOT_STATE
{
    QString strSlotGuid;
    int nRow = 0;
    int nCol = 0;
    QString strPacketType; // empty for an empty slot
    int nPutinDisc = 0;
};

// Discs of a group assigned to one slot.
struct _SLOT_ALLOC
{
    int nSlot = 0;  // index into the candidate list
    int nDiscs = 0; // discs of the group that go into that slot
};

// Chooses the slots of a put-in within one cabinet.
//
// Without merging the group gets slot_count empty slots (at least one),
// filled in slot order up to the capacity; discs beyond it are spread over
// those slots (the operator overrode the computed count). With merging,
// partly filled slots of the same package type are filled first, fullest
// first, and only the rest goes into as many empty slots as it needs. With
// "first merge disc" a group that fits in one slot stays in one slot: the
// best-fitting partly filled slot, else one empty slot.
class CSlotAllocator
{
public:
    struct _REQUEST
    {
        QString strPacketType;
        int nCapacity = 0; // discs per slot of the package type
        int nDiscs = 0;
        int nSlotCount = 0;
        bool bMerge = false;
        bool bFirstMerge = false;
    };

    // Empty when the cabinet cannot take the group. Slots must not include
    // those reserved by operations still under way.
    static QVector<_SLOT_ALLOC> Allocate(const QVector<_SLOT_STATE>& vecSlots, const _REQUEST& req);
    // Fill state of a slot: 0 empty, 1 partly filled, 2 full (also above capacity).
    static int FillState(int nPutinDisc, int nCapacity);
};
