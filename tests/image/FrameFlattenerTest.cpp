/*
 * Checks how layers of indexed-colour frames are read one frame at a time and merged into a single
 * picture. The helpers build small planes whose pixel values tell the frame number, hand them to
 * providers that own them, and read bitmap pixels back as 32-bit words. A provider is used in a
 * cycle: choose an index, call refresh, read the working frame; a new processor shows in that
 * frame only after the next refresh. The flattener tests put a top and a bottom provider into one
 * list and merge it into frame planes or into a bitmap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "image/Scaling.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/ProjectServices.h"

namespace {

// Entry i is (red, i, 255 - i), so no two entries of a table are alike and a colour leads back to
// its index. With red 40, entry 7 is (40, 7, 248). The red value tells one table from another.
TRGBTable8 rampTable(uint8_t red)
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{red, uint8_t(i), uint8_t(255 - i), 0};
    return table;
}

// Entry i is grey level i. On an alpha frame this makes the index equal to the opacity: 0 reads as
// 0 and 255 as 255.
TRGBTable8 grayTable()
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

// Planes of the given size whose colour frame f is filled with 10 * f (alpha frames 255).
std::unique_ptr<TFramePlanes> numberedPlanes(int32_t width, int32_t height, int32_t frames, bool alpha)
{
    // With false, frame numbers get separate frame objects. The different fill values below need
    // that, since a shared frame would end up holding the last one.
    auto planes = std::make_unique<TFramePlanes>(false);
    TPlaneTypeSet set{fctIndexedColor};
    if (alpha)
        set.include(fctAlpha);
    // EXPECT instead of ASSERT, because an ASSERT macro can't be used in a function that returns a
    // value. A failure is recorded and the function runs on.
    EXPECT_TRUE(planes->setDimensions(set, width, height, frames));
    const TRGBTable8 gray = grayTable();
    for (int32_t f = 1; f <= frames; ++f) {
        // The cast wraps above 255, so the fill values identify frames up to number 25 (250);
        // frame 26 would get 260 - 256 = 4.
        planes->getFrame(fctIndexedColor, f)->fill(uint8_t(10 * f));
        if (alpha) {
            planes->getFrame(fctAlpha, f)->setPalette(&gray, fpsOverrideBackup);
            planes->getFrame(fctAlpha, f)->fill(255);
        }
    }
    return planes;
}

// release() and the flag true belong together: the unique_ptr gives the planes up and the provider
// becomes their owner. With false nobody would free them, and with get() in place of release()
// they would be freed twice.
std::shared_ptr<TStandardFrameProvider> providerOver(std::unique_ptr<TFramePlanes> planes)
{
    auto provider = std::make_shared<TStandardFrameProvider>();
    provider->setSourceFramePlanes(planes.release(), true);
    return provider;
}

// The word has alpha in its top byte, followed by red, green and blue, the same layout that opaque
// builds for the expected values.
uint32_t pixelAt(const TBaseBitmap &bitmap, int32_t x, int32_t y)
{
    uint32_t pixel = 0;
    bitmap.getPixel(x, y, &pixel);
    return pixel;
}

// The fourth byte of the entry is left out, because the tables here keep 0 in it and the expected
// pixel needs alpha 255. Entry (40, 7, 248) becomes 0xFF2807F8.
uint32_t opaque(const TRGBTableEntry &e)
{
    return 0xFF000000u | (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue;
}

// A layer that has nothing but an id to offer. Its planes are null, so the frames a data provider
// returns in these tests come from the wrapped frame provider and not from the layer.
class FakeLayer : public IProjectLayer {
public:
    explicit FakeLayer(QString id) : FIdText(std::move(id)) {}
    QString id() const override { return FIdText; }
    bool hasFrames() const override { return true; }
    int32_t calculateEffectiveOpacity() const override { return 100; }
    TFramePlanes *framePlanes() const override { return nullptr; }

private:
    QString FIdText;
};

// The active layer is a plain pointer that the stack doesn't own, so the layer has to outlive its
// use. Null stands for no active layer.
class FakeLayerStack : public IProjectLayerStack {
public:
    IProjectLayer *activeLayer() const override { return active; }
    TPlaneTypeSet visiblePlanes() const override { return TPlaneTypeSet{fctIndexedColor, fctAlpha}; }
    IProjectLayer *active = nullptr;
};

} // namespace

// --- standard frame provider ----------------------------------------------------------------------

TEST(StandardFrameProvider, OutOfRangeIndexGivesAClearedWorkingFrame)
{
    auto provider = providerOver(numberedPlanes(3, 2, 5, true));
    // A provider starts on frame 1, and frame numbers run from 1 to getFrameCount().
    EXPECT_EQ(provider->getActiveFrameIndex(), 1);
    EXPECT_EQ(provider->getFrameCount(), 5);
    EXPECT_EQ(provider->getFrame(fctIndexedColor), nullptr); // nothing before the first refresh

    // With five frames, 6 is just past the end and the other two lie below the start. They become
    // 0, the value for no frame, and aren't moved to the nearest valid number.
    for (int32_t index : {6, 0, -3}) {
        provider->setActiveFrameIndex(index);
        EXPECT_EQ(provider->getActiveFrameIndex(), 0) << index;
    }
    struct Case {
        int32_t transparent;
        uint8_t expectedColor;
    };
    // Without a transparent colour (-1) the cleared frame is filled with index 0, otherwise with
    // the transparent index, here 7. Its alpha is 0 in both cases.
    for (const Case c : {Case{-1, 0}, Case{7, 7}}) {
        provider->setTransparentColorIndex(c.transparent);
        provider->refresh();
        ASSERT_NE(provider->getFrame(fctIndexedColor), nullptr);
        ASSERT_NE(provider->getFrame(fctAlpha), nullptr);
        // (2, 1) is the last pixel of a 3 x 2 frame, so a fill that stopped early would be
        // noticed.
        EXPECT_EQ(provider->getFrame(fctIndexedColor)->getPixel(2, 1), c.expectedColor);
        EXPECT_EQ(provider->getFrame(fctAlpha)->getPixel(2, 1), 0);
    }
}

TEST(StandardFrameProvider, RefreshCopiesTheActiveFrameWithItsPalette)
{
    auto planes = numberedPlanes(3, 2, 3, false);
    const TRGBTable8 table = rampTable(91);
    // The table with red 91 goes to frame 2 alone. Finding 91 in the working frame proves that the
    // palette came along with the pixels.
    planes->getFrame(fctIndexedColor, 2)->setPalette(&table, fpsOverrideBackup);
    planes->getFrame(fctIndexedColor, 2)->setPixel(1, 1, 5);
    // The local pointer is empty after this move; from here on the source is reached through
    // getSourceFramePlanes.
    auto provider = providerOver(std::move(planes));
    provider->setActiveFrameIndex(2);
    provider->refresh();
    const TFrame *working = provider->getFrame(fctIndexedColor);
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(provider->getFrameWidth(), 3);
    EXPECT_EQ(provider->getFrameHeight(), 2);
    // Frame 2 was filled with 10 * 2 = 20, and (1, 1) was then overwritten with 5.
    EXPECT_EQ(working->getPixel(0, 0), 20);
    EXPECT_EQ(working->getPixel(1, 1), 5);
    EXPECT_EQ(working->getRgbTableEntry(3).red, 91);
    EXPECT_EQ(provider->getFrame(fctAlpha), nullptr);

    // The working frame is a copy: changing it leaves the source alone.
    provider->getFrame(fctIndexedColor)->fill(1);
    EXPECT_EQ(provider->getSourceFramePlanes()->getFrame(fctIndexedColor, 2)->getPixel(0, 0), 20);
}

TEST(StandardFrameProvider, ProcessorChangesTheWorkingFrameOnlyAfterRefresh)
{
    auto provider = providerOver(numberedPlanes(2, 1, 2, false));
    provider->setActiveFrameIndex(2);
    provider->refresh();
    provider->setFrameProcessor(std::make_shared<TScale3xFrameProcessor>());
    // Setting the processor leaves the existing working frame alone, so the width is still 2.
    EXPECT_EQ(provider->getFrameWidth(), 2);
    provider->refresh();
    EXPECT_EQ(provider->getFrameWidth(), 6);
    EXPECT_EQ(provider->getFrameHeight(), 3);
    // The 2 x 1 frame has grown to 6 x 3. Its last pixel still has the 20 of frame 2, as scaling a
    // plain area adds no new values.
    EXPECT_EQ(provider->getFrame(fctIndexedColor)->getPixel(5, 2), 20);

    provider->setTransparentColorIndex(4);
    // Frame 9 doesn't exist, so refresh makes a cleared frame. That one passes through the
    // processor too and comes out 6 pixels wide, filled with the transparent index 4.
    provider->setActiveFrameIndex(9);
    provider->refresh();
    EXPECT_EQ(provider->getFrameWidth(), 6);
    EXPECT_EQ(provider->getFrame(fctIndexedColor)->getPixel(5, 2), 4);
}

TEST(StandardFrameProvider, StoreWritesTheRunCutAtTheFrameCount)
{
    // first and count are the arguments of store, written lists the target frames that must
    // change, and activeAfter is the index the provider must be on afterwards.
    struct Case {
        int32_t first, count;
        std::vector<int32_t> written;
        int32_t activeAfter;
    };
    const Case cases[] = {
        {4, 3, {4, 5}, 1}, // past the end: frames 4 and 5 only, the active index comes back
        {2, 1, {2}, 2},    // a single frame leaves the provider on it
        {1, 5, {1, 2, 3, 4, 5}, 1},
    };
    for (const Case &c : cases) {
        auto provider = providerOver(numberedPlanes(2, 2, 5, true));
        provider->setFrameProcessor(std::make_shared<TScale3xFrameProcessor>());
        provider->refresh();
        auto target = std::make_unique<TFramePlanes>(false);
        // The target needs the size after processing: 2 x 2 scaled by three is 6 x 6.
        ASSERT_TRUE(target->setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 6, 6, 5));
        for (int32_t f = 1; f <= 5; ++f) {
            // 99 and 1 occur in no source frame (colours 10 to 50, alpha 255), so a target frame
            // that still holds them was not written.
            target->getFrame(fctIndexedColor, f)->fill(99);
            target->getFrame(fctAlpha, f)->fill(1);
        }
        provider->store(*target, c.first, c.count);
        for (int32_t f = 1; f <= 5; ++f) {
            const bool written = std::find(c.written.begin(), c.written.end(), f) != c.written.end();
            EXPECT_EQ(target->getFrame(fctIndexedColor, f)->getPixel(5, 5), written ? 10 * f : 99)
                << c.first << "/" << c.count << " frame " << f;
            EXPECT_EQ(target->getFrame(fctAlpha, f)->getPixel(5, 5), written ? 255 : 1);
        }
        EXPECT_EQ(provider->getActiveFrameIndex(), c.activeAfter);
        // The working frame must match the index too. After the run {4, 3} the index is 1 again
        // and the frame holds 10, so store has to refresh after putting the index back.
        EXPECT_EQ(provider->getFrame(fctIndexedColor)->getPixel(0, 0), 10 * c.activeAfter);
    }
}

TEST(StandardFrameProvider, ReplacedOwnedSourceIsFreed)
{
    // A leak here is reported by the leak checker of the checked build.
    auto provider = providerOver(numberedPlanes(2, 2, 1, false));
    // Setting a new source has to free the first one, which the provider owned. The next
    // replacement frees this one in turn, while the borrowed planes stay with their unique_ptr.
    provider->setSourceFramePlanes(numberedPlanes(4, 4, 2, false).release(), true);
    auto borrowed = numberedPlanes(1, 1, 3, false);
    provider->setSourceFramePlanes(borrowed.get(), false);
    EXPECT_EQ(provider->getFrameCount(), 3);
}

// --- provider list and single-layer provider ------------------------------------------------------

TEST(FrameProviderList, RestoresTheSavedIndexUnlessItWasZero)
{
    TFrameProviderList list;
    list.saveActiveFrameIndex(); // empty: nothing kept
    list.restoreActiveFrameIndex();

    auto top = providerOver(numberedPlanes(1, 1, 4, false));
    auto bottom = providerOver(numberedPlanes(1, 1, 4, false));
    list.push_back(top);
    list.push_back(bottom);
    top->setActiveFrameIndex(3);
    // The index of the first provider is the one saved. Top is on 3 and bottom on 1 here, and
    // restoring puts both on 3.
    list.saveActiveFrameIndex();
    top->setActiveFrameIndex(1);
    bottom->setActiveFrameIndex(2);
    list.restoreActiveFrameIndex();
    EXPECT_EQ(top->getActiveFrameIndex(), 3);
    EXPECT_EQ(bottom->getActiveFrameIndex(), 3);
    EXPECT_EQ(bottom->getFrame(fctIndexedColor)->getPixel(0, 0), 30); // refreshed

    TFrameProviderList zeroList;
    zeroList.push_back(top);
    zeroList.push_back(bottom);
    top->setActiveFrameIndex(0);
    // A saved 0 counts as nothing to restore. Bottom therefore keeps its 4 and isn't taken to a
    // frame that doesn't exist.
    zeroList.saveActiveFrameIndex();
    bottom->setActiveFrameIndex(4);
    zeroList.restoreActiveFrameIndex();
    EXPECT_EQ(top->getActiveFrameIndex(), 0);
    EXPECT_EQ(bottom->getActiveFrameIndex(), 4);
}

TEST(SingleLayerDataProvider, AnswersForTheActiveLayerOnlyWhenAskedTo)
{
    auto provider = providerOver(numberedPlanes(3, 2, 1, false));
    // The size of the working frame is asked for below, and there is no working frame before the
    // first refresh.
    provider->refresh();
    TSingleLayerDataProvider data(provider);
    // With no layer stack set, the id plays no part in the answer, and the id list consists of one
    // empty string.
    EXPECT_EQ(data.getFrames("anything"), provider);
    EXPECT_EQ(data.getLayerIds(), QStringList{QString()});
    EXPECT_EQ(data.getWidth(), 3);
    EXPECT_EQ(data.getHeight(), 2);

    FakeLayer layerA("a");
    FakeLayerStack stack;
    stack.active = &layerA;
    data.setLayerStack(&stack);
    EXPECT_EQ(data.getFrames("b"), provider); // useActiveLayer still off
    // From here on the id is compared with that of the active layer: "a" gets the provider and "b"
    // gets null.
    data.setUseActiveLayer(true);
    EXPECT_EQ(data.getFrames("b"), nullptr);
    EXPECT_EQ(data.getFrames("a"), provider);
    EXPECT_EQ(data.getLayerIds(), QStringList{"a"});

    // The processor is passed on to the wrapped provider, and after the refresh the width is 3 * 3
    // = 9.
    data.setFrameProcessor(std::make_shared<TScale3xFrameProcessor>());
    data.refresh();
    EXPECT_EQ(data.getWidth(), 9);
}

// --- flattener ------------------------------------------------------------------------------------

class FrameFlattenerTest : public ::testing::Test {
protected:
    // Two layers of 3 x 1 pixels and 2 frames with the same palette; transparent index 0.
    // Top: frame f is [0, 5, 0] (its middle pixel 5 + f - 1); bottom: [7, 8, 0] in every frame.
    void SetUp() override
    {
        palette = rampTable(40);
        auto topPlanes = numberedPlanes(3, 1, 2, false);
        auto bottomPlanes = numberedPlanes(3, 1, 2, false);
        for (int32_t f = 1; f <= 2; ++f) {
            TFrame *t = topPlanes->getFrame(fctIndexedColor, f);
            t->setPalette(&palette, fpsOverrideBackup);
            // Replaces the 10 * f from numberedPlanes by index 0, the transparent one, so that the
            // bottom layer can show through.
            t->fill(0);
            t->setPixel(1, 0, uint8_t(5 + f - 1));
            TFrame *b = bottomPlanes->getFrame(fctIndexedColor, f);
            b->setPalette(&palette, fpsOverrideBackup);
            b->setPixel(0, 0, 7);
            b->setPixel(1, 0, 8);
            b->setPixel(2, 0, 0);
        }
        top = providerOver(std::move(topPlanes));
        bottom = providerOver(std::move(bottomPlanes));
        top->setTransparentColorIndex(0);
        bottom->setTransparentColorIndex(0);
        // The first refresh creates the working frames; getFrame returns null before it.
        top->refresh();
        bottom->refresh();
        // The order in the list is the stacking order: the first provider lies on top.
        layers.push_back(top);
        layers.push_back(bottom);
    }

    // The size and frame count match the two layers. With alpha true the result also has an alpha
    // plane, which by itself leads the flattener to the true-colour path.
    std::unique_ptr<TFramePlanes> target(bool alpha)
    {
        auto planes = std::make_unique<TFramePlanes>(false);
        TPlaneTypeSet set{fctIndexedColor};
        if (alpha)
            set.include(fctAlpha);
        EXPECT_TRUE(planes->setDimensions(set, 3, 1, 2));
        return planes;
    }

    TRGBTable8 palette;
    std::shared_ptr<TStandardFrameProvider> top;
    std::shared_ptr<TStandardFrameProvider> bottom;
    // Holds the same objects as top and bottom, so a change made through those pointers takes
    // effect in the list as well.
    TFrameProviderList layers;
};

TEST_F(FrameFlattenerTest, SharedPaletteMergesIndicesDirectly)
{
    // Equal palettes within and across the layers, and no alpha, allow indices to be copied
    // without a detour through colours.
    EXPECT_FALSE(TFrameFlattener::requiresTrueColorFlattening(layers));
    auto result = target(false);
    top->setActiveFrameIndex(2);
    bottom->setActiveFrameIndex(2);
    // The last two arguments are the first frame and the number of frames. In frame 2 the top row
    // [0, 6, 0] over [7, 8, 0] gives [7, 6, 0].
    EXPECT_TRUE(TFrameFlattener::flatten(layers, *result, 1, 2));
    // Transparent top pixels let the bottom show; where both are transparent index 0 stays.
    for (int32_t f = 1; f <= 2; ++f) {
        const TFrame &frame = *result->getFrame(fctIndexedColor, f);
        EXPECT_EQ(frame.getPixel(0, 0), 7);
        EXPECT_EQ(frame.getPixel(1, 0), 5 + f - 1);
        EXPECT_EQ(frame.getPixel(2, 0), 0);
        EXPECT_EQ(frame.getRgbTableEntry(9).red, 40);
    }
    EXPECT_EQ(top->getActiveFrameIndex(), 2);
    EXPECT_EQ(bottom->getActiveFrameIndex(), 2);
}

TEST_F(FrameFlattenerTest, WithoutTransparentIndexTheTopLayerCoversEverything)
{
    top->setTransparentColorIndex(-1);
    auto result = target(false);
    // 99 makes sure that the 0 found below was written by the merge and wasn't there before.
    result->getFrame(fctIndexedColor, 1)->fill(99);
    TFrameFlattener::flatten(layers, *result, 1, 1);
    EXPECT_EQ(result->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 0);
}

TEST_F(FrameFlattenerTest, DifferingPalettesGoThroughTrueColour)
{
    TRGBTable8 other = palette;
    // Blue goes from 55 to 54 in an entry that no pixel uses. Whole tables are compared, so even
    // this calls for the true-colour path.
    other[200].blue ^= 1; // one entry differs
    // The change is made in the source planes and in both frames alike, so the difference lies
    // between the layers and not between the frames of one layer.
    TFramePlanes &bottomPlanes = *bottom->getSourceFramePlanes();
    for (int32_t f = 1; f <= 2; ++f)
        bottomPlanes.getFrame(fctIndexedColor, f)->setPalette(&other, fpsOverrideBackup);
    EXPECT_TRUE(TFrameFlattener::requiresTrueColorFlattening(layers));

    auto result = target(false);
    // Merges frame 2 alone, and the result goes to frame 1 of the target. The middle pixel is
    // therefore 6 and not 5.
    EXPECT_TRUE(TFrameFlattener::flatten(layers, *result, 2, 1));
    const TFrame &frame = *result->getFrame(fctIndexedColor, 1);
    // Fully transparent pixels take index 0; the others keep their colours.
    EXPECT_EQ(frame.getPixel(2, 0), 0);
    // The indices may be numbered anew on this path, so colours are compared and not indices.
    EXPECT_EQ(frame.getRgbTableEntry(frame.getPixel(0, 0)), palette[7]);
    EXPECT_EQ(frame.getRgbTableEntry(frame.getPixel(1, 0)), palette[6]);
    // Index 0 is kept for transparent pixels, so an opaque pixel must not end up on it.
    EXPECT_NE(frame.getPixel(0, 0), 0);
}

TEST_F(FrameFlattenerTest, UnequalFramePalettesOrAnAlphaTargetGoThroughTrueColour)
{
    // The tables are still equal here; the flag alone is enough to ask for true colour. It is set
    // back below so that the alpha target is the one remaining reason.
    bottom->getSourceFramePlanes()->getPlane(fctIndexedColor)->setPalettesEqual(false);
    EXPECT_TRUE(TFrameFlattener::requiresTrueColorFlattening(layers));
    bottom->getSourceFramePlanes()->getPlane(fctIndexedColor)->setPalettesEqual(true);

    auto result = target(true);
    // Gives the alpha plane the grey table, in which opacity 0 is index 0 and opacity 255 is index
    // 255.
    result->setPalette(fctAlpha, grayTable());
    EXPECT_TRUE(TFrameFlattener::flatten(layers, *result, 1, 1));
    const TFrame &color = *result->getFrame(fctIndexedColor, 1);
    const TFrame &alpha = *result->getFrame(fctAlpha, 1);
    EXPECT_EQ(color.getPixel(2, 0), 0);
    EXPECT_EQ(alpha.getPixel(2, 0), 0);
    EXPECT_EQ(alpha.getPixel(0, 0), 255);
    EXPECT_EQ(alpha.getPixel(1, 0), 255);
    EXPECT_EQ(color.getRgbTableEntry(color.getPixel(0, 0)), palette[7]);
}

TEST_F(FrameFlattenerTest, BitmapMergeLaysLayersBottomUp)
{
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(3, 1, false));
    // Old content that has to disappear: the third pixel must end with alpha 0 and not with 0x12.
    bitmap.fill(TPixel::fromDword(0x12345678u));
    TFrameFlattener::flatten(layers, bitmap, 2);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), opaque(palette[7]));
    EXPECT_EQ(pixelAt(bitmap, 1, 0), opaque(palette[6]));
    // Only the alpha byte is checked, which leaves the colour of a transparent pixel open.
    EXPECT_EQ(pixelAt(bitmap, 2, 0) >> 24, 0u);
    // This overload leaves the providers on the merged frame.
    EXPECT_EQ(top->getActiveFrameIndex(), 2);
}

TEST_F(FrameFlattenerTest, AlphaFramesDecideTransparency)
{
    auto planes = numberedPlanes(3, 1, 1, true);
    TFrame *color = planes->getFrame(fctIndexedColor, 1);
    color->setPalette(&palette, fpsOverrideBackup);
    // Index 3 everywhere is also the transparent index set below. If that index counted, the top
    // layer would vanish altogether.
    color->fill(3);
    TFrame *alpha = planes->getFrame(fctAlpha, 1);
    alpha->setPixel(0, 0, 0); // transparent: the bottom layer shows
    auto alphaTop = providerOver(std::move(planes));
    alphaTop->setTransparentColorIndex(3); // ignored with an alpha plane
    TFrameProviderList list;
    list.push_back(alphaTop);
    list.push_back(bottom);
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(3, 1, true));
    TFrameFlattener::mergeFrameIntoBitmap(list, bitmap, 1);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), opaque(palette[7]));
    EXPECT_EQ(pixelAt(bitmap, 1, 0), opaque(palette[3]));
    // The bottom layer is transparent at this pixel, so the colour can come from the top layer
    // alone.
    EXPECT_EQ(pixelAt(bitmap, 2, 0), opaque(palette[3]));
}

// A list without layers is reported by an exception and not by a false return value.
TEST(FrameFlattener, EmptyListIsAnError)
{
    TFrameProviderList empty;
    TFramePlanes target(false);
    EXPECT_THROW(TFrameFlattener::flatten(empty, target, 1, 1), std::out_of_range);
}
