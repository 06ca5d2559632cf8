#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Rectangle.h"

// 32-bit surfaces for stretch drawing: pixels $AARRGGBB (straight alpha), rows from the top, each
// exactly width x 4 bytes. The pixel storage comes from an exchangeable backend, so a surface can
// work directly on memory owned by someone else (the working bitmap) without a copy. A source
// area is stretch-drawn into a destination area through the source's resampler, replacing the
// destination pixels.

// Where a surface's pixels live. InitializeSurface runs on every size change of the surface.
class TCustomBackend {
public:
    TCustomBackend() = default;
    virtual ~TCustomBackend() = default;
    TCustomBackend(const TCustomBackend &) = delete;
    TCustomBackend &operator=(const TCustomBackend &) = delete;

    // NewWidth x NewHeight pixels, or null when there are none.
    uint32_t *bits() const { return FBits; }
    // Makes room for NewWidth x NewHeight pixels and points bits() at them; with ClearBuffer the
    // pixels become 0. Leaves bits() null when the room cannot be had.
    virtual void InitializeSurface(int32_t NewWidth, int32_t NewHeight, bool ClearBuffer) = 0;

protected:
    uint32_t *FBits = nullptr;
};

// The default backend: pixels in memory of its own.
class TMemoryBackend : public TCustomBackend {
public:
    void InitializeSurface(int32_t NewWidth, int32_t NewHeight, bool ClearBuffer) override;

private:
    std::vector<uint32_t> FStorage;
};

// A filter kernel of a kernel resampler: weight of a source sample at distance t (in source
// pixels at 1:1) from the sampled point; zero from getWidth on.
class TCustomKernel {
public:
    virtual ~TCustomKernel() = default;
    virtual double filter(double t) const = 0;
    virtual double getWidth() const = 0;
};

// 1 on [-0.5, 0.5): nearest pixel when enlarging, the plain average of the covered pixels when
// reducing.
class TBoxKernel : public TCustomKernel {
public:
    double filter(double t) const override;
    double getWidth() const override { return 0.5; }
};

// Triangle: bilinear interpolation.
class TLinearKernel : public TCustomKernel {
public:
    double filter(double t) const override;
    double getWidth() const override { return 1.0; }
};

// Cubic convolution with a = -0.5 (Catmull-Rom): passes through the samples.
class TCubicKernel : public TCustomKernel {
public:
    double filter(double t) const override;
    double getWidth() const override { return 2.0; }
};

// Windowed sinc, sinc(t) x sinc(t / 3) over three lobes.
class TLanczosKernel : public TCustomKernel {
public:
    double filter(double t) const override;
    double getWidth() const override { return 3.0; }
};

class TBitmap32;

// The source position of every destination pixel of a stretch draw. The centre of destination
// pixel (dx, dy) shows the source point (sourceLeft + (dx + 0.5 - destLeft) / scaleX,
// sourceTop + (dy + 0.5 - destTop) / scaleY), where source pixel n covers [n, n + 1).
struct TResampleMapping {
    double destLeft = 0;
    double destTop = 0;
    double sourceLeft = 0;
    double sourceTop = 0;
    double scaleX = 1;
    double scaleY = 1;

    // The mapping that stretches srcRect onto dstRect.
    static TResampleMapping fromRectangles(const TRectangle &dstRect, const TRectangle &srcRect);
};

// Fills destination pixels from a source surface. Samples that fall outside the source take the
// nearest edge pixel of the source.
class TCustomResampler {
public:
    virtual ~TCustomResampler() = default;
    // Writes the pixels of dstClip (already inside dst) from src under mapping. src is not empty.
    virtual void resample(TBitmap32 &dst, const TRectangle &dstClip, const TBitmap32 &src,
                          const TResampleMapping &mapping) const = 0;
};

class TNearestResampler : public TCustomResampler {
public:
    void resample(TBitmap32 &dst, const TRectangle &dstClip, const TBitmap32 &src,
                  const TResampleMapping &mapping) const override;
};

// Separable filtering with an exchangeable kernel (the box kernel unless another is set). When
// reducing, the kernel is widened by the reduction so that every source pixel contributes.
class TKernelResampler : public TCustomResampler {
public:
    TKernelResampler();
    explicit TKernelResampler(std::unique_ptr<TCustomKernel> kernel);
    ~TKernelResampler() override;

    const TCustomKernel &kernel() const { return *FKernel; }
    // A null kernel sets the box kernel.
    void setKernel(std::unique_ptr<TCustomKernel> value);

    void resample(TBitmap32 &dst, const TRectangle &dstClip, const TBitmap32 &src,
                  const TResampleMapping &mapping) const override;

private:
    std::unique_ptr<TCustomKernel> FKernel;
};

// A 32-bit surface over a backend, with the resampler it is read through when it is the source
// of a stretch draw (nearest neighbour unless another is set).
class TBitmap32 {
public:
    // Pixels in memory of its own; 0 x 0.
    TBitmap32();
    // Pixels in the given backend, which the caller keeps alive longer than this surface; 0 x 0
    // until the first setSize.
    explicit TBitmap32(TCustomBackend *backend);
    ~TBitmap32();
    TBitmap32(const TBitmap32 &) = delete;
    TBitmap32 &operator=(const TBitmap32 &) = delete;

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    bool empty() const { return FWidth <= 0 || FHeight <= 0 || bits() == nullptr; }
    TRectangle boundsRect() const { return TRectangle::fromValues(FWidth, FHeight); }
    uint32_t *bits() const { return FBackend->bits(); }
    // Unchecked: y must lie in 0 .. height - 1.
    uint32_t *scanLine(int32_t y) const { return bits() + int64_t(y) * FWidth; }

    // A new size goes through the backend's InitializeSurface (cleared); the same size changes
    // nothing. Negative values count as 0; a backend without room leaves the surface 0 x 0.
    void setSize(int32_t NewWidth, int32_t NewHeight);

    TCustomResampler &resampler() const { return *FResampler; }
    // A null resampler sets nearest neighbour.
    void setResampler(std::unique_ptr<TCustomResampler> value);

    // Stretches srcRect of src onto dstRect of this surface through src's resampler, replacing
    // the pixels of dstRect that lie inside this surface.
    void draw(const TRectangle &dstRect, const TRectangle &srcRect, const TBitmap32 &src);
    // Fills the pixels of dstClip (cut to this surface) from src under mapping, through src's
    // resampler.
    void draw(const TRectangle &dstClip, const TResampleMapping &mapping, const TBitmap32 &src);

private:
    std::unique_ptr<TMemoryBackend> FOwnBackend;
    TCustomBackend *FBackend = nullptr;
    std::unique_ptr<TCustomResampler> FResampler;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};
