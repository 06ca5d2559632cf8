#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class TManagedHalftonePattern;

// The strengths and switches that the paint modes read. One application-wide instance is created
// with the preferences, filled from them at start-up and written back at shutdown.

enum TTransparencyLockType : uint8_t {
    tlTransparent, // transparent pixels of the target are protected
    tlImage        // only transparent pixels of the target are painted
};

class TPaintModeSettings {
public:
    // Every number 0, every flag false, an empty folder and a new, empty pattern.
    TPaintModeSettings();
    ~TPaintModeSettings();
    TPaintModeSettings(const TPaintModeSettings &) = delete;
    TPaintModeSettings &operator=(const TPaintModeSettings &) = delete;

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
};
