#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/BrushDrawTool.h"

class TAppEventHandler;
class TLineTool;

// Draws a curve in two phases: a straight line is dragged exactly as with the line tool, and its
// release makes it the chord; from then on the cursor is the bend target and the curve follows it,
// with or without a button, until the next release stores it as one undo step.
class TCurveTool : public TBrushDrawTool {
public:
    explicit TCurveTool(IDrawingFramework *drawingFramework);
    ~TCurveTool() override;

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
    void cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos) override;
    void cursorEndDraw(TFloatPoint projectPos) override;
    void cursorMove(TFloatPoint projectPos) override;
    void cursorLeave() override;
    void refreshOperation() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;
    // While the curve is bent, after its chord was drawn.
    bool mustBeFinishedFirst() override;

    // True while the chord is dragged (and when idle), false while the curve is bent.
    bool initialLineDefinitionMode() const { return FInitialLineDefinitionMode; }
    TFloatPoint lineStart() const { return FLineStart; }
    TFloatPoint lineEnd() const { return FLineEnd; }
    TLineTool &lineTool() const { return *FLineTool; }

    static constexpr TCursor curveCursor = 19;

private:
    class TLocalAppEventHandler;

    void updateCurve(TFloatPoint position, bool isMove);
    void finalizeCurve(TFloatPoint position);
    TCurvePointsArray createSymmetryCurves(TFloatPoint start, TFloatPoint end, TFloatPoint curving);
    void drawCurves(TRectangle &area, bool process, const TCurvePointsArray &curves);
    void drawCurveStereoSmartCopy(TRectangle &area, bool process, const TCurvePointsArray &curves);
    void drawBrushCurve(TPoint start, TPoint end, TPoint curving);
    // The active frame or layer is about to change (before) or has changed.
    void processProjectChange(bool before);
    void registerEventHandler();

    std::unique_ptr<TLineTool> FLineTool;
    bool FInitialLineDefinitionMode = true;
    TFloatPoint FLineStart = TFloatPoint::asEmpty();
    TFloatPoint FLineEnd = TFloatPoint::asEmpty();
    TDefaultBrushDrawToolCursorActionProcessor *FBrushProcessor = nullptr; // owned by the chain
    TAppEventHandler *FEventHandler = nullptr; // owned by the application event queue
};
