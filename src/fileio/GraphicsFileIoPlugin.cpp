/*
 * Loads shared libraries that add file formats and turns them into image or animation accessors.
 * The registered loader asks for the plugin folder and goes through its .so files; for each one a
 * wrapper object resolves the entry points, then initialize reports the interface version and the
 * kind of accessor to build. Binding must succeed before the other calls, since they go straight
 * through the resolved pointers. Progress from the libraries and the end of processing are posted
 * under one shared progress id.
 */
#include "fileio/GraphicsFileIoPlugin.h"

#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/Log.h"
#include "core/MessageProcessingTimer.h"
#include "core/TextTable.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/FileIoPlugin.h"
#include "fileio/ImageFileAccessor.h"

#include <QDir>
#include <QLibrary>

#include <stdexcept>

namespace {

// A function-local static is constructed on first use, so the folder can be set or read without
// depending on the initialisation order of other source files.
QString &pluginFolderSlot()
{
    static QString folder;
    return folder;
}

// The function type comes from the target member alone; resolve knows only the name, so a member's
// declaration must match the library's function exactly. A missing symbol leaves the target null.
template <class T>
bool bind(QLibrary &library, const char *name, T &target)
{
    target = reinterpret_cast<T>(library.resolve(name));
    return target != nullptr;
}

} // namespace

int32_t pluginProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

extern "C" void pluginProgressCallback(int32_t value)
{
    // A plug-in counts from 0 to 100; inside the job both would end it early.
    postProgress(pluginProgressId(), value < 0 ? value : runningProgressValue(value, 100));
}

TGraphicsFileIoPlugin::TGraphicsFileIoPlugin(const QString &path) : dllPath(path), dllHandle(std::make_unique<QLibrary>(path))
{
    if (!dllHandle->load())
        throw std::runtime_error("Can not load library");
    QLibrary &library = *dllHandle;
    // The single & evaluates each bind even after one has failed, whereas && would stop at the
    // first missing symbol and leave the later pointers unassigned.
    const bool complete =
        bind(library, "finishProcessing", dllFinishProcessing) & bind(library, "initialize", dllInitialize) &
        bind(library, "setProgressCallback", dllSetProgressCallback) &
        bind(library, "getErrorMessage", dllGetErrorMessage) & bind(library, "getFileTypeId", dllGetFileTypeId) &
        bind(library, "isReadSupported", dllIsReadSupported) & bind(library, "isWriteSupported", dllIsWriteSupported) &
        bind(library, "isWriteTrueColorSupported", dllIsWriteTrueColorSupported) &
        bind(library, "getFileBoxDescription", dllGetFileBoxDescription) &
        bind(library, "getFileExtension", dllGetFileExtension) & bind(library, "setFilename", dllSetFilename) &
        bind(library, "canHandle", dllCanHandle) & bind(library, "loadBasicData", dllLoadBasicData) &
        bind(library, "getWidth", dllGetWidth) & bind(library, "getHeight", dllGetHeight) &
        bind(library, "getImageCount", dllGetImageCount) & bind(library, "canExtractPalette", dllCanExtractPalette) &
        bind(library, "getRgbPalette", dllGetRgbPalette) &
        bind(library, "getTransparentColor", dllGetTransparentColor) &
        bind(library, "isAlphaEnabled", dllIsAlphaEnabled) & bind(library, "loadNextImage", dllLoadNextImage) &
        bind(library, "beginWrite", dllBeginWrite) & bind(library, "writeNextImage", dllWriteNextImage);
    if (!complete) {
        // Throwing from the constructor means the destructor won't run, and destroying a QLibrary
        // does not unload it, so the unload has to happen here.
        dllHandle->unload();
        throw std::runtime_error("Invalid plugin dll");
    }
    dllSetProgressCallback(pluginProgressCallback);
}

TGraphicsFileIoPlugin::~TGraphicsFileIoPlugin()
{
    if (dllHandle)
        dllHandle->unload();
}

QString TGraphicsFileIoPlugin::fromWide(const uint16_t *text)
{
    if (!text)
        return QString();
    // A library's text is bounded so that a missing terminator cannot run through memory for ever.
    qsizetype length = 0;
    // The limit is tested before the read: 70,000 units without a zero give a string of 65,536,
    // and text[65536] is never touched. The QString made below is a copy, independent of the
    // library's buffer.
    while (length < 65536 && text[length] != 0)
        ++length;
    return QString(reinterpret_cast<const QChar *>(text), length);
}

QString TGraphicsFileIoPlugin::getErrorMessage() const
{
    return fromWide(dllGetErrorMessage());
}

void TGraphicsFileIoPlugin::setFilename(const QString &name) const
{
    // The pointer refers to name's own buffer and holds only while that string exists unchanged.
    dllSetFilename(reinterpret_cast<const uint16_t *>(name.utf16()));
}

void TGraphicsFileIoPlugin::finishProcessing()
{
    dllFinishProcessing();
    postProgress(pluginProgressId(), -1);
}

QString loadPluginsFromFolder(const QString &folder, std::vector<std::unique_ptr<TImageFileAccessor>> &imageAccessors,
                              std::vector<std::unique_ptr<TAnimationFileAccessor>> &animationAccessors)
{
    QString result;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return result;
    const QStringList names = dir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    const QByteArray language = languageName().toUtf8();
    for (const QString &name : names) {
        const QString path = dir.absoluteFilePath(name);
        const QString where = QLatin1Char('(') + path + QStringLiteral(")\r\n");
        std::unique_ptr<TGraphicsFileIoPlugin> plugin;
        try {
            plugin = std::make_unique<TGraphicsFileIoPlugin>(path);
        } catch (const std::exception &e) {
            result += QString::fromUtf8(e.what()) + where;
            continue;
        }
        // Starts at a value the check below rejects, so a library that leaves the version unset is
        // not accepted.
        uint16_t version = 0xFFFF;
        TPluginBoolean isAnimation = 0;
        if (!plugin->dllInitialize(language.constData(), &version, &isAnimation)) {
            // The text is fetched while the library is still loaded; continue then destroys the
            // wrapper and unloads it.
            result += plugin->getErrorMessage() + QStringLiteral("\r\n");
            continue;
        }
        // A library built for another interface is unloaded and passed over.
        if (version != 0 && version != 1)
            continue;
        if (isAnimation)
            animationAccessors.push_back(std::make_unique<TAnimationFileIoPlugin>(std::move(plugin)));
        else
            imageAccessors.push_back(std::make_unique<TImageFileIoPlugin>(std::move(plugin)));
    }
    return result;
}

QString pluginFolder()
{
    // An empty override selects the default, so setting an empty folder restores it.
    if (!pluginFolderSlot().isEmpty())
        return pluginFolderSlot();
    return joinPath(programFolder(), QStringLiteral("plugins"));
}

void setPluginFolder(const QString &folder)
{
    pluginFolderSlot() = folder;
}

void registerFileFormatPluginLoader()
{
    setFileFormatPluginLoader([](std::vector<std::unique_ptr<TImageFileAccessor>> &imageAccessors,
                                 std::vector<std::unique_ptr<TAnimationFileAccessor>> &animationAccessors) {
        // The folder is looked up when the loader runs, so a change made after registration still
        // counts.
        return loadPluginsFromFolder(pluginFolder(), imageAccessors, animationAccessors);
    });
}

void unregisterFileFormatPluginLoader()
{
    setFileFormatPluginLoader(nullptr);
}
