/*
 * Collects a batch of disc groups and their discs for putting into the cabinet, then sends them
 * through QDiscProcessDlg. There is one keyword field per template, and each takes a typed value
 * or a QR scan. Adding a disc copies the fields into a QDiscInfo under the group named in the
 * group combo, and creates that group when the name is new. The dialog owns the QDiscGroup objects
 * in m_listGroup. The group table's number cell and the combo items carry the same pointers, and
 * the disc table shows the discs of m_pShownGroup. m_bFilling is raised around the code's own cell
 * changes, so the cellChanged slots react only to the operator's edits.
 */
#include "pages/QInsertDiscDialog.h"

#include "config/GlobalConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscGroupMgr.h"
#include "model/DiscInfo.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QDiscProcessDlg.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"
#include "ui_QInsertDiscDialog.h"
#include "widgets/QMyMessageBox.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>

namespace {

const int kDefaultShowDelayMs = 100;
const int kKeyWordColumns = 6; // three label and field pairs a row

// Names of the dynamic properties set on each keyword field: the template's strChildKey, its
// nTemplateType and its bDiscGroupName.
const char* const kPropRegexp = "Regexp";
const char* const kPropType = "KeyWordType";
const char* const kPropGroupName = "bGroupName";

// Rows of the selected ranges, bottom first, each once.
QList<int> SelectedRowsBottomUp(const QTableWidget* table)
{
    // A row covered by two ranges is listed once. The descending sort lets callers remove rows in
    // this order without shifting the rows still to come. With rows 5 and 2, removing 5 first
    // leaves row 2 where it was.
    QList<int> rows;
    for (const QTableWidgetSelectionRange& range : table->selectedRanges()) {
        for (int row = range.bottomRow(); row >= range.topRow(); --row) {
            if (!rows.contains(row))
                rows.append(row);
        }
    }
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    return rows;
}

// A whole positive number, as a count cell must hold.
bool PositiveCount(const QString& text, int* pValue)
{
    // Surrounding spaces are allowed, so " 3 " gives 3. Zero, negatives and non-numbers return
    // false and leave *pValue untouched.
    bool bOk = false;
    const int n = text.trimmed().toInt(&bOk);
    if (!bOk || n <= 0)
        return false;
    *pValue = n;
    return true;
}

QTableWidgetItem* ReadOnlyItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Only the editable flag is cleared, so the cell can still be selected and clicked.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

int QInsertDiscDialog::s_nShowDelayMs = kDefaultShowDelayMs;

void QInsertDiscDialog::SetShowDelayMs(int nMs)
{
    // A delay of zero or less falls back to the 100 ms default.
    s_nShowDelayMs = nMs > 0 ? nMs : kDefaultShowDelayMs;
}

QInsertDiscDialog::QInsertDiscDialog(QWidget* parent) : QFramelessDialog(parent), ui(new Ui::QInsertDiscDialog)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, false);
    // Neither a stray Escape nor a scanner's Return ends the batch.
    SetEscapeIgnored(true);

    // User and time are fixed when the dialog opens. NewGroup copies them into each group it
    // makes.
    ui->lineEdit_user->setText(QUserMgr::Instance()->GetCurUserName());
    ui->lineEdit_time->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    for (QLineEdit* edit : {ui->lineEdit_user, ui->lineEdit_time, ui->lineEdit_group_sn})
        edit->setReadOnly(true);

    InitTemplateWidget();
    ui->label_clear->installEventFilter(this);
    ui->checkBox_scanner->hide();

    const CGlobalConfig* config = CGlobalConfig::Instance();
    // The merge choice is shown only when the configuration enables it, and it then starts
    // checked. sltOk also requires the configuration flag.
    ui->checkBox_merge->setChecked(config->m_bMergePosition);
    ui->checkBox_merge->setVisible(config->m_bMergePosition);

    for (const QString& key : CGlobalConfig::PacketTypeKeys())
        ui->comboBox_disc_box_type->addItem(CGlobalConfig::FormatDiscBox(key), key);
    // The configured box type is found by its key, or else by its displayed text. If neither
    // matches, qMax selects the first entry, turning -1 into 0.
    int nDefault = ui->comboBox_disc_box_type->findData(config->m_strPackageType);
    if (nDefault < 0)
        nDefault = ui->comboBox_disc_box_type->findText(CGlobalConfig::FormatDiscBox(config->m_strPackageType));
    ui->comboBox_disc_box_type->setCurrentIndex(qMax(0, nDefault));

    InitTables();
    // Inline completion would turn a typed new name into a longer one of
    // this batch (and ignores case): the name is taken as typed or scanned.
    ui->comboBox_group_name->setCompleter(nullptr);

    // A scanner ends its code with Return: no button may take that as a click.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // These are connected only after the widgets are filled, so setting the default box type and
    // building the tables run none of these slots.
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &QInsertDiscDialog::sltOk);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &QInsertDiscDialog::sltCancel);
    connect(ui->pushButton_new_group, &QPushButton::clicked, this, &QInsertDiscDialog::sltNewGroup);
    connect(ui->pushButton_add_disc, &QPushButton::clicked, this, &QInsertDiscDialog::sltNewDisc);
    connect(ui->pushButton_del_group, &QPushButton::clicked, this, &QInsertDiscDialog::sltDelGroup);
    connect(ui->pushButton_del_disc, &QPushButton::clicked, this, &QInsertDiscDialog::sltDelDisc);
    connect(ui->comboBox_group_name, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QInsertDiscDialog::sltGroupCurrentIndexChanged);
    connect(ui->comboBox_disc_box_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QInsertDiscDialog::sltDiscBoxCurrentIndexChanged);
    connect(ui->tableWidget_group, &QTableWidget::itemClicked, this, &QInsertDiscDialog::sltGroupItemClicked);
    connect(ui->tableWidget_group, &QTableWidget::cellChanged, this, &QInsertDiscDialog::sltGroupCellChanged);
    connect(ui->tableWidget_disc, &QTableWidget::cellChanged, this, &QInsertDiscDialog::sltDiscCellChanged);

    // The first QR field, if there is one, takes the focus so that the first scan lands there.
    SetCurLineEditFocus();
    // Deferred so that the combos have their laid-out height when sltShowTimeOut sizes their popup
    // rows.
    QTimer::singleShot(s_nShowDelayMs, this, &QInsertDiscDialog::sltShowTimeOut);
}

QInsertDiscDialog::~QInsertDiscDialog()
{
    // The widgets go after this body; they must not call back into it.
    for (QObject* sender : std::initializer_list<QObject*>{ui->comboBox_group_name, ui->comboBox_disc_box_type,
                                                           ui->tableWidget_group, ui->tableWidget_disc})
        disconnect(sender, nullptr, this, nullptr);
    // m_listGroup owns the groups: each one is emptied with DeleteObjects and then freed.
    for (QDiscGroup* group : qAsConst(m_listGroup)) {
        group->DeleteObjects();
        delete group;
    }
    m_listGroup.clear();
    delete ui;
}

QVector<QDiscGroup*> QInsertDiscDialog::Groups() const
{
    QVector<QDiscGroup*> groups;
    // Groups come in table order, and rows without a group pointer are skipped.
    for (int row = 0; row < ui->tableWidget_group->rowCount(); ++row) {
        if (QDiscGroup* group = GroupOfRow(row))
            groups.append(group);
    }
    return groups;
}

QDiscGroup* QInsertDiscDialog::CurrentGroup() const
{
    return ui->comboBox_group_name->currentData().value<QDiscGroup*>();
}

void QInsertDiscDialog::InitTemplateWidget()
{
    int nRow = 0;
    int nCol = 0;
    QWidget* previous = nullptr;
    // Fields follow template order. m_listKeyWordEdit and m_listIdentifier grow together, so index
    // i of both, and column i of the disc table, refer to the same template.
    for (const _KEYWORD_TEMPLATE* tpl : QKeyWordTemplateMgr::Instance()->GetTemplates()) {
        // Template names are the operator's own texts: shown as they are,
        // never as markup or a mnemonic.
        QString strLabel = QStringLiteral("%1:").arg(tpl->strName);
        strLabel.replace(QLatin1Char('&'), QLatin1String("&&"));
        auto* label = new QLabel(strLabel, ui->widget_main);
        label->setTextFormat(Qt::PlainText);
        auto* edit = new QLineEdit(ui->widget_main);
        // The object name is the identifier under which a parsed QR scan holds its values (see
        // CheckRegexp).
        edit->setObjectName(tpl->strIdentifier);
        edit->setPlaceholderText(QStringLiteral("请输入"));
        edit->setProperty(kPropRegexp, tpl->strChildKey);
        edit->setProperty(kPropType, tpl->nTemplateType);
        edit->setProperty(kPropGroupName, tpl->bDiscGroupName);
        edit->installEventFilter(this);
        label->setBuddy(edit);
        ui->gridLayout_keyword->addWidget(label, nRow, nCol);
        ui->gridLayout_keyword->addWidget(edit, nRow, nCol + 1);
        nCol += 2;
        // Three pairs fit a row: the 4th template starts row 1 at column 0, and the 7th starts row
        // 2.
        if (nCol >= kKeyWordColumns) {
            nCol = 0;
            ++nRow;
        }
        if (previous)
            setTabOrder(previous, edit);
        previous = edit;
        m_listKeyWordEdit.append(edit);
        m_listIdentifier.append(tpl->strIdentifier);
        // The field of the first QR-type template becomes the scan target that receives focus.
        if (!m_pScanEdit && tpl->nTemplateType == KEYWORD_TYPE_QRCODE)
            m_pScanEdit = edit;
    }
    // Tab moves through the fields in template order and then on to the group name.
    if (previous)
        setTabOrder(previous, ui->comboBox_group_name);
}

void QInsertDiscDialog::InitTables()
{
    QTableWidget* groups = ui->tableWidget_group;
    groups->setColumnCount(GROUP_COL_COUNT);
    groups->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("光盘盒类型"),
                                       QStringLiteral("光盘数"), QStringLiteral("盘位个数"),
                                       QStringLiteral("状态")});
    // The five widths cover the first five columns, and the status column takes what is left.
    const int widths[] = {200, 300, 150, 100, 100};
    for (int col = 0; col < 5; ++col)
        groups->setColumnWidth(col, widths[col]);
    groups->horizontalHeader()->setStretchLastSection(true);

    QTableWidget* discs = ui->tableWidget_disc;
    QStringList headers;
    // One column per template, in the same order as the fields, followed by the disc count as the
    // last column.
    for (const _KEYWORD_TEMPLATE* tpl : QKeyWordTemplateMgr::Instance()->GetTemplates())
        headers.append(tpl->strName);
    headers.append(QStringLiteral("光盘数"));
    discs->setColumnCount(headers.size());
    discs->setHorizontalHeaderLabels(headers);
    discs->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    discs->horizontalHeader()->setStretchLastSection(true);

    for (QTableWidget* table : {groups, discs}) {
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setHighlightSections(false);
    }
}

void QInsertDiscDialog::sltShowTimeOut()
{
    for (QComboBox* combo : {ui->comboBox_group_name, ui->comboBox_disc_box_type}) {
        // Each combo gets its own list view whose rows are 4 px less than the combo's height, so a
        // 36 px combo gives 32 px rows.
        auto* view = new QListView(combo);
        view->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item {min-height: %1px;}")
                                .arg(combo->height() - 4));
        combo->setView(view);
    }
    // With no templates there is nothing to fill in, so the dialog reports this and closes.
    if (QKeyWordTemplateMgr::Instance()->GetTemplates().isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("请先在系统设置中添加关键字段"));
        close();
    }
}

bool QInsertDiscDialog::CheckRegexp(QLineEdit* pSource)
{
    // Acts only on a non-empty QR-type field of this dialog. Other fields and empty text return
    // false without a message.
    if (!pSource || !m_listKeyWordEdit.contains(pSource) || pSource->text().isEmpty() ||
        pSource->property(kPropType).toInt() != KEYWORD_TYPE_QRCODE)
        return false;
    const _QR_SCAN scan = QKeyWordTemplateMgr::Instance()->ParseQRScan(pSource->text());
    if (scan.mapValues.isEmpty()) {
        // Maybe a value typed by hand, maybe a label of something else:
        // either way nothing is lost, and the next scan replaces it.
        QMyMessageBox::error(this, QStringLiteral("扫描内容与二维码关键字段不匹配"));
        pSource->setFocus();
        pSource->selectAll();
        return false;
    }
    // A group name carried by the scan goes into the combo's edit text. It picks or creates a
    // group only when a disc is added.
    if (!scan.strGroupName.isEmpty())
        ui->comboBox_group_name->setEditText(scan.strGroupName);
    // Only QR-type fields are touched, each looked up by its identifier.
    for (QLineEdit* edit : qAsConst(m_listKeyWordEdit)) {
        if (edit->property(kPropType).toInt() != KEYWORD_TYPE_QRCODE)
            continue;
        const QString value = scan.mapValues.value(edit->objectName());
        if (!value.isEmpty())
            edit->setText(value);
        else if (edit == pSource)
            edit->clear(); // the raw scan is no value; fields the code does not name keep theirs
    }
    // The next scan replaces the value instead of running into it.
    pSource->selectAll();
    return true;
}

void QInsertDiscDialog::ClearKeyWordValue()
{
    for (QLineEdit* edit : qAsConst(m_listKeyWordEdit))
        edit->clear();
    SetCurLineEditFocus();
}

QString QInsertDiscDialog::RefreshGroupSN()
{
    // 14 digits, to the second. The same text is shown in the number field.
    const QString strSn = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    ui->lineEdit_group_sn->setText(strSn);
    return strSn;
}

void QInsertDiscDialog::SetCurLineEditFocus()
{
    if (m_pScanEdit)
        m_pScanEdit->setFocus();
}

int QInsertDiscDialog::GroupRow(const QDiscGroup* group) const
{
    // Because the null check sits in the loop condition, a null group returns -1 without scanning.
    for (int row = 0; group && row < ui->tableWidget_group->rowCount(); ++row) {
        if (GroupOfRow(row) == group)
            return row;
    }
    return -1;
}

QDiscGroup* QInsertDiscDialog::GroupOfRow(int nRow) const
{
    const QTableWidgetItem* item = ui->tableWidget_group->item(nRow, GROUP_COL_SN);
    return item ? item->data(Qt::UserRole).value<QDiscGroup*>() : nullptr;
}

int QInsertDiscDialog::ComboIndexOf(const QDiscGroup* group) const
{
    for (int i = 0; group && i < ui->comboBox_group_name->count(); ++i) {
        if (ui->comboBox_group_name->itemData(i).value<QDiscGroup*>() == group)
            return i;
    }
    return -1;
}

QDiscGroup* QInsertDiscDialog::NewGroup(const QString& strName)
{
    // A name of spaces only is refused, but a valid name is kept as typed, surrounding spaces
    // included.
    if (strName.trimmed().isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("请填写光盘组名称!"));
        return nullptr;
    }
    // The names of this batch's unsaved groups are handed to CheckIsExistName along with the new
    // name.
    QStringList unsaved;
    for (const QDiscGroup* group : qAsConst(m_listGroup))
        unsaved.append(group->m_strGroupName);
    if (QDiscGroupMgr::Instance()->CheckIsExistName(strName, unsaved)) {
        QMyMessageBox::error(this, QStringLiteral("重复的光盘组名称，请重新填写"));
        return nullptr;
    }

    auto* group = new QDiscGroup;
    group->m_strGroupSn = RefreshGroupSN();
    group->m_strGroupName = strName;
    group->m_strTime = ui->lineEdit_time->text();
    group->m_strUser = ui->lineEdit_user->text();
    group->m_strPacketType = ui->comboBox_disc_box_type->currentData().toString();
    group->m_nSlotCount = group->GetDiscPos();
    m_listGroup.append(group);

    QTableWidget* table = ui->tableWidget_group;
    // The flag is restored rather than cleared, so a caller that already raised it, such as
    // sltNewDisc, keeps it raised.
    const bool bFilling = m_bFilling;
    m_bFilling = true;
    const int row = table->rowCount();
    table->insertRow(row);
    // The number cell carries the group pointer, and GroupOfRow and GroupRow find groups through
    // it.
    QTableWidgetItem* first = ReadOnlyItem(group->m_strGroupSn);
    first->setData(Qt::UserRole, QVariant::fromValue(group));
    table->setItem(row, GROUP_COL_SN, first);
    table->setItem(row, GROUP_COL_NAME, ReadOnlyItem(group->m_strGroupName));
    table->setItem(row, GROUP_COL_PACKET, ReadOnlyItem(CGlobalConfig::FormatDiscBox(group->m_strPacketType)));
    // Disc and slot counts stay editable, and sltGroupCellChanged checks what is entered.
    table->setItem(row, GROUP_COL_DISC_COUNT, new QTableWidgetItem(QString::number(group->m_nDiscCount)));
    table->setItem(row, GROUP_COL_SLOT_COUNT, new QTableWidgetItem(QString::number(group->m_nSlotCount)));
    table->setItem(row, GROUP_COL_STATUS, ReadOnlyItem(QDiscGroup::FormatStatus(group->m_nPutStatus)));
    m_bFilling = bFilling;

    ui->comboBox_group_name->addItem(strName, QVariant::fromValue(group));
    // Selecting the new item runs sltGroupCurrentIndexChanged, which shows the new group's empty
    // disc list and its number.
    ui->comboBox_group_name->setCurrentIndex(ui->comboBox_group_name->count() - 1);
    SetCurLineEditFocus();
    return group;
}

void QInsertDiscDialog::sltNewGroup()
{
    NewGroup(ui->comboBox_group_name->currentText());
}

void QInsertDiscDialog::sltNewDisc()
{
    QComboBox* combo = ui->comboBox_group_name;
    const QString strName = combo->currentText();
    if (strName.trimmed().isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("请填写光盘组名称或选择光盘组!"));
        return;
    }
    QDiscGroup* group = CurrentGroup();
    // The current item's group counts only while the combo text is its name. Typed or scanned text
    // that differs triggers the lookup below.
    if (!group || group->m_strGroupName != strName) {
        // A name of this batch (scanned from the next disc's label, say)
        // picks that group; any other name makes a new one.
        const int nIndex = combo->findText(strName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (nIndex >= 0) {
            combo->setCurrentIndex(nIndex);
            group = CurrentGroup();
        } else {
            group = NewGroup(strName);
        }
        if (!group)
            return;
    }

    m_bFilling = true;
    // The disc table is rebuilt only when it shows another group. Otherwise only the new row is
    // appended.
    if (m_pShownGroup != group)
        ShowGroupDiscs(group);
    auto* disc = new QDiscInfo(group->m_strGroupId, this);
    // The disc takes the current text of each field, empty ones included, keyed by template
    // identifier.
    for (int i = 0; i < m_listKeyWordEdit.size(); ++i)
        disc->m_mapKeyWord.insert(m_listIdentifier.at(i), m_listKeyWordEdit.at(i)->text());
    group->m_mapDiscInfo.insert(disc->m_strDiscId, disc);
    AppendDiscRow(disc);
    RefreshGroupWidget(group);
    m_bFilling = false;

    SetCurLineEditFocus();
    // Fields are cleared for the next scan only when a scan field exists. Without one, typed
    // values stay for the next disc.
    if (m_pScanEdit)
        ClearKeyWordValue();
}

void QInsertDiscDialog::ShowGroupDiscs(QDiscGroup* group)
{
    const bool bFilling = m_bFilling;
    m_bFilling = true;
    // Emptying the table deletes its items, while the disc objects stay with their group.
    ui->tableWidget_disc->setRowCount(0);
    m_pShownGroup = group;
    if (group) {
        for (QDiscInfo* disc : qAsConst(group->m_mapDiscInfo))
            AppendDiscRow(disc);
    }
    m_bFilling = bFilling;
}

void QInsertDiscDialog::AppendDiscRow(QDiscInfo* disc)
{
    QTableWidget* table = ui->tableWidget_disc;
    const bool bFilling = m_bFilling;
    m_bFilling = true;
    const int row = table->rowCount();
    table->insertRow(row);
    for (int i = 0; i < m_listIdentifier.size(); ++i)
        table->setItem(row, i, new QTableWidgetItem(disc->GetKeyWord(m_listIdentifier.at(i))));
    const int last = table->columnCount() - 1;
    table->setItem(row, last, new QTableWidgetItem(QString::number(disc->m_nDiscCount)));
    // The disc pointer is stored on column 0, set after all cells of the row exist.
    table->item(row, 0)->setData(Qt::UserRole, QVariant::fromValue(disc));
    m_bFilling = bFilling;
}

void QInsertDiscDialog::RefreshGroupWidget(QDiscGroup* group)
{
    if (!group)
        return;
    // The group's disc count is the sum of its discs' counts: discs of 2 and 3 give 5. This
    // replaces any value typed into the group table.
    int nDiscs = 0;
    for (const QDiscInfo* disc : qAsConst(group->m_mapDiscInfo))
        nDiscs += disc->m_nDiscCount;
    group->m_nDiscCount = nDiscs;
    group->m_nSlotCount = group->GetDiscPos();

    const int row = GroupRow(group);
    // A group that is not in the table still has its counts updated.
    if (row < 0)
        return;
    const bool bFilling = m_bFilling;
    m_bFilling = true;
    QTableWidget* table = ui->tableWidget_group;
    table->item(row, GROUP_COL_DISC_COUNT)->setText(QString::number(group->m_nDiscCount));
    table->item(row, GROUP_COL_SLOT_COUNT)->setText(QString::number(group->m_nSlotCount));
    table->item(row, GROUP_COL_PACKET)->setText(CGlobalConfig::FormatDiscBox(group->m_strPacketType));
    m_bFilling = bFilling;
}

void QInsertDiscDialog::RefreshGroupWidget(const QString& strGroupId, const QString& strDiscId, bool bRemoveDisc)
{
    // Only the first group with that id is updated.
    for (QDiscGroup* group : qAsConst(m_listGroup)) {
        if (group->m_strGroupId != strGroupId)
            continue;
        if (bRemoveDisc)
            group->DelDiscInfo(strDiscId);
        RefreshGroupWidget(group);
        return;
    }
}

void QInsertDiscDialog::sltDiscCellChanged(int nRow, int nColumn)
{
    QTableWidget* table = ui->tableWidget_disc;
    const QTableWidgetItem* first = table->item(nRow, 0);
    QDiscInfo* disc = first ? first->data(Qt::UserRole).value<QDiscInfo*>() : nullptr;
    QTableWidgetItem* item = table->item(nRow, nColumn);
    // Nothing happens during the code's own changes or for a row that carries no disc.
    if (m_bFilling || !disc || !item)
        return;
    // The last column is the disc count. A valid number updates the disc and the group totals.
    // Anything else puts back the previous value with the flag raised, so this slot does not run
    // again.
    if (nColumn == table->columnCount() - 1) {
        int nCount = 0;
        if (PositiveCount(item->text(), &nCount)) {
            disc->m_nDiscCount = nCount;
            RefreshGroupWidget(disc->m_strGroupId, disc->m_strDiscId, false);
        } else {
            m_bFilling = true;
            item->setText(QString::number(disc->m_nDiscCount));
            m_bFilling = false;
        }
    } else if (nColumn < m_listIdentifier.size()) {
        disc->m_mapKeyWord.insert(m_listIdentifier.at(nColumn), item->text());
    }
}

void QInsertDiscDialog::sltGroupCellChanged(int nRow, int nColumn)
{
    QDiscGroup* group = GroupOfRow(nRow);
    QTableWidgetItem* item = ui->tableWidget_group->item(nRow, nColumn);
    if (m_bFilling || !group || !item ||
        (nColumn != GROUP_COL_DISC_COUNT && nColumn != GROUP_COL_SLOT_COUNT))
        return;
    // A reference to the field the column stands for, so one path handles both counts.
    qint32& nValue = nColumn == GROUP_COL_DISC_COUNT ? group->m_nDiscCount : group->m_nSlotCount;
    int nCount = 0;
    // Either typed value stays until RefreshGroupWidget next recomputes both counts.
    if (PositiveCount(item->text(), &nCount)) {
        nValue = nCount;
        return;
    }
    m_bFilling = true;
    item->setText(QString::number(nValue));
    m_bFilling = false;
}

void QInsertDiscDialog::sltDelDisc()
{
    QTableWidget* table = ui->tableWidget_disc;
    for (int row : SelectedRowsBottomUp(table)) {
        const QTableWidgetItem* first = table->item(row, 0);
        QDiscInfo* disc = first ? first->data(Qt::UserRole).value<QDiscInfo*>() : nullptr;
        if (!disc)
            continue;
        // Zeroing the count keeps the disc out of the group's sum, even while the disc is still in
        // the map.
        disc->m_nDiscCount = 0;
        RefreshGroupWidget(disc->m_strGroupId, disc->m_strDiscId, true);
        m_bFilling = true;
        table->removeRow(row);
        m_bFilling = false;
        // Freed only after the row that pointed at it has been removed.
        delete disc;
    }
    SetCurLineEditFocus();
}

void QInsertDiscDialog::sltDelGroup()
{
    for (int row : SelectedRowsBottomUp(ui->tableWidget_group)) {
        if (QDiscGroup* group = GroupOfRow(row))
            RemoveGroup(group);
    }
    SetCurLineEditFocus();
}

void QInsertDiscDialog::RemoveGroup(QDiscGroup* group)
{
    // Removing the combo item can move the current index and run sltGroupCurrentIndexChanged for
    // another group. The table and the disc list are therefore settled afterwards, and the group
    // is freed last, once nothing refers to it.
    const int nIndex = ComboIndexOf(group);
    if (nIndex >= 0)
        ui->comboBox_group_name->removeItem(nIndex);
    const int row = GroupRow(group);
    if (row >= 0) {
        m_bFilling = true;
        ui->tableWidget_group->removeRow(row);
        m_bFilling = false;
    }
    // The disc table may list the group's discs: it shows the current group now.
    ShowGroupDiscs(CurrentGroup());
    // When no group is left selected, the number field is emptied.
    if (!CurrentGroup())
        ui->lineEdit_group_sn->clear();
    m_listGroup.removeOne(group);
    group->DeleteObjects();
    delete group;
}

void QInsertDiscDialog::sltGroupCurrentIndexChanged(int nIndex)
{
    // Text typed into the combo has no item data, so only real items switch groups.
    QDiscGroup* group = ui->comboBox_group_name->itemData(nIndex).value<QDiscGroup*>();
    if (!group)
        return;
    ShowGroupDiscs(group);
    ui->lineEdit_group_sn->setText(group->m_strGroupSn);
    // Matching the box type combo to the group runs sltDiscBoxCurrentIndexChanged, which writes
    // the same type back to this now-current group.
    const int nType = ui->comboBox_disc_box_type->findData(group->m_strPacketType);
    if (nType >= 0)
        ui->comboBox_disc_box_type->setCurrentIndex(nType);
    SetCurLineEditFocus();
}

void QInsertDiscDialog::sltGroupItemClicked(QTableWidgetItem* item)
{
    if (!item)
        return;
    if (QDiscGroup* group = GroupOfRow(item->row()))
        ShowGroupDiscs(group);
    SetCurLineEditFocus();
}

void QInsertDiscDialog::sltDiscBoxCurrentIndexChanged(int nIndex)
{
    QDiscGroup* group = CurrentGroup();
    // With no current group, the choice only stays in the combo, where NewGroup reads it for the
    // next group.
    if (!group || nIndex < 0)
        return;
    group->m_strPacketType = ui->comboBox_disc_box_type->itemData(nIndex).toString();
    const bool bFilling = m_bFilling;
    m_bFilling = true;
    RefreshGroupWidget(group);
    m_bFilling = bFilling;
}

void QInsertDiscDialog::sltOk()
{
    QTableWidget* table = ui->tableWidget_group;
    // An empty batch is refused.
    if (table->rowCount() == 0) {
        QMyMessageBox::error(this, QStringLiteral("未添加光盘组，请先添加光盘组。"));
        return;
    }
    const bool bMerge = CGlobalConfig::Instance()->m_bMergePosition && ui->checkBox_merge->isChecked();
    QStringList requests;
    QVector<QDiscGroup*> run;
    for (int row = 0; row < table->rowCount(); ++row) {
        QDiscGroup* group = GroupOfRow(row);
        if (!group)
            continue;
        // Counts are read from the cells, so values typed into the table are what gets sent.
        group->m_nDiscCount = table->item(row, GROUP_COL_DISC_COUNT)->text().toInt();
        group->m_nSlotCount = table->item(row, GROUP_COL_SLOT_COUNT)->text().toInt();
        group->m_nMergePosition = bMerge ? 1 : 0;
        // A single group with no discs or a zero count stops the whole batch before anything is
        // sent.
        if (group->m_nDiscCount <= 0 || group->m_nSlotCount <= 0 || group->m_mapDiscInfo.isEmpty()) {
            QMyMessageBox::error(this, QStringLiteral("%1 中未添加光盘，请先添加光盘。").arg(group->m_strGroupName));
            return;
        }
        // Status is reset to 0 before each group is turned into its request.
        group->m_nPutStatus = 0;
        requests.append(group->FormatToJson());
        run.append(group);
    }

    int nResult = QDialog::Rejected;
    int nStatus = 0;
    QString strError;
    {
        // The progress dialog lives inside this block, so it is gone before any message box below
        // appears.
        QDiscProcessDlg dialog(requests, QDiscProcessDlg::OP_PUT_IN, this);
        dialog.SetDiscGroups(run);
        dialog.SetPosOwner(this);
        nResult = dialog.exec();
        nStatus = dialog.GetFinalStatus();
        strError = dialog.GetErrorText();
    }

    // Whatever the outcome, what the service stored must not be sent again.
    const QStringList stored = DropStoredGroups(run);
    const bool bAllStored = m_listGroup.isEmpty();
    bool bClose = false;
    if (nResult == QDialog::Accepted) {
        // Status 3 keeps the dialog open with the groups that were not stored. Statuses 2 and 4,
        // and any other status, close it. A rejected run shows the progress dialog's error text
        // and also stays open.
        switch (nStatus) {
        case 2:
            QMyMessageBox::information(this, QStringLiteral("光盘入库成功"));
            bClose = true;
            break;
        case 3:
            QMyMessageBox::error(this, QStringLiteral("光盘入库失败"));
            break;
        case 4:
            QMyMessageBox::information(this, QStringLiteral("光盘入库已取消"));
            bClose = true;
            break;
        default:
            bClose = true;
            break;
        }
    } else {
        QMyMessageBox::error(this, strError);
    }
    // The removed groups are named only when some groups remain in the list. When all of them
    // went, the status message alone reports the outcome.
    if (!stored.isEmpty() && !bAllStored) {
        QMyMessageBox::information(
            this, QStringLiteral("以下光盘组已放入光盘柜，已从列表中移除：%1").arg(stored.join(QStringLiteral("、"))));
    }
    if (bClose)
        done(QDialog::Accepted);
}

QStringList QInsertDiscDialog::StoredGroupIds(const QVector<QDiscGroup*>& vecRun) const
{
    QStringList ids;
    // An empty run sends no query.
    if (vecRun.isEmpty())
        return ids;
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return ids;
    }
    QStringList marks;
    QVariantList values;
    // One placeholder per group, so three groups give "in (?,?,?)".
    for (const QDiscGroup* group : vecRun) {
        marks.append(QStringLiteral("?"));
        values.append(group->m_strGroupId);
    }
    // Any row of that id, deleted or not: the service refuses to add it again.
    QSqlQuery query(conn.database());
    // A failed statement returns an empty list, which leaves the reported statuses to decide.
    if (!QSqlHelper::Exec(SQL_CALLER, query,
                          QStringLiteral("select group_id from disc_group where group_id in (%1)")
                              .arg(marks.join(QLatin1Char(','))),
                          values))
        return ids;
    while (query.next())
        ids.append(query.value(0).toString());
    return ids;
}

QStringList QInsertDiscDialog::DropStoredGroups(const QVector<QDiscGroup*>& vecRun)
{
    const QStringList ids = StoredGroupIds(vecRun);
    QStringList names;
    for (QDiscGroup* group : vecRun) {
        // The database is the record; a reported success counts too in case
        // it could not be read.
        if (group->m_nPutStatus == 2 || ids.contains(group->m_strGroupId)) {
            names.append(group->m_strGroupName);
            RemoveGroup(group);
        } else {
            group->m_nPutStatus = 0; // waiting again
        }
    }
    return names;
}

void QInsertDiscDialog::sltCancel()
{
    close();
}

void QInsertDiscDialog::CloseDialog()
{
    // Closes the dialog the same way the cancel button does.
    sltCancel();
}

bool QInsertDiscDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A left click on the clear label empties all fields and is consumed.
    if (watched == ui->label_clear && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ClearKeyWordValue();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int nIndex = edit ? m_listKeyWordEdit.indexOf(edit) : -1;
        // Return or Enter in a keyword field is consumed here, so it never reaches a button and
        // never ends the dialog.
        if (nIndex >= 0 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (edit->property(kPropType).toInt() == KEYWORD_TYPE_QRCODE) {
                CheckRegexp(edit);
            } else if (nIndex + 1 < m_listKeyWordEdit.size()) {
                // Typed or scanned into a plain field: on to the next one.
                m_listKeyWordEdit.at(nIndex + 1)->setFocus();
            } else {
                ui->comboBox_group_name->setFocus();
            }
            return true;
        }
    }
    // All other events go to the base class's filter.
    return QFramelessDialog::eventFilter(watched, event);
}
