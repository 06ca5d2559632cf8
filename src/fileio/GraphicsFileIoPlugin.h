#pragma once

#include "fileio/FileIoPluginApi.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QLibrary;
class TAnimationFileAccessor;
class TImageFileAccessor;

// One file-format plug-in library, loaded and bound by its 23 entry points (FileIoPluginApi.h).
// Destroying it unloads the library.
class TGraphicsFileIoPlugin {
public:
    // Loads the library at the absolute path dllPath and binds it; throws std::runtime_error
    // "Can not load library" when it does not load and "Invalid plugin dll" when an entry point is
    // missing (the library is unloaded again). Hands the library the program's progress callback.
    explicit TGraphicsFileIoPlugin(const QString &dllPath);
    ~TGraphicsFileIoPlugin();
    TGraphicsFileIoPlugin(const TGraphicsFileIoPlugin &) = delete;
    TGraphicsFileIoPlugin &operator=(const TGraphicsFileIoPlugin &) = delete;

    // The library's current message; empty when it has none.
    QString getErrorMessage() const;
    // The library's finishProcessing, then the end of the job on the progress channel.
    void finishProcessing();

    QString dllPath;
    TPluginFinishProcessing dllFinishProcessing = nullptr;
    TPluginInitialize dllInitialize = nullptr;
    TPluginSetProgressCallback dllSetProgressCallback = nullptr;
    TPluginGetErrorMessage dllGetErrorMessage = nullptr;
    TPluginGetFileTypeId dllGetFileTypeId = nullptr;
    TPluginIsReadSupported dllIsReadSupported = nullptr;
    TPluginIsWriteSupported dllIsWriteSupported = nullptr;
    TPluginIsWriteTrueColorSupported dllIsWriteTrueColorSupported = nullptr;
    TPluginGetFileBoxDescription dllGetFileBoxDescription = nullptr;
    TPluginGetFileExtension dllGetFileExtension = nullptr;
    TPluginSetFilename dllSetFilename = nullptr;
    TPluginCanHandle dllCanHandle = nullptr;
    TPluginLoadBasicData dllLoadBasicData = nullptr;
    TPluginGetWidth dllGetWidth = nullptr;
    TPluginGetHeight dllGetHeight = nullptr;
    TPluginGetImageCount dllGetImageCount = nullptr;
    TPluginCanExtractPalette dllCanExtractPalette = nullptr;
    TPluginGetRgbPalette dllGetRgbPalette = nullptr;
    TPluginGetTransparentColor dllGetTransparentColor = nullptr;
    TPluginIsAlphaEnabled dllIsAlphaEnabled = nullptr;
    TPluginLoadNextImage dllLoadNextImage = nullptr;
    TPluginBeginWrite dllBeginWrite = nullptr;
    TPluginWriteNextImage dllWriteNextImage = nullptr;

    // Helpers over the library's texts.
    static QString fromWide(const uint16_t *text);
    void setFilename(const QString &name) const;

private:
    std::unique_ptr<QLibrary> dllHandle;
};

// The callback every library gets: the value goes to the progress channel under the id all
// plug-ins share.
extern "C" void pluginProgressCallback(int32_t value);
int32_t pluginProgressId();

// Loads every "*.so" file of folder in name order and appends an accessor for each library that
// binds, initialises and reports version 0 or 1. Answers one line per library that failed
// (message, "(", path, ")", CR LF), empty when all went well.
QString loadPluginsFromFolder(const QString &folder, std::vector<std::unique_ptr<TImageFileAccessor>> &imageAccessors,
                              std::vector<std::unique_ptr<TAnimationFileAccessor>> &animationAccessors);

// The folder searched at start-up: the program folder's "plugins" unless set (tests).
QString pluginFolder();
// An empty folder restores the default.
void setPluginFolder(const QString &folder);

// Makes the file accessor manager load the plug-ins of pluginFolder() when it is built.
void registerFileFormatPluginLoader();
void unregisterFileFormatPluginLoader();
