#include "app/QLoadThread.h"

#include "config/CabinetDb.h"

QLoadThread::QLoadThread(QObject* parent) : QThread(parent) {}

void QLoadThread::run()
{
    emit sigInsertLog(0, QStringLiteral("连接数据库中..."));
    // Only the pool settings change here: the file is opened at the first borrow.
    CCabinetDb::InitPool();
    emit sigInsertLog(0, QStringLiteral("系统初始化完成"));
    emit sigFinishWork(0, QString());
}
