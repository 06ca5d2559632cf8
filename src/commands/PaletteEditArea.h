#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "core/GlobalDefinitions.h"
#include "core/PlaneTypes.h"
#include "core/ShiftState.h"
#include "commands/ColorRemover.h"

class TProjectFreedSubscription;
class TBitmapStatistics;
class TGradient;
class TColorTable;
class TPaletteEditDisplay;
class TProject;

enum TColorDragMode : uint8_t { cdmSelect, cdmDrag };
enum TQuickPaletteAction : uint8_t { qpaNone, qpaRampRGB, qpaRampHSL, qpaSwap, qpaCopy };

// The colour of the colour field's text: upper-cased, padded with "0" on the right to six
// characters, the first six read as hexadecimal digits (any other character counts as 0).
int32_t parseWebColorText(const QString &text);

// The palette window's editing state without its widgets: the working palette with its live
// preview in the project, the snapshot taken when editing began, the grid, the drag handling
// of the edit page and the commit and cancel of every palette change. A change is stored as
// one undo step: the palette operation, together with the renumbered pixels when the colours
// were rearranged and the pixels are to keep their look. The window forwards mouse input and
// button clicks here and repaints from grid().
class TPaletteEditArea {
public:
    TPaletteEditArea();
    ~TPaletteEditArea();
    TPaletteEditArea(const TPaletteEditArea &) = delete;
    TPaletteEditArea &operator=(const TPaletteEditArea &) = delete;

    TPaletteEditDisplay &grid() { return *FGrid; }
    const TPaletteEditDisplay &grid() const { return *FGrid; }
    TColorTable &currentPalette() { return *FCurrentPalette; }
    TProject *project() const { return FProject; }
    bool alphaPaletteMode() const { return FAlphaPaletteMode; }
    // The plane whose palette the window shows and edits: the alpha plane while the layer stack
    // edits alpha only.
    TFrameContainerType editedPlane() const { return FAlphaPaletteMode ? fctAlpha : fctIndexedColor; }
    TBitmapStatistics &bitmapStatistics() { return *FBitmapStatistics; }

    // --- options (the window's extra-menu check items)
    bool autoApplyColorMovementsToPixels = true;
    bool autoCommitMovement = true;
    // The window sets this while the colour editor is open: rebinding then keeps the snapshot.
    bool colorEditingInProgress = false;

    // The checked drag-mode action; ctmRemove stands for copy-and-blacken and for none checked.
    void setDragAction(TColorTransportMode mode);
    TColorTransportMode dragAction() const { return FDragAction; }
    void applyDragMode();

    // Called after each change the project should preview (the window restarts its timer).
    std::function<void()> onPreviewChanged;

    // --- binding and the working palette
    // Binds to project (null: none, the grid shows the application's colour table). Another
    // project, frame or edited plane than before cancels pending operations first.
    void loadDataFromProject(TProject *project);
    void takeUndoSnapshot();
    void restoreUndoPalette();
    // A colour changed on the RGB or HSL page, typed in the colour field or taken from the colour
    // editor (written into the frame at once or with the preview timer) becomes a step of the
    // frame it was made on, before the window turns to another palette and whenever the program
    // settles waiting edits: else the change would stay in the frame with no step and no unsaved
    // mark, or a typed colour the timer had not yet written would be gone. A movement, an overlay
    // or an adjustment still previewed is not such an edit.
    void storeLiveEditOfSnapshotFrame();
    // Such a colour edit waits to become a step.
    bool isLiveEditWaiting() const;
    // The snapshot was taken of the palette a store would write now: the active frame of the
    // selected layer of the bound project, in the plane the window edits.
    bool isSnapshotOfActiveFrame() const;
    // Writes the working palette into the active frame (no undo) and shows it on the grid.
    void applyLiveColorChange();
    // The preview write of the window's timer.
    void writePreviewPalette();

    // --- commit and cancel
    // False when refused (connected tile-map projects not loaded: the edit is cancelled and the
    // message shown) or when there was nothing to store.
    bool commitPaletteChange();
    // False when the pixels could not be renumbered (said once): the edit is then dropped and the
    // palette and the pixels stay as they were.
    bool storePaletteChange(const TIntArray8 *pixelMap);
    void cancelEditOperations();
    void resetEditState();
    void actionFinalizePendingCEOperations();
    // A movement or an overlay palette waits for OK or Cancel.
    bool isEditPending() const;
    void cancelPendingOperations();
    void finalizePendingOperations();

    // --- edit page mouse input (slot: clamped for presses; unclamped while dragging)
    void mouseDownLeft(int32_t slot, const TShiftState &shift);
    void mouseMoveLeft(int32_t clampedSlot, int32_t unclampedSlot);
    void mouseMoveMiddle(int32_t slot);
    void mouseUp();
    TColorDragMode colorDragMode() const { return FColorDragMode; }

    // --- selection commands
    void selectionModeChanged(TColorSelectionMode mode);
    void selectAll();
    void selectNone();
    void invertSelection();
    void selectColor(int32_t index, bool select);

    // --- operations on the selected entries. False when nothing was stored (refused or no
    // change).
    bool flipColors();
    bool grayColors();
    bool invertColors();
    bool blackenColors();
    bool rampSelection(bool hsl);
    // 0 brightness, 1 hue, 2 saturation, 3 colour, 4 popularity, 5 appearance.
    bool sortSelection(int32_t kind);
    void updateStatistics();
    void showUnusedColors(bool show);
    void selectUnusedColors();

    // --- contrast page: a preview of hue, saturation, brightness and contrast changes of the
    // selected entries, stored or dropped as a whole
    void setHsbcPreview(int32_t hue, int32_t saturation, int32_t brightness, int32_t contrast);
    bool isHsbcPending() const;
    void commitHsbc();
    void cancelHsbc();

    // --- stencil page. A press records the pixel selection for undo (without the record the
    // press and its drag change nothing); with an empty stencil the removing button first
    // protects every index. add sets, otherwise clears, the flags of the
    // colours within tolerance of the slot's colour (only the slot itself for 0).
    void stencilPress(int32_t slot, bool add, int32_t tolerance);
    void stencilMove(int32_t slot, bool add, int32_t tolerance);
    // The stencil into the project's pixel selection (the page's timer).
    void applyStencilToPixelSelection();

    // --- pick mode, the RGB and HSL pages and the colour field: each changes the foreground
    // entry (the grid's foreground marker) of the working palette and previews it live.
    int32_t foregroundIndex() const;
    // channel 0 red, 1 green, 2 blue; position reduced to the channel's bit depth.
    void setForegroundChannel(int32_t channel, int32_t position);
    void setForegroundHSL(int32_t hue, int32_t saturation, int32_t lightness);
    // False without a project (nothing changes).
    bool applyWebColorText(const QString &text);
    // The colour editor's listener: the entry takes the colour at once, in the working palette and
    // in the selected colour plane's palette (no undo step; the commit stores it).
    void colorEditorUpdate(int32_t red, int32_t green, int32_t blue, int32_t index);
    // The quick action the next left click applies between the foreground entry and the clicked
    // one; applyQuickAction stores the change and clears the action.
    TQuickPaletteAction quickActionPending() const { return FQuickActionPending; }
    void setQuickAction(TQuickPaletteAction action) { FQuickActionPending = action; }
    bool applyQuickAction(int32_t slot);

    // --- remapping, removal and reduction
    // The selected indices as the key slots of a gradient of the main edit plane, coloured from
    // the working palette; null with nothing selected.
    std::unique_ptr<TGradient> createSelectionGradient() const;
    void remapProjectToSelection();
    void remapBrushToSelection();
    // The Remap button: pixels of changed entries move to the colour nearest their old one.
    void remapColorsToPalette();
    void removePaletteColors(TColorRemovalMethod removal, TColorRemovalDetection detection);
    void reduceColors();
    // Adds a gradient of the selected colours to the project's collection and lets edit decide
    // (true keeps it, stored as one undo step and selected). False when refused: 64 gradients
    // already (with the message), nothing selected, or edit said no.
    bool createGradientFromSelection(const std::function<bool(TProject &, TGradient &)> &edit);

    // --- stencil page and the stencil commands
    // Invert or clear the stencil (with an undo record of the pixel selection; without one
    // nothing changes); the window then applies it to the selection once.
    void invertStencil();
    void clearStencil();
    void applyColorSelectionToStencil();
    void applyStencilToColorSelection();
    // Error text, empty on success.
    QString loadStencil(const QString &fileName);
    QString saveStencil(const QString &fileName) const;

    // --- the palette-selection text
    // The selected entries with their colours in the working palette; empty with no selection.
    QString getSelectionClipboardText() const;
    // Lays the colours of the text over the grid as a floating selection. False (nothing
    // changed) for text that is not a palette selection or holds no usable entry.
    bool pastePaletteSelection(const QString &text);
    // The selection to the clipboard; with nothing selected (or a movement pending) the
    // clipboard keeps what it held.
    void copyColorsToClipboard() const;
    // Pastes the clipboard's palette selection; anything else changes nothing. True when colours
    // were pasted.
    bool pasteColorsFromClipboard();

private:
    QString activeLayerId() const;
    int32_t layerTransparentColor() const;
    // The tile-map check every store runs first; false (with the message) when refused.
    bool checkConnectedProjects();
    bool storeMappedChange(const TIntArray8 &map);
    // Renumbers the pixels (or the tile library) inside the open combined operation; false,
    // with nothing changed, when the records could not be made.
    bool movePixels(const TIntArray8 &pixelMap);
    void notifyPreview();

    std::unique_ptr<TPaletteEditDisplay> FGrid;
    std::unique_ptr<TColorTable> FCurrentPalette;
    std::unique_ptr<TBitmapStatistics> FBitmapStatistics;
    TRGBTable8 FUndoPalette{};
    TRGBTable8 FUndoBackupPalette{};
    TProject *FProject = nullptr;
    // The area (and the stencil its grid marks) lets go of FProject when that project goes.
    std::unique_ptr<TProjectFreedSubscription> FProjectFreed;
    // Where the snapshot was taken (frame 0: none).
    QString FSnapshotLayerId;
    int32_t FSnapshotFrameIdx = 0;
    TFrameContainerType FSnapshotPlane = fctIndexedColor;
    int32_t FCurrentFrameIdx = 0;
    bool FAlphaPaletteMode = false;
    TColorTransportMode FDragAction = ctmMove;
    TColorDragMode FColorDragMode = cdmSelect;
    TQuickPaletteAction FQuickActionPending = qpaNone;
    int32_t FDragStartColor = 0;
    int32_t FDragStartMovement = 0;
    // The last stencil press could not record the selection: the drag after it changes nothing.
    bool FStencilPressRefused = false;
    // A colour of the working palette was changed live since the snapshot (see
    // storeLiveEditOfSnapshotFrame).
    bool FLiveEditWaiting = false;
};
