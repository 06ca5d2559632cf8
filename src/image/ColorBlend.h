#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/HashMap.h"

// True-colour blend modes: how the colour of an upper layer pixel (the blend colour) is combined
// with the colour below it (the base colour) before the two are mixed by alpha and opacity. The
// result replaces the blend colour; the caller composites it over the base.
//
// Modes are immutable once built, so getBlendValue and getBlendValues may run on several threads
// at once (layers are rendered in parallel row bands).
class TColorBlend {
public:
    TColorBlend(const QString &id, const QString &title);
    virtual ~TColorBlend();
    TColorBlend(const TColorBlend &) = delete;
    TColorBlend &operator=(const TColorBlend &) = delete;

    // The key layers store and the manager finds the mode by.
    const QString &id() const { return Fid; }
    QString title() const { return getTitle(); }

    virtual QString getTitle() const;
    // Base colour red, green, blue (0..255 each); the blend colour (0..255 each) is replaced by
    // the blended colour.
    virtual void getBlendValue(int32_t red, int32_t green, int32_t blue, int32_t &redToBlend, int32_t &greenToBlend,
                               int32_t &blueToBlend) const = 0;
    // The same on packed colours (red in bits 16-23, green 8-15, blue 0-7); bits 24-31 of the
    // result are zero.
    virtual void getBlendValue(int32_t rgb, int32_t &rgbToBlend) const = 0;
    // The row form for composition: for i in 0..count-1, bits 0-23 of pixelsToBlend[i] become the
    // blended colour of base colour basePixels[i] (bits 0-23) and blend colour pixelsToBlend[i];
    // bits 24-31 (the blend pixel's alpha) are kept. One virtual call per row.
    virtual void getBlendValues(const uint32_t *basePixels, uint32_t *pixelsToBlend, int32_t count) const = 0;

protected:
    QString Fid;
    QString Ftitle;
};

// A mode that works channel by channel through a 256 x 256 table built once from a formula in
// a (base channel) and b (blend channel), both 0..1.
class TChannelColorBlendMode : public TColorBlend {
public:
    static constexpr int32_t mapSize = 65536;

    // Builds the table; a formula the evaluator refuses or that fails while the table is built
    // leaves the rest of the table 0 and is reported in the title.
    TChannelColorBlendMode(const QString &id, const QString &title, const QString &formula);
    ~TChannelColorBlendMode() override;

    QString getTitle() const override;
    void getBlendValue(int32_t red, int32_t green, int32_t blue, int32_t &redToBlend, int32_t &greenToBlend,
                       int32_t &blueToBlend) const override;
    void getBlendValue(int32_t rgb, int32_t &rgbToBlend) const override;
    void getBlendValues(const uint32_t *basePixels, uint32_t *pixelsToBlend, int32_t count) const override;

    const QString &formula() const { return Fformula; }
    // Entry base * 256 + blend holds the resulting channel.
    const uint8_t *map() const { return FMap.get(); }
    // The evaluator's error text; empty when the table was built whole.
    const QString &formulaError() const { return FFormulaError; }

private:
    QString Fformula;
    std::unique_ptr<uint8_t[]> FMap;
    QString FFormulaError;
};

// The whole-colour rules of the component modes, one pixel each (defined with the modes).
namespace colorblendrules {
struct THue;
struct TSaturation;
struct TColorHsl;
struct TLuminance;
} // namespace colorblendrules

// A blend mode whose colour comes from one whole-colour rule applied per pixel.
template <typename TRule>
class TComponentBlendMode : public TColorBlend {
public:
    using TColorBlend::TColorBlend;
    void getBlendValue(int32_t red, int32_t green, int32_t blue, int32_t &redToBlend, int32_t &greenToBlend,
                       int32_t &blueToBlend) const override;
    void getBlendValue(int32_t rgb, int32_t &rgbToBlend) const override;
    void getBlendValues(const uint32_t *basePixels, uint32_t *pixelsToBlend, int32_t count) const override;
};

extern template class TComponentBlendMode<colorblendrules::THue>;
extern template class TComponentBlendMode<colorblendrules::TSaturation>;
extern template class TComponentBlendMode<colorblendrules::TColorHsl>;
extern template class TComponentBlendMode<colorblendrules::TLuminance>;

// HSB colour with the blend colour's hue and the base colour's saturation and brightness.
class THueBlendMode : public TComponentBlendMode<colorblendrules::THue> {
public:
    using TComponentBlendMode::TComponentBlendMode;
};

// HSB colour with the base colour's hue and brightness and the blend colour's saturation.
class TSaturationBlendMode : public TComponentBlendMode<colorblendrules::TSaturation> {
public:
    using TComponentBlendMode::TComponentBlendMode;
};

// HSL colour with the blend colour's hue and saturation and, as lightness, the base colour's
// perceived brightness scaled to 0..100.
class TColorBlendMode : public TComponentBlendMode<colorblendrules::TColorHsl> {
public:
    using TComponentBlendMode::TComponentBlendMode;
};

// HSB colour with the base colour's hue and saturation and the blend colour's brightness.
class TLuminanceBlendMode : public TComponentBlendMode<colorblendrules::TLuminance> {
public:
    using TComponentBlendMode::TComponentBlendMode;
};

// Owning list of blend modes in registration order, telling its owner of every mode added or
// removed so that the owner's index stays in step.
class TColorBlendList {
public:
    // mode: the mode concerned; added: true after an add, false just before a removal.
    using TNotification = std::function<void(TColorBlend *mode, bool added)>;

    TColorBlendList() = default;
    TColorBlendList(const TColorBlendList &) = delete;
    TColorBlendList &operator=(const TColorBlendList &) = delete;

    // Appends the mode (null is ignored) and answers it.
    TColorBlend *add(std::unique_ptr<TColorBlend> mode);
    // Removes and frees the mode at index; an index outside the list does nothing.
    void remove(int32_t index);
    void clear();
    int32_t count() const { return static_cast<int32_t>(FItems.size()); }
    // The mode at index; null outside the list.
    TColorBlend *items(int32_t index) const;
    int32_t indexOf(const TColorBlend *mode) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

    void setOnNotify(TNotification notification) { FOnNotify = std::move(notification); }

private:
    std::vector<std::unique_ptr<TColorBlend>> FItems;
    TNotification FOnNotify;
};

// The registry of the blend modes, looked up by id.
class TColorBlendManager {
public:
    TColorBlendManager();
    ~TColorBlendManager();
    TColorBlendManager(const TColorBlendManager &) = delete;
    TColorBlendManager &operator=(const TColorBlendManager &) = delete;

    // The modes in registration order; callers add to it and enumerate it.
    TColorBlendList &blendModes() { return FBlendModes; }
    const TColorBlendList &blendModes() const { return FBlendModes; }
    // The mode registered under the id; null for an unknown id (the caller then combines
    // without a blend mode).
    TColorBlend *getTrueColorBlendMode(const QString &blendModeId) const;

private:
    void blendModesChanged(TColorBlend *mode, bool added);

    TColorBlendList FBlendModes;
    THashMap<QString, TColorBlend *> FIdHashMap;
};

// The application-wide manager: null until the blend modes are registered at start-up and after
// they are freed at shutdown. Read only after start-up.
TColorBlendManager *colorBlendManager();
// Makes manager the application-wide one, freeing the previous one; null just frees it.
void setColorBlendManager(std::unique_ptr<TColorBlendManager> manager);
