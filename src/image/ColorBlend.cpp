/*
 * Replaces an upper pixel's colour with its blend over the colour below, either through a 256 x
 * 256 table filled from a formula or through an HSB or HSL rule worked out per pixel. A mode
 * offers the same blend for separate channels, for one packed colour and for a row; the packed
 * forms clear the top byte, while the row forms keep it. The manager's list owns the modes and
 * reports each add and removal, which keeps the id map in step with it. Colours change in place:
 * the blend colour goes in and the result comes out in the same variables.
 */
#include "image/ColorBlend.h"

#include "image/ColorProcessing.h"
#include "platform/FormulaEvaluator.h"

#include <cmath>
#include <cstring>

namespace {

// Unpacks an RGB colour word ($00RRGGBB, any top byte).
inline void unpack(uint32_t color, int32_t &red, int32_t &green, int32_t &blue)
{
    // The mask after the shift drops the top byte: $80FF4000 gives red 255, green 64 and blue 0.
    red = static_cast<int32_t>((color >> 16) & 0xFF);
    green = static_cast<int32_t>((color >> 8) & 0xFF);
    blue = static_cast<int32_t>(color & 0xFF);
}

// Leaves the top byte 0, so that blendRow can OR the old one in. A channel outside 0..255 wraps
// instead of being clamped (256 becomes 0), but it cannot spill into its neighbour.
inline uint32_t pack(int32_t red, int32_t green, int32_t blue)
{
    return (static_cast<uint32_t>(red & 0xFF) << 16) | (static_cast<uint32_t>(green & 0xFF) << 8) |
           static_cast<uint32_t>(blue & 0xFF);
}

// Scales to percent with integer division, which rounds down: 128 gives 50 and 254 gives 99, so a
// full 100 needs a channel value of 255.
inline int32_t brightnessHSB(int32_t red, int32_t green, int32_t blue)
{
    return TColorProcessing::getMaxRGB(red, green, blue) * 100 / 255;
}

// Runs one rule on packed colours. The top bytes of both inputs are lost and the result's top byte
// is 0.
template <typename Blend>
void blendPacked(int32_t rgb, int32_t &rgbToBlend)
{
    int32_t r, g, b, rs, gs, bs;
    unpack(static_cast<uint32_t>(rgb), r, g, b);
    unpack(static_cast<uint32_t>(rgbToBlend), rs, gs, bs);
    Blend::blend(r, g, b, rs, gs, bs);
    rgbToBlend = static_cast<int32_t>(pack(rs, gs, bs));
}

// The rule is a template argument, so the loop calls it directly without virtual dispatch. A count
// of 0 or less changes nothing.
template <typename Blend>
void blendRow(const uint32_t *basePixels, uint32_t *pixelsToBlend, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t r, g, b, rs, gs, bs;
        unpack(basePixels[i], r, g, b);
        // The whole word is kept because its top byte has to be put back after unpack and pack
        // have dropped it.
        const uint32_t pixel = pixelsToBlend[i];
        unpack(pixel, rs, gs, bs);
        Blend::blend(r, g, b, rs, gs, bs);
        pixelsToBlend[i] = (pixel & 0xFF000000u) | pack(rs, gs, bs);
    }
}

// A local static is built on first use, so it does not depend on the initialisation order of other
// globals. Returning a reference lets the same function serve for reading and for replacing the
// pointer.
std::unique_ptr<TColorBlendManager> &globalManager()
{
    static std::unique_ptr<TColorBlendManager> manager;
    return manager;
}

} // namespace

namespace colorblendrules {

// The whole-colour modes, one pixel each; (r, g, b) is the base colour, (rs, gs, bs) the blend
// colour, replaced by the result.
struct THue {
    static void blend(int32_t r, int32_t g, int32_t b, int32_t &rs, int32_t &gs, int32_t &bs)
    {
        // rs, gs and bs are also where HSB2RGB writes its result, so the blend hue is read out of
        // them beforehand.
        const int32_t hue = TColorProcessing::getRGBHue(rs, gs, bs);
        TColorProcessing::HSB2RGB(hue, TColorProcessing::getSaturation(r, g, b), brightnessHSB(r, g, b), rs, gs, bs);
    }
};

struct TSaturation {
    static void blend(int32_t r, int32_t g, int32_t b, int32_t &rs, int32_t &gs, int32_t &bs)
    {
        const int32_t saturation = TColorProcessing::getSaturation(rs, gs, bs);
        TColorProcessing::HSB2RGB(TColorProcessing::getRGBHue(r, g, b), saturation, brightnessHSB(r, g, b), rs, gs, bs);
    }
};

struct TColorHsl {
    static void blend(int32_t r, int32_t g, int32_t b, int32_t &rs, int32_t &gs, int32_t &bs)
    {
        int32_t hue, saturation, lightness;
        // All three parts of the blend colour come back, but its lightness is overwritten on the
        // next line; hue and saturation are what this rule keeps. A perceived brightness of 127
        // then becomes lightness 49.
        TColorProcessing::RGB2HSL(rs, gs, bs, hue, saturation, lightness);
        lightness = TColorProcessing::getPerceivedBrightness(r, g, b) * 100 / 255;
        TColorProcessing::HSL2RGB(hue, saturation, lightness, rs, gs, bs);
    }
};

struct TLuminance {
    static void blend(int32_t r, int32_t g, int32_t b, int32_t &rs, int32_t &gs, int32_t &bs)
    {
        // Takes the one part that survives from the blend colour; hue and saturation come from the
        // base, the reverse of THue except that saturation stays with the base in both.
        const int32_t brightness = brightnessHSB(rs, gs, bs);
        TColorProcessing::HSB2RGB(TColorProcessing::getRGBHue(r, g, b), TColorProcessing::getSaturation(r, g, b),
                                  brightness, rs, gs, bs);
    }
};

} // namespace colorblendrules

// ---------------------------------------------------------------------------------------------
// TColorBlend

TColorBlend::TColorBlend(const QString &id, const QString &title) : Fid(id), Ftitle(title) {}

// Virtual in the class, which lets the list free derived modes through pointers to this base.
TColorBlend::~TColorBlend() = default;

QString TColorBlend::getTitle() const
{
    return Ftitle;
}

// ---------------------------------------------------------------------------------------------
// TChannelColorBlendMode

TChannelColorBlendMode::TChannelColorBlendMode(const QString &id, const QString &title, const QString &formula)
    : TColorBlend(id, title), Fformula(formula), FMap(std::make_unique<uint8_t[]>(mapSize))
{
    // make_unique value-initialises: the table starts all 0, which is what a failed formula leaves.
    // Each mode has its own evaluator, so building modes never disturbs another user's programs.
    TFormulaEvaluator evaluator;
    evaluator.initialize();
    TFormulaVariable variables[2] = {};
    // Two bytes are the letter and its terminating zero.
    std::memcpy(variables[0].name, "a", 2);
    std::memcpy(variables[1].name, "b", 2);
    // The evaluator is given the array here and calculateDynamicFloat takes no arguments, so the
    // values set in the loop reach the formula through this array. It must stay alive and in place
    // until the loop ends.
    if (evaluator.prepareDynamicFloat(formula, variables, 2)) {
        bool failed = false;
        // The flag ends the outer loop after the inner break. A failure at a = 1, b = 0 keeps the
        // 256 entries already written for a = 0 and leaves the others 0.
        for (int32_t a = 0; a < 256 && !failed; ++a) {
            for (int32_t b = 0; b < 256; ++b) {
                variables[0].value = a / 255.0;
                variables[1].value = b / 255.0;
                double value = evaluator.calculateDynamicFloat();
                if (!evaluator.getError().isEmpty()) {
                    failed = true;
                    break;
                }
                // Limits the result to 0..1 before it is scaled to a byte. For a formula
                // multiplying a by b, channels 128 and 128 give about 0.252, stored as 64 in entry
                // 128 * 256 + 128 = 32896.
                value = value < 0 ? 0 : (value > 1 ? 1 : value);
                // std::round rounds halves away from zero.
                FMap[static_cast<size_t>(a * 256 + b)] = static_cast<uint8_t>(std::round(value * 255));
            }
        }
    }
    // Read after both stages, so it holds a refusal by the preparation as well as a failure during
    // the calculation.
    FFormulaError = evaluator.getError();
}

TChannelColorBlendMode::~TChannelColorBlendMode() = default;

QString TChannelColorBlendMode::getTitle() const
{
    // An empty error text is the sign of success, so a broken formula shows up wherever the title
    // is displayed.
    if (FFormulaError.isEmpty())
        return Ftitle;
    return Ftitle + QLatin1Char('-') + FFormulaError;
}

void TChannelColorBlendMode::getBlendValue(int32_t red, int32_t green, int32_t blue, int32_t &redToBlend,
                                           int32_t &greenToBlend, int32_t &blueToBlend) const
{
    // Channels are bytes; masking keeps a stray value inside the table.
    const uint8_t *map = FMap.get();
    // The base channel selects the row of 256 entries and the blend channel the column: base 1
    // with blend 2 reads entry 258. The argument is both index and result.
    redToBlend = map[((red & 0xFF) << 8) | (redToBlend & 0xFF)];
    greenToBlend = map[((green & 0xFF) << 8) | (greenToBlend & 0xFF)];
    blueToBlend = map[((blue & 0xFF) << 8) | (blueToBlend & 0xFF)];
}

void TChannelColorBlendMode::getBlendValue(int32_t rgb, int32_t &rgbToBlend) const
{
    uint32_t pixel = static_cast<uint32_t>(rgbToBlend);
    // Reuses the row form with a count of 1. Reading an int32_t through a uint32_t pointer is
    // allowed, as the two types differ only in sign. The row form keeps the top byte, hence the
    // mask afterwards.
    getBlendValues(reinterpret_cast<const uint32_t *>(&rgb), &pixel, 1);
    rgbToBlend = static_cast<int32_t>(pixel & 0x00FFFFFFu);
}

void TChannelColorBlendMode::getBlendValues(const uint32_t *basePixels, uint32_t *pixelsToBlend, int32_t count) const
{
    const uint8_t *map = FMap.get();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t base = basePixels[i];
        const uint32_t pixel = pixelsToBlend[i];
        // Shifting by 8 instead of 16 leaves the base red already multiplied by 256: base
        // $00120000 and pixel $00340000 read entry $1234. Base green already sits in bits 8-15 and
        // needs no shift.
        const uint32_t red = map[((base >> 8) & 0xFF00u) | ((pixel >> 16) & 0xFFu)];
        const uint32_t green = map[(base & 0xFF00u) | ((pixel >> 8) & 0xFFu)];
        const uint32_t blue = map[((base & 0xFFu) << 8) | (pixel & 0xFFu)];
        pixelsToBlend[i] = (pixel & 0xFF000000u) | (red << 16) | (green << 8) | blue;
    }
}

// ---------------------------------------------------------------------------------------------
// Whole-colour modes

template <typename TRule>
void TComponentBlendMode<TRule>::getBlendValue(int32_t red, int32_t green, int32_t blue, int32_t &redToBlend,
                                               int32_t &greenToBlend, int32_t &blueToBlend) const
{
    // Passes the channels on unmasked, unlike the table modes, so callers must keep them within
    // 0..255.
    TRule::blend(red, green, blue, redToBlend, greenToBlend, blueToBlend);
}

template <typename TRule>
void TComponentBlendMode<TRule>::getBlendValue(int32_t rgb, int32_t &rgbToBlend) const
{
    blendPacked<TRule>(rgb, rgbToBlend);
}

template <typename TRule>
void TComponentBlendMode<TRule>::getBlendValues(const uint32_t *basePixels, uint32_t *pixelsToBlend,
                                                int32_t count) const
{
    blendRow<TRule>(basePixels, pixelsToBlend, count);
}

// The template bodies are in this source file and the header declares these instances extern, so
// they must be instantiated here or users fail to link. A new rule needs a line here and one in
// the header.
template class TComponentBlendMode<colorblendrules::THue>;
template class TComponentBlendMode<colorblendrules::TSaturation>;
template class TComponentBlendMode<colorblendrules::TColorHsl>;
template class TComponentBlendMode<colorblendrules::TLuminance>;

// ---------------------------------------------------------------------------------------------
// TColorBlendList

TColorBlend *TColorBlendList::add(std::unique_ptr<TColorBlend> mode)
{
    if (!mode)
        return nullptr;
    // The plain pointer is taken before the move empties mode; the notification and the caller
    // both use it.
    TColorBlend *added = mode.get();
    FItems.push_back(std::move(mode));
    if (FOnNotify)
        FOnNotify(added, true);
    return added;
}

void TColorBlendList::remove(int32_t index)
{
    if (index < 0 || index >= count())
        return;
    // Must come before the erase, which frees the mode: the listener still reads its id.
    if (FOnNotify)
        FOnNotify(FItems[static_cast<size_t>(index)].get(), false);
    FItems.erase(FItems.begin() + index);
}

// Goes through remove so that each mode is reported, and works from the end so that no remaining
// entry has to shift.
void TColorBlendList::clear()
{
    while (!FItems.empty())
        remove(count() - 1);
}

TColorBlend *TColorBlendList::items(int32_t index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return FItems[static_cast<size_t>(index)].get();
}

// Compares addresses, not ids. Null gives -1, since add never stores a null.
int32_t TColorBlendList::indexOf(const TColorBlend *mode) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == mode)
            return static_cast<int32_t>(i);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// TColorBlendManager

TColorBlendManager::TColorBlendManager()
{
    // The lambda holds this, which stays valid because the manager cannot be copied or moved.
    FBlendModes.setOnNotify([this](TColorBlend *mode, bool added) { blendModesChanged(mode, added); });
}

TColorBlendManager::~TColorBlendManager()
{
    // The map is emptied and the listener detached before the modes are freed, so no map entry
    // points at a freed mode and clear does not call back into a manager being destroyed.
    FIdHashMap.Clear();
    FBlendModes.setOnNotify(nullptr);
    FBlendModes.clear();
}

// Keeps the id map equal to the list. Removal goes by id and not by mode, so registered ids must
// be unique.
void TColorBlendManager::blendModesChanged(TColorBlend *mode, bool added)
{
    if (added)
        FIdHashMap.putValue(mode->id(), mode);
    else
        FIdHashMap.Remove(mode->id());
}

TColorBlend *TColorBlendManager::getTrueColorBlendMode(const QString &blendModeId) const
{
    return FIdHashMap.getValue(blendModeId);
}

TColorBlendManager *colorBlendManager()
{
    return globalManager().get();
}

void setColorBlendManager(std::unique_ptr<TColorBlendManager> manager)
{
    // The old manager is freed only once the new one is in place, so no reader sees a freed one.
    std::unique_ptr<TColorBlendManager> old = std::move(globalManager());
    globalManager() = std::move(manager);
}
