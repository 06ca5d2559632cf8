#pragma once

#include <memory>

#include "core/FloatPoint.h"
#include "core/Rectangle.h"
#include "tools/DrawTool.h"

class TSelectionToolsExtraBehavior;

// Selects with one click the area of similar colour around the clicked pixel of the active
// layer's frame (or every matching pixel when not isolated), with the add, subtract and replace
// modifiers of the other selection tools, and repeats it at the symmetry copies of the click.
// The change shows from the press and is one undo step at the release.
class TMagicWandSelectionTool : public TDrawTool {
public:
    explicit TMagicWandSelectionTool(IDrawingFramework *drawingFramework);
    ~TMagicWandSelectionTool() override;

    void postProcessAndStoreChanges() override;
    void reset() override;
    bool prepare() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    TToolIdentifier getId() override;
    QString getHint() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;

    TSelectionToolsExtraBehavior &selectionToolsExtraBehavior() { return *FSelectionToolsExtraBehavior; }

private:
    // The detected pixels are left in the project's modification map; their bounding rectangle.
    TRectangle detectArea(TFloatPoint position);
    void applyDetectedArea(bool inverse, const TRectangle &area);
    void applySymmetryCopies();

    std::unique_ptr<TSelectionToolsExtraBehavior> FSelectionToolsExtraBehavior;
};
