/*
 * Loads product texts and two feature switches from an INI file beside the executable into one
 * process-wide object. Loaded() reads the file only when it has not been read yet. Init reads each
 * text key as UTF-8, joins list values, and turns the company link into an HTML anchor. It treats
 * a switch as on when its value reads as a nonzero integer.
 */
#include "app/VersionData.h"

#include "sdk/PathConfig.h"

#include <QSettings>

CVersionData& CVersionData::Instance()
{
    static CVersionData s_data;
    return s_data;
}

const CVersionData& CVersionData::Loaded()
{
    CVersionData& data = Instance();
    if (!data.IsLoaded())
        data.Init();
    return data;
}

CVersionData::CVersionData() : CVersionData(QString::fromStdString(ZKBSdk::CPathConfig::ExecutableDir())) {}

CVersionData::CVersionData(const QString& exeDir) : m_strExeDir(exeDir)
{
    // The file name starts with its own separator.
    while (m_strExeDir.size() > 1 && m_strExeDir.endsWith(QLatin1Char('/')))
        m_strExeDir.chop(1);
}

QString CVersionData::FilePath() const
{
    return m_strExeDir + QString::fromStdString(ZKBSdk::CPathConfig::VersionFileName());
}

QString CVersionData::FormatCompanyLink(const QString& url)
{
    if (url.isEmpty() || url.contains(QLatin1String("a href=\"")))
        return url;
    return QStringLiteral("<a href=\"http://%1/\">%1").arg(url);
}

namespace {
// An unquoted value with commas comes back from QSettings as a list.
QString ReadText(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    // Example: the unquoted value a,b comes back as two items and is returned as "a, b".
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}
} // namespace

bool CVersionData::Init()
{
    QSettings settings(FilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    m_strAppTitle = ReadText(settings, QStringLiteral("/Version/AppTitle"));
    m_strCompanyName = ReadText(settings, QStringLiteral("/Version/CompanyName"));
    m_strCompanyURL = FormatCompanyLink(ReadText(settings, QStringLiteral("/Version/CompanyURL")));
    m_strCompanyPhoneEmail = ReadText(settings, QStringLiteral("/Version/CompanyPhoneEmail"));
    m_strVersion = ReadText(settings, QStringLiteral("/Version/Version"));
    m_bComEnable = settings.value(QStringLiteral("/Version/ComEnable")).toInt() != 0;
    m_bCabinetSet = settings.value(QStringLiteral("/Version/CabinetSet")).toInt() != 0;
    m_bLoaded = true;
    return true;
}
