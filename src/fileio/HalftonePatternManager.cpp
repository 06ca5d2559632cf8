/*
 * Keeps the halftone patterns of one folder in memory and stores their levels in a settings file
 * inside that same folder. loadPatterns drives the work: it saves the levels of the old folder,
 * rebuilds the list from the files an image accessor accepts, then reads the stored levels and
 * sorts. FFolder and FPatterns always describe the same folder, so saving has to come before
 * either changes. The free functions at the end hook the manager into the preferences and write a
 * default pattern image before the manager is built.
 */
#include "fileio/HalftonePatternManager.h"

#include "core/Folders.h"
#include "core/MemIniFile.h"
#include "fileio/FileAccessorManager.h"
#include "image/Frame.h"
#include "image/HalftonePattern.h"
#include "platform/PngIo.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString patternsSection = QStringLiteral("patterns");

QString fileNameWithoutFolder(const QString &fileName)
{
    // Stored names written elsewhere may use "\".
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without any slash lastIndexOf gives -1, so mid(0) returns the whole name; "dither\a.png" and
    // "dither/a.png" both give "a.png".
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

// The files directly in the folder (no subfolders), in the order the file system gives them.
QStringList listFiles(const QString &folder)
{
    QDir dir(folder);
    QStringList names;
    // Hidden files are listed too, so the settings file with its leading dot can appear among the
    // names; the accessor check in loadPatterns decides what becomes a pattern.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        names.push_back(entry.fileName());
    return names;
}

bool folderExists(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

} // namespace

THalftonePatternManager::THalftonePatternManager() = default;

THalftonePatternManager::~THalftonePatternManager() = default;

QString THalftonePatternManager::settingsKey(const QString &fileName)
{
    QString name = fileNameWithoutFolder(fileName);
    // The INI format reads the first "=" as the end of the key.
    name.replace(QLatin1Char('='), QLatin1Char('_'));
    return QStringLiteral("pattern.") + name + QStringLiteral(".scales");
}

QString THalftonePatternManager::settingsFileName(const QString &folder)
{
    return joinPath(folder, QStringLiteral(".kl_patterns"));
}

void THalftonePatternManager::loadPatterns(const QString &folder)
{
    // Has to run while FFolder and FPatterns still belong together. On a reload of the same folder
    // it also puts levels changed in memory on disk before readSettings reads them back.
    saveSettings();
    const QString newFolder = folder.isEmpty() ? FFolder : folder;
    if (!folderExists(newFolder))
        return;
    // The manager owns the patterns, so pointers obtained earlier from getPatternByFileName or
    // pattern become invalid here.
    FPatterns.clear();
    TFileAccessorManager *accessors = fileAccessorManager();
    for (const QString &name : listFiles(newFolder)) {
        const QString fullName = joinPath(newFolder, name);
        QString error;
        if (accessors == nullptr || accessors->getMatchingImageFileAccessor(fullName, error) == nullptr ||
            !error.isEmpty())
            continue;
        auto pattern = std::make_unique<TManagedHalftonePattern>();
        pattern->setFileName(fullName);
        // Only the last suffix is dropped: "bayer.8x8.png" gets the title "bayer.8x8".
        pattern->setTitle(QFileInfo(name).completeBaseName());
        FPatterns.push_back(std::move(pattern));
    }
    // Must precede readSettings, which takes its folder from FFolder and finds patterns by the
    // full path built from it.
    FFolder = newFolder;
    readSettings();
    sort();
}

void THalftonePatternManager::readSettings()
{
    const QString fileName = settingsFileName(FFolder);
    if (!QFileInfo::exists(fileName))
        return;
    TMemIniFile settings(fileName);
    for (const QString &name : listFiles(FFolder)) {
        const QString key = settingsKey(name);
        // A pattern without a stored key keeps the levels it was constructed with.
        if (!settings.ValueExists(patternsSection, key))
            continue;
        if (TManagedHalftonePattern *pattern = getPatternByFileName(joinPath(FFolder, name)))
            pattern->setScales(settings.ReadString(patternsSection, key, QString()));
    }
}

TManagedHalftonePattern *THalftonePatternManager::getPatternByFileName(const QString &fileName) const
{
    for (const auto &pattern : FPatterns)
        if (pattern->fileName().compare(fileName, Qt::CaseInsensitive) == 0)
            return pattern.get();
    return nullptr;
}

bool THalftonePatternManager::saveSettings()
{
    // Having no folder counts as success; this is the state before the first loadPatterns.
    if (!folderExists(FFolder))
        return true;
    TMemIniFile settings(settingsFileName(FFolder));
    settings.Clear();
    for (const auto &pattern : FPatterns)
        settings.WriteString(patternsSection, settingsKey(pattern->fileName()), pattern->getScales());
    return settings.UpdateFile();
}

void THalftonePatternManager::updateSettings(const TManagedHalftonePattern &pattern)
{
    if (TManagedHalftonePattern *known = getPatternByFileName(pattern.fileName()))
        known->levels = pattern.levels;
}

void THalftonePatternManager::sort()
{
    // Ordinal order puts capitals before small letters, so "B.png" comes before "a.png".
    std::stable_sort(FPatterns.begin(), FPatterns.end(), [](const auto &a, const auto &b) {
        return fileNameWithoutFolder(a->fileName()).compare(fileNameWithoutFolder(b->fileName()),
                                                            Qt::CaseSensitive) < 0;
    });
}

THalftonePatternManager *halftonePatternManagerInstance()
{
    // The preferences own the manager; this is the same object seen through its own class.
    return dynamic_cast<THalftonePatternManager *>(halftonePatternManager());
}

void registerHalftonePatternManager()
{
    setHalftonePatternManagerFactory([]() -> std::unique_ptr<IHalftonePatternCatalog> {
        // The error text is dropped, so a default file that cannot be written does not keep the
        // manager from being created.
        ensureDefaultHalftonePatternFile();
        return std::make_unique<THalftonePatternManager>();
    });
}

QString ensureDefaultHalftonePatternFile()
{
    const QString fileName = getDefaultHalftonePatternFileName();
    if (QFileInfo::exists(fileName))
        return {};
    THalftonePattern bayer;
    bayer.setBayer8();
    const std::unique_ptr<TFrame> image = bayer.getAsImage();
    const int32_t width = image->width();
    const int32_t height = image->height();
    // Rows are packed without padding: pixel (x, y) sits at y * width + x, so (3, 2) of an image 8
    // wide is byte 19.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = image->getPixel(x, y);
    uint8_t palette[768];
    // Entry i is the grey (i, i, i), which makes each pixel's index its brightness as well.
    for (int32_t i = 0; i < 256; ++i)
        palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<uint8_t>(i);
    return PNGWriteImage(fileName, palette, pixels.data(), width, width, height, 8, -1, nullptr);
}
