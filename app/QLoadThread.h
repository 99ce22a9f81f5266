#pragma once

#include <QString>
#include <QThread>

// The start-up loading worker: points database pool 2 at the cabinet
// database and reports through the three signals that a
// QWorkProgressDialog follows.
class QLoadThread : public QThread
{
    Q_OBJECT

public:
    explicit QLoadThread(QObject* parent = nullptr);

signals:
    void sigUpdateProgress(const int nPercent);
    void sigInsertLog(const int nLevel, const QString strText);
    // nCode 0 = success; any other code is a failure with the message to show.
    void sigFinishWork(const int nCode, const QString strMessage);

protected:
    void run() override;
};
