// The history of one disc group from the operation log: its own events only,
// newest first, whatever its id holds; and the days out of each take-out.
#include "CabinetDbFixture.h"
#include "TestClock.h"

#include "model/GroupHistory.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PooledConnection.h"

#include <QtTest>

#include <algorithm>
#include <memory>

// Lets _GROUP_LOG_EVENT and QVector<_GROUP_LOG_EVENT> be used as QTest data columns and read back
// with QFETCH in daysOut.
Q_DECLARE_METATYPE(_GROUP_LOG_EVENT)

namespace {

// Every test time falls in the same month and year, so only day and time vary; At(21, 10) is the
// 21st at 10:00:00.
QDateTime At(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
}

// All stored times and expected strTime values go through the same formatter, so the comparisons
// do not depend on the text format the log uses.
const auto Text = TestClock::DbTime;

// Sets only type (1 put in, 2 take-out, 3 return, per OperationText), outcome level (0 success, 1
// cancelled, 2 failed, per OutcomeText) and time; every other field keeps its default.
_GROUP_LOG_EVENT Event(int type, int level, const QDateTime& time)
{
    _GROUP_LOG_EVENT e;
    e.nType = type;
    e.nLevel = level;
    e.strTime = Text(time);
    return e;
}

} // namespace

class TestGroupHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readsOnlyTheGroupsOperationsNewestFirst_data();
    void readsOnlyTheGroupsOperationsNewestFirst();
    void failedReadIsReported();
    void daysOut_data();
    void daysOut();
    void texts();

private:
    bool addLog(int id, int type, int level, const QString& time, const QString& groupId,
                const QString& desc);

    // Created in init and destroyed in cleanup, so each test function and each data row starts
    // from an empty database.
    std::unique_ptr<CabinetDbFixture> m_pDb;
};

void TestGroupHistory::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
}

void TestGroupHistory::cleanup()
{
    m_pDb.reset();
}

bool TestGroupHistory::addLog(int id, int type, int level, const QString& time, const QString& groupId,
                              const QString& desc)
{
    // The user name is built from the id, e.g. id 7 gives "user7", so the expected strings show
    // that each event's user came from its own row.
    return m_pDb->insertRow(QStringLiteral("sys_log"), {{"id", id},
                                                        {"type", type},
                                                        {"level", level},
                                                        {"time", time},
                                                        {"user_name", QStringLiteral("user%1").arg(id)},
                                                        {"group_id", groupId},
                                                        {"group_name", groupId},
                                                        {"des_txt", desc}});
}

void TestGroupHistory::readsOnlyTheGroupsOperationsNewestFirst_data()
{
    QTest::addColumn<QString>("groupId");
    // The ids hold quotes, SQL fragments, LIKE wildcards, QString::arg placeholders, markup and
    // non-ASCII text, so the read must match the id exactly as given.
    QTest::newRow("uuid") << "5f1c9a2e-0d3b-4c7e-9a51-2b8f6e4d1c07";
    QTest::newRow("quote") << "O'Brien";
    QTest::newRow("injection") << "' OR '1'='1";
    QTest::newRow("like wildcards") << "100%_done";
    QTest::newRow("placeholders") << "%1 %2 %n";
    QTest::newRow("markup and emoji") << "<b>html</b>&amp;😀";
}

void TestGroupHistory::readsOnlyTheGroupsOperationsNewestFirst()
{
    QFETCH(QString, groupId);
    // Stored out of order; two events share a time and sort by id.
    QVERIFY(addLog(7, 3, 0, Text(At(20, 9)), groupId, "return"));
    QVERIFY(addLog(2, 1, 0, Text(At(1, 8)), groupId, "put in"));
    QVERIFY(addLog(9, 2, 2, Text(At(21, 10)), groupId, "take-out failed"));
    QVERIFY(addLog(4, 2, 0, Text(At(10, 9)), groupId, "take-out"));
    // Ids 9 and 10 share the same time; the expected list puts 10 before 9, so on equal times the
    // higher id comes first.
    QVERIFY(addLog(10, 2, 1, Text(At(21, 10)), groupId, "take-out cancelled"));
    // Not this group's operations: a login of its user, a settings change,
    // the events of groups whose ids a LIKE or a broken quote would match.
    QVERIFY(addLog(3, 10, 0, Text(At(5, 8)), groupId, "login"));
    // Types 10 and 40 are not put-in, take-out or return, so they must be left out even though the
    // group id matches.
    QVERIFY(addLog(5, 40, 0, Text(At(6, 8)), groupId, "settings"));
    // A group id of "%" would match every row if the query used it as a LIKE pattern.
    QVERIFY(addLog(6, 2, 0, Text(At(11, 8)), QStringLiteral("%"), "other"));
    // A longer id that starts with this one; a prefix or LIKE 'id%' match would wrongly include
    // it.
    QVERIFY(addLog(8, 1, 0, Text(At(12, 8)), groupId + QStringLiteral("x"), "other"));
    QVERIFY(addLog(11, 3, 0, Text(At(22, 8)), QString(), "other"));
    // Ids the group's id matches only as a pattern or without case.
    const QString wild = QString(groupId).replace('%', "xyz").replace('_', "q");
    if (wild != groupId)
        QVERIFY(addLog(12, 2, 0, Text(At(23, 8)), wild, "other"));
    // Added only when upper-casing changes the id, e.g. "O'BRIEN"; a case-insensitive compare
    // would pick it up.
    if (groupId.toUpper() != groupId)
        QVERIFY(addLog(13, 2, 0, Text(At(24, 8)), groupId.toUpper(), "other"));

    QPooledConnection conn(DB_CABINET);
    QVERIFY(conn.isOpen());
    QVector<_GROUP_LOG_EVENT> events;
    // Load returns true on success and fills the vector with the group's events.
    QVERIFY(CGroupHistory::Load(conn.database(), groupId, events));
    QStringList got;
    for (const _GROUP_LOG_EVENT& e : events)
        got << QStringLiteral("%1 %2/%3 %4 %5")
                   .arg(e.nId)
                   .arg(e.nType)
                   .arg(e.nLevel)
                   .arg(e.strUser, e.strDesc);
    // Only the five put-in, take-out and return rows with exactly this id, newest first; failed
    // and cancelled ones are kept.
    QCOMPARE(got, QStringList({"10 2/1 user10 take-out cancelled", "9 2/2 user9 take-out failed",
                               "7 3/0 user7 return", "4 2/0 user4 take-out", "2 1/0 user2 put in"}));
    QCOMPARE(events.first().strTime, Text(At(21, 10)));
}

void TestGroupHistory::failedReadIsReported()
{
    // Dropping the table makes the query inside Load fail.
    QVERIFY(m_pDb->exec(QStringLiteral("drop table sys_log")));
    QPooledConnection conn(DB_CABINET);
    // The vector starts with one entry so the test can show that a failed Load still leaves it
    // empty.
    QVector<_GROUP_LOG_EVENT> events{Event(1, 0, At(1, 1))};
    QVERIFY(!CGroupHistory::Load(conn.database(), QStringLiteral("g"), events));
    QVERIFY(events.isEmpty());
}

void TestGroupHistory::daysOut_data()
{
    // Events oldest first here; the test hands them newest first.
    QTest::addColumn<QVector<_GROUP_LOG_EVENT>>("events");
    // lentNow says whether the group is out of the cabinet right now, independent of what the log
    // shows.
    QTest::addColumn<bool>("lentNow");
    QTest::addColumn<QVector<int>>("days"); // per event, oldest first; -1 = none
    QTest::addColumn<QVector<bool>>("stillOut");

    // Take-out at 9:00 and return at 17:00 on the same day counts as 1 day; the count sits on the
    // take-out event and the return gets -1.
    QTest::newRow("returned the same day")
        << QVector<_GROUP_LOG_EVENT>{Event(2, 0, At(3, 9)), Event(3, 0, At(3, 17))} << false
        << QVector<int>{1, -1} << QVector<bool>{false, false};
    // 3rd 9:00 to 5th 9:00 is exactly 48 hours and gives 2; 6th 9:00 to 8th 9:00:01 is one second
    // past two days and gives 3, because a started day counts.
    QTest::newRow("exactly two days, then a started third")
        << QVector<_GROUP_LOG_EVENT>{Event(2, 0, At(3, 9)), Event(3, 0, At(5, 9)), Event(2, 0, At(6, 9)),
                                     Event(3, 0, At(8, 9, 0, 1))}
        << false << QVector<int>{2, -1, 3, -1} << QVector<bool>{false, false, false, false};
    // The last take-out (20th 12:00) has no return and lentNow is true, so it is counted until now
    // (28th 12:00), giving 8 days and marked still out; the earlier take-out runs 2nd to 4th,
    // giving 2.
    QTest::newRow("still out, counted until now")
        << QVector<_GROUP_LOG_EVENT>{Event(1, 0, At(1, 8)), Event(2, 0, At(2, 8)), Event(3, 0, At(4, 8)),
                                     Event(2, 0, At(20, 12))}
        << true << QVector<int>{-1, 2, -1, 8} << QVector<bool>{false, false, false, true};
    // The failed take-out gets -1. The successful one on the 3rd pairs with the successful return
    // on the 6th, skipping the failed and cancelled returns, so it gets 3.
    QTest::newRow("failed and cancelled operations count nothing")
        << QVector<_GROUP_LOG_EVENT>{Event(2, 2, At(2, 8)), Event(2, 0, At(3, 8)), Event(3, 2, At(4, 8)),
                                     Event(3, 1, At(5, 8)), Event(3, 0, At(6, 8))}
        << false << QVector<int>{-1, 3, -1, -1, -1} << QVector<bool>{false, false, false, false, false};
    // Two take-outs in a row: the first has no return before the next take-out and gets -1; the
    // second runs 10th to 11th and gets 1.
    QTest::newRow("a return the log lost: unknown, not still out")
        << QVector<_GROUP_LOG_EVENT>{Event(2, 0, At(2, 8)), Event(2, 0, At(10, 8)), Event(3, 0, At(11, 8))}
        << false << QVector<int>{-1, 1, -1} << QVector<bool>{false, false, false};
    // The log ends with an unreturned take-out, but lentNow is false, so it gets neither a count
    // nor the still-out mark.
    QTest::newRow("out in the log but back in the cabinet")
        << QVector<_GROUP_LOG_EVENT>{Event(2, 0, At(2, 8))} << false << QVector<int>{-1}
        << QVector<bool>{false};
}

void TestGroupHistory::daysOut()
{
    QFETCH(QVector<_GROUP_LOG_EVENT>, events);
    QFETCH(bool, lentNow);
    QFETCH(QVector<int>, days);
    QFETCH(QVector<bool>, stillOut);
    // Reversed to newest first, the order Load returns, before handing the events to CountDaysOut.
    std::reverse(events.begin(), events.end());
    // Now is fixed at the 28th 12:00, so the open-ended case gives a fixed 8 days.
    CGroupHistory::CountDaysOut(events, At(28, 12), lentNow);
    QVector<int> gotDays;
    QVector<bool> gotStill;
    // Read back in reverse so the results line up with the oldest-first expectations.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        gotDays << it->nDaysOut;
        gotStill << it->bStillOut;
    }
    QCOMPARE(gotDays, days);
    QCOMPARE(gotStill, stillOut);
}

void TestGroupHistory::texts()
{
    _GROUP_LOG_EVENT e = Event(2, 0, At(1, 1));
    // With nDaysOut as Event leaves it, no days text is shown.
    QCOMPARE(CGroupHistory::DaysOutText(e), QString());
    e.nDaysOut = 3;
    QCOMPARE(CGroupHistory::DaysOutText(e), QStringLiteral("3天"));
    e.bStillOut = true;
    // When still out, the days text gets a suffix meaning not returned, counted until now.
    QCOMPARE(CGroupHistory::DaysOutText(e), QStringLiteral("3天（未归还，至今）"));
    QCOMPARE(CGroupHistory::OperationText(1), QStringLiteral("入库"));
    QCOMPARE(CGroupHistory::OperationText(2), QStringLiteral("出库"));
    QCOMPARE(CGroupHistory::OperationText(3), QStringLiteral("还库"));
    QCOMPARE(CGroupHistory::OutcomeText(0), QStringLiteral("成功"));
    QCOMPARE(CGroupHistory::OutcomeText(1), QStringLiteral("已取消"));
    QCOMPARE(CGroupHistory::OutcomeText(2), QStringLiteral("失败"));
}

// The .moc include is needed because the Q_OBJECT test class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestGroupHistory)
#include "tst_grouphistory.moc"
