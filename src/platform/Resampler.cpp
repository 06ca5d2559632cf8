/*
 * Stretch-draws 32-bit pixels from one surface to another. Both draw overloads end in the one
 * taking a mapping, which turns away unusable input, cuts the target area to the surface and calls
 * the resampler held by the source. The nearest resampler copies one source pixel for each target
 * pixel. The kernel resampler first lists the weighted source pixels of each target column and
 * row, then sums them, vertically and then horizontally. Resamplers index rows unchecked, so they
 * rely on the cut area and on the clamped source indices.
 */
#include "platform/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The source pixel index of a position in source pixel units, limited to the source.
int32_t clampIndex(double position, int32_t size)
{
    // Both limits are tested while the position is still a double, because casting a value outside
    // the int32_t range is undefined.
    if (!(position >= 0)) // also NaN
        return 0;
    if (position >= size - 1)
        return size - 1;
    return static_cast<int32_t>(position);
}

// Channel 3 goes in first and is shifted up by the later ones, so acc[0] (blue) ends in the lowest
// byte and acc[3] (alpha) in the highest. Kernels with negative weights can give sums below 0 or
// above 255, hence the limits before the cast. Halves round up: 127.5 becomes 128.
uint32_t packChannels(const float *acc)
{
    uint32_t result = 0;
    for (int channel = 3; channel >= 0; --channel) {
        const float v = std::floor(acc[channel] + 0.5f);
        const uint32_t byte = v <= 0 ? 0u : (v >= 255 ? 255u : static_cast<uint32_t>(v));
        result = (result << 8) | byte;
    }
    return result;
}

// Taps of one axis: for destination position i, the source indices and weights
// index[first[i] .. first[i + 1]) and weight[...] (weights summing to 1).
struct TAxisTaps {
    // Holds one entry more than there are destination positions, so first[i + 1] is valid for the
    // last one too.
    std::vector<int32_t> first;
    std::vector<int32_t> index;
    std::vector<float> weight;
    // The range of source indices in use, which lets the resampler skip source columns no tap
    // refers to.
    int32_t minIndex = 0;
    int32_t maxIndex = 0;
};

// Source position (in source pixel indices, pixel n centred on n) of destination position d.
double sourceCentre(int32_t d, double destStart, double sourceStart, double scale)
{
    // The final 0.5 turns a position measured from pixel edges into one measured from pixel
    // centres. With scale 2 and both starts 0, d = 0 gives -0.25 and d = 1 gives 0.25.
    return sourceStart + (d + 0.5 - destStart) / scale - 0.5;
}

TAxisTaps buildTaps(const TCustomKernel &kernel, int32_t destFirst, int32_t destCount, double destStart,
                    double sourceStart, double scale, int32_t sourceSize)
{
    TAxisTaps taps;
    taps.first.reserve(size_t(destCount) + 1);
    // The range starts inverted, so the first tap sets both ends.
    taps.minIndex = sourceSize - 1;
    taps.maxIndex = 0;
    // When reducing, the kernel is stretched by 1 / scale. At scale 0.25 the linear kernel reaches
    // 4 source pixels to each side, and a pixel 2 away is looked up at 0.5. When enlarging it
    // keeps its own width.
    const double filterScale = std::min(1.0, scale);
    const double radius = kernel.getWidth() / filterScale;
    std::vector<double> weights;
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < destCount; ++i) {
        taps.first.push_back(static_cast<int32_t>(taps.index.size()));
        const double c = sourceCentre(destFirst + i, destStart, sourceStart, scale);
        weights.clear();
        indices.clear();
        double sum = 0;
        const double jFirst = std::ceil(c - radius);
        const double jLast = std::floor(c + radius);
        for (double j = jFirst; j <= jLast; j += 1) {
            const double w = kernel.filter((j - c) * filterScale);
            if (w == 0)
                continue;
            weights.push_back(w);
            // A position beyond the edge keeps its weight but points at the edge pixel, so an
            // index can occur more than once. Linear at scale 2 with c = -0.25 visits -1 (weight
            // 0.25) and 0 (weight 0.75), both stored as index 0.
            indices.push_back(clampIndex(j, sourceSize));
            sum += w;
        }
        // With no taps, or weights that cancel out, the division below would fail or blow up; the
        // nearest pixel is taken alone instead.
        if (std::fabs(sum) < 1e-12) {
            weights.assign(1, 1.0);
            indices.assign(1, clampIndex(std::floor(c + 0.5), sourceSize));
            sum = 1;
        }
        for (size_t k = 0; k < weights.size(); ++k) {
            taps.index.push_back(indices[k]);
            // Dividing by the sum keeps an evenly coloured area at its value, whatever the sampled
            // weights add up to.
            taps.weight.push_back(static_cast<float>(weights[k] / sum));
            taps.minIndex = std::min(taps.minIndex, indices[k]);
            taps.maxIndex = std::max(taps.maxIndex, indices[k]);
        }
    }
    taps.first.push_back(static_cast<int32_t>(taps.index.size()));
    return taps;
}

double sinc(double x)
{
    // The limit at 0, where the formula would divide 0 by 0.
    if (x == 0)
        return 1;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

} // namespace

// --- backends -------------------------------------------------------------------------------------

void TMemoryBackend::InitializeSurface(int32_t NewWidth, int32_t NewHeight, bool ClearBuffer)
{
    // Multiplied as size_t, since the product of two int32_t sizes can exceed int32_t.
    const size_t count = size_t(std::max(NewWidth, 0)) * size_t(std::max(NewHeight, 0));
    if (ClearBuffer)
        FStorage.assign(count, 0);
    else
        FStorage.resize(count);
    // Resizing can move the storage, so pointers taken from bits() earlier must not be used
    // afterwards.
    FBits = FStorage.data();
}

// --- kernels --------------------------------------------------------------------------------------

double TBoxKernel::filter(double t) const
{
    // The half-open interval counts a pixel on the boundary once: at c = 0.5, pixel 0 (t = -0.5)
    // gets 1 and pixel 1 (t = 0.5) gets 0.
    return t >= -0.5 && t < 0.5 ? 1.0 : 0.0;
}

double TLinearKernel::filter(double t) const
{
    const double a = std::fabs(t);
    return a < 1 ? 1 - a : 0.0;
}

double TCubicKernel::filter(double t) const
{
    constexpr double a = -0.5;
    const double x = std::fabs(t);
    // The two pieces meet at 0 for x = 1. Halfway between samples the weights are 0.5625 for the
    // two near pixels and -0.0625 for the two far ones, together 1.
    if (x < 1)
        return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2)
        return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0.0;
}

double TLanczosKernel::filter(double t) const
{
    const double x = std::fabs(t);
    if (x >= 3)
        return 0.0;
    return sinc(x) * sinc(x / 3);
}

// --- mapping --------------------------------------------------------------------------------------

TResampleMapping TResampleMapping::fromRectangles(const TRectangle &dstRect, const TRectangle &srcRect)
{
    TResampleMapping mapping;
    mapping.destLeft = dstRect.left;
    mapping.destTop = dstRect.top;
    mapping.sourceLeft = srcRect.left;
    mapping.sourceTop = srcRect.top;
    // Converted to double first, as a whole-number division would turn 3 / 2 into 1. The source
    // sides must not be 0.
    mapping.scaleX = double(dstRect.width) / srcRect.width;
    mapping.scaleY = double(dstRect.height) / srcRect.height;
    return mapping;
}

// --- resamplers -----------------------------------------------------------------------------------

void TNearestResampler::resample(TBitmap32 &dst, const TRectangle &dstClip, const TBitmap32 &src,
                                 const TResampleMapping &mapping) const
{
    // The source column is the same in every row, so it is worked out once.
    std::vector<int32_t> columns(size_t(dstClip.width));
    for (int32_t i = 0; i < dstClip.width; ++i) {
        // Measured from pixel edges, so rounding down gives the covering pixel. At scale 2 with
        // zero starts, columns 0 and 1 (0.25, 0.75) show pixel 0 and column 2 (1.25) shows pixel
        // 1.
        const double s = mapping.sourceLeft + (dstClip.left + i + 0.5 - mapping.destLeft) / mapping.scaleX;
        columns[size_t(i)] = clampIndex(std::floor(s), src.width());
    }
    for (int32_t j = 0; j < dstClip.height; ++j) {
        const int32_t dy = dstClip.top + j;
        const double s = mapping.sourceTop + (dy + 0.5 - mapping.destTop) / mapping.scaleY;
        const uint32_t *sourceRow = src.scanLine(clampIndex(std::floor(s), src.height()));
        uint32_t *target = dst.scanLine(dy) + dstClip.left;
        for (int32_t i = 0; i < dstClip.width; ++i)
            target[i] = sourceRow[columns[size_t(i)]];
    }
}

TKernelResampler::TKernelResampler() : FKernel(std::make_unique<TBoxKernel>()) {}

TKernelResampler::TKernelResampler(std::unique_ptr<TCustomKernel> kernel)
{
    setKernel(std::move(kernel));
}

TKernelResampler::~TKernelResampler() = default;

void TKernelResampler::setKernel(std::unique_ptr<TCustomKernel> value)
{
    // FKernel is never left null here, because kernel() and resample dereference it unchecked.
    FKernel = value ? std::move(value) : std::make_unique<TBoxKernel>();
}

void TKernelResampler::resample(TBitmap32 &dst, const TRectangle &dstClip, const TBitmap32 &src,
                                const TResampleMapping &mapping) const
{
    const TAxisTaps horizontal = buildTaps(*FKernel, dstClip.left, dstClip.width, mapping.destLeft,
                                           mapping.sourceLeft, mapping.scaleX, src.width());
    const TAxisTaps vertical = buildTaps(*FKernel, dstClip.top, dstClip.height, mapping.destTop,
                                         mapping.sourceTop, mapping.scaleY, src.height());
    // Entry 0 of the column buffer stands for source column spanLeft, which is why the horizontal
    // pass subtracts it.
    const int32_t spanLeft = horizontal.minIndex;
    const int32_t spanWidth = horizontal.maxIndex - spanLeft + 1;
    // One row of vertically filtered channels (blue, green, red, alpha) over the needed columns.
    std::vector<float> column(size_t(spanWidth) * 4);
    for (int32_t j = 0; j < dstClip.height; ++j) {
        // The buffer is reused for each row and summed into, so the previous row must be wiped.
        std::fill(column.begin(), column.end(), 0.0f);
        for (int32_t t = vertical.first[size_t(j)]; t < vertical.first[size_t(j) + 1]; ++t) {
            const float w = vertical.weight[size_t(t)];
            const uint32_t *sourceRow = src.scanLine(vertical.index[size_t(t)]) + spanLeft;
            float *acc = column.data();
            for (int32_t k = 0; k < spanWidth; ++k, acc += 4) {
                const uint32_t p = sourceRow[k];
                acc[0] += w * float(p & 0xFF);
                acc[1] += w * float((p >> 8) & 0xFF);
                acc[2] += w * float((p >> 16) & 0xFF);
                acc[3] += w * float(p >> 24);
            }
        }
        uint32_t *target = dst.scanLine(dstClip.top + j) + dstClip.left;
        for (int32_t i = 0; i < dstClip.width; ++i) {
            float acc[4] = {0, 0, 0, 0};
            for (int32_t t = horizontal.first[size_t(i)]; t < horizontal.first[size_t(i) + 1]; ++t) {
                const float w = horizontal.weight[size_t(t)];
                const float *c = column.data() + size_t(horizontal.index[size_t(t)] - spanLeft) * 4;
                acc[0] += w * c[0];
                acc[1] += w * c[1];
                acc[2] += w * c[2];
                acc[3] += w * c[3];
            }
            // Sums stay unrounded floats through both passes and are rounded and limited only
            // here.
            target[i] = packChannels(acc);
        }
    }
}

// --- surface --------------------------------------------------------------------------------------

TBitmap32::TBitmap32()
    : FOwnBackend(std::make_unique<TMemoryBackend>()), FBackend(FOwnBackend.get()),
      FResampler(std::make_unique<TNearestResampler>())
{
}

TBitmap32::TBitmap32(TCustomBackend *backend) : FResampler(std::make_unique<TNearestResampler>())
{
    // A backend passed in is only borrowed: FOwnBackend stays null and the destructor does not
    // delete it.
    if (backend != nullptr) {
        FBackend = backend;
    } else {
        FOwnBackend = std::make_unique<TMemoryBackend>();
        FBackend = FOwnBackend.get();
    }
}

TBitmap32::~TBitmap32() = default;

void TBitmap32::setSize(int32_t NewWidth, int32_t NewHeight)
{
    NewWidth = std::max(NewWidth, 0);
    NewHeight = std::max(NewHeight, 0);
    // Compared after negatives became 0. Returning here keeps the existing pixels, so this call
    // cannot serve to clear a surface.
    if (NewWidth == FWidth && NewHeight == FHeight)
        return;
    FBackend->InitializeSurface(NewWidth, NewHeight, true);
    // Null bits for a non-empty size mean the backend failed; the size drops to 0 x 0 so that it
    // never promises pixels that are not there.
    if (FBackend->bits() == nullptr && NewWidth > 0 && NewHeight > 0) {
        FWidth = 0;
        FHeight = 0;
        return;
    }
    FWidth = NewWidth;
    FHeight = NewHeight;
}

void TBitmap32::setResampler(std::unique_ptr<TCustomResampler> value)
{
    FResampler = value ? std::move(value) : std::make_unique<TNearestResampler>();
}

void TBitmap32::draw(const TRectangle &dstRect, const TRectangle &srcRect, const TBitmap32 &src)
{
    // Tested before the mapping is built, which divides by the source size.
    if (dstRect.isEmpty() || srcRect.isEmpty())
        return;
    draw(dstRect, TResampleMapping::fromRectangles(dstRect, srcRect), src);
}

void TBitmap32::draw(const TRectangle &dstClip, const TResampleMapping &mapping, const TBitmap32 &src)
{
    if (empty() || src.empty())
        return;
    // Written as a negated test so that NaN fails too. Resamplers divide by the scales, and a
    // negative scale (mirroring) draws nothing.
    if (!(mapping.scaleX > 0 && mapping.scaleY > 0 && std::isfinite(mapping.scaleX) && std::isfinite(mapping.scaleY)))
        return;
    // Only the area is cut, not the mapping, so the visible part shows the same source pixels as
    // it would uncut.
    TRectangle clip = dstClip;
    clip.clip(boundsRect());
    if (clip.isEmpty())
        return;
    src.resampler().resample(*this, clip, src, mapping);
}
