/*
 * Blends a 32-bit bitmap in place over a two-colour checkerboard and draws it through a QPainter.
 * Two prepared pattern rows, rebuilt when the width, a colour or the square size is changed, feed
 * the blending: applyTransparencyPattern clips the area, picks a pattern row for each line and
 * passes it to composePatternRow, which chooses AVX2, SSE2 or scalar code. These variants must
 * round alike, because the vector loops leave their last pixels to narrower code. Drawing wraps
 * the pixel block without a copy and ignores alpha, so the blending has to come first where the
 * checkerboard should be seen.
 */
#include "image/ScreenBitmap.h"

#include "core/ProcessorFeatures.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <vector>

#include <emmintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The AVX2 row, picked at run time.
#define KL_PATTERN_AVX2 1
#include <immintrin.h>
#endif

namespace {

// The low 32 bits of d * a in each lane, for a below 65536 held in both halves of the lane (SSE2
// has no 32-bit multiply): the high half gains the carry word of the low half's product.
inline __m128i multiplyLow32(__m128i d, __m128i aBothHalves)
{
    // For d = 0xFFFFFFFF (-1) and a = 128, the low products are 0xFF80FF80 and the carry word
    // moved up is 0x007F0000; their sum is 0xFFFFFF80, which is -128. Negative differences
    // therefore come out right although both multiplies are unsigned.
    const __m128i low = _mm_mullo_epi16(d, aBothHalves);
    const __m128i high = _mm_mulhi_epu16(d, aBothHalves);
    return _mm_add_epi32(low, _mm_slli_epi32(high, 16));
}

// One pixel of composePatternRow, the same arithmetic as the opaque-base composition.
inline uint32_t composePatternPixel(uint32_t pattern, uint32_t o)
{
    const uint32_t a = o >> 24;
    // A clear pixel takes the pattern word whole, alpha byte included, so the result is opaque
    // only if the pattern colours are.
    if (a == 0)
        return pattern;
    // The mix divides by 256, not 255, so full alpha needs its own exit: 255 over 0 would
    // otherwise give 255 * 255 >> 8 = 254.
    if (a == 255)
        return o;
    // Red and blue share one multiply, with eight spare bits above each. A negative difference
    // wraps, and the mask removes what the wrap leaves in the spare bits. For a pattern byte of
    // 204 under a pixel byte of 0 at alpha 128, -204 * 128 >> 8 is -102, and the result is 102.
    const uint32_t rb =
        ((pattern & 0x00FF00FFu) + ((((o & 0x00FF00FFu) - (pattern & 0x00FF00FFu)) * a) >> 8)) & 0x00FF00FFu;
    const uint32_t g = ((pattern & 0x0000FF00u) + ((((o & 0x0000FF00u) - (pattern & 0x0000FF00u)) * a) >> 8)) &
                       0x0000FF00u;
    return rb | g | 0xFF000000u;
}

#if defined(KL_PATTERN_AVX2)
// Lets this one function use AVX2 while the rest is built for the baseline processor. It may be
// called only after the run-time check in patternInstructionsInUse.
#define KL_AVX2_TARGET __attribute__((target("avx2")))

// composePatternRow eight pixels at a time; the same sums with a true 32-bit multiply.
KL_AVX2_TARGET void composePatternRowAvx2(uint32_t *pixels, const uint32_t *pattern, int32_t count)
{
    int32_t i = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i rbMask = _mm256_set1_epi32(0x00FF00FF);
    const __m256i gMask = _mm256_set1_epi32(0x0000FF00);
    const __m256i alphaBits = _mm256_set1_epi32(int32_t(0xFF000000u));
    for (; i + 8 <= count; i += 8) {
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels + i));
        const __m256i a = _mm256_srli_epi32(o, 24);
        const __m256i opaque = _mm256_cmpeq_epi32(a, full);
        // The byte mask of eight matching lanes is 32 set bits, which reads as -1 in a signed int.
        // Such a group needs neither the pattern load nor a write.
        if (_mm256_movemask_epi8(opaque) == -1)
            continue;
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pattern + i));
        const __m256i clear = _mm256_cmpeq_epi32(a, zero);
        if (_mm256_movemask_epi8(clear) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + i), b);
            continue;
        }
        const __m256i rbB = _mm256_and_si256(b, rbMask);
        const __m256i rbO = _mm256_and_si256(o, rbMask);
        const __m256i rb = _mm256_and_si256(
            _mm256_add_epi32(rbB, _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(rbO, rbB), a), 8)), rbMask);
        const __m256i gB = _mm256_and_si256(b, gMask);
        const __m256i gO = _mm256_and_si256(o, gMask);
        const __m256i g = _mm256_and_si256(
            _mm256_add_epi32(gB, _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(gO, gB), a), 8)), gMask);
        const __m256i mixed = _mm256_or_si256(_mm256_or_si256(rb, g), alphaBits);
        // The mix was computed for all eight lanes, also where it does not apply. The clear and
        // opaque lanes are replaced here, which gives the same results as the early returns of
        // composePatternPixel.
        const __m256i result = _mm256_blendv_epi8(_mm256_blendv_epi8(mixed, b, clear), o, opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + i), result);
    }
    // Up to seven pixels remain. The SSE2 row takes four of them together if it can and the others
    // singly, so nothing is read or written past count.
    if (i < count)
        TScreenBitmap::composePatternRowSse2(pixels + i, pattern + i, count - i);
}
#endif

} // namespace

TCombineInstructions TScreenBitmap::patternInstructionsInUse()
{
    // The pattern has no AVX-512 row: the widest there is serves.
    if (!processorAllowsSse2())
        return ciScalar;
    // Nothing is cached here: composePatternRow asks again for each row.
    return processorHasAvx2() ? ciAvx2 : ciSse2;
}

void TScreenBitmap::composePatternRow(uint32_t *pixels, const uint32_t *pattern, int32_t count)
{
    switch (patternInstructionsInUse()) {
#if defined(KL_PATTERN_AVX2)
    case ciAvx2:
        composePatternRowAvx2(pixels, pattern, count);
        return;
#endif
    case ciScalar:
        for (int32_t i = 0; i < count; ++i)
            pixels[i] = composePatternPixel(pattern[i], pixels[i]);
        return;
    // Also takes ciAvx2 in builds without the AVX2 row, where that case label does not exist.
    default:
        composePatternRowSse2(pixels, pattern, count);
        return;
    }
}

// In place: each pixel composed over its pattern pixel, as combinePixelsToOpaquePixels with the
// pattern as the base, without the three row copies. Opaque groups are not written at all, as
// most of a painted view is.
void TScreenBitmap::composePatternRowSse2(uint32_t *pixels, const uint32_t *pattern, int32_t count)
{
    int32_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(255);
    const __m128i rbMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i gMask = _mm_set1_epi32(0x0000FF00);
    const __m128i alphaBits = _mm_set1_epi32(int32_t(0xFF000000u));
    // Unaligned loads and stores are needed throughout, since a row starts at whatever x the
    // clipped area begins with.
    for (; i + 4 <= count; i += 4) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + i));
        const __m128i a = _mm_srli_epi32(o, 24);
        const __m128i opaque = _mm_cmpeq_epi32(a, full);
        if (_mm_movemask_epi8(opaque) == 0xFFFF)
            continue;
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern + i));
        const __m128i clear = _mm_cmpeq_epi32(a, zero);
        // A wholly clear group is a plain copy of the pattern, which saves the multiplies.
        if (_mm_movemask_epi8(clear) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + i), b);
            continue;
        }
        // multiplyLow32 works on 16-bit halves and needs the factor in both: alpha 0x80 becomes
        // 0x00800080.
        const __m128i aBoth = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        const __m128i rbB = _mm_and_si128(b, rbMask);
        const __m128i rbO = _mm_and_si128(o, rbMask);
        const __m128i rb = _mm_and_si128(
            _mm_add_epi32(rbB, _mm_srli_epi32(multiplyLow32(_mm_sub_epi32(rbO, rbB), aBoth), 8)), rbMask);
        const __m128i gB = _mm_and_si128(b, gMask);
        const __m128i gO = _mm_and_si128(o, gMask);
        const __m128i g = _mm_and_si128(
            _mm_add_epi32(gB, _mm_srli_epi32(multiplyLow32(_mm_sub_epi32(gO, gB), aBoth), 8)), gMask);
        const __m128i mixed = _mm_or_si128(_mm_or_si128(rb, g), alphaBits);
        // Opaque pixels keep themselves, clear ones take the pattern, the rest the mix.
        __m128i result = _mm_or_si128(_mm_and_si128(clear, b), _mm_andnot_si128(clear, mixed));
        result = _mm_or_si128(_mm_and_si128(opaque, o), _mm_andnot_si128(opaque, result));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + i), result);
    }
    // The last one to three pixels, or the whole row when count is below four.
    for (; i < count; ++i)
        pixels[i] = composePatternPixel(pattern[i], pixels[i]);
}

namespace {

// The area cut to 0..width x 0..height in 64-bit sums, so that far-away areas cannot wrap into
// the bitmap. False when nothing remains.
bool clipToBitmap(const TRectangle &area, int32_t width, int32_t height, int32_t &x0, int32_t &y0, int32_t &x1,
                  int32_t &y1)
{
    if (area.isEmpty())
        return false;
    const int64_t left = std::max<int64_t>(area.left, 0);
    const int64_t top = std::max<int64_t>(area.top, 0);
    // An area at left -5 with width 20 gives 0 to 15. With left near the 32-bit maximum the sum
    // stays large here, where a 32-bit one would turn negative. The outputs are written only on
    // success.
    const int64_t right = std::min<int64_t>(int64_t(area.left) + area.width, width);
    const int64_t bottom = std::min<int64_t>(int64_t(area.top) + area.height, height);
    if (left >= right || top >= bottom)
        return false;
    x0 = int32_t(left);
    y0 = int32_t(top);
    x1 = int32_t(right);
    y1 = int32_t(bottom);
    return true;
}

// The device context's image of the pixel block; the colour bytes only, as a screen copy ignores
// alpha.
QImage wrapPixels(const TScreenBitmap &bitmap)
{
    const TMemory *memory = bitmap.getMemory();
    if (!memory || bitmap.getWidth() <= 0 || bitmap.getHeight() <= 0)
        return QImage();
    // The image refers to the bitmap's memory without owning it, so it must not outlive the bitmap
    // or a resize.
    return QImage(static_cast<const uchar *>(memory->Address()), bitmap.getWidth(), bitmap.getHeight(),
                  bitmap.getScanlineByteSize(), QImage::Format_RGB32);
}

} // namespace

TScreenBitmap::TScreenBitmap()
{
    // Gives the rows at least one entry before any size is set.
    updateTransparencyPattern();
}

TScreenBitmap::~TScreenBitmap() = default;

bool TScreenBitmap::resize(int32_t width, int32_t height, bool clear)
{
    if (width == getWidth() && height == getHeight())
        return true;
    // The rows take their length from getWidth(), so the base must have its new size before they
    // are rebuilt.
    TBaseBitmap::resize(width, height, clear);
    updateTransparencyPattern();
    return false;
}

void TScreenBitmap::setTransparencyColor1(TPixel value)
{
    FTransparencyColor1 = value;
    updateTransparencyPattern();
}

void TScreenBitmap::setTransparencyColor2(TPixel value)
{
    FTransparencyColor2 = value;
    updateTransparencyPattern();
}

void TScreenBitmap::setTransparencyPatternSquareSize(int32_t value)
{
    FTransparencyPatternSquareSize = value;
    updateTransparencyPattern();
}

void TScreenBitmap::updateTransparencyPattern()
{
    const int32_t last = std::min(std::max(getWidth(), 0), maxWidth);
    FTransparencyScanline1.resize(size_t(last) + 1);
    FTransparencyScanline2.resize(size_t(last) + 1);
    for (int32_t x = 0; x <= last; ++x) {
        // With size 8, x & 8 is zero for 0 to 7 and set for 8 to 15, so the first row kind starts
        // with colour 2 and the second with colour 1. A size that is not a power of two gives
        // uneven stripes: 12 separates 0 to 3 from 4 to 15. Size 0 leaves colour 2 alone.
        const bool first = (x & FTransparencyPatternSquareSize) != 0;
        FTransparencyScanline1[size_t(x)] = first ? FTransparencyColor1.data : FTransparencyColor2.data;
        FTransparencyScanline2[size_t(x)] = first ? FTransparencyColor2.data : FTransparencyColor1.data;
    }
}

void TScreenBitmap::applyTransparencyPattern(const TRectangle &area, int32_t xBase, int32_t yBase)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!clipToBitmap(area, getWidth(), getHeight(), x0, y0, x1, y1))
        return;
    const int32_t count = x1 - x0;
    // Counted from the bitmap's edge, not the area's, so that painting parts one after another
    // gives the same squares as painting the whole.
    const int64_t patternStart = int64_t(xBase) + x0;
    // The prepared rows cover the bitmap's width from 0; a base that shifts the run beyond them
    // takes the same squares computed per pixel, once for each of the two row kinds.
    const bool inRows = patternStart >= 0 && patternStart + count <= int64_t(FTransparencyScanline1.size());
    std::vector<uint32_t> computed1, computed2;
    if (!inRows) {
        computed1.resize(size_t(count));
        computed2.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            // The mask also works left of zero: -8 to -1 have bit 8 set and 0 to 7 do not, so the
            // squares alternate across the origin.
            const bool first = ((patternStart + i) & FTransparencyPatternSquareSize) != 0;
            computed1[size_t(i)] = first ? FTransparencyColor1.data : FTransparencyColor2.data;
            computed2[size_t(i)] = first ? FTransparencyColor2.data : FTransparencyColor1.data;
        }
    }
    const uint32_t *pattern1 = inRows ? FTransparencyScanline1.data() + patternStart : computed1.data();
    const uint32_t *pattern2 = inRows ? FTransparencyScanline2.data() + patternStart : computed2.data();
    // The area lies inside the block: its rows are worked on in place.
    uint32_t *const block = reinterpret_cast<uint32_t *>(FMemory.Address());
    for (int32_t y = y0; y < y1; ++y) {
        // The row kind changes every square height, which turns the stripes into a checkerboard.
        // The 64-bit sum keeps a large yBase from overflowing.
        const bool firstRow = ((int64_t(yBase) + y) & FTransparencyPatternSquareSize) == 0;
        // Lines follow each other FWidth pixels apart; the offset is formed in 64 bits so that y *
        // FWidth cannot overflow.
        composePatternRow(block + int64_t(y) * FWidth + x0, firstRow ? pattern1 : pattern2, count);
    }
}

void TScreenBitmap::applyTransparencyColor(const TRectangle &area, TPixel color)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!clipToBitmap(area, getWidth(), getHeight(), x0, y0, x1, y1))
        return;
    const int32_t count = x1 - x0;
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    for (int32_t y = y0; y < y1; ++y) {
        getPixels(x0, y, count, pixels.data());
        for (uint32_t &pixel : pixels) {
            // Only alpha 0 counts: a pixel with alpha 1 keeps its value. The colour is stored with
            // its own alpha byte, without blending.
            if ((pixel >> 24) == 0)
                pixel = color.data;
        }
        setPixels(x0, y, count, pixels.data());
    }
}

void TScreenBitmap::copyToDc(QPainter &dest, int32_t destLeft, int32_t destTop, int32_t left, int32_t top,
                             int32_t width, int32_t height) const
{
    stretchToDc(dest, destLeft, destTop, width, height, left, top, width, height);
}

void TScreenBitmap::stretchToDc(QPainter &dest, int32_t destLeft, int32_t destTop, int32_t destWidth,
                                int32_t destHeight, int32_t left, int32_t top, int32_t width, int32_t height) const
{
    // Leaves before an image is built when the source lies past the bitmap; the 64-bit sums keep a
    // far-off position from wrapping.
    if (top >= getHeight() || left >= getWidth() || int64_t(left) + width < 0 || int64_t(top) + height < 0)
        return;
    const QImage image = wrapPixels(*this);
    if (image.isNull() || destWidth <= 0 || destHeight <= 0 || width <= 0 || height <= 0)
        return;
    dest.drawImage(QRect(destLeft, destTop, destWidth, destHeight), image, QRect(left, top, width, height));
}
