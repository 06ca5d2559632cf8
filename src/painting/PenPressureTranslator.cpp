/*
 * Turns the pen's pressure into brush sizes, brush scales, animation frames, opacity, halftone and
 * gradient levels and paint mode strengths. setPressure stores the current pressure, and
 * getScaledValue maps it through the pressure window of the preferences to the range of the
 * setting concerned. Callers ask a canApply method first, since the apply methods do not check
 * whether their setting is enabled. Two handlers in the application's event queue adapt the frame
 * range to a redefined brush and refresh the brush when the cursor enters a canvas. The tablet,
 * the active tool and the current brush come from replaceable callbacks.
 */
#include "painting/PenPressureTranslator.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DrawingTablet.h"
#include "core/MathUtils.h"
#include "core/PenTabletSettings.h"
#include "core/Preferences.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeSettings.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// A static inside the function is constructed on first use, so a setter may run before this file's
// other state exists. The accessors below follow the same pattern.
TPenPressureDrawingTabletProvider &drawingTabletProvider()
{
    static TPenPressureDrawingTabletProvider provider;
    return provider;
}

TPenPressureActiveToolQuery &activeToolQuery()
{
    static TPenPressureActiveToolQuery query;
    return query;
}

TPenPressureCurrentBrushProvider &currentBrushProvider()
{
    static TPenPressureCurrentBrushProvider provider;
    return provider;
}

std::unique_ptr<TPenPressureTranslator> &globalTranslator()
{
    static std::unique_ptr<TPenPressureTranslator> translator;
    return translator;
}

TAbstractDrawingTablet *drawingTablet()
{
    const TPenPressureDrawingTabletProvider &provider = drawingTabletProvider();
    return provider ? provider() : nullptr;
}

// With no query set the answer is false, which makes canUsePressure refuse pressure altogether.
bool isPressureToolActive()
{
    const TPenPressureActiveToolQuery &query = activeToolQuery();
    return query && query();
}

TBitmapBrush *currentBrush()
{
    const TPenPressureCurrentBrushProvider &provider = currentBrushProvider();
    return provider ? provider() : nullptr;
}

// Reads the live preferences, so a changed setting takes effect at the next call.
const TPenTabletSettings &penTabletSettings()
{
    return appPresets.penTabletSettings;
}

bool isScalablePaintMode(TPaintMode paintMode)
{
    switch (paintMode) {
    case PMHalftone:
    case PMBrighten:
    case PMTranslucent:
    case PMShiftHue:
    case PMShiftSaturation:
    case PMShade:
    case PMMultiShade:
        return true;
    default:
        return false;
    }
}

} // namespace

// Receives the brush redefinitions for the translator. The queue owns it; it tells the translator
// when the queue frees it first, and the translator detaches it when it goes first.
class TPenPressureTranslator::TTrackedEmbeddedAppEventHandler : public TEmbeddedAppEventHandler {
public:
    explicit TTrackedEmbeddedAppEventHandler(TPenPressureTranslator *penPressureTranslator)
        : FPenPressureTranslator(penPressureTranslator)
    {
        // The lambdas capture the handler, not the translator, so after detach they find a null
        // pointer and do nothing.
        setOnEmbeddedAppEventCanProcess([this](TAppEvent &event) {
            return FPenPressureTranslator && FPenPressureTranslator->canProcessAppEvent(event);
        });
        setOnEmbeddedAppEventProcess([this](TAppEvent &event) {
            if (FPenPressureTranslator)
                FPenPressureTranslator->processAppEvent(event);
        });
    }
    // Clears the translator's pointer, so that its destructor does not detach or remove a handler
    // that is already freed.
    ~TTrackedEmbeddedAppEventHandler() override
    {
        if (FPenPressureTranslator)
            FPenPressureTranslator->FAppEventHandler = nullptr;
    }
    void detach() { FPenPressureTranslator = nullptr; }

private:
    TPenPressureTranslator *FPenPressureTranslator; // not owned
};

// Refreshes the brush when the pen enters a canvas, so that the first stamp already has the size
// the pressure asks for.
class TPenPressureTranslator::TLocalAppEventHandler : public TAppEventHandler {
public:
    explicit TLocalAppEventHandler(TPenPressureTranslator *penPressureTranslator)
        : FPenPressureTranslator(penPressureTranslator)
    {
    }
    ~TLocalAppEventHandler() override
    {
        if (FPenPressureTranslator)
            FPenPressureTranslator->FLocalAppEventHandler = nullptr;
    }
    void detach() { FPenPressureTranslator = nullptr; }

    bool canProcess(TAppEvent &event) override
    {
        // The pen-on-surface test is made here, so processCursorEvent can ask the canApply methods
        // without it.
        return FPenPressureTranslator && FPenPressureTranslator->canUsePressure(true)
               && dynamic_cast<TCursorEvent *>(&event) != nullptr;
    }
    void process(TAppEvent &event) override
    {
        if (FPenPressureTranslator)
            FPenPressureTranslator->processCursorEvent(event);
    }

private:
    TPenPressureTranslator *FPenPressureTranslator; // not owned
};

// Without an event queue the translator still converts pressure but receives no events, and
// creating the queue later does not register the handlers.
TPenPressureTranslator::TPenPressureTranslator()
{
    if (!isAppEventQueueInitialized())
        return;
    FEventQueue = &appEventQueue();
    auto embeddedHandler = std::make_unique<TTrackedEmbeddedAppEventHandler>(this);
    // The raw pointer has to be taken before the move below empties the unique_ptr. It does not
    // own the handler.
    FAppEventHandler = embeddedHandler.get();
    FEventQueue->addHandler(std::move(embeddedHandler));
    auto localHandler = std::make_unique<TLocalAppEventHandler>(this);
    FLocalAppEventHandler = localHandler.get();
    FEventQueue->addHandler(std::move(localHandler));
}

TPenPressureTranslator::~TPenPressureTranslator()
{
    // A handler that is still alive is still owned by the queue the translator registered with.
    // Detached first, it cannot reach the translator even when the queue frees it only after the
    // running dispatch.
    if (FAppEventHandler) {
        // The local copy is needed because the member is cleared before removeHandler, which still
        // needs the pointer.
        TTrackedEmbeddedAppEventHandler *handler = FAppEventHandler;
        handler->detach();
        FAppEventHandler = nullptr;
        FEventQueue->removeHandler(handler);
    }
    if (FLocalAppEventHandler) {
        TLocalAppEventHandler *handler = FLocalAppEventHandler;
        handler->detach();
        FLocalAppEventHandler = nullptr;
        FEventQueue->removeHandler(handler);
    }
}

// While locked, the pressure can rise but not fall, except to 0 when the pen lifts. Locked at 0.6,
// a value of 0.8 is taken, a following 0.3 is only stored, and 0 resets both the pressure and the
// stored value.
void TPenPressureTranslator::setPressure(double value)
{
    if (!FLockPressure || value > FPressure || value == 0) {
        FPressure = value;
        if (value == 0)
            FPressureStoredWhileLock = 0;
    } else {
        FPressureStoredWhileLock = value;
    }
}

void TPenPressureTranslator::setLockPressure(bool value)
{
    // Only the change from locked to unlocked applies the stored value; repeating false leaves the
    // pressure alone. FLockPressure must be cleared before setPressure runs, or a lower value
    // would merely be stored again.
    const bool unlocking = FLockPressure && !value;
    FLockPressure = value;
    // The held value stays: releasing the lock again before the pen lifts gives the same result.
    if (unlocking)
        setPressure(FPressureStoredWhileLock);
}

// Returns a fraction, with minScale and maxScale in hundredths. With a window of 20 to 80 and
// scales 10 to 100, a pressure of 0.35 gives t = 15 / 60 = 0.25, d = 22.5 and a result of 0.325.
// With the scales swapped, the result falls from 1.0 to 0.775.
double TPenPressureTranslator::getScaledValue(int32_t minScale, int32_t maxScale) const
{
    const TPenTabletSettings &settings = penTabletSettings();
    const double p = FPressure * 100;
    if (settings.minPressure > p)
        return minScale / 100.0;
    // Testing the lower bound first settles an empty window: with both bounds at 50, 49 gives
    // minScale and 50 gives maxScale, with no division by zero.
    if (p >= settings.maxPressure)
        return maxScale / 100.0;
    // Here minPressure <= p < maxPressure, so the window is not empty.
    const double t = std::min(1.0, (p - settings.minPressure) / (settings.maxPressure - settings.minPressure));
    const double d = std::abs(static_cast<double>(maxScale) - static_cast<double>(minScale)) * t;
    if (minScale < maxScale)
        return std::min((minScale + d) / 100, maxScale / 100.0);
    return std::max((minScale - d) / 100, maxScale / 100.0);
}

bool TPenPressureTranslator::canUsePressure(bool requirePenOnCanvas) const
{
    TAbstractDrawingTablet *tablet = drawingTablet();
    if (!tablet || !tablet->isTabletPresent())
        return false;
    if (!isPressureToolActive())
        return false;
    return !requirePenOnCanvas || tablet->penOnSurface();
}

// Limited to rectangles and ovals because applyBrushSize redraws the shape from scratch, which
// would destroy other brush contents.
bool TPenPressureTranslator::canApplyBrushSize(const TBitmapBrush *brush, bool requirePenOnCanvas) const
{
    if (!brush || !canUsePressure(requirePenOnCanvas) || !penTabletSettings().brushSizePressureSetting.enabled)
        return false;
    const TBrushType type = brush->brushType();
    return type == BtRectangle || type == BtOval;
}

void TPenPressureTranslator::applyBrushSize(TBitmapBrush *brush)
{
    if (!brush)
        return;
    const TPenPressureSetting &s = penTabletSettings().brushSizePressureSetting;
    // At or below the lower pressure bound the brush becomes a square of minScale, and scale is
    // skipped when it already has that size.
    if (FPressure <= penTabletSettings().minPressure / 100.0) {
        if (brush->width() != s.minScale || brush->height() != s.minScale)
            brush->scale(s.minScale, s.minScale);
        return;
    }
    // The scales are pixel sizes here, and the factor 100 undoes the division in getScaledValue:
    // with scales 1 to 51, half way through the window gives 26 pixels.
    const int32_t size = std::max(1, roundToInt32(getScaledValue(s.minScale, s.maxScale) * 100));
    if (size == brush->width())
        return;
    if (brush->brushType() == BtOval)
        brush->createCircle(size, size);
    else if (brush->brushType() == BtRectangle)
        brush->createRectangle(size, size);
}

bool TPenPressureTranslator::canApplyBrushScale(bool requirePenOnCanvas) const
{
    return canUsePressure(requirePenOnCanvas) && penTabletSettings().brushScalePressureSetting.enabled;
}

// Unlike applyBrushSize this keeps the brush's proportions and takes any brush type. It works from
// the unscaled size, so repeated calls during a stroke do not multiply their factors.
void TPenPressureTranslator::applyBrushScale(TBitmapBrush *brush)
{
    if (!brush)
        return;
    const TPenPressureSetting &s = penTabletSettings().brushScalePressureSetting;
    const double f = getScaledValue(s.minScale, s.maxScale);
    int32_t width;
    int32_t height;
    if (brush->brushType() == BtRectangle || brush->brushType() == BtOval) {
        const TPoint unscaledSize = brush->unscaledSize();
        width = unscaledSize.x;
        height = unscaledSize.y;
    } else {
        // Scaling always starts from the pen tip, never from an already scaled brush.
        if (isAppEventQueueInitialized())
            appEventQueue().process(std::make_unique<TBrushPenTipRestoreRequiredEvent>(brush));
        // Read only after the restore event has been processed, since a handler may have changed
        // the brush's size.
        width = brush->width();
        height = brush->height();
    }
    // A side of 0 would lead to a division by zero in the ratios below.
    if (width < 1 || height < 1)
        return;
    int32_t newWidth;
    int32_t newHeight;
    // The longer side is scaled and rounded first and the shorter one derived from it, which
    // limits the rounding error in the ratio: 40 x 10 at 0.3 becomes 12 x 3. A thin 100 x 3 brush
    // at 0.1 becomes 10 x 1, not 10 x 0.
    if (width >= height) {
        newWidth = std::max(1, roundToInt32(width * f));
        newHeight = std::max(1, roundToInt32(static_cast<double>(height) / width * newWidth));
    } else {
        newHeight = std::max(1, roundToInt32(height * f));
        newWidth = std::max(1, roundToInt32(static_cast<double>(width) / height * newHeight));
    }
    if (brush->brushType() == BtText)
        brush->turnSingleColored();
    brush->scale(newWidth, newHeight);
}

bool TPenPressureTranslator::canApplyAnimBrush(const TBitmapBrush *brush, bool requirePenOnCanvas) const
{
    return brush && canUsePressure(requirePenOnCanvas) && penTabletSettings().animBrushPressureSetting.enabled
           && brush->getFrameCount() > 1;
}

void TPenPressureTranslator::applyAnimBrush(TBitmapBrush *brush)
{
    if (!brush)
        return;
    const TPenPressureSetting &s = penTabletSettings().animBrushPressureSetting;
    // The scales are frame numbers here: with 1 to 9, half way through the window selects frame 5.
    int32_t frame = roundToInt32(getScaledValue(s.minScale, s.maxScale) * 100);
    if (frame <= 0)
        frame = 1;
    // The stored range can exceed this brush's frame count, so the number is capped. Frames count
    // from 1.
    brush->setCurrentFrameIndex(std::min(brush->getFrameCount(), frame));
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TBrushActiveFrameChangedEvent>(brush));
}

bool TPenPressureTranslator::canApplyOpacity() const
{
    return !isEraserInUse() && canUsePressure(true) && penTabletSettings().opacityPressureSetting.enabled;
}

// Pressure replaces the preset opacity instead of multiplying it; the preset counts only while the
// setting is off.
int32_t TPenPressureTranslator::getOpacityValue(int32_t presetOpacity100) const
{
    const TPenPressureSetting &s = penTabletSettings().opacityPressureSetting;
    if (!s.enabled)
        return presetOpacity100;
    return std::min(100, roundToInt32(getScaledValue(s.minScale, s.maxScale) * 100));
}

bool TPenPressureTranslator::canApplyHalftone() const
{
    return !isEraserInUse() && canUsePressure(true) && penTabletSettings().halftonePressureSetting.enabled;
}

// In 256ths like the level in the paint mode settings, which is the fallback while the setting is
// off: a scaled value of 0.5 gives 128.
int32_t TPenPressureTranslator::getHalftoneValue() const
{
    const TPenPressureSetting &s = penTabletSettings().halftonePressureSetting;
    if (!s.enabled)
        return paintModeSettings ? paintModeSettings->getActiveHalfToneLevel256() : 0;
    return std::min(256, roundToInt32(getScaledValue(s.minScale, s.maxScale) * 256));
}

bool TPenPressureTranslator::canApplyGradientColor() const
{
    return !isEraserInUse() && canUsePressure(true) && penTabletSettings().gradientPressureSetting.enabled;
}

double TPenPressureTranslator::getGradientLevel() const
{
    const TPenPressureSetting &s = penTabletSettings().gradientPressureSetting;
    if (!s.enabled)
        return 0;
    return getScaledValue(s.minScale, s.maxScale);
}

bool TPenPressureTranslator::useGradientHalftone() const
{
    return penTabletSettings().useGradientHalftone;
}

bool TPenPressureTranslator::canApplyPaintModeScale(TPaintMode paintMode) const
{
    return !isEraserInUse() && canUsePressure(true) && penTabletSettings().modeScalePressureSetting.enabled
           && isScalablePaintMode(paintMode);
}

// A scaled value of 1.5 gives 150 for PMShade but 100 for PMBrighten.
int32_t TPenPressureTranslator::getPaintModeScale(TPaintMode paintMode) const
{
    const TPenPressureSetting &s = penTabletSettings().modeScalePressureSetting;
    if (!s.enabled)
        return 0;
    const int32_t v = roundToInt32(getScaledValue(s.minScale, s.maxScale) * 100);
    if (v < 0)
        return 0;
    // The shade modes take strengths above 100 per cent; the others stop there.
    if (v > 100 && paintMode != PMShade && paintMode != PMMultiShade)
        return 100;
    return v;
}

// While the eraser is in use, pressure stops driving opacity, halftone, gradient and mode
// strength; brush size, scale and frame still follow it.
bool TPenPressureTranslator::isEraserInUse() const
{
    TAbstractDrawingTablet *tablet = drawingTablet();
    return tablet && tablet->buttonState().contains(pbEraser);
}

// Does not test whether the eraser is in use, so the caller decides that. useInverseOperation is
// only ever set to true here and must be initialized by the caller.
void TPenPressureTranslator::applyEraserOption(TPaintMode &paintModeToUse, bool &useInverseOperation,
                                               bool alphaPlanePresent) const
{
    switch (penTabletSettings().eraserMode) {
    case emSecondColor:
        useInverseOperation = true;
        break;
    case emErase:
        paintModeToUse = PMErase;
        if (alphaPlanePresent)
            useInverseOperation = true;
        break;
    }
}

bool TPenPressureTranslator::canProcessAppEvent(TAppEvent &event)
{
    return dynamic_cast<TBrushRedefinitionEvent *>(&event) != nullptr;
}

// Writes to the same preferences that applyAnimBrush reads. A brush with one frame gets the range
// 1 to 1.
void TPenPressureTranslator::processAppEvent(TAppEvent &event)
{
    auto *redefinition = dynamic_cast<TBrushRedefinitionEvent *>(&event);
    if (!redefinition || !redefinition->brush())
        return;
    // A new brush spans its whole frame range; the user's on/off choice stays.
    TPenPressureSetting &s = appPresets.penTabletSettings.animBrushPressureSetting;
    s.minScale = 1;
    s.maxScale = redefinition->brush()->getFrameCount();
}

void TPenPressureTranslator::processCursorEvent(TAppEvent &event)
{
    auto *cursorEvent = dynamic_cast<TCursorEvent *>(&event);
    if (!cursorEvent || cursorEvent->eventType() != ceEnter)
        return;
    TBitmapBrush *brush = currentBrush();
    if (!brush)
        return;
    // Scale and size both set the brush's dimensions, so only one is applied, and scale takes
    // precedence.
    if (canApplyBrushScale(false))
        applyBrushScale(brush);
    else if (canApplyBrushSize(brush, false))
        applyBrushSize(brush);
}

void setPenPressureDrawingTabletProvider(TPenPressureDrawingTabletProvider provider)
{
    drawingTabletProvider() = std::move(provider);
}

void setPenPressureActiveToolQuery(TPenPressureActiveToolQuery query)
{
    activeToolQuery() = std::move(query);
}

void setPenPressureCurrentBrushProvider(TPenPressureCurrentBrushProvider provider)
{
    currentBrushProvider() = std::move(provider);
}

// The event queue has to exist by now for the handlers to be registered. A second call replaces
// the translator, and the opacity source is then pointed at the new one.
void initializePenPressureTranslator()
{
    std::unique_ptr<TPenPressureTranslator> &translator = globalTranslator();
    translator = std::make_unique<TPenPressureTranslator>();
    if (sharedGlobalUIValues)
        sharedGlobalUIValues->setPenOpacitySource(translator.get());
}

void finalizePenPressureTranslator()
{
    std::unique_ptr<TPenPressureTranslator> &translator = globalTranslator();
    if (!translator)
        return;
    // Cleared only while it still points to this translator, so a source set by other code
    // survives.
    if (sharedGlobalUIValues && sharedGlobalUIValues->penOpacitySource() == translator.get())
        sharedGlobalUIValues->setPenOpacitySource(nullptr);
    // The global is cleared before the translator is freed.
    std::unique_ptr<TPenPressureTranslator> freed = std::move(translator);
    // Code that runs during the destruction, such as the handler removal, already gets null from
    // penPressureTranslator().
    freed.reset();
}

// Null before initialization and after finalization, so callers have to check. The pointer stays
// owned here.
TPenPressureTranslator *penPressureTranslator()
{
    return globalTranslator().get();
}
