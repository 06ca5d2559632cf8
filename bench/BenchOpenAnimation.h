#pragma once

#include <QString>

#include "fileio/AnimationFileAccessor.h"
#include "fileio/FileAccessorManager.h"

// The first steps of the Open command for an animation file: the accessor the registry matches to
// the name, reset and told the file, with its information read. Null with the reason in error
// when the file cannot be opened.
inline TAnimationFileAccessor *accessorReadyToLoad(TFileAccessorManager &manager, const QString &name, QString &error)
{
    error.clear();
    TAnimationFileAccessor *accessor = manager.getMatchingAnimationFileAccessor(name, false, error);
    if (!accessor) {
        if (error.isEmpty())
            error = QStringLiteral("no format");
        return nullptr;
    }
    accessor->reset();
    accessor->setFilename(name);
    error = accessor->getFileInfo(name);
    return error.isEmpty() ? accessor : nullptr;
}
