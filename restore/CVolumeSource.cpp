/*
 * Lists the root paths of ready mounted volumes through Qt, and hands out either an installed
 * replacement source or the built-in real one.
 */
#include "restore/CVolumeSource.h"

#include <QStorageInfo>

namespace {
CVolumeSource* s_pSource = nullptr;
}

CVolumeSource::~CVolumeSource() = default;

QStringList CVolumeSource::ReadyRoots() const
{
    QStringList roots;
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes) {
        if (volume.isValid() && volume.isReady())
            roots << volume.rootPath();
    }
    return roots;
}

CVolumeSource* CVolumeSource::Instance()
{
    static CVolumeSource s_real;
    // A null replacement falls back to the function-local real source, which lives until program
    // exit.
    return s_pSource ? s_pSource : &s_real;
}

void CVolumeSource::SetInstance(CVolumeSource* pSource)
{
    s_pSource = pSource;
}
