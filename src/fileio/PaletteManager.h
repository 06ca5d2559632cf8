#pragma once

#include "core/GlobalDefinitions.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TFileAccessorManager;

// A palette read from a file of a palette folder.
class TManagedColorPalette {
public:
    TRGBTable8 RGBTable{};
    QString fileName; // full name
    // The name relative to the searched folder, so a file in a subfolder shows that subfolder.
    QString title;
};

// Finds and reads the palette files of a folder and its nearest subfolders, for the palette-file
// dialog. Every file that a palette accessor recognises and reads is kept; the rest are skipped
// silently.
class TColorPaletteManager {
public:
    // fileAccessors: the formats to read with; null takes the application's registry.
    explicit TColorPaletteManager(TFileAccessorManager *fileAccessors = nullptr);
    ~TColorPaletteManager();
    TColorPaletteManager(const TColorPaletteManager &) = delete;
    TColorPaletteManager &operator=(const TColorPaletteManager &) = delete;

    // Empties the list, then reads the palette files under folder in enumeration order (each
    // folder's entries by name, a subfolder searched where it is met) until maxFiles are kept.
    // A file is taken while depth(its folder) - depth(folder) < 3 in "/" counted by
    // getFolderDepth, its folder being folder itself or folder joined with the subfolder names
    // by "/": a folder written with a trailing "/" admits files down to three subfolders below
    // it, one without down to two. Symbolic links to folders are not followed.
    void loadPalettes(const QString &folder, int32_t maxFiles);
    // By full file name, ordinal and case-sensitive.
    void sort();

    const std::vector<std::unique_ptr<TManagedColorPalette>> &colorPalettes() const { return FColorPalettes; }
    int32_t count() const { return static_cast<int32_t>(FColorPalettes.size()); }

private:
    // Answers false once maxFiles palettes are kept.
    bool searchFolder(const QString &folder, const QString &directoryPath, int32_t baseDepth, int32_t maxFiles,
                      TFileAccessorManager &fileAccessors);
    bool tryFile(const QString &fileName, const QString &folder, TFileAccessorManager &fileAccessors);

    TFileAccessorManager *FFileAccessors = nullptr; // not owned
    std::vector<std::unique_ptr<TManagedColorPalette>> FColorPalettes;
};
