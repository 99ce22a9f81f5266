#pragma once

#include <QStringList>

// Where the restore tool looks for backup folders: the root paths of the
// mounted volumes that are ready, in the system's order. Tests install a
// source with volumes of their own.
class CVolumeSource
{
public:
    virtual ~CVolumeSource();

    virtual QStringList ReadyRoots() const;

    // The source in use; SetInstance(nullptr) goes back to the real one.
    // The caller keeps ownership of what it installs.
    static CVolumeSource* Instance();
    static void SetInstance(CVolumeSource* pSource);
};
