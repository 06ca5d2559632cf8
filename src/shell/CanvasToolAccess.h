#pragma once

#include "canvas/CanvasDrawingFramework.h"

class TToolManager;

// The canvas's way to the tools: the tool manager's tool receiving input (the temporary tool while
// one is set) and its temporary tools.
class TToolManagerCanvasAccess : public ICanvasToolAccess {
public:
    // manager is borrowed; null follows the application-wide tool manager at each call.
    explicit TToolManagerCanvasAccess(TToolManager *manager = nullptr) : FManager(manager) {}

    bool hasActiveTool() const override;
    TCursorDrawAction activeDrawAction() const override;
    bool activeToolSupportsDoubleClick() const override;
    void cursorMove(TFloatPoint projectPos) override;
    void cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos) override;
    void cursorEndDraw(TFloatPoint projectPos) override;
    void cursorEnter(TFloatPoint projectPos) override;
    void cursorLeave() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    bool isShortCutUsed(TShortCut shortCut) const override;
    bool isTemporaryToolActive() const override;
    bool isOperationRunning() const override;
    void stopActiveTool() override;
    bool isDrawingToolActive() const override;
    bool isPressureToolActive() const override;
    bool isBrushSymmetryShown() const override;
    void controlTemporaryOnFloatingPixels(TFloatPoint projectPos) override;
    void activateTemporaryOnKeyStroke(uint16_t key, TShiftState extraKeys, TFloatPoint latestProjectPos) override;
    bool isTemporaryActivationShortCut(TShortCut shortCut) const override;

private:
    TToolManager *manager() const;

    TToolManager *FManager;
};

// Installs the application-wide access for the canvas, and the switch of the projects' temporary
// tool interoperator for the tool manager; unregistering removes both.
void registerCanvasToolAccess();
void unregisterCanvasToolAccess();
