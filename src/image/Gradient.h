#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/FrameContainer.h"
#include "core/GlobalDefinitions.h"

class TColorSorter;
class THalftonePattern;
struct TRectangle;
enum TPatternOrientation : uint8_t;

// One slot of a gradient. The links point at slots of the same gradient (or at its hidden slot)
// and are rebuilt by the gradient whenever its slot list changes; they are never copied.
class TGradientSlot {
public:
    // Palette index of the slot; -1 for an auto slot that has no key slot on both sides.
    int32_t paletteIndex = -1;
    // The palette's colour at paletteIndex (black without an index).
    TRGBTableEntry colorFromPalette{};
    // For an auto slot between two key slots the ideal interpolated colour, else colorFromPalette.
    TRGBTableEntry calculatedColor{};
    // Key slot (the user chose its index) or auto slot (its index follows from its key slots).
    bool isKeyIndex = false;
    // Position in the gradient; -1 marks the hidden slot.
    int32_t slotIndex = 0;
    TGradientSlot *previousKeySlot = nullptr;
    TGradientSlot *nextKeySlot = nullptr;
    TGradientSlot *nextDifferentSlot = nullptr;
    TGradientSlot *previousDifferentSlot = nullptr;
    // Euclidean RGB distance from the preceding key slot's colour (see TGradient::update).
    int32_t autoRampColorDistance = 0;

    // Copies index, colours, key flag, position and distance; not the links.
    void assign(const TGradientSlot &other);
    // Same index, key flag and position.
    bool equals(const TGradientSlot &other) const;
    bool isHiddenSlot() const { return slotIndex == -1; }
};

// An ordered run of palette indices (slots) of one plane: the colour ramp of gradient fills and
// gradient paint modes, the range of colour cycling, the shade list of the multi-shade modes and
// a restricted palette for nearest-colour searches. Lookups that find no real slot answer the
// hidden slot (palette index 0), so callers never get null.
class TGradient {
public:
    explicit TGradient(TFrameContainerType planeType);
    // A copy of the other gradient with an id of its own.
    explicit TGradient(const TGradient &ortherGradient);
    ~TGradient();
    TGradient &operator=(const TGradient &) = delete;

    // Settings, plane type and slots; not the id and not the cycle index.
    void assign(const TGradient &other);
    // Settings, plane type and slots agree (ids are not compared).
    bool equals(const TGradient &other) const;

    TFrameContainerType planeType() const { return FPlaneType; }
    // Slots were added, inserted or removed since the last update.
    bool calculationRequired() const { return FCalculationRequired; }
    int32_t currentCycleIndex() const { return FCurrentCycleIndex; }
    TGradientSlot *hiddenSlot() const { return FHiddenSlot.get(); }
    bool isRangeGradient() const { return FRangeGradient; }
    // A GUID made by the constructor. Only the undo of a deleted gradient gives a new object
    // the id of the one it stands for again.
    const QString &id() const { return FId; }
    void setId(const QString &value) { FId = value; }

    // Colour-cycling speed.
    int32_t speed = 25;
    bool multiShadeEnabled = false;
    bool cycleEnabled = false;
    QString title;

    // --- slot list
    int32_t getLength() const { return static_cast<int32_t>(FSlots.size()); }
    bool isEmpty() const { return FSlots.empty(); }
    TGradientSlot *addSlot();
    // Before the position; a negative position (or one past the end) appends.
    TGradientSlot *insertSlot(int32_t insertBefore);
    // A position outside the list does nothing.
    void removeSlot(int32_t index);
    // A slot that is not in the list does nothing; the position is clamped to the list.
    void moveSlot(TGradientSlot *slot, int32_t destinationPos);
    // Frees all slots (links and range flag stay as they were).
    void clear();
    // Key slots pos1, pos1 +- 1, ... pos2; colours follow with the next update.
    void setRange(int32_t pos1, int32_t pos2);
    // Reverses the slots; the distances stay at their positions.
    void flip();
    void fixateAutoSlots();
    // Reorders the slots by the sorter's order of their colours.
    void sort(TColorSorter &sorter);
    // The hidden slot outside 0 .. length - 1.
    TGradientSlot *getSlot(int32_t index) const;
    TGradientSlot *getFirstSlot() const;
    TGradientSlot *getLastSlot() const;
    // -1 when the slot is not in the list.
    int32_t indexOfSlot(const TGradientSlot *slot) const;
    // The first key slot at or after start; -1 when none.
    int32_t findNextKeySlotIndex(int32_t start) const;
    bool hasAutoSlots() const;
    // No palette index 0..255 is held by two slots.
    bool hasDistinctEntries() const;
    // The first slot holding the palette index; -1 when none.
    int32_t getPositionOfColor(int32_t color) const;
    bool containsColorIndex(int32_t color) const;

    // --- colours
    // Recomputes the slots' colours, the auto slots' indices and the links from the palette.
    void update(const TRGBTable8 *rgbTable);

    // --- lookups by position t (0 at the first slot, 1 at the last)
    TGradientSlot *getSlotNormalized(double t) const;
    int32_t getPaletteIndexScaled(double scale) const;
    // The slot at index modulo the length; 0 for an empty gradient.
    int32_t getPaletteIndex(uint8_t index) const;
    // Dithered by the pattern when one is given.
    TGradientSlot *getSlotHalftone(double t, int32_t x, int32_t y, const THalftonePattern *halftonePattern) const;
    int32_t getPaletteIndexHalftone(double t, int32_t x, int32_t y, const THalftonePattern *halftonePattern) const;
    // The gradient laid over the area in equal bands along orientation; the pattern decides the
    // pixels near each band boundary. A gradient without slots gives the hidden slot, a missing
    // pattern a hard boundary.
    TGradientSlot *getSlotFixedPattern(const TRectangle &gradientArea, int32_t x, int32_t y, bool inverseDirection,
                                       const THalftonePattern *halftonePattern,
                                       TPatternOrientation orientation) const;
    int32_t getPaletteIndexFixedPattern(const TRectangle &gradientArea, int32_t x, int32_t y, bool inverseDirection,
                                        const THalftonePattern *halftonePattern,
                                        TPatternOrientation orientation) const;

    // --- colour matching (perceived distance; the first of equal slots wins)
    TGradientSlot *findBestMatchingEntry(int32_t red, int32_t green, int32_t blue, int32_t firstSlotIdx,
                                         int32_t lastSlotIdx) const;
    TGradientSlot *findBestMatchingEntry(int32_t red, int32_t green, int32_t blue) const;
    TGradientSlot *findBestMatchingEntry(TRGBTableEntry color) const;
    // The colour jittered by the pattern's level at the pixel before matching.
    TGradientSlot *findBestMatchingEntryHalftone(int32_t R, int32_t G, int32_t B, int32_t imageX, int32_t imageY,
                                                 const THalftonePattern *halftonePattern) const;

    // --- colour cycling
    int32_t getCycledNextPaletteIndex(bool turnAround);
    int32_t getCycledPreviousPaletteIndex(bool turnAround);
    // The first slot's palette index (0 when empty).
    int32_t resetCycleIndex();
    // Clamped to 0 .. length - 1.
    void setCycleIndex(int32_t cycleIndex);
    // One step of colour cycling on the palette (range gradients of more than one slot only).
    void scrollGradientColors(TRGBTable8 *rgbTable) const;

    // --- multi-shade
    // The palette index direction slots away from the first slot holding startPaletteIndex,
    // clamped to the ends; startPaletteIndex itself when no slot holds it.
    int32_t getNeighbourPaletteIndex(int32_t startPaletteIndex, int32_t direction) const;
    // The slot whose palette index is nearest to startPaletteIndex; null when none qualifies.
    TGradientSlot *findNearestPaletteIndexSlot(int32_t startPaletteIndex) const;

private:
    // The collection's reader appends stored slots in bulk and links them once.
    friend class TGradientCollection;

    // Positions, the four links of every slot, then the range flag.
    void updateSlotLinks();
    void updateRangeGradientFlag();
    int32_t cycledPaletteIndex() const;

    TFrameContainerType FPlaneType;
    std::vector<std::unique_ptr<TGradientSlot>> FSlots;
    bool FCalculationRequired = false;
    int32_t FCurrentCycleIndex = 0;
    std::unique_ptr<TGradientSlot> FHiddenSlot;
    // Amplitude of the jitter of findBestMatchingEntryHalftone.
    int32_t FMinColorDistance = 128;
    bool FRangeGradient = false;
    QString FId;
};
