#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "history/SelectionUtils.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "history/FrameModificationProcessing.h"
#include "HistoryTestSupport.h"
#include "LayerTestLayout.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QDir>
#include <QStringList>

#include <memory>

namespace {

constexpr int32_t projectWidth = 8;
constexpr int32_t projectHeight = 5;

// Counts the selection-changed updates.
class TSelectionUpdateCounter : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TUiUpdateEvent *>(&event) != nullptr; }
    void process(TAppEvent &event) override
    {
        if (static_cast<TUiUpdateEvent &>(event).elements().contains(uePixelSelectionChanged))
            ++count;
    }
    int count = 0;
};

class SelectionUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        FProject = createHistoryTestProject(1, 1, projectWidth, projectHeight, false);
        ASSERT_TRUE(FProject);
        FCounter = static_cast<TSelectionUpdateCounter *>(
            appEventQueue().addHandler(std::make_unique<TSelectionUpdateCounter>()));
    }
    void TearDown() override
    {
        appEventQueue().removeHandler(FCounter);
        FProject.reset();
    }

    TOperationHistory &history() { return *FProject->operationHistory(); }
    void select(std::initializer_list<TPoint> pixels)
    {
        ASSERT_TRUE(FProject->enablePixelSelection(true));
        FProject->pixelSelection()->map()->clear();
        for (TPoint p : pixels)
            FProject->pixelSelection()->map()->setValue(p.x, p.y);
        FProject->backupPixelSelection();
    }
    // "off", or one character per pixel.
    QByteArray selectionState() const
    {
        if (!FProject->isPixelSelectionEnabled())
            return "off";
        QByteArray text;
        const TBooleanMap &map = *FProject->pixelSelection()->map();
        for (int32_t y = 0; y < projectHeight; ++y) {
            for (int32_t x = 0; x < projectWidth; ++x)
                text.append(map.getValue(x, y) ? '#' : '.');
            text.append('\n');
        }
        return text;
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    TSelectionUpdateCounter *FCounter = nullptr; // owned by the event queue
};

// Removing is one undo step that brings back exactly the selection, also pixels far apart, and
// redo removes it again.
TEST_F(SelectionUtilsTest, RemoveIsOneUndoStep)
{
    select({{1, 1}, {6, 3}, {2, 4}});
    const QByteArray before = selectionState();
    const int32_t position = history().getPosition();

    EXPECT_TRUE(TSelectionUtils::removeSelection(*FProject));
    EXPECT_EQ(selectionState(), "off");
    EXPECT_EQ(FProject->pixelSelection()->map(), nullptr);
    EXPECT_EQ(history().getPosition(), position + 1);
    EXPECT_EQ(FCounter->count, 1);

    history().undo();
    EXPECT_EQ(selectionState(), before);
    history().redo();
    EXPECT_EQ(selectionState(), "off");
}

// An empty but active selection and an inactive one (no map at all): nothing to record, the
// update goes out either way.
TEST_F(SelectionUtilsTest, EmptyOrInactiveSelection)
{
    select({});
    ASSERT_NE(selectionState(), "off");
    EXPECT_TRUE(TSelectionUtils::removeSelection(*FProject));
    EXPECT_EQ(selectionState(), "off");
    EXPECT_EQ(FCounter->count, 1);

    FProject->pixelSelection()->reset();
    ASSERT_EQ(FProject->pixelSelection()->map(), nullptr);
    EXPECT_TRUE(TSelectionUtils::removeSelection(*FProject));
    EXPECT_EQ(selectionState(), "off");
    EXPECT_EQ(FCounter->count, 2);
}

// When the undo record cannot be written the selection stays: it is never lost without a way back.
TEST_F(SelectionUtilsTest, UnwritableUndoDataKeepsTheSelection)
{
    select({{3, 2}, {4, 2}});
    const QByteArray before = selectionState();
    const int32_t count = history().getCount();
    // The data file names of the next operations (the bracket and the record) are taken by
    // folders.
    QStringList blocked;
    for (uint32_t next = 1; next <= 2; ++next) {
        blocked << QDir(history().saveDirectory())
                       .filePath(QStringLiteral("kl_undo_%1.$$$").arg(TProcessedOperation::lastFileNumber() + next));
        ASSERT_TRUE(QDir().mkpath(blocked.back()));
    }

    EXPECT_FALSE(TSelectionUtils::removeSelection(*FProject));
    for (const QString &folder : blocked)
        QDir(folder).removeRecursively();
    EXPECT_EQ(selectionState(), before);
    EXPECT_EQ(history().getCount(), count);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
}

// --- selection by transparency ------------------------------------------------------------------

// A 4 x 4 project: group G holding layers a and b, and layer c outside it, one frame each. Every
// layer has transparent colour 0; its other pixels are drawn from a picture ('#' = colour 5).
class SelectByTransparencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        FProject = createLayoutProject(QStringLiteral("G a:G* b:G c"), 1);
        ASSERT_TRUE(FProject);
        TProjectLayerStack &stack = FProject->getLayerStack();
        group = stack.layerAt(0);
        a = stack.layerAt(1);
        b = stack.layerAt(2);
        c = stack.layerAt(3);
        ASSERT_EQ(group->layerType(), TProjectLayer::ltGroup);
        for (TProjectLayer *layer : {group, a, b, c})
            layer->setVisible(true);
        paint(*a, {"##..", "##..", "....", "...."});
        paint(*b, {"....", ".##.", ".##.", "...."});
        paint(*c, {"#...", "....", "....", "...#"});
        FProject->setActiveFrameIndex(1);
        FCounter = static_cast<TSelectionUpdateCounter *>(
            appEventQueue().addHandler(std::make_unique<TSelectionUpdateCounter>()));
    }
    void TearDown() override
    {
        appEventQueue().removeHandler(FCounter);
        FProject.reset();
    }

    static void paint(TProjectLayer &layer, std::initializer_list<const char *> rows)
    {
        layer.setTransparentColor(0);
        TFrame *frame = layer.framePlanes()->getFrame(fctIndexedColor, 1);
        int32_t y = 0;
        for (const char *row : rows) {
            for (int32_t x = 0; x < 4; ++x)
                frame->setPixel(x, y, row[x] == '#' ? 5 : 0);
            ++y;
        }
    }
    void select(const QByteArray &rows)
    {
        ASSERT_TRUE(FProject->enablePixelSelection(true));
        TBooleanMap &map = *FProject->pixelSelection()->map();
        map.clear();
        for (int32_t i = 0; i < rows.size(); ++i)
            if (rows[i] == '#')
                map.setValue(i % 4, i / 4);
        FProject->backupPixelSelection();
    }
    QByteArray selection() const
    {
        if (!FProject->isPixelSelectionEnabled())
            return "off";
        QByteArray text;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                text.append(FProject->pixelSelection()->map()->getValue(x, y) ? '#' : '.');
        return text;
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    TProjectLayer *group = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
    TSelectionUpdateCounter *FCounter = nullptr; // owned by the event queue
};

TEST_F(SelectByTransparencyTest, ModesCombineTheLayersPixels)
{
    struct TCase {
        const char *name;
        const char *before; // nullptr: selection off
        char layer;         // 'G' the group, else a, b or c
        TSelectionModificationMode mode;
        const char *after;
    };
    const TCase cases[] = {
        {"setFromLayer", "################", 'a', smmSet, "##..##.........."},
        {"setSwitchesOn", nullptr, 'c', smmSet, "#..............#"},
        {"addGroupIsTheUnion", "...............#", 'G', smmAdd, "##..###..##....#"},
        {"removeGroupRemovesTheUnion", "################", 'G', smmRemove, "..##...##..#####"},
        {"andWithGroupIntersectsEveryChild", "################", 'G', smmAnd, ".....#.........."},
        {"andWithLayer", "#.#.#.#.#.#.#.#.", 'a', smmAnd, "#...#..........."},
        {"groupLeavesOutsideLayers", "................", 'G', smmSet, "##..###..##....."},
    };
    for (const TCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.before)
            select(testCase.before);
        else
            FProject->pixelSelection()->reset();
        TProjectLayer *layer = testCase.layer == 'G' ? group : testCase.layer == 'a' ? a : testCase.layer == 'b' ? b : c;
        TSelectionUtils::selectByTransparency(*FProject, *layer, testCase.mode);
        EXPECT_EQ(selection(), testCase.after);
    }
}

TEST_F(SelectByTransparencyTest, HiddenChildrenAndOpaqueLayers)
{
    // A hidden child of the group takes no part.
    b->setVisible(false);
    select("................");
    TSelectionUtils::selectByTransparency(*FProject, *group, smmAdd);
    EXPECT_EQ(selection(), "##..##..........");

    // A layer without transparent colour (and no alpha) leaves the work mask as it was: cleared
    // for the first layer, so "and" empties the selection and "set" leaves it empty but on.
    c->setTransparentColor(-1);
    select("################");
    TSelectionUtils::selectByTransparency(*FProject, *c, smmAnd);
    EXPECT_EQ(selection(), "................");
    TSelectionUtils::selectByTransparency(*FProject, *c, smmSet);
    EXPECT_EQ(selection(), "................");

    // A layer whose pixels are all transparent gives an empty but enabled selection.
    paint(*a, {"....", "....", "....", "...."});
    FProject->pixelSelection()->reset();
    TSelectionUtils::selectByTransparency(*FProject, *a, smmSet);
    EXPECT_EQ(selection(), "................");
}

TEST_F(SelectByTransparencyTest, AlphaProjectsUseTheAlphaPlane)
{
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    TFrame *alpha = a->framePlanes()->getFrame(fctAlpha, 1);
    ASSERT_NE(alpha, nullptr);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            alpha->setPixel(x, y, x == y ? 200 : 0);
    select("................");
    TSelectionUtils::selectByTransparency(*FProject, *a, smmSet);
    EXPECT_EQ(selection(), "#....#....#....#");
}

// The user's version: one undo step, the stencil cleared, the overlays told.
TEST_F(SelectByTransparencyTest, UserVersionIsUndoable)
{
    select("...............#");
    FProject->operationHistory()->clear();
    FProject->stencil()->setStencil(3);
    ASSERT_TRUE(FProject->stencil()->isEnabled(true));

    TSelectionUtilsUI::selectByTransparency(*FProject, *c, smmAdd);
    EXPECT_EQ(selection(), "#..............#");
    EXPECT_FALSE(FProject->stencil()->isEnabled(true));
    EXPECT_EQ(FCounter->count, 1);
    // The backup follows the new selection, so the next tool starts from it.
    EXPECT_TRUE(FProject->pixelSelection()->mapBackup()->equalsOther(*FProject->pixelSelection()->map()));

    FProject->operationHistory()->undo();
    EXPECT_EQ(selection(), "...............#");
}

// --- reduce to the pattern cell -------------------------------------------------------------------

TEST_F(SelectionUtilsTest, ReduceToMainPatternOnlyWhilePatternDrawing)
{
    bool patternDrawing = false;
    TCanvasDrawingProcessorHooks hooks;
    hooks.patternDrawingEnabled = [&](TProject &) { return patternDrawing; };
    hooks.applyPatternRepeat = [](TProject &, TFrame *, TFrame *, TBooleanMap *, const TRectangle &) {};
    registerCanvasDrawingProcessorHooks(hooks);
    // Cells of 4 x 5 pixels, side by side.
    TSelectionUtils::registerPatternAreaLookup([](TProject &, TPoint position) {
        return TRectangle::fromValues(position.x / 4 * 4, 0, 4, 5);
    });

    select({{1, 1}, {5, 2}, {6, 4}});
    const QByteArray before = selectionState();
    TSelectionUtils::reduceSelectionToMainPattern(*FProject, TFloatPoint{5.9, 2.5});
    EXPECT_EQ(selectionState(), before);

    patternDrawing = true;
    const int32_t position = history().getPosition();
    // 5.9 is cut to 5: the cell on the right.
    TSelectionUtils::reduceSelectionToMainPattern(*FProject, TFloatPoint{5.9, 2.5});
    EXPECT_EQ(selectionState(), "........\n........\n.....#..\n........\n......#.\n");
    EXPECT_EQ(history().getPosition(), position + 1);
    EXPECT_TRUE(FProject->pixelSelection()->mapBackup()->equalsOther(*FProject->pixelSelection()->map()));
    history().undo();
    EXPECT_EQ(selectionState(), before);

    TSelectionUtils::registerPatternAreaLookup({});
    registerCanvasDrawingProcessorHooks({});
}

// The 1-bit bitmap conversion goes both ways through the selection's bit order.
TEST_F(SelectionUtilsTest, OneBitBitmapRoundTrip)
{
    select({{0, 0}, {7, 4}, {3, 2}});
    const QImage bitmap = TSelectionUtils::selectionTo1BppBitmap(*FProject->pixelSelection()->map());
    ASSERT_EQ(bitmap.format(), QImage::Format_Mono);
    ASSERT_EQ(bitmap.size(), QSize(projectWidth, projectHeight));
    EXPECT_EQ(bitmap.constScanLine(0)[0], 0x80);
    EXPECT_EQ(bitmap.constScanLine(4)[0], 0x01);

    TBooleanMap copy;
    copy.resize(projectWidth, projectHeight, false);
    EXPECT_TRUE(TSelectionUtils::fillSelectionFrom1BppBitmap(copy, bitmap));
    EXPECT_TRUE(copy.equalsOther(*FProject->pixelSelection()->map()));
    EXPECT_FALSE(TSelectionUtils::fillSelectionFrom1BppBitmap(copy, bitmap.convertToFormat(QImage::Format_RGB32)));
}

} // namespace
