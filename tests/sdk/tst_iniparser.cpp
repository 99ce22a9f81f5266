/*
 * Tests ZKBSdk::IniParser by writing INI text to fresh files in a temporary directory, loading
 * them and checking the return code, what load prints to standard error, and the parsed items.
 * load flattens each section's items into "section|key|value|comment" strings in iteration order,
 * so an expected list also fixes the order of sections and of items. The remaining slots cover
 * GetValue lookups, reloading, a very long line and the static trim helper.
 */
#include "StdCapture.h"
#include "sdk/IniParser.h"

#include <QTemporaryDir>
#include <QtTest>

using ZKBSdk::IniParser;

class TestIniParser : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void longLineReadWhole();
    void missingFile();
    void reloadDiscardsPrevious();
    void lookupMisses();
    void trim_data();
    void trim();

private:
    QString write(const QByteArray& content)
    {
        // The counter gives t1.ini, t2.ini and so on, so no two files in one run share a name.
        const QString path = m_dir.filePath(QStringLiteral("t%1.ini").arg(++m_counter));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

    QTemporaryDir m_dir;
    int m_counter = 0;
};

// Expected items are written as "section|key|value|comment" rows.
void TestIniParser::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QByteArray>("stderrText");

    QTest::newRow("items before any header go to the unnamed section")
        << QByteArray("a=1\n[s]\nb=2\n") << 0 << QStringList{"|a|1|", "s|b|2|"} << QByteArray();
    QTest::newRow("text after ] is ignored")
        << QByteArray("[a]x\nk=v\n") << 0 << QStringList{"a|k|v|"} << QByteArray();
    QTest::newRow("blanks inside brackets are kept")
        << QByteArray("[ a ]\nk=v\n") << 0 << QStringList{" a |k|v|"} << QByteArray();
    // A repeated section makes the whole load return -1, and no items are checked.
    QTest::newRow("repeated section") << QByteArray("[a]\nk=1\n[a]\nk=2\n") << -1 << QStringList()
                                      << QByteArray("section is exist already:a\n");
    QTest::newRow("unclosed header") << QByteArray("[config\nk=1\n") << -1 << QStringList()
                                     << QByteArray("not found match\n");
    QTest::newRow("value keeps everything after the first =")
        << QByteArray("[s]\nurl = a=b=c \n") << 0 << QStringList{"s|url|a=b=c|"} << QByteArray();
    QTest::newRow("trailing comment moves to the item")
        << QByteArray("[s]\nkey=1 ;note\n") << 0 << QStringList{"s|key|1|;note"} << QByteArray();
    QTest::newRow("comment lines are joined and attached to the next item")
        << QByteArray("[s]\n# one\n; two\nk=v\nk2=v2\n") << 0 << QStringList{"s|k|v|# one\n; two", "s|k2|v2|"}
        << QByteArray();
    QTest::newRow("line without = is reported and dropped")
        << QByteArray("[s]\njunk\nk=v\n") << 0 << QStringList{"s|k|v|"}
        << QByteArray("parse paramerter fail [junk]\n");
    // Lines between an empty header and the next header are dropped. Parsing then goes on, and
    // load still returns 0.
    QTest::newRow("empty header drops the lines after it")
        << QByteArray("[]\nk=v\n[t]\nx=y\n") << 0 << QStringList{"t|x|y|"}
        << QByteArray("section is empty\n");
    QTest::newRow("CRLF endings and white space")
        << QByteArray("[s]\r\n\t k = v \r\n\r\n") << 0 << QStringList{"s|k|v|"} << QByteArray();
    QTest::newRow("empty key and value")
        << QByteArray("[s]\n=\n") << 0 << QStringList{"s|||"} << QByteArray();
    QTest::newRow("last line without line feed")
        << QByteArray("[s]\nk=v") << 0 << QStringList{"s|k|v|"} << QByteArray();
}

void TestIniParser::load()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QStringList, items);
    QFETCH(QByteArray, stderrText);

    const QString path = write(content);
    IniParser parser;
    // Only "#" and ";" mark comments in these rows, and they must be set before load.
    parser.SetCommentDelimiters({"#", ";"});
    // Capturing starts after the file is written, so only what load prints is caught. take()
    // restores stderr before QCOMPARE can print to it.
    StdCapture err(stderr);
    QCOMPARE(parser.load(path.toStdString()), result);
    QCOMPARE(err.take(), stderrText);
    // A failed load is checked only by its result and message.
    if (result != 0)
        return;

    QStringList actual;
    // Each entry pairs a section name with a pointer to its section, whose items hold key, value
    // and comment.
    for (const auto& entry : parser.Sections()) {
        for (const auto& item : entry.second->items) {
            actual << QString::fromStdString(entry.first + "|" + item.key + "|" + item.value + "|" +
                                             item.comment);
        }
    }
    QCOMPARE(actual, items);
}

void TestIniParser::longLineReadWhole()
{
    // A 100000-character value must be read whole, and the line after it must still be parsed as
    // its own item.
    const QByteArray value(100000, 'x');
    const QString path = write("[s]\nk=" + value + "\nnext=1\n");
    IniParser parser;
    QCOMPARE(parser.load(path.toStdString()), 0);
    std::string v;
    QCOMPARE(parser.GetValue("s", "k", &v), 0);
    QCOMPARE(v.size(), size_t(value.size()));
    QCOMPARE(parser.GetValue("s", "next", &v), 0);
    QCOMPARE(v, std::string("1"));
}

void TestIniParser::missingFile()
{
    IniParser parser;
    QCOMPARE(parser.load(m_dir.filePath("missing.ini").toStdString()), -1);
}

void TestIniParser::reloadDiscardsPrevious()
{
    IniParser parser;
    QCOMPARE(parser.load(write("[a]\nk=1\n").toStdString()), 0);
    // The second load must replace the first file's sections, not add to them.
    QCOMPARE(parser.load(write("[b]\nk=2\n").toStdString()), 0);
    std::string v;
    QCOMPARE(parser.GetValue("a", "k", &v), -1);
    QCOMPARE(parser.GetValue("b", "k", &v), 0);
}

void TestIniParser::lookupMisses()
{
    IniParser parser;
    // Checks that the first of two equal keys wins, that keys are case sensitive, and that an
    // empty section and a missing one both miss with -1.
    QCOMPARE(parser.load(write("[a]\nk=first\nk=second\n[empty]\n").toStdString()), 0);
    std::string v;
    QCOMPARE(parser.GetValue("a", "k", &v), 0);
    QCOMPARE(v, std::string("first"));
    QCOMPARE(parser.GetValue("a", "K", &v), -1);
    QCOMPARE(parser.GetValue("empty", "k", &v), -1);
    QCOMPARE(parser.GetValue("nope", "k", &v), -1);
}

void TestIniParser::trim_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // All six C white-space characters are stripped from both ends, while the space inside is
    // kept.
    QTest::newRow("all kinds of white space")
        << QByteArray(" \t\n\v\f\rab c\r\f\v\n\t ") << QByteArray("ab c");
    QTest::newRow("only white space") << QByteArray(" \t ") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("nothing to trim") << QByteArray("x") << QByteArray("x");
}

void TestIniParser::trim()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    std::string s = input.toStdString();
    IniParser::trim(s);
    QCOMPARE(QByteArray::fromStdString(s), expected);
}

QTEST_GUILESS_MAIN(TestIniParser)
#include "tst_iniparser.moc"
