/*
 * Keeps the list of keyboard shortcuts taken from a menu tree, finds entries by key, name or
 * words, and moves their keys to and from the settings store and INI files. loadFromMenu fills
 * FShortcuts, the stored user keys are laid over it by updateFromUserSettings, and storeToMenu
 * hands the result back to the menu items. FDuplicates is a derived list of copies, so code that
 * changes keys or positions has to end with updateDuplicates. Names from older settings are
 * translated through a static table, both when the store is migrated and when a file is imported.
 * Two global sets hold the active and the default keys.
 */
#include "shell/KeyboardShortcuts.h"

#include "core/IniFile.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace {

// The settings store and the exported INI files use the same section name and the same plain entry
// names, which is why readShortCut can serve both.
const QString shortCutsSection = QStringLiteral("ShortCuts");
// Sits in the same section as the keys. migrateNames sets it to 1 when the old names have been
// moved, and skips its work once it reads 1.
const QString versionValue = QStringLiteral("Version");
// Put before an entry's name for the stored default key, so that the user's key and the default it
// was based on can lie side by side in one section.
const QString defaultPrefix = QStringLiteral("D_");

// Only these entries may take a modifier key alone as their key.
const QString extraKeyOnlyNames =
    QStringLiteral("shortCutTemporaryPipetteshortCutTemporaryLayerMovershortCutTemporaryCanvasMover");

// The array has room for five names; shorter cycles leave the remaining pointers null, and
// assignToolCycleIds tests for that. A longer cycle needs a larger array. The id must not be 0,
// since 0 marks an entry outside any cycle.
struct TToolCycle {
    int32_t cycleId;
    const char16_t *names[5];
};

// Tools of one cycle share a key: pressing it again steps to the cycle's next tool.
const TToolCycle toolCycles[] = {
    {100000,
     {u"shortCutMagicWandSelection", u"shortCutPolygonSelection", u"shortCutOvalSelection",
      u"shortCutRectangularSelection", u"shortCutTileSelectionTool"}},
    {100100, {u"shortCutPaintContinuous", u"shortCutPaintDotted", u"shortCutAirBrush"}},
    {100200, {u"shortCutDrawLine", u"shortCutDrawPolygon", u"shortCutDrawCurve", u"shortCutDrawFilledPolygon"}},
    {100300, {u"shortCutDrawRectangle", u"shortCutDrawFilledRectangle"}},
    {100400, {u"shortCutDrawOval", u"shortCutDrawFilledOval"}},
    {100500,
     {u"shortCutPickBrushPolygonSelection", u"shortCutPickBrushRectangleSelection", u"shortCutPickBrushMagicWand"}},
};

// One renaming step. The new name may itself be the old name of another row, so a row does not
// always give the name in use today; finalShortcutName follows the steps to the end.
struct TLegacyName {
    const char16_t *oldName;
    const char16_t *newName;
};

// In insertion order; where an old name comes twice the later row holds.
const TLegacyName legacyNameRows[] = {
    {u"Paintfull1", u"miToolsPaintConinuous"},
    {u"LighttableOn1", u"miLightTableOnOff"},
    {u"EditGrad1", u"miEditGradients"},
    {u"PaintSingle1", u"miToolsPaintDotted"},
    {u"Line1", u"miToolsLine"},
    {u"SinglePixel1", u"shortCut1x1BrushRound"},
    {u"GraballasBrush", u"miGrabAllFramesAsBrush"},
    {u"Left1", u"miScrollFrameLeft"},
    {u"Right1", u"miScrollFrameRight"},
    {u"Up1", u"miScrollFrameUp"},
    {u"Down1", u"miScrollFrameDown"},
    {u"AdjustLighttable1", u"miLightTableSettings"},
    {u"CopyFrametoClipboard1", u"miCopySelectionToClipboard"},
    {u"PasteFramefromClipboard1", u"miPasteToFloatingSelectionFromClipboard"},
    {u"InsertFramefromClipboard2", u"miPasteToNewLayersFromClipboard"},
    {u"Add1", u"miInsertFrame"},
    {u"CutFrametoClipboard1", u"miCutSelectionToClipboard"},
    {u"Picture", u"miLoadImage"},
    {u"CopyBrushtoClipboard1", u"miCopyBrush"},
    {u"MeltFrames1", u"miFlattenVisibleLayers"},
    {u"RemapColors1", u"miRemapFrameRangeColors"},
    {u"RemapColors5", u"miRemapFramesToGradient"},
    {u"Reducecolors1", u"miReduceColors"},
    {u"RemoveColors1", u"miRemoveUnusedColorsByBlacken"},
    {u"Open2", u"miLoadBrush"},
    {u"Save2", u"miSaveBrush"},
    {u"Options1", u"miOptions"},
    {u"Animation3", u"miAnimation"},
    {u"ZoomGrid1", u"miZoomGrid"},
    {u"Help1", u"miHelp"},
    {u"Rotate1", u"miRotateBrushFree"},
    {u"Bend1", u"miBendBrush"},
    {u"Mirror1", u"miMirrorBrushHorizontal"},
    {u"N90Degrees1", u"miRotateBrush90CW"},
    {u"N1801", u"miRotateBrush180"},
    {u"Free1", u"miBrushFreeTransform"},
    {u"SaveImage1", u"miSaveImage"},
    {u"SaveAnimation3", u"miSaveAnimation"},
    {u"SaveAnimation2", u"miSaveAnimationAs"},
    {u"Shortcuts1", u"miKeyboradShortCuts"},
    {u"MergeAnimation1", u"miAppedAnimationFile"},
    {u"LoadasFrames1", u"miLoadAnimationAsSingleImages"},
    {u"SaveAnimationassingleImages1", u"miSaveAnimationAsSingleImages"},
    {u"menuEdit", u"miEdit"},
    {u"menuMask", u"miSelection"},
    {u"menuProcessing", u"miProcessing"},
    {u"PluginsMenu", u"miPlugins"},
    {u"Mode1", u"miPaintMode"},
    {u"UpDown1", u"miMirrorBrushVertical"},
    {u"LeftRight1", u"miMirrorBrushHorizontal"},
    {u"Horizontal2", u"miBendBrushHorizontal"},
    {u"Vertical2", u"miBendBrushVertical"},
    {u"LoadPalette1", u"miLoadColorPalette"},
    {u"SavePalette1", u"miSaveColorPalette"},
    {u"Clear1", u"miClearFrame"},
    {u"Delete1", u"miDeleteFrame"},
    {u"Play1", u"miPlayAnimationForward"},
    {u"Play1", u"miPlayAnimationForward"},
    {u"Stop1", u"miStopAnimation"},
    {u"Contenst1", u"miHelpContents"},
    {u"Search1", u"miSearchHelp"},
    {u"About1", u"miAboutProgram"},
    {u"Paint", u"miPaintModePaint"},
    {u"Brighten", u"miPaintModeBrighten"},
    {u"SparePage1", u"miSpareFrame"},
    {u"SparePage2", u"miFrameSwapSpareFrame"},
    {u"menuItemBrushHandle", u"miBrushHandle"},
    {u"TopLeft1", u"miBrushHandleTopLeft"},
    {u"Center1", u"miBrushHandleCenter"},
    {u"LowerRight1", u"miBrushHandleBottomRight"},
    {u"Colorcycle", u"miPaintModeColorCycle"},
    {u"Colorize", u"miPaintModeColorize"},
    {u"Translucent", u"miPaintModeTranslucent"},
    {u"Next1", u"miAnimBrushNextFrame"},
    {u"Previous1", u"miAnimBrushPreviousFrame"},
    {u"PlayBackward1", u"miPlayAnimationBackward"},
    {u"PingPong1", u"miPlayAnimationPingPong"},
    {u"LoopForward1", u"miLoopAnimationForward"},
    {u"LoopBackward1", u"miLoopAnimationBackward"},
    {u"LoopBackward1", u"miLoopBackward"},
    {u"Undo1", u"miUndo"},
    {u"Redo1", u"miRedo"},
    {u"miTileSelectionTool", u"shortCutTileSelectionTool"},
    {u"miShortCutTemporaryPipette", u"shortCutTemporaryPipette"},
    {u"miMoveCanvas", u"shortCutMoveCanvas"},
    {u"miToolsPaintConinuous", u"shortCutPaintContinuous"},
    {u"miToolsPaintDotted", u"shortCutPaintDotted"},
    {u"miToolsAirBrush", u"shortCutAirBrush"},
    {u"miToolsLine", u"shortCutDrawLine"},
    {u"miToolsPolygon", u"shortCutDrawPolygon"},
    {u"miToolsCurve", u"shortCutDrawCurve"},
    {u"miToolsFilledPolygon", u"shortCutDrawFilledPolygon"},
    {u"Rectangle1", u"shortCutDrawRectangle"},
    {u"FilledRectangle1", u"shortCutDrawFilledRectangle"},
    {u"Circle1", u"shortCutDrawOval"},
    {u"FilledCircle1", u"shortCutDrawFilledOval"},
    {u"GetFree1", u"shortCutPickBrushPolygonSelection"},
    {u"GetRectangle1", u"shortCutPickBrushRectangleSelection"},
    {u"miMagicWand", u"shortCutMagicWandSelection"},
    {u"miQuickCanvasMover", u"shortCutTemporaryCanvasMover"},
    {u"GetBrushfromClipboard1", u"miGetBrushfromClipboard"},
    {u"menuEmptyClipboard", u"miEmptyClipboard"},
    {u"LoadAnimation1", u"miLoadAnimation"},
    {u"ImportExport1", u"miImportExportAnimation"},
    {u"Preferences1", u"miPreferences"},
    {u"Restore1", u"miRestoreBrush"},
    {u"pmTopRight", u"miBrushHandleTopRight"},
    {u"pmLowerLeft", u"miBrushHandleBottomLeft"},
    {u"CustomPosition1", u"miBrushHandleCustomPosition"},
    {u"Setposition1", u"miSetBrushHandlePosition"},
    {u"X1", u"miHalveBrushSizeX"},
    {u"Y1", u"miHalveBrushSizeY"},
    {u"XandY1", u"miHalveBrushSizeXAndY"},
    {u"X2", u"miDoubleBrushSizeX"},
    {u"Y2", u"miDoubleBrushSizeY"},
    {u"XandY2", u"miDoubleBrushSizeXAndY"},
    {u"Outline1", u"miAddBrushOutline"},
    {u"OutlineInvert1", u"miAddBrushOutlineAndWipe"},
    {u"brmiInline", u"miAddBrushInlineStroke"},
    {u"brmiInlineInvert", u"miAddBrushInlineStrokeAndWipe"},
    {u"menuItemShadeBrushUp", u"miAddBrushInlineStrokeAndWipe"},
    {u"menuItemShadeBrushUp", u"miShadeBrushUp"},
    {u"menuItemShadeBrushDown", u"miShadeBrushDown"},
    {u"Shrink1", u"miShrinkBrush"},
    {u"MakesingleColor1", u"miMakeBrushSingleColored"},
    {u"Minimize", u"miMinimizeBrush"},
    {u"MoveViewRight1", u"shortCutMoveViewRight"},
    {u"MoveViewleft", u"shortCutMoveViewleft"},
    {u"MoveViewUp", u"shortCutMoveViewUp"},
    {u"MoveViewDown", u"shortCutMoveViewDown"},
    {u"MoveViewRightFast", u"shortCutMoveViewRightFast"},
    {u"MoveViewLeftFast", u"shortCutMoveViewLeftFast"},
    {u"MoveViewUpFast", u"shortCutMoveViewUpFast"},
    {u"MoveViewDownFast", u"shortCutMoveViewDownFast"},
    {u"miStereoDrawDeltaPlus", u"shortCutStereoDrawDeltaPlus"},
    {u"miStereoDrawDeltaMinus", u"shortCutStereoDrawDeltaMinus"},
    {u"ShiftHue", u"miPaintModeShiftHue"},
    {u"mipmHalftone", u"miPaintModeHalftone"},
    {u"IncDecSaturation", u"miPaintModeSaturation"},
    {u"Invert", u"miPaintModeInvert"},
    {u"Difference", u"miPaintModeDifference"},
    {u"Gray1", u"miPaintModeGray"},
    {u"Rubthrough", u"miPaintModeRubthrough"},
    {u"Shade", u"miPaintModeShade"},
    {u"mipmMultiShade", u"miPaintModeMultiShade"},
    {u"Paintsinglecolor", u"miPaintModeSingleColor"},
    {u"Replace", u"miPaintModeReplace"},
    {u"Smear", u"miPaintModeSmear"},
    {u"Blend", u"miPaintModeBlend"},
    {u"mipmFormula", u"miPaintModeFormula"},
    {u"HighPass1", u"miPaintModeHighPass"},
    {u"LowPass1", u"miPaintModeSoften"},
    {u"Blur1", u"miPaintModeSoftenMore"},
    {u"LightEdgesSE", u"miPaintModeLightEdgesSE"},
    {u"LightEdgesNW1", u"miPaintModeLightEdgesNW"},
    {u"Emboss11", u"miPaintModeEmboss1"},
    {u"Emboss21", u"miPaintModeEmboss2"},
    {u"FirstFrame2", u"miFirstFrame"},
    {u"LastFrame2", u"miLastFrame"},
    {u"LastFrame2", u"miLastFrame"},
    {u"Resize2", u"miResizeFrame"},
    {u"menuItemCropToSelection", u"miCropToSelection"},
    {u"FlipFramesHorizontal", u"miFlipFramesHorizontal"},
    {u"FlipFramesVertical", u"miFlipFramesVertical"},
    {u"FrameSparePage1", u"miFrameToSpareFrame"},
    {u"DeleteSpareFrame1", u"miDeleteSpareFrame"},
    {u"NumberofFrames1", u"miNumberOfFrames"},
    {u"InsertFrames", u"miInsertFrames"},
    {u"DeleteFrames", u"miDeleteFrames"},
    {u"RevertFrames1", u"miRevertFrames"},
    {u"CreateAnimation1", u"miTurnIntoAnimation"},
    {u"CreatefromColorCycling1", u"miCreateFromColorCycling"},
    {u"CreateSpriteboard1", u"miCreateSpriteSheet"},
    {u"menuItemNewAnimationLayer", u"miNewAnimationLayer"},
    {u"menuItemNewSingleImageLayer", u"miNewSingleImageLayer"},
    {u"menuItemEditLayerProperties", u"miEditLayerProperties"},
    {u"menuItemDeleteLayer", u"miDeleteLayer"},
    {u"menuItemDuplicateLayer", u"miDuplicateLayer"},
    {u"menuItemMergewithLayerbelow", u"miMergeWithLayerBelow"},
    {u"ResettoDefault1", u"miResetColorPaletteToDefault"},
    {u"CountColorsused1", u"miCountColorsUsed"},
    {u"GetPalettefromBrush1", u"miGetColorPalettefromBrush"},
    {u"ImportColorsfromBrush1", u"miImportColorsfromBrush"},
    {u"RemapColors4", u"miRemapColorsOfBrush"},
    {u"RemapBrushtoGradient", u"miRemapColorsOfBrushToGradient"},
    {u"Brush", u"miBrush"},
    {u"miRemoveUnusedColorsBayCompact", u"miRemoveUnusedColorsByCompact"},
    {u"menuItemGrowSelection", u"miGrowSelection"},
    {u"menuItemShrinkSelection", u"miShrinkSelection"},
    {u"menuItemSelectionInsideBorder", u"miSelectionInsideBorder"},
    {u"menuItemSelectionOutsideBorder", u"miSelectionOutsideBorder"},
    {u"miMaskSelectAll", u"miSelectAll"},
    {u"miMaskSelectNone", u"miSelectNone"},
    {u"miMaskSelectNonTransparent", u"miSelectNonTransparent"},
    {u"miMaskInvert", u"miInvertSelection"},
    {u"miShowMaskSelection", u"miShowSelection"},
    {u"miprPatternDrawSettings", u"miPatternDrawSettings"},
    {u"miprEnablePatternDrawing", u"miEnablePatternDrawing"},
    {u"miprShowPatternBorderGrid", u"miShowPatternBorderGrid"},
    {u"miprStereoDrawSettings", u"miStereoDrawSettings"},
    {u"miprDisable3DStereoDrawing", u"miDisable3DStereoDrawing"},
    {u"miprEnableStereoDrawingCopy", u"miEnableStereoDrawingCopy"},
    {u"miprEnableStereoDrawingSmartCopy", u"miEnableStereoDrawingSmartCopy"},
    {u"miprEnableStereoDrawingClone", u"miEnableStereoDrawingClone"},
    {u"miprDisable3DView", u"miDisable3DView"},
    {u"miprEnable3DRedCyanView", u"miEnable3DAnaglyphView"},
    {u"miprEnable3DHorizontalInterlaceView", u"miEnable3DHorizontalInterlaceView"},
    {u"miprCreate3dProjectCopy", u"miCreate3dProjectCopy"},
    {u"mitmTurnProjectIntoTileMaps", u"miTurnProjectIntoTileMaps"},
    {u"mitmRemoveEmptyTiles", u"miRemoveEmptyTiles"},
    {u"mitmRemoveDuplicateTiles", u"miRemoveDuplicateTiles"},
    {u"mitmRemoveUnusedTiles", u"miRemoveUnusedTiles"},
    {u"mitmOptimize", u"miOptimizeTiles"},
    {u"mitmSettings", u"miTileMapingSettings"},
    {u"mitmConnectedTileMapProjects", u"miConnectedTileMapProjects"},
    {u"mitmImportTiles", u"miImportTiles"},
    {u"mitmExportTiles", u"miExportTiles"},
    {u"miTileMapDataExport3", u"miTileMapDataExport"},
    {u"AdjustZoomgrid1", u"miAdjustZoomgrid"},
    {u"ShowZoomgrid1", u"miShowZoomGrid"},
    {u"menuItemShowHome", u"miShowHome"},
    {u"miopShowLayers", u"miShowLayerWindow"},
    {u"ShowAnimationframe1", u"miShowAnimationWindow"},
    {u"ShowPalette1", u"miShowPaletteWindow"},
    {u"ShowBrushContainer1", u"miShowBrushContainer"},
    {u"FloodFill1", u"shortCutFloodFill"},
    {u"Zoom1", u"shortCutZoomTool"},
    {u"Pipette1", u"shortCutPipetteTool"},
    {u"LockGrid1", u"shortCutGridSnap"},
    {u"Text1", u"shortCutTextBrushTool"},
    {u"miAntiAlias", u"shortCutAntiAlias"},
    {u"SetSymmetryCenter1", u"shortCutSetSymmetryCenterTool"},
    {u"Mask1", u"shortCutToggleSelection"},
    {u"miQuickSelection", u"shortCutQuickSelectionTool"},
    {u"PlayABforward", u"shortCutPlayAnimBrushForward"},
    {u"PlayABbackward", u"shortCutPlayAnimBrushBackward"},
    {u"PlayABPingpong", u"shortCutPlayAnimBrushPingPong"},
    {u"ABstop", u"shortCutStopAnimBrushPlayback"},
    {u"miRandomAnimBrushPlayback", u"shortCutRandomAnimBrushPlayback"},
    {u"miSpeedSetting", u"shortCutAnimationSpeedSetting"},
    {u"miShortcutCycleGradient", u"shortCutCycleGradient"},
    {u"Z1", u"shortCutZoom1"},
    {u"Z2", u"shortCutZoom2"},
    {u"Z3", u"shortCutZoom3"},
    {u"Z4", u"shortCutZoom4"},
    {u"Z5", u"shortCutZoom5"},
    {u"Z6", u"shortCutZoom6"},
    {u"Z7", u"shortCutZoom7"},
    {u"Z8", u"shortCutZoom8"},
    {u"Z9", u"shortCutZoom9"},
    {u"Z10", u"shortCutZoom10"},
    {u"ZoomOut1", u"shortCutZoomOut"},
    {u"ZoomIn1", u"shortCutZoomIn"},
    {u"N11Display1", u"shortCutSwapZoomLevel"},
    {u"miToggleGrid1", u"shortCutToggleZoomGrid1"},
    {u"miToggleGrid2", u"shortCutToggleZoomGrid2"},
    {u"miToggleGrid3", u"shortCutToggleZoomGrid3"},
    {u"miToggleGrid4", u"shortCutToggleZoomGrid4"},
    {u"miToggleGrid5", u"shortCutToggleZoomGrid5"},
    {u"miToggleGrid6", u"shortCutToggleZoomGrid6"},
    {u"miToggleGrid7", u"shortCutToggleZoomGrid7"},
    {u"miToggleGrid8", u"shortCutToggleZoomGrid8"},
    {u"Nudge1", u"shortCutNudge"},
    {u"Bottom1", u"shortCutCanvasBottom"},
    {u"Top1", u"shortCutCanvasTop"},
    {u"RightMost1", u"shortCutCanvasRight"},
    {u"LeftMost1", u"shortCutCanvasLeft"},
    {u"UnCenterAnimationWindow1", u"miCenterOnPlayback"},
    {u"miFullScreen", u"shortCutFullScreen"},
    {u"PreviousProject1", u"shortCutPreviousProject"},
    {u"NextProject1", u"shortCutNextProject"},
    {u"miSetAsPlaybackLimit", u"shortCutSetAsPlaybackLimit"},
    {u"miResetPlaybackLimit", u"shortCutResetPlaybackLimit"},
    {u"miReverseFrames", u"shortCutReverseFrames"},
    {u"miKeyFrameProperties", u"shortCutKeyFrameProperties"},
    {u"miToggleTileMappingEditMode", u"shortCutToggleTileMappingEditMode"},
    {u"miShortCutTileMappingSyncMode", u"shortCutTileMappingSyncMode"},
    {u"miShortCutTileMappingDuplicateMode", u"shortCutTileMappingDuplicateMode"},
    {u"miShortCutEnableEditModeAutoPlaceMatching", u"shortCutEnableEditModeAutoPlaceMatching"},
    {u"miShortCutTempEditModeAutoPlaceMatching", u"shortCutTempEditModeAutoPlaceMatching"},
    {u"miShortCutEnableEditModeDuplicateAndModify", u"shortCutEnableEditModeDuplicateAndModify"},
    {u"miShortCutTempEditModeDuplicateAndModify", u"shortCutTempEditModeDuplicateAndModify"},
    {u"miShortCutEnableEditModeReuseMatchingTiles", u"shortCutEnableEditModeReuseMatchingTiles"},
    {u"miShortCutTempEditModeReuseMatchingTiles", u"shortCutTempEditModeReuseMatchingTiles"},
    {u"miShortCutEnableEditModeMergeNewTiles", u"shortCutEnableEditModeMergeNewTiles"},
    {u"miShortCutTempEditModeMergeNewTiles", u"shortCutTempEditModeMergeNewTiles"},
    {u"ClearRequester", u"shortCutClearRequester"},
    {u"UndoAll", u"shortCutUndoAll"},
    {u"RedoAll", u"shortCutRedoAll"},
    {u"miInsertPixelColumn", u"shortCutInsertPixelColumn"},
    {u"miInsertPixelRow", u"shortCutInsertPixelRow"},
    {u"miRemovePixelColumn", u"shortCutRemovePixelColumn"},
    {u"miRemovePixelRow", u"shortCutRemovePixelRow"},
    {u"miFillWithForegroundColor", u"shortCutFillWithForegroundColor"},
    {u"miFillwithBackgroundColor", u"shortCutFillwithBackgroundColor"},
    {u"miLightTableOnOff", u"shortCutToggleLightTable"},
    {u"miLightTableOnOffAllLayers", u"shortCutLightTableToggleAllLayers"},
    {u"miToggleLightTableTintMode", u"shortCutToggleLightTableTintMode"},
    {u"miLightTableSettings", u"shortCutLightTableSettings"},
    {u"miNextLayer", u"shortCutNextLayer"},
    {u"miPreviousLayer", u"shortCutPreviousLayer"},
    {u"miToggleLayerVisibility", u"shortCutToggleLayerVisibility"},
    {u"miToggleColorPlaneVisibility", u"shortCutToggleColorPlaneVisibility"},
    {u"miToggleAlphaPlane", u"shortCutToggleAlphaPlane"},
    {u"miToggleLayerEffects", u"shortCutToggleLayerEffects"},
    {u"miToggleAllLayerEffects", u"shortCutToggleAllLayerEffects"},
    {u"miEnableRealtimeDitherHalftone", u"shortCutEnableRealtimeDitherHalftone"},
    {u"miInverseDitherHalftone", u"shortCutInverseDitherHalftone"},
    {u"SelectpreviousColor1", u"shortCutSelectPreviousColor"},
    {u"SelectNextColor1", u"shortCutSelectNextColor"},
    {u"GradientDir1", u"shortCutFlipGradientDirection"},
    {u"miSelectTransparencyasBackgroundColor", u"shortCutSelectTransparencyAsBackgroundColor"},
    {u"miLockPressure", u"shortCutLockPressure"},
    {u"miToolsSinglePixelBrushRound", u"shortCut1x1BrushRound"},
    {u"miToolsSinglePixelBrushSquare", u"shortCut1x1BrushSquare"},
    {u"miShortcutRound2x2Brush", u"shortCutRound2x2Brush"},
    {u"miShortcutRound3x3Brush", u"shortCutRound3x3Brush"},
    {u"IncreaseBrushSize1", u"shortCutIncreaseBrushSize"},
    {u"DecreaseBrushSize1", u"shortCutDecreaseBrushSize"},
    {u"ChangetransparentColor1", u"miChangeBrushTransparentColor"},
    {u"Settings1", u"miDisplaySettings"},
    {u"NextFrame1", u"miNextFrame"},
    {u"PreviousFrame1", u"miPreviousFrame"},
    {u"FirstFrame1", u"miFirstFrame"},
    {u"LastFrame1", u"miLastFrame"},
    {u"mibrGrabAllFramesAsBrush", u"miGrabAllFramesAsBrush"},
    {u"Load2", u"miLoadProject"},
    {u"Save1", u"miSaveProject"},
    {u"N90CW1", u"miRotateBrush90CW"},
};

// Takes the mnemonic marks out of menu captions, so "&Open" becomes "Open" and a text search for
// "open" finds it.
QString removeAmpersands(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The codes are those that extraKeyOfQtKey hands out: 91 and 92 for the left and right Super key,
// 93 for the Menu key.
bool isExtraKey(uint16_t virtualKey)
{
    return virtualKey >= 91 && virtualKey <= 93;
}

// A stored key: the current one when the text is missing, no number or no 16-bit value.
TShortCut readShortCut(const TCustomIniFile &registry, const QString &ident, TShortCut current)
{
    // The -1 given as default lies outside the valid range, so a missing entry takes the same way
    // out as a bad one. The range test comes before the cast because the cast would cut the value
    // down: 70000 would turn into the unrelated key 4464.
    const int32_t value = registry.ReadInteger(shortCutsSection, ident, -1);
    if (value < 0 || value > 0xFFFF)
        return current;
    return TShortCut(value);
}

// The settings store compares value names with case, the registry it stands for did not: an
// older version's name that differs only in case ("shortCutMoveViewleft") still finds its entry.
QHash<QString, QString> storedNamesByFoldedName(const TCustomIniFile &registry)
{
    QStringList names;
    registry.ReadSection(shortCutsSection, names);
    // Folded name to the name as it is stored. If two stored names differ only in case, the first
    // one that ReadSection lists is kept.
    QHash<QString, QString> result;
    for (const QString &name : std::as_const(names))
        if (!result.contains(name.toCaseFolded()))
            result.insert(name.toCaseFolded(), name);
    return result;
}

// Lets code that knows only the lookup interface reach the active set. It asks keyboardShortcuts()
// at each call instead of holding a pointer, so it follows a replaced set and answers scNone or
// null while there is none.
class TKeyboardShortcutsLookup : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        return keyboardShortcuts() ? keyboardShortcuts()->findByName(name).shortCut : scNone;
    }
    QObject *executionElementOfName(const QString &name) const override
    {
        return keyboardShortcuts() ? keyboardShortcuts()->findByName(name).executionElement : nullptr;
    }
};

// These three are null until initializeKeyboardShortcuts runs and again after
// finalizeKeyboardShortcuts, so users of the accessors have to expect a null pointer.
std::unique_ptr<TKeyboardShortcuts> theKeyboardShortcuts;
std::unique_ptr<TKeyboardShortcuts> theDefaultKeyboardShortcuts;
std::unique_ptr<TKeyboardShortcutsLookup> theLookup;

} // namespace

TKeyboardShortcuts::TKeyboardShortcuts() = default;

TKeyboardShortcuts::~TKeyboardShortcuts()
{
    // Runs for short-lived sets as well, such as previousDefaults in
    // getUnchangedShortcutsHavingNewDefaults, not just for the two global ones.
    unregisterWindowsKeyboardHook();
}

// Copies the entries and derives the rest anew: positions are renumbered and the duplicates
// rebuilt from the copied list. The flags for the extra keys are left as they are in this set.
void TKeyboardShortcuts::assign(const TKeyboardShortcuts &other)
{
    if (&other == this)
        return;
    FShortcuts = other.FShortcuts;
    renumber();
    updateDuplicates();
}

// Replaces the whole list. The given menu is only the root: its children are added, the root
// itself is not. Cycle ids have to be assigned before the duplicates are worked out, because tools
// of one cycle would otherwise count as colliding.
void TKeyboardShortcuts::loadFromMenu(IShortcutMenuItem &menu)
{
    FShortcuts.clear();
    for (int32_t i = 0; i < menu.count(); ++i)
        if (IShortcutMenuItem *item = menu.item(i))
            addFromMenuItem(*item, false);
    assignToolCycleIds();
    updateDuplicates();
}

// Adds an entry for a usable leaf item and then descends into the children. With deleteExisting
// the entry of the same name is dropped first, which refreshes a single item; the refreshed entry
// goes to the end of the list. The recursion passes false, so the duplicates are not rebuilt at
// each level.
void TKeyboardShortcuts::addFromMenuItem(IShortcutMenuItem &menuItem, bool deleteExisting)
{
    if (deleteExisting)
        remove(menuItem.name());

    // Separators, submenus and invisible items get no entry of their own. The children of an
    // invisible submenu are still visited further down.
    if (menuItem.caption() != QStringLiteral("-") && menuItem.count() == 0 && menuItem.isVisible()) {
        QString path;
        int32_t groupId = 0;
        // Climbs from the parent towards the root and stops below it, as the root has no parent.
        // Captions are put in front, so an item in Export inside File gets the path "File >
        // Export".
        for (IShortcutMenuItem *level = menuItem.parent(); level && level->parent(); level = level->parent()) {
            // A level with tag 1 is passed over: it adds neither a caption to the path nor a group
            // id.
            if (level->tag() == 1)
                continue;
            path = path.isEmpty() ? level->caption() : level->caption() + QStringLiteral(" > ") + path;
            // A level directly below an unnamed root gets the translated prefix in front of its
            // path; menus whose root has a name go without it.
            if (level->parent()->name().isEmpty())
                path = getTextValue(QStringLiteral("STRING_CONST.global.caption.menuItem")) + QLatin1Char(' ') + path;
            // The nearest ancestor with a group index other than 0 decides. Keys collide only
            // within one group, so this value settles which entries may carry the same key.
            if (groupId == 0)
                groupId = level->groupIndex();
        }

        TKeyboardShortcut entry;
        // The position the entry is about to take. setShortCut and redefine use the index to
        // address the vector, so the two must stay equal.
        entry.index = int32_t(FShortcuts.size());
        entry.name = menuItem.name();
        entry.groupId = groupId;
        entry.cycleId = 0;
        // The list of names is one joined string and the test is a substring search. Every string
        // contains the empty one, so without the first condition an unnamed item would be allowed
        // an extra key alone.
        entry.allowExtraKeyOnly = !entry.name.isEmpty() && extraKeyOnlyNames.contains(entry.name);
        entry.shortCut = menuItem.shortCut();
        entry.parentHierarchyCaption = removeAmpersands(path);
        entry.caption = removeAmpersands(menuItem.caption());
        entry.fullHierarchyCaption = entry.parentHierarchyCaption + QStringLiteral(" > ") + entry.caption;
        entry.hint = menuItem.hint();
        entry.executionElement = menuItem.executionElement();
        FShortcuts.push_back(std::move(entry));
    }

    // Tag -1 closes a submenu: its children get no entries, and storeToMenuItem leaves them alone
    // in the same way.
    if (menuItem.tag() != -1)
        for (int32_t i = 0; i < menuItem.count(); ++i)
            if (IShortcutMenuItem *child = menuItem.item(i))
                addFromMenuItem(*child, false);
    // A refreshed entry may collide anew; a whole menu load rebuilds the set once at its end.
    if (deleteExisting)
        updateDuplicates();
}

// Compares the name with case, unlike findByName, and removes each entry that bears it. The
// entries behind it move up, so they are renumbered before the duplicates are copied again;
// indexes a caller noted earlier may now point at other entries.
void TKeyboardShortcuts::remove(const QString &shortCutName)
{
    std::erase_if(FShortcuts, [&](const TKeyboardShortcut &entry) { return entry.name == shortCutName; });
    renumber();
    // The set holds copies with the old positions.
    updateDuplicates();
}

void TKeyboardShortcuts::storeToMenu(IShortcutMenuItem &menu)
{
    // The keys may have changed since the last time, so the flag that handlesExtraKey reads is
    // refreshed whenever the menu receives its keys.
    updateExtraKeyUsageCheck();
    storeToMenuItem(menu);
}

void TKeyboardShortcuts::storeToMenuItem(IShortcutMenuItem &item)
{
    for (int32_t i = 0; i < item.count(); ++i) {
        IShortcutMenuItem *child = item.item(i);
        if (!child)
            continue;
        // Items are matched by name, so the menu may have been rebuilt since loadFromMenu.
        // Children without an entry, such as submenus, receive the key of the empty result.
        child->setShortCut(findByName(child->name()).shortCut);
        if (child->tag() != -1)
            storeToMenuItem(*child);
    }
}

// Group -1 searches all groups. If several entries share the key, as the tools of a cycle do, the
// first in menu order is returned. A result with index -1 means that nothing was found.
TKeyboardShortcut TKeyboardShortcuts::findByShortcut(TShortCut shortCut, int32_t groupId) const
{
    for (const TKeyboardShortcut &entry : FShortcuts)
        if (entry.shortCut == shortCut && (groupId == -1 || entry.groupId == groupId))
            return entry;
    return TKeyboardShortcut{};
}

// Ignores case and returns a copy, so changing the result does not change the set; use its index
// with setShortCut for that. An unknown name gives an entry with index -1.
TKeyboardShortcut TKeyboardShortcuts::findByName(const QString &name) const
{
    for (const TKeyboardShortcut &entry : FShortcuts)
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return TKeyboardShortcut{};
}

// An entry matches if each word occurs somewhere in its path, caption, hint or key text; the words
// may come in any order and from different fields. Empty search text has no words to fail on and
// therefore returns the whole list.
std::vector<TKeyboardShortcut> TKeyboardShortcuts::findByText(const QString &wordsToFind) const
{
    const QStringList words = wordsToFind.trimmed().toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<TKeyboardShortcut> result;
    for (const TKeyboardShortcut &entry : FShortcuts) {
        // The "~" between the fields keeps a word from matching across a border, for instance the
        // end of a caption together with the start of the hint. Both sides are upper-cased, which
        // makes the search ignore case.
        const QString text = (entry.parentHierarchyCaption + QLatin1Char('~') + entry.caption + QLatin1Char('~') +
                              entry.hint + QLatin1Char('~') + shortCutToLocalizedText(entry.shortCut))
                                 .toUpper();
        bool all = true;
        for (const QString &word : words)
            if (!text.contains(word)) {
                all = false;
                break;
            }
        if (all)
            result.push_back(entry);
    }
    return result;
}

// Combines key and modifiers into one shortcut value first, so both overloads compare in the same
// form.
bool TKeyboardShortcuts::matches(const QString &shortCutName, uint16_t key, TShiftState extraKeys) const
{
    return matches(shortCutName, shortCutOfKey(key, extraKeys));
}

bool TKeyboardShortcuts::matches(const QString &shortCutName, TShortCut shortCut) const
{
    return findByName(shortCutName).shortCut == shortCut;
}

bool TKeyboardShortcuts::matchesAny(const QStringList &shortCutNames, TShortCut shortCut) const
{
    for (const QString &name : shortCutNames)
        if (matches(name, shortCut))
            return true;
    return false;
}

// Changes one key without touching others that already use it; the clash then shows up in the
// duplicates. An index outside the list is ignored, which covers the -1 of a failed search. Use
// redefine to take the key away from the others.
void TKeyboardShortcuts::setShortCut(int32_t indexToUpdate, TShortCut newShortCut)
{
    if (indexToUpdate < 0 || size_t(indexToUpdate) >= FShortcuts.size())
        return;
    FShortcuts[size_t(indexToUpdate)].shortCut = newShortCut;
    updateDuplicates();
}

void TKeyboardShortcuts::redefine(int32_t indexToUpdate, TShortCut newShortCut)
{
    if (indexToUpdate < 0 || size_t(indexToUpdate) >= FShortcuts.size())
        return;
    const TKeyboardShortcut &entry = FShortcuts[size_t(indexToUpdate)];
    // The order matters. If the entry already has this key and belongs to no cycle, the call
    // clears it along with the others, and the setShortCut after it gives the key back. The
    // reference stays valid in between because only keys change, not the size of the list.
    resetAllMatching(entry.groupId, entry.cycleId, newShortCut);
    setShortCut(indexToUpdate, newShortCut);
}

// Takes the key from the entries of one group, but spares the members of the given cycle. With
// cycle id 100100 a key on another tool of 100100 stays, while entries with id 0 or 100200 lose
// it. Cycle id 0 spares nobody.
void TKeyboardShortcuts::resetAllMatching(int32_t groupId, int32_t cycleId, TShortCut shortCut)
{
    // Entries without a key all carry scNone; there is nothing to clear for them.
    if (shortCut == scNone)
        return;
    for (TKeyboardShortcut &entry : FShortcuts)
        if (entry.groupId == groupId && entry.shortCut == shortCut && (entry.cycleId == 0 || entry.cycleId != cycleId))
            entry.shortCut = scNone;
    updateDuplicates();
}

// Looks at the key alone and not at the group, so it also answers true when the collision lies in
// a group other than the one the caller has in mind. getDuplicate is the check for a given entry.
bool TKeyboardShortcuts::hasDuplicate(TShortCut shortCut) const
{
    return findInDuplicated(shortCut).index != -1;
}

TKeyboardShortcut TKeyboardShortcuts::findInDuplicated(TShortCut shortCut) const
{
    if (shortCut != scNone)
        for (const TKeyboardShortcut &entry : FDuplicates)
            if (entry.shortCut == shortCut)
                return entry;
    return TKeyboardShortcut{};
}

// Gives the first entry that truly competes with the given one: same key, same group, another
// position. It searches the derived list, so mainShortCut should be a current copy, as an old
// index could make an entry look like its own rival.
TKeyboardShortcut TKeyboardShortcuts::getDuplicate(const TKeyboardShortcut &mainShortCut) const
{
    if (mainShortCut.shortCut == scNone)
        return TKeyboardShortcut{};
    for (const TKeyboardShortcut &entry : FDuplicates) {
        if (entry.index == mainShortCut.index || entry.shortCut != mainShortCut.shortCut ||
            entry.groupId != mainShortCut.groupId)
            continue;
        // Tools of one cycle are meant to share their key, so a fellow member is no rival even if
        // both are listed because a third entry collides with them.
        if (entry.cycleId != 0 && entry.cycleId == mainShortCut.cycleId)
            continue;
        return entry;
    }
    return TKeyboardShortcut{};
}

// Unlike getDuplicate, this keeps members of the same cycle in the result. They appear if the key
// collides with something outside the cycle as well, and the list then shows everyone involved.
std::vector<TKeyboardShortcut> TKeyboardShortcuts::getDuplicates(const TKeyboardShortcut &mainShortCut) const
{
    std::vector<TKeyboardShortcut> others;
    if (mainShortCut.shortCut == scNone)
        return others;
    for (const TKeyboardShortcut &entry : FDuplicates)
        if (entry.index != mainShortCut.index && entry.shortCut == mainShortCut.shortCut &&
            entry.groupId == mainShortCut.groupId)
            others.push_back(entry);
    return others;
}

// Remembers whether any entry uses one of the extra keys. The low byte of a shortcut holds the key
// and the higher bits the modifiers, so 0x205B is reduced to 0x5B, which is 91, and counts.
void TKeyboardShortcuts::updateExtraKeyUsageCheck()
{
    FExtraKeyUsageCheckRequired = false;
    for (const TKeyboardShortcut &entry : FShortcuts)
        if (isExtraKey(entry.shortCut & 0xFF)) {
            FExtraKeyUsageCheckRequired = true;
            return;
        }
}

// Answers true only while the hook is registered and some entry needs an extra key, so a key that
// no shortcut uses is not claimed. The middle flag is as fresh as the last
// updateExtraKeyUsageCheck.
bool TKeyboardShortcuts::handlesExtraKey(uint16_t virtualKey) const
{
    return FKeyboardHookRegistered && FExtraKeyUsageCheckRequired && isExtraKey(virtualKey);
}

// Restores the rule that an entry's index is its position in FShortcuts. It must run before
// updateDuplicates, which copies the indexes.
void TKeyboardShortcuts::renumber()
{
    for (size_t i = 0; i < FShortcuts.size(); ++i)
        FShortcuts[i].index = int32_t(i);
}

// Starts each entry at 0, meaning no cycle, and then compares its name with the cycle table, with
// case. It can be repeated at will, as the result depends on the names alone.
void TKeyboardShortcuts::assignToolCycleIds()
{
    for (TKeyboardShortcut &entry : FShortcuts) {
        entry.cycleId = 0;
        for (const TToolCycle &cycle : toolCycles)
            for (const char16_t *name : cycle.names)
                if (name && entry.name == QStringView(name))
                    entry.cycleId = cycle.cycleId;
    }
}

// Rebuilds the list of colliding entries from nothing. Two tools of cycle 100000 on one key yield
// no entries; add an entry with cycle id 0 in the same group on that key and all three are listed.
// The copies hold keys and positions as of now, hence the call after each change.
void TKeyboardShortcuts::updateDuplicates()
{
    FDuplicates.clear();
    // A key of a group is looked at once, from its first entry; every entry of the group that
    // carries it is listed as soon as two of them collide (members of one tool cycle share a key
    // without colliding).
    QSet<QPair<TShortCut, int32_t>> reported;
    const auto addDuplicate = [this](const TKeyboardShortcut &entry) {
        if (std::find(FDuplicates.begin(), FDuplicates.end(), entry) == FDuplicates.end())
            FDuplicates.push_back(entry);
    };
    // Written as a + 1 < size because size - 1 would wrap round to a huge number for an empty
    // list. The last entry needs no turn of its own, having nothing behind it to compare with.
    for (size_t a = 0; a + 1 < FShortcuts.size(); ++a) {
        const TKeyboardShortcut &first = FShortcuts[a];
        if (first.shortCut == scNone || reported.contains({first.shortCut, first.groupId}))
            continue;
        // Marks the pair of key and group, so a later entry with the same pair does not start a
        // second search over the same members.
        reported.insert({first.shortCut, first.groupId});
        std::vector<const TKeyboardShortcut *> sharing{&first};
        bool collides = false;
        for (size_t b = a + 1; b < FShortcuts.size(); ++b) {
            const TKeyboardShortcut &other = FShortcuts[b];
            if (other.shortCut != first.shortCut || other.groupId != first.groupId)
                continue;
            // Id 0 on the earlier entry always collides. If the earlier one has an id and the
            // other has 0, the ids differ and they collide too, so just two members of the same
            // cycle pass.
            for (const TKeyboardShortcut *earlier : sharing)
                if (earlier->cycleId == 0 || earlier->cycleId != other.cycleId)
                    collides = true;
            sharing.push_back(&other);
        }
        if (collides)
            for (const TKeyboardShortcut *entry : sharing)
                addDuplicate(*entry);
    }
}

// Writes under the plain name or, for defaults, with the "D_" prefix. Entries without a key are
// written too, so a shortcut the user has cleared stays cleared after the next load. Unnamed
// entries have nothing to be stored under and are skipped.
void TKeyboardShortcuts::writeShortcutValues(bool asDefaults, TCustomIniFile &registry) const
{
    for (const TKeyboardShortcut &entry : FShortcuts) {
        if (entry.name.isEmpty())
            continue;
        registry.WriteInteger(shortCutsSection, asDefaults ? defaultPrefix + entry.name : entry.name,
                              int32_t(entry.shortCut));
    }
    registry.UpdateFile();
}

// Lays stored keys over the existing entries; it does not add entries for names that the menu
// lacks. An entry whose value is missing or out of range keeps the key it had, so the menu's keys
// must be loaded first.
void TKeyboardShortcuts::readShortcutValues(bool asDefaults, TCustomIniFile &registry)
{
    const QHash<QString, QString> storedNames = storedNamesByFoldedName(registry);
    for (TKeyboardShortcut &entry : FShortcuts) {
        if (entry.name.isEmpty())
            continue;
        // The prefix is added before folding, so the user's key and the default of the same name
        // are looked up as two separate values. A name not found in the store is tried as it
        // stands and then yields the current key.
        const QString ident = asDefaults ? defaultPrefix + entry.name : entry.name;
        entry.shortCut = readShortCut(registry, storedNames.value(ident.toCaseFolded(), ident), entry.shortCut);
    }
    assignToolCycleIds();
    updateDuplicates();
}

void TKeyboardShortcuts::saveAsUserSettings() const
{
    TRegIniFile registry(getRegistryBaseKey());
    writeShortcutValues(false, registry);
}

// Records the keys of this set as the defaults known so far.
// getUnchangedShortcutsHavingNewDefaults later compares against them, so storing new defaults
// before that comparison would hide the differences.
void TKeyboardShortcuts::saveDefault() const
{
    TRegIniFile registry(getRegistryBaseKey());
    writeShortcutValues(true, registry);
}

void TKeyboardShortcuts::updateFromUserSettings()
{
    TRegIniFile registry(getRegistryBaseKey());
    readShortcutValues(false, registry);
}

void TKeyboardShortcuts::loadStoredDefaultsForExistingShortcuts()
{
    TRegIniFile registry(getRegistryBaseKey());
    readShortcutValues(true, registry);
}

// Finds entries whose default has changed while the user still has the old default. With a stored
// default of 65 and a new one of 66, a user key of 65 is reported; a user key of 70 is the user's
// own choice and is left out.
std::vector<TModifiedDefaultShortcut> TKeyboardShortcuts::getUnchangedShortcutsHavingNewDefaults(
    const TKeyboardShortcuts &currentDefaults) const
{
    TKeyboardShortcuts previousDefaults;
    previousDefaults.assign(currentDefaults);
    // Starting from the current defaults matters: an entry without a stored default keeps the
    // current one, both sides are then equal, and it is not reported.
    previousDefaults.loadStoredDefaultsForExistingShortcuts();

    std::vector<TModifiedDefaultShortcut> result;
    for (const TKeyboardShortcut &entry : FShortcuts) {
        const TKeyboardShortcut previous = previousDefaults.findByName(entry.name);
        const TKeyboardShortcut current = currentDefaults.findByName(entry.name);
        if (previous.index == -1 || current.index == -1)
            continue;
        // A new default of no key at all is not offered, as it would merely take a working key
        // from the user.
        if (current.shortCut != scNone && current.shortCut != previous.shortCut &&
            entry.shortCut == previous.shortCut)
            result.push_back({entry.name, entry.fullHierarchyCaption, entry.shortCut, current.shortCut});
    }
    return result;
}

// Works on a finished list of names and keys, so the changes made in the loop cannot influence
// which entries qualify. It changes this set in memory only; saving is up to the caller. The
// result tells whether any key was replaced.
bool TKeyboardShortcuts::overrideUnchangedWithNewDefaults(const TKeyboardShortcuts &currentDefaults)
{
    const std::vector<TModifiedDefaultShortcut> modified = getUnchangedShortcutsHavingNewDefaults(currentDefaults);
    bool changed = false;
    for (const TModifiedDefaultShortcut &item : modified) {
        const int32_t index = findByName(item.name).index;
        if (index == -1)
            continue;
        setShortCut(index, item.newShortCut);
        changed = true;
    }
    if (!modified.empty())
        updateDuplicates();
    return changed;
}

// Returns an empty string on success and otherwise a message to show. The plain names are used
// even for a set of defaults, so importFromFile can read either kind back.
QString TKeyboardShortcuts::exportToFile(const QString &fileName) const
{
    try {
        TIniFile file(fileName);
        for (const TKeyboardShortcut &entry : FShortcuts)
            if (!entry.name.isEmpty())
                file.WriteInteger(shortCutsSection, entry.name, int32_t(entry.shortCut));
        // A failed write is reported through the return value and not by an exception, so it has
        // to be tested separately from the catch below.
        if (!file.UpdateFile())
            return getTextValue(QStringLiteral("STRING_CONST.0286"));
        return QString();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// Returns an empty string on success, otherwise a message. Entries the file does not mention keep
// their keys, and nothing is written to the settings store; that takes a call of
// saveAsUserSettings.
QString TKeyboardShortcuts::importFromFile(const QString &fileName)
{
    QString result;
    try {
        // The INI class reads a missing or unreadable file as empty; importing nothing from it
        // would look like success.
        QFile check(fileName);
        if (!check.open(QIODevice::ReadOnly))
            result = getTextValue(QStringLiteral("STRING_CONST.0284"));
        check.close();
        const TIniFile file(result.isEmpty() ? fileName : QString());
        QStringList names;
        file.ReadSection(shortCutsSection, names);
        for (const QString &storedName : std::as_const(names)) {
            // Old names in the file are translated before the search, so a file with "Zoom1" sets
            // "shortCutZoomTool". Names that still match no entry are skipped without an error.
            const int32_t index = findByName(finalShortcutName(storedName)).index;
            if (index == -1)
                continue;
            TKeyboardShortcut &entry = FShortcuts[size_t(index)];
            // The value is read under the name used in the file, not the translated one, which the
            // file may not contain. If an old and a new name lead to the same entry, the one
            // listed later wins.
            entry.shortCut = readShortCut(file, storedName, entry.shortCut);
        }
    } catch (const std::exception &error) {
        result = QString::fromUtf8(error.what());
    }
    // Also reached after an error: an exception in the middle of the loop leaves the keys read so
    // far in place, and the duplicates have to fit them.
    assignToolCycleIds();
    updateDuplicates();
    return result;
}

// Renames the stored values of older settings, both the user's keys and the "D_" defaults, and
// then marks the store as done. It touches the store alone, so a set has to read its keys after
// this has run, not before.
void TKeyboardShortcuts::migrateNames()
{
    TRegIniFile registry(getRegistryBaseKey());
    if (registry.ReadInteger(shortCutsSection, versionValue, 0) == 1)
        return;
    const QHash<QString, QString> &table = legacyShortcutNameTable();
    const auto move = [&registry](const QString &from, const QString &to) {
        // A stored -1 counts as missing, as older versions wrote it for "no value".
        const int32_t value = registry.ReadInteger(shortCutsSection, from, -1);
        if (value == -1)
            return;
        // A value already stored under the new name is overwritten. Where several old names lead
        // to one new name, as "Mirror1" and "LeftRight1" do, the later row therefore decides.
        registry.WriteInteger(shortCutsSection, to, value);
        registry.DeleteKey(shortCutsSection, from);
    };
    for (const TLegacyName &row : legacyNameRows) {
        const QString oldName = QString::fromUtf16(row.oldName);
        // "LoopBackward1" stands in two rows; the table holds the later one, "miLoopBackward", so
        // the earlier row is passed over here. Two identical rows both get through, but the second
        // finds its value already moved.
        if (table.value(oldName) != QStringView(row.newName))
            continue; // a row that a later insertion of the same old name replaced
        // Goes straight to the end of the chain. "Paintfull1" leads over "miToolsPaintConinuous"
        // to "shortCutPaintContinuous", so the value does not depend on a later row to carry it
        // on.
        const QString newName = finalShortcutName(oldName);
        move(oldName, newName);
        move(defaultPrefix + oldName, defaultPrefix + newName);
    }
    // Set after the loop, so a run that breaks off earlier is repeated next time; names moved by
    // then are simply missing and are skipped.
    registry.WriteInteger(shortCutsSection, versionValue, 1);
    registry.UpdateFile();
}

// Built on the first call and kept until the program ends. insert replaces an existing key, which
// is how the later of two rows with the same old name comes to hold. The lookup respects case.
const QHash<QString, QString> &legacyShortcutNameTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        for (const TLegacyName &row : legacyNameRows)
            result.insert(QString::fromUtf16(row.oldName), QString::fromUtf16(row.newName));
        return result;
    }();
    return table;
}

// Follows the renaming steps until a name has no further row. A name that is not in the table
// comes back unchanged, so current names can be passed in as well.
QString finalShortcutName(const QString &name)
{
    const QHash<QString, QString> &table = legacyShortcutNameTable();
    QString result = name;
    // Bounded, so that a table row pointing back into its own chain cannot loop.
    for (qsizetype step = 0; step <= table.size(); ++step) {
        const auto next = table.constFind(result);
        if (next == table.constEnd())
            break;
        result = next.value();
    }
    return result;
}

// Gives the code that isExtraKey and the stored shortcuts use for these keys, or 0 for any other
// key.
uint16_t extraKeyOfQtKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Super_L: return 91;
    case Qt::Key_Super_R: return 92;
    case Qt::Key_Menu: return 93;
    default: return 0;
    }
}

// Like extraKeyOfQtKey, but for a real key event, where Qt may report a Super key as Key_Meta
// without saying which side was pressed. The native key symbol then tells left from right: 0xFFEB
// gives 91, 0xFFEC gives 92, and any other Meta key gives 0.
uint16_t extraKeyOfKeyEvent(int qtKey, uint32_t nativeVirtualKey)
{
    // X11 key symbols of the two Super keys.
    constexpr uint32_t xkSuperL = 0xFFEB;
    constexpr uint32_t xkSuperR = 0xFFEC;
    if (qtKey == Qt::Key_Meta)
        return nativeVirtualKey == xkSuperL ? 91 : nativeVirtualKey == xkSuperR ? 92 : 0;
    return extraKeyOfQtKey(qtKey);
}

TKeyboardShortcuts *keyboardShortcuts()
{
    return theKeyboardShortcuts.get();
}

TKeyboardShortcuts *defaultKeyboardShortcuts()
{
    return theDefaultKeyboardShortcuts.get();
}

// Creates both sets empty; the caller still has to fill them from the menu. The lookup is
// installed after the objects exist. The migration is handed over as a function to be called
// later, so no stored name is moved here.
void initializeKeyboardShortcuts()
{
    theKeyboardShortcuts = std::make_unique<TKeyboardShortcuts>();
    theDefaultKeyboardShortcuts = std::make_unique<TKeyboardShortcuts>();
    theLookup = std::make_unique<TKeyboardShortcutsLookup>();
    setKeyboardShortcutLookup(theLookup.get());
    setShortCutNameMigration(&TKeyboardShortcuts::migrateNames);
}

// Takes back what initializeKeyboardShortcuts installed before freeing the objects, so that no
// other code is left with a pointer to a destroyed lookup. Pointers obtained from
// keyboardShortcuts() or defaultKeyboardShortcuts() are invalid afterwards.
void finalizeKeyboardShortcuts()
{
    setShortCutNameMigration({});
    // Removes the lookup only if it is still ours; one that other code has installed in the
    // meantime stays in place.
    if (keyboardShortcutLookup() == theLookup.get())
        setKeyboardShortcutLookup(nullptr);
    theLookup.reset();
    theKeyboardShortcuts.reset();
    theDefaultKeyboardShortcuts.reset();
}
