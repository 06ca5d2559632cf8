#pragma once

#include "fileio/ImageFileAccessor.h"
#include "fileio/TileMapFileAccessor.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TAnimationFileAccessor;
class TAnimationFileIoPlugin;
class TFrame;
class TImageFileIoPlugin;
class TPaletteFileAccessor;
class TProjectFreedSubscription;

using TImageFileAccessorList = std::vector<TImageFileAccessor *>;
using TAnimationFileAccessorList = std::vector<TAnimationFileAccessor *>;
using TPaletteFileAccessorList = std::vector<TPaletteFileAccessor *>;

// The one registry of the file formats: it owns one accessor per format for the whole run, keeps
// each kind sorted by its dialog description, and finds accessors by type id, extension or file
// content. The derived lists (readable, writable, appendable, tile-library formats) and their
// dialog filters are built once at construction. Lookups answer null rather than throwing; only a
// position outside a list throws std::out_of_range.
//
// Accessors are shared: every user sets the file name, project and settings before use. Built and
// used on the UI thread only.
class TFileAccessorManager {
public:
    // Registers the built-in formats in their table order, then the plug-in formats (when a
    // loader is registered), sorts the lists and builds the filters.
    TFileAccessorManager();
    ~TFileAccessorManager();
    TFileAccessorManager(const TFileAccessorManager &) = delete;
    TFileAccessorManager &operator=(const TFileAccessorManager &) = delete;

    // --- by position in the sorted lists (from 0)
    int32_t getImageFileAccessorCount() const { return int32_t(FImageFileAccessors.size()); }
    TImageFileAccessor *getImageFileAccessor(int32_t idx) const;
    int32_t getAnimationFileAccessorCount() const { return int32_t(FAnimationFileAccessors.size()); }
    TAnimationFileAccessor *getAnimationFileAccessor(int32_t idx) const;
    int32_t getPaletteFileAccessorCount() const { return int32_t(FPaletteFileAccessors.size()); }
    TPaletteFileAccessor *getPaletteFileAccessor(int32_t idx) const;
    int32_t getTileMapFileAccessorCount() const { return int32_t(FTileMapFileAccessors.size()); }
    TTileMapFileAccessor *getTileMapFileAccessor(int32_t idx) const;

    // --- by type id or extension (first match in sorted order, case-sensitive)
    TImageFileAccessor *getImageFileAccessor(const QString &fileTypeId, bool read, bool write) const;
    TAnimationFileAccessor *getAnimationFileAccessor(const QString &fileTypeId, bool read, bool write) const;
    TImageFileAccessor *getImageFileAccessorByExtension(const QString &fileExtension, bool read, bool write) const;
    TAnimationFileAccessor *getAnimationFileAccessorByExtension(const QString &fileExtension, bool read,
                                                                bool write) const;
    TPaletteFileAccessor *getPaletteFileAccessor(const QString &fileTypeId) const;
    TTileMapFileAccessor *getTileMapFileAccessor(const QString &fileTypeId) const;
    bool isImageFile(const QString &fileTypeId) const;
    bool isAnimationFile(const QString &fileTypeId) const;
    // Position in imageWriteFileAccessors (animationWriteFileAccessors); -1 when none.
    int32_t getImageFileWriteAccessorIndex(const QString &fileTypeId) const;
    int32_t getAnimationFileWriteAccessorIndex(const QString &fileTypeId) const;

    // --- by file
    // Null when no image type fits; error holds the text when the file cannot be read.
    TImageFileAccessor *getMatchingImageFileAccessor(const QString &filename, QString &error);
    TAnimationFileAccessor *getMatchingAnimationFileAccessor(const QString &filename, bool forceAnimationFile,
                                                             QString &error);
    TPaletteFileAccessor *getMatchingPaletteFileAccessor(const QString &filename, QString &error);
    // The first readable image accessor whose own recogniser claims the file.
    TImageFileAccessor *getImageFileReadAccessor(const QString &filename, QString &error);
    // The first animation accessor (readable or not) whose own recogniser claims the file.
    TAnimationFileAccessor *getAnimationFileReadAccessor(const QString &filename, bool allowImageToAnimConversion,
                                                         QString &error);

    // Loads any image file into frames without a project. colorFrame (and, for a format with
    // alpha, alphaFrame) is created when absent and sized to the image. The error text, empty on
    // success.
    QString loadImageFile(const QString &filename, std::unique_ptr<TFrame> &colorFrame,
                          std::unique_ptr<TFrame> &alphaFrame);

    // --- detection (FileTypeDetection.cpp)
    // The type id of the file by the formats' own recognisers, then by content; empty when none
    // fits. error is empty unless the file cannot be read.
    QString determineFileTypeId(const QString &filename, bool imageOnly, bool forceAnimationFile, QString &error);
    QString determinePaletteFileTypeId(const QString &filename, QString &error) const;

    // --- lists and filters for dialogs (FileTypeDetection.cpp)
    // Writable image accessors offered for one of types (any when empty), readable too when
    // readRequired. Cached: the same arguments give the same list, owned by the manager.
    const TImageFileAccessorList &getMatchingImageAccessors(TImageFileUsage types, bool readRequired,
                                                            bool writeRequired);
    QString getMatchingImageAccessorsFilter(TImageFileUsage types, bool readRequired, bool writeRequired);
    static QString getImageFilter(const TImageFileAccessorList &fileAccessors, bool addAllKnownTypes);
    // Position of the first accessor of the list with that type id; -1 when none. A save dialog's
    // filter index (from 1) is this + 1.
    static int32_t getImageFilterIndex(const TImageFileAccessorList &filterList, const QString &fileType);
    static int32_t getAnimationFilterIndex(const TAnimationFileAccessorList &filterList, const QString &fileType);
    static int32_t getPaletteFilterIndex(const TPaletteFileAccessorList &filterList, const QString &fileType);

    // --- derived lists and filters
    const TImageFileAccessorList &imageReadFileAccessors() const { return FImageReadFileAccessors; }
    const QString &imageReadFileFilter() const { return FImageReadFileFilter; }
    const TImageFileAccessorList &imageWriteFileAccessors() const { return FImageWriteFileAccessors; }
    const QString &imageWriteFileFilter() const { return FImageWriteFileFilter; }
    const TAnimationFileAccessorList &animationReadFileAccessors() const { return FAnimationReadFileAccessors; }
    const QString &animationReadFileFilter() const { return FAnimationReadFileFilter; }
    const TAnimationFileAccessorList &animationAppendFileAccessors() const { return FAnimationAppendFileAccessors; }
    const QString &animationAppendFileFilter() const { return FAnimationAppendFileFilter; }
    const TAnimationFileAccessorList &animationWriteFileAccessors() const { return FAnimationWriteFileAccessors; }
    const QString &animationWriteFileFilter() const { return FAnimationWriteFileFilter; }
    const TImageFileAccessorList &tileLibraryReadFileAccessors() const { return FTileLibraryReadFileAccessors; }
    const QString &tileLibraryReadFileFilter() const { return FTileLibraryReadFileFilter; }
    const TImageFileAccessorList &tileLibraryWriteFileAccessors() const { return FTileLibraryWriteFileAccessors; }
    const QString &tileLibraryWriteFileFilter() const { return FTileLibraryWriteFileFilter; }
    const TPaletteFileAccessorList &paletteFileAccessors() const { return FPaletteFileAccessorList; }
    const QString &paletteFileFilter() const { return FPaletteFileFilter; }
    const TTileMapFileAccessorList &tileMapFileAccessors() const { return FTileMapFileAccessorList; }
    const QString &tileMapFileFilter() const { return FTileMapFileFilter; }

private:
    void sortByDescription();
    // Fills the derived lists and the filter texts; once, after sorting.
    void buildFileFilters();
    static QString usageCacheKey(TImageFileUsage types, bool readRequired, bool writeRequired);

    std::vector<std::unique_ptr<TImageFileAccessor>> FImageFileAccessors;
    TImageFileAccessorList FImageReadFileAccessors;
    QString FImageReadFileFilter;
    TImageFileAccessorList FImageWriteFileAccessors;
    QString FImageWriteFileFilter;
    std::vector<std::unique_ptr<TAnimationFileAccessor>> FAnimationFileAccessors;
    TAnimationFileAccessorList FAnimationReadFileAccessors;
    QString FAnimationReadFileFilter;
    TAnimationFileAccessorList FAnimationAppendFileAccessors;
    QString FAnimationAppendFileFilter;
    TAnimationFileAccessorList FAnimationWriteFileAccessors;
    QString FAnimationWriteFileFilter;
    TImageFileAccessorList FTileLibraryReadFileAccessors;
    QString FTileLibraryReadFileFilter;
    TImageFileAccessorList FTileLibraryWriteFileAccessors;
    QString FTileLibraryWriteFileFilter;
    std::vector<std::unique_ptr<TPaletteFileAccessor>> FPaletteFileAccessors;
    TPaletteFileAccessorList FPaletteFileAccessorList;
    QString FPaletteFileFilter;
    // Filled from the factory the tile-map layer sets (see TileMapFileAccessor.h).
    std::vector<std::unique_ptr<TTileMapFileAccessor>> FTileMapFileAccessors;
    TTileMapFileAccessorList FTileMapFileAccessorList;
    QString FTileMapFileFilter;
    std::map<QString, TImageFileAccessorList> FCachedImageFileAccessors;
    std::map<QString, QString> FCachedImageFileAccessorFilters;
    // The accessors that came from plug-in libraries, in list order: their libraries' recognisers
    // are asked last by the content detection.
    std::vector<TImageFileIoPlugin *> FPluginImageFileAccessors;
    std::vector<TAnimationFileIoPlugin *> FPluginAnimationFileAccessors;
    // Every accessor lets go of a project that is freed (declared last: it goes first).
    std::unique_ptr<TProjectFreedSubscription> FProjectFreed;
};

// --- plug-in formats
// Loads the file-format plug-in libraries and appends an accessor per library to the lists;
// answers the load errors as one text (empty when none). The library layer registers it; while
// none is registered the manager has the built-in formats only.
using TFileFormatPluginLoader =
    std::function<QString(std::vector<std::unique_ptr<TImageFileAccessor>> &imageAccessors,
                          std::vector<std::unique_ptr<TAnimationFileAccessor>> &animationAccessors)>;
void setFileFormatPluginLoader(TFileFormatPluginLoader loader);

// --- the application-wide instance
// Creates the manager and registers it as the program's image loader and as the palette-file
// reader of the index-add effect; finalize unregisters both and frees it. A second initialize
// does nothing.
void initializeFileAccessorManager();
void finalizeFileAccessorManager();
// Null before initialize and after finalize.
TFileAccessorManager *fileAccessorManager();
