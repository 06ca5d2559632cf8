#pragma once

#include "core/Rectangle.h"
#include "tools/DrawTool.h"

// Selects (left button) or deselects (right button) whole cells of the active snap grid: the
// tile grid of a tile-map project, else the lock grid. Each cell is applied once per visit; the
// stroke's selection change is one undo step when it ends.
class TTileSelectionTool : public TDrawTool {
public:
    static constexpr TCursor tileSelectionCursor = 36;

    explicit TTileSelectionTool(IDrawingFramework *drawingFramework);
    ~TTileSelectionTool() override;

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
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;

    const TRectangle &latestTileAreaUsed() const { return FLatestTileAreaUsed; }

private:
    void applyCellAt(TFloatPoint position);

    TRectangle FLatestTileAreaUsed = TRectangle::emptyRectangle();
};
