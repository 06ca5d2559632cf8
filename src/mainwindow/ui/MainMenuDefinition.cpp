/*
 * Builds the main window's menu bar and its pop-up menus from one static table of rows, and finds
 * the resulting actions and rows again by name. A row names its parent, so the builders keep a map
 * from name to menu and hang each row under the menu found there; a row whose parent is not in the
 * map is passed over, which lets one table serve both the menu bar and each single pop-up. Table
 * order is display order, and a parent has to stand before its children. Object names, tags, group
 * indexes and shortcut codes are stored on the actions as they are made.
 */
#include "mainwindow/ui/MainMenuDefinition.h"

#include "mainwindow/ui/FixedMainMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <map>
#include <utility>

namespace {

// Virtual keys of the stored shortcut form that are neither letters nor digits.
constexpr uint8_t vkBack = 0x08;
// The row shortCutTemporaryLayerMover combines this code with scCtrl: while the Ctrl key itself is
// held, the modifier is down as well, so the stored form carries both the key and its flag.
constexpr uint8_t vkCtrl = 0x11;
// Paired with scAlt in shortCutTemporaryPipette, in the same way as vkCtrl with scCtrl: the key is
// its own modifier.
constexpr uint8_t vkAlt = 0x12;
// Used plain for the temporary canvas mover and with scCtrl for the temporary relative zoom tool,
// so these two rows differ in the modifier alone.
constexpr uint8_t vkSpace = 0x20;
// Plain End goes to the right edge of the canvas and Shift+End to the bottom. The code 0x23 is
// also the character '#', so a '#' written in a row would mean End.
constexpr uint8_t vkEnd = 0x23;
// Mirrors vkEnd: plain Home goes to the left edge of the canvas, Shift+Home to the top.
constexpr uint8_t vkHome = 0x24;
// Its value 0x2D equals the character '-', so a row that wrote '-' for the minus key would be
// bound to Insert. Rows for the minus key use vkOemMinus.
constexpr uint8_t vkInsert = 0x2D;
// Delete alone clears a frame while Ctrl+Delete removes it, so dropping the modifier from the
// miDeleteFrame row would put two different commands on one key.
constexpr uint8_t vkDelete = 0x2E;
// The codes run without a gap from 0x70 to 0x77. Letters and digits in the rows are plain
// character literals, because their virtual keys equal the ASCII codes of '0' to '9' and 'A' to
// 'Z'. Letters must therefore be upper case: a lower-case 'q' is 0x71, the same value as vkF2, so
// a row with 'q' would answer to F2.
constexpr uint8_t vkF1 = 0x70, vkF2 = 0x71, vkF3 = 0x72, vkF4 = 0x73, vkF5 = 0x74, vkF6 = 0x75, vkF7 = 0x76,
                  vkF8 = 0x77;
// The unsigned 8-bit type matters from here on, as these codes lie above 0x7F. In an OR with a
// modifier 0xBB is widened to 187; a signed 8-bit type would make it negative, and its extended
// sign bits would run over the modifier bits.
constexpr uint8_t vkOemPlus = 0xBB; // the "=" / "+" key
// The character ',' is 0x2C, which as a virtual key is Print Screen, so the pipette row needs this
// constant and not the literal.
constexpr uint8_t vkOemComma = 0xBC;
// Counterpart of vkOemPlus in both of its uses: plain for zooming out, with Shift for a smaller
// brush.
constexpr uint8_t vkOemMinus = 0xBD;
// The character '.' is 0x2E, which as a virtual key is Delete. Writing the literal in the row of
// the round 1x1 brush would put that command on the key that clears the frame.
constexpr uint8_t vkOemPeriod = 0xBE;
// The literal '[' would be 0x5B, the left Windows key. The code names a key position of the US
// layout, so on other layouts the same key may print another character.
constexpr uint8_t vkOem4 = 0xDB; // "["
// Pairs with vkOem4: the two bracket keys step to the previous and the next color. The literal ']'
// would be 0x5D, the context menu key.
constexpr uint8_t vkOem6 = 0xDD; // "]"
// Plain it decreases the paint mode value, with Shift it increases it. Keyboards without this
// extra key, such as the usual US ones, cannot reach these two defaults until other keys are
// assigned.
constexpr uint8_t vkOem102 = 0xE2; // the key between left Shift and Z on ISO keyboards

// The main window's menus in menu order. Captions and layout are ours where the design names only
// the item; the keys are the designed defaults. The submenus of the hidden shortcut menu group its
// items for the shortcut editor and the find dialog.
const TMainMenuItemDefinition menuRows[] = {
    {"miFile", "", "&File", scNone, 0, 0, 0, 0},
    {"miEdit", "", "&Edit", scNone, 0, 0, 0, 0},
    {"miBrush", "", "&Brush", scNone, 0, 0, 0, 0},
    {"miPaintMode", "", "&Mode", scNone, 0, 0, 0, 0},
    {"miFrame", "", "F&rame", scNone, 0, 0, 0, 0},
    {"miAnimation", "", "&Animation", scNone, 0, 0, 0, 0},
    {"miLayers", "", "&Layers", scNone, 0, 0, 0, 0},
    {"miColors", "", "&Colors", scNone, 0, 0, 0, 0},
    {"miSelection", "", "&Selection", scNone, 0, 0, 0, 0},
    {"miProcessing", "", "&Processing", scNone, 0, 0, 0, 0},
    {"miTileMapping", "", "&Tile mapping", scNone, 0, 0, 0, 0},
    {"miPlugins", "", "Plu&gins", scNone, 0, 0, 0, 0},
    {"miOptions", "", "&View", scNone, 0, 0, 0, 0},
    {"miHelp", "", "&Help", scNone, 0, 0, 0, 0},
    {"miOtherShortcuts", "", "Other shortcuts", scNone, mifHidden, 0, 0, 0},
    {"miNewProject", "miFile", "&New", scNone, 0, 0, 0, 0},
    {"miCreateProject", "miNewProject", "Create project", scCtrl | 'N', 0, 0, 0, 0},
    {"miCreateProjectFromImages", "miNewProject", "Create project from images", scNone, 0, 0, 0, 0},
    {"miCreateProjectFromBrush", "miNewProject", "Create project from brush", scNone, 0, 0, 0, 0},
    {"miCreateProjectfromClipboard", "miNewProject", "Create project from clipboard", scNone, 0, 0, 0, 0},
    {"miCreateFromColorCycling", "miNewProject", "Create from color cycling", scNone, 0, 0, 0, 0},
    {"miCreateAnimationFromUndoHistory", "miNewProject", "Create animation from undo history", scNone, 0, 0, 0, 0},
    {"miCreateSpriteSheet", "miNewProject", "Create sprite sheet", scNone, 0, 0, 0, 0},
    {"miLoadProject", "miFile", "&Open project...", scCtrl | 'O', 0, 0, 0, 0},
    {"miRecentFiles", "miFile", "Recent files", scNone, 0, 0, -1, 0},
    {"", "miFile", "-", scNone, mifSeparator, 0, 0, 0},
    {"miSaveProject", "miFile", "&Save project", scCtrl | 'S', 0, 0, 0, 0},
    {"miSaveProjectas", "miFile", "Save project &as...", scCtrl | scShift | 'S', 0, 0, 0, 0},
    {"miSaveProjectCopy", "miFile", "Save project copy...", scNone, 0, 0, 0, 0},
    {"miSaveModifiedProjects", "miFile", "Save all modified projects", scNone, 0, 0, 0, 0},
    {"", "miFile", "-", scNone, mifSeparator, 0, 0, 0},
    {"miLoadImage", "miFile", "Open &image...", scNone, 0, 0, 0, 0},
    {"miImportImage", "miFile", "Import image into frame...", scNone, 0, 0, 0, 0},
    {"miSaveImage", "miFile", "Save image", scNone, 0, 0, 0, 0},
    {"miSaveImageAs", "miFile", "Save image as...", scNone, 0, 0, 0, 0},
    {"", "miFile", "-", scNone, mifSeparator, 0, 0, 0},
    {"miLoadAnimation", "miFile", "Open a&nimation...", scNone, 0, 0, 0, 0},
    {"miAppedAnimationFile", "miFile", "Append animation file...", scNone, 0, 0, 0, 0},
    {"miLoadAnimationAsSingleImages", "miFile", "Append single images as frames...", scNone, 0, 0, 0, 0},
    {"miSaveAnimation", "miFile", "Save animation", scNone, 0, 0, 0, 0},
    {"miSaveAnimationAs", "miFile", "Save animation as...", scNone, 0, 0, 0, 0},
    {"miSaveAnimationAsSingleImages", "miFile", "Save frames as single images...", scNone, 0, 0, 0, 0},
    {"miImportExportAnimation", "miFile", "Import/export animation...", scNone, 0, 0, 0, 0},
    {"", "miFile", "-", scNone, mifSeparator, 0, 0, 0},
    {"miProjectSettings", "miFile", "Project settings...", scNone, 0, 0, 0, 0},
    {"", "miFile", "-", scNone, mifSeparator, 0, 0, 0},
    {"miCloseProject", "miFile", "&Close project", scNone, 0, 0, 0, 0},
    {"miCloseOtherProjects", "miFile", "Close other projects", scNone, 0, 0, 0, 0},
    {"miCloseAllProjects", "miFile", "Close all projects", scNone, 0, 0, 0, 0},
    {"", "miFile", "-", scNone, mifSeparator, 0, 0, 0},
    {"miPrint", "miFile", "&Print...", scNone, 0, 0, 0, 0},
    {"", "miFile", "-", scNone, mifSeparator, 0, 0, 0},
    {"miQuitApp", "miFile", "E&xit", scCtrl | 'Q', 0, 0, 0, 0},
    {"miUndo", "miEdit", "&Undo", scCtrl | 'Z', 0, 0, 0, 0},
    {"miRedo", "miEdit", "&Redo", scCtrl | 'Y', 0, 0, 0, 0},
    {"", "miEdit", "-", scNone, mifSeparator, 0, 0, 0},
    {"miCutSelectionToClipboard", "miEdit", "Cu&t", scCtrl | 'X', 0, 0, 0, 0},
    {"miCopySelectionToClipboard", "miEdit", "&Copy", scCtrl | 'C', 0, 0, 0, 0},
    {"miCutMerged", "miEdit", "Cut merged", scNone, 0, 0, 0, 0},
    {"miCopyMerged", "miEdit", "Copy merged", scCtrl | scShift | 'C', 0, 0, 0, 0},
    {"miPasteToFloatingSelectionFromClipboard", "miEdit", "&Paste", scCtrl | 'V', 0, 0, 0, 0},
    {"miPasteToNewLayersFromClipboard", "miEdit", "Paste to new layers", scNone, 0, 0, 0, 0},
    {"miEmptyClipboard", "miEdit", "Empty clipboard", scNone, 0, 0, 0, 0},
    {"", "miEdit", "-", scNone, mifSeparator, 0, 0, 0},
    {"miCopyBrush", "miEdit", "Copy brush to clipboard", scCtrl | scShift | 'C', 0, 0, 0, 0},
    {"miGetBrushfromClipboard", "miEdit", "Get brush from clipboard", scCtrl | scShift | 'V', 0, 0, 0, 0},
    {"", "miEdit", "-", scNone, mifSeparator, 0, 0, 0},
    {"miTransformSelection", "miEdit", "Transform selection", scNone, 0, 0, 0, 0},
    {"miFreeTransformSelection", "miTransformSelection", "Free transform", scCtrl | 'T', 0, 0, 0, 0},
    {"miRotateSelection", "miTransformSelection", "Rotate", scNone, 0, 0, 0, 0},
    {"miScaleSelection", "miTransformSelection", "Scale", scNone, 0, 0, 0, 0},
    {"miSkewSelection", "miTransformSelection", "Skew", scNone, 0, 0, 0, 0},
    {"", "miEdit", "-", scNone, mifSeparator, 0, 0, 0},
    {"miScrollFrameLeft", "miEdit", "Scroll frame left", scCtrl | scAlt | '1', 0, 0, 0, 0},
    {"miScrollFrameRight", "miEdit", "Scroll frame right", scCtrl | scAlt | '2', 0, 0, 0, 0},
    {"miScrollFrameUp", "miEdit", "Scroll frame up", scCtrl | scAlt | '3', 0, 0, 0, 0},
    {"miScrollFrameDown", "miEdit", "Scroll frame down", scCtrl | scAlt | '4', 0, 0, 0, 0},
    {"", "miEdit", "-", scNone, mifSeparator, 0, 0, 0},
    {"miRotateFrames90Ccw", "miEdit", "Rotate frames 90\xC2\xB0 counterclockwise", scNone, 0, 0, 0, 0},
    {"miRotateFrames90Cw", "miEdit", "Rotate frames 90\xC2\xB0 clockwise", scNone, 0, 0, 0, 0},
    {"miRotateFrames180", "miEdit", "Rotate frames 180\xC2\xB0", scNone, 0, 0, 0, 0},
    {"miFlipFramesHorizontal", "miEdit", "Flip frames horizontal", scShift | 'X', 0, 0, 0, 0},
    {"miFlipFramesVertical", "miEdit", "Flip frames vertical", scShift | 'Y', 0, 0, 0, 0},
    {"miRestoreBrush", "miBrush", "Restore brush", scShift | 'B', 0, 0, 0, 0},
    {"miResizeBrush", "miBrush", "Resize brush", scShift | 'Z', 0, 0, 0, 0},
    {"miBrushHandle", "miBrush", "Handle", scNone, 0, 0, 0, 0},
    {"miBrushHandleTopLeft", "miBrushHandle", "Top left", scAlt | 'X', mifCheckable, 1, 0, 0},
    {"miBrushHandleTopRight", "miBrushHandle", "Top right", scNone, mifCheckable, 1, 0, 0},
    {"miBrushHandleCenter", "miBrushHandle", "Center", scAlt | 'C', mifCheckable|mifChecked, 1, 0, 0},
    {"miBrushHandleBottomLeft", "miBrushHandle", "Bottom left", scNone, mifCheckable, 1, 0, 0},
    {"miBrushHandleBottomRight", "miBrushHandle", "Bottom right", scAlt | 'Y', mifCheckable, 1, 0, 0},
    {"miBrushHandleCustomPosition", "miBrushHandle", "Custom position", scNone, mifCheckable, 1, 0, 0},
    {"", "miBrushHandle", "-", scNone, mifSeparator, 0, 0, 0},
    {"miSetBrushHandlePosition", "miBrushHandle", "Set position", scAlt | 'H', 0, 0, 0, 0},
    {"", "miBrush", "-", scNone, mifSeparator, 0, 0, 0},
    {"miBrushFreeTransform", "miBrush", "Free transform", scNone, 0, 0, 0, 0},
    {"miSkewBrush", "miBrush", "Skew", scNone, 0, 0, 0, 0},
    {"miRotateBrush90CCW", "miBrush", "Rotate 90\xC2\xB0 counterclockwise", 'Z', 0, 0, 0, 0},
    {"miRotateBrush90CW", "miBrush", "Rotate 90\xC2\xB0 clockwise", scAlt | 'Z', 0, 0, 0, 0},
    {"miRotateBrush180", "miBrush", "Rotate 180\xC2\xB0", scNone, 0, 0, 0, 0},
    {"miRotateBrushFree", "miBrush", "Rotate freely", scNone, 0, 0, 0, 0},
    {"miBendBrush", "miBrush", "Bend", scNone, 0, 0, 0, 0},
    {"miBendBrushVertical", "miBendBrush", "Horizontal", scNone, 0, 0, 0, 0},
    {"miBendBrushHorizontal", "miBendBrush", "Vertical", scNone, 0, 0, 0, 0},
    {"miMirrorBrushHorizontal", "miBrush", "Mirror horizontally", 'X', 0, 0, 0, 0},
    {"miMirrorBrushVertical", "miBrush", "Mirror vertically", 'Y', 0, 0, 0, 0},
    {"", "miBrush", "-", scNone, mifSeparator, 0, 0, 0},
    {"miHalveBrushSizeX", "miBrush", "Halve size X", scNone, 0, 0, 0, 0},
    {"miHalveBrushSizeY", "miBrush", "Halve size Y", scNone, 0, 0, 0, 0},
    {"miHalveBrushSizeXAndY", "miBrush", "Halve size X and Y", 'H', 0, 0, 0, 0},
    {"miDoubleBrushSizeX", "miBrush", "Double size X", scShift | 'X', 0, 0, 0, 0},
    {"miDoubleBrushSizeY", "miBrush", "Double size Y", scShift | 'Y', 0, 0, 0, 0},
    {"miDoubleBrushSizeXAndY", "miBrush", "Double size X and Y", scShift | 'H', 0, 0, 0, 0},
    {"", "miBrush", "-", scNone, mifSeparator, 0, 0, 0},
    {"miAddBrushOutline", "miBrush", "Outline", 'O', 0, 0, 0, 0},
    {"miAddBrushOutlineAndWipe", "miBrush", "Outline and wipe", scAlt | 'O', 0, 0, 0, 0},
    {"miAddBrushInlineStroke", "miBrush", "Inline stroke", scNone, 0, 0, 0, 0},
    {"miAddBrushInlineStrokeAndWipe", "miBrush", "Inline stroke and wipe", scNone, 0, 0, 0, 0},
    {"miShadeBrushUp", "miBrush", "Shade up", scNone, 0, 0, 0, 0},
    {"miShadeBrushDown", "miBrush", "Shade down", scNone, 0, 0, 0, 0},
    {"miShrinkBrush", "miBrush", "Shrink", scNone, 0, 0, 0, 0},
    {"miMakeBrushSingleColored", "miBrush", "Make single-colored", scShift | 'D', 0, 0, 0, 0},
    {"miMinimizeBrush", "miBrush", "Minimize", scNone, 0, 0, 0, 0},
    {"", "miBrush", "-", scNone, mifSeparator, 0, 0, 0},
    {"miGrabFrameAsBrush", "miBrush", "Grab frame as brush", scCtrl | 'A', 0, 0, 0, 0},
    {"miAnimBrushSettings", "miBrush", "Animated brush settings...", 'A', 0, 0, 0, 0},
    {"miAnimBrushNextFrame", "miBrush", "Next brush frame", '8', 0, 0, 0, 0},
    {"miAnimBrushPreviousFrame", "miBrush", "Previous brush frame", '7', 0, 0, 0, 0},
    {"miAnimBrushFirstFrame", "miBrush", "First brush frame", scShift | '7', 0, 0, 0, 0},
    {"miAnimBrushLastFrame", "miBrush", "Last brush frame", scShift | '8', 0, 0, 0, 0},
    {"miGrabAllFramesAsBrush", "miBrush", "Grab selected frames as animated brush", scNone, 0, 0, 0, 0},
    {"miLoadAnimBrush", "miBrush", "Load animated brush...", scNone, 0, 0, 0, 0},
    {"miSaveAnimBrush", "miBrush", "Save animated brush...", scNone, 0, 0, 0, 0},
    {"", "miBrush", "-", scNone, mifSeparator, 0, 0, 0},
    {"miChangeBrushTransparentColor", "miBrush", "Transparent color...", scNone, 0, 0, 0, 0},
    {"miCurrentBackgroundColorAsBrushTransparentColor", "miBrush", "Background color as transparent color", scNone, 0, 0, 0, 0},
    {"miRemoveBrushAlpha", "miBrush", "Remove alpha", scNone, 0, 0, 0, 0},
    {"", "miBrush", "-", scNone, mifSeparator, 0, 0, 0},
    {"miLoadBrush", "miBrush", "&Load brush...", scNone, 0, 0, 0, 0},
    {"miSaveBrush", "miBrush", "&Save brush...", scNone, 0, 0, 0, 0},
    {"miPaintModePaint", "miPaintMode", "Paint", vkF2, mifCheckable|mifChecked, 2, 0, 0},
    {"miPaintModeErase", "miPaintMode", "Erase", vkF3, mifCheckable, 2, 0, 0},
    {"miPaintModeSelection", "miPaintMode", "Selection", vkF4, mifCheckable, 2, 0, 0},
    {"miPaintModeHalftone", "miPaintMode", "Halftone", vkF5, mifCheckable, 2, 0, 0},
    {"miPaintModeColorize", "miPaintMode", "Colorize", vkF6, mifCheckable, 2, 0, 0},
    {"miPaintModeTranslucent", "miPaintMode", "Translucent", vkF7, mifCheckable, 2, 0, 0},
    {"miPaintModeShade", "miPaintMode", "Shade", vkF8, mifCheckable, 2, 0, 0},
    {"miPaintModeMultiShade", "miPaintMode", "Multi-shade", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeSingleColor", "miPaintMode", "Single color", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeReplace", "miPaintMode", "Replace", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeGray", "miPaintMode", "Gray", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeDifference", "miPaintMode", "Difference", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeInvert", "miPaintMode", "Invert", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeBrighten", "miPaintMode", "Brighten", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeShiftHue", "miPaintMode", "Shift hue", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeSaturation", "miPaintMode", "Saturation", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeBlendHue", "miPaintMode", "Hue", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeColorCycle", "miPaintMode", "Color cycle", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeRubthrough", "miPaintMode", "Rub through", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeSmear", "miPaintMode", "Smear", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeBlend", "miPaintMode", "Blend", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeFormula", "miPaintMode", "Formula", scNone, mifCheckable, 2, 0, 0},
    {"", "miPaintMode", "-", scNone, mifSeparator, 0, 0, 0},
    {"miPaintModeHighPass", "miPaintMode", "High pass", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeSoften", "miPaintMode", "Soften", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeSoftenMore", "miPaintMode", "Soften more", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeLightEdgesSE", "miPaintMode", "Light edges SE", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeLightEdgesNW", "miPaintMode", "Light edges NW", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeEmboss1", "miPaintMode", "Emboss", scNone, mifCheckable, 2, 0, 0},
    {"miPaintModeEmboss2", "miPaintMode", "Emboss 2", scNone, mifCheckable, 2, 0, 0},
    {"miNumberOfFrames", "miFrame", "Number of frames...", scNone, 0, 0, 0, 0},
    {"miInsertFrame", "miFrame", "Insert frame", vkInsert, 0, 0, 0, 0},
    {"miInsertEmptyFrame", "miFrame", "Insert empty frame", scNone, 0, 0, 0, 0},
    {"miInsertFrames", "miFrame", "Insert frames...", scNone, 0, 0, 0, 0},
    {"miDeleteFrame", "miFrame", "Delete frame", scCtrl | vkDelete, 0, 0, 0, 0},
    {"miDeleteFrames", "miFrame", "Delete frames...", scNone, 0, 0, 0, 0},
    {"miClearFrame", "miFrame", "Clear frame", vkDelete, 0, 0, 0, 0},
    {"miClearFrameRanges", "miFrame", "Clear frames...", scNone, 0, 0, 0, 0},
    {"miRevertFrames", "miFrame", "Reverse frames...", scNone, 0, 0, 0, 0},
    {"", "miFrame", "-", scNone, mifSeparator, 0, 0, 0},
    {"miEnableSpareFrame", "miFrame", "Copy to spare frame", scCtrl | 'J', 0, 0, 0, 0},
    {"miSpareFrame", "miFrame", "Spare frame", scNone, 0, 0, 0, 0},
    {"miFrameToSpareFrame", "miSpareFrame", "Frame to spare frame", scAlt | 'J', 0, 0, 0, 0},
    {"miFrameSwapSpareFrame", "miSpareFrame", "Swap with spare frame", 'J', 0, 0, 0, 0},
    {"miDeleteSpareFrame", "miSpareFrame", "Delete spare frame", scNone, 0, 0, 0, 0},
    {"", "miFrame", "-", scNone, mifSeparator, 0, 0, 0},
    {"miResizeFrame", "miFrame", "Resize canvas...", scNone, 0, 0, 0, 0},
    {"miCropToSelection", "miFrame", "Crop to selection", scNone, 0, 0, 0, 0},
    {"miRotateCanvas90Ccw", "miFrame", "Rotate canvas 90\xC2\xB0 counterclockwise", scNone, 0, 0, 0, 0},
    {"miRotateCanvas90Cw", "miFrame", "Rotate canvas 90\xC2\xB0 clockwise", scNone, 0, 0, 0, 0},
    {"miRotateCanvas180", "miFrame", "Rotate canvas 180\xC2\xB0", scNone, 0, 0, 0, 0},
    {"miFlipCanvasHorizontal", "miFrame", "Flip canvas horizontally", scNone, 0, 0, 0, 0},
    {"miFlipCanvasVertical", "miFrame", "Flip canvas vertically", scNone, 0, 0, 0, 0},
    {"", "miFrame", "-", scNone, mifSeparator, 0, 0, 0},
    {"miTurnIntoAnimation", "miFrame", "Turn into animation", scNone, 0, 0, 0, 0},
    {"miCreate3dAnimation", "miFrame", "Create 3-D animation...", scNone, 0, 0, 0, 0},
    {"miPlayAnimationForward", "miAnimation", "Play forward", '5', 0, 0, 0, 0},
    {"miPlayAnimationBackward", "miAnimation", "Play backward", scShift | '5', 0, 0, 0, 0},
    {"miPlayAnimationPingPong", "miAnimation", "Play ping-pong", '6', 0, 0, 0, 0},
    {"miLoopAnimationForward", "miAnimation", "Loop forward", '4', 0, 0, 0, 0},
    {"miLoopBackward", "miAnimation", "Loop backward", scShift | '4', 0, 0, 0, 0},
    {"miStopAnimation", "miAnimation", "Stop", scNone, 0, 0, 0, 0},
    {"", "miAnimation", "-", scNone, mifSeparator, 0, 0, 0},
    {"miFirstFrame", "miAnimation", "First frame", scShift | '1', 0, 0, 0, 0},
    {"miPreviousFrame", "miAnimation", "Previous frame", '1', 0, 0, 0, 0},
    {"miNextFrame", "miAnimation", "Next frame", '2', 0, 0, 0, 0},
    {"miLastFrame", "miAnimation", "Last frame", scShift | '2', 0, 0, 0, 0},
    {"", "miAnimation", "-", scNone, mifSeparator, 0, 0, 0},
    {"miPreviousKeyFrame", "miAnimation", "Previous key frame", scAlt | '1', 0, 0, 0, 0},
    {"miNextKeyFrame", "miAnimation", "Next key frame", scAlt | '2', 0, 0, 0, 0},
    {"miGotoMainKeyFrame", "miAnimation", "Main key frame", scAlt | '3', 0, 0, 0, 0},
    {"miToggleKeyFrame", "miAnimation", "Toggle key frame", scAlt | '4', 0, 0, 0, 0},
    {"", "miAnimation", "-", scNone, mifSeparator, 0, 0, 0},
    {"miMarkStart", "miAnimation", "Mark playback start", '9', 0, 0, 0, 0},
    {"miMarkEnd", "miAnimation", "Mark playback end", '0', 0, 0, 0, 0},
    {"miLimitNavigation", "miAnimation", "Limit navigation to playback range", scNone, mifCheckable, 0, 0, 0},
    {"miAutoRewind", "miAnimation", "Rewind after playback", scNone, mifCheckable, 0, 0, 0},
    {"miNewAnimationLayer", "miLayers", "New animation layer", scCtrl | scShift | 'N', 0, 0, 0, 0},
    {"miNewSingleImageLayer", "miLayers", "New image layer", scNone, 0, 0, 0, 0},
    {"miNewLayerGroup", "miLayers", "New layer group", scNone, 0, 0, 0, 0},
    {"", "miLayers", "-", scNone, mifSeparator, 0, 0, 0},
    {"miEditLayerProperties", "miLayers", "Properties...", scNone, 0, 0, 0, 0},
    {"miDeleteLayer", "miLayers", "Delete", scNone, 0, 0, 0, 0},
    {"miDuplicateLayer", "miLayers", "Duplicate", scNone, 0, 0, 0, 0},
    {"", "miLayers", "-", scNone, mifSeparator, 0, 0, 0},
    {"miMergeLayerDown", "miLayers", "Merge down", scNone, 0, 0, 0, 0},
    {"miMergeWithLayerBelow", "miLayers", "Merge with layer below", scNone, 0, 0, 0, 0},
    {"miMergeSelectedLayers", "miLayers", "Merge selected layers", scNone, 0, 0, 0, 0},
    {"miFlattenVisibleLayers", "miLayers", "Flatten visible layers", scNone, 0, 0, 0, 0},
    {"", "miLayers", "-", scNone, mifSeparator, 0, 0, 0},
    {"miAlphaLayerEnabled", "miLayers", "Alpha plane", scNone, mifCheckable, 0, 0, 0},
    {"miLoadColorPalette", "miColors", "Load palette...", scNone, 0, 0, 0, 0},
    {"miSaveColorPalette", "miColors", "Save palette...", scNone, 0, 0, 0, 0},
    {"miResetColorPaletteToDefault", "miColors", "Reset palette to default", scNone, 0, 0, 0, 0},
    {"miGenerateColorPalette", "miColors", "Generate palette...", scNone, 0, 0, 0, 0},
    {"", "miColors", "-", scNone, mifSeparator, 0, 0, 0},
    {"miEditGradients", "miColors", "Gradients...", 'Q', 0, 0, 0, 0},
    {"", "miColors", "-", scNone, mifSeparator, 0, 0, 0},
    {"miGetColorPalettefromBrush", "miColors", "Palette from brush", scNone, 0, 0, 0, 0},
    {"miImportColorsfromBrush", "miColors", "Import colors from brush...", scNone, 0, 0, 0, 0},
    {"miRemapColors", "miColors", "Remap", scNone, 0, 0, 0, 0},
    {"miRemapFrameRangeColors", "miRemapColors", "Frames to palette...", scNone, 0, 0, 0, 0},
    {"miRemapFramesToGradient", "miRemapColors", "Frames to gradient...", scNone, 0, 0, 0, 0},
    {"miResampleFrameColors", "miRemapColors", "Frames with dithering...", scNone, 0, 0, 0, 0},
    {"miRemapColorsOfBrush", "miRemapColors", "Brush to palette", scCtrl | 'R', 0, 0, 0, 0},
    {"miRemapColorsOfBrushToGradient", "miRemapColors", "Brush to gradient", scNone, 0, 0, 0, 0},
    {"miSwapColors", "miColors", "Swap", scNone, 0, 0, 0, 0},
    {"miSwapForegrondBackgroundColorPixels", "miSwapColors", "Foreground and background pixels", scNone, 0, 0, 0, 0},
    {"miSwapFgBgColorsOfBrush", "miSwapColors", "Foreground and background in brush", scNone, 0, 0, 0, 0},
    {"", "miColors", "-", scNone, mifSeparator, 0, 0, 0},
    {"miCountColorsUsed", "miColors", "Count colors used...", scNone, 0, 0, 0, 0},
    {"miReduceColors", "miColors", "Reduce colors...", scNone, 0, 0, 0, 0},
    {"miRemoveDuplicateColorsByBlacken", "miColors", "Remove duplicate colors (blacken)", scNone, 0, 0, 0, 0},
    {"miRemoveDuplicateColorsByCompacting", "miColors", "Remove duplicate colors (compact)", scNone, 0, 0, 0, 0},
    {"miRemoveUnusedColorsByBlacken", "miColors", "Remove unused colors (blacken)", scNone, 0, 0, 0, 0},
    {"miRemoveUnusedColorsByCompact", "miColors", "Remove unused colors (compact)", scNone, 0, 0, 0, 0},
    {"miChangeColorChannelBits", "miColors", "Color channel bits...", scNone, 0, 0, 0, 0},
    {"", "miColors", "-", scNone, mifSeparator, 0, 0, 0},
    {"miColorConstraintSettings", "miColors", "Color constraints...", scNone, 0, 0, 0, 0},
    {"miToggleColorConstraintsIndication", "miColors", "Show color constraint violations", scCtrl | 'G', mifCheckable, 0, 0, 0},
    {"miSelectAll", "miSelection", "Select &all", scCtrl | 'A', 0, 0, 0, 0},
    {"miSelectNone", "miSelection", "Select &none", scCtrl | 'D', 0, 0, 0, 0},
    {"miInvertSelection", "miSelection", "&Invert", scNone, 0, 0, 0, 0},
    {"miSelectCurrentForegroundColor", "miSelection", "Select foreground color", scNone, 0, 0, 0, 0},
    {"miSelectNonTransparent", "miSelection", "Select non-transparent", scNone, 0, 0, 0, 0},
    {"miModifySelection", "miSelection", "Modify", scNone, 0, 0, 0, 0},
    {"miGrowSelection", "miModifySelection", "Grow...", scNone, 0, 0, 0, 0},
    {"miShrinkSelection", "miModifySelection", "Shrink...", scNone, 0, 0, 0, 0},
    {"miSelectionInsideBorder", "miModifySelection", "Inside border...", scNone, 0, 0, 0, 0},
    {"miSelectionOutsideBorder", "miModifySelection", "Outside border...", scNone, 0, 0, 0, 0},
    {"", "miSelection", "-", scNone, mifSeparator, 0, 0, 0},
    {"miLoadSelection", "miSelection", "Load selection...", scNone, 0, 0, 0, 0},
    {"miSaveSelection", "miSelection", "Save selection...", scNone, 0, 0, 0, 0},
    {"", "miSelection", "-", scNone, mifSeparator, 0, 0, 0},
    {"miShowMaskSelection", "miSelection", "Show selection", scNone, mifCheckable, 0, 0, 0},
    {"miPatternDrawSettings", "miProcessing", "Pattern drawing settings...", scNone, 0, 0, 0, 0},
    {"miEnablePatternDrawing", "miProcessing", "Pattern drawing", scNone, mifCheckable, 0, 0, 0},
    {"miShowPatternBorderGrid", "miProcessing", "Show pattern repeat grid", scNone, mifCheckable, 0, 0, 0},
    {"", "miProcessing", "-", scNone, mifSeparator, 0, 0, 0},
    {"miStereoDrawSettings", "miProcessing", "Stereo drawing settings...", scNone, 0, 0, 0, 0},
    {"miEnableStereoDrawingMode", "miProcessing", "Stereo drawing", scNone, mifCheckable, 0, 0, 0},
    {"miDisable3DStereoDrawing", "miEnableStereoDrawingMode", "Off", scNone, mifCheckable|mifChecked, 90, 0, 0},
    {"miEnableStereoDrawingCopy", "miEnableStereoDrawingMode", "Copy", scCtrl | scAlt | 'U', mifCheckable, 90, 0, 0},
    {"miEnableStereoDrawingSmartCopy", "miEnableStereoDrawingMode", "Smart copy", scCtrl | scAlt | 'H', mifCheckable, 90, 0, 0},
    {"miEnableStereoDrawingClone", "miEnableStereoDrawingMode", "Clone", scCtrl | scAlt | 'J', mifCheckable, 90, 0, 0},
    {"miEnable3DView", "miProcessing", "3-D view", scNone, mifCheckable, 0, 0, 0},
    {"miDisable3DView", "miEnable3DView", "Off", scNone, mifCheckable|mifChecked, 91, 0, 0},
    {"miEnable3DAnaglyphView", "miEnable3DView", "Red/cyan anaglyph", scCtrl | scAlt | 'K', mifCheckable, 91, 0, 0},
    {"miEnable3DHorizontalInterlaceView", "miEnable3DView", "Horizontal interlace", scCtrl | scAlt | 'G', mifCheckable, 91, 0, 0},
    {"miCreate3dProjectCopy", "miProcessing", "Create 3-D project copy", scNone, 0, 0, 0, 0},
    {"miTurnProjectIntoTileMaps", "miTileMapping", "Turn project into tile maps...", scNone, 0, 0, 0, 0},
    {"miShowTilePaletteWindow", "miTileMapping", "Show tile palette", scNone, 0, 0, 0, 0},
    {"miShowTileNumbers", "miTileMapping", "Tile numbers", scNone, 0, 0, 0, 0},
    {"miShowNoTileNumbers", "miShowTileNumbers", "None", scNone, mifCheckable|mifChecked, 3, 0, 0},
    {"miShowAllTileNumbers", "miShowTileNumbers", "All", scAlt | 'D', mifCheckable, 3, 0, 0},
    {"miShowTileNumbersForDuplicates", "miShowTileNumbers", "Duplicates", scNone, mifCheckable, 3, 0, 0},
    {"miShowTileNumbersForTilesInBrush", "miShowTileNumbers", "Tiles in brush", scNone, mifCheckable, 3, 0, 0},
    {"miShowTileNumbersForMirroredTiles", "miShowTileNumbers", "Mirrored tiles", scNone, mifCheckable, 3, 0, 0},
    {"mitmSplitter1", "miTileMapping", "-", scNone, mifSeparator, 0, 0, 0},
    {"miRemoveEmptyTiles", "miTileMapping", "Remove empty tiles", scNone, 0, 0, 0, 0},
    {"miRemoveDuplicateTiles", "miTileMapping", "Remove duplicate tiles", scNone, 0, 0, 0, 0},
    {"miRemoveUnusedTiles", "miTileMapping", "Remove unused tiles", scNone, 0, 0, 0, 0},
    {"miOptimizeTiles", "miTileMapping", "Optimize tiles", scNone, 0, 0, 0, 0},
    {"miRenderTileMap", "miTileMapping", "Render tile map", scNone, mifHidden, 0, 0, 0},
    {"miDebugCheckTileMapConsistency", "miTileMapping", "Check consistency after changes", scNone, mifCheckable|mifHidden, 0, 0, 0},
    {"mitmSplitter2", "miTileMapping", "-", scNone, mifSeparator, 0, 0, 0},
    {"miTileMapingSettings", "miTileMapping", "Tile-mapping settings...", scNone, 0, 0, 0, 0},
    {"miConnectedTileMapProjects", "miTileMapping", "Connected projects...", scNone, 0, 0, 0, 0},
    {"miLoadDependentTileMapProjects", "miTileMapping", "Load connected projects", scNone, 0, 0, 0, 0},
    {"miTurnIntoNonTileMapProject", "miTileMapping", "Turn into plain project...", scNone, 0, 0, 0, 0},
    {"mitmSplitter3", "miTileMapping", "-", scNone, mifSeparator, 0, 0, 0},
    {"miImportTiles", "miTileMapping", "Import tiles...", scNone, 0, 0, 0, 0},
    {"miExportTiles", "miTileMapping", "Export tiles...", scNone, 0, 0, 0, 0},
    {"mitmSplitter4", "miTileMapping", "-", scNone, mifSeparator, 0, 0, 0},
    {"miTileMapDataExport", "miTileMapping", "Export map data...", scNone, 0, 0, 0, 0},
    {"miShowHome", "miOptions", "Home screen", scNone, mifCheckable, 0, 0, 0},
    {"", "miOptions", "-", scNone, mifSeparator, 0, 0, 0},
    {"miShowAnimationWindow", "miOptions", "Animation window", scNone, mifCheckable, 0, 0, 0},
    {"miShowPaletteWindow", "miOptions", "Palette window", scNone, mifCheckable, 0, 0, 0},
    {"miShowLayerWindow", "miOptions", "Layers window", scNone, mifCheckable, 0, 0, 0},
    {"miShowBrushContainer", "miOptions", "Brush container", scNone, mifCheckable, 0, 0, 0},
    {"miShowToolOptions", "miOptions", "Tool options", scNone, mifCheckable, 0, 0, 0},
    {"miCenterOnPlayback", "miOptions", "Center animation window on playback", scNone, mifCheckable, 0, 0, 0},
    {"", "miOptions", "-", scNone, mifSeparator, 0, 0, 0},
    {"miWindowLayouts", "miOptions", "Window layouts", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout1", "miWindowLayouts", "Layout 1", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout2", "miWindowLayouts", "Layout 2", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout3", "miWindowLayouts", "Layout 3", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout4", "miWindowLayouts", "Layout 4", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout5", "miWindowLayouts", "Layout 5", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout6", "miWindowLayouts", "Layout 6", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout7", "miWindowLayouts", "Layout 7", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout8", "miWindowLayouts", "Layout 8", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout9", "miWindowLayouts", "Layout 9", scNone, 0, 0, 0, 0},
    {"miUseWindowLayout10", "miWindowLayouts", "Layout 10", scNone, 0, 0, 0, 0},
    {"", "miWindowLayouts", "-", scNone, mifSeparator, 0, 0, 0},
    {"miReloadWorkspace", "miWindowLayouts", "Reload layout", scNone, 0, 0, 0, 0},
    {"miSaveWindowLayout", "miWindowLayouts", "Save layout", scNone, 0, 0, 0, 0},
    {"miSaveWindowLayoutAs", "miWindowLayouts", "Save layout as...", scNone, 0, 0, 0, 0},
    {"miWindowLayoutSettings", "miWindowLayouts", "Manage layouts...", scNone, 0, 0, 0, 0},
    {"miSetDefaultWindowLayout", "miWindowLayouts", "Default arrangement", scNone, 0, 0, 0, 0},
    {"", "miOptions", "-", scNone, mifSeparator, 0, 0, 0},
    {"miZoomGrid", "miOptions", "Drawing grid", scNone, 0, 0, 0, 0},
    {"miShowZoomGrid", "miZoomGrid", "Show grid", scAlt | 'G', mifCheckable, 0, 0, 0},
    {"miAdjustZoomgrid", "miZoomGrid", "Grid settings...", scNone, 0, 0, 0, 0},
    {"miSymmetryMode", "miOptions", "Symmetry", scShift | 'G', mifCheckable, 0, 0, 0},
    {"miDisplaySettings", "miOptions", "Display settings...", scNone, 0, 0, 0, 0},
    {"", "miOptions", "-", scNone, mifSeparator, 0, 0, 0},
    {"miKeyboradShortCuts", "miOptions", "Keyboard shortcuts...", scNone, 0, 0, 0, 0},
    {"shortcutFindShortcuts", "miOptions", "Find shortcut...", scCtrl | scShift | 'P', 0, 0, 0, 0},
    {"miPreferences", "miOptions", "Preferences...", scNone, 0, 0, 0, 0},
    {"miHelpContents", "miHelp", "&Contents", scNone, 0, 0, 0, 0},
    {"miSearchHelp", "miHelp", "&Search", scNone, 0, 0, 0, 0},
    {"", "miHelp", "-", scNone, mifSeparator, 0, 0, 0},
    {"miSupport", "miHelp", "Support", scNone, 0, 0, 0, 0},
    {"miTutorialVideos", "miHelp", "Tutorial videos", scNone, 0, 0, 0, 0},
    {"miNews", "miHelp", "News", scNone, 0, 0, 0, 0},
    {"", "miHelp", "-", scNone, mifSeparator, 0, 0, 0},
    {"miAboutProgram", "miHelp", "&About", scNone, 0, 0, 0, 0},
    {"shortCutsTools", "miOtherShortcuts", "Tools", scNone, 0, 0, 0, 0},
    {"shortCutPaintContinuous", "shortCutsTools", "Paint continuous", 'D', 0, 0, 0, 0},
    {"shortCutPaintDotted", "shortCutsTools", "Paint dotted", 'S', 0, 0, 0, 0},
    {"shortCutAirBrush", "shortCutsTools", "Airbrush", scNone, 0, 0, 0, 0},
    {"shortCutDrawLine", "shortCutsTools", "Draw line", 'V', 0, 0, 0, 0},
    {"shortCutDrawCurve", "shortCutsTools", "Draw curve", scNone, 0, 0, 0, 0},
    {"shortCutDrawPolygon", "shortCutsTools", "Draw polygon", scNone, 0, 0, 0, 0},
    {"shortCutDrawFilledPolygon", "shortCutsTools", "Draw filled polygon", scNone, 0, 0, 0, 0},
    {"shortCutDrawRectangle", "shortCutsTools", "Draw rectangle", 'R', 0, 0, 0, 0},
    {"shortCutDrawFilledRectangle", "shortCutsTools", "Draw filled rectangle", scShift | 'R', 0, 0, 0, 0},
    {"shortCutDrawOval", "shortCutsTools", "Draw oval", 'C', 0, 0, 0, 0},
    {"shortCutDrawFilledOval", "shortCutsTools", "Draw filled oval", scShift | 'C', 0, 0, 0, 0},
    {"shortCutPickBrushRectangleSelection", "shortCutsTools", "Pick brush rectangle selection", 'B', 0, 0, 0, 0},
    {"shortCutPickBrushPolygonSelection", "shortCutsTools", "Pick brush polygon selection", scAlt | 'B', 0, 0, 0, 0},
    {"shortCutPickBrushMagicWand", "shortCutsTools", "Pick brush magic wand", scCtrl | 'M', 0, 0, 0, 0},
    {"shortCutFloodFill", "shortCutsTools", "Flood fill", 'F', 0, 0, 0, 0},
    {"shortCutTextBrushTool", "shortCutsTools", "Text brush tool", 'T', 0, 0, 0, 0},
    {"shortCutPipetteTool", "shortCutsTools", "Pipette tool", vkOemComma, 0, 0, 0, 0},
    {"shortCutMoveCanvas", "shortCutsTools", "Move canvas", scAlt | 'N', 0, 0, 0, 0},
    {"miCrop", "shortCutsTools", "Crop", scShift | 'W', 0, 0, 0, 0},
    {"shortCutMovePixelSelection", "shortCutsTools", "Move pixel selection", 'V', 0, 0, 0, 0},
    {"shortCutZoomTool", "shortCutsTools", "Zoom tool", 'M', 0, 0, 0, 0},
    {"shortCutRectangularSelection", "shortCutsTools", "Rectangular selection", 'M', 0, 0, 0, 0},
    {"shortCutOvalSelection", "shortCutsTools", "Oval selection", 'M', 0, 0, 0, 0},
    {"shortCutPolygonSelection", "shortCutsTools", "Polygon selection", scNone, 0, 0, 0, 0},
    {"shortCutMagicWandSelection", "shortCutsTools", "Magic wand selection", scNone, 0, 0, 0, 0},
    {"shortCutToggleSelection", "shortCutsTools", "Toggle selection", scAlt | 'M', 0, 0, 0, 0},
    {"shortCutQuickSelectionTool", "shortCutsTools", "Quick selection tool", 'E', 0, 0, 0, 0},
    {"shortCutTileSelectionTool", "shortCutsTools", "Tile selection tool", 'I', 0, 0, 0, 0},
    {"shortCutSetSymmetryCenterTool", "shortCutsTools", "Set symmetry center tool", scShift | 'P', 0, 0, 0, 0},
    {"shortCutPickStencilFromCanvas", "shortCutsTools", "Pick stencil from canvas", scNone, 0, 0, 0, 0},
    {"shortCutPickLayerTool", "shortCutsTools", "Pick layer tool", scShift | 'T', 0, 0, 0, 0},
    {"shortCutTemporaryPipette", "shortCutsTools", "Temporary pipette", scAlt | vkAlt, 0, 0, 0, 0},
    {"shortCutTemporaryLayerMover", "shortCutsTools", "Temporary layer mover", scCtrl | vkCtrl, 0, 0, 0, 0},
    {"shortCutTemporaryCanvasMover", "shortCutsTools", "Temporary canvas mover", vkSpace, 0, 0, 0, 0},
    {"shortCutTemporaryRelativeZoomTool", "shortCutsTools", "Temporary relative zoom tool", scCtrl | vkSpace, 0, 0, 0, 0},
    {"shortCutsToolOptions", "miOtherShortcuts", "Tool options", scNone, 0, 0, 0, 0},
    {"shortCutAntiAlias", "shortCutsToolOptions", "Anti-aliasing", scAlt | 'A', 0, 0, 0, 0},
    {"shortCutGridSnap", "shortCutsToolOptions", "Grid snap", 'G', 0, 0, 0, 0},
    {"shortCutToggleMagicWandSelctionIsolated", "shortCutsToolOptions", "Toggle isolated magic wand selection", scNone, 0, 0, 0, 0},
    {"shortcutTogglePolygonSelectionAutoClose", "shortCutsToolOptions", "Toggle polygon selection auto close", scNone, 0, 0, 0, 0},
    {"shortCutToggleExtendedSelectionShapeEditMode", "shortCutsToolOptions", "Toggle extended selection shape edit mode", scNone, 0, 0, 0, 0},
    {"shortCutToggleRelativeZoomMode", "shortCutsToolOptions", "Toggle relative zoom mode", scNone, 0, 0, 0, 0},
    {"shortCutToggleExtendedEditMode", "shortCutsToolOptions", "Toggle extended edit mode", scNone, 0, 0, 0, 0},
    {"shortCutToggleFilledShapeToolExtendedEditMode", "shortCutsToolOptions", "Toggle filled shape tool extended edit mode", scNone, 0, 0, 0, 0},
    {"shortcutNextFillMode", "shortCutsToolOptions", "Next fill mode", scNone, 0, 0, 0, 0},
    {"shortcutPreviousFillMode", "shortCutsToolOptions", "Previous fill mode", scNone, 0, 0, 0, 0},
    {"shortcutToggleFloodFillIsolationMode", "shortCutsToolOptions", "Toggle flood fill isolation mode", scNone, 0, 0, 0, 0},
    {"shortCutTogglePixelPerfectDrawing", "shortCutsToolOptions", "Toggle pixel perfect drawing", scNone, 0, 0, 0, 0},
    {"shortCutToggleEvenLineStepping", "shortCutsToolOptions", "Toggle even line stepping", scNone, 0, 0, 0, 0},
    {"shortCutIncreaseSprayPaintPressure", "shortCutsToolOptions", "Increase spray paint pressure", scNone, 0, 0, 0, 0},
    {"shortCutDecreaseSprayPaintPressure", "shortCutsToolOptions", "Decrease spray paint pressure", scNone, 0, 0, 0, 0},
    {"shortCutIncreaseSprayPaintRadius", "shortCutsToolOptions", "Increase spray paint radius", scNone, 0, 0, 0, 0},
    {"shortCutDecreaseSprayPaintRadius", "shortCutsToolOptions", "Decrease spray paint radius", scNone, 0, 0, 0, 0},
    {"shortCutToggleBrushTipSizeOnPressure", "shortCutsToolOptions", "Toggle brush tip size on pressure", scNone, 0, 0, 0, 0},
    {"shortCutLockPressure", "shortCutsToolOptions", "Lock pressure", vkF4, 0, 0, 0, 0},
    {"shortCutSimulateRightMouseButton", "shortCutsToolOptions", "Simulate right mouse button", scNone, 0, 0, 0, 0},
    {"shortCutClearStencil", "shortCutsToolOptions", "Clear stencil", scNone, 0, 0, 0, 0},
    {"shortCutInvertStencil", "shortCutsToolOptions", "Invert stencil", scNone, 0, 0, 0, 0},
    {"shortcutApplyColorSelectionToStencil", "shortCutsToolOptions", "Apply color selection to stencil", scNone, 0, 0, 0, 0},
    {"shortcutApplyStencilToColorSelection", "shortCutsToolOptions", "Apply stencil to color selection", scNone, 0, 0, 0, 0},
    {"shortCutsOperations", "miOtherShortcuts", "Operations", scNone, 0, 0, 0, 0},
    {"shortCutCancelOperation", "shortCutsOperations", "Cancel operation", scNone, 0, 0, 0, 0},
    {"shortCutFinishOperation", "shortCutsOperations", "Finish operation", scNone, 0, 0, 0, 0},
    {"shortCutRemoveFloatingObject", "shortCutsOperations", "Remove floating object", scNone, 0, 0, 0, 0},
    {"shortCutToggleObjectTransformationHandles", "shortCutsOperations", "Toggle object transformation handles", scNone, 0, 0, 0, 0},
    {"shortCutMoveObjectLeft", "shortCutsOperations", "Move object left", scNone, 0, 0, 0, 0},
    {"shortCutMoveObjectRight", "shortCutsOperations", "Move object right", scNone, 0, 0, 0, 0},
    {"shortCutMoveObjectUp", "shortCutsOperations", "Move object up", scNone, 0, 0, 0, 0},
    {"shortCutMoveObjectDown", "shortCutsOperations", "Move object down", scNone, 0, 0, 0, 0},
    {"shortCutMoveObjectLeft10px", "shortCutsOperations", "Move object left 10 pixels", scNone, 0, 0, 0, 0},
    {"shortCutMoveObjectRight10px", "shortCutsOperations", "Move object right 10 pixels", scNone, 0, 0, 0, 0},
    {"shortCutMoveObjectUp10px", "shortCutsOperations", "Move object up 10 pixels", scNone, 0, 0, 0, 0},
    {"shortCutMoveObjectDown10px", "shortCutsOperations", "Move object down 10 pixels", scNone, 0, 0, 0, 0},
    {"shortCutRotateObjectClockwise", "shortCutsOperations", "Rotate object clockwise", scNone, 0, 0, 0, 0},
    {"shortCutRotateObjectCounterClockwise", "shortCutsOperations", "Rotate object counterclockwise", scNone, 0, 0, 0, 0},
    {"shortCutRotateObjectClockwise5", "shortCutsOperations", "Rotate object clockwise by 5 degrees", scNone, 0, 0, 0, 0},
    {"shortCutRotateObjectCounterClockwise5", "shortCutsOperations", "Rotate object counterclockwise by 5 degrees", scNone, 0, 0, 0, 0},
    {"shortCutUndoAll", "shortCutsOperations", "Undo all", scCtrl | 'U', 0, 0, 0, 0},
    {"shortCutRedoAll", "shortCutsOperations", "Redo all", scCtrl | 'I', 0, 0, 0, 0},
    {"shortCutsBrush", "miOtherShortcuts", "Brush", scNone, 0, 0, 0, 0},
    {"shortCutIncreaseBrushSize", "shortCutsBrush", "Increase brush size", scShift | vkOemPlus, 0, 0, 0, 0},
    {"shortCutDecreaseBrushSize", "shortCutsBrush", "Decrease brush size", scShift | vkOemMinus, 0, 0, 0, 0},
    {"shortCut1x1BrushRound", "shortCutsBrush", "Round 1x1 brush", vkOemPeriod, 0, 0, 0, 0},
    {"shortCut1x1BrushSquare", "shortCutsBrush", "Square 1x1 brush", scShift | vkOemPeriod, 0, 0, 0, 0},
    {"shortCutRound2x2Brush", "shortCutsBrush", "Round 2x2 brush", scNone, 0, 0, 0, 0},
    {"shortCutRound3x3Brush", "shortCutsBrush", "Round 3x3 brush", scNone, 0, 0, 0, 0},
    {"shortCutSelectCurrentShapeBrushTip", "shortCutsBrush", "Select current shape brush tip", scNone, 0, 0, 0, 0},
    {"shortCutSendBrushToContainer", "shortCutsBrush", "Send brush to container", scNone, 0, 0, 0, 0},
    {"shortCutSendBrushToContainerAfterFocused", "shortCutsBrush", "Send brush to container after focused", scNone, 0, 0, 0, 0},
    {"shortCutAppendBrushAsProjectFrame", "shortCutsBrush", "Append brush as project frame", scNone, 0, 0, 0, 0},
    {"shortCutAnimBrushHandlingOptions", "miOtherShortcuts", "Animated brush", scNone, 0, 0, 0, 0},
    {"shortCutPlayAnimBrushForward", "shortCutAnimBrushHandlingOptions", "Play animated brush forward", scAlt | '9', 0, 0, 0, 0},
    {"shortCutPlayAnimBrushBackward", "shortCutAnimBrushHandlingOptions", "Play animated brush backward", scShift | '9', 0, 0, 0, 0},
    {"shortCutPlayAnimBrushPingPong", "shortCutAnimBrushHandlingOptions", "Play animated brush ping pong", scShift | '0', 0, 0, 0, 0},
    {"shortCutStopAnimBrushPlayback", "shortCutAnimBrushHandlingOptions", "Stop animated brush playback", scAlt | '0', 0, 0, 0, 0},
    {"shortCutRandomAnimBrushPlayback", "shortCutAnimBrushHandlingOptions", "Random animated brush playback", scNone, 0, 0, 0, 0},
    {"shortCutToggleAnimBrushPickup", "shortCutAnimBrushHandlingOptions", "Toggle animated brush pickup", scNone, 0, 0, 0, 0},
    {"shortCutTogglStampAnimBrush", "shortCutAnimBrushHandlingOptions", "Toggle stamping with animated brush", scNone, 0, 0, 0, 0},
    {"shortCutToggleAnimPainting", "shortCutAnimBrushHandlingOptions", "Toggle anim painting", scNone, 0, 0, 0, 0},
    {"shortCutsPaintMode", "miOtherShortcuts", "Paint mode", scNone, 0, 0, 0, 0},
    {"shortCutDecreasePaintModeValue", "shortCutsPaintMode", "Decrease paint mode value", vkOem102, 0, 0, 0, 0},
    {"shortCutIncreasePaintModeValue", "shortCutsPaintMode", "Increase paint mode value", scShift | vkOem102, 0, 0, 0, 0},
    {"shortCutIncreaseDrawingOpacity", "shortCutsPaintMode", "Increase drawing opacity", scNone, 0, 0, 0, 0},
    {"shortCutDecreaseDrawingOpacity", "shortCutsPaintMode", "Decrease drawing opacity", scNone, 0, 0, 0, 0},
    {"shortCutToggleUseOpacityOnPainting", "shortCutsPaintMode", "Toggle use opacity on painting", scNone, 0, 0, 0, 0},
    {"shortCutToggleMixPaintWhenAlpha", "shortCutsPaintMode", "Toggle mix paint when alpha", scNone, 0, 0, 0, 0},
    {"shortCutEnableRealtimeDitherHalftone", "shortCutsPaintMode", "Dither while drawing", scShift | vkF2, 0, 0, 0, 0},
    {"shortCutInverseDitherHalftone", "shortCutsPaintMode", "Inverse dithering", scNone, 0, 0, 0, 0},
    {"shortCutNextHalftonePatternSlot", "shortCutsPaintMode", "Next halftone pattern slot", scNone, 0, 0, 0, 0},
    {"shortCutPreviousHalftonePatternSlot", "shortCutsPaintMode", "Previous halftone pattern slot", scNone, 0, 0, 0, 0},
    {"shortCutPaintTransparencyLockEnabled", "shortCutsPaintMode", "Paint transparency lock enabled", scNone, 0, 0, 0, 0},
    {"shortCutPaintTransparencyLockTypeTransparent", "shortCutsPaintMode", "Paint transparency lock type transparent", scNone, 0, 0, 0, 0},
    {"shortCutsColors", "miOtherShortcuts", "Colors", scNone, 0, 0, 0, 0},
    {"shortCutSelectPreviousColor", "shortCutsColors", "Select previous color", vkOem4, 0, 0, 0, 0},
    {"shortCutSelectNextColor", "shortCutsColors", "Select next color", vkOem6, 0, 0, 0, 0},
    {"shortCutSelectColorOfPreviousRow", "shortCutsColors", "Select color of previous row", scNone, 0, 0, 0, 0},
    {"shortCutSelectColorNextRow", "shortCutsColors", "Select color of next row", scNone, 0, 0, 0, 0},
    {"shortCutSwapForegroungBackgroundColor", "shortCutsColors", "Swap foreground and background color", scShift | 'A', 0, 0, 0, 0},
    {"shortCutSelectTransparencyAsBackgroundColor", "shortCutsColors", "Select transparency as background color", vkBack, 0, 0, 0, 0},
    {"shortCutFillWithForegroundColor", "shortCutsColors", "Fill with foreground color", scAlt | vkBack, 0, 0, 0, 0},
    {"shortCutFillwithBackgroundColor", "shortCutsColors", "Fill with background color", scCtrl | vkBack, 0, 0, 0, 0},
    {"shortCutToggleColorPlaneVisibility", "shortCutsColors", "Toggle color plane visibility", scCtrl | scAlt | 'S', 0, 0, 0, 0},
    {"shortCutToggleAlphaPlane", "shortCutsColors", "Toggle alpha plane", scCtrl | scAlt | 'A', 0, 0, 0, 0},
    {"shortCutToggleCanvasWindowTransparency", "shortCutsColors", "Toggle canvas window transparency", scNone, 0, 0, 0, 0},
    {"shortCutToggleSelectEditColorArea", "shortCutsColors", "Toggle select edit color area", scNone, 0, 0, 0, 0},
    {"shortCutPreviousGradient", "shortCutsColors", "Previous gradient", scShift | 'U', 0, 0, 0, 0},
    {"shortCutNextGradient", "shortCutsColors", "Next gradient", scShift | 'I', 0, 0, 0, 0},
    {"shortCutPreviousGradientColor", "shortCutsColors", "Previous gradient color", scNone, 0, 0, 0, 0},
    {"shortCutNextGradientColor", "shortCutsColors", "Next gradient color", scNone, 0, 0, 0, 0},
    {"shortCutFlipGradientDirection", "shortCutsColors", "Flip gradient direction", scShift | 'Q', 0, 0, 0, 0},
    {"shortCutCycleGradient", "shortCutsColors", "Cycle gradient", scNone, 0, 0, 0, 0},
    {"shortCutsPalette", "miOtherShortcuts", "Palette window", scNone, 0, 0, 0, 10},
    {"shortCutFlipcolors", "shortCutsPalette", "Flip colors", scNone, 0, 0, 0, 0},
    {"shortCutGraycolors", "shortCutsPalette", "Gray colors", scNone, 0, 0, 0, 0},
    {"shortCutInvertcolors", "shortCutsPalette", "Invert colors", scNone, 0, 0, 0, 0},
    {"shortCutRampRGB", "shortCutsPalette", "Ramp RGB", scNone, 0, 0, 0, 0},
    {"shortCutRampHSV", "shortCutsPalette", "Ramp HSV", scNone, 0, 0, 0, 0},
    {"shortCutSelectunusedcolors", "shortCutsPalette", "Select unused colors", scNone, 0, 0, 0, 0},
    {"shortCutShowunusedcolors", "shortCutsPalette", "Show unused colors", scNone, 0, 0, 0, 0},
    {"shortCutSortByBrightness", "shortCutsPalette", "Sort by brightness", scNone, 0, 0, 0, 0},
    {"shortCutSortByHue", "shortCutsPalette", "Sort by hue", scNone, 0, 0, 0, 0},
    {"shortCutSortBySaturation", "shortCutsPalette", "Sort by saturation", scNone, 0, 0, 0, 0},
    {"shortCutSortByPopularity", "shortCutsPalette", "Sort by popularity", scNone, 0, 0, 0, 0},
    {"shortCutSortByColor", "shortCutsPalette", "Sort by color", scNone, 0, 0, 0, 0},
    {"shortCutSortByAppearance", "shortCutsPalette", "Sort by appearance", scNone, 0, 0, 0, 0},
    {"shortCutSelectallColors", "shortCutsPalette", "Select all colors", scNone, 0, 0, 0, 0},
    {"shortCutSelectNoColors", "shortCutsPalette", "Select no colors", scNone, 0, 0, 0, 0},
    {"shortCutInvertColorSelection", "shortCutsPalette", "Invert color selection", scShift | 'I', 0, 0, 0, 0},
    {"shortCutSetColorsToBlack", "shortCutsPalette", "Set colors to black", scNone, 0, 0, 0, 0},
    {"shortCutCopyColors", "shortCutsPalette", "Copy colors", scNone, 0, 0, 0, 0},
    {"shortCutPasteColors", "shortCutsPalette", "Paste colors", scNone, 0, 0, 0, 0},
    {"shortCutCreateGradientfromSelection", "shortCutsPalette", "Create gradient from selection", 'Q', 0, 0, 0, 0},
    {"shortCutRemapProjectToSelection", "shortCutsPalette", "Remap project to selection", scNone, 0, 0, 0, 0},
    {"shortCutRemapBrushToSelection", "shortCutsPalette", "Remap brush to selection", scNone, 0, 0, 0, 0},
    {"shortCutQuickColorCopy", "shortCutsPalette", "Quick color copy", scNone, 0, 0, 0, 0},
    {"shortCutQuickColorSwap", "shortCutsPalette", "Quick color swap", scNone, 0, 0, 0, 0},
    {"shortCutQuickColorRamp", "shortCutsPalette", "Quick color ramp", scNone, 0, 0, 0, 0},
    {"shortCutCopyColorsOnDrag", "shortCutsPalette", "Copy colors on drag", scNone, 0, 0, 0, 0},
    {"shortCutMoveColorsOnDrag", "shortCutsPalette", "Move colors on drag", scNone, 0, 0, 0, 0},
    {"shortCutSwapColorsOnDrag", "shortCutsPalette", "Swap colors on drag", scNone, 0, 0, 0, 0},
    {"shortCutCopyColorsAndBlackenSourceOnDrag", "shortCutsPalette", "Copy colors and blacken source on drag", scNone, 0, 0, 0, 0},
    {"shortCutsBrushContainer", "miOtherShortcuts", "Brush container", scNone, 0, 0, 0, 11},
    {"shortCutBrushContainerDelete", "shortCutsBrushContainer", "Brush container delete", scNone, 0, 0, 0, 0},
    {"shortCutBrushContainerInsert", "shortCutsBrushContainer", "Brush container insert", scNone, 0, 0, 0, 0},
    {"shortCutBrushContainerCopy", "shortCutsBrushContainer", "Brush container copy", scNone, 0, 0, 0, 0},
    {"shortCutBrushContainerPaste", "shortCutsBrushContainer", "Brush container paste", scNone, 0, 0, 0, 0},
    {"shortCutBrushContainerOverwrite", "shortCutsBrushContainer", "Brush container overwrite", scNone, 0, 0, 0, 0},
    {"shortCutBrushContainerCut", "shortCutsBrushContainer", "Brush container cut", scNone, 0, 0, 0, 0},
    {"shortCutsCanvas", "miOtherShortcuts", "Canvas", scNone, 0, 0, 0, 0},
    {"shortCutInsertPixelColumn", "shortCutsCanvas", "Insert pixel column", scCtrl | scShift | 'X', 0, 0, 0, 0},
    {"shortCutRemovePixelColumn", "shortCutsCanvas", "Remove pixel column", scCtrl | scAlt | 'X', 0, 0, 0, 0},
    {"shortCutInsertPixelRow", "shortCutsCanvas", "Insert pixel row", scCtrl | scShift | 'Y', 0, 0, 0, 0},
    {"shortCutRemovePixelRow", "shortCutsCanvas", "Remove pixel row", scCtrl | scAlt | 'Y', 0, 0, 0, 0},
    {"shortCutBackgroundFixed", "shortCutsCanvas", "Background fixed", scAlt | 'F', 0, 0, 0, 0},
    {"shortCutCanvasWindowShowAnimationPlayback", "shortCutsCanvas", "Canvas window show animation playback", scNone, 0, 0, 0, 0},
    {"shortCutToggleAnimationWindowCenterPosition", "shortCutsCanvas", "Toggle animation window center position", scNone, 0, 0, 0, 0},
    {"shortCutToggleFullScreen", "shortCutsCanvas", "Toggle full screen", scNone, 0, 0, 0, 0},
    {"shortCutFullScreen", "shortCutsCanvas", "Full screen", scNone, 0, 0, 0, 0},
    {"shortCutStereoDrawDeltaPlus", "shortCutsCanvas", "Stereo draw delta plus", scAlt | 'W', 0, 0, 0, 0},
    {"shortCutStereoDrawDeltaMinus", "shortCutsCanvas", "Stereo draw delta minus", scAlt | 'Q', 0, 0, 0, 0},
    {"shortCutsZoomLevels", "miOtherShortcuts", "Zoom levels", scNone, 0, 0, 0, 0},
    {"shortCutZoom1", "shortCutsZoomLevels", "Zoom 1", scCtrl | '1', 0, 0, 0, 0},
    {"shortCutZoom2", "shortCutsZoomLevels", "Zoom 2", scCtrl | '2', 0, 0, 0, 0},
    {"shortCutZoom3", "shortCutsZoomLevels", "Zoom 3", scCtrl | '3', 0, 0, 0, 0},
    {"shortCutZoom4", "shortCutsZoomLevels", "Zoom 4", scCtrl | '4', 0, 0, 0, 0},
    {"shortCutZoom5", "shortCutsZoomLevels", "Zoom 5", scCtrl | '5', 0, 0, 0, 0},
    {"shortCutZoom6", "shortCutsZoomLevels", "Zoom 6", scCtrl | '6', 0, 0, 0, 0},
    {"shortCutZoom7", "shortCutsZoomLevels", "Zoom 7", scCtrl | '7', 0, 0, 0, 0},
    {"shortCutZoom8", "shortCutsZoomLevels", "Zoom 8", scCtrl | '8', 0, 0, 0, 0},
    {"shortCutZoom9", "shortCutsZoomLevels", "Zoom 9", scCtrl | '9', 0, 0, 0, 0},
    {"shortCutZoom10", "shortCutsZoomLevels", "Zoom 10", scCtrl | '0', 0, 0, 0, 0},
    {"shortCutZoomIn", "shortCutsZoomLevels", "Zoom in", vkOemPlus, 0, 0, 0, 0},
    {"shortCutZoomOut", "shortCutsZoomLevels", "Zoom out", vkOemMinus, 0, 0, 0, 0},
    {"shortCutSwapZoomLevel", "shortCutsZoomLevels", "Swap zoom level", 'W', 0, 0, 0, 0},
    {"shortCutsNavigation", "miOtherShortcuts", "Navigation", scNone, 0, 0, 0, 0},
    {"shortCutMoveViewRight", "shortCutsNavigation", "Move view right", scNone, 0, 0, 0, 0},
    {"shortCutMoveViewLeft", "shortCutsNavigation", "Move view left", scNone, 0, 0, 0, 0},
    {"shortCutMoveViewUp", "shortCutsNavigation", "Move view up", scNone, 0, 0, 0, 0},
    {"shortCutMoveViewDown", "shortCutsNavigation", "Move view down", scNone, 0, 0, 0, 0},
    {"shortCutMoveViewRightFast", "shortCutsNavigation", "Move view right fast", scNone, 0, 0, 0, 0},
    {"shortCutMoveViewLeftFast", "shortCutsNavigation", "Move view left fast", scNone, 0, 0, 0, 0},
    {"shortCutMoveViewUpFast", "shortCutsNavigation", "Move view up fast", scNone, 0, 0, 0, 0},
    {"shortCutMoveViewDownFast", "shortCutsNavigation", "Move view down fast", scNone, 0, 0, 0, 0},
    {"shortCutNudge", "shortCutsNavigation", "Nudge", 'N', 0, 0, 0, 0},
    {"shortCutCanvasLeft", "shortCutsNavigation", "Canvas left", vkHome, 0, 0, 0, 0},
    {"shortCutCanvasRight", "shortCutsNavigation", "Canvas right", vkEnd, 0, 0, 0, 0},
    {"shortCutCanvasTop", "shortCutsNavigation", "Canvas top", scShift | vkHome, 0, 0, 0, 0},
    {"shortCutCanvasBottom", "shortCutsNavigation", "Canvas bottom", scShift | vkEnd, 0, 0, 0, 0},
    {"shortCutsDrawGrid", "miOtherShortcuts", "Drawing grid", scNone, 0, 0, 0, 0},
    {"shortCutToggleZoomGrid1", "shortCutsDrawGrid", "Toggle zoom grid 1", scCtrl | scAlt | vkF1, 0, 0, 0, 0},
    {"shortCutToggleZoomGrid2", "shortCutsDrawGrid", "Toggle zoom grid 2", scCtrl | scAlt | vkF2, 0, 0, 0, 0},
    {"shortCutToggleZoomGrid3", "shortCutsDrawGrid", "Toggle zoom grid 3", scCtrl | scAlt | vkF3, 0, 0, 0, 0},
    {"shortCutToggleZoomGrid4", "shortCutsDrawGrid", "Toggle zoom grid 4", scCtrl | scAlt | vkF4, 0, 0, 0, 0},
    {"shortCutToggleZoomGrid5", "shortCutsDrawGrid", "Toggle zoom grid 5", scCtrl | scAlt | vkF5, 0, 0, 0, 0},
    {"shortCutToggleZoomGrid6", "shortCutsDrawGrid", "Toggle zoom grid 6", scCtrl | scAlt | vkF6, 0, 0, 0, 0},
    {"shortCutToggleZoomGrid7", "shortCutsDrawGrid", "Toggle zoom grid 7", scCtrl | scAlt | vkF7, 0, 0, 0, 0},
    {"shortCutToggleZoomGrid8", "shortCutsDrawGrid", "Toggle zoom grid 8", scCtrl | scAlt | vkF8, 0, 0, 0, 0},
    {"shortCutsMiscellaneous", "miOtherShortcuts", "Miscellaneous", scNone, 0, 0, 0, 0},
    {"shortCutClearRequester", "shortCutsMiscellaneous", "Clear requester", scShift | 'K', 0, 0, 0, 0},
    {"shortCutOpenHelpTopic", "shortCutsMiscellaneous", "Open help topic", vkF1, 0, 0, 0, 0},
    {"shortCutNextProject", "shortCutsMiscellaneous", "Next project", scNone, 0, 0, 0, 0},
    {"shortCutPreviousProject", "shortCutsMiscellaneous", "Previous project", scNone, 0, 0, 0, 0},
    {"shortCutOpenProjectList", "shortCutsMiscellaneous", "Open project list", scNone, 0, 0, 0, 0},
    {"shortCutOpenLayerEffectsSettings", "shortCutsMiscellaneous", "Layer effects settings", scNone, 0, 0, 0, 0},
    {"shortCutAnimationSpeedSetting", "shortCutsMiscellaneous", "Animation speed setting", scCtrl | 'F', 0, 0, 0, 0},
    {"miShowSelection", "shortCutsMiscellaneous", "Show selection", scNone, 0, 0, 0, 0},
    {"shortCutsTmeline", "miOtherShortcuts", "Timeline", scNone, 0, 0, 0, 0},
    {"shortCutSetAsPlaybackLimit", "shortCutsTmeline", "Set as playback limit", scNone, 0, 0, 0, 0},
    {"shortCutResetPlaybackLimit", "shortCutsTmeline", "Reset playback limit", scNone, 0, 0, 0, 0},
    {"shortCutSelectAllFrames", "shortCutsTmeline", "Select all frames", scNone, 0, 0, 0, 0},
    {"shortCutSelectNoFrames", "shortCutsTmeline", "Select no frames", scNone, 0, 0, 0, 0},
    {"shortCutReverseFrames", "shortCutsTmeline", "Reverse frames", scNone, 0, 0, 0, 0},
    {"shortCutAudioTrackSettings", "shortCutsTmeline", "Audio track settings", scNone, 0, 0, 0, 0},
    {"shortCutKeyFrameProperties", "shortCutsTmeline", "Key frame properties", scNone, 0, 0, 0, 0},
    {"shortCutShiftLayerFramePositionForward", "shortCutsTmeline", "Shift layer frame position forward", scCtrl | scAlt | 'P', 0, 0, 0, 0},
    {"shortCutShiftLayerFramePositionBackward", "shortCutsTmeline", "Shift layer frame position backward", scCtrl | scAlt | 'O', 0, 0, 0, 0},
    {"shortCutsLayers", "miOtherShortcuts", "Layers", scNone, 0, 0, 0, 0},
    {"shortCutGroupSelectedLayers", "shortCutsLayers", "Group selected layers", scCtrl | 'G', 0, 0, 0, 0},
    {"shortCutUnGroupSelectedLayers", "shortCutsLayers", "Ungroup selected layers", scCtrl | scShift | 'G', 0, 0, 0, 0},
    {"shortCutMoveLayerUp", "shortCutsLayers", "Move layer up", scNone, 0, 0, 0, 0},
    {"shortCutMoveLayerDown", "shortCutsLayers", "Move layer down", scNone, 0, 0, 0, 0},
    {"shortCutMoveLayerTopmost", "shortCutsLayers", "Move layer topmost", scNone, 0, 0, 0, 0},
    {"shortCutMoveLayerBottom", "shortCutsLayers", "Move layer bottom", scNone, 0, 0, 0, 0},
    {"shortCutToggleLayerLock", "shortCutsLayers", "Toggle layer lock", scNone, 0, 0, 0, 0},
    {"shortCutToggleLayerCollapseState", "shortCutsLayers", "Toggle layer collapse state", scNone, 0, 0, 0, 0},
    {"shortCutPreviousLayer", "shortCutsLayers", "Previous layer", scCtrl | scAlt | 'N', 0, 0, 0, 0},
    {"shortCutNextLayer", "shortCutsLayers", "Next layer", scCtrl | scAlt | 'M', 0, 0, 0, 0},
    {"shortCutToggleLayerVisibility", "shortCutsLayers", "Toggle layer visibility", scCtrl | scAlt | 'B', 0, 0, 0, 0},
    {"shortCutToggleLayerSoloMode", "shortCutsLayers", "Toggle layer solo mode", scNone, 0, 0, 0, 0},
    {"shortCutToggleLayerEffects", "shortCutsLayers", "Toggle layer effects", scCtrl | scAlt | 'E', 0, 0, 0, 0},
    {"shortCutToggleAllLayerEffects", "shortCutsLayers", "Toggle all layer effects", scCtrl | scAlt | 'D', 0, 0, 0, 0},
    {"shortCutToggleLightTable", "shortCutsLayers", "Toggle light table", 'L', 0, 0, 0, 0},
    {"shortCutLightTableToggleAllLayers", "shortCutsLayers", "Light table toggle all layers", scCtrl | scAlt | 'F', 0, 0, 0, 0},
    {"shortCutLightTableSettings", "shortCutsLayers", "Light table settings", scCtrl | scAlt | 'L', 0, 0, 0, 0},
    {"shortCutToggleLightTableTintMode", "shortCutsLayers", "Toggle light table tint mode", scCtrl | scAlt | 'Z', 0, 0, 0, 0},
    {"shortCutSelectAllLayers", "shortCutsLayers", "Select all layers", scNone, 0, 0, 0, 0},
    {"shortCutSelectCurrentLayerOnly", "shortCutsLayers", "Select current layer only", scNone, 0, 0, 0, 0},
    {"shortCutSelectVisibleLayers", "shortCutsLayers", "Select visible layers", scNone, 0, 0, 0, 0},
    {"shortCutSelectLockedLayers", "shortCutsLayers", "Select locked layers", scNone, 0, 0, 0, 0},
    {"shortCutInvertLayerSelection", "shortCutsLayers", "Invert layer selection", scNone, 0, 0, 0, 0},
    {"shortCutDeleteLayer", "shortCutsLayers", "Delete layer", scNone, 0, 0, 0, 0},
    {"shortCutsTilePalette", "miOtherShortcuts", "Tile palette", scNone, 0, 0, 0, 12},
    {"shortCutTileLibraryInsertEmptyTile", "shortCutsTilePalette", "Tile library insert empty tile", scNone, 0, 0, 0, 0},
    {"shortCutTileLibraryInsertDuplicateTile", "shortCutsTilePalette", "Tile library insert duplicate tile", scNone, 0, 0, 0, 0},
    {"shortCutTileLibraryEmptySelectedTiles", "shortCutsTilePalette", "Tile library empty selected tiles", scNone, 0, 0, 0, 0},
    {"shortCutTileLibraryRemoveSelected", "shortCutsTilePalette", "Tile library remove selected", scNone, 0, 0, 0, 0},
    {"shortCutTileLibraryJoinDuplicates", "shortCutsTilePalette", "Join duplicate tiles", scNone, 0, 0, 0, 0},
    {"shortCutsMoveLayerTool", "miOtherShortcuts", "Move layer tool", scNone, 0, 0, 0, 0},
    {"shortCutMoveLayerToolAutoSelectLayer", "shortCutsMoveLayerTool", "Move layer tool auto select layer", scNone, 0, 0, 0, 0},
    {"shortCutsTileMapping", "miOtherShortcuts", "Tile mapping", scNone, 0, 0, 0, 0},
    {"shortCutNextTile", "shortCutsTileMapping", "Next tile", scShift | 'V', 0, 0, 0, 0},
    {"shortCutPreviousTile", "shortCutsTileMapping", "Previous tile", scShift | 'F', 0, 0, 0, 0},
    {"shortCutToggleTileMappingEditMode", "shortCutsTileMapping", "Toggle tile mapping edit mode", scCtrl | scAlt | '0', 0, 0, 0, 0},
    {"shortCutTileMappingSyncMode", "shortCutsTileMapping", "Tile mapping sync mode", scCtrl | scAlt | '8', 0, 0, 0, 0},
    {"shortCutTileMappingDuplicateMode", "shortCutsTileMapping", "Tile mapping duplicate mode", scCtrl | scAlt | '7', 0, 0, 0, 0},
    {"shortCutEnableEditModeAutoPlaceMatching", "shortCutsTileMapping", "Enable edit mode auto place matching", scNone, 0, 0, 0, 0},
    {"shortCutTempEditModeAutoPlaceMatching", "shortCutsTileMapping", "Temp edit mode auto place matching", scNone, 0, 0, 0, 0},
    {"shortCutEnableEditModeDuplicateAndModify", "shortCutsTileMapping", "Enable edit mode duplicate and modify", scNone, 0, 0, 0, 0},
    {"shortCutTempEditModeDuplicateAndModify", "shortCutsTileMapping", "Temp edit mode duplicate and modify", scNone, 0, 0, 0, 0},
    {"shortCutEnableEditModeReuseMatchingTiles", "shortCutsTileMapping", "Enable edit mode reuse matching tiles", scNone, 0, 0, 0, 0},
    {"shortCutTempEditModeReuseMatchingTiles", "shortCutsTileMapping", "Temp edit mode reuse matching tiles", scNone, 0, 0, 0, 0},
    {"shortCutEnableEditModeMergeNewTiles", "shortCutsTileMapping", "Enable edit mode merge new tiles", scNone, 0, 0, 0, 0},
    {"shortCutTempEditModeMergeNewTiles", "shortCutsTileMapping", "Temp edit mode merge new tiles", scNone, 0, 0, 0, 0},
    {"shortCutCheckTileMapIntegrity", "shortCutsTileMapping", "Check tile map integrity", scCtrl | scShift | 'I', 0, 0, 0, 0},
    {"popupMenuBrushTips", "", "popupMenuBrushTips", scNone, mifPopup, 0, 0, 0},
    {"miSinglePixelRound", "popupMenuBrushTips", "Round 1x1", scNone, mifCheckable, 4, 0, 0},
    {"miRoundBrush2x2", "popupMenuBrushTips", "Round 2x2", scNone, mifCheckable, 4, 0, 0},
    {"miRoundBrush3x3", "popupMenuBrushTips", "Round 3x3", scNone, mifCheckable, 4, 0, 0},
    {"miRoundBrush7x7", "popupMenuBrushTips", "Round 7x7", scNone, mifCheckable, 4, 0, 0},
    {"miRoundBrush15x15", "popupMenuBrushTips", "Round 15x15", scNone, mifCheckable, 4, 0, 0},
    {"", "popupMenuBrushTips", "-", scNone, mifSeparator, 0, 0, 0},
    {"miSinglePixelSquare", "popupMenuBrushTips", "Square 1x1", scNone, mifCheckable, 4, 0, 0},
    {"miSquareBrush2x2", "popupMenuBrushTips", "Square 2x2", scNone, mifCheckable, 4, 0, 0},
    {"miSquareBrush4x4", "popupMenuBrushTips", "Square 4x4", scNone, mifCheckable, 4, 0, 0},
    {"miSquareBrush8x8", "popupMenuBrushTips", "Square 8x8", scNone, mifCheckable, 4, 0, 0},
    {"miSquareBrush16x16", "popupMenuBrushTips", "Square 16x16", scNone, mifCheckable, 4, 0, 0},
    {"", "popupMenuBrushTips", "-", scNone, mifSeparator, 0, 0, 0},
    {"miBrushHistoryFirst", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"miBrushHistory2", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"miBrushHistory3", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"miBrushHistory4", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"miBrushHistory5", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"miBrushHistory6", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"miBrushHistory7", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"miBrushHistory8", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"miBrushHistory9", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"miBrushHistoryLast", "popupMenuBrushTips", "", scNone, mifCheckable|mifHidden, 4, 0, 0},
    {"PopupMenuProjectTab", "", "PopupMenuProjectTab", scNone, mifPopup, 0, 0, 0},
    {"miTabsCreateNewProject", "PopupMenuProjectTab", "New project...", scNone, 0, 0, 0, 0},
    {"", "PopupMenuProjectTab", "-", scNone, mifSeparator, 0, 0, 0},
    {"ptmiSaveProject", "PopupMenuProjectTab", "Save project", scNone, 0, 0, 0, 0},
    {"ptmiSaveProjectAs", "PopupMenuProjectTab", "Save project as...", scNone, 0, 0, 0, 0},
    {"", "PopupMenuProjectTab", "-", scNone, mifSeparator, 0, 0, 0},
    {"ptmiCloseProject", "PopupMenuProjectTab", "Close", scNone, 0, 0, 0, 0},
    {"ptmiCloseAllOthers", "PopupMenuProjectTab", "Close all others", scNone, 0, 0, 0, 0},
    {"ptmiCloseallProjects", "PopupMenuProjectTab", "Close all", scNone, 0, 0, 0, 0},
    {"PopupMenuAllProjects", "", "PopupMenuAllProjects", scNone, mifPopup, 0, 0, 0},
    {"popupMenuWorkspaceButtons", "", "popupMenuWorkspaceButtons", scNone, mifPopup, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout1", "popupMenuWorkspaceButtons", "Layout 1", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout2", "popupMenuWorkspaceButtons", "Layout 2", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout3", "popupMenuWorkspaceButtons", "Layout 3", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout4", "popupMenuWorkspaceButtons", "Layout 4", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout5", "popupMenuWorkspaceButtons", "Layout 5", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout6", "popupMenuWorkspaceButtons", "Layout 6", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout7", "popupMenuWorkspaceButtons", "Layout 7", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout8", "popupMenuWorkspaceButtons", "Layout 8", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout9", "popupMenuWorkspaceButtons", "Layout 9", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonUseWindowLayout10", "popupMenuWorkspaceButtons", "Layout 10", scNone, 0, 0, 0, 0},
    {"", "popupMenuWorkspaceButtons", "-", scNone, mifSeparator, 0, 0, 0},
    {"miWorkspacesButtonReloadWorkspace", "popupMenuWorkspaceButtons", "Reload layout", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonSaveWindowLayout", "popupMenuWorkspaceButtons", "Save layout", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonSaveWindowLayoutAs", "popupMenuWorkspaceButtons", "Save layout as...", scNone, 0, 0, 0, 0},
    {"miWorkspacesButtonWindowLayoutSettings", "popupMenuWorkspaceButtons", "Manage layouts...", scNone, 0, 0, 0, 0},
};

// Tells the roots of context menus from the menus of the bar. Both kinds have an empty parent
// name, so the flag is the sole difference: buildMainMenu leaves these rows out, and
// buildMainMenuPopup accepts no others. popupMenuBrushTips is such a root, miFile is not.
bool isPopupRoot(const TMainMenuItemDefinition &row)
{
    // A mask test rather than a comparison with mifPopup, so a root row could carry further flags,
    // such as mifHidden, and still be recognized.
    return (row.flags & mifPopup) != 0;
}

// Names that hold items of their own (the top-level menus, the pop-up roots and every row named as
// a parent), and the submenus filled at run time (tag -1).
const QSet<QString> &submenuNames()
{
    // Built on the first call by the lambda and kept for the rest of the run. Since menuRows is
    // constant, the set cannot go stale, and C++ guarantees that the initialization runs once even
    // when threads meet here.
    static const QSet<QString> names = [] {
        QSet<QString> result;
        // One pass suffices, because whether a row is a submenu follows from the other rows that
        // name it as parent, wherever they stand. Being a submenu needs no flag of its own: adding
        // the first child row to an item turns that item from a command into a submenu.
        for (const TMainMenuItemDefinition &row : menuRows) {
            // Rows without a parent enter by their own name, so a menu with no item rows, such as
            // miPlugins, is still in the set. For the others the parent is entered:
            // miCreateProject enters miNewProject, which makes that item a submenu. A row with tag
            // -1, such as miRecentFiles, enters itself and not its parent, so its parent has to
            // get in through another row; miFile does so as a top-level menu. Repeated names
            // collapse in the set.
            if (row.parentName[0] == '\0' || row.tag == -1)
                result.insert(QString::fromLatin1(row.name));
            else
                result.insert(QString::fromLatin1(row.parentName));
        }
        return result;
    }();
    // The reference stays valid after the call since the set is static, so buildItems can ask for
    // it at each row without copying.
    return names;
}

// Puts the data shared by all non-separator items on an action: name, tag, optional group index
// and visibility. It is used for commands as well as for the actions that stand for top-level
// menus and submenus. Shortcut, check state and radio group are left to the caller, as menus and
// commands differ there.
void setUpMenuAction(QAction &action, const TMainMenuItemDefinition &row)
{
    // This name is the key by which findActionIn finds the action later. Without it the item would
    // still show and work, but findMenuAction would return null for it.
    action.setObjectName(QString::fromLatin1(row.name));
    // Written even when the tag is 0, unlike the group index below, so a reader finds a value on
    // every action set up here. For miRecentFiles the value is -1. The cast fixes the stored type
    // to int whatever type the row uses.
    action.setProperty(menuTagProperty, int(row.tag));
    // Index 0 means no group, and then the property is not created at all. An int read from the
    // missing property gives 0 as well, so both ways of asking agree. Three rows set it:
    // shortCutsPalette with 10, shortCutsBrushContainer with 11 and shortCutsTilePalette with 12.
    // It goes on the action of the submenu and is not copied to the items below.
    if (row.groupIndex != 0)
        action.setProperty(menuGroupIndexProperty, int(row.groupIndex));
    // Hiding does not leave the action out: it is built, named and can be found. The whole
    // miOtherShortcuts branch relies on this, since hiding its top action removes the menu from
    // the bar while the items below it keep their names and keys. Only the hidden case is handled,
    // because new actions are visible.
    if (row.flags & mifHidden)
        action.setVisible(false);
}

// Builds the items below the rows of the given roots. The menus of the roots are already in the
// map; submenus are added to it as they are made, before their own items come.
void buildItems(std::map<QString, QMenu *> &menus, QWidget &owner)
{
    // One exclusive group per menu and radio group number.
    QHash<QString, QActionGroup *> radioGroups;
    // Runs in table order, and both addMenu and addAction append, so the order of the rows is the
    // order on screen. Moving a row within its parent's rows moves the item; moving a child row
    // above the row of its submenu makes the child vanish, because its parent is not in the map
    // yet.
    for (const TMainMenuItemDefinition &row : menuRows) {
        if (row.parentName[0] == '\0')
            continue;
        // The map decides what gets built. Called for the menu bar it holds the top-level menus,
        // called for a pop-up just that one root, so the rows of all other trees find no parent
        // here.
        const auto parent = menus.find(QString::fromLatin1(row.parentName));
        // Being absent is the normal case for rows of another tree, so the row is skipped
        // silently. A misspelled parent name ends here too and shows itself only by the item being
        // missing.
        if (parent == menus.end())
            continue;
        // The reference is to the menu itself and not to the map entry, so adding a submenu to the
        // map further down does not disturb it.
        QMenu &parentMenu = *parent->second;
        // Names are plain ASCII identifiers, so Latin-1 conversion is exact. Captions are read as
        // UTF-8 instead, because some contain the degree sign as the two bytes C2 B0. The name is
        // empty for most separators.
        const QString name = QString::fromLatin1(row.name);

        // Tested before anything else, so a separator gets no tag, shortcut or check state, and
        // its "-" caption is not used. The other fields of such a row have no effect, apart from
        // the parent name, which places it.
        if (row.flags & mifSeparator) {
            // The menu creates the separator action and owns it, unlike the command actions below,
            // which belong to the owner widget.
            QAction *separator = parentMenu.addSeparator();
            // Matters for the separators that have a name, such as mitmSplitter1, which can then
            // be found and, say, hidden together with their neighbours. For the rest this sets an
            // empty name.
            separator->setObjectName(name);
            continue;
        }
        // Decides between submenu and command. A row is a submenu if another row names it as
        // parent or if its tag is -1; miRecentFiles thus becomes an empty submenu although no row
        // stands below it.
        if (submenuNames().contains(name)) {
            // The new menu is a child of the parent menu and is destroyed with it.
            QMenu *submenu = parentMenu.addMenu(QString::fromUtf8(row.caption));
            // The menu and its action are two separate objects, and both get the name: the one set
            // here serves searches for the QMenu, the one on the action serves findActionIn.
            submenu->setObjectName(name);
            // Works on the action by which the parent menu shows the submenu, so hiding it hides
            // the entire branch. The row's shortcut and radio group are not read for submenus, and
            // the action stays enabled, as otherwise the commands below could not be reached.
            setUpMenuAction(*submenu->menuAction(), row);
            // Two submenus are checkable, miEnableStereoDrawingMode and miEnable3DView. Their rows
            // lack mifChecked, so they start unchecked, in line with the "Off" item that is
            // checked inside each.
            if (row.flags & mifCheckable) {
                // Comes before the check state is set, since a check mark has a meaning only on a
                // checkable action.
                submenu->menuAction()->setCheckable(true);
                submenu->menuAction()->setChecked(row.flags & mifChecked);
            }
            // Has to happen while this row is handled, because its children may be the very next
            // rows. For example miEnable3DView is entered here, and then miDisable3DView finds it
            // as its parent. Nested submenus work to any depth by the same step.
            menus[name] = submenu;
            // Ends the row here so that no second action with the same name is made as a command.
            continue;
        }

        // The action is a child of the owner widget and not of the menu. It lives until the owner
        // is destroyed, even if the menu goes first, so a pop-up that is built again and again for
        // the same owner leaves a new set of actions each time. The caption may be empty, as in
        // the brush history rows, which are hidden as well.
        auto *action = new QAction(QString::fromUtf8(row.caption), &owner);
        // For a command this covers name, tag, group index and visibility; everything that follows
        // applies to commands alone.
        setUpMenuAction(*action, row);
        // Only the main window's key decision runs these commands by their keys: a widget
        // context on an action that lives in menus alone keeps Qt's shortcut map from firing it.
        action->setShortcutContext(Qt::WidgetShortcut);
        // Called for scNone too, so every command carries the code property, also those without a
        // default key. Several rows may hold the same key: plain 'M' stands in the zoom tool,
        // rectangular selection and oval selection rows. Nothing here resolves this, the keys are
        // merely recorded on the actions.
        setActionShortCut(*action, row.shortCut);
        // Without this flag the action is a plain command, and mifChecked alone would have no
        // effect, because it is read only inside this branch.
        if (row.flags & mifCheckable) {
            action->setCheckable(true);
            // Done before the action joins its radio group. The group takes over a member that is
            // already checked as its current one, so miBrushHandleCenter, for example, is the
            // current choice of its group from the start and is unchecked when another handle
            // position is picked.
            action->setChecked(row.flags & mifChecked);
        }
        // Number 0 means that the item belongs to no group. Checkable items such as
        // miLimitNavigation have it and toggle independently of their neighbours.
        if (row.radioGroup != 0) {
            // The parent's name is part of the key, so a number needs to be unique within its menu
            // only. All paint modes share the key "miPaintMode#2", also those after the separator,
            // since separators do not enter into the key. Items in different submenus cannot share
            // a group, even with equal numbers.
            const QString key = QString::fromLatin1(row.parentName) + QLatin1Char('#') + QString::number(row.radioGroup);
            // The lookup inserts a null pointer for a new key, and the reference lets the branch
            // below fill that same slot without a second lookup. It must not be kept beyond this
            // row, as a later insertion may move the entries of the hash.
            QActionGroup *&group = radioGroups[key];
            // True just for the first row of a group. With miPaintModePaint the group is created,
            // with miPaintModeErase the existing one is found and reused.
            if (!group) {
                // Owned by the owner widget like its member actions. The hash holds plain pointers
                // and disappears at the end of the function, while the groups go on working.
                group = new QActionGroup(&owner);
                // At most one member is checked, and a click on the checked one leaves it checked.
                // A group may still start with no check mark: the brush tip rows of group 4 have
                // no mifChecked, so nothing is marked until code or the user picks one.
                group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            }
            // Joins the action to the group for the check logic only. It does not put the action
            // in a menu, which is why addAction on the parent menu still follows.
            group->addAction(action);
        }
        // Commands are enabled by the main window as their handlers are connected.
        action->setEnabled(false);
        // Appends the finished action, so its place follows from its row. The menu only refers to
        // the action and does not take ownership, which stays with the owner widget.
        parentMenu.addAction(action);
    }
}

// Searches a menu tree depth first by object name and returns the first match in display order, or
// null. It looks at the actions as they are at the time of the call, so items added to a menu
// after the build are searched too. A hidden or disabled action is found like any other.
QAction *findActionIn(const QList<QAction *> &actions, const QString &name)
{
    for (QAction *action : actions) {
        // The action is compared before its submenu is entered, so the name of a submenu gives the
        // action that stands for it and not something inside. The comparison is exact, including
        // case: "ptmiCloseallProjects" must be written just so.
        if (action->objectName() == name)
            return action;
        // Commands and separators have no menu, so the search goes on with the next action. For a
        // submenu its own actions are searched in turn, and a miss there does not end the loop, so
        // later siblings still get their chance.
        if (QMenu *submenu = action->menu())
            if (QAction *found = findActionIn(submenu->actions(), name))
                return found;
    }
    // Inside the recursion null means that this branch had no match; at the outermost call it
    // means that the name does not occur at all. Callers have to test for it before they use the
    // action.
    return nullptr;
}

} // namespace

// Gives read access to the whole table in menu order, including separators, hidden rows and pop-up
// roots, so a caller that wants commands only has to filter by flags and names. The span refers to
// the static table and copies nothing, so it stays valid for as long as the program runs.
std::span<const TMainMenuItemDefinition> mainMenuDefinition()
{
    // The span takes its length from the array type, so adding or removing rows needs no count to
    // be adjusted.
    return menuRows;
}

// Finds the row of an item by its exact name with a scan from the top. It returns a pointer into
// the static table, which the caller must not free, or null if there is no such row. It knows
// nothing of built menus, so it also finds rows of pop-ups that were not built yet.
const TMainMenuItemDefinition *findMainMenuDefinition(const QString &name)
{
    // Unnamed rows are passed over, since most separators have an empty name and an empty search
    // name would otherwise hit the first of them. The comparison with a Latin-1 view avoids making
    // a QString for each row.
    for (const TMainMenuItemDefinition &row : menuRows)
        if (row.name[0] != '\0' && name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

// Fills the menu bar in two steps: first the top-level menus, then everything below them through
// buildItems. It appends to what the bar already holds, so a second call on the same bar would add
// all menus again. Commands come out disabled and belong to the owner, menus belong to the bar.
void buildMainMenu(QMenuBar &menuBar, QWidget &owner)
{
    // Lives only for this call. It holds plain pointers for the lookup by name and owns none of
    // the menus.
    std::map<QString, QMenu *> menus;
    // A pass of its own, because buildItems requires the menus of the roots to be in the map
    // before it starts.
    for (const TMainMenuItemDefinition &row : menuRows) {
        // Leaves rows with a parent to the second step and pop-up roots to buildMainMenuPopup. For
        // instance miFile passes, while miNewProject and popupMenuBrushTips are skipped.
        if (row.parentName[0] != '\0' || isPopupRoot(row))
            continue;
        QMenu *menu = menuBar.addMenu(QString::fromUtf8(row.caption));
        menu->setObjectName(QString::fromLatin1(row.name));
        // Applies the flags of the row too, which is how miOtherShortcuts gets no place in the
        // visible bar although its menu is created. The caption's "&" needs no care here, as Qt
        // turns it into the Alt mnemonic.
        setUpMenuAction(*menu->menuAction(), row);
        // The key is the same name that the child rows carry as parentName, so the lookup in
        // buildItems is a direct match.
        menus[menu->objectName()] = menu;
    }
    // The rows of the pop-ups are met here as well but find no parent, because their roots were
    // skipped above, so nothing of them ends up in the bar.
    buildItems(menus, owner);
}

// Fills a menu supplied by the caller with the items of one pop-up root, such as
// PopupMenuProjectTab. It returns false for a name that is not a pop-up root. The caller keeps
// ownership of the menu, while the commands are created for the owner widget, separate from those
// of the menu bar.
bool buildMainMenuPopup(QMenu &menu, QWidget &owner, const QString &popupName)
{
    const TMainMenuItemDefinition *root = findMainMenuDefinition(popupName);
    // Covers an unknown name, an empty one and the name of an ordinary item such as miFile. The
    // null test must come first, as isPopupRoot needs a row. The menu has not been touched at this
    // point, so a false result leaves it as it was.
    if (!root || !isPopupRoot(*root))
        return false;
    // Only the menu gets the name. Its menu action is not set up from the row, because a pop-up is
    // not shown as an entry of another menu.
    menu.setObjectName(popupName);
    // With this single entry in the map, buildItems accepts only rows below the wanted root and,
    // as they are added, below its submenus.
    std::map<QString, QMenu *> menus{{popupName, &menu}};
    // Appends to what the menu already contains, so a caller that wants a fresh pop-up has to pass
    // an empty menu.
    buildItems(menus, owner);
    // Reports that the root was found, not that items were added. PopupMenuAllProjects has no rows
    // below it, so its menu comes back named but with no new items, and the result is still true.
    return true;
}

// Searches the whole bar, submenus and hidden branches included. The returned action belongs to
// the owner widget, to the bar or to a menu, not to the caller.
QAction *findMenuAction(const QMenuBar &menuBar, const QString &name)
{
    // The empty name is refused up front, because unnamed separators carry an empty object name:
    // the search would otherwise return the one after "Recent files" in the File menu as if it
    // were a match.
    return name.isEmpty() ? nullptr : findActionIn(menuBar.actions(), name);
}

// The same search for a single menu, as needed for pop-ups, which are not part of the bar. It
// starts with the items of the menu, so asking for the menu's own name finds nothing.
QAction *findMenuAction(const QMenu &menu, const QString &name)
{
    return name.isEmpty() ? nullptr : findActionIn(menu.actions(), name);
}

// Sets the key of an action in both of its forms, the stored code and Qt's key sequence. A later
// change of a shortcut should go through here as well: setting only one of the two would leave the
// action with a code and a displayed key that disagree. The shortcut context is not touched, so it
// stays as buildItems chose it.
void setActionShortCut(QAction &action, TShortCut shortCut)
{
    // Keeps the code in its original form on the action, so it can be read back without
    // translating the key sequence again. It is stored as an int, and for scNone too, which
    // overwrites the code of an earlier key when a shortcut is removed.
    action.setProperty(shortCutCodeProperty, int(shortCut));
    // Replaces the previous sequence instead of adding a second one. This form is what the menu
    // shows beside the caption.
    action.setShortcut(shortCutToKeySequence(shortCut));
}
