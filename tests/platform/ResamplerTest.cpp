/*
 * Draws small hand-made bitmaps through TBitmap32::draw and compares the resulting pixels exactly.
 * A typical case fills a source with fillRows, gives that source its resampler, sizes a target,
 * draws into it and reads it back row by row with pixelsOf. The resampler belongs to the source,
 * not to the bitmap drawn into, and is handed over by unique_ptr, so allResamplers offers
 * factories that make a new one for each source. The remaining cases check the kernel curves by
 * themselves and how a bitmap deals with its backend when its size changes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/Resampler.h"

namespace {

// Opaque grey of one level in all colour channels.
constexpr uint32_t grey(uint32_t level)
{
    // The level must lie in 0..255, since a larger one would spill into the neighbouring channel:
    // grey(100) is 0xFF646464.
    return 0xFF000000u | (level << 16) | (level << 8) | level;
}

void fillRows(TBitmap32 &bitmap, int32_t width, int32_t height, const std::vector<uint32_t> &pixels)
{
    bitmap.setSize(width, height);
    // A failed ASSERT leaves only this helper, not the calling test. It still keeps the loop below
    // from reading past the end of a vector that is too short.
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.scanLine(y)[x] = pixels[size_t(y * width + x)];
}

std::vector<uint32_t> pixelsOf(const TBitmap32 &bitmap)
{
    std::vector<uint32_t> result;
    for (int32_t y = 0; y < bitmap.height(); ++y)
        for (int32_t x = 0; x < bitmap.width(); ++x)
            result.push_back(bitmap.scanLine(y)[x]);
    return result;
}

using ResamplerFactory = std::function<std::unique_ptr<TCustomResampler>()>;

// Returns the base type so that the factories below, which must yield a TCustomResampler pointer,
// can pass the result straight on.
std::unique_ptr<TCustomResampler> kernelResampler(std::unique_ptr<TCustomKernel> kernel)
{
    return std::make_unique<TKernelResampler>(std::move(kernel));
}

const std::vector<std::pair<const char *, ResamplerFactory>> &allResamplers()
{
    // Built on the first call and kept, so the references that callers loop over stay valid.
    static const std::vector<std::pair<const char *, ResamplerFactory>> resamplers = {
        {"nearest", [] { return std::unique_ptr<TCustomResampler>(std::make_unique<TNearestResampler>()); }},
        {"box", [] { return std::unique_ptr<TCustomResampler>(std::make_unique<TKernelResampler>()); }},
        {"linear", [] { return kernelResampler(std::make_unique<TLinearKernel>()); }},
        {"cubic", [] { return kernelResampler(std::make_unique<TCubicKernel>()); }},
        {"lanczos", [] { return kernelResampler(std::make_unique<TLanczosKernel>()); }},
    };
    return resamplers;
}

// Counts the size changes it is asked for.
class CountingBackend : public TCustomBackend {
public:
    void InitializeSurface(int32_t NewWidth, int32_t NewHeight, bool ClearBuffer) override
    {
        ++calls;
        lastClear = ClearBuffer;
        // The storage is filled with a non-zero pattern whatever ClearBuffer says; the flag is
        // only recorded for the test to look at.
        storage.assign(size_t(NewWidth) * size_t(NewHeight), 0x12345678u);
        // The bitmap sees the storage itself, not a copy, so the pointer holds only until the next
        // size change reassigns the vector.
        FBits = failing ? nullptr : storage.data();
    }

    int32_t calls = 0;
    bool lastClear = false;
    bool failing = false;
    std::vector<uint32_t> storage;
};

} // namespace

TEST(ResamplerTest, KernelShapes)
{
    const TBoxKernel box;
    const TLinearKernel linear;
    const TCubicKernel cubic;
    const TLanczosKernel lanczos;
    // The box is half open: -0.5 counts and 0.5 does not, so a position midway between two pixels
    // belongs to just one of them.
    EXPECT_EQ(box.filter(-0.5), 1.0);
    EXPECT_EQ(box.filter(0.49), 1.0);
    EXPECT_EQ(box.filter(0.5), 0.0);
    EXPECT_DOUBLE_EQ(linear.filter(0.25), 0.75);
    EXPECT_EQ(linear.filter(-1.0), 0.0);
    EXPECT_DOUBLE_EQ(cubic.filter(0.0), 1.0);
    // Midway between pixels the four cubic weights are 0.5625 twice and -0.0625 twice, which add
    // up to 1.
    EXPECT_DOUBLE_EQ(cubic.filter(0.5), 0.5625);
    EXPECT_NEAR(cubic.filter(1.0), 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(cubic.filter(-1.5), -0.0625);
    EXPECT_EQ(cubic.filter(2.0), 0.0);
    EXPECT_DOUBLE_EQ(lanczos.filter(0.0), 1.0);
    // Whole distances are zeros of a sine that floating point only comes close to, hence the
    // tolerance; 3.0 is compared exactly.
    EXPECT_NEAR(lanczos.filter(1.0), 0.0, 1e-15);
    EXPECT_NEAR(lanczos.filter(2.0), 0.0, 1e-15);
    EXPECT_EQ(lanczos.filter(3.0), 0.0);
}

TEST(ResamplerTest, SetSizeGoesThroughTheBackendOnlyOnAChange)
{
    // Declared before the bitmap so that it is destroyed after it.
    CountingBackend backend;
    TBitmap32 bitmap(&backend);
    EXPECT_TRUE(bitmap.empty());
    bitmap.setSize(3, 2);
    EXPECT_EQ(backend.calls, 1);
    EXPECT_TRUE(backend.lastClear);
    EXPECT_EQ(bitmap.bits(), backend.storage.data());
    bitmap.setSize(3, 2);
    EXPECT_EQ(backend.calls, 1);
    // Rows follow each other without padding: row 1 of a bitmap 3 wide starts at pixel 3.
    EXPECT_EQ(bitmap.scanLine(1), backend.storage.data() + 3);

    backend.failing = true;
    // The size has to differ from 3x2, or the backend would not be asked and could not fail.
    // Without memory the bitmap falls back to 0x0 instead of reporting a size it has no pixels
    // for.
    bitmap.setSize(4, 4);
    EXPECT_EQ(bitmap.width(), 0);
    EXPECT_EQ(bitmap.height(), 0);
    EXPECT_TRUE(bitmap.empty());
}

TEST(ResamplerTest, OwnMemoryStartsCleared)
{
    TBitmap32 bitmap;
    bitmap.setSize(2, 2);
    EXPECT_EQ(pixelsOf(bitmap), std::vector<uint32_t>(4, 0));
    // A negative width is taken as 0.
    bitmap.setSize(-1, 5);
    EXPECT_EQ(bitmap.width(), 0);
    EXPECT_TRUE(bitmap.empty());
}

TEST(ResamplerTest, EveryResamplerCopiesAtOneToOne)
{
    // Alpha varies from pixel to pixel, and 0x80FFEEDD has colours above its alpha; each value
    // must come through bit for bit.
    const std::vector<uint32_t> pixels = {0xFF102030, 0x80FFEEDD, 0x00000000, 0x7F010203, 0xFFFFFFFF, 0x40A0B0C0};
    for (const auto &[name, factory] : allResamplers()) {
        TBitmap32 source;
        fillRows(source, 3, 2, pixels);
        source.setResampler(factory());
        TBitmap32 target;
        target.setSize(3, 2);
        target.draw(target.boundsRect(), source.boundsRect(), source);
        EXPECT_EQ(pixelsOf(target), pixels) << name;
    }
}

TEST(ResamplerTest, EveryResamplerKeepsAConstantImageConstant)
{
    const uint32_t colour = 0x80402010;
    // From a 5x3 source these reduce one direction while enlarging the other, both ways round,
    // then enlarge both and reduce both. Weights that did not add up to one would shift the colour
    // in some of them.
    const TRectangle targets[] = {TRectangle::fromValues(7, 2), TRectangle::fromValues(2, 5),
                                  TRectangle::fromValues(13, 11), TRectangle::fromValues(1, 1)};
    for (const auto &[name, factory] : allResamplers()) {
        TBitmap32 source;
        fillRows(source, 5, 3, std::vector<uint32_t>(15, colour));
        source.setResampler(factory());
        for (const TRectangle &size : targets) {
            TBitmap32 target;
            target.setSize(size.width, size.height);
            target.draw(size, source.boundsRect(), source);
            EXPECT_EQ(pixelsOf(target), std::vector<uint32_t>(size_t(size.getSize()), colour))
                << name << " " << size.width << "x" << size.height;
        }
    }
}

TEST(ResamplerTest, NearestTakesThePixelUnderTheCentre)
{
    // No resampler is set here, so the test also fixes what a bitmap uses by default. Enlarging 2
    // to 4 puts the target centres at 0.25, 0.75, 1.25 and 1.75, which fall in pixels 0, 0, 1 and
    // 1.
    TBitmap32 source;
    fillRows(source, 2, 2, {1, 2, 3, 4});
    TBitmap32 enlarged;
    enlarged.setSize(4, 4);
    enlarged.draw(enlarged.boundsRect(), source.boundsRect(), source);
    EXPECT_EQ(pixelsOf(enlarged), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

    TBitmap32 row;
    fillRows(row, 4, 1, {10, 11, 12, 13});
    TBitmap32 reduced;
    reduced.setSize(2, 1);
    // Destination centres 0.5 and 1.5 land on source positions 1 and 3.
    reduced.draw(reduced.boundsRect(), row.boundsRect(), row);
    // A centre exactly on a pixel border takes the pixel to its right: position 1 gives 11, not
    // 10.
    EXPECT_EQ(pixelsOf(reduced), (std::vector<uint32_t>{11, 13}));
}

TEST(ResamplerTest, BoxKernelAveragesWhenReducing)
{
    TBitmap32 source;
    fillRows(source, 4, 1, {grey(0), grey(100), grey(200), grey(50)});
    source.setResampler(std::make_unique<TKernelResampler>());
    TBitmap32 target;
    target.setSize(2, 1);
    target.draw(target.boundsRect(), source.boundsRect(), source);
    // Each target pixel covers two source pixels: (0 + 100) / 2 = 50 and (200 + 50) / 2 = 125.
    EXPECT_EQ(pixelsOf(target), (std::vector<uint32_t>{grey(50), grey(125)}));
}

TEST(ResamplerTest, LinearKernelInterpolatesBetweenCentres)
{
    TBitmap32 source;
    fillRows(source, 2, 1, {grey(0), grey(255)});
    source.setResampler(kernelResampler(std::make_unique<TLinearKernel>()));
    TBitmap32 target;
    // The inner pixels get 255 * 0.25 = 63.75 and 255 * 0.75 = 191.25, rounded to 64 and 191.
    target.setSize(4, 1);
    target.draw(target.boundsRect(), source.boundsRect(), source);
    // Source positions -0.25, 0.25, 0.75, 1.25; outside the source the edge pixel counts.
    EXPECT_EQ(pixelsOf(target), (std::vector<uint32_t>{grey(0), grey(64), grey(191), grey(255)}));
}

TEST(ResamplerTest, ChannelsAreFilteredApartAndLimited)
{
    // Cubic overshoot next to a hard edge is limited to 0..255 in every channel.
    TBitmap32 source;
    fillRows(source, 4, 1, {0x00000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF});
    source.setResampler(kernelResampler(std::make_unique<TCubicKernel>()));
    TBitmap32 target;
    // Target pixel 2 lies at source position 2.5 / 2 - 0.5 = 0.75. The one white pixel in reach is
    // 1.25 away, where the cubic weight is negative, so the unlimited sum falls below 0.
    target.setSize(8, 1);
    target.draw(target.boundsRect(), source.boundsRect(), source);
    const std::vector<uint32_t> result = pixelsOf(target);
    EXPECT_EQ(result.front(), 0x00000000u);
    EXPECT_EQ(result.back(), 0xFFFFFFFFu);
    for (uint32_t p : result) {
        // Every channel equal: no carry between channels.
        EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
        EXPECT_EQ(p & 0xFF, p >> 24);
    }
}

TEST(ResamplerTest, DrawCutsToTheDestinationAndClampsTheSource)
{
    TBitmap32 source;
    fillRows(source, 2, 1, {7, 8});
    TBitmap32 target;
    // Filled with a value the source lacks, so pixels the draw leaves alone can be told apart.
    fillRows(target, 3, 2, {1, 1, 1, 1, 1, 1});
    // A source rectangle reaching left of the source shows its edge pixel there; the part of
    // the destination rectangle outside the target is left out.
    target.draw(TRectangle::fromValues(-1, 1, 4, 1), TRectangle::fromValues(-2, 0, 4, 1), source);
    // Target columns 0, 1 and 2 map to source columns -1, 0 and 1; the first is clamped to 0,
    // giving 7, 7, 8.
    EXPECT_EQ(pixelsOf(target), (std::vector<uint32_t>{1, 1, 1, 7, 7, 8}));

    // Nothing happens for empty rectangles or a zero scale.
    target.draw(TRectangle::fromValues(0, 0, 0, 1), source.boundsRect(), source);
    target.draw(target.boundsRect(), TRectangle::fromValues(0, 0, 0, 1), source);
    TResampleMapping mapping;
    mapping.scaleX = 0;
    target.draw(target.boundsRect(), mapping, source);
    EXPECT_EQ(pixelsOf(target), (std::vector<uint32_t>{1, 1, 1, 7, 7, 8}));
}

TEST(ResamplerTest, MappingPlacesTheOriginsOnEachOther)
{
    TBitmap32 source;
    fillRows(source, 4, 1, {10, 11, 12, 13});
    TBitmap32 target;
    target.setSize(4, 1);
    TResampleMapping mapping;
    mapping.destLeft = 2;   // destination column 2 starts at source column 1
    mapping.sourceLeft = 1;
    // The scale is target pixels per source pixel, so a column x shows source position 1 + (x +
    // 0.5 - 2) / 2; column 1 gives 0.75.
    mapping.scaleX = 2;
    mapping.scaleY = 1;
    target.draw(TRectangle::fromValues(1, 0, 3, 1), mapping, source);
    // Column 1 shows source position 0.75, columns 2 and 3 source pixel 1, column 0 untouched.
    EXPECT_EQ(pixelsOf(target), (std::vector<uint32_t>{0, 10, 11, 11}));
}
