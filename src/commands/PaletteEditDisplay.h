#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QRect>

#include "core/GlobalDefinitions.h"
#include "core/Set.h"
#include "core/ShiftState.h"

class TColorTable;
class TItemSelection;
class TStencil;

enum TRenderOption : uint8_t { roSingleColor, roSelection, roStencil, roMarks, roTransparentColor };
using TRenderOptions = TSet<TRenderOption, 8>;

// The model and renderer of the 16 x 16 palette grid: a palette, a selection of its indices, a
// pending shift of the selected colours, an optional overlay of floating colours and a colour
// adjustment preview. It takes no input itself: its owners turn mouse positions into slots with
// getColorIndex, drive the selection and movement, call render and paint bitmap() at (0, 0).
// Slot index = row * 16 + column.
class TPaletteEditDisplay {
public:
    TPaletteEditDisplay();
    ~TPaletteEditDisplay();
    TPaletteEditDisplay(const TPaletteEditDisplay &) = delete;
    TPaletteEditDisplay &operator=(const TPaletteEditDisplay &) = delete;

    // --- size
    void resize(int32_t width, int32_t height);
    const QImage &bitmap() const { return FDisplayBitmap; }
    float colorSlotWidth() const { return FColorSlotWidth; }
    float colorSlotHeight() const { return FColorSlotHeight; }
    QRect getColorSlotRect(int32_t x, int32_t y) const;
    QRect getColorSlotRect(int32_t colorIndex) const;
    // With limit the point is clamped into the bitmap first; without, the answer may lie outside
    // 0..255 (a drag beyond the grid).
    int32_t getColorIndex(int32_t x, int32_t y, bool limit) const;

    // --- palette and markers
    TColorTable &palette() { return *FPalette; }
    const TColorTable &palette() const { return *FPalette; }
    const TColorTable &renderPalette() const { return *FRenderPalette; }
    const TColorTable *overlayPalette() const { return FOverlayPalette.get(); }
    void setPaletteColors(const TRGBTable8 *palette);
    void setForegroundColor(int32_t index) { FForegroundColor = index; }
    void setBackgroundColor(int32_t index) { FBackgroundColor = index; }
    void setTransparentColor(int32_t index) { FTransparentColor = index; }
    int32_t getForegroundColor() const { return FForegroundColor; }
    int32_t getBackgroundColor() const { return FBackgroundColor; }
    int32_t getTransparentColor() const { return FTransparentColor; }
    void setRenderOptions(TRenderOptions renderOptions) { FRenderOptions = renderOptions; }
    // Bit 0 roSingleColor .. bit 4 roTransparentColor.
    void setRenderOptions(int32_t renderOptionBits);
    TRenderOptions renderOptions() const { return FRenderOptions; }
    void setMarks(const TBoolArray8 &marks) { FMarkedEntries = marks; }
    void removeMarks() { FMarkedEntries.fill(false); }
    const TBoolArray8 &marks() const { return FMarkedEntries; }
    // Takes ownership; any previous overlay is freed.
    void setOverlayPalette(std::unique_ptr<TColorTable> palette);
    void resetOverlayPalette();
    // Not owned; the project's.
    void setStencil(TStencil *stencil) { FStencil = stencil; }
    TStencil *stencil() const { return FStencil; }

    // --- selection
    void setSelectionMode(TColorSelectionMode selectionMode) { FSelectionMode = selectionMode; }
    TColorSelectionMode getSelectionMode() const { return FSelectionMode; }
    void setTransportMode(TColorTransportMode transportMode) { FTransportMode = transportMode; }
    TColorTransportMode getTransportMode() const { return FTransportMode; }
    void clearSelection();
    void selectSingle(const TShiftState &shiftState, bool select, int32_t color);
    void selectRange(int32_t first, int32_t last);
    void setBooleanSelection(const TBoolArray8 &selection);
    void selectAll();
    void invertSelection();
    TBoolArray8 getBooleanSelection() const;
    int32_t getSelectionSize() const;
    bool isSelectionActive() const;
    // As displayed, after the pending movement.
    bool inSelection(int32_t index) const;
    bool inStencil(int32_t index) const;
    int32_t firstSelected() const;
    int32_t lastSelected() const;
    bool isConsecutiveRangeSelected() const;
    const TIntArray8 &selectedEntries() const { return FSelectedEntries; }
    const TIntArray8 &movedEntries() const { return FMovedEntries; }
    const TIntArray8 &overallMoveMap() const { return FOverallMoveMap; }

    // --- movement
    void setMovement(int32_t movement);
    int32_t getMovement() const { return FMovement; }
    bool isMovementActive() const { return FMovement != 0; }
    bool compactWhenMoving() const { return FCompactWhenMoving; }
    void setCompactWhenMoving(bool value) { FCompactWhenMoving = value; }
    void applyMovement();
    void resetMovement();
    void applyMovementToSelection();

    // --- colour adjustment preview of the selected entries
    int32_t hueDelta = 0;
    int32_t saturationDelta = 0;
    int32_t brightnessDelta = 0;
    int32_t contrastDelta = 0;
    void applyHsbc();
    void clearHSBC();

    // --- drawing
    void render();

private:
    void updateSelectedEntries();
    void copyPaletteToRenderPalette();

    QImage FDisplayBitmap;
    std::unique_ptr<TColorTable> FPalette;
    TColorSelectionMode FSelectionMode = csmSingle;
    TColorTransportMode FTransportMode = ctmRemove;
    std::unique_ptr<TColorTable> FRenderPalette;
    std::unique_ptr<TColorTable> FOverlayPalette;
    int32_t FMovement = 0;
    TRenderOptions FRenderOptions;
    std::unique_ptr<TItemSelection> FItemSelection;
    TIntArray8 FSelectedEntries{};
    TIntArray8 FMovedEntries{};
    TIntArray8 FOverallMoveMap{};
    int32_t FForegroundColor = 255;
    int32_t FBackgroundColor = 0;
    int32_t FTransparentColor = -1;
    TBoolArray8 FMarkedEntries{};
    bool FCompactWhenMoving = false;
    float FColorSlotWidth = 1.0f / 16;
    float FColorSlotHeight = 1.0f / 16;
    TStencil *FStencil = nullptr;
};
