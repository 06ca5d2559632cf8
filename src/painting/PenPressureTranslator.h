#pragma once

#include "core/GlobalDefinitions.h"
#include "core/SharedGlobalUIValues.h"

#include <cstdint>
#include <functional>

class TAbstractDrawingTablet;
class TAppEventQueue;
class TAppEvent;
class TBitmapBrush;

// Turns the pressure of a tablet pen into drawing values (brush size and scale, anim brush frame,
// opacity, halftone level, gradient position, paint-mode strength) by the pen-tablet settings of
// the application presets, and tells how the pen's eraser end changes the paint mode. It keeps
// the current pressure, with a lock under which the pressure cannot fall. UI thread only.
class TPenPressureTranslator : public IPenOpacitySource {
public:
    // Registers the brush-redefinition and cursor-enter handlers with the application event queue
    // when it exists.
    TPenPressureTranslator();
    // Unregisters the handlers first, so that the queue never calls into a freed translator.
    ~TPenPressureTranslator() override;
    TPenPressureTranslator(const TPenPressureTranslator &) = delete;
    TPenPressureTranslator &operator=(const TPenPressureTranslator &) = delete;

    // Current pen pressure, 0 = none, 1 = full. Under the lock a lower pressure (other than 0) is
    // only held back, to be applied when the lock ends.
    double pressure() const { return FPressure; }
    void setPressure(double value);
    // The pen presses (written by the drawing framework).
    bool penDown() const { return FPenDown; }
    void setPenDown(bool value) { FPenDown = value; }
    // Ending the lock applies the held-back pressure.
    bool lockPressure() const { return FLockPressure; }
    void setLockPressure(bool value);

    // A tablet is present, the active tool is a draw tool that supports pressure and, when asked,
    // the pen touches the surface.
    bool canUsePressure(bool requirePenOnCanvas) const;

    bool canApplyBrushSize(const TBitmapBrush *brush, bool requirePenOnCanvas) const;
    // Resizes a rectangle or oval brush by pressure.
    void applyBrushSize(TBitmapBrush *brush);
    bool canApplyBrushScale(bool requirePenOnCanvas) const;
    // Scales the brush by pressure, starting from its unscaled shape.
    void applyBrushScale(TBitmapBrush *brush);
    bool canApplyAnimBrush(const TBitmapBrush *brush, bool requirePenOnCanvas) const;
    // Selects the anim brush frame by pressure.
    void applyAnimBrush(TBitmapBrush *brush);

    // The value getters test only their own setting's enabled flag; ask the matching canApply
    // first.
    bool canApplyOpacity() const override;
    // Opacity in per cent.
    int32_t getOpacityValue(int32_t presetOpacity100) const override;
    bool canApplyHalftone() const;
    // Halftone level 0 to 256.
    int32_t getHalftoneValue() const;
    bool canApplyGradientColor() const;
    // Position in the gradient, 0 to 1.
    double getGradientLevel() const;
    bool useGradientHalftone() const;
    bool canApplyPaintModeScale(TPaintMode paintMode) const;
    // Paint-mode strength in per cent.
    int32_t getPaintModeScale(TPaintMode paintMode) const;

    // The pen's eraser end is in use.
    bool isEraserInUse() const;
    // Changes the paint mode and the inverse flag by the eraser mode; does not test whether the
    // eraser is in use (the caller does).
    void applyEraserOption(TPaintMode &paintModeToUse, bool &useInverseOperation, bool alphaPlanePresent) const;

private:
    // The translator's two event handlers; both are owned by the event queue.
    class TLocalAppEventHandler;
    class TTrackedEmbeddedAppEventHandler;

    // The setting's value at the current pressure, as a fraction (1.0 stands for 100).
    double getScaledValue(int32_t minScale, int32_t maxScale) const;

    bool canProcessAppEvent(TAppEvent &event);
    void processAppEvent(TAppEvent &event);
    void processCursorEvent(TAppEvent &event);

    double FPressure = 0;
    double FPressureStoredWhileLock = 0;
    bool FPenDown = false;
    bool FLockPressure = false;
    // Owned by the event queue; cleared when the queue frees them first.
    TTrackedEmbeddedAppEventHandler *FAppEventHandler = nullptr;
    TLocalAppEventHandler *FLocalAppEventHandler = nullptr;
    TAppEventQueue *FEventQueue = nullptr; // the queue the handlers were registered with
};

// Hooks to the parts of the program that the translator asks but that live elsewhere. Each may
// be set at any time; an empty hook answers "no tablet", "no pressure-capable tool active" and
// "no current brush".
// The application's tablet object, or null.
using TPenPressureDrawingTabletProvider = std::function<TAbstractDrawingTablet *()>;
// The active tool (temporary tool included) is a draw tool that supports pressure.
using TPenPressureActiveToolQuery = std::function<bool()>;
// The drawing framework's current brush, or null.
using TPenPressureCurrentBrushProvider = std::function<TBitmapBrush *()>;
void setPenPressureDrawingTabletProvider(TPenPressureDrawingTabletProvider provider);
void setPenPressureActiveToolQuery(TPenPressureActiveToolQuery query);
void setPenPressureCurrentBrushProvider(TPenPressureCurrentBrushProvider provider);

// The application-wide translator, from initializePenPressureTranslator to
// finalizePenPressureTranslator; null outside that time. While it exists it is the shared UI
// values' pen opacity source.
void initializePenPressureTranslator();
void finalizePenPressureTranslator();
TPenPressureTranslator *penPressureTranslator();
