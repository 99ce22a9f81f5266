/*
 * Tests QKeyWordTemplateMgr in two parts: the static text helpers that pull one field's value out
 * of a scanned label, and the template cache backed by the keyword_template table. The helpers
 * come first. GetEndPos finds where a value ends, DelStartSpecialChar strips what comes before a
 * value, and GetKeyWordQRValue combines the two after the rule name; ParseQRScan then applies the
 * loaded templates to a whole scan. Each database test builds its own CabinetDbFixture, sometimes
 * seeded, and then either constructs a manager or calls Instance(). The assertions check both
 * m_listTemplate and the table rows, and compare entry addresses to show that entries are updated
 * in place. SQLite triggers that raise ABORT make chosen writes fail, and RetryCounter replaces
 * the pause between write attempts so the retry counts can be checked without sleeping.
 */
#include "CabinetDbFixture.h"
#include "config/CabinetDb.h"
#include "model/KeyWordTemplateMgr.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// Builds the template value passed to AddTemplate, EditTemplate and UpdateGroupNameStatus.
_KEYWORD_TEMPLATE Template(const QString& id, const QString& name, const QString& childKey, int type,
                           bool groupName)
{
    _KEYWORD_TEMPLATE tpl;
    tpl.strIdentifier = id;
    tpl.strName = name;
    tpl.strChildKey = childKey;
    tpl.nTemplateType = type;
    tpl.bDiscGroupName = groupName;
    return tpl;
}

// Counts the pauses between write attempts instead of sleeping.
struct RetryCounter
{
    RetryCounter()
    {
        // Each pause increments waits, records the requested milliseconds, then calls onWait with
        // the running count so a test can change the database partway through the retries.
        QKeyWordTemplateMgr::SetRetryWaitFunction([this](int ms) {
            ++waits;
            lastMs = ms;
            if (onWait)
                onWait(waits);
        });
    }
    // Removes the hook so later code gets the default wait; the counter must outlive the manager
    // call it observes.
    ~RetryCounter() { QKeyWordTemplateMgr::SetRetryWaitFunction(nullptr); }
    int waits = 0;
    int lastMs = 0;
    std::function<void(int)> onWait;
};

} // namespace

class TestKeyWordTemplateMgr : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void qrValue_data();
    void qrValue();
    void qrValueOfLongText();
    void endPos_data();
    void endPos();
    void delStartSpecialChar_data();
    void delStartSpecialChar();

    void parseQRScan_data();
    void parseQRScan();

    void loadsTable();
    void finders();
    void initAgainKeepsEntries();
    void addEditDelete();
    void addSameIdentifierReplaces();
    void hostileTexts_data();
    void hostileTexts();
    void failedWritesKeepCache_data();
    void failedWritesKeepCache();
    void fourthAttemptSucceeds();
    void updateGroupNameStatus();
    void updateGroupNameStatusFailure();
    void unopenableDatabase();
};

void TestKeyWordTemplateMgr::cleanup()
{
    // Destroys the singleton after every test, so the next Instance() loads the templates of that
    // test's own fixture instead of an earlier one.
    QKeyWordTemplateMgr::Destroy();
}

void TestKeyWordTemplateMgr::qrValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("value");

    // Leading '=' and quote are cut after the rule, then the value ends at the first terminator:
    // the blank in 'Archive 7' gives "Archive".
    QTest::newRow("quoted, blank ends") << "task_name='Archive 7',disc='2'"
                                        << "task_name"
                                        << "Archive";
    QTest::newRow("quoted second field") << "task_name='Archive 7',disc='2'"
                                         << "disc"
                                         << "2";
    // After "task_name" comes ":T1,"; the ':' is cut and ',' ends the value.
    QTest::newRow("braces first") << "{task_name:T1,disc:2}"
                                  << "task_name"
                                  << "T1";
    // The closing '}' ends the last value.
    QTest::newRow("braces last") << "{task_name:T1,disc:2}"
                                 << "disc"
                                 << "2";
    QTest::newRow("rule missing") << "{task_name:T1,disc:2}"
                                  << "owner"
                                  << "";
    // "TASK_NAME" does not find "task_name".
    QTest::newRow("rule is case-sensitive") << "{task_name:T1}"
                                            << "TASK_NAME"
                                            << "";
    // A non-empty rule with no terminator after it returns the rest of the text.
    QTest::newRow("no terminator: the rest") << "task_name=ABC"
                                             << "task_name"
                                             << "ABC";
    // After task_name come the characters ": "Q, and the quote, colon, blank and quote are all
    // cut; the blank inside "Q 1" then ends the value.
    QTest::newRow("json") << R"({"task_name": "Q 1", "n": 2})"
                          << "task_name"
                          << "Q";
    // ';' ends a value but is not cut at the start, so after '=' is removed the value ends at once
    // and is empty.
    QTest::newRow("semicolon is not cut at the start") << "task_name=;x"
                                                       << "task_name"
                                                       << "";
    QTest::newRow("first occurrence") << "a=1;a=2"
                                      << "a"
                                      << "1";
    // Nothing after the rule gives an empty value.
    QTest::newRow("rule at the very end") << "abc task_name"
                                          << "task_name"
                                          << "";
    QTest::newRow("only special characters follow") << "task_name=:'\"{[("
                                                    << "task_name"
                                                    << "";
    // Leading blanks are cut, and the blank after "v1" ends it.
    QTest::newRow("blanks around") << "k=  v1  ;x"
                                   << "k"
                                   << "v1";
    QTest::newRow("tab is no terminator") << "k=a\tb,c"
                                          << "k"
                                          << "a\tb";
    QTest::newRow("line feed ends") << "k=abc\ndef"
                                    << "k"
                                    << "abc";
    QTest::newRow("angle brackets") << "<k>v</k>"
                                    << "k"
                                    << "v";
    // The full-width colon is not a special character, so it stays at the front of the value.
    QTest::newRow("chinese") << "任务名称：光盘,x"
                             << "任务名称"
                             << "：光盘";
    // With an empty rule the value is the text up to the first terminator; with no terminator at
    // all it is empty, unlike the non-empty-rule case that returns the rest.
    QTest::newRow("empty rule, no terminator") << "ABC"
                                               << ""
                                               << "";
    QTest::newRow("empty rule, comma") << "AB,C"
                                       << ""
                                       << "AB";
    QTest::newRow("empty rule, starts with terminator") << ",ABC"
                                                        << ""
                                                        << "";
    QTest::newRow("empty text") << ""
                                << "task_name"
                                << "";
    QTest::newRow("empty text, empty rule") << ""
                                            << ""
                                            << "";
    // '=' and the quote are cut, then ';' ends the value immediately, giving an empty string.
    QTest::newRow("hostile") << "k='; DROP TABLE disc_group; --"
                             << "k"
                             << "";
}

void TestKeyWordTemplateMgr::qrValue()
{
    QFETCH(QString, text);
    QFETCH(QString, rule);
    QFETCH(QString, value);
    QCOMPARE(QKeyWordTemplateMgr::GetKeyWordQRValue(text, rule), value);
}

void TestKeyWordTemplateMgr::qrValueOfLongText()
{
    // A scanner may deliver anything: a long run without terminators, or the
    // rule repeated many times, is handled in one pass.
    const QString run(2000000, QLatin1Char('x'));
    // Two million characters after "k=" come back whole.
    QCOMPARE(QKeyWordTemplateMgr::GetKeyWordQRValue(QStringLiteral("k=") + run, QStringLiteral("k")), run);
    // Empty rule with no terminator gives empty, even for a long run.
    QCOMPARE(QKeyWordTemplateMgr::GetKeyWordQRValue(run, QString()), QString());
    // A trailing ';' makes the whole run the value.
    QCOMPARE(QKeyWordTemplateMgr::GetKeyWordQRValue(run + QStringLiteral(";"), QString()), run);
    // A million leading '=' are all cut, leaving "v".
    const QString specials = QString(1000000, QLatin1Char('=')) + QStringLiteral("v");
    QCOMPARE(QKeyWordTemplateMgr::GetKeyWordQRValue(QStringLiteral("k") + specials, QStringLiteral("k")),
             QStringLiteral("v"));
}

void TestKeyWordTemplateMgr::endPos_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pos");

    // Comma, blank, ';', ':', both quotes, '}', ']', backtick, line feed, angle brackets and
    // parentheses; each at index 2 in "ab?cd" gives 2.
    const QString terminators = QStringLiteral(", ;:'\"}]`\n<>()");
    for (const QChar c : terminators)
        QTest::addRow("terminator U+%04x", c.unicode())
            << (QStringLiteral("ab") + c + QStringLiteral("cd")) << 2;
    // Characters that never end a value, including '=', '{', '[', tab and carriage return, give
    // -1.
    const QString others = QStringLiteral("={[\t\r.-_/\\|!?#&*+");
    for (const QChar c : others)
        QTest::addRow("not a terminator U+%04x", c.unicode())
            << (QStringLiteral("ab") + c + QStringLiteral("cd")) << -1;
    // The earliest terminator wins: ')' at 3 before ',' at 5 and the blank at 7.
    QTest::newRow("smallest wins") << "abc)d,e f" << 3;
    QTest::newRow("at start") << ";x" << 0;
    QTest::newRow("empty") << "" << -1;
}

void TestKeyWordTemplateMgr::endPos()
{
    QFETCH(QString, text);
    QFETCH(int, pos);
    QCOMPARE(QKeyWordTemplateMgr::GetEndPos(text), pos);
}

void TestKeyWordTemplateMgr::delStartSpecialChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rest");

    // Any leading run of these is removed; the set differs from the terminators, having '=', '{'
    // and '[' but not ';'.
    const QString specials = QStringLiteral("=, :'\"{}[]`\n<>()");
    for (const QChar c : specials)
        QTest::addRow("cut U+%04x", c.unicode())
            << (QString(c) + QStringLiteral("ab")) << QStringLiteral("ab");
    // ';', tab, carriage return and these punctuation marks stay at the front.
    const QString kept = QStringLiteral(";\t\r.-_");
    for (const QChar c : kept)
        QTest::addRow("kept U+%04x", c.unicode())
            << (QString(c) + QStringLiteral("ab")) << (QString(c) + "ab");
    // Only leading characters are cut, so the ')' after the value stays.
    QTest::newRow("all of them") << "=, :'\"{}[]`\n<>()value)"
                                 << "value)";
    QTest::newRow("only inner ones stay") << "a=b"
                                          << "a=b";
    QTest::newRow("nothing left") << "=:'"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestKeyWordTemplateMgr::delStartSpecialChar()
{
    QFETCH(QString, text);
    QFETCH(QString, rest);
    QCOMPARE(QKeyWordTemplateMgr::DelStartSpecialChar(text), rest);
}

void TestKeyWordTemplateMgr::loadsTable()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // The seed holds two templates, task_name then archive_no, and the constructor loads them in
    // that order.
    QVERIFY2(db.applySeed(), qPrintable(db.errorString()));

    QKeyWordTemplateMgr mgr;
    QCOMPARE(mgr.m_listTemplate.size(), 2);
    const _KEYWORD_TEMPLATE* task = mgr.m_listTemplate.at(0);
    QCOMPARE(task->strIdentifier, QStringLiteral("task_name"));
    QCOMPARE(task->strName, QStringLiteral("任务名称"));
    QCOMPARE(task->strChildKey, QStringLiteral("task_name"));
    QCOMPARE(task->nTemplateType, int(KEYWORD_TYPE_QRCODE));
    // The stored group-name flag is read as a bool.
    QCOMPARE(task->bDiscGroupName, true);
    QCOMPARE(mgr.m_listTemplate.at(1)->strIdentifier, QStringLiteral("archive_no"));
    QCOMPARE(mgr.m_listTemplate.at(1)->bDiscGroupName, false);
}

void TestKeyWordTemplateMgr::parseQRScan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("groupName");
    // Only templates of type 2 take part, so "note" is ignored despite its flag. Values are keyed
    // by template identifier and looked up by child key, and the group name is the value of the
    // flagged QR template "task".
    QTest::newRow("whole label") << "note='N1',task_name='T-1',archive_no='A-9'"
                                 << QVariantMap{{"task", "T-1"}, {"archive", "A-9"}} << "T-1";
    // Without a task_name field there is no group name; "A-9" ends at ';'.
    QTest::newRow("no group-name field") << "archive_no=A-9;note=N1" << QVariantMap{{"archive", "A-9"}} << "";
    // A scan with no field names yields no values and no group name.
    QTest::newRow("plain group number") << "20240101120000" << QVariantMap() << "";
    QTest::newRow("empty") << "" << QVariantMap() << "";
}

void TestKeyWordTemplateMgr::parseQRScan()
{
    QFETCH(QString, text);
    QFETCH(QVariantMap, values);
    QFETCH(QString, groupName);
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // A custom field with the group-name flag is no part of a QR label.
    QVERIFY(db.insertRow("keyword_template", {{"identifier", "note"},
                                              {"name", "Note"},
                                              {"type", 0},
                                              {"child_key", "note"},
                                              {"disc_group_name", 1}}));
    QVERIFY(db.insertRow("keyword_template", {{"identifier", "task"},
                                              {"name", "Task"},
                                              {"type", 2},
                                              {"child_key", "task_name"},
                                              {"disc_group_name", 1}}));
    QVERIFY(db.insertRow("keyword_template", {{"identifier", "archive"},
                                              {"name", "Archive"},
                                              {"type", 2},
                                              {"child_key", "archive_no"},
                                              {"disc_group_name", 0}}));
    // Because cleanup destroyed the previous singleton, Instance() loads this fixture's three
    // rows.
    const _QR_SCAN scan = QKeyWordTemplateMgr::Instance()->ParseQRScan(text);
    QVariantMap got;
    // Copied into a QVariantMap so it can be compared with the expected map.
    for (auto it = scan.mapValues.cbegin(); it != scan.mapValues.cend(); ++it)
        got.insert(it.key(), it.value());
    QCOMPARE(got, values);
    QCOMPARE(scan.strGroupName, groupName);
}

void TestKeyWordTemplateMgr::finders()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.insertRow(
        "keyword_template",
        {{"identifier", "k1"}, {"name", "One"}, {"type", 0}, {"child_key", "one"}, {"disc_group_name", 0}}));
    QVERIFY(db.insertRow(
        "keyword_template",
        {{"identifier", "k2"}, {"name", "Two"}, {"type", 2}, {"child_key", "two"}, {"disc_group_name", 1}}));
    // disc_group_name 7 is read as true, since any non-zero value sets the flag.
    QVERIFY(db.insertRow("keyword_template", {{"identifier", "k3"},
                                              {"name", "Three"},
                                              {"type", 2},
                                              {"child_key", "two"},
                                              {"disc_group_name", 7}}));

    QKeyWordTemplateMgr* mgr = QKeyWordTemplateMgr::Instance();
    QCOMPARE(mgr->m_listTemplate.size(), 3);
    // Identifier lookup is exact and case-sensitive and returns the cached pointer.
    QCOMPARE(mgr->FindTemplateById(QStringLiteral("k3")), mgr->m_listTemplate.at(2));
    QVERIFY(!mgr->FindTemplateById(QStringLiteral("K3")));
    // k2 and k3 share the child key "two"; the earlier entry in the list wins.
    QCOMPARE(mgr->FindTemplateByKey(QStringLiteral("two")), mgr->m_listTemplate.at(1));
    QVERIFY(!mgr->FindTemplateByKey(QStringLiteral("none")));
    // Two templates carry the group-name flag (any non-zero): the first wins.
    QVERIFY(mgr->m_listTemplate.at(2)->bDiscGroupName);
    QCOMPARE(mgr->GetGroupNameTemplate(), mgr->m_listTemplate.at(1));
    QCOMPARE(QKeyWordTemplateMgr::FindKeyWordQR(), mgr->m_listTemplate.at(1));

    // Changing the cached entries directly, without touching the table, moves both answers to k3,
    // so both lookups read the cache.
    mgr->m_listTemplate.at(1)->nTemplateType = KEYWORD_TYPE_BARCODE;
    mgr->m_listTemplate.at(1)->bDiscGroupName = false;
    QCOMPARE(QKeyWordTemplateMgr::FindKeyWordQR(), mgr->m_listTemplate.at(2));
    QCOMPARE(mgr->GetGroupNameTemplate(), mgr->m_listTemplate.at(2));
}

void TestKeyWordTemplateMgr::initAgainKeepsEntries()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.applySeed(), qPrintable(db.errorString()));
    QKeyWordTemplateMgr mgr;
    _KEYWORD_TEMPLATE* first = mgr.FindTemplateById(QStringLiteral("task_name"));
    QVERIFY(first);

    QVERIFY(
        db.exec(QStringLiteral("update keyword_template set name='Renamed' where identifier='task_name'")));
    // A row with only identifier and name; the other columns take the table defaults.
    QVERIFY(db.insertRow("keyword_template", {{"identifier", "new_one"}, {"name", "New"}}));
    QVERIFY(mgr.Init());
    QCOMPARE(mgr.m_listTemplate.size(), 3);
    // Init updates the existing entry in place and appends new rows, so pointers callers already
    // hold keep pointing at the same entry.
    QCOMPARE(mgr.FindTemplateById(QStringLiteral("task_name")), first);
    QCOMPARE(first->strName, QStringLiteral("Renamed"));
    QVERIFY(mgr.FindTemplateById(QStringLiteral("new_one")));
}

void TestKeyWordTemplateMgr::addEditDelete()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QKeyWordTemplateMgr mgr;
    // Without a seed the table is empty, and so is the cache.
    QVERIFY(mgr.m_listTemplate.isEmpty());

    // Each add appends to the cache in call order and writes a row; BARCODE is stored as type 1
    // and the flag as 1.
    QVERIFY(mgr.AddTemplate(Template("vol", "卷号", "volume", KEYWORD_TYPE_BARCODE, true)));
    QVERIFY(mgr.AddTemplate(Template("box", "盒号", "box_no", KEYWORD_TYPE_CUSTOM, false)));
    QCOMPARE(mgr.m_listTemplate.size(), 2);
    QCOMPARE(mgr.m_listTemplate.at(0)->strIdentifier, QStringLiteral("vol"));
    QList<QVariantMap> rows =
        db.rows(QStringLiteral("select * from keyword_template where identifier='vol'"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).value("name").toString(), QStringLiteral("卷号"));
    QCOMPARE(rows.at(0).value("type").toInt(), 1);
    QCOMPARE(rows.at(0).value("child_key").toString(), QStringLiteral("volume"));
    QCOMPARE(rows.at(0).value("disc_group_name").toInt(), 1);

    _KEYWORD_TEMPLATE* vol = mgr.FindTemplateById(QStringLiteral("vol"));
    // Edit is keyed by identifier and changes the cached entry in place, keeping its address.
    QVERIFY(mgr.EditTemplate(Template("vol", "Volume", "vol_no", KEYWORD_TYPE_QRCODE, false)));
    QCOMPARE(mgr.FindTemplateById(QStringLiteral("vol")), vol);
    QCOMPARE(vol->strName, QStringLiteral("Volume"));
    QCOMPARE(vol->strChildKey, QStringLiteral("vol_no"));
    QCOMPARE(vol->nTemplateType, 2);
    QCOMPARE(vol->bDiscGroupName, false);
    rows = db.rows(QStringLiteral("select * from keyword_template where identifier='vol'"));
    QCOMPARE(rows.at(0).value("name").toString(), QStringLiteral("Volume"));
    QCOMPARE(rows.at(0).value("type").toInt(), 2);
    QCOMPARE(rows.at(0).value("disc_group_name").toInt(), 0);
    // The other row is untouched.
    QCOMPARE(db.scalar(QStringLiteral("select name from keyword_template where identifier='box'")).toString(),
             QStringLiteral("盒号"));

    // The caller may pass the identifier of the cached entry itself.
    QVERIFY(mgr.DelTemplate(vol->strIdentifier));
    QVERIFY(!mgr.FindTemplateById(QStringLiteral("vol")));
    QCOMPARE(mgr.m_listTemplate.size(), 1);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from keyword_template")).toInt(), 1);
    // Deleting what is not there is no failure.
    QVERIFY(mgr.DelTemplate(QStringLiteral("vol")));
}

// A second add with the same identifier replaces both the cached entry and the row instead of
// adding a duplicate.
void TestKeyWordTemplateMgr::addSameIdentifierReplaces()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QKeyWordTemplateMgr mgr;
    QVERIFY(mgr.AddTemplate(Template("k", "Old", "old", 0, false)));
    QVERIFY(mgr.AddTemplate(Template("k", "New", "new", 2, true)));
    QCOMPARE(mgr.m_listTemplate.size(), 1);
    QCOMPARE(mgr.m_listTemplate.at(0)->strName, QStringLiteral("New"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from keyword_template")).toInt(), 1);
}

// Each text serves as identifier, name and child key at once, so every value must reach the
// database as bound data and survive a round trip unchanged; the last row is a null QString.
void TestKeyWordTemplateMgr::hostileTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote") << QStringLiteral("O'Brien");
    QTest::newRow("drop table") << QStringLiteral("'; DROP TABLE keyword_template; --");
    QTest::newRow("or 1=1") << QStringLiteral("' OR '1'='1");
    QTest::newRow("double quotes") << QStringLiteral("\" OR \"1\"=\"1");
    QTest::newRow("placeholders") << QStringLiteral("%1 %2 %n %s %d");
    QTest::newRow("backslash") << QStringLiteral("a\\'b \\");
    QTest::newRow("wildcards") << QStringLiteral("100%_done");
    QTest::newRow("mixed script") << QStringLiteral("光盘 '测试' \"双引号\" 😀");
    QTest::newRow("tab and line feed") << QStringLiteral("tab\there\nnext");
    QTest::newRow("empty") << QString();
}

void TestKeyWordTemplateMgr::hostileTexts()
{
    QFETCH(QString, text);
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.insertRow("keyword_template", {{"identifier", "other"}, {"name", "Other"}}));
    QKeyWordTemplateMgr mgr;

    QVERIFY(mgr.AddTemplate(Template(text, text, text, 0, false)));
    QVERIFY(mgr.EditTemplate(Template(text, text + QStringLiteral("!"), text, 1, true)));
    // A null QString is swapped for an empty one so the bound parameter is the empty string, not
    // SQL NULL, which would match no row.
    QCOMPARE(db.rows(QStringLiteral("select * from keyword_template where identifier=?"),
                     {text.isNull() ? QStringLiteral("") : text})
                 .value(0)
                 .value("name")
                 .toString(),
             text + QStringLiteral("!"));
    // The unrelated row is unchanged, so the edit touched only its own row.
    QCOMPARE(
        db.scalar(QStringLiteral("select name from keyword_template where identifier='other'")).toString(),
        QStringLiteral("Other"));

    // A fresh manager reads back exactly what was written.
    {
        // A second manager reloads from the table, showing that what was written reads back
        // exactly.
        QKeyWordTemplateMgr again;
        const _KEYWORD_TEMPLATE* tpl = again.FindTemplateById(text);
        QVERIFY(tpl);
        QCOMPARE(tpl->strChildKey, text);
        QCOMPARE(tpl->strName, text + QStringLiteral("!"));
    }
    QVERIFY(mgr.DelTemplate(text));
    // Only the pre-inserted row remains after the delete.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from keyword_template")).toInt(), 1);
}

void TestKeyWordTemplateMgr::failedWritesKeepCache_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("event"); // statement the trigger refuses
    QTest::newRow("delete") << "delete"
                            << "DELETE";
    QTest::newRow("add") << "add"
                         << "INSERT";
    QTest::newRow("edit") << "edit"
                          << "UPDATE";
}

void TestKeyWordTemplateMgr::failedWritesKeepCache()
{
    QFETCH(QString, operation);
    QFETCH(QString, event);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.applySeed(), qPrintable(db.errorString()));
    QKeyWordTemplateMgr mgr;
    QCOMPARE(mgr.m_listTemplate.size(), 2);
    // The trigger aborts every statement of the chosen kind, so every write attempt fails.
    QVERIFY(db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON keyword_template "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .arg(event)));

    RetryCounter counter;
    bool ok = true;
    if (operation == QLatin1String("delete"))
        ok = mgr.DelTemplate(QStringLiteral("task_name"));
    else if (operation == QLatin1String("add"))
        ok = mgr.AddTemplate(Template("added", "Added", "added", 0, false));
    else
        ok = mgr.EditTemplate(Template("task_name", "Edited", "edited", 0, false));
    QVERIFY(!ok);
    // kWriteAttempts attempts leave one fewer pause between them, each of 1000 ms.
    QCOMPARE(counter.waits, QKeyWordTemplateMgr::kWriteAttempts - 1);
    QCOMPARE(counter.lastMs, 1000);

    // After the failed write the cache still matches the seed: two entries, task_name unchanged,
    // nothing added.
    QCOMPARE(mgr.m_listTemplate.size(), 2);
    const _KEYWORD_TEMPLATE* task = mgr.FindTemplateById(QStringLiteral("task_name"));
    QVERIFY(task);
    QCOMPARE(task->strName, QStringLiteral("任务名称"));
    QCOMPARE(task->strChildKey, QStringLiteral("task_name"));
    QVERIFY(!mgr.FindTemplateById(QStringLiteral("added")));
}

void TestKeyWordTemplateMgr::fourthAttemptSucceeds()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.applySeed(), qPrintable(db.errorString()));
    QKeyWordTemplateMgr mgr;
    QVERIFY(db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON keyword_template "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")));

    RetryCounter counter;
    // The lock goes away during the third pause: the fourth attempt works.
    counter.onWait = [&db](int waits) {
        if (waits == 3)
            db.exec(QStringLiteral("DROP TRIGGER refuse"));
    };
    // Three failed attempts, then the trigger is dropped during the third pause, so the fourth
    // attempt deletes the row after exactly three waits.
    QVERIFY(mgr.DelTemplate(QStringLiteral("archive_no")));
    QCOMPARE(counter.waits, 3);
    QVERIFY(!mgr.FindTemplateById(QStringLiteral("archive_no")));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from keyword_template")).toInt(), 1);
}

void TestKeyWordTemplateMgr::updateGroupNameStatus()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.applySeed(), qPrintable(db.errorString()));
    // Sets the flag on both seeded rows.
    QVERIFY(db.exec(QStringLiteral("update keyword_template set disc_group_name=1")));
    QKeyWordTemplateMgr mgr;
    _KEYWORD_TEMPLATE* task = mgr.FindTemplateById(QStringLiteral("task_name"));
    QVERIFY(task && task->bDiscGroupName);

    // Passing the cached entry itself is fine.
    QVERIFY(mgr.UpdateGroupNameStatus(*task));
    // The flag is now clear in both cache and table for task_name only; archive_no keeps 1 and
    // becomes the group-name template.
    QVERIFY(!task->bDiscGroupName);
    QCOMPARE(
        db.scalar(QStringLiteral("select disc_group_name from keyword_template where identifier='task_name'"))
            .toInt(),
        0);
    QCOMPARE(db.scalar(QStringLiteral(
                           "select disc_group_name from keyword_template where identifier='archive_no'"))
                 .toInt(),
             1);
    QCOMPARE(mgr.GetGroupNameTemplate(), mgr.FindTemplateById(QStringLiteral("archive_no")));
}

void TestKeyWordTemplateMgr::updateGroupNameStatusFailure()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.applySeed(), qPrintable(db.errorString()));
    QKeyWordTemplateMgr mgr;
    QVERIFY(db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON keyword_template "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    RetryCounter counter;
    _KEYWORD_TEMPLATE* task = mgr.FindTemplateById(QStringLiteral("task_name"));
    QVERIFY(!mgr.UpdateGroupNameStatus(*task));
    QCOMPARE(counter.waits, 0); // one attempt only
    // The failed write leaves the cached flag as it was.
    QVERIFY(task->bDiscGroupName);
}

void TestKeyWordTemplateMgr::unopenableDatabase()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // Points the cabinet database at a file inside a directory that does not exist.
    ZKBSdk::CPathConfig::SetCabinetDbPath(db.dirPath().toStdString() + "/missing/OrvoCabinet.db");
    CCabinetDb::InitPool();
    // Drops idle pooled connections so the manager has to open a new connection on the missing
    // path.
    CabinetDbFixture::ReleaseIdleConnections(DB_CABINET);

    RetryCounter counter;
    QKeyWordTemplateMgr mgr;
    // Init fails and leaves the cache empty; after it, every write fails without a single retry
    // pause.
    QVERIFY(!mgr.Init());
    QVERIFY(mgr.m_listTemplate.isEmpty());
    QVERIFY(!mgr.AddTemplate(Template("k", "K", "k", 0, false)));
    QVERIFY(!mgr.DelTemplate(QStringLiteral("k")));
    QVERIFY(!mgr.UpdateGroupNameStatus(Template("k", "K", "k", 0, false)));
    QVERIFY(mgr.m_listTemplate.isEmpty());
    QCOMPARE(counter.waits, 0);
}

QTEST_GUILESS_MAIN(TestKeyWordTemplateMgr)
#include "tst_keywordtemplatemgr.moc"
