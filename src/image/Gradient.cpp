/*
 * Keeps a gradient as an ordered list of slots that name palette entries, and finds the slot for a
 * position, a pixel or a colour. Key slots carry a given index; update() reads the palette and
 * fills the auto slots between two keys, so it has to run after slot or palette changes and before
 * colour-based lookups. Adding, moving and sorting slots renews the links and the range flag,
 * which halftone lookup and palette scrolling rely on. Slot lookups that find nothing mostly
 * answer the hidden slot instead of null. The cycling methods share one current position.
 */
#include "image/Gradient.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

#include "core/MathUtils.h"
#include "core/Rectangle.h"
#include "image/ColorProcessing.h"
#include "image/ColorSorter.h"
#include "image/ColorTable.h"
#include "image/HalftonePattern.h"

namespace {

QString newGradientId()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

bool sameColor(const TRGBTableEntry &a, const TRGBTableEntry &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Euclidean RGB distance, rounded half to even.
int32_t rgbDistance(const TRGBTableEntry &a, const TRGBTableEntry &b)
{
    const double dr = double(a.red) - b.red;
    const double dg = double(a.green) - b.green;
    const double db = double(a.blue) - b.blue;
    // Black against white gives sqrt(3 * 255 * 255) = 441.67, so the result runs from 0 to 442 and
    // does not fit a byte.
    return roundEvenToInt32(std::sqrt(dr * dr + dg * dg + db * db));
}

// Takes 64 bits so that a channel plus an offset can be passed in unchecked; 263 becomes 255 and
// -8 becomes 0.
int32_t clampByte(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TGradientSlot

void TGradientSlot::assign(const TGradientSlot &other)
{
    // The four slot links are left out because they point into the other gradient's list; the
    // owner of the copy has to call updateSlotLinks afterwards.
    paletteIndex = other.paletteIndex;
    colorFromPalette = other.colorFromPalette;
    calculatedColor = other.calculatedColor;
    isKeyIndex = other.isKeyIndex;
    slotIndex = other.slotIndex;
    autoRampColorDistance = other.autoRampColorDistance;
}

// Colours and ramp distances are not compared: update() derives them from the palette, so they may
// differ between equal slots.
bool TGradientSlot::equals(const TGradientSlot &other) const
{
    return paletteIndex == other.paletteIndex && isKeyIndex == other.isKeyIndex && slotIndex == other.slotIndex;
}

// ---------------------------------------------------------------------------------------------
// TGradient: construction and copying

TGradient::TGradient(TFrameContainerType planeType)
    : FPlaneType(planeType), FHiddenSlot(std::make_unique<TGradientSlot>()), FId(newGradientId())
{
    // Index 0 is what the palette index lookups answer when they end at the hidden slot, for
    // example on an empty gradient.
    FHiddenSlot->paletteIndex = 0;
    FHiddenSlot->slotIndex = -1;
    // The hidden slot links to itself, so that walking its links never leaves it.
    FHiddenSlot->previousKeySlot = FHiddenSlot.get();
    FHiddenSlot->nextKeySlot = FHiddenSlot.get();
    FHiddenSlot->nextDifferentSlot = FHiddenSlot.get();
    FHiddenSlot->previousDifferentSlot = FHiddenSlot.get();
}

// Delegating first gives the copy its own hidden slot and a new id; assign does not carry the id
// over.
TGradient::TGradient(const TGradient &ortherGradient) : TGradient(ortherGradient.FPlaneType)
{
    assign(ortherGradient);
}

TGradient::~TGradient() = default;

// Deep copy: each slot is duplicated, so neither gradient points into the other. The id and the
// cycle position stay this object's own. The new list is complete before it replaces the old one,
// which frees the former slots and leaves pointers to them dangling.
void TGradient::assign(const TGradient &other)
{
    if (&other == this)
        return;
    title = other.title;
    speed = other.speed;
    multiShadeEnabled = other.multiShadeEnabled;
    cycleEnabled = other.cycleEnabled;
    FRangeGradient = other.FRangeGradient;
    FMinColorDistance = other.FMinColorDistance;
    FPlaneType = other.FPlaneType;
    std::vector<std::unique_ptr<TGradientSlot>> copies;
    copies.reserve(other.FSlots.size());
    for (const auto &slot : other.FSlots) {
        auto copy = std::make_unique<TGradientSlot>();
        copy->assign(*slot);
        copies.push_back(std::move(copy));
    }
    FSlots = std::move(copies);
    updateSlotLinks();
}

// Ids and cycle positions do not count, so a gradient equals its copy even though their ids
// differ.
bool TGradient::equals(const TGradient &other) const
{
    if (title != other.title || speed != other.speed || multiShadeEnabled != other.multiShadeEnabled ||
        cycleEnabled != other.cycleEnabled || FRangeGradient != other.FRangeGradient ||
        FMinColorDistance != other.FMinColorDistance || FPlaneType != other.FPlaneType ||
        FSlots.size() != other.FSlots.size())
        return false;
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (!FSlots[i]->equals(*other.FSlots[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Slot list

TGradientSlot *TGradient::addSlot()
{
    return insertSlot(-1);
}

// An index outside the list, such as the -1 from addSlot, appends. The gradient owns the slot; the
// returned pointer survives later insertions and moves because the list holds pointers to slots,
// not the slots themselves. The new slot has no palette colour until update() runs.
TGradientSlot *TGradient::insertSlot(int32_t insertBefore)
{
    auto slot = std::make_unique<TGradientSlot>();
    TGradientSlot *result = slot.get();
    if (insertBefore < 0 || insertBefore >= getLength())
        FSlots.push_back(std::move(slot));
    else
        FSlots.insert(FSlots.begin() + insertBefore, std::move(slot));
    FCalculationRequired = true;
    updateSlotLinks();
    return result;
}

// Frees the slot, so pointers to it must not be used afterwards. The cycle position is not
// adjusted here.
void TGradient::removeSlot(int32_t index)
{
    if (index < 0 || index >= getLength())
        return;
    FSlots.erase(FSlots.begin() + index);
    FCalculationRequired = true;
    updateSlotLinks();
}

void TGradient::moveSlot(TGradientSlot *slot, int32_t destinationPos)
{
    const int32_t from = indexOfSlot(slot);
    if (from < 0)
        return;
    // The destination counts in the list without the moved slot: moving A to 2 in A B C D gives B
    // C A D. The upper limit, length - 1, is therefore the end of the shortened list.
    const int32_t to = std::clamp(destinationPos, 0, getLength() - 1);
    auto moved = std::move(FSlots[static_cast<size_t>(from)]);
    FSlots.erase(FSlots.begin() + from);
    FSlots.insert(FSlots.begin() + to, std::move(moved));
    updateSlotLinks();
}

void TGradient::clear()
{
    FSlots.clear();
}

void TGradient::setRange(int32_t pos1, int32_t pos2)
{
    FSlots.clear();
    // Both ends are included and the range may fall: 5 to 3 makes slots 5, 4, 3, and equal ends
    // make one slot. Only the indices are set here; the colours come with the next update().
    const int32_t step = pos2 >= pos1 ? 1 : -1;
    for (int32_t index = pos1;; index += step) {
        auto slot = std::make_unique<TGradientSlot>();
        slot->paletteIndex = index;
        slot->isKeyIndex = true;
        FSlots.push_back(std::move(slot));
        if (index == pos2)
            break;
    }
    FCurrentCycleIndex = 0;
    FCalculationRequired = true;
    updateSlotLinks();
}

void TGradient::flip()
{
    FCurrentCycleIndex = 0;
    // The distances belong to the positions, not to the slots.
    std::vector<int32_t> distances;
    // Reversing moves the slot objects together with their fields, so the distances are saved by
    // position first and written back afterwards.
    distances.reserve(FSlots.size());
    for (const auto &slot : FSlots)
        distances.push_back(slot->autoRampColorDistance);
    std::reverse(FSlots.begin(), FSlots.end());
    for (size_t i = 0; i < FSlots.size(); ++i)
        FSlots[i]->autoRampColorDistance = distances[i];
    updateSlotLinks();
}

// Each auto slot keeps the palette index it last received and becomes a key, so later updates
// follow that index instead of computing the slot anew.
void TGradient::fixateAutoSlots()
{
    for (auto &slot : FSlots)
        slot->isKeyIndex = true;
    // The key links and the range flag depend on the key flags.
    updateSlotLinks();
}

void TGradient::sort(TColorSorter &sorter)
{
    const int32_t length = getLength();
    TColorTable colorTable;
    // The sorter sees the colours stored in the slots, so update() must have run for the current
    // palette. Table entry i stands for slot i, which lets the returned order be read as slot
    // positions.
    for (int32_t i = 0; i < std::min(length, 256); ++i)
        colorTable.setColorEntry(static_cast<uint8_t>(i), FSlots[static_cast<size_t>(i)]->colorFromPalette);
    const TIntArray8 order = sorter.sort(colorTable);

    std::vector<std::unique_ptr<TGradientSlot>> sorted;
    sorted.reserve(FSlots.size());
    for (const int32_t position : order) {
        // Entries past the last slot are unused table places. A position named twice is skipped
        // the second time, because moving the slot out left a null behind.
        if (position < 0 || position >= length || !FSlots[static_cast<size_t>(position)])
            continue;
        sorted.push_back(std::move(FSlots[static_cast<size_t>(position)]));
    }
    // Slots the order did not name (beyond the 256 positions of a palette, or left out by the
    // sorter's selection) keep their order behind the sorted ones rather than being lost.
    for (auto &slot : FSlots)
        if (slot)
            sorted.push_back(std::move(slot));
    FSlots = std::move(sorted);
    updateSlotLinks();
}

// Never answers null: an index outside the list gives the hidden slot. getFirstSlot and
// getLastSlot depend on this for an empty list, where they ask for 0 and -1.
TGradientSlot *TGradient::getSlot(int32_t index) const
{
    if (index < 0 || index >= getLength())
        return FHiddenSlot.get();
    return FSlots[static_cast<size_t>(index)].get();
}

TGradientSlot *TGradient::getFirstSlot() const
{
    return getSlot(0);
}

TGradientSlot *TGradient::getLastSlot() const
{
    return getSlot(getLength() - 1);
}

// Compares addresses, not contents, so the hidden slot and slots of another gradient give -1.
int32_t TGradient::indexOfSlot(const TGradientSlot *slot) const
{
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (FSlots[i].get() == slot)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TGradient::findNextKeySlotIndex(int32_t start) const
{
    // The start position itself counts, so a caller looking for the following key has to pass its
    // own position plus one.
    for (int32_t i = std::max(start, 0); i < getLength(); ++i)
        if (FSlots[static_cast<size_t>(i)]->isKeyIndex)
            return i;
    return -1;
}

bool TGradient::hasAutoSlots() const
{
    return std::any_of(FSlots.begin(), FSlots.end(), [](const auto &slot) { return !slot->isKeyIndex; });
}

bool TGradient::hasDistinctEntries() const
{
    bool used[256] = {};
    for (const auto &slot : FSlots) {
        const int32_t index = slot->paletteIndex;
        // Indices outside the palette, such as the -1 of an auto slot no ramp has filled, are not
        // counted as repeats and would overrun the table.
        if (index < 0 || index > 255)
            continue;
        if (used[index])
            return false;
        used[index] = true;
    }
    return true;
}

// When several slots share the index, the first position is answered.
int32_t TGradient::getPositionOfColor(int32_t color) const
{
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (FSlots[i]->paletteIndex == color)
            return static_cast<int32_t>(i);
    return -1;
}

bool TGradient::containsColorIndex(int32_t color) const
{
    return getPositionOfColor(color) != -1;
}

// ---------------------------------------------------------------------------------------------
// Links

void TGradient::updateSlotLinks()
{
    // One pass each way instead of a walk per slot: the reader links thousands of slots at once.
    // A link that finds nothing in its direction ends at the first or last slot.
    const size_t n = FSlots.size();
    // There is nothing to link, but the range flag still has to be renewed.
    if (n == 0)
        return updateRangeGradientFlag();
    TGradientSlot *first = FSlots.front().get();
    TGradientSlot *last = FSlots.back().get();
    TGradientSlot *key = nullptr;
    for (size_t i = 0; i < n; ++i) {
        TGradientSlot &slot = *FSlots[i];
        slot.slotIndex = static_cast<int32_t>(i);
        // The link is set before this slot can become the key, so a key slot points to the key
        // before it and not to itself. With keys at 0 and 3, slots 2 and 3 link back to 0 and slot
        // 4 links back to 3.
        slot.previousKeySlot = key ? key : first;
        // A slot of the same colour as its neighbour takes over the neighbour's link, which jumps
        // a whole run in one step. For colours A B B C, slot 3 links to 2, while slots 2 and 1
        // both link to 0. The links depend on colorFromPalette and go stale when it changes.
        slot.previousDifferentSlot =
            i == 0 ? first
                   : (sameColor(FSlots[i - 1]->colorFromPalette, slot.colorFromPalette)
                          ? FSlots[i - 1]->previousDifferentSlot
                          : FSlots[i - 1].get());
        if (slot.isKeyIndex)
            key = &slot;
    }
    key = nullptr;
    for (size_t i = n; i-- > 0;) {
        TGradientSlot &slot = *FSlots[i];
        slot.nextKeySlot = key ? key : last;
        slot.nextDifferentSlot =
            i == n - 1 ? last
                       : (sameColor(FSlots[i + 1]->colorFromPalette, slot.colorFromPalette)
                              ? FSlots[i + 1]->nextDifferentSlot
                              : FSlots[i + 1].get());
        if (slot.isKeyIndex)
            key = &slot;
    }
    updateRangeGradientFlag();
}

void TGradient::updateRangeGradientFlag()
{
    FRangeGradient = true;
    // An empty list or a single slot counts as a range, so users of the flag have to check the
    // length themselves.
    if (FSlots.size() <= 1)
        return;
    const int64_t first = FSlots[0]->paletteIndex;
    for (size_t i = 0; i < FSlots.size(); ++i) {
        const TGradientSlot &slot = *FSlots[i];
        const int64_t offset = static_cast<int64_t>(i);
        if (!slot.isKeyIndex || (slot.paletteIndex != first + offset && slot.paletteIndex != first - offset)) {
            FRangeGradient = false;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Colours

void TGradient::update(const TRGBTable8 *rgbTable)
{
    // Without a table nothing changes, and a pending recalculation stays pending.
    if (!rgbTable)
        return;
    TColorTable colorTable;
    colorTable.setPalette(rgbTable);
    // Indices outside the palette (a key slot without index) read as their low byte, so that no
    // colour beyond the 256 entries is ever read.
    const auto entryOf = [rgbTable](int32_t paletteIndex) { return (*rgbTable)[paletteIndex & 0xFF]; };

    // Ramps exist only between two keys: auto slots before the first key or after the last one
    // keep index -1 and the empty colour.
    int32_t lastKey = -1;
    for (int32_t i = 0; i < getLength(); ++i) {
        TGradientSlot &slot = *FSlots[static_cast<size_t>(i)];
        slot.slotIndex = i;
        if (!slot.isKeyIndex) {
            // Filled in below when a later key slot closes the ramp.
            slot.paletteIndex = -1;
            slot.colorFromPalette = TRGBTableEntry{};
            slot.calculatedColor = slot.colorFromPalette;
            continue;
        }
        // Neighbouring keys have no slots between them, so no ramp is computed.
        if (lastKey >= 0 && lastKey < i - 1) {
            // Both end colours are read from the table, because the closing key's own
            // colorFromPalette is refreshed only after the ramp is done.
            const TRGBTableEntry p = entryOf(FSlots[static_cast<size_t>(lastKey)]->paletteIndex);
            const TRGBTableEntry k = entryOf(slot.paletteIndex);
            for (int32_t j = lastKey + 1; j < i; ++j) {
                TGradientSlot &autoSlot = *FSlots[static_cast<size_t>(j)];
                // Share of the way from the last key to this one. With keys at 0 and 4 and red
                // going from 0 to 100, slots 1 to 3 get 25, 50 and 75 as ideal red.
                const double g = double(j - lastKey) / double(i - lastKey);
                const auto channel = [g](uint8_t from, uint8_t to) {
                    // Truncation goes towards the starting colour: falling from 10 to 0 in three
                    // steps gives 7 and 4.
                    return static_cast<uint8_t>(from + truncToInt64((int32_t(to) - int32_t(from)) * g));
                };
                TRGBTableEntry ideal;
                ideal.red = channel(p.red, k.red);
                ideal.green = channel(p.green, k.green);
                ideal.blue = channel(p.blue, k.blue);
                autoSlot.paletteIndex = colorTable.getNearestColor(ideal.red, ideal.green, ideal.blue, -1);
                autoSlot.colorFromPalette = (*rgbTable)[static_cast<size_t>(autoSlot.paletteIndex)];
                autoSlot.calculatedColor = ideal;
                // Measured from the ramp's starting key to the palette colour actually found, not
                // to the ideal one. getSlotHalftone compares its own distance from that key with
                // this value.
                autoSlot.autoRampColorDistance = rgbDistance(p, autoSlot.colorFromPalette);
            }
            // The closing key stores the full length of the ramp it ends, not of the ramp it
            // starts.
            slot.autoRampColorDistance = rgbDistance(p, k);
        }
        lastKey = i;
        slot.colorFromPalette = entryOf(slot.paletteIndex);
        slot.calculatedColor = slot.colorFromPalette;
    }
    // Has to follow the loop, since the links to different colours compare the palette colours
    // just stored.
    updateSlotLinks();
    FCalculationRequired = false;
}

// ---------------------------------------------------------------------------------------------
// Lookups by position

TGradientSlot *TGradient::getSlotNormalized(double t) const
{
    if (t > 1)
        t = 1;
    // The ends map to the first and last slot: with five slots, 0.5 gives slot 2 and 1 gives slot
    // 4. An empty list ends at the hidden slot.
    return getSlot(roundToInt32(t * (getLength() - 1)));
}

int32_t TGradient::getPaletteIndexScaled(double scale) const
{
    return getSlotNormalized(scale)->paletteIndex;
}

int32_t TGradient::getPaletteIndex(uint8_t index) const
{
    if (FSlots.empty())
        return 0;
    // Indices past the end wrap around: index 7 in a gradient of five slots reads slot 2.
    return FSlots[index % FSlots.size()]->paletteIndex;
}

TGradientSlot *TGradient::getSlotHalftone(double t, int32_t x, int32_t y,
                                          const THalftonePattern *halftonePattern) const
{
    const int32_t length = getLength();
    if (length == 0)
        return FHiddenSlot.get();
    if (length == 1)
        return FSlots[0].get();
    // Without a pattern the slots share 0..1 evenly and t = 1 is held at the last slot. With a
    // pattern, two candidate slots are found and the pattern picks one for the pixel.
    t = std::clamp(t, 0.0, 1.0);
    if (!halftonePattern)
        return getSlot(static_cast<int32_t>(std::clamp<int64_t>(truncToInt64(t * length), 0, length - 1)));

    const double w = 1.0 / length;
    // Slot i has its centre at (i + 0.5) * w, and n is the slot whose centre lies at or before t.
    // With four slots and t = 0.6 this is 2.4 - 0.5 = 1.9, so slot 1. The last slot is replaced by
    // the one before it, so that a slot always follows n.
    int64_t n = std::max<int64_t>(truncToInt64((t - w / 2) * length), 0);
    if (n == length - 1)
        n = length - 2;
    const TGradientSlot *s = getSlot(static_cast<int32_t>(n));
    const TGradientSlot *a = s->isKeyIndex ? s : s->previousKeySlot;
    const TGradientSlot *b = s->nextKeySlot;
    if (a->isHiddenSlot() || b->isHiddenSlot())
        return FHiddenSlot.get();

    // A ramp runs from centre to centre, but at the gradient's ends it reaches out to 0 and 1, so
    // the outer half cells belong to it too.
    const double start = a == getFirstSlot() ? 0.0 : a->slotIndex * w + w / 2;
    const double end = b == getLastSlot() ? 1.0 : b->slotIndex * w + w / 2;
    double f;
    if (t < start)
        f = 0;
    else if (t > end)
        f = 1;
    else
        f = (t - start) / (end - start);

    const int32_t span = b->slotIndex - a->slotIndex;
    // With no auto slots between the keys, f is directly the share of b in the dither.
    if (span <= 1)
        return const_cast<TGradientSlot *>(halftonePattern->getWeight(x, y, f) == 1 ? b : a);

    // Auto slots lie between a and b: bracket the ideal colour by the two neighbouring distinct
    // palette colours and dither between them in proportion.
    TRGBTableEntry ideal;
    const auto channel = [f](uint8_t from, uint8_t to) {
        return static_cast<uint8_t>(clampByte(from + int64_t{roundEvenToInt32((int32_t(to) - int32_t(from)) * f)}));
    };
    ideal.red = channel(a->colorFromPalette.red, b->colorFromPalette.red);
    ideal.green = channel(a->colorFromPalette.green, b->colorFromPalette.green);
    ideal.blue = channel(a->colorFromPalette.blue, b->colorFromPalette.blue);
    // Taken from a, as update() does for the slots of this ramp, so it can be compared with their
    // autoRampColorDistance.
    const int32_t dist = rgbDistance(a->colorFromPalette, ideal);

    // First guess by position alone, corrected by colour distance below. With four slots, keys at
    // 0 and 3 and t = 0.6, v is 0.6 / 0.75 = 0.8 and lo starts at slot 2.
    const float v = std::clamp(static_cast<float>(t - start) / static_cast<float>(span * w), 0.0f, 1.0f);
    const TGradientSlot *lo = getSlot(a->slotIndex + static_cast<int32_t>(truncToInt64(v * static_cast<float>(span))));
    if (lo->isHiddenSlot())
        return FHiddenSlot.get();
    // The walk back stops at a: a slot before it belongs to another ramp (and the first slot
    // links back to itself, which would never end the walk).
    while (lo != a && lo->slotIndex > a->slotIndex && lo->autoRampColorDistance > dist) {
        lo = lo->previousDifferentSlot;
        // When the slots next to a share its colour, the link skips past a into the previous ramp;
        // lo is brought back.
        if (lo->slotIndex < a->slotIndex)
            lo = a;
    }
    const TGradientSlot *hi = lo;
    // The test hi == lo forces at least one step, so that two different colours are available even
    // if lo already lies at the wanted distance.
    while (hi->slotIndex < b->slotIndex && (hi->autoRampColorDistance < dist || hi == lo)) {
        const TGradientSlot *next = hi->nextDifferentSlot;
        // The last slot links to itself, as does any slot whose colour runs on to the end from
        // there; without this test the walk could stay in place forever.
        if (next == hi)
            break;
        hi = next;
    }

    double weight;
    if (lo->isKeyIndex && hi->isKeyIndex) {
        weight = v;
    } else {
        // The distance stored in a belongs to the ramp that ends there, so as the start of this
        // one it counts as 0. With lo at 40, hi at 100 and an ideal distance of 70, the weight is
        // 30 / 60 = 0.5. Equal or falling distances give 0, which also avoids dividing by zero.
        const int32_t base = lo == a ? 0 : lo->autoRampColorDistance;
        const int32_t d = hi->autoRampColorDistance - base;
        weight = d > 0 ? double(dist - base) / d : 0.0;
    }
    return const_cast<TGradientSlot *>(halftonePattern->getWeight(x, y, weight) == 1 ? hi : lo);
}

int32_t TGradient::getPaletteIndexHalftone(double t, int32_t x, int32_t y,
                                           const THalftonePattern *halftonePattern) const
{
    return getSlotHalftone(t, x, y, halftonePattern)->paletteIndex;
}

TGradientSlot *TGradient::getSlotFixedPattern(const TRectangle &gradientArea, int32_t x, int32_t y,
                                              bool inverseDirection, const THalftonePattern *halftonePattern,
                                              TPatternOrientation orientation) const
{
    const int32_t length = getLength();
    if (length == 0)
        return FHiddenSlot.get();
    const bool alongX = orientation == pdHorizontal;
    int64_t along = alongX ? int64_t{x} - gradientArea.left : int64_t{y} - gradientArea.top;
    const int64_t across = alongX ? int64_t{y} - gradientArea.top : int64_t{x} - gradientArea.left;
    const int32_t size = alongX ? gradientArea.width : gradientArea.height;
    // Without a pattern d is 0, so every pixel falls on one side of the boundary and patternSet is
    // never asked: the bands meet in hard edges.
    const int32_t d = halftonePattern ? halftonePattern->getDirectionSize(orientation) : 0;
    along = std::max<int64_t>(along, 0);
    const double cell = double(size) / length;

    // Slots e and f are the two bands whose boundary, at f * cell, is nearest. Past the centre of
    // the last band f is held at the last slot.
    const int64_t e = std::max<int64_t>(truncToInt64((along - cell * 0.5) / cell), 0);
    const int64_t f = std::min<int64_t>(e + 1, length - 1);
    // Distance from the boundary, shifted so that the pattern's d pixels are centred on it. For
    // size 100, four slots and d = 8, position 48 gives e = 1, f = 2 and r = 48 - 50 + 4 = 2, so
    // the pattern decides. Position 45 gives -1 and takes e; position 54 gives 8 and takes f.
    const int64_t r = along - roundEvenToInt32(f * cell) + d / 2;

    const TPatternOrientation own = halftonePattern ? halftonePattern->orientation() : pdVoid;
    int64_t px, py;
    // For a horizontal pattern r runs along its x axis and for a vertical one along its y axis,
    // whichever way the gradient runs.
    if (alongX ? own == pdHorizontal : own != pdVertical) {
        px = r;
        py = across;
    } else {
        px = across;
        py = r;
    }
    const auto patternSet = [&]() {
        return halftonePattern && halftonePattern->getInt(static_cast<int32_t>(px), static_cast<int32_t>(py)) != 0;
    };
    const auto slotAt = [this](int64_t position) {
        return position < 0 || position >= getLength() ? FHiddenSlot.get()
                                                        : FSlots[static_cast<size_t>(position)].get();
    };

    if (!inverseDirection) {
        if (r < 0)
            return slotAt(e);
        if (r >= d)
            return slotAt(f);
        return slotAt(patternSet() ? f : e);
    }
    // The pixel falls on the same side as in the forward case, only the slots are counted from the
    // end: of four slots, 1 and 2 become 2 and 1. A mirrored r below 0 means r was at least d,
    // hence f.
    const int64_t eMirrored = length - 1 - e;
    const int64_t fMirrored = length - 1 - f;
    const int64_t rMirrored = d - 1 - r;
    if (rMirrored < 0)
        return slotAt(fMirrored);
    if (rMirrored >= d)
        return slotAt(eMirrored);
    return slotAt(patternSet() ? fMirrored : eMirrored);
}

int32_t TGradient::getPaletteIndexFixedPattern(const TRectangle &gradientArea, int32_t x, int32_t y,
                                               bool inverseDirection, const THalftonePattern *halftonePattern,
                                               TPatternOrientation orientation) const
{
    return getSlotFixedPattern(gradientArea, x, y, inverseDirection, halftonePattern, orientation)->paletteIndex;
}

// ---------------------------------------------------------------------------------------------
// Colour matching

TGradientSlot *TGradient::findBestMatchingEntry(int32_t red, int32_t green, int32_t blue, int32_t firstSlotIdx,
                                                int32_t lastSlotIdx) const
{
    // Stays the answer when the clamped range holds no slot.
    TGradientSlot *best = FHiddenSlot.get();
    if (lastSlotIdx < firstSlotIdx)
        return best;
    const int32_t first = std::max(firstSlotIdx, 0);
    const int32_t last = std::min(lastSlotIdx, getLength() - 1);
    double bestDistance = 268435456.0;
    for (int32_t i = first; i <= last; ++i) {
        TGradientSlot *slot = FSlots[static_cast<size_t>(i)].get();
        const TRGBTableEntry &c = slot->colorFromPalette;
        const double distance = TColorProcessing::getPerceivedDistance(red, green, blue, c.red, c.green, c.blue);
        // Strictly smaller, so the earliest of equally close slots wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = slot;
        }
    }
    return best;
}

TGradientSlot *TGradient::findBestMatchingEntry(int32_t red, int32_t green, int32_t blue) const
{
    return findBestMatchingEntry(red, green, blue, 0, getLength() - 1);
}

TGradientSlot *TGradient::findBestMatchingEntry(TRGBTableEntry color) const
{
    return findBestMatchingEntry(color.red, color.green, color.blue);
}

TGradientSlot *TGradient::findBestMatchingEntryHalftone(int32_t R, int32_t G, int32_t B, int32_t imageX,
                                                        int32_t imageY, const THalftonePattern *halftonePattern) const
{
    if (!halftonePattern)
        return findBestMatchingEntry(R, G, B);
    const double level = halftonePattern->getFloatLevel(imageX, imageY);
    // One shift for all three channels: with a minimum distance of 32, level 0.75 adds 8 and level
    // 0.5 changes nothing. Neighbouring pixels may thus match different slots, which dithers
    // between them.
    const int64_t jitter = roundEvenToInt32((level - 0.5) * FMinColorDistance);
    return findBestMatchingEntry(clampByte(R + jitter), clampByte(G + jitter), clampByte(B + jitter));
}

// ---------------------------------------------------------------------------------------------
// Colour cycling

int32_t TGradient::cycledPaletteIndex() const
{
    if (FSlots.empty())
        return 0;
    // The position may lie past the end after slots were removed; getSlot then answers the hidden
    // slot.
    return getSlot(FCurrentCycleIndex)->paletteIndex;
}

int32_t TGradient::getCycledNextPaletteIndex(bool turnAround)
{
    if (FSlots.empty()) {
        FCurrentCycleIndex = 0;
        return 0;
    }
    const int32_t last = getLength() - 1;
    // At or past the last slot the position wraps to the start with turnAround and otherwise stays
    // at the end. Testing for >= also pulls back a position left over from a longer list.
    if (FCurrentCycleIndex >= last)
        FCurrentCycleIndex = turnAround ? 0 : last;
    else
        ++FCurrentCycleIndex;
    return cycledPaletteIndex();
}

int32_t TGradient::getCycledPreviousPaletteIndex(bool turnAround)
{
    if (FSlots.empty()) {
        FCurrentCycleIndex = 0;
        return 0;
    }
    if (FCurrentCycleIndex <= 0)
        FCurrentCycleIndex = turnAround ? getLength() - 1 : 0;
    else
        --FCurrentCycleIndex;
    return cycledPaletteIndex();
}

int32_t TGradient::resetCycleIndex()
{
    FCurrentCycleIndex = 0;
    return cycledPaletteIndex();
}

void TGradient::setCycleIndex(int32_t cycleIndex)
{
    // The order matters for an empty list: the minimum gives -1 and the maximum lifts it to 0,
    // where std::clamp would get an upper limit below its lower one.
    FCurrentCycleIndex = std::max(0, std::min(cycleIndex, getLength() - 1));
}

void TGradient::scrollGradientColors(TRGBTable8 *rgbTable) const
{
    // Needs the range flag, since whole stretches of the table are shifted between the first and
    // last index. The slots' stored colours stay as they are until update() runs.
    if (!rgbTable || getLength() <= 1 || !FRangeGradient)
        return;
    const int32_t a = getFirstSlot()->paletteIndex;
    const int32_t b = getLastSlot()->paletteIndex;
    // A range set up by hand may name indices the palette does not have.
    if (a < 0 || a > 255 || b < 0 || b > 255)
        return;
    TRGBTable8 &table = *rgbTable;
    // The last colour is overwritten first, so it is saved and put at the start. Entries 10 to 12
    // holding A B C become C A B; walking from the last index back keeps each colour until it has
    // been copied.
    const TRGBTableEntry saved = table[static_cast<size_t>(b)];
    if (a < b)
        for (int32_t i = b; i > a; --i)
            table[static_cast<size_t>(i)] = table[static_cast<size_t>(i - 1)];
    else
        for (int32_t i = b; i < a; ++i)
            table[static_cast<size_t>(i)] = table[static_cast<size_t>(i + 1)];
    table[static_cast<size_t>(a)] = saved;
}

// ---------------------------------------------------------------------------------------------
// Multi-shade

int32_t TGradient::getNeighbourPaletteIndex(int32_t startPaletteIndex, int32_t direction) const
{
    int32_t start = startPaletteIndex;
    // Only on the alpha plane does an index missing from the gradient snap to the nearest slot; on
    // other planes it comes back unchanged.
    if (FPlaneType == fctAlpha && !containsColorIndex(start)) {
        const TGradientSlot *nearest = findNearestPaletteIndexSlot(start);
        if (!nearest)
            return startPaletteIndex;
        start = nearest->paletteIndex;
    }
    const int32_t position = getPositionOfColor(start);
    if (position < 0)
        return startPaletteIndex;
    // Steps count in slot positions, not palette indices, and stop at the ends. For slots 3, 7, 9,
    // starting at 7 with direction 1 or 5 gives 9. The sum is made in 64 bits so that a large
    // direction cannot overflow.
    const int64_t target = std::clamp<int64_t>(int64_t{position} + direction, 0, getLength() - 1);
    return FSlots[static_cast<size_t>(target)]->paletteIndex;
}

TGradientSlot *TGradient::findNearestPaletteIndexSlot(int32_t startPaletteIndex) const
{
    TGradientSlot *best = nullptr;
    // Slots 256 or more away are never accepted, so the answer is null for an empty list or when
    // all are that far off; callers have to check. Among equally near slots the first one wins.
    int64_t bestDifference = 256;
    for (const auto &slot : FSlots) {
        const int64_t difference = std::abs(int64_t{slot->paletteIndex} - startPaletteIndex);
        if (difference == 0)
            return slot.get();
        if (difference < bestDifference) {
            bestDifference = difference;
            best = slot.get();
        }
    }
    return best;
}
