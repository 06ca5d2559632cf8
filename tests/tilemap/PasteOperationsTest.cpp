/*
 * Exercises pasting into a floating selection, from the program's own copied block as well as from
 * an image on the system clipboard, and inverting the pixel selection. The paste() helper wraps
 * execute() in one combined history step; the tests then read the floating definition, the pixel
 * selection and the overlay, which must agree on where the block lies. Undo has to bring back both
 * the pixels and the selection that the paste replaced. One test repeats the same paste while a
 * different allocation fails in each round.
 */
#include "AllocationFailure.h"
#include "ClipboardTestSupport.h"

#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/ProjectOverlays.h"
#include "painting/BitmapBrush.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/PasteOperations.h"

namespace {

class PasteOperationsTest : public ClipboardTestBase {
protected:
    // The main window's paste: one combined history step around the paste.
    static TPasteToFloatingSelectionOperation *paste(TProject &project, TFrameClipboard &clipboard,
                                                     const TRectangle &visibleArea, bool anonymizeLayers = false)
    {
        TOperationHistory &history = *project.operationHistory();
        // Opened before execute() because a paste over an existing floating block also writes that
        // block into its layer; both changes must end up in one undo step.
        history.openCombinedOperation();
        std::unique_ptr<TPasteToFloatingSelectionOperation> operation =
            TPasteToFloatingSelectionOperation::execute(project, clipboard, visibleArea, anonymizeLayers);
        // Taken before the move below empties the unique_ptr. The history owns the operation from
        // then on, so callers may read through this pointer but must not delete it.
        TPasteToFloatingSelectionOperation *result = operation.get();
        if (operation) {
            operation->applyEvents(appEventQueue(), false);
            history.append(std::move(operation));
        }
        // Runs for a null operation too, otherwise the history would stay open and swallow the
        // steps that follow.
        history.closeCombinedOperation();
        return result;
    }
    static TFloatingPixelDefinition &floating(TProject &project) { return *project.floatingPixelDefinition(); }
    static QImage solidImage(int32_t width, int32_t height, QRgb color)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(color);
        return image;
    }
};

TEST_F(PasteOperationsTest, BlockIsPlacedWhereItCameFromOrCentredOnTheView)
{
    struct Case {
        const char *name;
        int32_t targetWidth, targetHeight;
        TRectangle visible;
        bool foreign;
        TPoint expected;
    };
    // Rectangles are given as left, top, width, height. The first block fits at (5, 5) and stays
    // there. For the foreign image, the view from 100 to 150 has its centre at 125, and taking off
    // half of the 10 pixel image gives 120 on both axes.
    const Case cases[] = {
        {"same place in the project it came from", 100, 100, TRectangle::fromValues(0, 0, 100, 100), false, {5, 5}},
        // Too wide for (5, 5): x stays 0 (20 is not below 16), y = trunc(8 - 5).
        {"centred in a smaller project", 16, 16, TRectangle::fromValues(0, 0, 16, 16), false, {0, 3}},
        {"foreign image centred on the visible area", 400, 300, TRectangle::fromValues(100, 100, 50, 50), true,
         {120, 120}},
        // The visible area is clipped to the project first: centre (195, 145) - (5, 5).
        {"visible area reaching past the project", 200, 150, TRectangle::fromValues(190, 140, 100, 100), true,
         {190, 140}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new clipboard for each case, so a block copied in an earlier round cannot be pasted
        // instead of the foreign image.
        TFrameClipboard clipboard;
        if (c.foreign) {
            putOnSystemClipboard(solidImage(10, 10, qRgb(9, 9, 9)));
        } else {
            TProject &source = makeProject(100, 100, 1, 1);
            // The block is 20 wide and 10 high. It fits the 100 x 100 target at its old place, but
            // is wider than the 16 pixel target, which forces the centring case.
            selectRectangle(source, TRectangle::fromValues(5, 5, 20, 10));
            ASSERT_TRUE(clipboard.copySelectedPixels(source, false, false));
        }
        TProject &target = makeProject(c.targetWidth, c.targetHeight, 1, 1);
        TPasteToFloatingSelectionOperation *operation = paste(target, clipboard, c.visible);
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(floating(target).offset(), c.expected);
        EXPECT_TRUE(floating(target).createdByPaste());
        // The block's shape becomes the pixel selection, and the overlay shows it there.
        ASSERT_TRUE(target.pixelSelection()->active());
        // Two queries on the same pixel: the single value and the 1 x 1 rectangle must both report
        // it as selected.
        EXPECT_TRUE(target.pixelSelection()->map()->getValue(c.expected.x, c.expected.y));
        EXPECT_FALSE(target.pixelSelection()->map()->isEmpty(TRectangle::fromValues(c.expected, 1, 1)));
        // The pixel to the left must be outside the selection, which shows that the block begins
        // exactly here. With x = 0, as in the smaller project, there is no such pixel to ask for.
        if (c.expected.x > 0) {
            EXPECT_FALSE(target.pixelSelection()->map()->getValue(c.expected.x - 1, c.expected.y));
        }
        TFloatingPixelsOverlay *overlay = TFloatingSelectionUtils::floatingOverlay(target);
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->isSetUp());
        EXPECT_EQ(overlay->plainModeOffset(), c.expected);
    }
}

TEST_F(PasteOperationsTest, NothingToPasteLeavesTheHistoryAlone)
{
    TProject &project = makeProject(8, 8, 1, 1);
    // execute() is called without the paste() helper here, so nothing but execute() itself could
    // change this count.
    const int32_t steps = project.operationHistory()->getCount();
    TFrameClipboard clipboard;
    EXPECT_EQ(TPasteToFloatingSelectionOperation::execute(project, clipboard, project.getSizeAsRectangle(), false),
              nullptr);
    EXPECT_EQ(project.operationHistory()->getCount(), steps);
    EXPECT_FALSE(floating(project).isActive());
}

TEST_F(PasteOperationsTest, UndoRestoresTheReplacedSelectionAndRedoPastesTheSameBlock)
{
    TProject &project = makeProject(20, 20, 1, 1);
    putOnSystemClipboard(solidImage(4, 4, qRgb(200, 0, 0)));
    TFrameClipboard clipboard;
    // The old selection covers 15 to 16 and the pasted block 3 to 6 on both axes. They do not
    // overlap, so probing (15, 15) and (3, 3) tells which of the two is in force.
    selectRectangle(project, TRectangle::fromValues(15, 15, 2, 2));
    ASSERT_NE(paste(project, clipboard, TRectangle::fromValues(0, 0, 10, 10)), nullptr);
    // A 4 x 4 image centred in a 10 x 10 view starts at 5 - 2 = 3.
    EXPECT_EQ(floating(project).offset(), TPoint(3, 3));
    EXPECT_FALSE(project.pixelSelection()->map()->getValue(15, 15));

    // The clipboard changing in between has no say in a redo.
    putOnSystemClipboard(solidImage(7, 7, qRgb(0, 0, 200)));
    TOperationHistory &history = *project.operationHistory();
    history.undo();
    EXPECT_FALSE(floating(project).isActive());
    ASSERT_TRUE(project.pixelSelection()->active());
    EXPECT_TRUE(project.pixelSelection()->map()->getValue(15, 15));
    EXPECT_FALSE(project.pixelSelection()->map()->getValue(3, 3));
    // The overlay has to be taken down with the block, or the canvas would go on showing pixels
    // that are no longer floating.
    EXPECT_FALSE(TFloatingSelectionUtils::floatingOverlay(project)->isSetUp());

    history.redo();
    ASSERT_TRUE(floating(project).isActive());
    // A size of 4 x 4 proves that redo reuses the block kept by the operation; reading the
    // clipboard again would give 7 x 7.
    EXPECT_EQ(floating(project).size(), TPoint(4, 4));
    EXPECT_EQ(floating(project).offset(), TPoint(3, 3));
    EXPECT_FALSE(project.pixelSelection()->map()->getValue(15, 15));
}

TEST_F(PasteOperationsTest, PasteOverAFloatingBlockIsUndoneInOneStep)
{
    TProject &project = makeProject(12, 12, 1, 1);
    // A reference to the live layer pixels, so later reads see what the pastes and the undo did;
    // the copy on the next line holds the starting state.
    const TFrame &frame = colorFrame(*project.getLayerStack().getActiveLayer(), 1);
    TFrame before(frame);
    TFrameClipboard clipboard;
    putOnSystemClipboard(solidImage(3, 3, qRgb(250, 0, 0)));
    ASSERT_NE(paste(project, clipboard, TRectangle::fromValues(0, 0, 6, 6)), nullptr);
    // The centre of the 6 pixel view is 3, and 3 - 1.5 truncates to 1. The block covers 1 to 3,
    // which is why pixel (2, 2) is probed below.
    ASSERT_EQ(floating(project).offset(), TPoint(1, 1));
    const int32_t stepsAfterFirst = project.operationHistory()->getCount();

    putOnSystemClipboard(solidImage(2, 2, qRgb(0, 250, 0)));
    ASSERT_NE(paste(project, clipboard, TRectangle::fromValues(6, 6, 6, 6)), nullptr);
    // The first block went into the layer, in the same step as the second paste.
    EXPECT_EQ(project.operationHistory()->getCount(), stepsAfterFirst + 1);
    EXPECT_NE(frame.getPixel(2, 2), before.getPixel(2, 2));
    // The second view runs from 6 to 12 with its centre at 9, less half of the 2 pixel image.
    EXPECT_EQ(floating(project).offset(), TPoint(8, 8));

    project.operationHistory()->undo();
    EXPECT_EQ(frame.getPixel(2, 2), before.getPixel(2, 2));
    EXPECT_TRUE(frame.equals(before));
    // One undo does two things: it removes the second block and lifts the first one out of the
    // layer, floating again at its old place.
    ASSERT_TRUE(floating(project).isActive());
    EXPECT_EQ(floating(project).offset(), TPoint(1, 1));
    EXPECT_EQ(floating(project).size(), TPoint(3, 3));
}

TEST_F(PasteOperationsTest, FramesOfTheBlockFollowTheActiveFrameAndWrap)
{
    TBitmapBrush brush;
    // Three frames, so that starting at frame 5 of a 6 frame project runs past the end.
    ASSERT_TRUE(brush.resize(2, 2, 3, TPlaneTypeSet{fctIndexedColor}));
    TFrameClipboard clipboard;
    ASSERT_TRUE(clipboard.copyFrames(brush));
    TProject &project = makeProject(8, 8, 6, 1);
    // Must be set before the paste, which takes its start frame from the active one.
    project.setActiveFrameIndex(5);
    TPasteToFloatingSelectionOperation *operation = paste(project, clipboard, project.getSizeAsRectangle());
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->projectStartFrame(), 5);
    const TFloatingPixelData &data = *floating(project).pixelData();
    // Block frames count from 1 and map to start + index - 1, wrapping after frame 6: 1 gives 5, 2
    // gives 6, and 3 would give 7 and becomes 1.
    EXPECT_EQ(data.getProjectFrameIndex(1), 5);
    EXPECT_EQ(data.getProjectFrameIndex(2), 6);
    EXPECT_EQ(data.getProjectFrameIndex(3), 1);
    // This index belongs to the block, not the project: block frame 1 is the one lying on active
    // project frame 5.
    EXPECT_EQ(data.activeFrameIndex(), 1);
}

TEST_F(PasteOperationsTest, AlphaBlockLosesItsAlphaInAProjectWithout)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(200, 100, 50, 128));
    putOnSystemClipboard(image);
    TFrameClipboard clipboard;
    TProject &project = makeProject(8, 8, 1, 1);
    ASSERT_FALSE(project.isAlphaEnabled());
    ASSERT_NE(paste(project, clipboard, project.getSizeAsRectangle()), nullptr);
    const TFloatingPixelData &data = *floating(project).pixelData();
    // Alpha must be gone in two places, the set of planes the block declares and the planes that
    // its layer really stores.
    EXPECT_FALSE(data.enabledFramePlanes().contains(fctAlpha));
    const TFloatingPixelLayer &layer = *data.layers().front();
    const TFramePlanes &planes = *layer.frameProvider()->getSourceFramePlanes();
    EXPECT_FALSE(planes.contains(fctAlpha));
    // The pixel of zero alpha carries the block's transparent colour.
    const int32_t transparent = layer.frameProvider()->getTransparentColorIndex();
    // -1 stands for no transparent colour. The comparisons below mean nothing without a real
    // index, hence the fatal check.
    ASSERT_NE(transparent, -1);
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 1)->getPixel(0, 0), transparent);
    // Half transparent is not transparent: with alpha 128 the pixel has to keep a colour of its
    // own.
    EXPECT_NE(planes.getFrame(fctIndexedColor, 1)->getPixel(1, 0), transparent);
}

// A block of two layers pasted into a project with alpha gets an alpha plane on the way in; with
// every allocation of the paste failing in turn, a block that lands has every layer's frames, and
// a paste that cannot be made leaves the project as it was.
TEST_F(PasteOperationsTest, PasteIntoAProjectWithAlphaLandsWholeOrNotAtAll)
{
    TProject &source = makeProject(6, 4, 2, 2);
    selectRectangle(source, TRectangle::fromValues(1, 1, 3, 2));
    TFrameClipboard clipboard;
    ASSERT_TRUE(clipboard.copySelectedPixels(source, false, false));
    // Flattens the pixels of each layer, frame and plane into one list, so a single comparison
    // shows whether the project changed at all.
    auto layerPixels = [](TProject &project) {
        std::vector<uint8_t> pixels;
        for (const auto &layer : project.getLayerStack().layers())
            for (int32_t f = 1; f <= project.getFrameCount(); ++f)
                for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
                    const TFrame *frame = layer->framePlanes()->getFrame(type, f);
                    // The null test guards the inner loop as well: for a plane that the layer does
                    // not have, the body never runs and nothing is added.
                    for (int32_t y = 0; frame && y < frame->height(); ++y)
                        for (int32_t x = 0; x < frame->width(); ++x)
                            pixels.push_back(frame->getPixel(x, y));
                }
        return pixels;
    };

    TAllocationFailure failure;
    int32_t refusals = 0;
    // No upper bound here: n grows until the paste finishes without reaching allocation n. That
    // last round is an undisturbed paste and must succeed.
    for (int32_t n = 0;; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
        // The project and its snapshot are made outside failure.run(), so the counted allocations
        // are those of the paste alone.
        TProject &target = makeProject(8, 8, 2, 2, true);
        const std::vector<uint8_t> before = layerPixels(target);
        dialogs().clearCalls();
        TPasteToFloatingSelectionOperation *operation = nullptr;
        const bool reached = failure.run(n, [&] { operation = paste(target, clipboard, target.getSizeAsRectangle()); });
        EXPECT_LE(dialogs().callCount(TScriptedDialogService::ckMessageDlg), 1u);
        if (!reached) {
            ASSERT_NE(operation, nullptr);
        }
        // The block counts as landed only when pasted() says so. Then no layer may lack its alpha
        // plane or its frames, even if an allocation failed on the way.
        if (operation && operation->pasted()) {
            const TFloatingPixelData &data = *floating(target).pixelData();
            EXPECT_TRUE(data.enabledFramePlanes().contains(fctAlpha));
            ASSERT_EQ(data.layers().size(), 2u);
            EXPECT_EQ(data.frameCount(), 1);
            for (const auto &layer : data.layers()) {
                const TFramePlanes &planes = *layer->frameProvider()->getSourceFramePlanes();
                EXPECT_TRUE(planes.contains(fctAlpha));
                // The planes must match the block's own frame count and the 3 x 2 selection, not
                // the two frames and 8 x 8 size of the target.
                EXPECT_EQ(planes.frameCount(), data.frameCount());
                EXPECT_EQ(planes.width(), 3);
                EXPECT_EQ(planes.height(), 2);
            }
        } else if (!operation) {
            ++refusals;
            // A paste refused for want of memory says so.
            EXPECT_EQ(dialogs().callCount(TScriptedDialogService::ckMessageDlg), 1u);
            EXPECT_FALSE(floating(target).isActive());
            EXPECT_EQ(layerPixels(target), before);
        }
        dropProjects();
        if (!reached)
            break;
    }
    // Without at least one refusal the injected failures never stopped a paste, and the checks in
    // the branch above would have proved nothing.
    EXPECT_GT(refusals, 0);
}

TEST_F(PasteOperationsTest, InvertingIsItsOwnUndo)
{
    struct Case {
        const char *name;
        TRectangle selected; // empty: no selection
        bool activeAfter;
    };
    const Case cases[] = {
        {"full selection switches off", TRectangle::fromValues(0, 0, 6, 4), false},
        {"part selection", TRectangle::fromValues(1, 1, 2, 2), true},
        {"no selection selects everything", TRectangle::emptyRectangle(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = makeProject(6, 4, 1, 1);
        if (!c.selected.isEmpty())
            selectRectangle(project, c.selected);
        const bool wasActive = project.pixelSelection()->active();
        auto operation = std::make_unique<TPixelSelectionInvertOperation>(project.operationHistory(), QString());
        // Kept so that redo() can be called directly after the undo; the history still holds the
        // undone operation at that point.
        TPixelSelectionInvertOperation *raw = operation.get();
        project.operationHistory()->append(std::move(operation));
        TPixelSelectionInvertOperation::invertPixelSelection(project);
        EXPECT_EQ(project.pixelSelection()->active(), c.activeAfter);
        if (c.activeAfter) {
            // Pixel (1, 1) lies inside both given selections, so inverting clears it; with no
            // selection at the start, inverting selects it.
            EXPECT_EQ(project.pixelSelection()->map()->getValue(1, 1), c.selected.isEmpty());
        }

        project.operationHistory()->undo();
        ASSERT_EQ(project.pixelSelection()->active(), wasActive);
        if (wasActive) {
            EXPECT_TRUE(project.pixelSelection()->map()->getValue(1, 1));
            // Pixel (0, 0) was selected only in the full case, where left is 0; the part selection
            // starts at 1. This catches an undo that selects too much.
            EXPECT_EQ(project.pixelSelection()->map()->getValue(0, 0), c.selected.left == 0);
        }
        ASSERT_TRUE(raw->redo());
        EXPECT_EQ(project.pixelSelection()->active(), c.activeAfter);

        // The refresh after undo and redo covers the overlays and the selection.
        TProcessedOperationUiConnector connector(&project);
        connector.classify(*raw);
        EXPECT_TRUE(connector.uiUpdateElements().contains(ueCanvasOverlaysChanged));
        EXPECT_TRUE(connector.uiUpdateElements().contains(uePixelSelectionChanged));
    }
}

} // namespace
