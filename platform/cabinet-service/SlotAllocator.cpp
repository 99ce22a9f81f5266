/*
 * Chooses where the discs of a put-in go among the slots of one cabinet, and names the fill state
 * of a slot. Allocate sorts the candidate slots into empty ones in row-then-column order and, when
 * merging, partly filled ones of the same package type, fullest first. It then either picks a
 * single best slot or fills partial slots before taking as many empty slots as needed. The result
 * indexes the caller's slot list, and an empty result means no change at all.
 */
#include "SlotAllocator.h"

#include <algorithm>

// For example, capacity 10: 0 discs gives 0, 4 gives 1, 10 or 12 gives 2.
int CSlotAllocator::FillState(int nPutinDisc, int nCapacity)
{
    if (nPutinDisc <= 0)
        return 0;
    return nPutinDisc >= nCapacity ? 2 : 1;
}

QVector<_SLOT_ALLOC> CSlotAllocator::Allocate(const QVector<_SLOT_STATE>& vecSlots, const _REQUEST& req)
{
    QVector<_SLOT_ALLOC> result;
    if (req.nCapacity <= 0 || req.nDiscs <= 0)
        return result;

    QVector<int> empties;
    QVector<int> partials;
    for (int i = 0; i < vecSlots.size(); ++i) {
        const _SLOT_STATE& slot = vecSlots.at(i);
        // Any slot holding discs is left out unless merging is on, its package type matches and it
        // is below capacity.
        if (slot.nPutinDisc <= 0)
            empties << i;
        else if (req.bMerge && slot.strPacketType == req.strPacketType && slot.nPutinDisc < req.nCapacity)
            partials << i;
    }
    auto byPosition = [&](int a, int b) {
        const _SLOT_STATE& x = vecSlots.at(a);
        const _SLOT_STATE& y = vecSlots.at(b);
        return x.nRow != y.nRow ? x.nRow < y.nRow : x.nCol < y.nCol;
    };
    std::sort(empties.begin(), empties.end(), byPosition);
    // Fullest first, so that partly filled slots become full.
    std::stable_sort(partials.begin(), partials.end(), byPosition);
    // The second sort is stable, so slots equally full stay in row-then-column order from the
    // first.
    std::stable_sort(partials.begin(), partials.end(),
                     [&](int a, int b) { return vecSlots.at(a).nPutinDisc > vecSlots.at(b).nPutinDisc; });

    auto freeOf = [&](int i) { return req.nCapacity - std::max(0, vecSlots.at(i).nPutinDisc); };
    int nRemaining = req.nDiscs;

    // Best fit: with 4 discs and partial slots that have 3, 6 and 5 free, the one with 5 free is
    // chosen. A group larger than one slot falls through to the filling below.
    if (req.bMerge && req.bFirstMerge) {
        // Smallest partly filled slot that holds the whole group.
        int best = -1;
        for (int i : qAsConst(partials)) {
            if (freeOf(i) >= nRemaining && (best < 0 || freeOf(i) < freeOf(best)))
                best = i;
        }
        if (best >= 0)
            return {_SLOT_ALLOC{best, nRemaining}};
        if (nRemaining <= req.nCapacity) {
            if (empties.isEmpty())
                return result;
            return {_SLOT_ALLOC{empties.first(), nRemaining}};
        }
    }

    // Without merging, slot_count decides how many empty slots are taken, and 0 or less still
    // means one.
    int nEmptyNeeded = std::max(req.nSlotCount, 1);
    if (req.bMerge && !partials.isEmpty()) {
        for (int i : qAsConst(partials)) {
            if (nRemaining == 0)
                break;
            const int n = std::min(freeOf(i), nRemaining);
            result << _SLOT_ALLOC{i, n};
            nRemaining -= n;
        }
        if (nRemaining == 0)
            return result;
        // Only as many empty slots as the rest needs, rounded up: 25 discs left at capacity 10
        // give 3.
        nEmptyNeeded = (nRemaining + req.nCapacity - 1) / req.nCapacity;
    }
    // Too few empty slots rejects the whole put-in, including the partial slots already assigned.
    if (empties.size() < nEmptyNeeded)
        return QVector<_SLOT_ALLOC>();

    const int nFirst = result.size();
    for (int k = 0; k < nEmptyNeeded; ++k) {
        const int n = std::min(req.nCapacity, nRemaining);
        result << _SLOT_ALLOC{empties.at(k), n};
        nRemaining -= n;
    }
    // More discs than the chosen slots hold: spread the rest over them.
    for (int k = 0; nRemaining > 0; k = (k + 1) % nEmptyNeeded) {
        ++result[nFirst + k].nDiscs;
        --nRemaining;
    }
    // More slots than discs need: slots left empty are not taken.
    result.erase(
        std::remove_if(result.begin(), result.end(), [](const _SLOT_ALLOC& a) { return a.nDiscs <= 0; }),
        result.end());
    return result;
}
