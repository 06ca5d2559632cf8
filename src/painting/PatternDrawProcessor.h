#pragma once

#include "core/Point.h"
#include "core/Rectangle.h"

#include <cstdint>
#include <memory>
#include <vector>

class TBooleanMap;
class TFrame;
class TProject;

// How the cells of a repeated pattern are offset: not at all, each column of cells moved down,
// or each row of cells moved right (bricks).
enum TPatternRepeatShiftMode : uint8_t { prsmNone, prsmVertical, prsmHorizontal };

struct TPatternRepeatSettings {
    int32_t patternWidth = 0;   // cell width W
    int32_t patternHeight = 0;  // cell height H
    int32_t patternRepeatX = 5; // cells across the project
    int32_t patternRepeatY = 5; // cells down the project
    TPatternRepeatShiftMode shiftMode = prsmNone;
    // Shift per column or row in pixels, used while shiftDivider is below 2.
    int32_t shiftValue = 0;
    // From 2 on: the shift is the cell size divided by it (2 gives half-cell bricks).
    int32_t shiftDivider = 0;
};

// One piece of a modified area, cut along cell boundaries, with copies of its pixels.
class TPatternAttributes {
public:
    TRectangle patternAreaWithinImage; // the cell holding the piece
    TPoint modifiedPixelStartOffset;   // the piece's top-left corner within the cell
    TPoint dataSize;                   // the piece's width and height
    std::unique_ptr<TFrame> colorData;
    std::unique_ptr<TFrame> alphaData;             // when an alpha frame was given
    std::unique_ptr<TBooleanMap> modificationMap;  // when a map was given

    TPatternAttributes();
    ~TPatternAttributes();
};
using TPatternAttributesList = std::vector<std::unique_ptr<TPatternAttributes>>;

// Repeats what is drawn in one cell of a pattern into every cell. Every project owns one; the
// frame-modification processing and the project's tiling call applyPatternRepeat after a change.
// Cells are at least 1 x 1 and the repeat counts at least 1, whatever the settings say, so no
// size can divide by zero.
class TPatternDrawProcessor {
public:
    TPatternDrawProcessor() = default;

    TPatternRepeatSettings getSettings() const { return FSettings; }
    // Takes the settings (repeat counts raised to 1); with a project the cell becomes the
    // project's size divided by the repeat counts while pattern drawing is on there, else the
    // project's size.
    void updateSettings(const TPatternRepeatSettings &settings, const TProject *project);

    // The top-left corner of the cell holding (x, y); divisions truncate toward zero.
    TPoint getPatternAreaStart(int32_t x, int32_t y) const;
    TRectangle getPatternArea(int32_t x, int32_t y) const;

    // The pieces covering rectangle, each cut to the rectangle and to clipTo; no pixel data.
    TPatternAttributesList calculateCoveringPatternPositions(const TRectangle &rectangle,
                                                             const TRectangle &clipTo) const;
    // The pieces of modifiedArea (cut to the frame) with copies of the frames' and map's pixels.
    TPatternAttributesList splitToPatternPieces(const TFrame &colorFrame, const TFrame *alphaFrame,
                                                const TBooleanMap *modificationMap,
                                                const TRectangle &modifiedArea) const;
    // Repeats the modified pixels (all of the area without a map) into every cell.
    void applyPatternRepeat(TFrame &colorFrame, TFrame *alphaFrame, const TBooleanMap *modificationMap,
                            const TRectangle &modifiedArea) const;
    // The same for a selection map, repeated as a frame of 0 and non-0 bytes.
    void applyPatternRepeat(TBooleanMap &selection, const TBooleanMap *modificationMap,
                            const TRectangle &modifiedArea) const;

private:
    int32_t cellWidth() const { return FSettings.patternWidth < 1 ? 1 : FSettings.patternWidth; }
    int32_t cellHeight() const { return FSettings.patternHeight < 1 ? 1 : FSettings.patternHeight; }

    TPatternRepeatSettings FSettings;
};

// Converts between a frame of bytes and a selection map.
class TFrameConverter {
public:
    // The map takes the frame's size; exactly the pixels whose value is not 0 are set.
    static void toBooleanMap(const TFrame &frame, TBooleanMap &booleanMap);
    // The frame takes the map's size; each pixel the map's byte (0 clear, not 0 set). A size
    // that cannot be had throws std::bad_alloc.
    static void fromBooleanMap(TFrame &frame, const TBooleanMap &booleanMap);
};
