#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "core/GlobalDefinitions.h"
#include "core/HashMap.h"

class ITileLibrary;
class TFrame;
class TProject;
class TProjectLayerStack;

enum TColorRemovalMethod : uint8_t { crmBlacken, crmCompact };
enum TColorRemovalDetection : uint8_t { crdUnused, crdDuplicates };

// The new palette of one group of frames and where each old index goes.
struct TColorRemovalResult {
    TRGBTable8 palette{};
    // Compacting: the new index of every kept or merged old index, -1 for a dropped one.
    // Blackening: all -1 (the pixels follow their colours instead).
    TIntArray8 map{};
    // Entries placed at the start of the palette when compacting.
    int32_t keptCount = 0;
};

// Works out the removal over one palette. used: the indices some pixel has; transparentIndex
// (-1: none) is never blackened and always kept as an entry of its own. Colours are compared in
// red, green and blue only.
TColorRemovalResult calculateColorRemoval(const TRGBTable8 &palette, const TBoolArray8 &used,
                                          int32_t transparentIndex, TColorRemovalMethod removal,
                                          TColorRemovalDetection detection);

// Removes the unused or the duplicate entries of a project's palettes, by blackening them or by
// compacting the palette (pixels renumbered), over every frame of every layer, frames sharing a
// palette treated together; a tile-map project in sync mode works on its tile library. One undo
// step. Made for one call.
class TColorRemover {
public:
    explicit TColorRemover(TProject *project);
    ~TColorRemover();
    TColorRemover(const TColorRemover &) = delete;
    TColorRemover &operator=(const TColorRemover &) = delete;

    // False (reported, the project as it was) when the undo data could not be written.
    bool removeColors(TColorRemovalMethod removal, TColorRemovalDetection detection);
    bool removeColors(TProjectLayerStack &layerStack, TColorRemovalMethod removal, TColorRemovalDetection detection);
    bool removeColors(ITileLibrary &tileLibrary, TColorRemovalMethod removal, TColorRemovalDetection detection);

    // The frame groups of the last layer-stack call (each frame once).
    const std::vector<std::vector<TFrame *>> &separatedPalettizedFrames() const { return FSeparatedPalettizedFrames; }

private:
    void groupFrames(TProjectLayerStack &layerStack);
    void addToGroup(std::vector<TFrame *> &group, TFrame *frame, const QString &layerId, int32_t frameIndex);
    TColorRemovalResult calculateGroup(const std::vector<TFrame *> &group, int32_t transparentIndex,
                                       TColorRemovalMethod removal, TColorRemovalDetection detection) const;

    TProject *FProject;
    std::vector<std::vector<TFrame *>> FSeparatedPalettizedFrames;
    THashMap<TFrame *, QString> FLayerIds;
    THashMap<TFrame *, int32_t> FFrameIndexes;
};

// What the menu commands and the palette window do with a remover: remove, mark the project
// unsaved and refresh the pixels, the colour selectors, the palettes and the tile library.
bool removeProjectPaletteColors(TProject &project, TColorRemovalMethod removal, TColorRemovalDetection detection);
