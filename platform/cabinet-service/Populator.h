#pragma once

#include <QString>

#include <cstdint>

class CCabinetStore;

// Fills a cabinet database with generated disc groups (discs, keywords,
// positions in slots, some of them lent) and log rows for benchmarks. The
// same seed on the same database gives the same rows. Slots are taken from
// the empty slots of the live connections; further cabinets are connected
// when they run out.
class CPopulator
{
public:
    CPopulator(CCabinetStore& store, int nGroups, int nLogRows, std::uint64_t nSeed);
    bool Run(QString* pError);

private:
    CCabinetStore& m_store;
    int m_nGroups;
    int m_nLogRows;
    std::uint64_t m_nSeed;
};
