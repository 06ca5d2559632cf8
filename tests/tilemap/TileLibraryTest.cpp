/*
 * Checks a tile library against expected results and against two plain scans. Small helpers make
 * reproducible tiles, mirrored copies, libraries and frames, and each test builds its own library
 * from them. A search may take a tile, an area of a frame, or an area seen through a map of
 * changes, and returns an index with an orientation. The scans restate the search rules as simple
 * loops, so that whatever the library remembers between searches can be compared with the tiles it
 * holds at that moment. The tests therefore mix searches with edits, moves, removals and changes
 * of permission, because a stale entry shows only in a later search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

#include "../LargeAllocationFailure.h"
#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "tilemap/TileLibrary.h"

namespace {

// The first argument mirrors left to right (X), the second top to bottom (Y).
const TTileOrientation noMirror = makeTileOrientation(false, false);
const TTileOrientation mirX = makeTileOrientation(true, false);
const TTileOrientation mirY = makeTileOrientation(false, true);
const TTileOrientation mirXY = makeTileOrientation(true, true);

// The same arguments give the same pixels, so a test can make an equal tile again from its seed
// instead of keeping the first one. With alpha, each pixel draws twice from the generator, so one
// seed gives different colours with and without alpha. Few colours make equal tiles likely: with
// 2, a pixel is 0 or 1 and about half the alpha values are 0.
std::unique_ptr<TTile> patternTile(int32_t width, int32_t height, bool alpha, uint32_t seed, int colors = 256)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, colors - 1);
    auto tile = std::make_unique<TTile>(width, height, alpha);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            tile->colorFrame().setPixel(x, y, uint8_t(pick(random)));
            if (alpha)
                tile->alphaFrame()->setPixel(x, y, uint8_t(pick(random) ? 255 : 0));
        }
    // The pixels were written straight into the frames, so the hashes are reset before the tile is
    // handed out.
    tile->resetHashes();
    return tile;
}

// Turns a copy, so the tile passed in stays as it was and can still be used as the unturned
// original.
std::unique_ptr<TTile> mirrored(const TTile &tile, TTileOrientation o)
{
    auto copy = std::make_unique<TTile>(tile);
    copy->applyOrientation(o);
    copy->resetHashes();
    return copy;
}

// The search as a plain scan over the library, the reference for the index.
TTileReference scanTileForm(ITileLibrary &library, TTile &tile, int32_t lowest, int32_t highest)
{
    // The library must hold at least one tile: with a count of 0, the clamp below would get an
    // upper bound under its lower one.
    const int32_t count = library.getTileCount();
    // As the lowest index, -1 means 1, which leaves out the empty tile at 0. A caller who wants
    // tile 0 considered passes 0.
    if (lowest == -1)
        lowest = 1;
    // With 5 tiles, a highest of 10 becomes 4 and -1 also becomes 4. If lowest still lies above
    // highest, the loop does not run and the result is not found.
    highest = highest == -1 ? count - 1 : std::clamp(highest, 0, count - 1);
    const bool allowX = library.getAllowMirrorX(), allowY = library.getAllowMirrorY();
    for (int32_t i = lowest; i <= highest; ++i) {
        TTile &candidate = *library.getTile(i);
        // Compared by address: the searched object is passed over, but an equal tile elsewhere in
        // the library still counts.
        if (&candidate == &tile)
            continue;
        // All permitted orientations of one tile are tried before the next index, so a lower index
        // beats a better orientation. Within one tile the order is unturned, X, Y, then both,
        // which decides the answer for symmetrical tiles.
        if (candidate.matches(tile))
            return makeTileReference(i);
        if (allowX && candidate.matches(tile, mirX))
            return makeTileReference(i, mirX);
        if (allowY && candidate.matches(tile, mirY))
            return makeTileReference(i, mirY);
        if (allowX && allowY && candidate.matches(tile, mirXY))
            return makeTileReference(i, mirXY);
    }
    return TTileReference::notFound();
}

// The same search for an area of a frame, with different range rules: an unusable lowest index
// falls back to 0, so the empty tile takes part. There is no searched object to pass over.
TTileReference scanFrameForm(ITileLibrary &library, const TFrame &color, const TFrame *alpha, TPoint pos,
                             int32_t lowest, int32_t highest)
{
    const int32_t count = library.getTileCount();
    if (highest == -1 || highest >= count)
        highest = count - 1;
    // With 3 tiles, both -1 and 99 become 0, whereas the tile form reads -1 as 1.
    if (lowest < 0 || lowest >= count)
        lowest = 0;
    const bool allowX = library.getAllowMirrorX(), allowY = library.getAllowMirrorY();
    for (int32_t i = lowest; i <= highest; ++i) {
        const TTile &candidate = *library.getTile(i);
        if (candidate.compareData(color, alpha, pos, noMirror))
            return makeTileReference(i);
        if (allowX && candidate.compareData(color, alpha, pos, mirX))
            return makeTileReference(i, mirX);
        if (allowY && candidate.compareData(color, alpha, pos, mirY))
            return makeTileReference(i, mirY);
        if (allowX && allowY && candidate.compareData(color, alpha, pos, mirXY))
            return makeTileReference(i, mirXY);
    }
    return TTileReference::notFound();
}

std::shared_ptr<TTileLibrary> makeLibrary(int32_t width, int32_t height, bool alpha)
{
    auto library = std::make_shared<TTileLibrary>();
    library->initialize(width, height, alpha);
    return library;
}

// Resizes and fills the caller's frame and returns that same frame, not a copy.
TFrame &sizedFrame(TFrame &frame, int32_t width, int32_t height, uint8_t fill)
{
    frame.resize(width, height);
    frame.fill(fill);
    return frame;
}

} // namespace

TEST(TileLibraryTest, FreshLibraryHoldsOnlyTheEmptyTile)
{
    TTileLibrary unset;
    EXPECT_EQ(unset.getTileCount(), 0);
    EXPECT_EQ(unset.getEmptyTile(), nullptr);

    auto library = makeLibrary(16, 16, false);
    EXPECT_EQ(library->getTileCount(), 1);
    TFrame blank;
    sizedFrame(blank, 32, 32, 0);
    // The 16 by 16 area at (16, 16) ends exactly at the edge of the 32 by 32 frame, so it still
    // counts as inside.
    EXPECT_EQ(library->findMatchingTile(blank, nullptr, TPoint(16, 16)), makeTileReference(0));
    TTile empty(16, 16, false);
    // The list of all matches leaves out tile 0, although the single search below returns it.
    EXPECT_TRUE(library->findAllMatchingTileIndices(empty).empty());
    EXPECT_EQ(library->findMatchingTile(empty), makeTileReference(0));
    // A lowest index of -1 starts at tile 1, which does not exist here; the default range above
    // does reach tile 0.
    EXPECT_EQ(library->findMatchingTile(empty, -1, -1), TTileReference::notFound());
}

TEST(TileLibraryTest, TileLimit)
{
    // The empty tile counts towards the limit, so the loop adds one tile fewer than maxTileCount.
    auto library = makeLibrary(2, 2, false);
    for (int32_t i = 1; i < maxTileCount; ++i)
        ASSERT_TRUE(library->addTile(*patternTile(2, 2, false, uint32_t(i))));
    EXPECT_EQ(library->getTileCount(), maxTileCount);
    EXPECT_FALSE(library->addTile(*patternTile(2, 2, false, 1)));
    auto kept = patternTile(2, 2, false, 1);
    EXPECT_FALSE(library->insertTile(3, std::move(kept)));
    EXPECT_NE(kept, nullptr); // refused: still the caller's
    EXPECT_EQ(library->getTileCount(), maxTileCount);
    // The last index is found through the index.
    auto last = std::make_unique<TTile>(*library->getTile(maxTileCount - 1));
    // The search uses a copy because a library tile is passed over when searched for itself.
    // Starting at the last index keeps an equal tile lower down from being returned first.
    EXPECT_EQ(library->findMatchingTile(*last, maxTileCount - 1, -1).tileIndex, maxTileCount - 1);
    // Frees one place, so the tile refused above can now be added. This time the library takes it
    // over and the caller's pointer becomes null.
    library->removeTile(5);
    EXPECT_TRUE(library->addTile(std::move(kept)));
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(library->getTileCount(), maxTileCount);
}

// The index of the tiles is a cache: tiles changed while it cannot note them for want of memory
// keep their change (a turn of a tile must not fail half-way), and the next search builds the
// index afresh and finds every tile where a plain scan does.
TEST(TileLibraryTest, TilesChangedWhileTheIndexCannotNoteThemAreFoundAfterwards)
{
    if (!TLargeAllocationFailure::available())
        GTEST_SKIP() << "operator new is not the test program's own here";
    auto library = makeLibrary(2, 2, false);
    // Enough tiles that the list of changed ones grows past the seam's size.
    constexpr int32_t count = 9000;
    for (int32_t i = 1; i < count; ++i)
        ASSERT_TRUE(library->addTile(*patternTile(2, 2, false, uint32_t(i))));
    // The result is not needed. The search comes before the changes so that the library already
    // has an index for them to make out of date.
    library->findMatchingTile(*patternTile(2, 2, false, 1));
    TLargeAllocationFailure failure;
    int32_t thrown = 0;
    // The run must report true; otherwise no large block was requested during the flips and the
    // test would have proved nothing.
    EXPECT_TRUE(failure.run(0, [&] {
        for (int32_t i = 1; i < count; ++i)
            try {
                library->getTile(i)->flip(fmHorizontal);
            } catch (const std::bad_alloc &) {
                // Counted instead of passed on, so that one failure does not end the loop and the
                // remaining tiles are still flipped.
                ++thrown;
            }
    })) << "the changes never asked for a large block";
    EXPECT_EQ(thrown, 0);
    // The plain scan is linear, so only every 37th tile is checked: 1, 38, 75 and so on.
    for (int32_t i = 1; i < count; i += 37) {
        TTile copy(*library->getTile(i));
        copy.resetHashes();
        // Compared with the scan and not with i, because tiles this small may have an equal one at
        // a lower index.
        EXPECT_EQ(library->findMatchingTile(copy), scanTileForm(*library, copy, -1, -1)) << "tile " << i;
    }
}

// A tile equal to tile 3 mirrored left to right, and its top-to-bottom twin, under each permission.
TEST(TileLibraryTest, MirrorPermissions)
{
    struct Case {
        bool allowX, allowY;
        TTileReference forX, forY, forXY;
    };
    const TTileReference none = TTileReference::notFound();
    // Each row gives the two permissions, then the results for tile 3 mirrored in X, in Y and in
    // both. The last needs both permissions, so a single one finds nothing.
    const Case cases[] = {
        {false, false, none, none, none},
        {true, false, makeTileReference(3, mirX), none, none},
        {false, true, none, makeTileReference(3, mirY), none},
        {true, true, makeTileReference(3, mirX), makeTileReference(3, mirY), makeTileReference(3, mirXY)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowX << c.allowY);
        auto library = makeLibrary(4, 4, false);
        library->addTile(*patternTile(4, 4, false, 1));
        library->addTile(*patternTile(4, 4, false, 2));
        library->addTile(*patternTile(4, 4, false, 3));
        // Marking clears the request for a refresh, so what is seen after the setters comes from
        // them alone.
        library->markAmbiguousTiles();
        EXPECT_FALSE(library->ambiguousTileRefreshRequired());
        library->setAllowMirrorX(c.allowX);
        library->setAllowMirrorY(c.allowY);
        // Setting a permission to the value it already has asks for no refresh, which is why the
        // row with both false expects false.
        EXPECT_EQ(library->ambiguousTileRefreshRequired(), c.allowX || c.allowY);
        TTile &three = *library->getTile(3);
        EXPECT_EQ(library->findMatchingTile(*mirrored(three, mirX)), c.forX);
        EXPECT_EQ(library->findMatchingTile(*mirrored(three, mirY)), c.forY);
        EXPECT_EQ(library->findMatchingTile(*mirrored(three, mirXY)), c.forXY);
        // The frame form agrees.
        TFrame area;
        sizedFrame(area, 8, 8, 0);
        // The tile covers x 2 to 5 and y 3 to 6, away from the frame's edges, so a search that
        // ignored the position would read other pixels.
        three.placeData(area, nullptr, TPoint(2, 3), mirX, nullptr);
        EXPECT_EQ(library->findMatchingTile(area, nullptr, TPoint(2, 3)), c.forX);
    }
}

TEST(TileLibraryTest, LowerIndexWinsOverOrientation)
{
    auto library = makeLibrary(4, 4, false);
    library->setAllowMirrorX(true);
    library->setAllowMirrorY(true);
    auto searched = patternTile(4, 4, false, 9);
    library->addTile(*patternTile(4, 4, false, 1));
    library->addTile(*mirrored(*searched, mirXY)); // 2
    library->addTile(*mirrored(*searched, mirY));  // 3
    library->addTile(*searched);                   // 4
    // Tile 4 equals the searched tile unturned, yet tile 2 wins by its lower index, with the
    // orientation that turns it into the searched one.
    EXPECT_EQ(library->findMatchingTile(*searched), makeTileReference(2, mirXY));
    EXPECT_EQ(library->findMatchingTile(*searched, 3, -1), makeTileReference(3, mirY));
    // The highest index is cut back to the last tile, from 10 to 4.
    EXPECT_EQ(library->findMatchingTile(*searched, 4, 10), makeTileReference(4));
    EXPECT_EQ(library->findMatchingTile(*searched, 1, 1), TTileReference::notFound());
    // A range that ends before it starts is simply empty, not an error.
    EXPECT_EQ(library->findMatchingTile(*searched, 4, 3), TTileReference::notFound());
    EXPECT_EQ((std::vector<int32_t>{2, 3, 4}), library->findAllMatchingTileIndices(*searched));
    // The searched object itself is skipped.
    EXPECT_EQ(library->findMatchingTile(*library->getTile(4), 4, 4), TTileReference::notFound());
    // Only -1 has a special meaning as the lowest index; -2 is refused with an exception. The
    // plain scan does not model this, so it must not be given such values.
    EXPECT_THROW(library->findMatchingTile(*searched, -2, -1), std::out_of_range);
}

TEST(TileLibraryTest, FrameFormRangesAlphaAndBounds)
{
    auto library = makeLibrary(4, 4, true);
    auto tile = patternTile(4, 4, true, 17);
    library->addTile(*tile);
    library->addTile(*tile);
    TFrame color, alpha;
    sizedFrame(color, 8, 8, 0);
    sizedFrame(alpha, 8, 8, 0);
    // The tile fills the lower right quarter of both frames, and the rest stays 0.
    tile->placeData(color, &alpha, TPoint(4, 4));
    EXPECT_EQ(library->findMatchingTile(color, &alpha, TPoint(4, 4)).tileIndex, 1);
    // Tiles 1 and 2 are equal, so the start of the range decides which is found. The end is cut
    // from 99 to 2.
    EXPECT_EQ(library->findMatchingTile(color, &alpha, TPoint(4, 4), 2, 99).tileIndex, 2);
    // In the frame form a lowest index past the end restarts at 0 instead of giving an empty
    // range. Tile 0 does not match, so the answer is 1.
    EXPECT_EQ(library->findMatchingTile(color, &alpha, TPoint(4, 4), 99, -1).tileIndex, 1);
    EXPECT_EQ(library->findMatchingTile(color, &alpha, TPoint(0, 0)).tileIndex, 0);
    // Alpha presence must agree with the library; areas outside the frames are not searched.
    EXPECT_FALSE(library->findMatchingTile(color, nullptr, TPoint(4, 4)).isFound());
    // From x = 5 a tile 4 wide would need columns 5 to 8, but the last column is 7.
    EXPECT_FALSE(library->findMatchingTile(color, &alpha, TPoint(5, 4)).isFound());
    EXPECT_FALSE(library->findMatchingTile(color, &alpha, TPoint(-1, 0)).isFound());
    // Colour equal, alpha different: no match.
    alpha.setPixel(5, 5, uint8_t(alpha.getPixel(5, 5) ^ 1));
    EXPECT_FALSE(library->findMatchingTile(color, &alpha, TPoint(4, 4)).isFound());
}

TEST(TileLibraryTest, ChangesMapFormLaysChangesOverTheEmptyTile)
{
    auto library = makeLibrary(4, 4, false);
    library->setBackgroundColor(3);
    // Background colour everywhere except one pixel: what the empty tile looks like once the
    // single marked change is laid over it.
    auto dot = std::make_unique<TTile>(4, 4, false);
    dot->colorFrame().fill(3);
    dot->colorFrame().setPixel(1, 2, 9);
    dot->resetHashes();
    library->addTile(*patternTile(4, 4, false, 5));
    library->addTile(*dot);
    TFrame canvas;
    sizedFrame(canvas, 12, 12, 7); // the unmarked pixels differ from the tile
    // Canvas pixel (5, 6) is pixel (1, 2) of the area at (4, 4), the place of the dot in tile 2.
    canvas.setPixel(5, 6, 9);
    TBooleanMap changes;
    changes.resize(12, 12, false);
    changes.setValue(5, 6);
    EXPECT_EQ(library->findMatchingTile(canvas, nullptr, changes, TPoint(4, 4)), makeTileReference(2));
    TBooleanMap none;
    none.resize(12, 12, false);
    // With nothing marked, the canvas colour 7 is ignored and only the empty tile remains, hence
    // index 0.
    EXPECT_EQ(library->findMatchingTile(canvas, nullptr, none, TPoint(4, 4)), makeTileReference(0));
    // The area would span x 10 to 13 in a canvas 12 wide.
    EXPECT_FALSE(library->findMatchingTile(canvas, nullptr, changes, TPoint(10, 4)).isFound());
}

// The index follows changes made through the tiles and structural changes of the list.
TEST(TileLibraryTest, IndexFollowsEveryChange)
{
    auto library = makeLibrary(4, 4, false);
    std::vector<std::unique_ptr<TTile>> originals;
    // Seed s becomes tile s, so originals[k] starts at index k + 1.
    for (uint32_t s = 1; s <= 6; ++s) {
        originals.push_back(patternTile(4, 4, false, s));
        library->addTile(*originals.back());
    }
    // Searches with a fresh copy, so no library tile is passed over as the searched object. The
    // index is 0xFFFF when nothing matches.
    auto probe = [&](const TTile &tile) { TTile copy(tile); return library->findMatchingTile(copy).tileIndex; };
    ASSERT_EQ(probe(*originals[2]), 3);

    // A content change through the tile itself.
    library->getTile(3)->assign(originals[0].get());
    EXPECT_EQ(probe(*originals[2]), 0xFFFF);
    EXPECT_EQ(library->findAllMatchingTileIndices(*originals[0]), (std::vector<int32_t>{1, 3}));
    library->getTile(3)->assign(originals[2].get());
    EXPECT_EQ(probe(*originals[2]), 3);

    // The tiles between close up: old 4, 5 and 6 become 3, 4 and 5, and the moved one ends at 6.
    library->moveTile(3, 6);
    EXPECT_EQ(probe(*originals[2]), 6);
    EXPECT_EQ(probe(*originals[3]), 3);
    // Inserting at 1 shifts every later tile up by one, so the tile of seed 3 goes from 6 to 7.
    library->insertTile(1, patternTile(4, 4, false, 100));
    EXPECT_EQ(probe(*originals[2]), 7);
    EXPECT_EQ(probe(*patternTile(4, 4, false, 100)), 1);
    library->removeTile(7);
    EXPECT_EQ(probe(*originals[2]), 0xFFFF);
    // Removes by pointer the tile inserted above, which brings seed 1 back to index 1.
    library->removeTile(library->getTile(1));
    EXPECT_EQ(probe(*originals[0]), 1);
    // The empty tile cannot be removed: the count stays at 6, that tile and five patterns.
    library->removeTile(0);
    EXPECT_EQ(library->getTileCount(), 6);
    EXPECT_TRUE(library->ambiguousTileRefreshRequired());
    library->removeTiles();
    EXPECT_EQ(probe(*originals[0]), 0xFFFF);
    EXPECT_EQ(library->getTileCount(), 1);
}

TEST(TileLibraryTest, RotatingNonSquareTilesTurnsTheLibrarySize)
{
    auto library = makeLibrary(8, 4, false);
    auto tile = patternTile(8, 4, false, 3);
    library->addTile(*tile);
    library->rotateTiles(rm90);
    EXPECT_EQ(library->getTileWidth(), 4);
    EXPECT_EQ(library->getTileHeight(), 8);
    // The library's tile was turned by rotateTiles; the separate original has to be turned the
    // same way before it can match.
    tile->rotate(rm90);
    EXPECT_EQ(library->findMatchingTile(*tile).tileIndex, 1);
    TFrame area;
    sizedFrame(area, 4, 8, 0);
    tile->placeData(area, nullptr, TPoint(0, 0));
    EXPECT_EQ(library->findMatchingTile(area, nullptr, TPoint(0, 0)).tileIndex, 1);
    // Adding does not look for duplicates: the area equals tile 1 and still becomes tile 2.
    EXPECT_TRUE(library->addTile(area, nullptr, TPoint(0, 0)));
    EXPECT_EQ(library->getTile(2)->getWidth(), 4);
}

// The index against a plain scan, on random libraries full of duplicates and mirrored twins,
// through random changes of content, order and permissions.
TEST(TileLibraryTest, IndexAgreesWithPlainScan)
{
    // A fixed seed repeats the same steps on each run, so the step number in a failure message is
    // enough to find the case again.
    std::mt19937 random(20261213);
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "colour only");
        auto library = makeLibrary(3, 3, alpha);
        std::vector<std::unique_ptr<TTile>> pool;
        for (uint32_t s = 0; s < 12; ++s)
            pool.push_back(patternTile(3, 3, alpha, s, 2)); // two colours: many chance twins
        // At most 12 × 4 = 48 different tiles can come out, so a library of about 60 is bound to
        // hold equal and mirrored ones.
        auto pickTile = [&]() {
            const TTile &base = *pool[random() % pool.size()];
            static const TTileOrientation orientations[4] = {noMirror, mirX, mirY, mirXY};
            return mirrored(base, orientations[random() % 4]);
        };
        for (int i = 0; i < 60; ++i)
            library->addTile(*pickTile());
        TFrame color, alphaFrame;
        sizedFrame(color, 9, 9, 0);
        sizedFrame(alphaFrame, 9, 9, 0);
        for (int step = 0; step < 400; ++step) {
            const int count = library->getTileCount();
            switch (random() % 8) {
            case 0: library->addTile(*pickTile()); break;
            // Picks from 1 to count - 1 and so spares tile 0. It needs at least two tiles, or the
            // remainder would be by zero; the library starts with 61, and two of the cases add a
            // tile while one removes.
            case 1: library->getTile(1 + int(random() % (count - 1)))->assign(pickTile().get()); break;
            case 2: library->moveTile(int(random() % count), int(random() % count)); break;
            case 3: library->removeTile(int(random() % count)); break;
            case 4: library->insertTile(1 + int(random() % (count - 1)), pickTile()); break;
            case 5: library->setAllowMirrorX(random() % 2); break;
            case 6: library->setAllowMirrorY(random() % 2); break;
            default: break;
            }
            auto searched = pickTile();
            const int32_t n = library->getTileCount();
            // Gives -1 to n - 1. The highest index is -1 about a quarter of the time and otherwise
            // 0 to n + 1, so empty ranges and ends past the last tile occur too.
            const int32_t lowest = int32_t(random() % (n + 1)) - 1;
            const int32_t highest = random() % 4 == 0 ? -1 : int32_t(random() % (n + 2));
            ASSERT_EQ(library->findMatchingTile(*searched, lowest, highest),
                      scanTileForm(*library, *searched, lowest, highest))
                << "step " << step << " range " << lowest << ".." << highest;
            // A library tile searched for itself (skipped) and the frame form.
            TTile &own = *library->getTile(int32_t(random() % n));
            ASSERT_EQ(library->findMatchingTile(own, 0, -1), scanTileForm(*library, own, 0, -1)) << step;
            // The area covers x 3 to 5 and y 6 to 8, touching the bottom edge of the 9 by 9 frame.
            searched->placeData(color, alpha ? &alphaFrame : nullptr, TPoint(3, 6));
            // Gives -1 to n; both ends are outside the valid indices and must start the search at
            // 0.
            const int32_t frameLowest = int32_t(random() % (n + 2)) - 1;
            ASSERT_EQ(library->findMatchingTile(color, alpha ? &alphaFrame : nullptr, TPoint(3, 6), frameLowest, -1),
                      scanFrameForm(*library, color, alpha ? &alphaFrame : nullptr, TPoint(3, 6), frameLowest, -1))
                << step;
        }
    }
}

TEST(TileLibraryTest, DuplicateMapAndAmbiguityMarks)
{
    auto library = makeLibrary(4, 4, false);
    library->setAllowMirrorY(true);
    auto a = patternTile(4, 4, false, 1);
    auto b = patternTile(4, 4, false, 2);
    library->addTile(TTile(4, 4, false));  // 1: empty, still maps to 1
    library->addTile(*a);                  // 2
    library->addTile(*b);                  // 3
    library->addTile(*b);                  // 4
    library->addTile(*mirrored(*a, mirY)); // 5
    library->addTile(*patternTile(4, 4, false, 3)); // 6
    library->addTile(TTile(4, 4, false));  // 7: empty
    std::vector<TTileReference> duplicates;
    library->findDuplicateTiles(duplicates);
    // Entry i names the lowest tile that tile i can be drawn from: 4 gives 3, and 5 gives 2
    // mirrored top to bottom, which needs the permission set above. The empty tile 7 gives 0.
    const std::vector<TTileReference> expected = {makeTileReference(0), makeTileReference(1), makeTileReference(2),
                                                  makeTileReference(3), makeTileReference(3), makeTileReference(2, mirY),
                                                  makeTileReference(6), makeTileReference(0)};
    EXPECT_EQ(duplicates, expected);

    library->markAmbiguousTiles();
    // Tiles 2 and 5 are twins through mirroring, 3 and 4 directly. The empty tiles 1 and 7 stay
    // unmarked although they are equal. Entry 0 is not checked.
    const bool marks[] = {false, false, true, true, true, true, false, false};
    for (int32_t i = 1; i < library->getTileCount(); ++i)
        EXPECT_EQ(library->getTile(i)->hasDuplicate(), marks[i]) << i;
    // A changed tile loses its mark, and so does its former twin once looked at again.
    library->getTile(4)->assign(patternTile(4, 4, false, 44).get());
    // Tile 3 was not changed itself, so its mark can go only when the tiles are compared again.
    // Tile 5 keeps its mark through tile 2.
    library->markAmbiguousTiles();
    EXPECT_FALSE(library->getTile(4)->hasDuplicate());
    EXPECT_FALSE(library->getTile(3)->hasDuplicate());
    EXPECT_TRUE(library->getTile(5)->hasDuplicate());
}

TEST(TileLibraryTest, TileImageRoundTrip)
{
    auto library = makeLibrary(8, 8, false);
    for (uint32_t s = 1; s <= 9; ++s)
        library->addTile(*patternTile(8, 8, false, s));
    TRGBTable8 palette{};
    std::unique_ptr<TFrame> color, alpha;
    // Four tiles to a row: the empty tile and nine patterns take 10 cells, so three rows, or 32 by
    // 24 pixels. The last two of the 12 cells stay blank.
    library->createTileFrames(palette, nullptr, color, alpha, 4);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(color->width(), 32);
    EXPECT_EQ(color->height(), 24);

    TTileLibrary read;
    read.initialize(8, 8, false);
    // Reads 10 cells. The first is blank and adds no further empty tile, so cell numbers and tile
    // indices stay the same.
    read.createTilesFromFrames(*color, nullptr, 10);
    ASSERT_EQ(read.getTileCount(), 10);
    for (int32_t i = 1; i < 10; ++i)
        EXPECT_TRUE(read.getTile(i)->matches(*library->getTile(i))) << i;
    // All cells: the two blank cells at the end give no tiles.
    read.createTilesFromFrames(*color, nullptr, -1);
    // The count is still 10 and not 19, so reading again replaces the earlier tiles instead of
    // adding to them.
    EXPECT_EQ(read.getTileCount(), 10);
    const auto arranged = library->getArrangedTileIndices(*color, nullptr);
    EXPECT_EQ(arranged.size(), 9u);
    EXPECT_EQ(arranged.at(7), 7);
}

TEST(TileLibraryTest, AssignCoversIncludePlace)
{
    auto source = makeLibrary(4, 4, false);
    for (uint32_t s = 1; s <= 4; ++s)
        source->addTile(*patternTile(4, 4, false, s));
    auto target = makeLibrary(4, 4, false);
    // Differs from the source at tile 3 and has two tiles too many, so assign has to replace one,
    // drop two and leave the others.
    for (uint32_t s = 1; s <= 6; ++s)
        target->addTile(*patternTile(4, 4, false, s == 3 ? 30 : s));
    TTile *kept = target->getTile(2);
    const int32_t keptHash = kept->getHash();
    target->assign(*source);
    EXPECT_EQ(target->getTileCount(), 5);
    // An equal tile stays the same object, so pointers to it remain usable after the assignment.
    EXPECT_EQ(target->getTile(2), kept);
    EXPECT_EQ(kept->getHash(), keptHash);
    EXPECT_TRUE(target->getTile(3)->matches(*source->getTile(3)));
    EXPECT_TRUE(target->covers(*source));
    EXPECT_TRUE(source->covers(*target));

    target->addTile(*patternTile(4, 4, false, 50));
    EXPECT_TRUE(target->covers(*source));
    // Covering works in one direction: more tiles in the target do no harm, but the source lacks
    // the new one.
    EXPECT_FALSE(source->covers(*target));

    auto other = makeLibrary(4, 4, false);
    other->addTile(*patternTile(4, 4, false, 2));  // already there
    other->addTile(*patternTile(4, 4, false, 60)); // new
    target->include(*other);
    // Only the missing tile is added, 6 + 1 = 7, and it goes to the end at index 6.
    EXPECT_EQ(target->getTileCount(), 7);
    EXPECT_EQ(target->findMatchingTile(*patternTile(4, 4, false, 60)).tileIndex, 6);

    auto placed = makeLibrary(4, 4, false);
    placed->place(*other);
    EXPECT_EQ(placed->getTileCount(), 3);
    EXPECT_EQ(placed->findMatchingTile(*patternTile(4, 4, false, 60)).tileIndex, 2);
    placed->append(*other);
    // Unlike include, append takes all three tiles of the other library, its empty one among them:
    // 3 + 3 = 6.
    EXPECT_EQ(placed->getTileCount(), 6);
}

TEST(TileLibraryTest, AlphaOnAndOffKeepsIndexesColoursAndCodes)
{
    auto library = makeLibrary(2, 1, false);
    auto tile = std::make_unique<TTile>(2, 1, false);
    tile->colorFrame().setPixel(0, 0, 5);
    tile->colorFrame().setPixel(1, 0, 7);
    tile->setCode(9);
    tile->resetHashes();
    library->addTile(*tile);
    // Pixels of colour 5 become transparent (alpha 0) and the pixel of colour 7 becomes opaque
    // (alpha 255).
    library->enableAlpha(true, 5, 8);
    ASSERT_TRUE(library->getIsAlphaEnabled());
    const TTile &withAlpha = *library->getTile(1);
    ASSERT_TRUE(withAlpha.isAlphaEnabled());
    EXPECT_EQ(withAlpha.alphaFrame()->getPixel(0, 0), 0);
    EXPECT_EQ(withAlpha.alphaFrame()->getPixel(1, 0), 255);
    EXPECT_EQ(withAlpha.code(), 9);
    // The searched tile has no alpha while the library now has it, so equal colours are not
    // enough.
    EXPECT_FALSE(library->findMatchingTile(*tile).isFound());
    library->disableAlpha();
    EXPECT_FALSE(library->getTile(1)->isAlphaEnabled());
    // Found again with its first colours, so colour 5 came through the transparent stage unharmed.
    EXPECT_EQ(library->findMatchingTile(*tile).tileIndex, 1);
    EXPECT_TRUE(library->getTilesHaveCodes());
}

TEST(TileLibraryTest, BackgroundColour)
{
    auto library = makeLibrary(2, 2, true);
    auto tile = std::make_unique<TTile>(2, 2, true);
    // Only this pixel is opaque, which lets the test tell pixels that follow the background from
    // those that keep their colour.
    tile->alphaFrame()->setPixel(1, 1, 255);
    tile->colorFrame().fill(4);
    tile->resetHashes();
    library->addTile(*tile);
    library->setBackgroundColor(6);
    EXPECT_EQ(library->getBackgroundColor(), 6);
    // Transparent pixels take on the new background colour, while the opaque one below stays at 4.
    EXPECT_EQ(library->getTile(1)->colorFrame().getPixel(0, 0), 6);
    EXPECT_EQ(library->getTile(1)->colorFrame().getPixel(1, 1), 4);
    TTile expected(*library->getTile(1));
    // The tile's colours changed after it was added, so the search must go by the new pixels. The
    // copy keeps the tile from being passed over as itself.
    EXPECT_EQ(library->findMatchingTile(expected).tileIndex, 1);
}
