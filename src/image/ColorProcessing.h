#pragma once

#include <cstdint>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "image/ColorCache.h"

class QString;

// A colour as three separate channels.
struct TRGBEntry {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;

    bool equals(const TRGBEntry &other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
    void setRGB(int32_t r, int32_t g, int32_t b)
    {
        red = r;
        green = g;
        blue = b;
    }
    // Unpacks an RGB colour word ($00RRGGBB).
    void setColorRGB(int32_t colorRGB)
    {
        red = (colorRGB >> 16) & 0xFF;
        green = (colorRGB >> 8) & 0xFF;
        blue = colorRGB & 0xFF;
    }
    int32_t getColorRGB() const { return ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF); }
};

enum TColorSpace : uint8_t { csRGB, csHSB, csHSL, csCIELab, csCIELCh };

enum THarmonyHueMode : uint8_t { hmRYBHue, hmRGBHue, hmLChHue };

enum THueHarmonyType : uint8_t { htOposite, htAnalogous, htTriadic, htSplitComplementary, htRectangular, htSquare };

// Remembers the L*a*b* value of recently converted colours and the distance of recently
// compared colour pairs: nearest-colour searches compare the same colours over and over.
// Each map is emptied whole once it grows past 1000 entries.
class TCieLabCache {
public:
    TCieLabCache();

    bool getCieLABValue(int32_t r, int32_t g, int32_t b, float &cieL, float &cieA, float &cieB) const;
    void setCieLABValue(int32_t r, int32_t g, int32_t b, float cieL, float cieA, float cieB);
    // The pair is ordered: (c1, c2) and (c2, c1) are separate entries.
    bool getCieLABDistance(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                           double &distance) const;
    void setCieLABDistance(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                           double distance);

    int32_t valueCount() const { return FRgbToCieLabHashMap.Count(); }
    int32_t distanceCount() const { return FCieLabDistanceHashMap.Count(); }

private:
    TColorCacheMap<TLABTableEntry> FRgbToCieLabHashMap;
    TColorCacheMap<double> FCieLabDistanceHashMap;
};

// The application-wide cache: created at start-up before any colour is converted and freed at
// shutdown. Conversions still work (uncached) while there is none.
void initializeCieLabCache();
void finalizeCieLabCache();
TCieLabCache *cieLabCache();

// Colour conversions, distances and derived colours. Stateless apart from the global
// L*a*b* cache, which makes RGB2CIELAB, getPerceivedDistance and nearestColorIndex
// unsafe to call from two threads at once.
//
// An RGB colour word holds red in bits 16-23 ($00RRGGBB); a BGR colour word red in bits 0-7.
class TColorProcessing {
public:
    TColorProcessing() = delete;

    // --- conversions
    static void HSB2RGB(int32_t h, int32_t s, int32_t v, int32_t &r, int32_t &g, int32_t &b);
    static void RGB2HSB(int32_t r, int32_t g, int32_t b, int32_t &h, int32_t &s, int32_t &v);
    static int32_t getRGBHue(int32_t r, int32_t g, int32_t b);
    static int32_t getSaturation(int32_t r, int32_t g, int32_t b);
    static void HSL2RGB(int32_t h, int32_t s, int32_t l, int32_t &r, int32_t &g, int32_t &b);
    static void RGB2HSL(int32_t r, int32_t g, int32_t b, int32_t &h, int32_t &s, int32_t &l);
    static int32_t HSLToColorRGB(int32_t h, int32_t s, int32_t l);
    static void RGB2CIELAB(int32_t r, int32_t g, int32_t b, float &cieL, float &cieA, float &cieB);
    static void CIELAB2RGB(float cieL, float cieA, float cieB, int32_t &r, int32_t &g, int32_t &b);
    static void RGB2CIELCh(int32_t r, int32_t g, int32_t b, int32_t &cieL, int32_t &cieC, int32_t &cieH);
    static void CIELCh2RGB(int32_t cieL, int32_t cieC, int32_t cieH, int32_t &r, int32_t &g, int32_t &b);
    static int32_t CIELCh2ColorRGB(int32_t cieL, int32_t cieC, int32_t cieH);
    static void RGB2XXX(int32_t r, int32_t g, int32_t b, float &x1, float &x2, float &x3, TColorSpace colorSpace);
    static void XXX2RGB(float x1, float x2, float x3, int32_t &r, int32_t &g, int32_t &b, TColorSpace colorSpace);
    static int32_t RGBHueToRYBHue(int32_t rgbHue);
    static int32_t RYBHueToRGBHue(int32_t rybHue);

    // --- packing and byte order
    static int32_t RGBToColorRGB(int32_t r, int32_t g, int32_t b)
    {
        return ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
    }
    static int32_t RGBToColorRGB(const TRGBEntry &rgb) { return RGBToColorRGB(rgb.red, rgb.green, rgb.blue); }
    static int32_t RGBToColorBGR(int32_t r, int32_t g, int32_t b)
    {
        return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
    }
    static void colorRGBToRGB(int32_t colorRGB, int32_t &r, int32_t &g, int32_t &b)
    {
        r = (colorRGB >> 16) & 0xFF;
        g = (colorRGB >> 8) & 0xFF;
        b = colorRGB & 0xFF;
    }
    static void colorBGRToRGB(int32_t colorBGR, int32_t &r, int32_t &g, int32_t &b)
    {
        r = colorBGR & 0xFF;
        g = (colorBGR >> 8) & 0xFF;
        b = (colorBGR >> 16) & 0xFF;
    }
    // Bytes 0 and 2 change places; bytes 1 and 3 stay. The same operation both ways.
    static uint32_t RGBToBGR(uint32_t rgb)
    {
        return (rgb & 0xFF00FF00u) | ((rgb & 0xFFu) << 16) | ((rgb >> 16) & 0xFFu);
    }
    static uint32_t BGRToRGB(uint32_t bgr) { return RGBToBGR(bgr); }
    static QString getHexColor(int32_t r, int32_t g, int32_t b);
    static QString getColorDetailsText(int32_t rgbColor, int32_t paletteIndex);

    // --- channel bit depth
    static int32_t rebit(int32_t value, int32_t numBits);
    static void rebit(int32_t redBits, int32_t greenBits, int32_t blueBits, int32_t r, int32_t g, int32_t b,
                      int32_t &rebitR, int32_t &rebitG, int32_t &rebitB);
    static void rebit(const TChannelBitDepthSettings &channelBits, int32_t &r, int32_t &g, int32_t &b);
    static TRGBEntry rebit(const TChannelBitDepthSettings &channelBits, const TRGBEntry &rgbEntry);
    static void rebitTableChannels(PRGBTable8 RGBTable, const TChannelBitDepthSettings &channelBits);
    static void rebitTableChannels(PRGBTable8 RGBTable, int32_t redBits, int32_t greenBits, int32_t blueBits);
    static int32_t getChannelBitStepSize(int32_t numBits);

    // --- distances, brightness, channel adjustment
    static double getPerceivedDistance(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2);
    static double getDistanceDeltaE2000(float cieL1, float cieA1, float cieB1, float cieL2, float cieA2,
                                        float cieB2);
    static double getDistanceDeltaE94(float cieL1, float cieA1, float cieB1, float cieL2, float cieA2,
                                      float cieB2);
    static double getDistanceRGB(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2);
    static int32_t getSimpleDistanceRGB255(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2);
    static int32_t nearestColorIndex(const TRGBTable8 *RGBTable, int32_t r, int32_t g, int32_t b);
    static int32_t getPerceivedBrightness(int32_t r, int32_t g, int32_t b);
    // Takes a BGR colour word (the platform's colour value).
    static int32_t getPerceivedBrightness(uint32_t colorBGR);
    static void makeGray(PRGBTable8 RGBTable);
    static int32_t contrastChannel(int32_t channel, int32_t contrastDelta);
    static int32_t brightenChannel(int32_t channel, int32_t brightenDelta);
    static int32_t getMaxRGB(int32_t r, int32_t g, int32_t b);
    static int32_t getMinRGB(int32_t r, int32_t g, int32_t b);
    static int32_t getMaxMinDeltaRGB(int32_t r, int32_t g, int32_t b);

    // --- derived colour sets (RGB colour words)
    static std::vector<int32_t> getHarmonies(int32_t r, int32_t g, int32_t b, THarmonyHueMode hueMode,
                                             THueHarmonyType harmonyType);
    // Negative entries are empty slots; every run of them between two colours is interpolated.
    static std::vector<int32_t> ramp(const std::vector<int32_t> &rgbColors, TColorSpace colorSpace);
    static TRGBEntry mix(const TRGBEntry &color1, const TRGBEntry &color2, float opacity);
};
