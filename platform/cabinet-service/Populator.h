#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

class CCabinetStore;

// Generates a living installation into a database that holds no disc groups
// yet: cabinets and their cascade entries, disc groups with discs, keywords
// and slots in every lending state, soft-deleted groups, keyword templates of
// every kind, users and a log of every event. One generator serves the demo
// (Demo(), small) and benchmarks (--populate N, large); the same seed gives
// the same rows, dated relative to "now".
//
// Writes go in batches of their own transaction, each followed by a
// checkpoint that empties the write-ahead log, and no statement is left
// reading between batches: the log never grows beyond one batch.
class CPopulator
{
public:
    static constexpr int kDemoGroups = 80;
    static constexpr int kDemoLogRows = 600;
    static constexpr std::uint64_t kDemoSeed = 1;
    // Cabinets of a small population; a larger one gets more, up to the
    // highest cabinet number "connect" accepts.
    static constexpr int kMinCabinets = 4;

    CPopulator(CCabinetStore& store, int nGroups, int nLogRows, std::uint64_t nSeed);
    static CPopulator Demo(CCabinetStore& store);

    // The time the generated dates lead up to (default: when Run starts).
    void SetNow(const QDateTime& now) { m_now = now; }
    // Groups per transaction (log rows: ten times as many).
    void SetBatchSize(int nGroups) { m_nBatch = qMax(1, nGroups); }
    // Called after every committed and checkpointed batch.
    void SetBatchObserver(std::function<void()> observer) { m_observer = std::move(observer); }

    bool Run(QString* pError);

    int Groups() const { return m_nGroups; }
    int LogRows() const { return m_nLogRows; }
    int Cabinets() const { return m_nCabinets; }

private:
    CCabinetStore& m_store;
    int m_nGroups;
    int m_nLogRows;
    std::uint64_t m_nSeed;
    QDateTime m_now;
    int m_nBatch = 2000;
    std::function<void()> m_observer;
    int m_nCabinets = 0;
};
