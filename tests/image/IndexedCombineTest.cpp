#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "image/BaseBitmap.h"
#include "image/ColorBlend.h"
#include "palette/IndexedBitmapAdapter.h"

// Composing straight from index bytes must give, byte for byte, what composing the adapter's
// 32-bit pixels gives: same blend mode, opacity and base.

namespace {

constexpr std::array<int32_t, 5> opacities{0, 1, 128, 254, 255};
// Run lengths around the four-pixel steps, so every tail length is met.
constexpr std::array<int32_t, 8> lengths{1, 3, 4, 5, 7, 8, 37, 259};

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
