/*
 * Checks QPageProxyModel, which shows one page of 20 top-level source rows and reports page, page
 * count and total rows through sigReportPageInfo. Until SetPage is first called it passes every
 * row through with no page info; after that, pages outside the known page count are refused
 * without a signal. A repeated request reports once, but again after the source row count has
 * changed. Children stay with their parent row, source changes are passed on only for rows on the
 * page, a SQL model is paged by its full count, and QAbstractItemModelTester watches the proxy
 * through inserts and removals.
 */
#include "CabinetDbFixture.h"
#include "model/SysLogModel.h"
#include "widgets/QPageProxyModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

namespace {

void Fill(QStandardItemModel& model, int rows)
{
    // clear also drops the header labels, so they must be set again after a refill.
    model.clear();
    for (int i = 0; i < rows; ++i)
        model.appendRow(new QStandardItem(QString::number(i)));
}

// Texts of column 0 of the proxy's top-level rows, in order.
QStringList Shown(const QAbstractItemModel& proxy)
{
    QStringList rows;
    for (int i = 0; i < proxy.rowCount(); ++i)
        rows.append(proxy.index(i, 0).data().toString());
    return rows;
}

// The i-th emission of sigReportPageInfo as {page, page count, total rows}.
QList<int> Report(const QSignalSpy& spy, int i)
{
    const QList<QVariant> args = spy.at(i);
    return {args.at(0).toInt(), args.at(1).toInt(), args.at(2).toInt()};
}

} // namespace

class TestPageProxyModel : public QObject
{
    Q_OBJECT
private slots:
    void everyRowBeforeFirstPage();
    void pages_data();
    void pages();
    void fortyFiveRows();
    void noRows();
    void sameRequestReportsOnce();
    void rowCountChangeReappliesPage();
    void childRowsStayWithTheirRow();
    void lastPageOfALazySource();
    void passesModelTesterAcrossChanges();
    void headersOfAnEmptyPage();
};

void TestPageProxyModel::everyRowBeforeFirstPage()
{
    QStandardItemModel source;
    Fill(source, 45);
    QPageProxyModel proxy;
    proxy.setSourceModel(&source);
    QCOMPARE(proxy.rowCount(), 45);
    // Before any SetPage the getters hold -1 and the page count 0.
    QCOMPARE(proxy.PageCount(), 0);
    QCOMPARE(proxy.FirstRow(), -1);
    QCOMPARE(proxy.LastRow(), -1);
    QCOMPARE(proxy.PageRows(), -1);
    QCOMPARE(proxy.TotalRows(), -1);
}

void TestPageProxyModel::pages_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    // Page count is rows divided by 20, rounded up: 45 gives 3, and 21 gives 2 with one row on the
    // last page.
    QTest::newRow("45 rows, page 0") << 45 << 0 << 3 << 0 << 19;
    QTest::newRow("45 rows, page 1") << 45 << 1 << 3 << 20 << 39;
    QTest::newRow("45 rows, page 2") << 45 << 2 << 3 << 40 << 44;
    QTest::newRow("40 rows, page 1") << 40 << 1 << 2 << 20 << 39;
    QTest::newRow("1 row") << 1 << 0 << 1 << 0 << 0;
    QTest::newRow("21 rows, page 1") << 21 << 1 << 2 << 20 << 20;
}

void TestPageProxyModel::pages()
{
    QFETCH(int, rows);
    QFETCH(int, page);
    QFETCH(int, pageCount);
    QFETCH(int, first);
    QFETCH(int, last);

    QStandardItemModel source;
    Fill(source, rows);
    QPageProxyModel proxy;
    proxy.setSourceModel(&source);
    QSignalSpy spy(&proxy, &QPageProxyModel::sigReportPageInfo);
    proxy.SetPage(page);
    // One SetPage, one report.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(Report(spy, 0), QList<int>({page, pageCount, rows}));
    QStringList expected;
    for (int i = first; i <= last; ++i)
        expected.append(QString::number(i));
    QCOMPARE(Shown(proxy), expected);
    QCOMPARE(proxy.PageRows(), last - first + 1);
}

void TestPageProxyModel::fortyFiveRows()
{
    QStandardItemModel source;
    Fill(source, 45);
    QPageProxyModel proxy;
    proxy.setSourceModel(&source);
    QSignalSpy spy(&proxy, &QPageProxyModel::sigReportPageInfo);

    proxy.SetPage(2); // no page known yet: accepted
    QCOMPARE(Shown(proxy), QStringList({"40", "41", "42", "43", "44"}));
    QCOMPARE(Report(spy, 0), QList<int>({2, 3, 45}));
    // Beyond the 3 known pages and below zero are both refused: no report, and the page stays 2.
    proxy.SetPage(3);
    proxy.SetPage(-1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(proxy.CurrentPage(), 2);
    QCOMPARE(Shown(proxy).size(), 5);
    proxy.SetPage(0);
    QCOMPARE(Report(spy, 1), QList<int>({0, 3, 45}));
    QCOMPARE(proxy.rowCount(), 20);
    QCOMPARE(proxy.index(0, 0).data().toString(), QStringLiteral("0"));
}

void TestPageProxyModel::noRows()
{
    QStandardItemModel source;
    QPageProxyModel proxy;
    proxy.setSourceModel(&source);
    QSignalSpy spy(&proxy, &QPageProxyModel::sigReportPageInfo);
    // An empty source reports page 0 of 0 pages and 0 rows.
    proxy.SetPage(0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(Report(spy, 0), QList<int>({0, 0, 0}));
    QCOMPARE(proxy.rowCount(), 0);
    // No page is known, so any page is taken (and shows nothing).
    proxy.SetPage(4);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(Report(spy, 1), QList<int>({4, 0, 0}));
    QCOMPARE(proxy.rowCount(), 0);

    // A proxy without a source behaves as an empty one.
    QPageProxyModel lonely;
    QSignalSpy lonelySpy(&lonely, &QPageProxyModel::sigReportPageInfo);
    lonely.SetPage(0);
    QCOMPARE(Report(lonelySpy, 0), QList<int>({0, 0, 0}));
}

void TestPageProxyModel::sameRequestReportsOnce()
{
    QStandardItemModel source;
    Fill(source, 45);
    QPageProxyModel proxy;
    proxy.setSourceModel(&source);
    QSignalSpy spy(&proxy, &QPageProxyModel::sigReportPageInfo);
    proxy.SetPage(1);
    // The same page again with nothing changed emits nothing.
    proxy.SetPage(1);
    QCOMPARE(spy.count(), 1);
}

void TestPageProxyModel::rowCountChangeReappliesPage()
{
    QStandardItemModel source;
    Fill(source, 45);
    QPageProxyModel proxy;
    proxy.setSourceModel(&source);
    QSignalSpy spy(&proxy, &QPageProxyModel::sigReportPageInfo);
    proxy.SetPage(0);
    // Refilled with 5 rows, page 0 is no longer the same request, so it reports 1 page of 5.
    Fill(source, 5);
    proxy.SetPage(0);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(Report(spy, 1), QList<int>({0, 1, 5}));
    QCOMPARE(proxy.rowCount(), 5);
}

void TestPageProxyModel::childRowsStayWithTheirRow()
{
    QStandardItemModel source;
    Fill(source, 25);
    for (int i = 0; i < 3; ++i)
        source.item(21)->appendRow(new QStandardItem(QStringLiteral("child %1").arg(i)));
    QPageProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.SetPage(1);
    QCOMPARE(Shown(proxy), QStringList({"20", "21", "22", "23", "24"}));
    QCOMPARE(proxy.rowCount(proxy.index(1, 0)), 3);
}

void TestPageProxyModel::lastPageOfALazySource()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // Inserts 250 sys_log rows with id and type 1 to 250 and times a minute apart.
    QVERIFY(db.exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                       "INSERT INTO sys_log (id, type, time, user_name) SELECT i, i, "
                       "strftime('%Y-%m-%d %H:%M:%S', '2024-05-01', '+' || i || ' minutes'), "
                       "'u' || i FROM n")));
    QSysLogModel model;
    model.setQuery(db.database());
    QPageProxyModel proxy;
    proxy.setSourceModel(&model);
    QSignalSpy spy(&proxy, &QPageProxyModel::sigReportPageInfo);
    proxy.SetPage(0);
    // 13 pages: 250 divided by 20, rounded up.
    QCOMPARE(Report(spy, 0), QList<int>({0, 13, 250}));
    QCOMPARE(proxy.rowCount(), 20);
    // Jump to the last page: rows 240 to 249 are the ten oldest records.
    proxy.SetPage(12);
    QCOMPARE(proxy.rowCount(), 10);
    // Proxy row 0 is source row 240; in the source's order, column 1 runs from 10 down to 1.
    QCOMPARE(proxy.index(0, 1).data().toString(), QStringLiteral("10"));
    QCOMPARE(proxy.index(9, 1).data().toString(), QStringLiteral("1"));
}

void TestPageProxyModel::passesModelTesterAcrossChanges()
{
    // Pages over a tree that grows, shrinks and changes under the proxy.
    QStandardItemModel source;
    Fill(source, 45);
    for (int i = 0; i < 3; ++i)
        source.item(22)->appendRow(new QStandardItem(QStringLiteral("child %1").arg(i)));
    QPageProxyModel proxy;
    // Attached before the source is set, so the tester also checks the reset.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&source);
    proxy.SetPage(1);
    // Page 1 starts at source row 20, so proxy row 2 is source row 22.
    const QModelIndex row22 = proxy.index(2, 0);
    QCOMPARE(row22.data().toString(), QStringLiteral("22"));
    QCOMPARE(proxy.rowCount(row22), 3);
    const QModelIndex child = proxy.index(1, 0, row22);
    QCOMPARE(child.data().toString(), QStringLiteral("child 1"));
    QCOMPARE(proxy.parent(child), row22);
    // Mapping a child to the source and back gives the same index.
    QCOMPARE(proxy.mapFromSource(proxy.mapToSource(child)), child);

    // A change on the page is passed on; one elsewhere is not.
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    source.item(25)->setText(QStringLiteral("x"));
    source.item(3)->setText(QStringLiteral("y"));
    // Row 25 is proxy row 5 on page 1; row 3 lies on page 0 and is not reported.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), proxy.index(5, 0));

    source.insertRow(0, new QStandardItem(QStringLiteral("new")));
    // A row inserted at the front shifts page 1 by one, so it now starts with the old row 19.
    QCOMPARE(proxy.index(0, 0).data().toString(), QStringLiteral("19"));
    // Removing 30 of 46 rows leaves 16, all on page 0, so page 1 is empty until page 0 is chosen.
    source.removeRows(0, 30);
    QCOMPARE(proxy.rowCount(), 0);
    proxy.SetPage(0);
    QCOMPARE(proxy.rowCount(), 16);
    QVERIFY(proxy.mapFromSource(source.index(0, 0)).isValid());
}

void TestPageProxyModel::headersOfAnEmptyPage()
{
    // Column headers do not depend on rows being shown.
    QStandardItemModel source(0, 2);
    source.setHorizontalHeaderLabels({QStringLiteral("光盘组编号"), QStringLiteral("光盘组名称")});
    QPageProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.SetPage(0);
    QCOMPARE(proxy.rowCount(), 0);
    QCOMPARE(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("光盘组名称"));
    Fill(source, 45);
    // Set after Fill, since clear drops the labels.
    source.setHorizontalHeaderLabels({QStringLiteral("a")});
    proxy.SetPage(1);
    QCOMPARE(proxy.headerData(0, Qt::Horizontal).toString(), QStringLiteral("a"));
    // Vertical headers come from the source row: proxy row 0 on page 1 is source row 20, which
    // QStandardItemModel labels 21.
    QCOMPARE(proxy.headerData(0, Qt::Vertical).toInt(), 21);
}

QTEST_MAIN(TestPageProxyModel)
#include "tst_QPageProxyModel.moc"
