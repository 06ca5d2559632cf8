#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/Point.h"
#include "core/ToolSettings.h"

class TBooleanMap;
class TFrame;
class TGradient;
class TGrid;
class TPaintModeDrawHandler;

// Positions a line has stamped already, so that dots snapped onto the same grid position are
// stamped once. The key keeps x in the high and the low 16 bits of y in the low half, so two
// positions whose y differ by a multiple of 65536 (with equal x) count as one.
class TDotRecorder {
public:
    TDotRecorder() = default;
    TDotRecorder(const TDotRecorder &) = delete;
    TDotRecorder &operator=(const TDotRecorder &) = delete;

    // False when the position was recorded before; otherwise records it and answers true.
    bool recordDot(int32_t x, int32_t y);
    bool recordDot(TPoint dot) { return recordDot(dot.x, dot.y); }
    const std::unordered_set<int32_t> &hashMap() const { return FHashMap; }

private:
    std::unordered_set<int32_t> FHashMap;
};

struct TRecordedPixel {
    TPoint position;
    // The running stroke had modified the pixel before this dot.
    bool previouslyModified = false;

    static TRecordedPixel create(TPoint position, bool previouslyModified) { return {position, previouslyModified}; }
};

using TOnPixelPerfectDrawRevertPixel = std::function<void(TPoint position)>;

// The corner rule for plain point lists (curves): the corner of every L-shaped step is reported
// to onPixelPerfectDrawRevertPixel and dropped.
class TPixelPerfectDrawProcessor {
public:
    TPixelPerfectDrawProcessor() = default;

    void reset() { FRecordedPixels.clear(); }
    void processPixel(TPoint position);

    TOnPixelPerfectDrawRevertPixel onPixelPerfectDrawRevertPixel;

private:
    std::vector<TPoint> FRecordedPixels;
};

// The corner rule for one-pixel strokes painted into a frame: the corner pixel of an L-shaped step
// is put back from the backup frames. A pixel the stroke had painted before (a crossing) stays.
class TBitmapPixelPerfectDrawProcessor {
public:
    // modificationMap: the project's map of pixels changed by the running stroke (borrowed).
    explicit TBitmapPixelPerfectDrawProcessor(const TBooleanMap *modificationMap);
    TBitmapPixelPerfectDrawProcessor(const TBitmapPixelPerfectDrawProcessor &) = delete;
    TBitmapPixelPerfectDrawProcessor &operator=(const TBitmapPixelPerfectDrawProcessor &) = delete;

    // The alpha frames are used only when both are given.
    void processPixel(TFrame *destColorFrame, TFrame *destAlphaFrame, TPoint position, const TFrame *backupColorFrame,
                      const TFrame *backupAlphaFrame);
    int32_t recordedPixelCount() const { return static_cast<int32_t>(FRecordedPixels.size()); }

private:
    std::vector<TRecordedPixel> FRecordedPixels;
    const TBooleanMap *FModificationMap;
};

using TOnFrameSwitch = std::function<void()>;
using TOnBeforeDotPlacement = std::function<void(int32_t dotIdx, int32_t dotCount)>;

// Walks the dots of a line and stamps the brush of a prepared draw handler at each of them.
// Use: set gradient and paintModeDrawHandler (and as needed the others), prepare, draw once or
// more, finish.
class TAbstractBrushLine {
public:
    // pmAutonomous: the line applies the stroke scaling per dot and finalises the stroke itself;
    // pmIndividual: the caller does both.
    enum TProcessingMode : uint8_t { pmAutonomous, pmIndividual };

    TAbstractBrushLine();
    virtual ~TAbstractBrushLine();
    TAbstractBrushLine(const TAbstractBrushLine &) = delete;
    TAbstractBrushLine &operator=(const TAbstractBrushLine &) = delete;

    virtual void draw() = 0;

    void prepare();
    void finish();
    void processDot(TPoint dotPos, int32_t dotIdx, int32_t dotCount);

    const TLineSettings &lineSettings() const { return FLineSettings; }
    void setLineSettings(const TLineSettings &value) { FLineSettings = value; }
    bool animPainting() const { return FAnimPainting; }
    void setAnimPainting(bool value) { FAnimPainting = value; }
    TGradient *gradient() const { return FGradient; }
    void setGradient(TGradient *value) { FGradient = value; }
    TGrid *snapGrid() const { return FSnapGrid; }
    void setSnapGrid(TGrid *value) { FSnapGrid = value; }
    TPaintModeDrawHandler *paintModeDrawHandler() const { return FPaintModeDrawHandler; }
    void setPaintModeDrawHandler(TPaintModeDrawHandler *value) { FPaintModeDrawHandler = value; }
    TProcessingMode processingMode() const { return FProcessingMode; }
    void setProcessingMode(TProcessingMode value) { FProcessingMode = value; }
    void setPixelPerfectDrawProcessor(TBitmapPixelPerfectDrawProcessor *value)
    {
        FPixelPerfectDrawingProcessor = value;
    }

    TOnFrameSwitch onFrameSwitch;
    TOnBeforeDotPlacement onBeforeDotPlacement;

protected:
    TLineSettings FLineSettings;

private:
    bool FAnimPainting = false;
    TGradient *FGradient = nullptr;
    TGrid *FSnapGrid = nullptr;
    TPaintModeDrawHandler *FPaintModeDrawHandler = nullptr;
    TProcessingMode FProcessingMode = pmAutonomous;
    uint8_t FInitialBrushColor = 0;
    int32_t FInitialGradientCycleIndex = 0;
    std::unique_ptr<TDotRecorder> FDotRecorder;
    TBitmapPixelPerfectDrawProcessor *FPixelPerfectDrawingProcessor = nullptr;
};

// A straight line of dots from firstDot to lastDot, both ends included.
class TStraightBrushLine : public TAbstractBrushLine {
public:
    void setDots(TPoint startPosition, TPoint endPosition);
    void draw() override;
    void draw(TPoint startPosition, TPoint endPosition);

private:
    TPoint FFirstDot;
    TPoint FLastDot;
};
