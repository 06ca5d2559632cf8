/*
 * Tests how gradients are painted into preview images and how the list of gradients behaves. The
 * renderer tests fill a gradient with palette indices, paint it into a small image and read single
 * pixels back, so that a colour tells which slot it came from. The list tests share a fixture that
 * puts four gradients into a collection, selects the second and hands the collection to the shared
 * list widget. They then act on the list and its entries and compare entry order, selection and
 * titles with the collection. The list must be released before the collection it shows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <vector>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "commands/GradientPreviewRenderer.h"
#include "commands/ui/FrameGradientList.h"
#include "core/DialogService.h"
#include "core/ui/SelectionHighlight.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/HalftonePattern.h"

namespace {

// Entry i is (i, 255 - i, 3i): every index has a colour of its own.
TRGBTable8 testPalette()
{
    TRGBTable8 table;
    // Blue wraps at 256: entry 100 is (100, 155, 44), because 300 - 256 = 44. Red equals the
    // index, so the wrap cannot make two entries alike.
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(3 * i), 0};
    return table;
}

// qRgb sets alpha to 255, which is also what QImage::pixel reports for an RGB32 image, so both can
// be compared as whole values.
QRgb paletteRgb(int index)
{
    const TRGBTableEntry e = testPalette()[size_t(index)];
    return qRgb(e.red, e.green, e.blue);
}

// Key slots with the indices; -1 makes an automatic slot.
void fillGradient(TGradient &gradient, const std::vector<int32_t> &indices)
{
    // Clearing first allows a gradient that already has slots to be refilled, as the cycling test
    // does with its second gradient.
    gradient.clear();
    for (int32_t index : indices) {
        TGradientSlot *slot = gradient.addSlot();
        // Index 0 is a valid key, so the test is for >= 0 and not for a non-zero value.
        slot->isKeyIndex = index >= 0;
        slot->paletteIndex = index;
    }
    // The update comes after the loop so that it works on the complete slot list.
    const TRGBTable8 table = testPalette();
    gradient.update(&table);
}

// The fill (1, 2, 3) is not in the test palette, whose entry with red 1 is (1, 254, 3). A pixel
// that the renderer leaves out therefore cannot pass for a slot colour.
QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    return image;
}

// --- renderer ----------------------------------------------------------------------------------------

TEST(GradientPreviewRendererTest, HorizontalBandsAreEqualAndTheLastColumnsBelongToTheLastSlot)
{
    TGradient gradient(fctIndexedColor);
    fillGradient(gradient, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    // 344 columns do not divide evenly among 10 slots (34.4 each), so bands of 34 and 35 are both
    // accepted. As each column must belong to a slot, the sum forces four bands of 35 and six of
    // 34: 140 + 204 = 344.
    QImage image = blankImage(344, 29);
    TGradientPreviewRenderer::printFlatPreview(image, gradient, pdHorizontal);

    std::vector<int> widths(10, 0);
    for (int x = 0; x < image.width(); ++x) {
        int slot = -1;
        // The match is exact. A blended or unpainted column leaves slot at -1, and the assertion
        // below stops the test before -1 is used as an index.
        for (int s = 0; s < 10; ++s)
            if (image.pixel(x, 5) == paletteRgb(10 + s))
                slot = s;
        ASSERT_GE(slot, 0) << "column " << x;
        ++widths[size_t(slot)];
        EXPECT_EQ(image.pixel(x, 28), image.pixel(x, 0)) << "every row copies the first";
    }
    for (int s = 0; s < 10; ++s)
        EXPECT_TRUE(widths[size_t(s)] == 34 || widths[size_t(s)] == 35) << "slot " << s << ": " << widths[size_t(s)];
    // The two edges are checked on their own because rounding errors would show up there, as a
    // strip after the last band or a shifted first one.
    EXPECT_EQ(image.pixel(343, 0), paletteRgb(19));
    EXPECT_EQ(image.pixel(0, 0), paletteRgb(10));
}

TEST(GradientPreviewRendererTest, AutomaticSlotsGetBarsInTurnWhiteAndBlack)
{
    struct TCase {
        std::vector<int32_t> slotList;
        std::vector<int> barSlots; // automatic slots, in order
    };
    const TCase cases[] = {
        {{0, 10, 20, -1, -1, 50, 60, 70, 80, 90}, {3, 4}},
        {{0, -1, 20, -1, 40, 50, 60, 70, 80, 90}, {1, 3}}, // a key slot between them does not count
    };
    for (const TCase &c : cases) {
        TGradient gradient(fctIndexedColor);
        fillGradient(gradient, c.slotList);
        QImage image = blankImage(100, 20);
        TGradientPreviewRenderer::printFlatPreview(image, gradient, pdHorizontal);
        // The bar colour follows the count of automatic slots, not the slot number. In the second
        // case slots 1 and 3 are both odd, yet the first gets white and the other black.
        const QRgb expected[] = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
        for (std::size_t n = 0; n < c.barSlots.size(); ++n) {
            // Ten slots on 100 columns are ten columns wide each, so slot 3 covers columns 30 to
            // 39 and is probed at 3 * 10 + 5 = 35.
            const int middle = c.barSlots[n] * 10 + 5;
            for (int y = 17; y < 20; ++y)
                EXPECT_EQ(image.pixel(middle, y), expected[n % 2]) << "bar of slot " << c.barSlots[n] << " row " << y;
            EXPECT_NE(image.pixel(middle, 16), expected[n % 2]) << "the bar is three rows high";
        }
        // Key slots have no bar (the band keeps its colour at the bottom).
        EXPECT_EQ(image.pixel(5, 19), image.pixel(5, 0));
    }
}

TEST(GradientPreviewRendererTest, AGradientWithoutSlotsLeavesThePictureAsItWas)
{
    TGradient gradient(fctIndexedColor);
    QImage image = blankImage(40, 10);
    // QImage copies share their pixels until one of them is written to, so this copy keeps the old
    // picture even if a renderer call paints.
    const QImage before = image;
    TGradientPreviewRenderer::printFlatPreview(image, gradient, pdHorizontal);
    TGradientPreviewRenderer::printFlatPreview(image, gradient, pdVertical);
    TGradientPreviewRenderer::printHorizontalFlatPreviewWithIndicators(image, gradient, 0, 0);
    EXPECT_EQ(image, before);
    EXPECT_EQ(image.size(), QSize(40, 10));
}

TEST(GradientPreviewRendererTest, MarksShowWhereTheColoursSitAndOnlyForColoursInTheGradient)
{
    TGradient gradient(fctIndexedColor);
    fillGradient(gradient, {40, 41, 42, 43});
    QImage plain = blankImage(80, 20);
    TGradientPreviewRenderer::printFlatPreview(plain, gradient, pdHorizontal);

    // Neither 7 nor 8 is among the keys 40 to 43, so the result must equal the flat preview in
    // each pixel.
    QImage none = blankImage(80, 20);
    TGradientPreviewRenderer::printHorizontalFlatPreviewWithIndicators(none, gradient, 7, 8, 5);
    EXPECT_EQ(none, plain) << "colours that no slot holds get no mark";

    QImage marked = blankImage(80, 20);
    // Index 41 is the foreground and 43 the background. Each of the four slots is 80 / 4 = 20
    // columns wide, and a mark sits at the middle of its slot.
    TGradientPreviewRenderer::printHorizontalFlatPreviewWithIndicators(marked, gradient, 41, 43, 5);
    // Foreground at slot 1: x = trunc(80 * 1.5 / 4) = 30, a white triangle hanging from the top.
    EXPECT_EQ(marked.pixel(30, 2), qRgb(255, 255, 255));
    EXPECT_EQ(marked.pixel(30, 8), plain.pixel(30, 8)) << "the mark is 5 pixels high";
    // Background at slot 3: x = trunc(80 * 3.5 / 4) = 70, a black triangle standing on the bottom.
    EXPECT_EQ(marked.pixel(70, 17), qRgb(0, 0, 0));
    // With a height of 5 on 20 rows, the lower mark can reach from row 19 up to row 15, so row 10
    // must still show the band.
    EXPECT_EQ(marked.pixel(70, 10), plain.pixel(70, 10));
    EXPECT_EQ(marked.pixel(5, 10), plain.pixel(5, 10)) << "the rest stays the flat preview";
}

TEST(GradientPreviewRendererTest, PixelSizeGroupsColumnsAndVerticalPreviewsRunDown)
{
    TGradient gradient(fctIndexedColor);
    fillGradient(gradient, {1, 2, 3});
    QImage wide = blankImage(12, 4);
    // Position times slot count gives the slot: 0.4 * 3 = 1.2 is slot 1. The last position, 1,
    // gives 3, which is past the end and has to be held at slot 2.
    TGradientPreviewRenderer::renderPreview(wide, gradient, nullptr, pdHorizontal, TPoint(2, 2), false, 0);
    // Six gradient columns of two pixels: positions 0, .2, .4, .6, .8, 1 -> slots 0, 0, 1, 1, 2, 2.
    const int expected[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(wide.pixel(x, 3), paletteRgb(expected[x])) << "column " << x;

    QImage tall = blankImage(4, 3);
    // Three rows have the positions 0, 0.5 and 1, which give 0, 1.5 and 3, and so slots 0, 1 and,
    // held at the end, 2.
    TGradientPreviewRenderer::printFlatPreview(tall, gradient, pdVertical);
    EXPECT_EQ(tall.pixel(2, 0), paletteRgb(1));
    EXPECT_EQ(tall.pixel(2, 1), paletteRgb(2));
    EXPECT_EQ(tall.pixel(0, 2), paletteRgb(3));

    // A single gradient column shows the start instead of dividing by zero.
    QImage narrow = blankImage(1, 2);
    TGradientPreviewRenderer::renderPreview(narrow, gradient, nullptr, pdHorizontal, TPoint(1, 1), false, 0);
    EXPECT_EQ(narrow.pixel(0, 0), paletteRgb(1));
}

// --- list ----------------------------------------------------------------------------------------------

class FrameGradientListTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FEnvironment.isValid());
        initializeSharedGradientListFrame();
        FCollection = std::make_unique<TGradientCollection>(fctIndexedColor);
        for (const char *title : {"A", "B", "C", "D"}) {
            TGradient *gradient = FCollection->addGradient();
            gradient->title = QLatin1String(title);
            fillGradient(*gradient, {5, 6, 7});
        }
        // The selection is set before the list is initialized, because initialize takes it over
        // from the collection.
        FCollection->setSelectedGradient(FCollection->getGradient(1));
        FList = TFrameGradientList::getInstance();
        FList->resize(380, 300);
        FList->initialize(FCollection.get());
        FList->redrawList();
    }
    // The entries point to gradients of the collection, so the shared list is freed first, while
    // these gradients still exist.
    void TearDown() override
    {
        finalizeSharedGradientListFrame();
        FCollection.reset();
        WidgetTestFixture::TearDown();
    }
    QStringList titles() const
    {
        QStringList result;
        for (int32_t i = 0; i < FCollection->getCount(); ++i)
            result << FCollection->getGradient(i)->title;
        return result;
    }
    // The index follows the current order of the entries. After a move or redraw the same index
    // can return another widget.
    TFrameGradientListEntry *entry(int i) const { return FList->entries()[size_t(i)]; }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TGradientCollection> FCollection;
    // Not owned here. The pointer is dead once finalizeSharedGradientListFrame has run.
    TFrameGradientList *FList = nullptr;
};

TEST_F(FrameGradientListTest, TheSharedListIsMadeOnceAndFreedAtShutdown)
{
    EXPECT_EQ(TFrameGradientList::getInstance(), FList);
    EXPECT_EQ(FList->selectedGradient(), FCollection->getGradient(1)) << "initialize takes the collection's selection";
    ASSERT_EQ(FList->entries().size(), 4u);
    EXPECT_TRUE(entry(1)->selected());
    EXPECT_EQ(entry(1)->palette().color(QPalette::Window), selectionHighlightQColor());
    EXPECT_NE(entry(0)->palette().color(QPalette::Window), selectionHighlightQColor());
    EXPECT_EQ(entry(2)->y(), 2 * TFrameGradientListEntry::designHeight);

    // QPointer turns null when its object is deleted, which shows that the list was really
    // destroyed. FList itself must not be used after the next line.
    QPointer<TFrameGradientList> shared(FList);
    finalizeSharedGradientListFrame();
    EXPECT_TRUE(shared.isNull());
    // Asking for the instance after the shutdown makes a fresh, empty list. TearDown finalizes a
    // second time and so disposes of this one too.
    TFrameGradientList *again = TFrameGradientList::getInstance();
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(again->entries().empty());
}

TEST_F(FrameGradientListTest, DroppingAnEntryMovesItsGradientToTheTargetsPlace)
{
    entry(0)->dropEntry(entry(0));
    EXPECT_EQ(titles(), QStringList({"A", "B", "C", "D"})) << "dropping on itself changes nothing";
    EXPECT_FALSE(FList->move(entry(1), entry(1)));

    // The entry called is the target and the argument is the one dragged. Taking A out leaves B C
    // D, and putting it in at the target's old index 2 gives B C A D.
    entry(2)->dropEntry(entry(0));
    EXPECT_EQ(titles(), QStringList({"B", "C", "A", "D"}));
    // The rebuilt list shows the collection's order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(entry(i)->gradient(), FCollection->getGradient(i)) << i;

    // In the other direction the dragged gradient lands before the target: D goes to index 0 and
    // the rest move down by one.
    entry(0)->dropEntry(entry(3));
    EXPECT_EQ(titles(), QStringList({"D", "B", "C", "A"}));
}

TEST_F(FrameGradientListTest, ARebuildKeepsTheEntriesOfRemainingGradientsAndHidesTheSpareOne)
{
    // This copy keeps the widgets in their first order, A B C D, so the checks after the rebuild
    // can tell which widget went where.
    std::vector<TFrameGradientListEntry *> before = FList->entries();
    TGradient *removed = FCollection->getGradient(1);
    FCollection->removeGradient(removed);
    // The fixture had selected the gradient that was just removed, so the selection moves to one
    // that still exists before the list is redrawn.
    FList->setSelectedGradient(FCollection->getGradient(0));
    FList->redrawList();

    ASSERT_EQ(FList->entries().size(), 4u) << "entries are kept for reuse";
    EXPECT_EQ(entry(0), before[0]);
    EXPECT_EQ(entry(1), before[2]);
    EXPECT_EQ(entry(2), before[3]);
    EXPECT_EQ(entry(3), before[1]);
    // The list is not shown in this test, so isVisible would be false for each entry. isVisibleTo
    // asks whether the entry would show if the list did.
    EXPECT_FALSE(entry(3)->isVisibleTo(FList));
    EXPECT_EQ(entry(3)->gradient(), nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(entry(i)->isVisibleTo(FList));
        EXPECT_EQ(entry(i)->y(), i * TFrameGradientListEntry::designHeight);
    }

    // A new gradient takes the spare entry rather than a new one.
    TGradient *added = FCollection->addGradient();
    FList->redrawList();
    EXPECT_EQ(entry(3), before[1]);
    EXPECT_EQ(entry(3)->gradient(), added);

    // Releasing detaches and hides the entries but keeps the widgets in the list.
    FList->release();
    for (TFrameGradientListEntry *e : FList->entries()) {
        EXPECT_FALSE(e->isVisibleTo(FList));
        EXPECT_EQ(e->gradient(), nullptr);
    }
}

TEST_F(FrameGradientListTest, ClicksSelectAndDoubleClicksReachTheOwner)
{
    TGradient *selected = nullptr;
    TGradient *doubleClicked = nullptr;
    FList->setOnGradientSelectCallback(
        [&](TGradient *gradient, Qt::MouseButton, const TShiftState &) { selected = gradient; });
    FList->setOnGradientDoubleClickCallback([&](TGradient *gradient) { doubleClicked = gradient; });
    FList->show();

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 30), QPointF(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers at once, so the callback has run when the next line reads its result. The
    // event stays owned by this stack frame.
    QApplication::sendEvent(entry(3), &press);
    EXPECT_EQ(selected, FCollection->getGradient(3));
    EXPECT_EQ(FList->selectedGradient(), FCollection->getGradient(3));
    EXPECT_TRUE(entry(3)->selected());
    EXPECT_FALSE(entry(1)->selected());
    EXPECT_EQ(entry(3)->mouseStartDragY(), 30);
    EXPECT_EQ(doubleClicked, nullptr);

    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(100, 30), QPointF(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // No press precedes this event, so the double click has to select the entry by itself as well
    // as report it.
    QApplication::sendEvent(entry(2), &twice);
    EXPECT_EQ(doubleClicked, FCollection->getGradient(2));
    EXPECT_EQ(FList->getSelectedGradientEntry(), entry(2));
}

TEST_F(FrameGradientListTest, TheCyclingToggleNeedsARangeGradientAndTheTogglesNeedTheColourPlane)
{
    TGradient *range = FCollection->getGradient(0);
    TGradient *notRange = FCollection->getGradient(1);
    // 5, 9, 7 are not consecutive and so form no range, unlike the 5, 6, 7 that the fixture gives
    // the other gradients.
    fillGradient(*notRange, {5, 9, 7});
    ASSERT_TRUE(range->isRangeGradient());
    ASSERT_FALSE(notRange->isRangeGradient());
    FList->redrawList();

    // The click first checks the button, and the refusal must then undo that, leave the gradient
    // as it was and report one error.
    entry(1)->btnGradientColorCyclingEnabled->click();
    EXPECT_FALSE(entry(1)->btnGradientColorCyclingEnabled->isChecked()) << "released again";
    EXPECT_FALSE(notRange->cycleEnabled);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);

    entry(0)->btnGradientColorCyclingEnabled->click();
    EXPECT_TRUE(range->cycleEnabled);
    entry(0)->btnGradientColorCyclingEnabled->click();
    EXPECT_FALSE(range->cycleEnabled);
    // Multi-shade has no range condition, so the gradient refused above is accepted here. The
    // later count of 0 also shows that takeErrorCount resets what it returns.
    entry(1)->btnGradientEnabledForMultiShade->click();
    EXPECT_TRUE(notRange->multiShadeEnabled);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);

    TGradient alpha(fctAlpha);
    entry(2)->setGradient(&alpha);
    EXPECT_FALSE(entry(2)->btnGradientColorCyclingEnabled->isEnabled());
    EXPECT_FALSE(entry(2)->btnGradientEnabledForMultiShade->isEnabled());
    // Besides checking the empty state, this detaches the entry from the local alpha gradient
    // before that goes out of scope.
    entry(2)->setGradient(nullptr);
    EXPECT_FALSE(entry(2)->btnGradientEnabledForMultiShade->isEnabled());
}

TEST_F(FrameGradientListTest, DragScrollingStepsAtMostOncePerTimerTick)
{
    // Sixteen gradients at 56 pixels each make 896, far more than the list's height of 200, so
    // there is room to scroll to 120.
    for (int i = 0; i < 12; ++i)
        fillGradient(*FCollection->addGradient(), {1, 2});
    FList->resize(380, 200);
    FList->redrawList();
    FList->show();
    FList->setScrollPosition(120);
    ASSERT_EQ(FList->scrollPosition(), 120);

    FList->beginEntryDrag();
    TFrameGradientListEntry *top = entry(2); // top 112 - 120 = -8: the top-most visible
    FList->dragOverEntry(top);
    EXPECT_EQ(FList->scrollPosition(), 120) << "no step before the timer granted one";
    // The timer's handler is called directly, so the test decides when a tick happens and needs no
    // waiting. Each tick permits one step, here 60 pixels up from 120.
    FList->dragScrollTimerTimer();
    FList->dragOverEntry(top);
    EXPECT_EQ(FList->scrollPosition(), 60);
    FList->dragOverEntry(top);
    EXPECT_EQ(FList->scrollPosition(), 60) << "one step per tick";
    FList->endEntryDrag();
    EXPECT_FALSE(FList->dragScrollTimer->isActive());
}

} // namespace
