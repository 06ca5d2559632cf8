/*
 * Defines the global tool settings and gives them their start-up values. initializeToolSettings
 * first resets each one to its struct's defaults and then sets selected fields, so a later call
 * discards every change made since. Only shapeFillModeSettings is allocated, and it is null until
 * that call.
 */
#include "core/ToolSettings.h"

std::unique_ptr<TShapeFillModeSettings> shapeFillModeSettings;
TDottedPaintingSettings dottedPainting;
TContinuousPaintingSettings continuousPaintingSettings;
TPipetteSettings pipette;
TTransformationSettings transformationSettings;
TLineSettings lineSettings;
TMagnifierSettings magnifier;
TMagicWandBrushPickupSettings magicWandBrushPickup;
TBrushPickupSettings brushPickup;
TMagicWandSelectionSettings magicWandSelection;
TGlobalMiscToolSettings globalMiscToolSettings;
TMoveLayerSettings moveLayer;
TSelectionToolSettings selectionToolSettings;

void initializeToolSettings()
{
    // A repeated call destroys the previous object, so raw pointers to it or its fields become
    // invalid.
    shapeFillModeSettings = std::make_unique<TShapeFillModeSettings>();
    dottedPainting = TDottedPaintingSettings{};
    continuousPaintingSettings = TContinuousPaintingSettings{};

    pipette = TPipetteSettings{};
    pipette.layerSelection = 1;
    pipette.pickMode = 0;

    transformationSettings = TTransformationSettings{};
    transformationSettings.previewProcessing = true;
    transformationSettings.showHandles = true;

    lineSettings = TLineSettings{};
    // Only n departs from the struct defaults here, 0 becoming 8; mode and snapType repeat theirs.
    lineSettings.dottingSettings.n = 8;
    lineSettings.dottingSettings.mode = DContinous;
    lineSettings.snapType = stIsometric;

    magnifier = TMagnifierSettings{};

    magicWandBrushPickup = TMagicWandBrushPickupSettings{};
    magicWandBrushPickup.limitType = 2;

    brushPickup = TBrushPickupSettings{};

    magicWandSelection = TMagicWandSelectionSettings{};
    magicWandSelection.isolated = true;

    globalMiscToolSettings = TGlobalMiscToolSettings{};

    moveLayer = TMoveLayerSettings{};
    moveLayer.autoSelectLayer = true;

    selectionToolSettings = TSelectionToolSettings{};
}

void finalizeToolSettings()
{
    // The other settings keep their last values.
    shapeFillModeSettings.reset();
}
