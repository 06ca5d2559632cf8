/*
 * Tests a single tile: its pixels, its hashes for the four mirror orientations, and its exchange
 * of pixels with larger frames. Tiles are filled from fixed seeds, so their content has no useful
 * symmetry and a wrong mirror shows up as a mismatch. Where a test writes straight into a tile's
 * frames it calls resetHashes afterwards, because hashes are cached; the tile's own changing
 * methods drop the cache themselves and inform the observer. Expected values are worked out
 * separately, pixel by pixel or through a CRC over the shown rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/BooleanMap.h"
#include "core/Crc32.h"
#include "image/Frame.h"
#include "tilemap/Tile.h"

namespace {

// Draws values from 0 to colors - 1, so 256 covers the whole byte range and colors must be at
// least 1. The distribution works on int because the standard does not allow it for uint8_t.
void fillRandom(TFrame &frame, std::mt19937 &random, int colors)
{
    std::uniform_int_distribution<int> pick(0, colors - 1);
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, uint8_t(pick(random)));
}

// The same arguments give the same tile. Colour is filled before alpha from one generator, so the
// colour plane for a given size and seed does not depend on the alpha flag.
std::unique_ptr<TTile> randomTile(int32_t width, int32_t height, bool alpha, uint32_t seed)
{
    std::mt19937 random(seed);
    auto tile = std::make_unique<TTile>(width, height, alpha);
    fillRandom(tile->colorFrame(), random, 256);
    if (alpha)
        fillRandom(*tile->alphaFrame(), random, 256);
    tile->resetHashes();
    return tile;
}

// The pixels of tile shown with o, built pixel by pixel.
std::vector<uint8_t> shownPixels(const TFrame &plane, TTileOrientation o)
{
    // Mirroring changes where a pixel is read, not the order of the output: at width 5 with
    // mirrorX, x = 0 reads column 4. Row r of the result starts at r * width.
    std::vector<uint8_t> result;
    for (int32_t y = 0; y < plane.height(); ++y)
        for (int32_t x = 0; x < plane.width(); ++x)
            result.push_back(plane.getPixel(o.mirrorX ? plane.width() - 1 - x : x,
                                            o.mirrorY ? plane.height() - 1 - y : y));
    return result;
}

// Counts notifications, so a test can tell one message per change from none or several.
struct CountingObserver : ITileContentObserver {
    int changes = 0;
    void tileContentChanged(TTile &) override { ++changes; }
};

const TTileOrientation allOrientations[4] = {makeTileOrientation(false, false), makeTileOrientation(true, false),
                                             makeTileOrientation(false, true), makeTileOrientation(true, true)};

} // namespace

TEST(TileReferenceTest, StoredFormAndNotFound)
{
    const TTileReference reference = makeTileReference(0x1234, makeTileOrientation(true, false));
    // The index fills the low 16 bits, mirrorX the third byte and mirrorY the fourth. Index 0x1234
    // with mirrorX is therefore 0x00011234, and with mirrorY 0x01001234.
    EXPECT_EQ(reference.asLongWord(), 0x00011234u);
    EXPECT_EQ(TTileReference::fromLongWord(0x01001234u), makeTileReference(0x1234, makeTileOrientation(false, true)));
    EXPECT_EQ(TTileReference::notFound().asLongWord(), 0x0000FFFFu);
    EXPECT_FALSE(TTileReference::notFound().isFound());
    EXPECT_EQ(makeTileOrientation(true, true).asWord(), 0x0101);
    uint8_t bytes[4];
    // Copies the raw memory to pin the byte order of the struct itself, not only the value that
    // asLongWord computes.
    std::memcpy(bytes, &reference, 4);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 0);
}

// The hash of each orientation is the CRC-32 of the rows as shown, colour row then alpha row.
TEST(TileTest, HashPerOrientationIsCrcOfShownRows)
{
    for (bool alpha : {false, true})
        for (const TTileOrientation o : allOrientations) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << " x " << int(o.mirrorX) << " y " << int(o.mirrorY));
            auto tile = randomTile(5, 3, alpha, 11);
            const std::vector<uint8_t> color = shownPixels(tile->colorFrame(), o);
            std::vector<uint8_t> stream;
            for (int32_t r = 0; r < 3; ++r) {
                // Rows are interleaved: five colour bytes, then, with alpha, the five alpha bytes
                // of the same row. Appending the whole alpha plane after the colours would give
                // another CRC.
                stream.insert(stream.end(), color.begin() + r * 5, color.begin() + r * 5 + 5);
                if (alpha) {
                    const std::vector<uint8_t> a = shownPixels(*tile->alphaFrame(), o);
                    stream.insert(stream.end(), a.begin() + r * 5, a.begin() + r * 5 + 5);
                }
            }
            EXPECT_EQ(uint32_t(tile->getHash(o)), crc32FromMemory(stream.data(), int32_t(stream.size())));
            // A tile holding the mirrored pixels has that hash as its plain hash.
            TTile mirrored(*tile);
            mirrored.applyOrientation(o);
            mirrored.resetHashes();
            EXPECT_EQ(mirrored.getHash(), tile->getHash(o));
            EXPECT_TRUE(tile->matches(mirrored, o));
            // With no mirror the copy equals the tile, so a mismatch can be demanded only for the
            // mirrored orientations.
            if (o.isUsed()) {
                EXPECT_FALSE(tile->matches(mirrored));
            }
        }
}

TEST(TileTest, MemoryProviderStreamGivesTheHash)
{
    for (bool alpha : {false, true})
        for (const TTileOrientation o : allOrientations) {
            auto tile = randomTile(7, 5, alpha, 13);
            TTileMemoryProvider provider(*tile, o);
            int blocks = 0;
            const uint32_t crc = crc32FromCallback([&](const void *&data, int32_t &count) {
                const bool more = provider.provideData(data, count);
                // One block is one row: 7 colour bytes, plus 7 alpha bytes if present. The fifth
                // call delivers the last row and already answers false, so data that comes with a
                // false answer still counts.
                EXPECT_EQ(count, alpha ? 14 : 7);
                ++blocks;
                return more;
            });
            EXPECT_EQ(blocks, 5);
            EXPECT_EQ(crc, uint32_t(tile->getHash(o)));
        }
    TTile noRows(3, 0, false);
    TTileMemoryProvider provider(noRows, {});
    const void *data = nullptr;
    // Starts at -1 so that the 0 expected below has to be written by the call itself.
    int32_t count = -1;
    EXPECT_FALSE(provider.provideData(data, count));
    EXPECT_EQ(count, 0);
}

TEST(TileTest, PixelChangesResetHashesAndTellTheOwner)
{
    TFrame source;
    source.resize(16, 16);
    std::mt19937 random(3);
    fillRandom(source, random, 256);
    TBooleanMap mask;
    mask.resize(16, 16, false);
    // A single set bit lets the masked cases change no more than one pixel, the smallest change
    // that must still drop the hashes.
    mask.setValue(2, 3);

    struct Case {
        const char *name;
        std::function<bool(TTile &)> change; // answers whether the content changed
    };
    // The four data cases pass on the tile's own answer. The last three return true
    // unconditionally, so for them the hash comparison below is the proof of a change.
    const Case cases[] = {
        {"setData", [&](TTile &t) { return t.setData(source, nullptr, TPoint(4, 4)); }},
        {"setData mask", [&](TTile &t) { return t.setData(source, nullptr, TPoint(0, 0), mask); }},
        {"updateData", [&](TTile &t) { return t.updateData(source, nullptr, TPoint(1, 2), makeTileOrientation(true, false)); }},
        {"updateData mask", [&](TTile &t) { return t.updateData(source, nullptr, TPoint(0, 0), {}, mask); }},
        {"assign", [&](TTile &t) { auto other = randomTile(8, 8, false, 99); t.assign(other.get()); return true; }},
        {"flip", [&](TTile &t) { t.flip(fmHorizontal); return true; }},
        {"rotate", [&](TTile &t) { t.rotate(rm90); return true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto tile = randomTile(8, 8, false, 5);
        CountingObserver observer;
        tile->setContentObserver(&observer);
        // Fills the cache for all four orientations before the change, so that any one left stale
        // is caught by the loop at the end.
        for (const TTileOrientation o : allOrientations)
            tile->getHash(o);
        tile->setDuplicateFlagValid(true);
        const int32_t before = tile->getHash();
        ASSERT_TRUE(c.change(*tile));
        // Each operation reports once, however many pixels or planes it touches.
        EXPECT_EQ(observer.changes, 1);
        EXPECT_FALSE(tile->duplicateFlagValid());
        // The cached value was dropped: the hash is that of the new content.
        TTile fresh(*tile);
        EXPECT_EQ(tile->getHash(), fresh.getHash());
        EXPECT_NE(tile->getHash(), before);
        for (const TTileOrientation o : allOrientations)
            EXPECT_EQ(tile->getHash(o), fresh.getHash(o));
    }
}

TEST(TileTest, UnchangedUpdateAndCodeKeepHashes)
{
    auto tile = randomTile(8, 8, true, 7);
    TFrame color, alpha;
    color.resize(20, 20);
    alpha.resize(20, 20);
    color.fill(0);
    alpha.fill(0);
    const TTileOrientation o = makeTileOrientation(true, true);
    // Draws the tile into the frames with both mirrors. Reading the same area back with the same
    // orientation then yields the pixels the tile already has, so the update finds nothing to
    // change.
    tile->placeData(color, &alpha, TPoint(6, 9), o, nullptr);
    CountingObserver observer;
    tile->setContentObserver(&observer);
    tile->getHash();
    tile->setDuplicateFlagValid(true);
    EXPECT_FALSE(tile->updateData(color, &alpha, TPoint(6, 9), o));
    // A code is not pixel content: setting it must neither notify the observer nor drop the
    // duplicate flag.
    tile->setCode(77);
    EXPECT_EQ(observer.changes, 0);
    EXPECT_TRUE(tile->duplicateFlagValid());
    EXPECT_TRUE(tile->compareData(color, &alpha, TPoint(6, 9), o));
    // The area shows the tile mirrored, so comparing it unmirrored must fail.
    EXPECT_FALSE(tile->compareData(color, &alpha, TPoint(6, 9), {}));
}

TEST(TileTest, DetermineOrientation)
{
    auto tile = randomTile(6, 4, false, 21);
    TFrame area;
    area.resize(10, 10);
    area.fill(0);
    tile->placeData(area, nullptr, TPoint(2, 3), makeTileOrientation(false, true), nullptr);
    TTileOrientation found;
    ASSERT_TRUE(tile->determineOrientation(area, nullptr, TPoint(2, 3), found));
    EXPECT_EQ(found, makeTileOrientation(false, true));
    // One column to the left no orientation fits. The output is written all the same and ends up
    // with both mirrors set, so a caller has to check the answer before using it.
    EXPECT_FALSE(tile->determineOrientation(area, nullptr, TPoint(1, 3), found));
    EXPECT_EQ(found, makeTileOrientation(true, true));
    // A tile showing the mirrored pixels matches with mirrorY only.
    TTile twin(6, 4, false);
    twin.setData(area, nullptr, TPoint(2, 3));
    EXPECT_TRUE(tile->matches(twin, makeTileOrientation(false, true)));
    EXPECT_FALSE(tile->matches(twin));
}

TEST(TileTest, AlphaPresenceAndEmptiness)
{
    TTile plain(4, 4, false);
    TTile withAlpha(4, 4, true);
    EXPECT_FALSE(plain.isAlphaEnabled());
    EXPECT_EQ(plain.code(), 0);
    // Without alpha, empty means that the pixels have the colour passed in: a new tile is all 0,
    // hence empty for 0 but not for 3.
    EXPECT_TRUE(plain.isEmpty(0));
    EXPECT_FALSE(plain.isEmpty(3));
    withAlpha.colorFrame().fill(9);
    withAlpha.resetHashes();
    // With an alpha plane the alpha decides: colour 9 everywhere still counts as empty while all
    // alpha values are 0. One alpha pixel in the last corner is enough to end that.
    EXPECT_TRUE(withAlpha.isEmpty(0));
    withAlpha.alphaFrame()->setPixel(3, 3, 1);
    withAlpha.resetHashes();
    EXPECT_FALSE(withAlpha.isEmpty(0));
    // Same colours, one with an alpha plane: no match either way.
    TTile a(4, 4, false), b(4, 4, true);
    EXPECT_NE(a.getHash(), b.getHash());
    EXPECT_FALSE(a.matches(b));
    EXPECT_FALSE(b.matches(a));
}

TEST(TileTest, RotationSizesAndRoundTrip)
{
    auto tile = randomTile(16, 8, true, 31);
    TTile original(*tile);
    tile->rotate(rm90);
    EXPECT_EQ(tile->getWidth(), 8);
    EXPECT_EQ(tile->getHeight(), 16);
    EXPECT_EQ(tile->alphaFrame()->width(), 8);
    // Three more quarter turns make four in all, which must restore size and pixels, here from 8 x
    // 16 back to 16 x 8.
    for (int i = 0; i < 3; ++i)
        tile->rotate(rm90);
    EXPECT_TRUE(tile->matches(original));
    // A half turn keeps the size and equals mirroring in both directions, so the original matches
    // with both flags set.
    tile->rotate(rm180);
    EXPECT_EQ(tile->getWidth(), 16);
    EXPECT_TRUE(tile->matches(original, makeTileOrientation(true, true)));
}

TEST(TileTest, AssignCopiesPixelsAndCodeNotTag)
{
    auto source = randomTile(8, 8, false, 41);
    source->setCode(12);
    source->setTag(5);
    TTile target(8, 8, false);
    target.setTag(3);
    // Assigning nullptr is allowed and leaves an empty tile.
    target.assign(nullptr);
    EXPECT_TRUE(target.isEmpty(0));
    target.assign(source.get());
    EXPECT_TRUE(target.matches(*source));
    EXPECT_EQ(target.code(), 12);
    // The tag stays with the target: it keeps its own 3 and does not take the source's 5.
    EXPECT_EQ(target.tag(), 3);
}

TEST(TileTest, MaskedWritesAndPlacing)
{
    TFrame frame;
    frame.resize(8, 8);
    // Values run from 1 to 64 without repeats, so each pixel reveals its origin and 0 means not
    // written. Pixel (4, 2) holds 1 + 4 + 16 = 21 and (7, 5) holds 1 + 7 + 40 = 48.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            frame.setPixel(x, y, uint8_t(1 + x + 8 * y));
    TBooleanMap mask;
    mask.resize(8, 8, false);
    // This mask has the size of the frame and is addressed in frame coordinates, unlike the
    // tile-sized mask used for placing below.
    mask.setValue(4, 2); // tile pixel (0, 0) of the area at (4, 2)
    mask.setValue(7, 5); // tile pixel (3, 3)

    TTile tile(4, 4, false);
    ASSERT_TRUE(tile.setData(frame, nullptr, TPoint(4, 2), mask));
    EXPECT_EQ(tile.colorFrame().getPixel(0, 0), frame.getPixel(4, 2));
    EXPECT_EQ(tile.colorFrame().getPixel(3, 3), frame.getPixel(7, 5));
    EXPECT_EQ(tile.colorFrame().getPixel(1, 0), 0);

    // The masked update writes the area mirrored back: cell pixel (0, 0) is tile pixel (3, 0).
    TTile updated(4, 4, false);
    ASSERT_TRUE(updated.updateData(frame, nullptr, TPoint(4, 2), makeTileOrientation(true, false), mask));
    EXPECT_EQ(updated.colorFrame().getPixel(3, 0), frame.getPixel(4, 2));
    // Frame pixel (7, 5) is cell pixel (3, 3); mirrored across a width of 4 it becomes tile pixel
    // (3 - 3, 3) = (0, 3).
    EXPECT_EQ(updated.colorFrame().getPixel(0, 3), frame.getPixel(7, 5));
    EXPECT_EQ(updated.colorFrame().getPixel(0, 0), 0);

    // Placing mirrored through a tile-sized mask: the mask is mirrored with the tile.
    auto source = randomTile(4, 4, false, 51);
    TBooleanMap tileMask;
    tileMask.resize(4, 4, false);
    tileMask.setValue(0, 0);
    TFrame target;
    target.resize(6, 6);
    target.fill(200);
    // With the tile placed at (1, 1), cell (3, 0) is frame pixel (4, 1), the only one allowed to
    // change; the rest keeps the fill value 200.
    source->placeData(target, nullptr, TPoint(1, 1), makeTileOrientation(true, false), &tileMask);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            // Mask bit (0, 0) mirrored lands on cell (3, 0), which shows tile pixel (0, 0).
            const uint8_t expected = (x == 4 && y == 1) ? source->colorFrame().getPixel(0, 0) : 200;
            EXPECT_EQ(target.getPixel(x, y), expected) << x << "," << y;
        }
}

TEST(TileTest, AreasOutsideTheFramesAreRefused)
{
    TFrame frame;
    frame.resize(10, 10);
    frame.fill(4);
    auto tile = randomTile(4, 4, false, 61);
    TTile copy(*tile);
    // A 4 x 4 tile fits a 10 x 10 frame at positions 0 to 6. At 7 it would end at 11, one pixel
    // too far, and the whole operation is refused, not clipped.
    const TPoint outside[] = {{7, 0}, {0, 7}, {-1, 0}, {0, -1}, {10, 10}};
    for (const TPoint pos : outside) {
        SCOPED_TRACE(testing::Message() << pos.x << "," << pos.y);
        EXPECT_FALSE(tile->setData(frame, nullptr, pos));
        EXPECT_FALSE(tile->updateData(frame, nullptr, pos, {}));
        EXPECT_FALSE(tile->compareData(frame, nullptr, pos, {}));
        tile->placeData(frame, nullptr, pos);
        EXPECT_TRUE(tile->matches(copy));
    }
    // Checks the frame after all positions, so a placement that wrote just the part inside would
    // be noticed.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(frame.getPixel(x, y), 4);
}
