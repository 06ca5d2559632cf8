#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/PlaneTypes.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class TBooleanMap;
class TFrame;
class TProjectLayer;

// Finds the pixels a flood fill or a magic wand takes from one start pixel of one frame: the
// connected region matching the start (isolated: four-neighbour scanline flood) or every matching
// pixel of the clip rectangle (global). Matching compares palette indices, optionally with a
// colour tolerance, or against a stop colour, over one or several layers and optionally the alpha
// plane. The result is marked in a caller-owned map; frames are only read.
//
// One detector serves one detection: set the properties, call process() once.
class TFloodFillAreaDetector {
public:
    TFloodFillAreaDetector();
    ~TFloodFillAreaDetector();
    TFloodFillAreaDetector(const TFloodFillAreaDetector &) = delete;
    TFloodFillAreaDetector &operator=(const TFloodFillAreaDetector &) = delete;

    // --- settings (all borrowed pointers)
    // The layer whose frame is filled; required.
    TProjectLayer *startLayer() const { return FStartLayer; }
    void setStartLayer(TProjectLayer *value) { FStartLayer = value; }
    // Counted from 1.
    int32_t frameIndex() const { return FFrameIndex; }
    void setFrameIndex(int32_t value) { FFrameIndex = value; }
    // In frame coordinates; (-1, -1) by default.
    TPoint startPosition() const { return FStartPosition; }
    void setStartPosition(TPoint value) { FStartPosition = value; }
    // Mean channel difference 0..255 that still matches; 0: equal indices only.
    int32_t tolerance() const { return FTolerance; }
    void setTolerance(int32_t value) { FTolerance = value; }
    // Optional: pixels outside it are never taken.
    TBooleanMap *mask() const { return FMask; }
    void setMask(TBooleanMap *value) { FMask = value; }
    // True: the connected region only; false: every matching pixel of the clip rectangle.
    bool isolate() const { return FIsolate; }
    void setIsolate(bool value) { FIsolate = value; }
    // The result; must have the layer's size. process() clears it once the start is valid.
    TBooleanMap *map() const { return FMap; }
    void setMap(TBooleanMap *value) { FMap = value; }
    // Layers sampled together, in order; empty: the start layer alone.
    std::vector<TProjectLayer *> &layersToTest() { return FLayersToTest; }
    // Empty acts as the colour plane alone.
    TPlaneTypeSet planesToProcess() const { return FPlanesToProcess; }
    void setPlanesToProcess(TPlaneTypeSet value) { FPlanesToProcess = value; }
    // The area searched; width 0: the whole layer.
    TRectangle clipRect() const { return FClipRect; }
    void setClipRect(const TRectangle &value) { FClipRect = value; }
    // Not -1: a pixel matches when its index differs from this one (boundary fill).
    int32_t stopColor() const { return FStopColor; }
    void setStopColor(int32_t value) { FStopColor = value; }

    // Runs the detection and answers the touched area. Invalid start conditions (no layer or map,
    // start outside the clip rectangle, frame out of range, map of another size) answer an empty
    // rectangle and leave the map untouched; so does an isolated start outside the mask (the map
    // is cleared then). The global mode answers at least the start pixel's rectangle.
    TRectangle process();

    // Results of the last process().
    int32_t startColorIndex() const { return FStartColorIndex; }
    int32_t startAlphaIndex() const { return FStartAlphaIndex; }

private:
    // How one layer answers for one index: it fails, passes or is skipped (transparent).
    enum TLayerVerdict : uint8_t { lvFail, lvPass, lvSkip };
    struct TLayerProbe {
        const TFrame *frame = nullptr;
        // Verdict per index of that layer's frame.
        uint8_t verdict[256]{};
    };
    struct TSpan {
        int32_t left;
        int32_t right; // inclusive
        int32_t y;
    };

    bool initializeStart();
    const TFrame *getLayerFrame(const TProjectLayer &layer, bool alphaSide) const;
    int32_t getCompositeIndex(int32_t x, int32_t y, bool alphaSide) const;
    bool isLayerPixelTransparent(const TProjectLayer &layer, int32_t x, int32_t y) const;
    void buildProbes();
    bool isFillable(int32_t x, int32_t y) const;
    bool probesMatch(const std::vector<TLayerProbe> &probes, int64_t offset) const;
    void fillMatchingPixels();
    void fillConnectedArea();
    void extendSpan(TSpan &span) const;
    void scanNeighbourRow(const TSpan &span, int32_t direction);
    void markSpan(const TSpan &span);

    TProjectLayer *FStartLayer = nullptr; // borrowed
    int32_t FFrameIndex = 0;
    TPoint FStartPosition{-1, -1};
    int32_t FTolerance = 0;
    TBooleanMap *FMask = nullptr; // borrowed
    bool FIsolate = false;
    TBooleanMap *FMap = nullptr; // borrowed
    std::vector<TProjectLayer *> FLayersToTest; // the list is owned, the layers borrowed
    TPlaneTypeSet FPlanesToProcess;
    TRectangle FClipRect;
    int32_t FStopColor = -1;

    // --- working state of process()
    const TFrame *FStartColorFrame = nullptr;
    const TFrame *FStartAlphaFrame = nullptr;
    int32_t FStartLayerColorIndex = 0;
    int32_t FStartColorIndex = 0;
    int32_t FStartAlphaIndex = 0;
    uint8_t FStartRed = 0;
    uint8_t FStartGreen = 0;
    uint8_t FStartBlue = 0;
    uint8_t FStartAlphaValue = 0;
    TRectangle FTouchedArea;
    // Pending spans of the isolated mode: a queue on the heap, so no call stack grows with the
    // region.
    std::deque<TSpan> FPiecesToProcess;
    std::vector<TLayerProbe> FColorProbes;
    std::vector<TLayerProbe> FAlphaProbes;
    int32_t FWidth = 0;
    int64_t FMapStride = 0;
    // The mask's rows when it has the map's size (then it shares the map's row layout).
    const uint8_t *FMaskBits = nullptr;
    // Set when one colour layer alone decides: the scan then reads its rows directly.
    const TLayerProbe *FSingleProbe = nullptr;
    // When exactly one index passes: that index in every byte of a word.
    bool FHasSinglePassWord = false;
    uint64_t FSinglePassWord = 0;
};
