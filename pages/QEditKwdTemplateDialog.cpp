/*
 * Collects one keyword template's identifier, name, type, QR field and group-name flag. The form
 * is filled from an existing template, or given a fresh identifier for a new one. sltOk checks the
 * input against the template manager and may, after asking, pass the current group-name holder to
 * UpdateGroupNameStatus. Only then does it copy the fields into the public result members and
 * accept. The dialog writes no template itself: the caller reads the members after an accepted
 * exec.
 */
#include "pages/QEditKwdTemplateDialog.h"

#include "model/KeyWordTemplateMgr.h"
#include "ui_QEditKwdTemplateDialog.h"
#include "widgets/QGlobalAPI.h"
#include "widgets/QMyMessageBox.h"

#include <QUuid>

QEditKwdTemplateDialog::QEditKwdTemplateDialog(const _KEYWORD_TEMPLATE* pTemplate, QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QEditKwdTemplateDialog)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    // Items are added in type order, so a combo index is used directly as the template type, both
    // here and in sltOk.
    for (int nType : {KEYWORD_TYPE_CUSTOM, KEYWORD_TYPE_BARCODE, KEYWORD_TYPE_QRCODE})
        ui->comboBox_type->addItem(FormatTemplateType(nType));
    QGlobalAPI::ModifyComboBoxHeight(ui->comboBox_type, ui->comboBox_type->height() - 5);

    if (!pTemplate) {
        m_bEdit = false;
        ui->lineEdit_id->setText(QUuid::createUuid().toString(QUuid::WithoutBraces));
    } else {
        m_bEdit = true;
        ui->lineEdit_id->setText(pTemplate->strIdentifier);
        // An edited template keeps its identifier, which sltOk compares against the group-name
        // holder's.
        ui->lineEdit_id->setReadOnly(true);
        ui->lineEdit_name->setText(pTemplate->strName);
        // A stored type outside the custom-to-QR range falls back to custom, which keeps the index
        // inside the three items.
        ui->comboBox_type->setCurrentIndex(pTemplate->nTemplateType >= KEYWORD_TYPE_CUSTOM &&
                                                   pTemplate->nTemplateType <= KEYWORD_TYPE_QRCODE
                                               ? pTemplate->nTemplateType
                                               : KEYWORD_TYPE_CUSTOM);
        ui->lineEdit_fieldname->setText(pTemplate->strChildKey);
        ui->checkBox_main->setChecked(pTemplate->bDiscGroupName);
    }

    connect(ui->pushButton_ok, &QPushButton::clicked, this, &QEditKwdTemplateDialog::sltOk);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &QEditKwdTemplateDialog::close);
}

QEditKwdTemplateDialog::~QEditKwdTemplateDialog()
{
    delete ui;
}

QString QEditKwdTemplateDialog::FormatTemplateType(int nType)
{
    switch (nType) {
    case KEYWORD_TYPE_BARCODE:
        return QStringLiteral("条形码");
    case KEYWORD_TYPE_QRCODE:
        return QStringLiteral("二维码");
    default:
        return QStringLiteral("自定义");
    }
}

void QEditKwdTemplateDialog::sltOk()
{
    const QString strIdentifier = ui->lineEdit_id->text();
    const QString strName = ui->lineEdit_name->text();
    if (strName.isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("请输入关键字名称"));
        return;
    }
    const int nType = ui->comboBox_type->currentIndex();
    const QString strChildKey = ui->lineEdit_fieldname->text();
    if (nType == KEYWORD_TYPE_QRCODE && strChildKey.isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("请输入该关键字在二维码中的字段"));
        return;
    }

    QKeyWordTemplateMgr* mgr = QKeyWordTemplateMgr::Instance();
    // Only new QR templates are checked for a field that is already used; edits skip this check.
    if (!m_bEdit && nType == KEYWORD_TYPE_QRCODE && mgr->FindTemplateByKey(strChildKey)) {
        QMyMessageBox::error(this, QStringLiteral("匹配规则中的字段已存在,请重新输入！"));
        return;
    }

    const bool bGroupName = ui->checkBox_main->isChecked();
    // The role question comes only when the box is ticked and another template holds the role;
    // unticking never asks.
    if (bGroupName) {
        // A template that holds the role already keeps it without asking.
        _KEYWORD_TEMPLATE* pHolder = mgr->GetGroupNameTemplate();
        if (pHolder && pHolder->strIdentifier != strIdentifier) {
            const QString strQuestion =
                QStringLiteral("已经将【%1】设置成光盘组名称，当前又将【%2】默认设置成光盘组名称，是否进行替换?")
                    .arg(pHolder->strName, strName);
            // Any answer but 1 leaves the dialog open with nothing changed. On 1, the old holder
            // goes to UpdateGroupNameStatus before this template takes the role.
            if (QMyMessageBox::question(this, strQuestion) != 1)
                return;
            mgr->UpdateGroupNameStatus(*pHolder);
        }
    }

    // The results are stored only after every check has passed, so a dialog closed earlier leaves
    // them empty.
    m_strIdentifier = strIdentifier;
    m_strName = strName;
    m_strChildKey = strChildKey;
    m_nType = nType;
    m_bDiscGroupName = bGroupName;
    done(QDialog::Accepted);
    close();
}
