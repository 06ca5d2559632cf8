#pragma once

#include <cstdint>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "tools/CanvasTool.h"

class TPixelSelection;

// Drags the content of the selected layers, or the floating selection, by whole pixels. Without
// a selection the press lifts the layers' content for the drag and the release puts it back;
// with a pixel selection the selected pixels become a floating selection that stays floating;
// the copy modifier copies instead of cutting. Also the temporary tool while its key is held or
// while the cursor rests on floating pixels.
class TMoveLayerTool : public TCanvasTool {
public:
    static constexpr TCursor moveLayerCursor = 53;
    static constexpr TCursor copyLayerCursor = 56;

    explicit TMoveLayerTool(IDrawingFramework *drawingFramework);
    ~TMoveLayerTool() override;

    // Becomes the temporary tool (the active tool stopped) when key is the activation key, held
    // alone, over the project, and the active tool allows it and is not in an operation.
    bool activateTemporaryOnKeyStroke(TFloatPoint position, uint16_t key);
    // Hover: over floating pixels the tool takes over as temporary tool; off them (and without
    // its key) it hands back. True when it switched.
    bool controlTemporaryOnFloatingPixels(TPixelSelection *pixelSelection, TFloatPoint position);
    // Ctrl, or Alt while the activation shortcut itself holds Ctrl.
    bool isCopyModifierDown() const;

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
    bool canApplyOperation() override;
    bool isShortCutUsed(TShortCut shortCut) override;

    TShortCut temporaryActivationShortCut() const { return FTemporaryActivationShortCut; }
    void setTemporaryActivationShortCut(TShortCut value) { FTemporaryActivationShortCut = value; }
    bool isLayerMoveMode() const { return FIsLayerMoveMode; }
    bool firstMoveDone() const { return FFirstMoveDone; }

private:
    void selectLayerUnderCursor();
    void moveFloatingSelectionTo(TFloatPoint position);
    bool startFloatingMove();
    void endMove();
    bool isTemporaryTool() const;
    bool isOnFloatingPixels(TFloatPoint position) const;
    // The selected layers can take the move; otherwise the user is told why and false returned.
    bool ensureSelectedLayersCanBeModifiedOrComplain();

    TPoint FFDragStartFloatingSelectionOffset = undefinedPoint;
    bool FSelectionAvailableAtStart = false;
    bool FFirstMoveDone = false;
    TShortCut FTemporaryActivationShortCut = scNone;
    bool FFloatingSelectionActiveOnDragStart = false;
    bool FIsLayerMoveMode = false;
};
