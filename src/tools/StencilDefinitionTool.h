#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "tools/CanvasTool.h"

class TProjectLayer;
class TStencil;

// The palette window brings its stencil page to the front. The window registers it; until then
// nothing is shown.
using TEnsureStencilTabHook = std::function<void()>;
// An empty hook removes it.
void setEnsureStencilTabHook(TEnsureStencilTabHook hook);

// Defines the project's stencil by clicking colours on the canvas: the foreground button protects
// the colours under the cursor, the background button frees them, and the pixel selection shows
// every pixel that stays editable. A whole stroke is one undo step of the selection and the
// stencil.
class TStencilDefinitionTool : public TCanvasTool {
public:
    static constexpr TCursor stencilDefinitionCursor = 30;

    explicit TStencilDefinitionTool(IDrawingFramework *drawingFramework);
    ~TStencilDefinitionTool() override;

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

    const TStencil &initialStencil() const { return *FInitialStencil; }

private:
    // The layer whose colour counts at the pixel, by the pipette's layer setting.
    TProjectLayer *getStencilSourceLayer(TPoint point);
    // The main edit plane's index at the pixel of that layer's active frame; -1 when there is none.
    int32_t getStencilColorAt(TPoint point);
    void applyStencilAt(TFloatPoint position);
    static void ensureStencilTab();

    std::unique_ptr<TStencil> FInitialStencil;
};
