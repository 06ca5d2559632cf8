#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "ProcessorLevels.h"
#include "image/BaseBitmap.h"
#include "image/ColorBlend.h"
#include "image/IndexedBitmapAdapter.h"

// Composing straight from index bytes must give, byte for byte, what composing the adapter's
// 32-bit pixels gives: same blend mode, opacity and base.

namespace {

constexpr std::array<int32_t, 5> opacities{0, 1, 128, 254, 255};
// Run lengths around the four-pixel steps, so every tail length is met; the long ones end their
// last run on four pixels (135) and on eight (200) past whole runs of 64.
constexpr std::array<int32_t, 10> lengths{1, 3, 4, 5, 7, 8, 37, 135, 200, 259};

// Random words whose alpha byte is drawn mostly from the levels that take their own branch.
std::vector<uint32_t> randomPixels(std::mt19937 &random, size_t count)
{
    constexpr std::array<uint32_t, 5> levels{0, 1, 128, 254, 255};
    std::vector<uint32_t> pixels(count);
    for (uint32_t &pixel : pixels) {
        const uint32_t pick = random() % 8;
        const uint32_t alpha = pick < levels.size() ? levels[pick] : random() & 0xFF;
        pixel = (alpha << 24) | (random() & 0x00FFFFFFu);
    }
    return pixels;
}

std::vector<uint8_t> randomBytes(std::mt19937 &random, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (uint8_t &byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

struct IndexedTables {
    std::array<uint32_t, 256> colorWords{};
    std::array<uint8_t, 256> alphaValues{};
};

// Alpha 0, 1, 128 and 255 each appear for many indices; colour words carry junk in the alpha byte,
// which must not be read.
IndexedTables randomTables(std::mt19937 &random)
{
    IndexedTables tables;
    constexpr std::array<uint8_t, 4> levels{0, 1, 128, 255};
    for (size_t i = 0; i < 256; ++i) {
        tables.colorWords[i] = random();
        tables.alphaValues[i] = i < 128 ? levels[i % 4] : uint8_t(random());
    }
    return tables;
}

class IndexedCombineTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            FBitmap.setBlendMode(&FHue);
    }

    THueBlendMode FHue{QStringLiteral("hue"), QStringLiteral("Hue")};
    TBaseBitmap FBitmap;
};

TEST_P(IndexedCombineTest, MatchesThirtyTwoBitRowsOnRandomData)
{
    std::mt19937 random(GetParam() ? 17u : 4242u);
    for (int round = 0; round < 20; ++round) {
        const IndexedTables tables = randomTables(random);
        for (int32_t length : lengths) {
            const std::vector<uint8_t> colors = randomBytes(random, size_t(length));
            const std::vector<uint8_t> alphas = randomBytes(random, size_t(length));
            const std::vector<uint32_t> base = randomPixels(random, size_t(length));
            std::vector<uint32_t> overlay(static_cast<size_t>(length));
            for (size_t i = 0; i < overlay.size(); ++i)
                overlay[i] = (uint32_t(tables.alphaValues[alphas[i]]) << 24) | (tables.colorWords[colors[i]] & 0x00FFFFFFu);
            for (int32_t opacity : opacities) {
                std::vector<uint32_t> expected = base;
                FBitmap.combinePixels(length, expected.data(), overlay.data(), opacity);
                std::vector<uint32_t> actual = base;
                FBitmap.combineIndexedPixels(length, actual.data(), colors.data(), alphas.data(),
                                             tables.colorWords.data(), tables.alphaValues.data(), opacity);
                ASSERT_EQ(actual, expected) << "round " << round << ", length " << length << ", opacity " << opacity;
            }
        }
    }
}

// Every pair of overlay alpha and base alpha that takes its own branch, on one long row.
TEST_P(IndexedCombineTest, MatchesForEveryAlphaPair)
{
    constexpr std::array<uint8_t, 6> levels{0, 1, 2, 128, 254, 255};
    IndexedTables tables;
    for (size_t i = 0; i < 256; ++i) {
        tables.colorWords[i] = uint32_t(i * 0x01030507u) | 0xAB000000u;
        tables.alphaValues[i] = levels[i % levels.size()];
    }
    std::vector<uint8_t> colors, alphas;
    std::vector<uint32_t> base, overlay;
    for (size_t oa = 0; oa < levels.size(); ++oa)
        for (uint8_t baseAlpha : levels)
            for (uint32_t baseColor : {0x000000u, 0xFFFFFFu, 0x10F080u}) {
                const uint8_t color = uint8_t(colors.size() * 37 + 5);
                colors.push_back(color);
                alphas.push_back(uint8_t(oa));
                base.push_back((uint32_t(baseAlpha) << 24) | baseColor);
                overlay.push_back((uint32_t(levels[oa]) << 24) | (tables.colorWords[color] & 0x00FFFFFFu));
            }
    const int32_t length = int32_t(base.size());
    for (int32_t opacity : opacities) {
        std::vector<uint32_t> expected = base;
        FBitmap.combinePixels(length, expected.data(), overlay.data(), opacity);
        std::vector<uint32_t> actual = base;
        FBitmap.combineIndexedPixels(length, actual.data(), colors.data(), alphas.data(), tables.colorWords.data(),
                                     tables.alphaValues.data(), opacity);
        EXPECT_EQ(actual, expected) << "opacity " << opacity;
    }
}

// Every overlay alpha against every base alpha on one long row, so the four-pixel path meets
// each pair (its alpha union is worked out, not looked up).
TEST_P(IndexedCombineTest, MatchesForEveryAlphaPairOnLongRow)
{
    IndexedTables tables;
    for (size_t i = 0; i < 256; ++i) {
        tables.colorWords[i] = uint32_t(i * 0x00050301u) ^ 0x5A00C3F0u;
        tables.alphaValues[i] = uint8_t(i);
    }
    constexpr size_t length = 65536;
    std::vector<uint8_t> colors(length), alphas(length);
    std::vector<uint32_t> base(length), overlay(length);
    for (size_t i = 0; i < length; ++i) {
        colors[i] = uint8_t(i * 7 + (i >> 8));
        alphas[i] = uint8_t(i >> 8);
        base[i] = (uint32_t(i & 0xFF) << 24) | uint32_t((i * 0x9E3779B1u) & 0x00FFFFFFu);
        overlay[i] = (uint32_t(alphas[i]) << 24) | (tables.colorWords[colors[i]] & 0x00FFFFFFu);
    }
    for (int32_t opacity : {1, 128, 204, 255}) {
        std::vector<uint32_t> expected = base;
        FBitmap.combinePixels(int32_t(length), expected.data(), overlay.data(), opacity);
        std::vector<uint32_t> actual = base;
        FBitmap.combineIndexedPixels(int32_t(length), actual.data(), colors.data(), alphas.data(),
                                     tables.colorWords.data(), tables.alphaValues.data(), opacity);
        ASSERT_EQ(actual, expected) << "opacity " << opacity;
    }
}

// Sprite-like rows: long runs of alpha index 0 (whole runs of 64 and more, and short ones around
// the four-pixel steps) between shown pixels, with index 0 transparent and, in the second
// table, index 0 shown.
TEST_P(IndexedCombineTest, MatchesOnLongTransparentRuns)
{
    std::mt19937 random(GetParam() ? 5u : 6u);
    IndexedTables tables = randomTables(random);
    constexpr std::array<int32_t, 9> gaps{1, 3, 4, 5, 8, 63, 64, 130, 300};
    std::vector<uint8_t> alphas;
    for (int32_t gap : gaps) {
        alphas.insert(alphas.end(), size_t(gap), 0);
        for (int32_t k = 0; k < 1 + gap % 6; ++k)
            alphas.push_back(uint8_t(1 + random() % 255));
    }
    const size_t length = alphas.size();
    const std::vector<uint8_t> colors = randomBytes(random, length);
    const std::vector<uint32_t> base = randomPixels(random, length);
    for (uint8_t zeroAlpha : {uint8_t(0), uint8_t(200)}) {
        tables.alphaValues[0] = zeroAlpha;
        std::vector<uint32_t> overlay(length);
        for (size_t i = 0; i < length; ++i)
            overlay[i] = (uint32_t(tables.alphaValues[alphas[i]]) << 24) | (tables.colorWords[colors[i]] & 0x00FFFFFFu);
        for (int32_t opacity : opacities) {
            std::vector<uint32_t> expected = base;
            FBitmap.combinePixels(int32_t(length), expected.data(), overlay.data(), opacity);
            std::vector<uint32_t> actual = base;
            FBitmap.combineIndexedPixels(int32_t(length), actual.data(), colors.data(), alphas.data(),
                                         tables.colorWords.data(), tables.alphaValues.data(), opacity);
            ASSERT_EQ(actual, expected) << "index 0 alpha " << int(zeroAlpha) << ", opacity " << opacity;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlendModes, IndexedCombineTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Hue") : std::string("Normal");
                         });

// Both adapters' planes, composed straight, give what their getPixels rows give.
TEST(IndexedCombineAdapterTest, PlanesComposeLikeAdapterRows)
{
    constexpr int32_t width = 23;
    constexpr int32_t height = 3;
    std::mt19937 random(99);
    const std::vector<uint8_t> colors = randomBytes(random, size_t(width * height));
    const std::vector<uint8_t> alphas = randomBytes(random, size_t(width * height));
    TRGBTable8 palette{};
    for (TRGBTableEntry &entry : palette)
        entry = TRGBTableEntry{uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
    TByteArray8 alphaTable{};
    for (size_t i = 0; i < 256; ++i)
        alphaTable[i] = i % 3 == 0 ? 0 : uint8_t(random());

    TIndexedBitmapAlphaTransparency withAlpha;
    withAlpha.setDataSource(colors.data(), alphas.data(), width, height, &palette, &alphaTable);
    TIndexedBitmapSimpleTransparency withKey;
    withKey.setDataSource(colors.data(), width, height, &palette, colors[5]);
    TIndexedBitmapSimpleTransparency opaque;
    opaque.setDataSource(colors.data(), width, height, &palette, -1);

    const TBaseBitmap bitmap;
    for (const TIndexedBitmapAdapter *adapter :
         std::initializer_list<const TIndexedBitmapAdapter *>{&withAlpha, &withKey, &opaque}) {
        TIndexedBitmapAdapter::TIndexedPlanes planes;
        adapter->getIndexedPlanes(planes);
        for (int32_t y = 0; y < height; ++y) {
            // A run that starts inside the row, as a clipped area does.
            constexpr int32_t x = 2;
            constexpr int32_t count = width - 3;
            std::vector<uint32_t> row(count);
            adapter->getPixels(x, y, count, row.data());
            const std::vector<uint32_t> base = randomPixels(random, count);
            for (int32_t opacity : opacities) {
                std::vector<uint32_t> expected = base;
                bitmap.combinePixels(count, expected.data(), row.data(), opacity);
                std::vector<uint32_t> actual = base;
                const int64_t offset = int64_t(y) * width + x;
                bitmap.combineIndexedPixels(count, actual.data(), planes.colors + offset, planes.alphas + offset,
                                            planes.colorWords.data(), planes.alphaValues.data(), opacity);
                ASSERT_EQ(actual, expected) << "row " << y << ", opacity " << opacity;
            }
        }
    }
}

} // namespace

namespace {

// The alpha tables the paths tell apart: random levels with index 0 transparent or shown, the
// grey ramp whose levels the vector paths work out from the indices, and tables one step away
// from that ramp, which must not be taken for it.
enum class AlphaTableKind { RandomZeroClear, RandomZeroShown, Ramp, RampButLast, RampButOne };

void fillAlphaTable(std::array<uint8_t, 256> &alphaValues, AlphaTableKind kind)
{
    switch (kind) {
    case AlphaTableKind::RandomZeroClear:
        alphaValues[0] = 0;
        break;
    case AlphaTableKind::RandomZeroShown:
        alphaValues[0] = 200;
        break;
    case AlphaTableKind::Ramp:
    case AlphaTableKind::RampButLast:
    case AlphaTableKind::RampButOne:
        for (size_t i = 0; i < 256; ++i)
            alphaValues[i] = uint8_t(i);
        if (kind == AlphaTableKind::RampButLast)
            alphaValues[255] = 254;
        if (kind == AlphaTableKind::RampButOne)
            alphaValues[1] = 0;
        break;
    }
}

TEST(IndexedCombineTablesTest, TellsTheGreyRampApart)
{
    const struct {
        AlphaTableKind kind;
        bool ramp;
    } cases[] = {{AlphaTableKind::Ramp, true},
                 {AlphaTableKind::RampButLast, false},
                 {AlphaTableKind::RampButOne, false},
                 {AlphaTableKind::RandomZeroClear, false}};
    std::mt19937 random(3);
    for (const auto &c : cases) {
        IndexedTables raw = randomTables(random);
        fillAlphaTable(raw.alphaValues, c.kind);
        TIndexedCombineTables tables;
        tables.alphaIsIndex = !c.ramp;
        tables.prepare(raw.colorWords.data(), raw.alphaValues.data(), 77);
        EXPECT_EQ(tables.alphaIsIndex, c.ramp) << int(c.kind);
    }
}

// Every instruction choice gives the scalar path's bytes: prepared tables reused over many rows,
// every opacity class, lengths around the four- and eight-pixel steps, starts off any alignment,
// long runs of transparent indices, and each kind of alpha table.
TEST(IndexedCombineInstructionsTest, EveryChoiceGivesTheScalarBytes)
{
    {
        TProcessorLimitScope scalar(pflScalar);
        EXPECT_EQ(TBaseBitmap::combineInstructionsInUse(), ciScalar);
    }

    std::mt19937 random(99);
    TBaseBitmap bitmap;
    std::vector<int32_t> runLengths;
    for (int32_t n = 0; n <= 40; ++n)
        runLengths.push_back(n);
    for (int32_t n : {63, 64, 65, 127, 128, 129, 259, 1923})
        runLengths.push_back(n);
    for (const int32_t opacity : {1, 2, 77, 128, 204, 254, 255}) {
        for (const AlphaTableKind kind : {AlphaTableKind::RandomZeroClear, AlphaTableKind::RandomZeroShown,
                                          AlphaTableKind::Ramp, AlphaTableKind::RampButLast}) {
            IndexedTables raw = randomTables(random);
            fillAlphaTable(raw.alphaValues, kind);
            TIndexedCombineTables tables;
            tables.prepare(raw.colorWords.data(), raw.alphaValues.data(), opacity);
            for (const int32_t length : runLengths) {
                const int32_t start = int32_t(random() % 4);
                const size_t total = size_t(start + length);
                std::vector<uint8_t> colors = randomBytes(random, total);
                std::vector<uint8_t> alphas = randomBytes(random, total);
                // A transparent run over the middle, long enough to cover whole vectors.
                for (size_t i = total / 4; i < total / 4 + total / 2; ++i)
                    alphas[i] = random() % 16 == 0 ? alphas[i] : 0;
                const std::vector<uint32_t> base = randomPixels(random, total);
                std::vector<uint32_t> expected = base;
                {
                    TProcessorLimitScope scalar(pflScalar);
                    bitmap.combineIndexedPixels(length, expected.data() + start, colors.data() + start,
                                                alphas.data() + start, tables);
                }
                for (const TProcessorFeatureLevel level : {pflSse2, pflAvx2, pflAvx512}) {
                    TProcessorLimitScope limit(level);
                    std::vector<uint32_t> actual = base;
                    bitmap.combineIndexedPixels(length, actual.data() + start, colors.data() + start,
                                                alphas.data() + start, tables);
                    ASSERT_EQ(actual, expected) << "opacity " << opacity << " length " << length << " start "
                                                << start << " " << processorFeatureLevelName(level) << " alpha table "
                                                << int(kind);
                    // The call with the bare tables gives the same.
                    actual = base;
                    bitmap.combineIndexedPixels(length, actual.data() + start, colors.data() + start,
                                                alphas.data() + start, raw.colorWords.data(), raw.alphaValues.data(),
                                                opacity);
                    ASSERT_EQ(actual, expected) << "bare tables, opacity " << opacity << " length " << length;
                }
            }
        }
    }
}

} // namespace
