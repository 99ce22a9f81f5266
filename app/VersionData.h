#pragma once

#include <QString>

// Product texts and feature switches of the client, read once per process
// from "/Version.dat" beside the executable.
class CVersionData
{
public:
    // The process-wide object (made on first use, not yet loaded).
    static CVersionData& Instance();
    // The process-wide object, loaded when it was not yet.
    static const CVersionData& Loaded();

    // Takes the executable's directory.
    CVersionData();
    explicit CVersionData(const QString& exeDir);

    // Reads the file; a missing file leaves empty texts and both switches off.
    bool Init();
    bool IsLoaded() const { return m_bLoaded; }

    QString AppTitle() const { return m_strAppTitle; }
    QString CompanyName() const { return m_strCompanyName; }
    // The company link, made an anchor by FormatCompanyLink.
    QString CompanyURL() const { return m_strCompanyURL; }
    QString CompanyPhoneEmail() const { return m_strCompanyPhoneEmail; }
    QString Version() const { return m_strVersion; }
    // The device dialog offers the serial-port connection type.
    bool ComEnable() const { return m_bComEnable; }
    // The system settings dialog offers slot management and data clearing.
    bool CabinetSet() const { return m_bCabinetSet; }

    QString FilePath() const;

    // A bare link text becomes an anchor to "http://<text>/" showing the
    // text; a text that holds an anchor already, or an empty one, stays.
    static QString FormatCompanyLink(const QString& url);

private:
    bool m_bLoaded = false;
    QString m_strExeDir;
    QString m_strAppTitle;
    QString m_strCompanyName;
    QString m_strCompanyURL;
    QString m_strCompanyPhoneEmail;
    QString m_strVersion;
    bool m_bComEnable = false;
    bool m_bCabinetSet = false;
};
