/*
 * Turns a line into brush stamps and takes the corner pixels out of one-pixel strokes.
 * TStraightBrushLine::draw walks a TLine and passes its positions to processDot, which snaps a
 * position, lets the pixel-perfect processor take back an earlier corner, skips positions already
 * stamped and paints through the draw handler. prepare saves the brush colour and gradient cycle
 * that finish puts back in autonomous mode, so both calls must enclose the drawing. The two corner
 * processors slide a window of up to three positions along the stroke; one reports a corner
 * through a callback, the other restores it from backup frames.
 */
#include "tools/BrushLines.h"

#include <cstdlib>

#include "core/BooleanMap.h"
#include "core/Grid.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/Line.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"

namespace {

// b is the corner of an L: a and c are not a straight run through it, and each touches b along
// an edge (not diagonally).
bool isCorner(TPoint a, TPoint b, TPoint c)
{
    // A distance of 2 on either axis means the run goes on past b: (0,0), (1,0), (2,0) is straight
    // and stays.
    if (std::abs(a.x - c.x) == 2 || std::abs(a.y - c.y) == 2)
        return false;
    const int32_t abx = std::abs(a.x - b.x);
    const int32_t aby = std::abs(a.y - b.y);
    const int32_t cbx = std::abs(c.x - b.x);
    const int32_t cby = std::abs(c.y - b.y);
    if (abx > 1 || aby > 1 || cbx > 1 || cby > 1)
        return false;
    // Both distances are 0 or 1 here, so a difference of 1 means exactly one axis moved. For
    // (0,0), (1,0), (1,1) both sides give 1 and b is a corner; a diagonal step gives 0.
    return std::abs(abx - aby) == 1 && std::abs(cbx - cby) == 1;
}

bool insideFrame(const TFrame *frame, TPoint p)
{
    return frame != nullptr && p.x >= 0 && p.y >= 0 && p.x < frame->width() && p.y < frame->height();
}

// Puts the pixel back from the backup; a dot beyond the frame edge has nothing to put back.
void restorePixel(TFrame *dest, const TFrame *backup, TPoint p)
{
    if (insideFrame(dest, p) && insideFrame(backup, p))
        dest->setPixel(p.x, p.y, backup->getPixel(p.x, p.y));
}

} // namespace

// --- TDotRecorder --------------------------------------------------------------------------------

bool TDotRecorder::recordDot(int32_t x, int32_t y)
{
    // Shifting as unsigned keeps a negative x well defined, and the mask stops a negative y from
    // overwriting the x half. (2, 3) gives 2 * 65536 + 3 = 131075.
    const auto key = static_cast<int32_t>((static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) & 0xFFFFu));
    return FHashMap.insert(key).second;
}

// --- TPixelPerfectDrawProcessor ------------------------------------------------------------------

void TPixelPerfectDrawProcessor::processPixel(TPoint position)
{
    // A repeated position would sit in the window as a zero-length step and hide the corner around
    // it.
    if (!FRecordedPixels.empty() && FRecordedPixels.back() == position)
        return;
    FRecordedPixels.push_back(position);
    if (FRecordedPixels.size() >= 3) {
        for (size_t i = 1; i + 1 < FRecordedPixels.size(); ++i) {
            const TPoint b = FRecordedPixels[i];
            if (isCorner(FRecordedPixels[i - 1], b, FRecordedPixels[i + 1])) {
                if (onPixelPerfectDrawRevertPixel)
                    onPixelPerfectDrawRevertPixel(b);
                // Dropping b joins its neighbours: (0,0), (1,0), (1,1) becomes (0,0), (1,1), and
                // when (2,1) follows, (1,1) is no corner and stays.
                FRecordedPixels.erase(FRecordedPixels.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    // Without a corner the oldest position goes instead, so at most two remain between calls and i
    // = 1 is the one index the loop tests.
    if (FRecordedPixels.size() >= 3)
        FRecordedPixels.erase(FRecordedPixels.begin());
}

// --- TBitmapPixelPerfectDrawProcessor ------------------------------------------------------------

TBitmapPixelPerfectDrawProcessor::TBitmapPixelPerfectDrawProcessor(const TBooleanMap *modificationMap)
    : FModificationMap(modificationMap)
{
}

void TBitmapPixelPerfectDrawProcessor::processPixel(TFrame *destColorFrame, TFrame *destAlphaFrame, TPoint position,
                                                    const TFrame *backupColorFrame, const TFrame *backupAlphaFrame)
{
    if (!FRecordedPixels.empty() && FRecordedPixels.back().position == position)
        return;
    // Read before this dot is painted: processDot calls here ahead of paintBrush, so a true value
    // comes from earlier painting and not from the dot itself.
    const bool modified = FModificationMap != nullptr && FModificationMap->getValue(position.x, position.y);
    FRecordedPixels.push_back(TRecordedPixel::create(position, modified));
    if (FRecordedPixels.size() >= 3) {
        for (size_t i = 1; i + 1 < FRecordedPixels.size(); ++i) {
            const TRecordedPixel &b = FRecordedPixels[i];
            if (b.previouslyModified ||
                !isCorner(FRecordedPixels[i - 1].position, b.position, FRecordedPixels[i + 1].position))
                continue;
            // b refers into the vector, so the pixels are restored before the erase below makes
            // the reference stale.
            restorePixel(destColorFrame, backupColorFrame, b.position);
            if (destAlphaFrame != nullptr && backupAlphaFrame != nullptr)
                restorePixel(destAlphaFrame, backupAlphaFrame, b.position);
            FRecordedPixels.erase(FRecordedPixels.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (FRecordedPixels.size() >= 3)
        FRecordedPixels.erase(FRecordedPixels.begin());
}

// --- TAbstractBrushLine --------------------------------------------------------------------------

TAbstractBrushLine::TAbstractBrushLine()
{
    FLineSettings.dottingSettings.mode = DContinous;
}

TAbstractBrushLine::~TAbstractBrushLine() = default;

// Set the grid before this call: the recorder exists just when a grid does. Draws up to finish
// share it, so a position stamped by one draw is skipped by the next.
void TAbstractBrushLine::prepare()
{
    FDotRecorder.reset();
    if (FSnapGrid != nullptr)
        FDotRecorder = std::make_unique<TDotRecorder>();
    if (FPaintModeDrawHandler != nullptr && FPaintModeDrawHandler->brush() != nullptr)
        FInitialBrushColor = FPaintModeDrawHandler->brush()->color();
    if (FGradient != nullptr)
        FInitialGradientCycleIndex = FGradient->currentCycleIndex();
}

void TAbstractBrushLine::finish()
{
    if (FProcessingMode == pmAutonomous && FPaintModeDrawHandler != nullptr) {
        FPaintModeDrawHandler->finalizeStroke();
        TBitmapBrush *brush = FPaintModeDrawHandler->brush();
        // Colour cycling along the line recoloured the brush; the next line starts from the same colour.
        if (brush != nullptr && brush->color() != FInitialBrushColor)
            brush->setColors(FInitialBrushColor, brush->transparentColor());
        if (FGradient != nullptr)
            FGradient->setCycleIndex(FInitialGradientCycleIndex);
    }
    FDotRecorder.reset();
}

void TAbstractBrushLine::processDot(TPoint dotPos, int32_t dotIdx, int32_t dotCount)
{
    if (onBeforeDotPlacement)
        onBeforeDotPlacement(dotIdx, dotCount);
    TPaintModeDrawHandler *handler = FPaintModeDrawHandler;
    TBitmapBrush *brush = handler != nullptr ? handler->brush() : nullptr;
    if (brush == nullptr)
        return;
    if (FSnapGrid != nullptr)
        dotPos = FSnapGrid->getSnapPosition(dotPos, brush->width(), brush->height());
    // Runs ahead of the recorder and the painting, so the corner test sees repeated snapped dots
    // too and reads the modification map before this stamp.
    if (FPixelPerfectDrawingProcessor != nullptr && brush->width() * brush->height() == 1)
        FPixelPerfectDrawingProcessor->processPixel(handler->projectColorFrame(), handler->projectAlphaFrame(), dotPos,
                                                    handler->projectColorBackupFrame(),
                                                    handler->projectAlphaBackupFrame());
    if (FDotRecorder != nullptr && !FDotRecorder->recordDot(dotPos))
        return;
    if (FProcessingMode == pmAutonomous)
        handler->applyStrokeScalingOperations(dotIdx, dotCount);
    handler->paintBrush(dotPos);
    if (FAnimPainting && onFrameSwitch)
        onFrameSwitch();
    // The animated brush advances between dots but not after the last: with dotCount 3, indexes 0
    // and 1 advance it and 2 does not.
    if (dotIdx < dotCount - 1)
        brush->playAnimBrush();
}

// --- TStraightBrushLine --------------------------------------------------------------------------

void TStraightBrushLine::setDots(TPoint startPosition, TPoint endPosition)
{
    FFirstDot = startPosition;
    FLastDot = endPosition;
}

void TStraightBrushLine::draw()
{
    TLine line(FFirstDot, FLastDot);
    line.setLineSettings(FLineSettings);
    const int32_t dotCount = line.getDotCount();
    line.process([this, dotCount](int32_t x, int32_t y, TLine &, int32_t dotNumber) {
        processDot(TPoint(x, y), dotNumber, dotCount);
    });
}

void TStraightBrushLine::draw(TPoint startPosition, TPoint endPosition)
{
    setDots(startPosition, endPosition);
    draw();
}
