#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TManagedHalftonePattern;

// The strengths and switches that the paint modes read. One application-wide instance is created
// with the preferences, filled from them at start-up and written back at shutdown.

enum TTransparencyLockType : uint8_t {
    tlTransparent, // transparent pixels of the target are protected
    tlImage        // only transparent pixels of the target are painted
};

class TPaintModeSettings {
public:
    // Number of level slots of the halftone pattern.
    static constexpr int32_t halftonePatternSlotCount = 8;

    // Every number 0, every flag false, an empty folder and a new, empty pattern.
    TPaintModeSettings();
    ~TPaintModeSettings();
    TPaintModeSettings(const TPaintModeSettings &) = delete;
    TPaintModeSettings &operator=(const TPaintModeSettings &) = delete;

    // The level of the selected slot, in 256ths. A slot outside 0..7 (a damaged stored
    // preference) is read as the nearest valid slot.
    int32_t getActiveHalfToneLevel256() const;
    // Stores level256 into the selected slot (the nearest valid slot, as above).
    void setActiveHalftoneLevel256(int32_t level256);
    // The active level as a fraction: level / 256.
    double getActiveHalftoneLevel() const;
    // Moves the selected slot by delta, stopping at 0 and 7.
    void cycleHalftonePatternSlot(int32_t delta);

    // Keeps the pattern aligned with the shifted copies of stereo drawing: with s the first shift
    // value (offsetDelta when there is none), the pattern's horizontal offset becomes
    // -(s + baseOffset mod pattern width). Any record with the integer members baseOffset and
    // offsetDelta is taken, so this header need not know the stereo processor.
    template <typename StereoDrawSettings>
    void applyStereoDrawingDeltaToHalftonePatternOffset(const StereoDrawSettings &settings,
                                                        const std::vector<int32_t> &stereoDrawingShiftValues)
    {
        applyStereoDrawingDeltaToHalftonePatternOffset(settings.baseOffset, settings.offsetDelta,
                                                       stereoDrawingShiftValues);
    }
    void applyStereoDrawingDeltaToHalftonePatternOffset(int32_t baseOffset, int32_t offsetDelta,
                                                        const std::vector<int32_t> &stereoDrawingShiftValues);
    // The pattern's horizontal offset back to 0.
    void resetHalftonePatternOffset();

    int32_t Brighten = 0;    // lightness change of the brighten mode, HSL per cent points
    int32_t Translucent = 0; // weight in per cent of the painting colour in the translucent mode
    int32_t Saturation = 0;  // saturation change, per cent points
    int32_t Hue = 0;         // hue change, degrees
    int32_t alphaShade = 0;
    int32_t halftonePatternSlot = 0; // selected level slot, 0..7
    std::unique_ptr<TManagedHalftonePattern> halftonePattern; // owned
    QString halftonePatternsFolder; // the folder the pattern was chosen from
    bool ditherInverse = false;
    bool ditherWhileDrawing = false;
    bool transparencyLockEnabled = false;
    TTransparencyLockType transparencyLockType = tlTransparent;
    bool mixPaintOnAlpha = false;

private:
    int32_t validSlot() const;
};

// The application's paint-mode settings, created and freed with the preferences
// (initializeSystemPresets and finalizeSystemPresets).
extern std::unique_ptr<TPaintModeSettings> paintModeSettings;
