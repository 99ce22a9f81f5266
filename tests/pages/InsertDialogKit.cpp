/*
 * Shared setup and helpers for the insert-disc dialog tests. CKit::Start launches the service
 * process on a new demo database, points the client at it, logs in as admin, requires the five
 * demo keyword templates in order, makes admin current and shortens the dialogs' delays; Stop
 * tears those singletons down. Start snapshots the packing settings that RestoreConfig writes back
 * along with the message-box hook and post function. Scalar reads the service database directly,
 * WithOperator answers simulated operations while a dialog runs, and FromLibrary reloads a saved
 * group through the library model.
 */
#include "InsertDialogKit.h"

#include "AppTestEnv.h"
#include "ClientDbFixture.h"

#include "config/ClientConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscInfo.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QDiscProcessDlg.h"
#include "pages/QInsertDiscDialog.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PooledConnection.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>

namespace InsertKit {

// Order matters: Start compares the loaded template identifiers with this whole list, and
// FromLibrary emits keywords in this order.
const QStringList kIdentifiers = {"task_name", "archive_no", "barcode", "dept", "remark"};

QComboBox* groupCombo(QWidget* dlg)
{
    return child<QComboBox>(dlg, "comboBox_group_name");
}

QTableWidget* discTable(QWidget* dlg)
{
    return child<QTableWidget>(dlg, "tableWidget_disc");
}

QTableWidget* groupTable(QWidget* dlg)
{
    return child<QTableWidget>(dlg, "tableWidget_group");
}

void click(QWidget* dlg, const char* button)
{
    child<QPushButton>(dlg, button)->click();
}

QString cell(QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

void type(QWidget* w, const QString& text)
{
    // One press and one release per code point, each carrying the character as event text with
    // Key_unknown, so a character outside the BMP arrives as a single event.
    for (uint code : text.toUcs4()) {
        const QString one = QString::fromUcs4(&code, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(w, &release);
    }
}

CRequestTrap::CRequestTrap()
{
    QDiscCabinetSdk::Instance()->SetPostFunction([this](const QString& path, const QString& body) {
        // Only add-disc bodies are kept; every path, that one included, gets the same error reply,
        // so no request reaches the service.
        if (path.endsWith(QLatin1String("add-disc")))
            bodies << QJsonDocument::fromJson(body.toUtf8()).object();
        return QStringLiteral("{\"error_code\": 7, \"error_msg\": \"trapped\"}");
    });
}

CRequestTrap::~CRequestTrap()
{
    QDiscCabinetSdk::Instance()->SetPostFunction(nullptr);
}

CKit::CKit() = default;

CKit::~CKit() = default;

bool CKit::Start(const char* testName)
{
    AppTestEnv::InitProcess(testName);
    // Each failing step returns false without undoing the steps before it.
    if (!m_svc.Start({"--complete-after", "0", "--new-db", "demo"}))
        return false;
    m_pClientDir = std::make_unique<ClientDbFixture>();
    if (!m_pClientDir->isValid())
        return false;
    CClientConfig::Instance()->m_nServicePort = m_svc.Port();
    AppTestEnv::UseCabinetDb(m_svc.DbPath());
    QDiscCabinetSdk::Instance()->InitUrl();
    if (!QDiscCabinetSdk::Instance()->Login(QStringLiteral("admin"), QStringLiteral("admin")) ||
        !CGlobalConfig::Instance()->InitConfig() || !QKeyWordTemplateMgr::Instance()->Init())
        return false;
    QStringList identifiers;
    for (const _KEYWORD_TEMPLATE* tpl : QKeyWordTemplateMgr::Instance()->GetTemplates())
        identifiers << tpl->strIdentifier;
    // A different set or order of templates fails the start, since the tests fill keyword edits by
    // position.
    if (identifiers != kIdentifiers) {
        qWarning("unexpected demo templates: %s", qPrintable(identifiers.join(',')));
        return false;
    }
    QUserMgr::Instance()->Init();
    if (!QUserMgr::Instance()->setCurUser(QStringLiteral("admin")))
        return false;
    // A zero start delay and a 10 ms show delay keep the dialogs from waiting during tests.
    QDiscProcessDlg::SetStartDelayMs(0);
    QInsertDiscDialog::SetShowDelayMs(10);
    const CGlobalConfig* config = CGlobalConfig::Instance();
    // Snapshot of the packing settings that tests may change; RestoreConfig writes them back.
    m_bMerge = config->m_bMergePosition;
    m_strPackage = config->m_strPackageType;
    m_mapPacket = config->m_mapDiscPacket;
    return true;
}

void CKit::Stop()
{
    // Cached network connections go first; the client directory goes last, after the configuration
    // singleton that keeps its file there.
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    QKeyWordTemplateMgr::Destroy();
    QUserMgr::Destroy();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

void CKit::RestoreConfig()
{
    CGlobalConfig* config = CGlobalConfig::Instance();
    config->m_bMergePosition = m_bMerge;
    config->m_strPackageType = m_strPackage;
    config->m_mapDiscPacket = m_mapPacket;
    QMyMessageBox::SetAnswerHook(QMyMessageBox::AnswerHook());
    QDiscCabinetSdk::Instance()->SetPostFunction(nullptr);
}

QVariant CKit::Scalar(const QString& sql, const QVariantList& values)
{
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(m_svc.DbPath());
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant& v : values)
                q.addBindValue(v);
            if (q.exec() && q.next())
                result = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

QStringList CKit::WithOperator(const std::function<int(const QString&)>& statusOf, const std::function<void()>& fn)
{
    QStringList pressed;
    // The timer only fires while fn runs an event loop, such as a modal dialog's exec().
    QTimer person;
    person.setInterval(50);
    QObject::connect(&person, &QTimer::timeout, &person, [&]() {
        const CServiceProcess::_REPLY reply = m_svc.Get(QStringLiteral("/sim/operations"));
        for (const QJsonValue& value : reply.obj.value("operations").toArray()) {
            const QJsonObject op = value.toObject();
            const QString id = op.value("group_id").toString();
            // A missing status reads as -1 and counts as pending like 0 and 1; each group is
            // pressed once with the status statusOf gives it, and the ids come back in press
            // order.
            if (op.value("status").toInt(-1) <= 1 && !pressed.contains(id)) {
                m_svc.Call(QStringLiteral("/sim/press"), {{"group_id", id}, {"status", statusOf(id)}});
                pressed << id;
            }
        }
    });
    person.start();
    fn();
    person.stop();
    return pressed;
}

void CKit::AddDisc(QInsertDiscDialog& dlg, const QString& group, const QStringList& values)
{
    groupCombo(&dlg)->setEditText(group);
    for (int i = 0; i < dlg.KeyWordEdits().size(); ++i)
        dlg.KeyWordEdits().at(i)->setText(values.value(i));
    click(&dlg, "pushButton_add_disc");
}

std::unique_ptr<QDiscGroup> CKit::FromLibrary(const QString& id, const QString& name, QStringList* pKeywords)
{
    // The group's stored time limits the search, together with the name, to that one day.
    const QDate day = QDateTime::fromString(Scalar("select time from disc_group where group_id=?", {id}).toString(),
                                            QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                          .date();
    QPooledConnection conn(DB_CABINET);
    QDiscMgrModel model;
    model.setQuery(conn.database(), QDiscMgrModel::HEADER_LIBRARY);
    _DISC_CRITERIA criteria;
    criteria.strGroupName = name;
    criteria.datePutStart = day;
    criteria.datePutEnd = day;
    model.Search(criteria);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QDiscMgrItem* item = model.itemFromIndex(model.index(row, 0));
        // Several groups can share a name and a day, so the id picks the right one.
        if (!item || item->m_group.m_strGroupId != id)
            continue;
        pKeywords->clear();
        // Five keywords per disc in kIdentifiers order; pKeywords is cleared only when the group
        // is found.
        for (const QDiscInfo* disc : item->m_group.m_mapDiscInfo) {
            for (const QString& identifier : kIdentifiers)
                *pKeywords << disc->GetKeyWord(identifier);
        }
        return std::make_unique<QDiscGroup>(item->m_group);
    }
    // Null when no row of the search has the id.
    return nullptr;
}

} // namespace InsertKit
