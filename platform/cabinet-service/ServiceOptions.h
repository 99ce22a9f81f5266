#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Command line of OrvoDCSvc.
struct CServiceOptions
{
    QString strListen = QStringLiteral("127.0.0.1");
    int nPort = 2411; // 0: any free port (printed on start)
    QString strDb;    // default: the installation's cabinet database
    double dCompleteAfter = 3.0;
    int nCompleteStatus = 2;
    int nCascadeSize = 8;
    qint64 nMaxBody = 4 * 1024 * 1024;
    QString strFault; // fault switch at start: mode name
    int nFaultDelayMs = 0;
    int nFaultCode = 99;
    QString strFaultPath;
    bool bPopulate = false;
    int nGroups = 0;
    int nLogRows = 0;
    quint64 nSeed = 1;
    bool bDemoForNewDb = true;      // a database created by this run gets the demo rows
    QList<int> listOfflineCabinets; // cabinet numbers whose link is down from the start
    bool bHelp = false;
    bool bExitWithParent = false; // end when the starting process dies

    // Reads the arguments after the program name; false with a reason on bad input.
    bool Parse(const QStringList& args, QString* pError);
    static QString HelpText();
};
