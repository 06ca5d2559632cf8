/*
 * Walks a folder tree depth-first and keeps the palettes that the registered accessors can read.
 * loadPalettes clears the list and starts the recursion; searchFolder hands regular files to
 * tryFile, which picks an accessor, loads into a new palette and appends it. A false from
 * searchFolder means the limit is reached and unwinds the whole recursion. The list stays in
 * search order until sort is called.
 */
#include "fileio/PaletteManager.h"

#include "core/Folders.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/PaletteFileAccessor.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Subfolder levels below the searched folder's depth that still count.
constexpr int32_t maxRelativeDepth = 3;

} // namespace

TColorPaletteManager::TColorPaletteManager(TFileAccessorManager *fileAccessors) : FFileAccessors(fileAccessors) {}

TColorPaletteManager::~TColorPaletteManager() = default;

void TColorPaletteManager::loadPalettes(const QString &folder, int32_t maxFiles)
{
    FColorPalettes.clear();
    TFileAccessorManager *fileAccessors = FFileAccessors != nullptr ? FFileAccessors : fileAccessorManager();
    if (fileAccessors == nullptr || folder.isEmpty() || maxFiles <= 0)
        return;
    searchFolder(folder, folder, getFolderDepth(folder), maxFiles, *fileAccessors);
}

bool TColorPaletteManager::searchFolder(const QString &folder, const QString &directoryPath, int32_t baseDepth,
                                        int32_t maxFiles, TFileAccessorManager &fileAccessors)
{
    // Only regular files: a pipe or device node would block the read. Links to folders are not
    // followed, so a loop of links cannot bring a folder back.
    QDir directory(directoryPath);
    QFileInfoList entries =
        directory.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    // NoSort leaves the order to the file system, so the names are sorted here; otherwise maxFiles
    // could cut off different files from one machine to another.
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            if (entry.isSymLink())
                continue;
            const QString subfolder = joinPath(directoryPath, entry.fileName());
            // With the search started at /pal (depth 1), /pal/a/b gives 3 - 1 = 2 and is searched,
            // while /pal/a/b/c gives 3 and is passed over.
            if (getFolderDepth(subfolder) - baseDepth >= maxRelativeDepth)
                continue;
            if (!searchFolder(folder, subfolder, baseDepth, maxFiles, fileAccessors))
                return false;
        } else if (entry.isFile()) {
            // The limit is tested only after a file was kept, so skipped files do not end the
            // search.
            if (tryFile(joinPath(directoryPath, entry.fileName()), folder, fileAccessors) &&
                count() >= maxFiles)
                return false;
        }
    }
    return true;
}

bool TColorPaletteManager::tryFile(const QString &fileName, const QString &folder, TFileAccessorManager &fileAccessors)
{
    QString error;
    TPaletteFileAccessor *accessor = fileAccessors.getMatchingPaletteFileAccessor(fileName, error);
    if (accessor == nullptr)
        return false;
    // A failed load may leave the table partly filled, so it goes into a fresh palette that is
    // dropped on failure.
    auto palette = std::make_unique<TManagedColorPalette>();
    if (!accessor->loadFromFile(fileName, palette->RGBTable))
        return false;
    palette->fileName = fileName;
    palette->title = getRelativeFileName(folder, fileName);
    FColorPalettes.push_back(std::move(palette));
    return true;
}

void TColorPaletteManager::sort()
{
    std::stable_sort(FColorPalettes.begin(), FColorPalettes.end(),
                     [](const std::unique_ptr<TManagedColorPalette> &a,
                        const std::unique_ptr<TManagedColorPalette> &b) { return a->fileName < b->fileName; });
}
