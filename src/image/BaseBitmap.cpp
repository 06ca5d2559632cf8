#include "image/BaseBitmap.h"

#include "core/ProcessorFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// AVX2 code paths, picked at run time.
#define KL_INDEXED_AVX2 1
#include <immintrin.h>
#endif
#endif

#include "core/MathUtils.h"
#include "image/ColorBlend.h"
#include "image/Line.h"

namespace {

// Entry a * 256 + o: overlay alpha a scaled by opacity o, (a / 255) * o rounded half away from
// zero (worked in integers: the exact quotient is a multiple of 1/255, so no tie is lost).
constexpr std::array<uint8_t, 65536> buildOpacityTable()
{
    std::array<uint8_t, 65536> table{};
    for (int a = 0; a < 256; ++a)
        for (int o = 0; o < 256; ++o)
            table[size_t(a * 256 + o)] = uint8_t((2 * a * o + 255) / 510);
    return table;
}
constexpr std::array<uint8_t, 65536> opacityTable = buildOpacityTable();

// The interpolation of base b towards overlay o by a / 256, red and blue together in one word,
// green in another, on unsigned words with wrap-around.
inline uint32_t interpolateColor(uint32_t b, uint32_t o, uint32_t a)
{
    const uint32_t rb = ((b & 0x00FF00FFu) + ((((o & 0x00FF00FFu) - (b & 0x00FF00FFu)) * a) >> 8)) & 0x00FF00FFu;
    const uint32_t g = ((b & 0x0000FF00u) + ((((o & 0x0000FF00u) - (b & 0x0000FF00u)) * a) >> 8)) & 0x0000FF00u;
    return rb | g;
}

// blended: the blend mode's colours for the overlay pixels (null without a blend mode).
// The hottest loop of composition: one pass per opacity / blend-mode case, so the loop itself
// carries no test that is the same for every pixel, and selects in place of jumps where the
// outcome depends on the pixel.
template <bool Partial, bool Blended>
void combineRowOf(int32_t count, uint32_t *base, const uint32_t *overlay, int32_t opacity, const uint32_t *blended)
{
    // Entry a << 8 is alpha a scaled by the opacity.
    const uint8_t *scaled = opacityTable.data() + opacity;
    const uint8_t *unionTable = alphaUnionTable.data();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t o = overlay[i];
        const uint32_t overlayAlpha = o >> 24;
        uint32_t a = overlayAlpha;
        if constexpr (Partial)
            a = scaled[size_t(a) << 8];
        const uint32_t b = base[i];
        const uint32_t ba = b >> 24;
        const uint32_t c = Blended ? blended[i] : o;
        const uint32_t mixed = (uint32_t(unionTable[(size_t(a) << 8) + ba]) << 24) | interpolateColor(b, c, a);
        uint32_t result = (!Partial && a == 255) ? (c | 0xFF000000u) : mixed;
        result = ba == 0 ? ((a << 24) | (o & 0x00FFFFFFu)) : result;
        // A transparent overlay pixel leaves the base as it is.
        base[i] = overlayAlpha == 0 ? b : result;
    }
}

void combineRow(int32_t count, uint32_t *base, const uint32_t *overlay, int32_t opacity, const uint32_t *blended)
{
    // A scaled alpha never reaches 255 below full opacity: (2 * 255 * 254 + 255) / 510 = 254.
    if (opacity < 255) {
        if (blended != nullptr)
            combineRowOf<true, true>(count, base, overlay, opacity, blended);
        else
            combineRowOf<true, false>(count, base, overlay, opacity, blended);
    } else if (blended != nullptr) {
        combineRowOf<false, true>(count, base, overlay, opacity, blended);
    } else {
        combineRowOf<false, false>(count, base, overlay, opacity, blended);
    }
}

// One overlay pixel of an indexed row composed onto *base as combineRowOf<Partial, false> does:
// overlayAlpha is the pixel's alpha before the opacity, rgb its colour (alpha byte clear).
template <bool Partial>
inline void combineIndexedPixel(uint32_t *base, uint32_t overlayAlpha, uint32_t rgb, const uint8_t *scaled)
{
    if (overlayAlpha == 0)
        return;
    uint32_t a = overlayAlpha;
    if constexpr (Partial)
        a = scaled[size_t(a) << 8];
    const uint32_t b = *base;
    const uint32_t ba = b >> 24;
    uint32_t result;
    if (ba == 0)
        result = (a << 24) | rgb;
    else if (!Partial && a == 255)
        result = rgb | 0xFF000000u;
    else
        result = (uint32_t(alphaUnionTable[(size_t(a) << 8) + ba]) << 24) | interpolateColor(b, rgb, a);
    *base = result;
}

// The reference: one pixel at a time, straight from the unscaled tables.
template <bool Partial>
void combineIndexedRowScalar(int32_t count, uint32_t *base, const uint8_t *colors, const uint8_t *alphas,
                             const TIndexedCombineTables &tables)
{
    const uint8_t *scaled = opacityTable.data() + tables.opacity;
    const uint8_t *alphaValues = tables.alphaValues.data();
    const uint32_t *colorWords = tables.colors.data();
    for (int32_t i = 0; i < count; ++i)
        combineIndexedPixel<Partial>(base + i, alphaValues[alphas[i]], colorWords[colors[i]], scaled);
}

#if defined(__SSE2__)
// Four pixels: b the base, level the tables' levels (scaled alpha, bit 8 when the overlay alpha
// is not 0), o the colours (alpha byte clear).
// The union alpha a + ba - round(a * ba / 255) is worked as a + ba - ((t + (t >> 8)) >> 8) with
// t = a * ba + 128, exact for bytes and equal to alphaUnionTable.
// The colour mix is worked per channel in 16-bit lanes as (b * 256 + (o - b) * a) >> 8, which
// stays in 0..65280 and so equals the packed word sums of interpolateColor: both are
// b + floor((o - b) * a / 256) for a below 256.
template <bool Partial>
inline __m128i mixIndexedQuad(__m128i b, __m128i level, __m128i o, __m128i keep)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i a = _mm_and_si128(level, _mm_set1_epi32(0xFF));
    const __m128i ba = _mm_srli_epi32(b, 24);
    // a * ba fits the low 16-bit lane; the high lanes stay 0.
    const __m128i t = _mm_add_epi32(_mm_mullo_epi16(a, ba), _mm_set1_epi32(128));
    const __m128i u = _mm_sub_epi32(_mm_add_epi32(a, ba), _mm_srli_epi32(_mm_add_epi32(t, _mm_srli_epi32(t, 8)), 8));
    // Each pixel's a in all four of its 16-bit channel lanes.
    const __m128i a16 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    const __m128i aLow = _mm_unpacklo_epi32(a16, a16);
    const __m128i aHigh = _mm_unpackhi_epi32(a16, a16);
    const __m128i bLow = _mm_unpacklo_epi8(b, zero);
    const __m128i bHigh = _mm_unpackhi_epi8(b, zero);
    const __m128i oLow = _mm_unpacklo_epi8(o, zero);
    const __m128i oHigh = _mm_unpackhi_epi8(o, zero);
    const __m128i mixLow =
        _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(bLow, 8), _mm_mullo_epi16(_mm_sub_epi16(oLow, bLow), aLow)), 8);
    const __m128i mixHigh =
        _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(bHigh, 8), _mm_mullo_epi16(_mm_sub_epi16(oHigh, bHigh), aHigh)), 8);
    __m128i result = _mm_or_si128(_mm_and_si128(_mm_packus_epi16(mixLow, mixHigh), rgbMask), _mm_slli_epi32(u, 24));
    if constexpr (!Partial) {
        const __m128i isFull = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
        result = _mm_or_si128(_mm_andnot_si128(isFull, result),
                              _mm_and_si128(isFull, _mm_or_si128(o, _mm_set1_epi32(int32_t(0xFF000000u)))));
    }
    const __m128i baseClear = _mm_cmpeq_epi32(ba, zero);
    result = _mm_or_si128(_mm_andnot_si128(baseClear, result),
                          _mm_and_si128(baseClear, _mm_or_si128(_mm_slli_epi32(a, 24), o)));
    return _mm_or_si128(_mm_andnot_si128(keep, result), _mm_and_si128(keep, b));
}

// Four pixels from index bytes: the look-ups go straight into registers, no array in between.
// False when all four are transparent and the base is left alone.
template <bool Partial>
inline void combineIndexedQuadSse2(uint32_t *base, const uint8_t *colors, const uint8_t *alphas,
                                   const uint32_t *levels, const uint32_t *colorWords)
{
    uint32_t alphaIndices;
    std::memcpy(&alphaIndices, alphas, 4);
    const __m128i level =
        _mm_setr_epi32(int32_t(levels[alphaIndices & 0xFF]), int32_t(levels[(alphaIndices >> 8) & 0xFF]),
                       int32_t(levels[(alphaIndices >> 16) & 0xFF]), int32_t(levels[alphaIndices >> 24]));
    const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(level, _mm_set1_epi32(0x100)), _mm_setzero_si128());
    // Fully transparent overlay pixels leave the base alone.
    if (_mm_movemask_epi8(keep) == 0xFFFF)
        return;
    uint32_t colorIndices;
    std::memcpy(&colorIndices, colors, 4);
    const __m128i o =
        _mm_setr_epi32(int32_t(colorWords[colorIndices & 0xFF]), int32_t(colorWords[(colorIndices >> 8) & 0xFF]),
                       int32_t(colorWords[(colorIndices >> 16) & 0xFF]), int32_t(colorWords[colorIndices >> 24]));
    __m128i *place = reinterpret_cast<__m128i *>(base);
    _mm_storeu_si128(place, mixIndexedQuad<Partial>(_mm_loadu_si128(place), level, o, keep));
}

template <bool Partial>
void combineIndexedRowSse2(int32_t count, uint32_t *base, const uint8_t *colors, const uint8_t *alphas,
                           const TIndexedCombineTables &tables)
{
    const uint32_t *levels = tables.levels.data();
    const uint32_t *colorWords = tables.colors.data();
    // A zero alpha index that is transparent lets runs of them pass without a look-up.
    const bool zeroIsClear = levels[0] == 0;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        if (zeroIsClear) {
            uint32_t alphaIndices;
            std::memcpy(&alphaIndices, alphas + i, 4);
            if (alphaIndices == 0)
                continue;
        }
        combineIndexedQuadSse2<Partial>(base + i, colors + i, alphas + i, levels, colorWords);
    }
    if (i < count)
        combineIndexedRowScalar<Partial>(count - i, base + i, colors + i, alphas + i, tables);
}

// The index planes stream from memory, a short run per row and plane, which the processor's own
// fetching ahead serves poorly: ask for the line this far ahead (only a hint, so an address past
// the row's end is harmless; it is worked as an integer, not as a pointer past the array).
constexpr uintptr_t fetchAheadBytes = 1024;

inline void fetchIndicesAhead(const uint8_t *alphas, const uint8_t *colors)
{
    _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(alphas) + fetchAheadBytes), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(colors) + fetchAheadBytes), _MM_HINT_T0);
}

#if defined(KL_INDEXED_AVX2)
// Eight pixels at a time where the processor has AVX2 (chosen at run time, the build targets
// plain x86-64). The look-ups are plain loads straight into the registers (gathers and
// broadcast-and-blend measured slower). The arithmetic gives mixIndexedQuad's bytes with fewer
// steps:
// - red and blue share a pixel's two 16-bit lanes and green is worked apart, each mixed as
//   (b * 256 + (o - b) * a) >> 8; green's result byte already sits in its place in the pixel;
// - round(x / 255) for x up to 255 * 255 is the high half of (x + 128) * 257, which is
//   (t + (t >> 8)) >> 8 with t = x + 128, for the scaled alpha and the alpha union alike;
// - a clear base pixel takes the overlay colour: giving such a base the overlay's colour before
//   mixing yields exactly that (b = o mixes to o), and its union alpha is a.
// Where every alpha index is its own alpha the levels are worked out from the index bytes,
// which halves the look-ups.
template <bool Partial, bool AlphaIsIndex>
__attribute__((target("avx2"))) void combineIndexedRowAvx2Of(int32_t count, uint32_t *base, const uint8_t *colors,
                                                             const uint8_t *alphas, const TIndexedCombineTables &tables)
{
    const int *levels = reinterpret_cast<const int *>(tables.levels.data());
    const int *colorWords = reinterpret_cast<const int *>(tables.colors.data());
    const bool zeroIsClear = tables.levels[0] == 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i half = _mm256_set1_epi32(128);
    const __m256i by257 = _mm256_set1_epi32(257);
    const __m256i opacity = _mm256_set1_epi32(tables.opacity);
    // Byte 0 of each pixel's lane into both of its 16-bit halves.
    const __m256i spread = _mm256_setr_epi8(0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1, 0, -1, 0, -1, 4,
                                            -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        if ((i & 63) == 0)
            fetchIndicesAhead(alphas + i, colors + i);
        uint64_t ai;
        std::memcpy(&ai, alphas + i, 8);
        if (zeroIsClear && ai == 0)
            continue;
        __m256i a;
        __m256i keep;
        if constexpr (AlphaIsIndex) {
            a = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(ai)));
            keep = _mm256_cmpeq_epi32(a, zero);
            if constexpr (Partial)
                a = _mm256_mulhi_epu16(_mm256_add_epi32(_mm256_mullo_epi16(a, opacity), half), by257);
        } else {
            const uint8_t *r = alphas + i;
            const __m256i level = _mm256_setr_epi32(levels[r[0]], levels[r[1]], levels[r[2]], levels[r[3]],
                                                    levels[r[4]], levels[r[5]], levels[r[6]], levels[r[7]]);
            keep = _mm256_cmpeq_epi32(_mm256_and_si256(level, _mm256_set1_epi32(0x100)), zero);
            if (_mm256_movemask_epi8(keep) == -1)
                continue;
            a = _mm256_and_si256(level, _mm256_set1_epi32(0xFF));
        }
        const uint8_t *r = colors + i;
        const __m256i o = _mm256_setr_epi32(colorWords[r[0]], colorWords[r[1]], colorWords[r[2]], colorWords[r[3]],
                                            colorWords[r[4]], colorWords[r[5]], colorWords[r[6]], colorWords[r[7]]);
        __m256i *place = reinterpret_cast<__m256i *>(base + i);
        const __m256i original = _mm256_loadu_si256(place);
        const __m256i ba = _mm256_srli_epi32(original, 24);
        // The overlay word's alpha byte is 0, as a clear base pixel's is.
        const __m256i b = _mm256_blendv_epi8(original, o, _mm256_cmpeq_epi32(ba, zero));
        const __m256i u = _mm256_sub_epi32(_mm256_add_epi32(a, ba),
                                           _mm256_mulhi_epu16(_mm256_add_epi32(_mm256_mullo_epi16(a, ba), half), by257));
        const __m256i a16 = _mm256_shuffle_epi8(a, spread);
        const __m256i bRB = _mm256_and_si256(b, lowBytes);
        const __m256i oRB = _mm256_and_si256(o, lowBytes);
        const __m256i bG = _mm256_and_si256(_mm256_srli_epi32(b, 8), lowBytes);
        const __m256i oG = _mm256_and_si256(_mm256_srli_epi32(o, 8), lowBytes);
        const __m256i mixRB = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_slli_epi16(bRB, 8), _mm256_mullo_epi16(_mm256_sub_epi16(oRB, bRB), a16)), 8);
        // Green's lane holds b * 256 + (o - b) * a: its high byte is the result, in green's place.
        const __m256i mixG =
            _mm256_and_si256(_mm256_add_epi16(_mm256_slli_epi16(bG, 8), _mm256_mullo_epi16(_mm256_sub_epi16(oG, bG), a16)),
                             _mm256_set1_epi32(0x0000FF00));
        __m256i result = _mm256_or_si256(_mm256_or_si256(mixRB, mixG), _mm256_slli_epi32(u, 24));
        if constexpr (!Partial) {
            const __m256i isFull = _mm256_cmpeq_epi32(a, _mm256_set1_epi32(255));
            result = _mm256_blendv_epi8(result, _mm256_or_si256(o, _mm256_set1_epi32(int32_t(0xFF000000u))), isFull);
        }
        result = _mm256_blendv_epi8(result, original, keep);
        _mm256_storeu_si256(place, result);
    }
    if (i < count)
        combineIndexedRowSse2<Partial>(count - i, base + i, colors + i, alphas + i, tables);
}

template <bool Partial>
void combineIndexedRowAvx2(int32_t count, uint32_t *base, const uint8_t *colors, const uint8_t *alphas,
                           const TIndexedCombineTables &tables)
{
    if (tables.alphaIsIndex)
        combineIndexedRowAvx2Of<Partial, true>(count, base, colors, alphas, tables);
    else
        combineIndexedRowAvx2Of<Partial, false>(count, base, colors, alphas, tables);
}
#endif
#endif

#if defined(KL_INDEXED_AVX2)
#define KL_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// GCC 12's AVX-512 headers start the results of the permutes and blends from an undefined vector
// on purpose; inlined here, the compiler would take that for a read of an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// A byte of a 256-entry table for each of 64 indices: two 128-entry permutes, picked by bit 7.
KL_AVX512_TARGET inline __m512i lookUpBytes(__m512i indices, const uint8_t *table)
{
    const __m512i t0 = _mm512_load_si512(table);
    const __m512i t1 = _mm512_load_si512(table + 64);
    const __m512i t2 = _mm512_load_si512(table + 128);
    const __m512i t3 = _mm512_load_si512(table + 192);
    const __m512i low = _mm512_permutex2var_epi8(t0, indices, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, indices, t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(indices), low, high);
}

// Sixty-four pixels at a time where the processor has AVX-512 with byte permutes: the look-ups
// are byte permutes over the tables' byte planes, interleaved into pixel words (blue, green, red,
// scaled alpha), and each sixteen pixels mixed with the arithmetic of combineIndexedRowAvx2. The
// indices are put in the order the interleaving undoes, so the words come out in pixel order.
template <bool Partial>
KL_AVX512_TARGET void combineIndexedRowAvx512(int32_t count, uint32_t *base, const uint8_t *colors,
                                              const uint8_t *alphas, const TIndexedCombineTables &tables)
{
    alignas(64) static constexpr auto order = [] {
        std::array<uint8_t, 64> o{};
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j)
                    o[size_t(16 * l + 4 * k + j)] = uint8_t(16 * k + 4 * l + j);
        return o;
    }();
    const __m512i permute = _mm512_load_si512(order.data());
    const bool zeroIsClear = tables.levels[0] == 0;
    const __m512i lowBytes = _mm512_set1_epi32(0x00FF00FF);
    const __m512i rgbMask = _mm512_set1_epi32(0x00FFFFFF);
    const __m512i zero = _mm512_setzero_si512();
    int32_t i = 0;
    for (; i + 64 <= count; i += 64) {
        fetchIndicesAhead(alphas + i, colors + i);
        const __m512i alphaIndices = _mm512_loadu_si512(alphas + i);
        if (zeroIsClear && _mm512_test_epi8_mask(alphaIndices, alphaIndices) == 0)
            continue;
        const __m512i shown = lookUpBytes(alphaIndices, tables.shown.data());
        const __mmask64 keep = _mm512_testn_epi8_mask(shown, shown);
        if (keep == ~__mmask64(0))
            continue;
        const __m512i colorOrder = _mm512_permutexvar_epi8(permute, _mm512_loadu_si512(colors + i));
        const __m512i alphaOrder = _mm512_permutexvar_epi8(permute, alphaIndices);
        const __m512i blue = lookUpBytes(colorOrder, tables.blues.data());
        const __m512i green = lookUpBytes(colorOrder, tables.greens.data());
        const __m512i red = lookUpBytes(colorOrder, tables.reds.data());
        const __m512i scaled = lookUpBytes(alphaOrder, tables.scaledAlphas.data());
        const __m512i blueGreenLow = _mm512_unpacklo_epi8(blue, green);
        const __m512i blueGreenHigh = _mm512_unpackhi_epi8(blue, green);
        const __m512i redAlphaLow = _mm512_unpacklo_epi8(red, scaled);
        const __m512i redAlphaHigh = _mm512_unpackhi_epi8(red, scaled);
        const __m512i words[4] = {_mm512_unpacklo_epi16(blueGreenLow, redAlphaLow),
                                  _mm512_unpackhi_epi16(blueGreenLow, redAlphaLow),
                                  _mm512_unpacklo_epi16(blueGreenHigh, redAlphaHigh),
                                  _mm512_unpackhi_epi16(blueGreenHigh, redAlphaHigh)};
        for (int k = 0; k < 4; ++k) {
            const auto keepHere = __mmask16(keep >> (16 * k));
            if (keepHere == 0xFFFF)
                continue;
            uint32_t *place = base + i + 16 * k;
            // The overlay word with the scaled alpha in its alpha byte: what a clear base takes.
            const __m512i word = words[k];
            const __m512i o = _mm512_and_si512(word, rgbMask);
            const __m512i a = _mm512_srli_epi32(word, 24);
            const __m512i b = _mm512_loadu_si512(place);
            const __m512i ba = _mm512_srli_epi32(b, 24);
            const __m512i t = _mm512_add_epi32(_mm512_mullo_epi16(a, ba), _mm512_set1_epi32(128));
            const __m512i u = _mm512_sub_epi32(_mm512_add_epi32(a, ba),
                                               _mm512_srli_epi32(_mm512_add_epi32(t, _mm512_srli_epi32(t, 8)), 8));
            const __m512i a16 = _mm512_or_si512(a, _mm512_slli_epi32(a, 16));
            const __m512i bRB = _mm512_and_si512(b, lowBytes);
            const __m512i oRB = _mm512_and_si512(o, lowBytes);
            const __m512i bG = _mm512_and_si512(_mm512_srli_epi32(b, 8), lowBytes);
            const __m512i oG = _mm512_and_si512(_mm512_srli_epi32(o, 8), lowBytes);
            const __m512i mixRB = _mm512_srli_epi16(
                _mm512_add_epi16(_mm512_slli_epi16(bRB, 8), _mm512_mullo_epi16(_mm512_sub_epi16(oRB, bRB), a16)), 8);
            const __m512i mixG = _mm512_srli_epi16(
                _mm512_add_epi16(_mm512_slli_epi16(bG, 8), _mm512_mullo_epi16(_mm512_sub_epi16(oG, bG), a16)), 8);
            __m512i result = _mm512_or_si512(
                _mm512_or_si512(mixRB, _mm512_and_si512(_mm512_slli_epi32(mixG, 8), _mm512_set1_epi32(0x0000FF00))),
                _mm512_slli_epi32(u, 24));
            if constexpr (!Partial)
                result = _mm512_mask_mov_epi32(result, _mm512_cmpeq_epi32_mask(a, _mm512_set1_epi32(255)),
                                               _mm512_or_si512(o, _mm512_set1_epi32(int32_t(0xFF000000u))));
            result = _mm512_mask_mov_epi32(result, _mm512_cmpeq_epi32_mask(ba, zero), word);
            _mm512_mask_storeu_epi32(place, __mmask16(~keepHere), result);
        }
    }
    if (i < count)
        combineIndexedRowAvx2<Partial>(count - i, base + i, colors + i, alphas + i, tables);
}
#pragma GCC diagnostic pop
#endif

using TIndexedRow = void (*)(int32_t, uint32_t *, const uint8_t *, const uint8_t *, const TIndexedCombineTables &);

template <bool Partial>
TIndexedRow indexedRowFor(TCombineInstructions instructions)
{
    switch (instructions) {
#if defined(KL_INDEXED_AVX2)
    case ciAvx512:
        return combineIndexedRowAvx512<Partial>;
    case ciAvx2:
        return combineIndexedRowAvx2<Partial>;
#endif
#if defined(__SSE2__)
    case ciSse2:
        return combineIndexedRowSse2<Partial>;
#endif
    default:
        return combineIndexedRowScalar<Partial>;
    }
}

// Reads count pixels of source row `row` from column `column`; positions outside the source take
// its nearest edge pixel (rows and columns alike). Only in-range runs reach getPixels, so a run
// never slips into a neighbouring row.
void readSourceRowClamped(const TBaseBitmap &source, int64_t row, int64_t column, int32_t count, uint32_t *buffer)
{
    const int32_t width = source.getWidth();
    const int32_t height = source.getHeight();
    if (count <= 0)
        return;
    if (width <= 0 || height <= 0) {
        std::fill_n(buffer, count, 0u);
        return;
    }
    const int32_t y = int32_t(std::clamp<int64_t>(row, 0, height - 1));
    const int64_t first = std::clamp<int64_t>(column, 0, width);
    const int64_t last = std::clamp<int64_t>(column + count, 0, width);
    if (first < last)
        source.getPixels(int32_t(first), y, int32_t(last - first), buffer + (first - column));
    if (column < first) {
        uint32_t edge = 0;
        source.getPixels(0, y, 1, &edge);
        std::fill_n(buffer, first - column, edge);
    }
    if (column + count > last) {
        uint32_t edge = 0;
        source.getPixels(width - 1, y, 1, &edge);
        const int64_t start = std::max<int64_t>(last, column) - column;
        std::fill_n(buffer + start, count - start, edge);
    }
}

// Bilinear mix of four pixels with 12-bit fractions, each channel (w00 x p00 + w01 x p01 +
// w10 x p10 + w11 x p11) >> 12. Two channels share a 64-bit word 32 bits apart (a channel sum
// stays below 2^20), which gives the same sums with half the multiplications.
inline uint64_t spreadEven(uint32_t p)
{
    return (p & 0x000000FFu) | (uint64_t(p & 0x00FF0000u) << 16);
}

inline uint64_t spreadOdd(uint32_t p)
{
    return ((p >> 8) & 0x000000FFu) | (uint64_t((p >> 8) & 0x00FF0000u) << 16);
}

inline uint32_t bilinearPixel(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx, uint32_t fy)
{
    const uint64_t w00 = ((4096 - fx) * (4096 - fy)) >> 12;
    const uint64_t w01 = ((4096 - fx) * fy) >> 12;
    const uint64_t w10 = (fx * (4096 - fy)) >> 12;
    const uint64_t w11 = (fx * fy) >> 12;
    // Blue and red.
    const uint64_t even =
        ((w00 * spreadEven(p00) + w01 * spreadEven(p01) + w10 * spreadEven(p10) + w11 * spreadEven(p11)) >> 12) &
        0x000000FF000000FFull;
    // Green and alpha.
    const uint64_t odd =
        ((w00 * spreadOdd(p00) + w01 * spreadOdd(p01) + w10 * spreadOdd(p10) + w11 * spreadOdd(p11)) >> 12) &
        0x000000FF000000FFull;
    return uint32_t(even | (even >> 16)) | (uint32_t(odd | (odd >> 16)) << 8);
}

// Position in 1/4096 of a source pixel, truncated towards zero like the maps.
inline int64_t fixedPosition(double destOffset, double scale)
{
    return truncToInt64(destOffset / scale * 4096);
}

struct TSampleRows;

// The two source columns (left and right neighbour) and the 12-bit fraction of every
// destination column of a bilinear copy. Columns outside the source take its nearest edge
// column, so the span read from each source row lies inside the source.
struct TSampleColumns {
    explicit TSampleColumns(int32_t count) : left(size_t(count)), right(size_t(count)), fraction(size_t(count)) {}

    void set(int32_t i, int64_t leftColumn, int64_t rightColumn, uint32_t fx, int32_t sourceWidth)
    {
        left[size_t(i)] = int32_t(std::clamp<int64_t>(leftColumn, 0, sourceWidth - 1));
        right[size_t(i)] = int32_t(std::clamp<int64_t>(rightColumn, 0, sourceWidth - 1));
        fraction[size_t(i)] = fx;
        spanLeft = std::min(spanLeft, left[size_t(i)]);
        spanRight = std::max(spanRight, right[size_t(i)]);
    }
    inline void interpolate(const TSampleRows &rows, uint32_t fy, uint32_t *target) const;

    std::vector<int32_t> left;
    std::vector<int32_t> right;
    std::vector<uint32_t> fraction;
    int32_t spanLeft = 2147483647;
    int32_t spanRight = 0;
};

// The span of the upper and the lower source row of a destination row; read again only when
// the destination row maps to another source row.
struct TSampleRows {
    explicit TSampleRows(const TSampleColumns &columns)
        : spanLeft(columns.spanLeft), span(columns.spanRight - columns.spanLeft + 1), upper(size_t(span)),
          lower(size_t(span))
    {
    }

    void load(const TBaseBitmap &source, int64_t sourceRow)
    {
        if (loaded && sourceRow == loadedRow)
            return;
        readSourceRowClamped(source, sourceRow, spanLeft, span, upper.data());
        readSourceRowClamped(source, sourceRow + 1, spanLeft, span, lower.data());
        loadedRow = sourceRow;
        loaded = true;
    }

    int32_t spanLeft;
    int32_t span;
    std::vector<uint32_t> upper;
    std::vector<uint32_t> lower;
    int64_t loadedRow = 0;
    bool loaded = false;
};

inline void TSampleColumns::interpolate(const TSampleRows &rows, uint32_t fy, uint32_t *target) const
{
    const uint32_t *upper = rows.upper.data();
    const uint32_t *lower = rows.lower.data();
    for (size_t i = 0; i < left.size(); ++i) {
        const size_t c0 = size_t(left[i] - rows.spanLeft);
        const size_t c1 = size_t(right[i] - rows.spanLeft);
        target[i] = bilinearPixel(upper[c0], upper[c1], lower[c0], lower[c1], fraction[i], fy);
    }
}

// Cubic convolution kernel with a = -1.
inline float bicubicWeight(float t)
{
    const float x = std::fabs(t);
    if (x < 1)
        return 1 - 2 * x * x + x * x * x;
    if (x < 2)
        return 4 - 8 * x + 5 * x * x - x * x * x;
    return 0;
}

// A position on the bicubic copy's destination axis mapped onto the source axis so that the
// corners meet. A destination one pixel long shows the middle of the source span.
inline float bicubicSourcePosition(int32_t destIndex, int32_t destSize, int32_t sourceStart, int32_t sourceSize)
{
    if (destSize == 1)
        return float(sourceStart) + float(sourceSize - 1) / 2;
    return float(sourceStart) + float(destIndex) / float(destSize - 1) * float(sourceSize - 1);
}

inline int32_t bicubicFirstTap(float position, int32_t sourceStart, int32_t sourceSize)
{
    int32_t first = int32_t(std::trunc(position)) - 1;
    if (first < 0)
        first = 0;
    if (first > sourceStart + sourceSize - 4)
        first = sourceStart + sourceSize - 4;
    return first;
}

} // namespace

// --- TBitmap32Backend -----------------------------------------------------------------------------

TBitmap32Backend::TBitmap32Backend(TBaseBitmap &bitmap) : FBitmap(&bitmap)
{
    updateBits();
}

void TBitmap32Backend::InitializeSurface(int32_t NewWidth, int32_t NewHeight, bool ClearBuffer)
{
    if (NewWidth != FBitmap->getWidth() || NewHeight != FBitmap->getHeight()) {
        if (!FBitmap->resize(NewWidth, NewHeight, true)) {
            // No room: the surface must not believe it has the requested pixels.
            FBits = nullptr;
            return;
        }
        if (ClearBuffer)
            FBitmap->fill(TPixel::fromDword(0));
    }
    updateBits();
}

void TBitmap32Backend::updateBits()
{
    const TMemory *memory = FBitmap->getMemory();
    FBits = memory != nullptr ? reinterpret_cast<uint32_t *>(memory->Address()) : nullptr;
}

// --- life cycle and size -------------------------------------------------------------------------

TBaseBitmap::TBaseBitmap()
    : FStipplePattern{TPixel::fromDword(0xFFE0E0E0), TPixel::fromDword(0xFFE0E0E0), TPixel::fromDword(0),
                      TPixel::fromDword(0xFF202020), TPixel::fromDword(0xFF202020), TPixel::fromDword(0)}
{
    FMemory.Resize(0);
}

TBaseBitmap::~TBaseBitmap()
{
    FBitmap32Adapter.reset();
    FBitmap32AdapterBackend.reset();
    TBaseBitmap::releaseMemory();
}

void TBaseBitmap::releaseMemory()
{
    FMemory.Resize(1);
    FWidth = 0;
    FHeight = 0;
    FScanlineByteSize = 0;
    // The maps follow the size.
    FLatestScaleSourceMapX.clear();
    FLatestScaleDxMapX.clear();
    FLatestScaleSourceMapY.clear();
    FLatestScaleDxMapY.clear();
    FLatestScaleX = 0;
    FLatestScaleY = 0;
}

int32_t TBaseBitmap::getScanlineByteSize() const
{
    return FScanlineByteSize;
}

int32_t TBaseBitmap::getWidth() const
{
    return FWidth;
}

int32_t TBaseBitmap::getHeight() const
{
    return FHeight;
}

TMemory *TBaseBitmap::getMemory()
{
    return &FMemory;
}

const TMemory *TBaseBitmap::getMemory() const
{
    return &FMemory;
}

bool TBaseBitmap::resize(int32_t width, int32_t height, bool clear)
{
    if (width == FWidth && height == FHeight)
        return true;
    // A negative size would pass as a positive byte count when both are negative.
    if (width < 0 || height < 0) {
        releaseMemory();
        return false;
    }
    FWidth = width;
    FHeight = height;
    FScanlineByteSize = width * 4;
    if (!FMemory.Resize(int64_t(height) * width * 4)) {
        releaseMemory();
        return false;
    }
    if (clear)
        std::memset(FMemory.Address(), 0, size_t(int64_t(height) * width * 4));
    FLatestScaleSourceMapX.assign(size_t(width), 0);
    FLatestScaleDxMapX.assign(size_t(width), 0);
    FLatestScaleSourceMapY.assign(size_t(height), 0);
    FLatestScaleDxMapY.assign(size_t(height), 0);
    FLatestScaleX = 0;
    FLatestScaleY = 0;
    return true;
}

void TBaseBitmap::assign(const TBaseBitmap &other)
{
    resize(other.getWidth(), other.getHeight(), true);
    setPixels(0, 0, other.getWidth(), other.getHeight(), other, 0, 0);
}

// --- single pixels and rows ----------------------------------------------------------------------

void TBaseBitmap::getPixel(int32_t x, int32_t y, uint32_t *pixel) const
{
    const int64_t index = int64_t(y) * FWidth + x;
    if (index >= 0 && index < blockPixelCount())
        *pixel = pixelBlock()[index];
}

void TBaseBitmap::setPixel(int32_t x, int32_t y, uint32_t pixel)
{
    const int64_t index = int64_t(y) * FWidth + x;
    if (index >= 0 && index < blockPixelCount())
        pixelBlock()[index] = pixel;
}

void TBaseBitmap::getPixels(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const
{
    const int64_t start = int64_t(y) * FWidth + x;
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + pixelCount, blockPixelCount());
    if (first < last)
        std::memcpy(pixels + (first - start), pixelBlock() + first, size_t(last - first) * 4);
}

void TBaseBitmap::setPixels(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels)
{
    const int64_t start = int64_t(y) * FWidth + x;
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + pixelCount, blockPixelCount());
    if (first < last)
        std::memcpy(pixelBlock() + first, pixels + (first - start), size_t(last - first) * 4);
}

void TBaseBitmap::getPixelsVertical(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const
{
    if (x < 0 || x >= FWidth)
        return;
    int64_t first = y;
    int64_t count = pixelCount;
    if (first < 0) {
        count += first;
        first = 0;
    }
    count = std::min<int64_t>(count, FHeight - first);
    const uint32_t *source = pixelBlock() + first * FWidth + x;
    for (int64_t i = 0; i < count; ++i, source += FWidth)
        pixels[i] = *source;
}

void TBaseBitmap::setPixelsVertical(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels)
{
    if (x < 0 || x >= FWidth)
        return;
    int64_t first = y;
    int64_t count = pixelCount;
    if (first < 0) {
        count += first;
        first = 0;
    }
    count = std::min<int64_t>(count, FHeight - first);
    uint32_t *target = pixelBlock() + first * FWidth + x;
    for (int64_t i = 0; i < count; ++i, target += FWidth)
        *target = pixels[i];
}

void TBaseBitmap::fillHorizontal(int32_t x, int32_t y, int32_t pixelCount, TPixel color)
{
    const int64_t start = int64_t(y) * FWidth + x;
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + pixelCount, blockPixelCount());
    if (first < last)
        std::fill(pixelBlock() + first, pixelBlock() + last, color.data);
}

void TBaseBitmap::fill(TPixel color)
{
    if (blockPixelCount() > 0)
        std::fill_n(pixelBlock(), blockPixelCount(), color.data);
}

void TBaseBitmap::fill(const TRectangle &rectangle, TPixel color)
{
    const TRectangle bounds = getSizeAsRectangle();
    if (rectangle.isCovering(bounds)) {
        fill(color);
        return;
    }
    TRectangle area = rectangle;
    area.clip(bounds);
    if (area.isEmpty())
        return;
    for (int32_t row = area.top; row < area.top + area.height; ++row)
        fillHorizontal(area.left, row, area.width, color);
}

void TBaseBitmap::compress() {}

void TBaseBitmap::decompress() {}

// --- copies ---------------------------------------------------------------------------------------

void TBaseBitmap::setPixels(int32_t x, int32_t y, int32_t width, int32_t height, const TBaseBitmap &sourceBitmap,
                            int32_t sourceX, int32_t sourceY)
{
    if (width <= 0 || height <= 0)
        return;
    std::vector<uint32_t> row(size_t(width), 0);
    for (int32_t r = 0; r < height; ++r) {
        sourceBitmap.getPixels(sourceX, sourceY + r, width, row.data());
        setPixels(x, y + r, width, row.data());
    }
}

void TBaseBitmap::setPixelsFast(int32_t x, int32_t y, int32_t width, int32_t height, const TBaseBitmap &sourceBitmap,
                                int32_t sourceX, int32_t sourceY)
{
    const TMemory *sourceMemory = sourceBitmap.getMemory();
    if (sourceMemory == nullptr || sourceMemory->Address() == nullptr || FMemory.Address() == nullptr)
        return;
    // An area reaching past either bitmap would be copied past its block; cut it to both.
    TRectangle target = TRectangle::fromValues(x, y, width, height);
    TRectangle source = TRectangle::fromValues(sourceX, sourceY, width, height);
    target.clipAndDelta(source, TRectangle::fromValues(FWidth, FHeight));
    source.clipAndDelta(target, TRectangle::fromValues(sourceBitmap.FWidth, sourceBitmap.FHeight));
    if (target.isEmpty() || source.isEmpty())
        return;
    const int64_t sourceRowBytes = sourceBitmap.FScanlineByteSize;
    TMemory::copyBlockAligned(sourceMemory->Address() + source.top * sourceRowBytes + int64_t(source.left) * 4,
                              FMemory.Address() + target.top * int64_t(FScanlineByteSize) + int64_t(target.left) * 4,
                              sourceRowBytes, FScanlineByteSize, int64_t(target.width) * 4, target.height);
}

namespace {

// count pixels of target: the source pixels from the first on, each repeated pixelSizeX times,
// the first skipOfFirst times fewer. Runs of a small block size are written a register at a
// time instead of one short fill per source pixel.
void repeatPixels(uint32_t *target, int64_t count, const uint32_t *source, int32_t pixelSizeX, int32_t skipOfFirst)
{
    if (count <= 0)
        return;
    if (pixelSizeX == 1) {
        std::memcpy(target, source, size_t(count) * 4);
        return;
    }
    const int64_t firstRun = std::min<int64_t>(pixelSizeX - skipOfFirst, count);
    std::fill_n(target, firstRun, *source);
    target += firstRun;
    count -= firstRun;
    ++source;
#if defined(__SSE2__)
    if (pixelSizeX == 2) {
        for (; count >= 8; count -= 8, target += 8, source += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(target), _mm_unpacklo_epi32(v, v));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(target + 4), _mm_unpackhi_epi32(v, v));
        }
    } else if (pixelSizeX >= 4) {
        // Whole blocks with stores of four; the last store of a block overlaps the one before
        // when the size is not a multiple of four.
        for (; count >= pixelSizeX; count -= pixelSizeX, target += pixelSizeX, ++source) {
            const __m128i v = _mm_set1_epi32(int32_t(*source));
            int32_t k = 0;
            for (; k + 4 <= pixelSizeX; k += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(target + k), v);
            if (k < pixelSizeX)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(target + pixelSizeX - 4), v);
        }
    }
#endif
    for (; count > 0; ++source) {
        const int64_t n = std::min<int64_t>(pixelSizeX, count);
        std::fill_n(target, n, *source);
        target += n;
        count -= n;
    }
}

} // namespace

void TBaseBitmap::setPixels(int32_t x, int32_t y, int32_t pixelSizeX, int32_t pixelSizeY,
                            const TBaseBitmap &sourceBitmap, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                            int32_t sourceHeight)
{
    if (pixelSizeX <= 0 || pixelSizeY <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    // The blocks are cut to this bitmap: a block past the right edge must not reach into the next row.
    const int32_t firstX = std::max(x, 0);
    const int64_t rightEdge = std::min<int64_t>(int64_t(x) + int64_t(sourceWidth) * pixelSizeX, getWidth());
    if (rightEdge <= firstX)
        return;
    const int32_t lastX = int32_t(rightEdge);
    std::vector<uint32_t> sourceRow(size_t(sourceWidth), 0);
    std::vector<uint32_t> row(size_t(lastX - firstX));
    // The first source pixel reaching firstX, and how much of its block lies left of it.
    const int64_t skipped = int64_t(firstX) - x;
    const int32_t firstSource = int32_t(skipped / pixelSizeX);
    const int32_t firstOffset = int32_t(skipped % pixelSizeX);
    for (int32_t r = 0; r < sourceHeight; ++r) {
        const int64_t top = int64_t(y) + int64_t(r) * pixelSizeY;
        if (top >= getHeight())
            break;
        if (top + pixelSizeY <= 0)
            continue;
        sourceBitmap.getPixels(sourceX, sourceY + r, sourceWidth, sourceRow.data());
        // Each source pixel fills its block's run (no division per target pixel).
        repeatPixels(row.data(), int64_t(row.size()), sourceRow.data() + firstSource, pixelSizeX, firstOffset);
        for (int64_t py = std::max<int64_t>(top, 0); py < std::min<int64_t>(top + pixelSizeY, getHeight()); ++py)
            setPixels(firstX, int32_t(py), lastX - firstX, row.data());
    }
}

namespace {

// One row of colour indices through the table of finished pixels.
void lookUpIndexedRowScalar(uint32_t *target, const uint8_t *from, int64_t count, const uint32_t *table)
{
    for (int64_t i = 0; i < count; ++i)
        target[i] = table[from[i]];
}

#if defined(KL_INDEXED_AVX2)
// The same eight pixels at a time: plain loads into the register and one wide store in place of
// eight narrow ones (a small tile's rows are short, so the stores were the bound).
__attribute__((target("avx2"))) void lookUpIndexedRowAvx2(uint32_t *target, const uint8_t *from, int64_t count,
                                                          const uint32_t *table)
{
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i low = _mm_insert_epi32(
            _mm_insert_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(int32_t(table[from[i]])), int32_t(table[from[i + 1]]), 1),
                             int32_t(table[from[i + 2]]), 2),
            int32_t(table[from[i + 3]]), 3);
        const __m128i high = _mm_insert_epi32(
            _mm_insert_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(int32_t(table[from[i + 4]])), int32_t(table[from[i + 5]]), 1),
                             int32_t(table[from[i + 6]]), 2),
            int32_t(table[from[i + 7]]), 3);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(target + i), _mm256_set_m128i(high, low));
    }
    for (; i < count; ++i)
        target[i] = table[from[i]];
}
#endif

} // namespace

void TBaseBitmap::setIndexedPixels(int32_t x, int32_t y, int32_t pixelSizeX, int32_t pixelSizeY,
                                   const uint8_t *indices, int64_t indexStride, int32_t width, int32_t height,
                                   const uint32_t *table)
{
    if (pixelSizeX <= 0 || pixelSizeY <= 0 || width <= 0 || height <= 0 || !indices || !table || !pixelBlock())
        return;
    const int64_t firstX = std::max<int64_t>(x, 0);
    const int64_t lastX = std::min<int64_t>(int64_t(x) + int64_t(width) * pixelSizeX, FWidth);
    if (lastX <= firstX)
        return;
    const int32_t firstSource = int32_t((firstX - x) / pixelSizeX);
    uint32_t *const block = pixelBlock();
    auto lookUpRow = lookUpIndexedRowScalar;
#if defined(KL_INDEXED_AVX2)
    // The wide row follows the indexed composition's choice of instructions.
    if (combineInstructionsInUse() >= ciAvx2)
        lookUpRow = lookUpIndexedRowAvx2;
#endif
    for (int32_t r = 0; r < height; ++r) {
        const int64_t top = int64_t(y) + int64_t(r) * pixelSizeY;
        if (top >= FHeight)
            break;
        const int64_t bottom = std::min<int64_t>(top + pixelSizeY, FHeight);
        if (bottom <= 0)
            continue;
        const uint8_t *source = indices + int64_t(r) * indexStride;
        uint32_t *const first = block + std::max<int64_t>(top, 0) * FWidth;
        int64_t left = int64_t(x) + int64_t(firstSource) * pixelSizeX;
        if (pixelSizeX == 1) {
            lookUpRow(first + firstX, source + firstSource, lastX - firstX, table);
            left = lastX;
        }
        for (int32_t s = firstSource; left < lastX; ++s, left += pixelSizeX) {
            const uint32_t value = table[source[s]];
            const int64_t from = std::max(left, firstX);
            const int64_t to = std::min(left + pixelSizeX, lastX);
            std::fill(first + from, first + to, value);
        }
        for (int64_t row = std::max<int64_t>(top, 0) + 1; row < bottom; ++row)
            std::memcpy(block + row * FWidth + firstX, first + firstX, size_t(lastX - firstX) * 4);
    }
}

void TBaseBitmap::setPixels(int32_t x, int32_t y, int32_t pixelSizeX, int32_t numPixels, const uint32_t *pixels)
{
    if (pixelSizeX <= 0 || numPixels <= 0)
        return;
    std::vector<uint32_t> row(size_t(numPixels) * size_t(pixelSizeX));
    uint32_t *target = row.data();
    for (int32_t i = 0; i < numPixels; ++i, target += pixelSizeX)
        std::fill_n(target, pixelSizeX, pixels[i]);
    setPixels(x, y, int32_t(row.size()), row.data());
}

// --- scaled copies --------------------------------------------------------------------------------

void TBaseBitmap::setPixels(const TRectangle &destArea, TPoint destOrigin, TBaseBitmap &sourceBitmap,
                            TPoint sourceOrigin, double scaleX, double scaleY, TResizeMode resizeMode)
{
    if (!(scaleX > 0 && scaleY > 0 && std::isfinite(scaleX) && std::isfinite(scaleY)))
        return;
    TRectangle area = destArea;
    area.clip(getSizeAsRectangle());
    if (area.isEmpty() || sourceBitmap.getWidth() <= 0 || sourceBitmap.getHeight() <= 0)
        return;

    if (scaleX == 1 && scaleY == 1) {
        // A 1:1 block: destination pixel (dx, dy) shows source pixel (dx, dy) moved by the
        // difference of the origins.
        const int64_t sourceLeft = int64_t(sourceOrigin.x) + area.left - destOrigin.x;
        const int64_t sourceTop = int64_t(sourceOrigin.y) + area.top - destOrigin.y;
        std::vector<uint32_t> row(size_t(area.width));
        for (int32_t r = 0; r < area.height; ++r) {
            readSourceRowClamped(sourceBitmap, sourceTop + r, sourceLeft, area.width, row.data());
            setPixels(area.left, area.top + r, area.width, row.data());
        }
        return;
    }

    if (sourceBitmap.getMemory() == nullptr || getMemory() == nullptr || resizeMode == rmAlignedBilinear) {
        setPixelsFixedPointBilinear(area, destOrigin, sourceBitmap, sourceOrigin, scaleX, scaleY);
        return;
    }

    TBitmap32 &sourceAdapter = sourceBitmap.getBitmap32Adapter();
    switch (resizeMode) {
    case rmBilinear:
        sourceAdapter.setResampler(std::make_unique<TKernelResampler>(std::make_unique<TLinearKernel>()));
        break;
    case rmBicubic:
        sourceAdapter.setResampler(std::make_unique<TKernelResampler>(std::make_unique<TCubicKernel>()));
        break;
    default:
        sourceAdapter.setResampler(std::make_unique<TNearestResampler>());
        break;
    }
    TResampleMapping mapping;
    mapping.destLeft = destOrigin.x;
    mapping.destTop = destOrigin.y;
    mapping.sourceLeft = sourceOrigin.x;
    mapping.sourceTop = sourceOrigin.y;
    mapping.scaleX = scaleX;
    mapping.scaleY = scaleY;
    getBitmap32Adapter().draw(area, mapping, sourceAdapter);
}

void TBaseBitmap::setPixelsFixedPointBilinear(const TRectangle &area, TPoint destOrigin,
                                              const TBaseBitmap &sourceBitmap, TPoint sourceOrigin, double scaleX,
                                              double scaleY)
{
    const int32_t sourceWidth = sourceBitmap.getWidth();
    const int64_t p0 = fixedPosition(double(area.left) - destOrigin.x, scaleX) + int64_t(sourceOrigin.x) * 4096;
    const int64_t startColumn = p0 >> 12;
    const int64_t alignedStart = startColumn << 12;
    TSampleColumns columns(area.width);
    for (int32_t i = 0; i < area.width; ++i) {
        const int64_t p = fixedPosition(double(area.left) + i - destOrigin.x, scaleX) + int64_t(sourceOrigin.x) * 4096 -
                          alignedStart;
        const int64_t column = startColumn + (p >> 12);
        columns.set(i, column, column + 1, uint32_t(p & 0xFFF), sourceWidth);
    }
    TSampleRows rows(columns);
    std::vector<uint32_t> row(size_t(area.width));
    for (int32_t j = 0; j < area.height; ++j) {
        const int64_t q = fixedPosition(double(area.top) + j - destOrigin.y, scaleY) + int64_t(sourceOrigin.y) * 4096;
        rows.load(sourceBitmap, q >> 12);
        columns.interpolate(rows, uint32_t(q & 0xFFF), row.data());
        setPixels(area.left, area.top + j, area.width, row.data());
    }
}

void TBaseBitmap::updateScaleMaps(double scale)
{
    const auto fillMap = [scale](std::vector<uint32_t> &sourceMap, std::vector<uint32_t> &fractionMap) {
        for (size_t i = 0; i < sourceMap.size(); ++i) {
            if (scale == 1) {
                sourceMap[i] = uint32_t(i);
                fractionMap[i] = 0;
            } else {
                const int64_t t = fixedPosition(double(i), scale);
                sourceMap[i] = uint32_t(t >> 12);
                fractionMap[i] = uint32_t(t & 0xFFF);
            }
        }
    };
    if (scale != FLatestScaleX) {
        fillMap(FLatestScaleSourceMapX, FLatestScaleDxMapX);
        FLatestScaleX = scale;
    }
    if (scale != FLatestScaleY) {
        if (FHeight <= FWidth) {
            std::copy_n(FLatestScaleSourceMapX.begin(), FLatestScaleSourceMapY.size(), FLatestScaleSourceMapY.begin());
            std::copy_n(FLatestScaleDxMapX.begin(), FLatestScaleDxMapY.size(), FLatestScaleDxMapY.begin());
        } else {
            fillMap(FLatestScaleSourceMapY, FLatestScaleDxMapY);
        }
        FLatestScaleY = scale;
    }
}

void TBaseBitmap::setPixels(const TRectangle &destArea, TPoint destOrigin, const TBaseBitmap &sourceBitmap,
                            TPoint sourceOrigin, double scale, TResizeMode /*resizeMode*/)
{
    if (!(scale > 0 && std::isfinite(scale)))
        return;
    TRectangle area = destArea;
    area.clip(getSizeAsRectangle());
    if (area.isEmpty() || sourceBitmap.getWidth() <= 0 || sourceBitmap.getHeight() <= 0)
        return;
    updateScaleMaps(scale);

    // The maps cover this bitmap's columns and rows; a destination position beyond them (an
    // origin right of or below the area) is mapped the same way on the spot.
    const auto mapped = [scale](const std::vector<uint32_t> &sourceMap, const std::vector<uint32_t> &fractionMap,
                                int64_t index, int64_t &position, uint32_t &fraction) {
        if (index >= 0 && index < int64_t(sourceMap.size())) {
            position = sourceMap[size_t(index)];
            fraction = fractionMap[size_t(index)];
        } else {
            const int64_t t = fixedPosition(double(index), scale);
            position = t >> 12;
            fraction = uint32_t(t & 0xFFF);
        }
    };

    const int64_t ox = int64_t(area.left) - destOrigin.x;
    const int64_t oy = int64_t(area.top) - destOrigin.y;
    const int32_t sourceWidth = sourceBitmap.getWidth();
    TSampleColumns columns(area.width);
    for (int32_t i = 0; i < area.width; ++i) {
        int64_t position = 0;
        uint32_t fraction = 0;
        mapped(FLatestScaleSourceMapX, FLatestScaleDxMapX, ox + i, position, fraction);
        const int64_t sx = position + sourceOrigin.x;
        // The right neighbour is the column itself at the source's last column.
        columns.set(i, sx, sx < sourceWidth - 1 ? sx + 1 : sx, fraction, sourceWidth);
    }
    TSampleRows rows(columns);
    std::vector<uint32_t> row(size_t(area.width));
    for (int32_t j = 0; j < area.height; ++j) {
        int64_t position = 0;
        uint32_t fy = 0;
        mapped(FLatestScaleSourceMapY, FLatestScaleDxMapY, oy + j, position, fy);
        rows.load(sourceBitmap, position + sourceOrigin.y);
        columns.interpolate(rows, fy, row.data());
        setPixels(area.left, area.top + j, area.width, row.data());
    }
}

void TBaseBitmap::setPixelsBicubic(int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                                   const TBaseBitmap &source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                                   int32_t sourceHeight)
{
    const int32_t width = source.getWidth();
    const int32_t height = source.getHeight();
    if (destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0)
        return;
    // The four source rows of a destination row, whole, read once per destination row.
    std::vector<uint32_t> sourceRows(size_t(width) * 4);
    std::vector<uint32_t> row(static_cast<size_t>(destWidth));
    for (int32_t r = 0; r < destHeight; ++r) {
        const float sy = bicubicSourcePosition(r, destHeight, sourceY, sourceHeight);
        const int32_t y0 = bicubicFirstTap(sy, sourceY, sourceHeight);
        float wy[4];
        for (int32_t ky = 0; ky < 4; ++ky) {
            wy[ky] = bicubicWeight(sy - float(y0 + ky));
            const int32_t sourceRow = std::clamp(y0 + ky, 0, height - 1);
            source.getPixels(0, sourceRow, width, sourceRows.data() + size_t(ky) * size_t(width));
        }
        for (int32_t c = 0; c < destWidth; ++c) {
            const float sx = bicubicSourcePosition(c, destWidth, sourceX, sourceWidth);
            const int32_t x0 = bicubicFirstTap(sx, sourceX, sourceWidth);
            float wx[4];
            for (int32_t kx = 0; kx < 4; ++kx)
                wx[kx] = bicubicWeight(sx - float(x0 + kx));
            float sum = 0;
            for (int32_t ky = 0; ky < 4; ++ky)
                for (int32_t kx = 0; kx < 4; ++kx)
                    sum += std::fabs(wy[ky] * wx[kx]);
            if (sum == 0)
                sum = 1;
            float channels[4] = {0, 0, 0, 0};
            for (int32_t ky = 0; ky < 4; ++ky) {
                const uint32_t *sourceRow = sourceRows.data() + size_t(ky) * size_t(width);
                for (int32_t kx = 0; kx < 4; ++kx) {
                    const float w = wy[ky] * wx[kx] / sum;
                    const uint32_t p = sourceRow[std::clamp(x0 + kx, 0, width - 1)];
                    channels[0] += w * float(p & 0xFF);
                    channels[1] += w * float((p >> 8) & 0xFF);
                    channels[2] += w * float((p >> 16) & 0xFF);
                    channels[3] += w * float(p >> 24);
                }
            }
            uint32_t pixel = 0;
            for (int32_t channel = 3; channel >= 0; --channel) {
                const float limited = std::clamp(channels[channel], 0.0f, 255.0f);
                pixel = (pixel << 8) | uint32_t(std::nearbyint(limited));
            }
            row[size_t(c)] = pixel;
        }
        setPixels(destX, destY + r, destWidth, row.data());
    }
}

// --- composition ----------------------------------------------------------------------------------

void TBaseBitmap::combinePixels(int32_t pixelCount, uint32_t *basePixels, const uint32_t *overlayPixels,
                                int32_t opacity) const
{
    if (pixelCount <= 0)
        return;
    opacity = std::clamp(opacity, 0, 255);
    if (opacity == 0)
        return;
    if (FblendMode == nullptr) {
        combineRow(pixelCount, basePixels, overlayPixels, opacity, nullptr);
        return;
    }
    // The blend mode works a run of pixels per call; the blended colours apply where the base
    // is not transparent.
    constexpr int32_t chunk = 256;
    uint32_t blended[chunk];
    for (int32_t offset = 0; offset < pixelCount; offset += chunk) {
        const int32_t count = std::min(chunk, pixelCount - offset);
        std::copy_n(overlayPixels + offset, count, blended);
        FblendMode->getBlendValues(basePixels + offset, blended, count);
        combineRow(count, basePixels + offset, overlayPixels + offset, opacity, blended);
    }
}

void TIndexedCombineTables::prepare(const uint32_t *colorWords, const uint8_t *alphaValuesOf, int32_t opacityValue)
{
    // Every render prepares these for each layer it composes, also for a few pixels under a brush:
    // simple loops of one kind each, which the compiler turns into vector code.
    static constexpr auto identity = [] {
        std::array<uint8_t, 256> values{};
        for (size_t v = 0; v < 256; ++v)
            values[v] = uint8_t(v);
        return values;
    }();
    opacity = std::clamp(opacityValue, 0, 255);
    std::memcpy(alphaValues.data(), alphaValuesOf, 256);
    alphaIsIndex = std::memcmp(alphaValuesOf, identity.data(), 256) == 0;
    // opacityTable's entries, worked out: looking them up would read a cache line for each.
    const auto scale = uint32_t(opacity);
    for (size_t v = 0; v < 256; ++v)
        scaledAlphas[v] = uint8_t((2 * uint32_t(alphaValuesOf[v]) * scale + 255) / 510);
    for (size_t v = 0; v < 256; ++v) {
        shown[v] = alphaValuesOf[v] != 0 ? 0xFF : 0;
        levels[v] = (uint32_t(shown[v] & 1u) << 8) | scaledAlphas[v];
    }
    for (size_t v = 0; v < 256; ++v) {
        const uint32_t word = colorWords[v];
        colors[v] = word & 0x00FFFFFFu;
        blues[v] = uint8_t(word);
        greens[v] = uint8_t(word >> 8);
        reds[v] = uint8_t(word >> 16);
    }
}

TCombineInstructions TBaseBitmap::combineInstructionsInUse()
{
#if defined(__SSE2__)
    if (!processorAllowsSse2())
        return ciScalar;
    if (!processorHasAvx2())
        return ciSse2;
    if (!processorHasAvx512Vbmi())
        return ciAvx2;
    return ciAvx512;
#else
    return ciScalar;
#endif
}

void TBaseBitmap::combineIndexedPixels(int32_t pixelCount, uint32_t *basePixels, const uint8_t *colors,
                                       const uint8_t *alphas, const uint32_t *colorWords, const uint8_t *alphaValues,
                                       int32_t opacity) const
{
    if (pixelCount <= 0)
        return;
    opacity = std::clamp(opacity, 0, 255);
    if (opacity == 0)
        return;
    // Below this the tables cost more than they save.
    constexpr int32_t tablesWorthFrom = 128;
    if (FblendMode == nullptr && pixelCount < tablesWorthFrom) {
        const uint8_t *scaled = opacityTable.data() + opacity;
        for (int32_t i = 0; i < pixelCount; ++i) {
            const uint32_t alpha = alphaValues[alphas[i]];
            const uint32_t rgb = colorWords[colors[i]] & 0x00FFFFFFu;
            if (opacity < 255)
                combineIndexedPixel<true>(basePixels + i, alpha, rgb, scaled);
            else
                combineIndexedPixel<false>(basePixels + i, alpha, rgb, scaled);
        }
        return;
    }
    TIndexedCombineTables tables;
    tables.prepare(colorWords, alphaValues, opacity);
    combineIndexedPixels(pixelCount, basePixels, colors, alphas, tables);
}

void TBaseBitmap::combineIndexedPixels(int32_t pixelCount, uint32_t *basePixels, const uint8_t *colors,
                                       const uint8_t *alphas, const TIndexedCombineTables &tables) const
{
    if (pixelCount <= 0 || tables.opacity == 0)
        return;
    if (FblendMode == nullptr) {
        const TCombineInstructions instructions = combineInstructionsInUse();
        const TIndexedRow row =
            tables.opacity < 255 ? indexedRowFor<true>(instructions) : indexedRowFor<false>(instructions);
        row(pixelCount, basePixels, colors, alphas, tables);
        return;
    }
    // A blend mode works on 32-bit rows: build them a run at a time.
    constexpr int32_t chunk = 256;
    uint32_t overlay[chunk];
    for (int32_t offset = 0; offset < pixelCount; offset += chunk) {
        const int32_t count = std::min(chunk, pixelCount - offset);
        for (int32_t k = 0; k < count; ++k)
            overlay[k] = (uint32_t(tables.alphaValues[alphas[offset + k]]) << 24) | tables.colors[colors[offset + k]];
        combinePixels(count, basePixels + offset, overlay, tables.opacity);
    }
}

void TBaseBitmap::combinePixels(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels, int32_t opacity)
{
    if (pixelCount <= 0)
        return;
    std::vector<uint32_t> base(size_t(pixelCount), 0);
    getPixels(x, y, pixelCount, base.data());
    combinePixels(pixelCount, base.data(), pixels, opacity);
    setPixels(x, y, pixelCount, base.data());
}

void TBaseBitmap::combinePixelsVertical(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels,
                                        int32_t opacity)
{
    // Cut the run to the rows here, so that overlay pixel i stays on row y + i (the column
    // access moves a run starting above row 0 up to the buffer's start).
    if (y < 0) {
        pixels -= y;
        pixelCount += y;
        y = 0;
    }
    pixelCount = std::min(pixelCount, getHeight() - y);
    if (pixelCount <= 0)
        return;
    std::vector<uint32_t> base(size_t(pixelCount), 0);
    getPixelsVertical(x, y, pixelCount, base.data());
    combinePixels(pixelCount, base.data(), pixels, opacity);
    setPixelsVertical(x, y, pixelCount, base.data());
}

void TBaseBitmap::combinePixels(int32_t x, int32_t y, int32_t width, int32_t height, const TBaseBitmap &sourceBitmap,
                                int32_t sourceX, int32_t sourceY, int32_t opacity)
{
    TRectangle target = TRectangle::fromValues(x, y, width, height);
    TRectangle source = TRectangle::fromValues(sourceX, sourceY, width, height);
    target.clipAndDelta(source, getSizeAsRectangle());
    source.clipAndDelta(target, sourceBitmap.getSizeAsRectangle());
    if (target.isEmpty() || source.isEmpty())
        return;
    std::vector<uint32_t> row(size_t(source.width), 0);
    for (int32_t r = 0; r < source.height; ++r) {
        sourceBitmap.getPixels(source.left, source.top + r, source.width, row.data());
        combinePixels(target.left, target.top + r, target.width, row.data(), opacity);
    }
}

void TBaseBitmap::combine(const TRectangle &rectangle, TPixel color, int32_t opacity)
{
    TRectangle area = rectangle;
    area.clip(getSizeAsRectangle());
    if (area.isEmpty())
        return;
    const std::vector<uint32_t> row(size_t(area.width), color.data);
    for (int32_t r = 0; r < area.height; ++r)
        combinePixels(area.left, area.top + r, area.width, row.data(), opacity);
}

void TBaseBitmap::combinePixelsToOpaquePixels(uint32_t *opaqueBasePixels, const uint32_t *overlayPixels, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t o = overlayPixels[i];
        const uint32_t a = o >> 24;
        if (a == 0)
            continue;
        if (a == 255)
            opaqueBasePixels[i] = o;
        else
            opaqueBasePixels[i] = interpolateColor(opaqueBasePixels[i], o, a) | 0xFF000000u;
    }
}

void TBaseBitmap::clearPixelOpacity(uint32_t *pixels, const uint8_t *mask, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (mask[i] == 0)
            pixels[i] &= 0x00FFFFFFu;
}

void TBaseBitmap::replacePixels(uint32_t *pixels, const uint32_t *replacingPixels, const uint8_t *mask, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (mask[i] != 0)
            pixels[i] = replacingPixels[i];
}

void TBaseBitmap::setPixelsColorOnly(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels)
{
    if (pixelCount <= 0)
        return;
    std::vector<uint32_t> target(size_t(pixelCount), 0);
    getPixels(x, y, pixelCount, target.data());
    for (int32_t i = 0; i < pixelCount; ++i)
        if ((pixels[i] >> 24) != 0 && (target[size_t(i)] >> 24) != 0)
            target[size_t(i)] = (target[size_t(i)] & 0xFF000000u) | (pixels[i] & 0x00FFFFFFu);
    setPixels(x, y, pixelCount, target.data());
}

void TBaseBitmap::setPixelsAlphaOnly(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels)
{
    if (pixelCount <= 0)
        return;
    std::vector<uint32_t> target(size_t(pixelCount), 0);
    getPixels(x, y, pixelCount, target.data());
    for (int32_t i = 0; i < pixelCount; ++i)
        if ((pixels[i] >> 24) != 0)
            target[size_t(i)] = (pixels[i] & 0xFF000000u) | (target[size_t(i)] & 0x00FFFFFFu);
    setPixels(x, y, pixelCount, target.data());
}

void TBaseBitmap::replaceColor(const TRectangle &area, TPixel oldColor, TPixel newColor)
{
    if (area.width <= 0)
        return;
    const uint32_t oldRgb = oldColor.data & 0x00FFFFFFu;
    std::vector<uint32_t> row(size_t(area.width), 0);
    for (int32_t r = 0; r < area.height; ++r) {
        getPixels(area.left, area.top + r, area.width, row.data());
        for (uint32_t &pixel : row)
            if ((pixel & 0x00FFFFFFu) == oldRgb)
                pixel = newColor.data;
        setPixels(area.left, area.top + r, area.width, row.data());
    }
}

void TBaseBitmap::replaceDifferentColor(const TRectangle &area, TPixel oldColor, TPixel newColor)
{
    if (area.width <= 0)
        return;
    const uint32_t oldRgb = oldColor.data & 0x00FFFFFFu;
    std::vector<uint32_t> row(size_t(area.width), 0);
    for (int32_t r = 0; r < area.height; ++r) {
        getPixels(area.left, area.top + r, area.width, row.data());
        for (uint32_t &pixel : row)
            if ((pixel & 0x00FFFFFFu) != oldRgb)
                pixel = newColor.data;
        setPixels(area.left, area.top + r, area.width, row.data());
    }
}

// --- lines ----------------------------------------------------------------------------------------

void TBaseBitmap::drawWuLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t baseColor)
{
    // Pixels off the bitmap are left out: a position beside a row would land in the next one.
    const auto plot = [this](int32_t x, int32_t y, uint32_t color) {
        if (isInArea(x, y))
            setPixel(x, y, color);
    };
    // Moves the pixel towards baseColor by 1 - w / 255.
    const auto mix = [this, baseColor](int32_t x, int32_t y, uint32_t w) {
        if (!isInArea(x, y))
            return;
        uint32_t pixel = 0;
        getPixel(x, y, &pixel);
        const double f = 1 - double(w) / 255;
        uint32_t result = 0;
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            const int32_t e = int32_t((pixel >> shift) & 0xFF);
            const int32_t b = int32_t((baseColor >> shift) & 0xFF);
            int32_t channel = e;
            if (e < b)
                channel = std::min(255, int32_t(std::trunc(e + (b - e) * f)));
            else if (e > b)
                channel = std::max(0, int32_t(std::trunc(e - (e - b) * f)));
            result |= uint32_t(channel) << shift;
        }
        setPixel(x, y, result);
    };

    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    plot(x0, y0, baseColor);
    const int32_t xdir = x1 >= x0 ? 1 : -1;
    int32_t dx = std::abs(x1 - x0);
    int32_t dy = y1 - y0;
    if (dy == 0) {
        for (int32_t x = x0; dx > 0; --dx) {
            x += xdir;
            plot(x, y0, baseColor);
        }
    } else if (dx == 0) {
        for (int32_t y = y0 + 1; y <= y1; ++y)
            plot(x0, y, baseColor);
    } else if (dx == dy) {
        for (int32_t x = x0, y = y0; dy > 0; --dy) {
            x += xdir;
            ++y;
            plot(x, y, baseColor);
        }
    } else {
        uint16_t errorAccumulator = 0;
        int32_t x = x0;
        int32_t y = y0;
        if (dy > dx) {
            const uint16_t errorAdjust = uint16_t((uint32_t(dx) << 16) / uint32_t(dy));
            for (int32_t step = 0; step < dy - 1; ++step) {
                const uint16_t previous = errorAccumulator;
                errorAccumulator = uint16_t(errorAccumulator + errorAdjust);
                if (errorAccumulator < previous)
                    x += xdir;
                ++y;
                const uint32_t w = errorAccumulator >> 8;
                mix(x, y, w);
                mix(x + xdir, y, w ^ 255);
            }
        } else {
            const uint16_t errorAdjust = uint16_t((uint32_t(dy) << 16) / uint32_t(dx));
            for (int32_t step = 0; step < dx - 1; ++step) {
                const uint16_t previous = errorAccumulator;
                errorAccumulator = uint16_t(errorAccumulator + errorAdjust);
                if (errorAccumulator < previous)
                    ++y;
                x += xdir;
                const uint32_t w = errorAccumulator >> 8;
                mix(x, y, w);
                mix(x, y + 1, w ^ 255);
            }
        }
    }
    plot(x1, y1, baseColor);
}

void TBaseBitmap::drawInvertedLine(TPoint firstDot, TPoint lastDot)
{
    TLine line(firstDot, lastDot);
    if (!line.coversArea(getSizeAsRectangle()))
        return;
    line.process([this](int32_t x, int32_t y, TLine &, int32_t) {
        // Dots off the bitmap are left out rather than landing in a neighbouring row.
        if (!isInArea(x, y))
            return;
        uint32_t pixel = 0;
        getPixel(x, y, &pixel);
        setPixel(x, y, (pixel + 0x00808080u) | 0xFF000000u);
    });
}

void TBaseBitmap::horizontalLine(int32_t x, int32_t y, int32_t length, TColoringMode mode)
{
    if (y < 0 || y >= getHeight())
        return;
    int64_t first = std::max<int64_t>(x, 0);
    int64_t last = std::min<int64_t>(int64_t(x) + length, getWidth());
    if (first >= last)
        return;
    const int32_t count = int32_t(last - first);
    std::vector<uint32_t> run(size_t(count), 0);
    getPixels(int32_t(first), y, count, run.data());
    for (int32_t i = 0; i < count; ++i) {
        if (mode == cmContrast)
            run[size_t(i)] = (run[size_t(i)] ^ 0x007FFF3Fu) | 0xFF000000u;
        else if (mode == cmBlackWhite)
            run[size_t(i)] = i % 2 == 0 ? 0xFF202020u : 0xFFE0E0E0u;
    }
    setPixels(int32_t(first), y, count, run.data());
}

void TBaseBitmap::verticalLine(int32_t x, int32_t y, int32_t length, TColoringMode mode)
{
    if (x < 0 || x >= getWidth())
        return;
    int64_t first = std::max<int64_t>(y, 0);
    int64_t last = std::min<int64_t>(int64_t(y) + length, getHeight());
    if (first >= last)
        return;
    const int32_t count = int32_t(last - first);
    std::vector<uint32_t> run(size_t(count), 0);
    getPixelsVertical(x, int32_t(first), count, run.data());
    for (int32_t i = 0; i < count; ++i) {
        if (mode == cmContrast)
            run[size_t(i)] = (run[size_t(i)] ^ 0x007FFF3Fu) | 0xFF000000u;
        else if (mode == cmBlackWhite)
            run[size_t(i)] = i % 2 == 0 ? 0xFF000000u : 0x00FFFFFFu;
    }
    setPixelsVertical(x, int32_t(first), count, run.data());
}

void TBaseBitmap::rollStippleCounter()
{
    if (FStipplePatternSize > 0)
        FStippleCounter = (FStippleCounter + 1) % FStipplePatternSize;
}

void TBaseBitmap::setStipplePattern(const std::vector<TPixel> &value)
{
    FStipplePattern = value;
    FStipplePatternSize = int32_t(value.size());
    if (FStippleCounter >= FStipplePatternSize)
        FStippleCounter = 0;
}

// --- surface adapter ------------------------------------------------------------------------------

TBitmap32 &TBaseBitmap::getBitmap32Adapter()
{
    if (!FBitmap32Adapter) {
        FBitmap32AdapterBackend = std::make_unique<TBitmap32Backend>(*this);
        FBitmap32Adapter = std::make_unique<TBitmap32>(FBitmap32AdapterBackend.get());
    }
    // The block may have moved since the last call even at an unchanged size (a resize there
    // and back), so the surface is pointed at it again every time.
    FBitmap32AdapterBackend->updateBits();
    if (FBitmap32Adapter->width() != getWidth() || FBitmap32Adapter->height() != getHeight())
        FBitmap32Adapter->setSize(getWidth(), getHeight());
    return *FBitmap32Adapter;
}
