#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/DrawTool.h"

class QTimer;
class TProject;
class TProjectLayer;

// What the pipette asks of the windows above the tools. Each member is filled by its window when
// it exists; an empty member has the fallback its comment gives.
struct TPipetteHooks {
    // The main window's opacity command, in per cent. Without it the shared UI values take the
    // opacity (within 1..100) and a drawing-transparency update is posted.
    std::function<void(int32_t opacity100)> setOpacity;
    // The floating palette window selects the index, as foreground colour when asked. Without it
    // the palette key picks nothing.
    std::function<void(int32_t colorIndex, bool asForeground)> selectColorInPalette;
    // Runs the single-colour editor for the project on one palette entry: color holds the entry
    // and receives the result; onChange is called with every change while it runs. True on OK.
    // Without it a double click edits nothing.
    std::function<bool(TProject &project, const QString &picksIdentifier, int32_t colorIndex, TRGBTableEntry &color,
                       const std::function<void(const TRGBTableEntry &)> &onChange)>
        editSingleColor;
    // Animation playback is running (a double click then edits nothing). Without it: never.
    std::function<bool()> isAnimationPlaybackRunning;
};
// Replaces the hooks; empty hooks remove them.
void registerPipetteHooks(TPipetteHooks hooks);
const TPipetteHooks &pipetteHooks();

// Picks the drawing colour, the opacity or both from one layer of the active frame (chosen by
// the pipette settings); with modifier keys it replaces the colour under the cursor in the whole
// frame, or selects it in the palette window. Also held as temporary tool while its activation
// key is down, and a double click edits the picked palette entry.
class TPipetteTool : public TDrawTool, public IColorUnderCursorSource {
public:
    static constexpr TCursor pipetteCursor = 28;
    static constexpr int32_t colorEditDelayMs = 100;

    explicit TPipetteTool(IDrawingFramework *drawingFramework);
    ~TPipetteTool() override;

    // The layer read at the pixel: by layerSelection the active layer, the first layer from the
    // active one down that is not transparent there, or the first such from the top; the active
    // layer with frames when none is.
    TProjectLayer *getPipetteAccessLayer(TPoint projectPos);
    // The main edit plane's value (colour index, or alpha value when only alpha is edited) at the
    // pixel; -1 outside the project or without a layer to read.
    int32_t getColorIndexUnderCursor(TPoint discretePosition) override;
    // The alpha value at the pixel; -1 without an alpha plane (or outside the project).
    int32_t getAlphaUnderCursor(TPoint discretePosition) override;
    // Becomes the temporary tool (the active tool stopped) when key is the activation key, held
    // alone, over the project, and the active tool allows it and is not in an operation.
    bool activateTemporaryOnKeyStroke(TFloatPoint position, uint16_t key);

    // A double click waits this long before the editor opens; the timer calls this. Tests call
    // it directly.
    void runPendingColorEdit();
    bool isColorEditPending() const { return FColorEditPending; }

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
    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    TProjectLayer *getTargetLayer() override;

    TShortCut temporaryActivationShortCut() const { return FTemporaryActivationShortCut; }
    void setTemporaryActivationShortCut(TShortCut value) { FTemporaryActivationShortCut = value; }
    TProjectLayer *modifiedLayer() const { return FModifiedLayer; }

private:
    bool isTemporaryTool() const;
    bool isReplaceKeyDown() const;
    bool isPaletteKeyDown() const;
    bool isOpacityCombinationDown() const;
    bool pickOpacityWithModifiers(TPoint pixel);
    bool replaceColorUnderCursor(TPoint pixel);
    bool selectColorInPalette(TPoint pixel);
    void pickColor(TPoint pixel);
    void setOpacity(int32_t opacity100);
    void startColorEdit(TPoint pixel);

    TShortCut FTemporaryActivationShortCut = scNone;
    TProjectLayer *FModifiedLayer = nullptr; // borrowed from the project
    std::unique_ptr<QTimer> FColorEditTimer;
    TPoint FColorEditPixel = undefinedPoint;
    bool FColorEditPending = false;
};
