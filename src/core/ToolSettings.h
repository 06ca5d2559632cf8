#pragma once

#include <cstdint>
#include <memory>

#include "core/AppEventQueue.h"
#include "core/Set.h"

class THalftonePattern;
class TManagedHalftonePattern;

// --- transformation options ---------------------------------------------------------------------

enum TTransformationType : uint8_t { ttLinear, ttPerspective };

enum TTransformationPreProcessing : uint8_t { tprNone, tprScale3x };

enum TTransformationPostProcessing : uint8_t { tpoNone, tpoBilinear };

// --- tool-setting enumerations ------------------------------------------------------------------

enum TDotMode : uint8_t { DContinous, DNthPixel, DNDots };

enum TShapeFillMode : uint8_t {
    ftPaintMode,
    ftOutline,
    ftCircularGradient,
    ftHorizontalGradient,
    ftVerticalGradient,
    ftLinearGradient,
    ftRadialGradient,
    ftHorizLineContourGradient,
    ftVertLineContourGradient,
    ftContourGradient,
    ftOutlineGradient,
    ftBrushWrap,
    ftBrushPattern,
    ftAlignedBrushPattern
};

enum TLineSnapType : uint8_t { stIsometric, stEvenStep };

enum TTransformationSettingsElement : uint8_t {
    tsReferencePoint,
    tsTransformationMode,
    tsPreprocessing,
    tsPostprocessing,
    tsPreviewProcessing,
    tsHandlesVisibility
};
using TTransformationSettingsElements = TSet<TTransformationSettingsElement, 8>;

enum TBrushPickupTransparencyMode : uint8_t { bptSecondColor, bptLayer, bptAuto, bptNoTransparency };

// --- records ------------------------------------------------------------------------------------

struct TDottingSettings {
    int32_t n = 0;
    TDotMode mode = DContinous;
};

struct TLineSettings {
    TDottingSettings dottingSettings;
    bool extendedEditMode = false; // hollow oval and rectangle tools
    TLineSnapType snapType = stIsometric;
};

struct TTransformationSettings {
    TTransformationType transformationMode = ttLinear;
    TTransformationPreProcessing preprocessing = tprNone;
    TTransformationPostProcessing postprocessing = tpoNone;
    bool previewProcessing = false;
    bool showHandles = false;
    bool relativeReferencePoint = false;
};

// Fill options of the filled shapes and the flood fill.
class TShapeFillModeSettings {
public:
    // Creates the pattern holder; every other field 0 or false.
    TShapeFillModeSettings();
    ~TShapeFillModeSettings();
    TShapeFillModeSettings(const TShapeFillModeSettings &) = delete;
    TShapeFillModeSettings &operator=(const TShapeFillModeSettings &) = delete;

    // The pattern while useHalftonePattern is set, else none.
    THalftonePattern *getActiveHalftonePattern() const;

    TShapeFillMode fillMode = ftPaintMode;
    int32_t tolerance = 0;
    bool isolated = false;
    bool autoClose = false;
    std::unique_ptr<TManagedHalftonePattern> halftonePattern;
    bool useHalftonePattern = false;
    bool stopOnVisibleLayers = false;
    // Filled oval and filled rectangle tools enter the extended edit mode after the first drag.
    bool extendedEditMode = false;
};

// Sent at once whenever the global transformation settings change.
class TTransformationSettingsChangedEvent : public TAppEvent {
public:
    TTransformationSettingsChangedEvent(const TTransformationSettings &settings,
                                        TTransformationSettingsElements changedElements)
        : FSettings(settings), FChangedElements(changedElements)
    {
    }

    const TTransformationSettings &settings() const { return FSettings; }
    TTransformationSettingsElements changedElements() const { return FChangedElements; }

private:
    TTransformationSettings FSettings;
    TTransformationSettingsElements FChangedElements;
};

// --- global tool settings -----------------------------------------------------------------------
// Records of the global settings below; 8-bit fields are flags or enumeration indices.

struct TDottedPaintingSettings {
    TDotMode mode = DContinous;
    int32_t dotSpace = 0;
};

struct TContinuousPaintingSettings {
    bool pixelPerfectDrawingEnabled = false;
};

struct TPipetteSettings {
    uint8_t layerSelection = 0;
    uint8_t pickMode = 0;
    bool pickOnce = false;
    bool doubleClickToEdit = false;
};

struct TMagnifierSettings {
    bool relativeZoom = false;
};

struct TMagicWandBrushPickupSettings {
    int32_t tolerance = 0;
    bool isolated = false;
    uint8_t limitType = 0;
};

struct TBrushPickupSettings {
    bool assignHandleOnBrushPickup = false;
    bool trimOnBrushPickup = false;
    TBrushPickupTransparencyMode brushPickupTransparencyMode = bptSecondColor;
    bool autoClose = false;
    int32_t animBrushFramesToGrab = 0;
    bool pickAnimBrush = false;
};

struct TMagicWandSelectionSettings {
    int32_t tolerance = 0;
    bool isolated = false;
};

struct TGlobalMiscToolSettings {
    bool stampAnimBrush = false;
    bool animPainting = false;
};

struct TMoveLayerSettings {
    bool autoSelectLayer = false; // the press picks the layer under the cursor
};

struct TSelectionToolSettings {
    bool extendedEditMode = false; // rectangle and oval selection
    bool autoClose = false;        // polygon selection
};

// Set by initializeToolSettings and by the preferences; read by the tools and option panels.
extern std::unique_ptr<TShapeFillModeSettings> shapeFillModeSettings;
extern TDottedPaintingSettings dottedPainting;
extern TContinuousPaintingSettings continuousPaintingSettings;
extern TPipetteSettings pipette;
extern TTransformationSettings transformationSettings;
extern TLineSettings lineSettings;
extern TMagnifierSettings magnifier;
extern TMagicWandBrushPickupSettings magicWandBrushPickup;
extern TBrushPickupSettings brushPickup;
extern TMagicWandSelectionSettings magicWandSelection;
extern TGlobalMiscToolSettings globalMiscToolSettings;
extern TMoveLayerSettings moveLayer;
extern TSelectionToolSettings selectionToolSettings;

// Creates shapeFillModeSettings and writes the start-up value of every global above.
void initializeToolSettings();
// Frees shapeFillModeSettings.
void finalizeToolSettings();
