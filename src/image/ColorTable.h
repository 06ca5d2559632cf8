#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/GlobalDefinitions.h"
#include "image/ColorCache.h"

// A working copy of one 256-entry palette with the colour questions painting and palette
// editing ask of it. Answers to nearest-colour and derived-colour questions are cached per
// question, because the painting engine asks them once per pixel; every change to the entries
// made through the table clears the caches.
class TColorTable {
public:
    TColorTable();
    ~TColorTable();
    TColorTable(const TColorTable &) = delete;
    TColorTable &operator=(const TColorTable &) = delete;

    // --- loading and access
    PRGBTable8 rgbTable() { return &FRGBTable; }
    const TRGBTable8 *rgbTable() const { return &FRGBTable; }
    bool grayOnly() const { return FGrayOnly; }
    void setGrayOnly(bool value) { FGrayOnly = value; }
    const TChannelBitDepthSettings &channelBitDepthSettings() const { return FChannelBitDepthSettings; }
    void setChannelBitDepthSettings(const TChannelBitDepthSettings &value) { FChannelBitDepthSettings = value; }

    void setPalette(const TRGBTable8 *rgbTable);
    // Writes made through this pointer do not clear the caches.
    PRGBTable8 getRGBTablePtr() { return &FRGBTable; }
    void invalidateCaches();
    void rebitChannels(int32_t redBits, int32_t greenBits, int32_t blueBits);

    void setColorRGB(uint8_t index, int32_t r, int32_t g, int32_t b);
    void setColorRGB(uint8_t index, int32_t colorRGB);
    void setColorEntry(uint8_t index, TRGBTableEntry entry);
    void setColorHSB(uint8_t index, int32_t h, int32_t s, int32_t v);
    void setColorHSL(uint8_t index, int32_t h, int32_t s, int32_t v);

    int32_t getColorRGB(uint8_t index) const
    {
        const TRGBTableEntry &e = FRGBTable[index];
        return (e.red << 16) | (e.green << 8) | e.blue;
    }
    int32_t getWebColor(uint8_t index) const { return getColorRGB(index); }
    void getColorRGB(uint8_t index, int32_t &r, int32_t &g, int32_t &b) const
    {
        const TRGBTableEntry &e = FRGBTable[index];
        r = e.red;
        g = e.green;
        b = e.blue;
    }
    TRGBTableEntry getColorEntry(uint8_t index) const { return FRGBTable[index]; }
    void getColorHSB(uint8_t index, int32_t &h, int32_t &s, int32_t &v) const;
    void getColorHSL(uint8_t index, int32_t &h, int32_t &s, int32_t &l) const;
    void getColorLAB(uint8_t index, float &cieL, float &cieA, float &cieB) const;

    // --- nearest-colour questions (colorToSkip: an index never answered, -1 for none)
    uint8_t getNearestColor(uint8_t r, uint8_t g, uint8_t b, uint8_t startIndex, uint8_t endIndex,
                            int32_t colorToSkip);
    uint8_t getNearestColor(uint8_t r, uint8_t g, uint8_t b, int32_t colorToSkip)
    {
        return getNearestColor(r, g, b, 0, 255, colorToSkip);
    }
    uint8_t getNearestColor(const TRGBTableEntry *rgb, int32_t colorToSkip)
    {
        return getNearestColor(rgb->red, rgb->green, rgb->blue, 0, 255, colorToSkip);
    }
    // From an RGB colour word ($00RRGGBB).
    uint8_t getNearestColor(int32_t rgb, int32_t colorToSkip)
    {
        return getNearestColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb), 0, 255, colorToSkip);
    }
    uint8_t getNearestColorHsb(int32_t h, int32_t s, int32_t b, uint8_t startIndex, uint8_t endIndex,
                               int32_t colorToSkip);
    uint8_t getNearestColorHsb(int32_t h, int32_t s, int32_t b, int32_t colorToSkip)
    {
        return getNearestColorHsb(h, s, b, 0, 255, colorToSkip);
    }

    // The halftone choice between the nearest and the second nearest index: the second is
    // taken where the pattern's level at the pixel lies below their relative RGB distance.
    // Templates only so that this header need not know the pattern class; a null pattern
    // answers the nearest index.
    template <typename Pattern>
    uint8_t getNearestColorHalftone(uint8_t r, uint8_t g, uint8_t b, int32_t imageX, int32_t imageY,
                                    const Pattern *halftonePattern)
    {
        return halftoneChoice(r, g, b, halftonePattern != nullptr,
                              halftonePattern ? halftonePattern->getFloatLevel(imageX, imageY) : 0.0);
    }
    uint8_t getNearestColorHalftone(uint8_t r, uint8_t g, uint8_t b, int32_t, int32_t, std::nullptr_t)
    {
        return halftoneChoice(r, g, b, false, 0.0);
    }
    template <typename Pattern>
    uint8_t getNearestColorHsbHalftone(int32_t h, int32_t s, int32_t b, int32_t imageX, int32_t imageY,
                                       const Pattern *halftonePattern)
    {
        uint8_t red, green, blue;
        hsbToBytes(h, s, b, red, green, blue);
        return getNearestColorHalftone(red, green, blue, imageX, imageY, halftonePattern);
    }
    uint8_t getNearestColorHsbHalftone(int32_t h, int32_t s, int32_t b, int32_t imageX, int32_t imageY,
                                       std::nullptr_t)
    {
        uint8_t red, green, blue;
        hsbToBytes(h, s, b, red, green, blue);
        return getNearestColorHalftone(red, green, blue, imageX, imageY, nullptr);
    }

    uint8_t getNearestColorAlphaResolve(int32_t backgroundColorIndex, int32_t r, int32_t g, int32_t b,
                                        uint8_t alpha, uint8_t maxAlphaToBeTransparent, int32_t colorToSkip);
    // Searched from 255 down, so the highest index wins a tie; no skip, no cache.
    int32_t findBestMatchFromTail(int32_t r, int32_t g, int32_t b) const;

    // --- derived colours
    uint8_t getBrighterColor(uint8_t index, int32_t Percent, int32_t colorToSkip);
    uint8_t getHueShiftedColor(uint8_t index, int32_t Percent, int32_t colorToSkip);
    uint8_t getSaturationShiftedColor(uint8_t index, int32_t Percent, int32_t colorToSkip);
    uint8_t getTranslucentColor(uint8_t Index1, uint8_t Index2, int32_t Percent, int32_t colorToSkip);
    uint8_t getGrayColor(uint8_t Index1, int32_t colorToSkip);
    uint8_t getInvertedColor(uint8_t Index1, int32_t colorToSkip);
    uint8_t getDifferenceColor(uint8_t Index1, uint8_t Index2, int32_t colorToSkip);
    uint8_t getBetweenColor(uint8_t Index1, uint8_t Index2, double scale, int32_t colorToSkip);

    // --- table edits (each clears the caches)
    void fillWithGrayRamp();
    void createGrayRamp(int32_t channelBits);
    void Invert();
    void Invert(const TBoolArray8 &selection);
    // A start of -1 grays the whole table.
    void gray(int32_t startIndex, int32_t endIndex);
    void gray(const TBoolArray8 &selection);
    void fillRgb(const TBoolArray8 &selection, int32_t r, int32_t g, int32_t b);
    void copy(int32_t source, int32_t dest);
    void swap(int32_t source, int32_t dest);
    void insertColor(uint8_t index, TRGBTableEntry rgbTableEntry);
    TRGBTableEntry deleteColor(uint8_t index);
    void ramp(int32_t index, int32_t Length, int32_t step);
    void RampHSV(int32_t index, int32_t Length, int32_t step);
    void RampHSL(int32_t index, int32_t Length, int32_t step);
    void ramp(const TBoolArray8 &selection);
    void RampHSV(const TBoolArray8 &selection);
    void RampHSL(const TBoolArray8 &selection);
    // A start of -1 flips the whole table. Both flips answer the swap map of what they moved.
    TIntArray8 flip(int32_t startIndex, int32_t endIndex);
    TIntArray8 flipHorizontal(const TBoolArray8 &selection, int32_t lineWidth);
    void sort();
    void applySwapMap(const TIntArray8 &swapMap);
    bool includes(const TRGBTable8 *rgbTable, int32_t colorCount);

private:
    enum TRampSpace : uint8_t { rsRGB, rsHSB, rsHSL };
    struct TLabPalette;

    // The entries' L*a*b* values, brought up to date with the entries first.
    TLabPalette &labPalette();

    uint8_t searchRGB(uint8_t r, uint8_t g, uint8_t b, uint8_t startIndex, uint8_t endIndex,
                      int32_t colorToSkip);
    uint8_t getNearestColorHSL(int32_t h, int32_t s, int32_t l, int32_t colorToSkip);
    // The cached colour nearest to the entry's HSL changed by adjust(h, s, l, percent).
    template <typename TAdjust>
    uint8_t getShiftedColor(uint64_t kind, uint8_t index, int32_t Percent, int32_t colorToSkip, TAdjust adjust);
    uint8_t halftoneChoice(uint8_t r, uint8_t g, uint8_t b, bool hasPattern, double level);
    static void hsbToBytes(int32_t h, int32_t s, int32_t v, uint8_t &r, uint8_t &g, uint8_t &b);
    void storeProcessed(int64_t key, uint8_t answer);
    void storeNearest(int64_t key, uint8_t answer);
    void setColor(uint8_t index, int32_t r, int32_t g, int32_t b, TRampSpace space);
    void getColor(uint8_t index, int32_t &c1, int32_t &c2, int32_t &c3, TRampSpace space) const;
    void rampRange(int32_t index, int32_t Length, int32_t step, TRampSpace space);
    void rampSelection(const TBoolArray8 &selection, TRampSpace space);

    TRGBTable8 FRGBTable{};
    TColorCacheMap<uint8_t> FProcessingCache;
    TColorCacheMap<uint8_t> FNearestColorCache;
    // Made on the first search; follows the entries by content, so it survives cache clearing.
    std::unique_ptr<TLabPalette> FLabPalette;
    bool FGrayOnly = false;
    TChannelBitDepthSettings FChannelBitDepthSettings;
};
