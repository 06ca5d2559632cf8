#pragma once

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "tools/CanvasTool.h"

class TProjectLayer;

// One click places the project's symmetry centre on whole or half pixels, switches symmetry on
// and hands control back to the previous tool.
class TSymmetryCenterDefinitionTool : public TCanvasTool {
public:
    static constexpr TCursor symmetryCenterCursor = 22;

    explicit TSymmetryCenterDefinitionTool(IDrawingFramework *drawingFramework);
    ~TSymmetryCenterDefinitionTool() override;

    // The centre a click at position sets: each axis rounded to the nearest half pixel.
    static TFloatPoint centerCandidate(TFloatPoint position);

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

private:
    void showCenterCandidate(TFloatPoint position);
    void setCenter(TFloatPoint position);
    // The project's cross-line preview; nothing happens while the project lacks it.
    void showCrossLine(TFloatPoint position);
    void hideCrossLine();
};

// One click makes the topmost layer that is not transparent under the pixel the active layer and
// hands control back; with Shift it toggles that layer's selection and stays.
class TPickLayerTool : public TCanvasTool {
public:
    static constexpr TCursor pickLayerCursor = 32;

    explicit TPickLayerTool(IDrawingFramework *drawingFramework);
    ~TPickLayerTool() override;

    // Activates the topmost layer that is not transparent at the pixel of the active frame: with
    // toggleSelection its selected state flips and the other layers keep theirs; without, the
    // others are deselected unless the layer was selected already. Its groups are opened and the
    // layer list is told. Null (nothing changed) when every layer is transparent there.
    static TProjectLayer *pickLayerAt(TProject &project, TPoint pixel, bool toggleSelection);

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

private:
    void showPixel(TFloatPoint position);
    // The project's single-pixel marker.
    void showDot(TPoint pixel);
    void hideDot();
};
