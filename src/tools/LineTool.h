#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/BrushDrawTool.h"

class TBoundingRectangleDefinition;
class TMovementLockProcessor;

// Draws a straight brush line from the press to the release: a rubber band while the button is
// held, one undo step at the release. Ctrl centres the line on the press, Shift locks the movement
// before a stroke and the line's direction during one, Alt at the release spreads the line over
// successive frames. Every symmetry copy and the smart stereo copy get their own line.
//
// The curve and polygon tools own a private instance for their straight part and switch off what
// they handle themselves through the allow flags.
class TLineTool : public TBrushDrawTool {
public:
    explicit TLineTool(IDrawingFramework *drawingFramework);
    ~TLineTool() override;

    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    void postProcessAndStoreChanges() override;
    void reset() override;
    bool prepare() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    TToolIdentifier getId() override;
    QString getHint() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void cursorLeave() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;

    // Owners drop the preview of a line in progress and rewind the brush to the stroke start.
    using TDrawTool::revertAllModified;
    using TBrushDrawTool::rewindAnimBrush;

    const TBoundingRectangleDefinition &boundingRectangle() const { return *FBoundingRectangle; }
    TMovementLockProcessor &brushMovementLockProcessor() const { return *FBrushMovementLockProcessor; }
    bool centeredMode() const { return FCenteredMode; }
    bool applyIsometricLock() const { return FApplyIsomentricLock; }
    bool allowAnimPainting() const { return FAllowAnimPainting; }
    void setAllowAnimPainting(bool value) { FAllowAnimPainting = value; }
    bool allowCenteredMode() const { return FAllowCenteredMode; }
    void setAllowCenteredMode(bool value) { FAllowCenteredMode = value; }
    bool handleStereoDrawingShiftValues() const { return FHandleStereoDrawingShiftValues; }
    void setHandleStereoDrawingShiftValues(bool value) { FHandleStereoDrawingShiftValues = value; }
    // Storing a line closes the history's open combined operation; an owner that gathers several
    // pieces into its own combined operation switches that off.
    bool closeCombinedOperationOnStore() const { return FCloseCombinedOperationOnStore; }
    void setCloseCombinedOperationOnStore(bool value) { FCloseCombinedOperationOnStore = value; }

    static constexpr TCursor lineCursor = 7;

private:
    void updateLine(TFloatPoint position, bool isMove);
    void updateLineDefinition(TFloatPoint position);
    TLinePointsArray createSymmetryLines(TFloatPoint start, TFloatPoint end);
    void drawLines(TRectangle &area, bool process, const TLinePointsArray &lines);
    void drawStereoSmartCopy(TRectangle &area, bool process, const TLinePointsArray &lines);
    void drawBrushLine(TPoint start, TPoint end);
    // A line spread over frames stores what it painted on each frame before moving on.
    void switchAnimPaintingFrame();

    std::unique_ptr<TBoundingRectangleDefinition> FBoundingRectangle;
    std::unique_ptr<TMovementLockProcessor> FBrushMovementLockProcessor;
    bool FCenteredMode = false;
    bool FApplyIsomentricLock = false;
    bool FAllowAnimPainting = true;
    bool FAllowCenteredMode = true;
    bool FHandleStereoDrawingShiftValues = true;
    bool FCloseCombinedOperationOnStore = true;
    // The brush area of the line being drawn, recorded for the frame switches of anim painting.
    TRectangle FCurrentLineArea = TRectangle::emptyRectangle();
    // The draw handler's arguments, to load it again on the next frame of anim painting.
    TPoint FHandlerBrushPos;
    bool FHandlerInverse = false;
};
