#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"

class ICanvasViewInformation;
class TBaseBitmap;
class TGridSettings;

// Something drawn over the pixels of a bitmap display frame after they were copied into its
// screen bitmap. areaInScreen is the screen rectangle being refreshed, areaInBitmap the bitmap
// rectangle it shows.
class TOverlayRenderer {
public:
    TOverlayRenderer() = default;
    virtual ~TOverlayRenderer() = default;
    TOverlayRenderer(const TOverlayRenderer &) = delete;
    TOverlayRenderer &operator=(const TOverlayRenderer &) = delete;

    virtual void render(TBaseBitmap &destBitmap, const TRectangle &areaInScreen, const TRectangle &areaInBitmap,
                        const ICanvasViewInformation &canvasViewInformation) = 0;
};

using TOverlayRendererList = std::vector<std::unique_ptr<TOverlayRenderer>>;

// A list of renderers drawn in list order; owns them.
class TMultiOverlayRenderer : public TOverlayRenderer {
public:
    TMultiOverlayRenderer() = default;

    TOverlayRendererList &renderers() { return FRenderers; }
    const TOverlayRendererList &renderers() const { return FRenderers; }

    void render(TBaseBitmap &destBitmap, const TRectangle &areaInScreen, const TRectangle &areaInBitmap,
                const ICanvasViewInformation &canvasViewInformation) override;

private:
    TOverlayRendererList FRenderers;
};

// Draws the grids of the settings (borrowed) with their zoom limits applied.
class TOverlayGridRenderer : public TOverlayRenderer {
public:
    explicit TOverlayGridRenderer(TGridSettings *gridSettings) : FGridSettings(gridSettings) {}

    void render(TBaseBitmap &destBitmap, const TRectangle &areaInScreen, const TRectangle &areaInBitmap,
                const ICanvasViewInformation &canvasViewInformation) override;

private:
    TGridSettings *FGridSettings;
};

// A box over whole bitmap pixels: filled with the content colour, framed with bands of the border
// colour borderSize screen pixels wide. Colours are $AARRGGBB; an alpha of 0 leaves that part out.
class TPixelAlignedBoxRenderer : public TOverlayRenderer {
public:
    TPixelAlignedBoxRenderer(const TRectangle &pixelArea, TPixel borderColor, int32_t borderSize, TPixel contentColor);

    void render(TBaseBitmap &destBitmap, const TRectangle &areaInScreen, const TRectangle &areaInBitmap,
                const ICanvasViewInformation &canvasViewInformation) override;

    // The box in screen pixels for the view.
    TRectangle getScreenArea(const ICanvasViewInformation &canvasViewInformation) const;
    const TRectangle &pixelArea() const { return FPixelArea; }

private:
    void renderBorder(TBaseBitmap &destBitmap, const TRectangle &box, const TRectangle &areaInScreen,
                      const ICanvasViewInformation &canvasViewInformation) const;
    // Composes the colour over the rectangle cut to the view port and to the area being refreshed
    // (pixels outside it were composed already and would take the colour twice); a rectangle of
    // no width or height draws nothing.
    static void fillClipped(TBaseBitmap &destBitmap, TRectangle rectangle, TPixel color,
                            const TRectangle &areaInScreen, const ICanvasViewInformation &canvasViewInformation);

    TRectangle FPixelArea;
    TPixel FBorderColor;
    int32_t FBorderSize;
    TPixel FContentColor;
};
