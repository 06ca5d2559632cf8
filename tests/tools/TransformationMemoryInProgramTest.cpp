// The transforming tools in the running program when memory runs out: the map of a brush resize,
// a brush bend or a drag of a four-point transformation's handles, and the result a finish or a
// stamp puts down. The tool says so, nothing the user made is lost, and what is shown stays what
// the tool will put down.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../CanvasPixels.h"
#include "../ProgramFixture.h"
#include "ToolProgramTest.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include "canvas/ui/DrawingAreaFrame.h"
#include "core/MemoryAllocationHook.h"
#include "core/ShortCut.h"
#include "fileio/BrushContainer.h"
#include "image/TransformationMap.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "painting/BitmapBrush.h"
#include "shell/KeyboardShortcuts.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tools/BrushBendTool.h"
#include "tools/BrushResizeTool.h"
#include "tools/FourPointPixelTransformationTools.h"
#include "tools/ui/DlgToolOptions.h"
#include "tools/ui/Toolbox.h"

namespace {


// Refuses every block of the given sizes while it lives, as memory that is not there would: the
// map of a transformation of those shapes, and nothing else a tool needs on the way.
class TRefusedBlockSizes {
public:
    explicit TRefusedBlockSizes(std::set<int64_t> bytes)
    {
        sizes() = std::move(bytes);
        refusals() = 0;
        setMemoryAllocationHookForTesting(refuse);
    }
    ~TRefusedBlockSizes()
    {
        setMemoryAllocationHookForTesting(nullptr);
        sizes().clear();
    }
    TRefusedBlockSizes(const TRefusedBlockSizes &) = delete;
    TRefusedBlockSizes &operator=(const TRefusedBlockSizes &) = delete;

    static int32_t refused() { return refusals().load(); }

    // The bytes of the map of a result of width x height.
    static int64_t mapBytes(int32_t width, int32_t height)
    {
        return int64_t(width) * height * int64_t(sizeof(TTransFormationMapEntry));
    }

private:
    static std::set<int64_t> &sizes()
    {
        static std::set<int64_t> value;
        return value;
    }
    static std::atomic<int32_t> &refusals()
    {
        static std::atomic<int32_t> value{0};
        return value;
    }
    static bool refuse(int64_t bytes)
    {
        if (!sizes().count(bytes))
            return true;
        ++refusals();
        return false;
    }
};

// The active frame of the active layer, every plane.
struct TFrameCopy {
    std::vector<uint8_t> color;
    explicit TFrameCopy(TProject &project)
    {
        const TFrame &frame = activeColorFrame(project);
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                color.push_back(frame.getPixel(x, y));
    }
    bool operator==(const TFrameCopy &other) const { return color == other.color; }
};

class TransformationMemoryInProgramTest : public ToolProgramTest {
protected:
    void SetUp() override
    {
        ToolProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        FMemoryText = getTextValue(QStringLiteral("STRING_CONST.000D"));
        ASSERT_FALSE(FMemoryText.isEmpty());
    }

    // A mouse event over a point of the project (handles sit on pixel edges).
    static void mouseAtPoint(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, TFloatPoint point,
                             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        QWidget *box = view->paintBox();
        const QPointF at = paintBoxPositionOf(*view, point);
        QMouseEvent event(type, at, box->mapToGlobal(at), button, buttons, modifiers);
        QCoreApplication::sendEvent(box, &event);
    }
    static void moveTo(TPoint pixel, Qt::MouseButtons buttons = Qt::NoButton)
    {
        mouseAt(QEvent::MouseMove, Qt::NoButton, buttons, pixel);
    }
    static void press(TPoint pixel) { mouseAt(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, pixel); }
    static void release(TPoint pixel) { mouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, pixel); }
    // The brush picked up from the canvas with the rectangle pick-up: a picture brush.
    void pickUpBrush(TPoint from, TPoint to)
    {
        chooseTool(tlRectangularBrushPickup);
        if (HasFatalFailure())
            return;
        drag(from, to);
        letTimePass(1);
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_EQ(brush.brushType(), BtPicture);
        ASSERT_EQ(brush.getSizeAsPoint(), TPoint(to.x - from.x + 1, to.y - from.y + 1));
    }

    static TAbstractFourPointPixelTransformationTool *fourPointTool()
    {
        return dynamic_cast<TAbstractFourPointPixelTransformationTool *>(toolManager()->getActiveTool(true));
    }
    static TFloatPoint corner(TFourPointTransformation::THandleType handle)
    {
        return fourPointTool()->fourPointTransformationHandler().transformation().getPosition(handle);
    }
    // A corner handle dragged from where it is to the point, in one move or along several.
    static void dragHandle(TFourPointTransformation::THandleType handle, const std::vector<TFloatPoint> &path)
    {
        const TFloatPoint from = corner(handle);
        mouseAtPoint(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, from);
        mouseAtPoint(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
        for (const TFloatPoint point : path)
            mouseAtPoint(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, point);
        mouseAtPoint(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, path.back());
    }
    static void dragBottomRightHandle(const std::vector<TFloatPoint> &path)
    {
        dragHandle(TFourPointTransformation::hetBottomRight, path);
    }
    static TPoint mapSize()
    {
        const TTransFormationMap *map = fourPointTool()->transformationProvider()->getTransFormationMap();
        return TPoint(map->width(), map->height());
    }

    // Everything selected and turned into a free transformation whose bottom right corner is
    // dragged up and to the left.
    void startShrinkingTransformation()
    {
        run("miSelectAll");
        run("miFreeTransformSelection");
        ASSERT_NE(fourPointTool(), nullptr);
        const TFloatPoint from = corner(TFourPointTransformation::hetBottomRight);
        dragBottomRightHandle({TFloatPoint{from.Fx - 9, from.Fy - 5}});
        letTimePass(1);
    }

    TDlgToolOptions *toolOptions()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *found = dynamic_cast<TDlgToolOptions *>(window))
                return found;
        return nullptr;
    }

    QString FMemoryText;
};

// --- maps refused while dragging -----------------------------------------------------------------

// A resize of a picture brush dragged to sizes whose maps cannot be had: the preview keeps the
// last size that could be made, the release makes the brush that size and the tool says why,
// once.
TEST_F(TransformationMemoryInProgramTest, ABrushResizedBeyondTheMemoryForItsMap)
{
    TProject *project = openPattern(64, 48);
    ASSERT_NE(project, nullptr);
    pickUpBrush(TPoint(4, 4), TPoint(11, 9));
    chooseTool(tlResizeBrush);
    auto &tool = dynamic_cast<TBrushResizeTool &>(*toolManager()->getActiveTool(true));

    moveTo(TPoint(30, 20));
    press(TPoint(30, 20));
    // The press pins the brush's top-left; the drag sizes it from there.
    const TPoint topLeft = bitmapBrush()->getOrigin(TFloatPoint::from(30, 20), true);
    const auto sizeAt = [&](TPoint pixel) { return TPoint(pixel.x - topLeft.x + 1, pixel.y - topLeft.y + 1); };
    const TPoint good(topLeft.x + 11, topLeft.y + 9);
    moveTo(good, Qt::LeftButton);
    ASSERT_EQ(tool.transformationProvider()->getTransFormationMap()->width(), sizeAt(good).x);
    ASSERT_EQ(tool.transformationProvider()->getTransFormationMap()->height(), sizeAt(good).y);

    collectMessages();
    const std::vector<TPoint> beyond = {TPoint(topLeft.x + 30, topLeft.y + 20), TPoint(topLeft.x + 31, topLeft.y + 22)};
    {
        std::set<int64_t> refused;
        for (const TPoint pixel : beyond)
            refused.insert(TRefusedBlockSizes::mapBytes(sizeAt(pixel).x, sizeAt(pixel).y));
        TRefusedBlockSizes memory(refused);
        for (const TPoint pixel : beyond)
            moveTo(pixel, Qt::LeftButton);
        letTimePass(1);
        EXPECT_EQ(TRefusedBlockSizes::refused(), 2) << "each size beyond was asked for once";
        // Nothing opens while the button is held: a window then would take the release.
        EXPECT_TRUE(FMessages.isEmpty());
        const TTransFormationMap &map = *tool.transformationProvider()->getTransFormationMap();
        EXPECT_EQ(TPoint(map.width(), map.height()), sizeAt(good)) << "the preview keeps the last size made";
        EXPECT_EQ(tool.transformationProvider()->getEffectiveTargetArea().getSizeAsPoint(), sizeAt(good));
        release(beyond.back());
        letTimePass(1);
    }
    EXPECT_EQ(bitmapBrush()->getSizeAsPoint(), sizeAt(good));
    EXPECT_EQ(bitmapBrush()->brushType(), BtPicture);
    EXPECT_EQ(FMessages, QStringList{FMemoryText});
}

// A bend of a picture brush dragged beyond the memory for its map: the release bends the brush
// as far as the last bend that could be made, and the tool says why, once.
TEST_F(TransformationMemoryInProgramTest, ABrushBentBeyondTheMemoryForItsMap)
{
    TProject *project = openPattern(64, 48);
    ASSERT_NE(project, nullptr);
    pickUpBrush(TPoint(4, 4), TPoint(11, 9));
    const TPoint brushSize = bitmapBrush()->getSizeAsPoint();
    chooseTool(tlBendBrushHorizontal);
    auto &tool = dynamic_cast<TBrushBendTool &>(*toolManager()->getActiveTool(true));

    moveTo(TPoint(30, 20));
    press(TPoint(30, 20));
    // The press puts the pointer on the brush's centre; a drag along the row bends it sideways,
    // and the brush grows by the displacement.
    const TPoint centre(tool.overlayLockPosition().x + brushSize.x / 2, tool.overlayLockPosition().y + 2);
    moveTo(TPoint(centre.x + 3, centre.y), Qt::LeftButton);
    const int32_t goodWidth = brushSize.x + std::abs(tool.bendDelta().x);
    ASSERT_GT(goodWidth, brushSize.x);
    ASSERT_EQ(tool.transformationProvider()->getTransFormationMap()->width(), goodWidth);

    collectMessages();
    const std::vector<int32_t> shifts = {12, 14};
    {
        std::set<int64_t> refused;
        const int32_t deltaBefore = tool.bendDelta().x;
        for (const int32_t shift : shifts)
            refused.insert(TRefusedBlockSizes::mapBytes(goodWidth + shift - 3, brushSize.y));
        ASSERT_EQ(deltaBefore, 3);
        TRefusedBlockSizes memory(refused);
        for (const int32_t shift : shifts)
            moveTo(TPoint(centre.x + shift, centre.y), Qt::LeftButton);
        letTimePass(1);
        EXPECT_EQ(TRefusedBlockSizes::refused(), 2);
        EXPECT_TRUE(FMessages.isEmpty());
        EXPECT_EQ(tool.transformationProvider()->getTransFormationMap()->width(), goodWidth);
        EXPECT_EQ(tool.transformationProvider()->getEffectiveTargetArea().width, goodWidth);
        release(TPoint(centre.x + shifts.back(), centre.y));
        letTimePass(1);
    }
    EXPECT_EQ(bitmapBrush()->getSizeAsPoint(), TPoint(goodWidth, brushSize.y));
    EXPECT_EQ(FMessages, QStringList{FMemoryText});
}

// A handle of a four-point transformation of canvas pixels dragged so far that the map cannot be
// had: the quad goes back to the last shape that could be mapped (what the preview shows), the
// tool says why once the drag ends, and the finish puts down that shape.
TEST_F(TransformationMemoryInProgramTest, AFourPointHandleDraggedBeyondTheMemoryForItsMap)
{
    TProject *project = openPattern(32, 24);
    ASSERT_NE(project, nullptr);
    run("miSelectAll");
    run("miFreeTransformSelection");
    ASSERT_NE(fourPointTool(), nullptr);
    ASSERT_EQ(fourPointTool()->mode(), TAbstractPixelTransformationTool::tmTransform);
    const TFloatPoint start = corner(TFourPointTransformation::hetBottomRight);
    const TFloatPoint good{start.Fx + 4, start.Fy + 3};
    const std::vector<TFloatPoint> beyond = {{start.Fx + 16, start.Fy + 12}, {start.Fx + 18, start.Fy + 13}};

    // The sizes of the maps beyond, as a drag there with the memory makes them.
    std::set<int64_t> refused;
    for (const TFloatPoint point : beyond) {
        dragBottomRightHandle({point});
        ASSERT_EQ(corner(TFourPointTransformation::hetBottomRight).intPoint(false), point.intPoint(false))
            << "the handle follows the mouse";
        refused.insert(TRefusedBlockSizes::mapBytes(mapSize().x, mapSize().y));
    }
    dragBottomRightHandle({good});
    const TPoint goodSize = mapSize();
    ASSERT_EQ(refused.count(TRefusedBlockSizes::mapBytes(goodSize.x, goodSize.y)), 0u);

    collectMessages();
    {
        TRefusedBlockSizes memory(refused);
        dragBottomRightHandle(beyond);
        letTimePass(1);
        EXPECT_EQ(TRefusedBlockSizes::refused(), 2);
    }
    EXPECT_EQ(FMessages, QStringList{FMemoryText});
    EXPECT_EQ(corner(TFourPointTransformation::hetBottomRight).intPoint(false), good.intPoint(false))
        << "the quad is back at the last shape mapped";
    EXPECT_EQ(mapSize(), goodSize);

    TDlgToolOptions *options = toolOptions();
    ASSERT_NE(options, nullptr);
    QTest::mouseClick(options->btnFixateFloatingSelection, Qt::LeftButton);
    letTimePass(1);
    EXPECT_EQ(fourPointTool(), nullptr) << "the transformation ended";
    EXPECT_FALSE(project->isFloatingSelectionActive());
    EXPECT_EQ(FMessages, QStringList{FMemoryText});
}

// The send-to-container key during a four-point transformation of canvas pixels: the brush
// container gets the transformed pixels, a brush of the result's size. When that brush cannot be
// made (each allocation on the way failing in turn) the container gets nothing, the user is told
// why once, and the transformation goes on.
TEST_F(TransformationMemoryInProgramTest, SendingACanvasTransformationToTheBrushContainer)
{
    TKeyboardShortcuts &keys = *keyboardShortcuts();
    const TKeyboardShortcut send = keys.findByName(QStringLiteral("shortCutSendBrushToContainer"));
    ASSERT_GE(send.index, 0);
    constexpr uint16_t vkF9 = 0x78;
    keys.setShortCut(send.index, shortCutOfKey(vkF9, {}));
    {
        TMenuShortcutAdapter menu(*FForm->mainMenu());
        keys.storeToMenu(menu);
    }
    TProject *project = openPattern(32, 24);
    ASSERT_NE(project, nullptr);
    startShrinkingTransformation();
    ASSERT_FALSE(HasFatalFailure());
    const TPoint size = mapSize();
    ASSERT_LT(size.x, 32);

    // The brushes of the project's and the program's containers, by size.
    const auto brushSizes = [project] {
        std::vector<TPoint> sizes;
        for (TBrushContainer *container : {project->brushContainer(), globalBrushContainer()})
            for (int32_t i = 0; container && i < container->getNumberOfEntries(); ++i)
                if (const TBrushContainerEntry *entry = container->getEntry(i); entry && entry->brush)
                    sizes.push_back(entry->brush->getSizeAsPoint());
        return sizes;
    };
    const QStringList memoryTexts = {FMemoryText,
                                     getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.notEnoughMemory"))};
    TAllocationFailure failure;
    int32_t refusedAndSaid = 0;
    int32_t sent = 0;
    for (int32_t n = -1; n < 200; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        const std::vector<TPoint> before = brushSizes();
        collectMessages();
        const bool reached = failure.run(n, [] { canvasKey(Qt::Key_F9); });
        letTimePass(1);
        ASSERT_NE(fourPointTool(), nullptr);
        EXPECT_EQ(fourPointTool()->mode(), TAbstractPixelTransformationTool::tmTransform);
        std::vector<TPoint> after = brushSizes();
        if (after.size() == before.size()) {
            ASSERT_NE(n, -1) << "nothing was sent";
            EXPECT_EQ(after, before);
            ASSERT_EQ(FMessages.size(), 1);
            EXPECT_TRUE(memoryTexts.contains(FMessages.front())) << FMessages.front().toStdString();
            ++refusedAndSaid;
        } else {
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            // The one brush more is the result's.
            for (const TPoint &old : before) {
                const auto found = std::find(after.begin(), after.end(), old);
                ASSERT_NE(found, after.end());
                after.erase(found);
            }
            EXPECT_EQ(after.front(), size);
            ++sent;
        }
        if (!reached)
            break;
    }
    EXPECT_GT(refusedAndSaid, 0);
    EXPECT_GT(sent, 1);
    keys.setShortCut(send.index, scNone);
}

// --- results that cannot be made ----------------------------------------------------------------

// Finishing a transformation of canvas pixels with each allocation on the way failing in turn:
// either the result is placed as without a failure, or the tool says so and the lifted pixels
// wait on, to be placed or put back by a cancel; never a canvas with the pixels gone.
TEST_F(TransformationMemoryInProgramTest, FinishingACanvasTransformationWithoutTheMemoryForItsResult)
{
    TProject *project = openPattern(32, 24);
    ASSERT_NE(project, nullptr);
    TOperationHistory &history = *project->operationHistory();
    const int32_t base = history.getPosition();
    const TFrameCopy original(*project);
    const auto backToTheStart = [&] {
        while (history.getPosition() > base) {
            const int32_t position = history.getPosition();
            run("miUndo");
            ASSERT_LT(history.getPosition(), position);
        }
        ASSERT_TRUE(TFrameCopy(*project) == original);
    };
    TDlgToolOptions *options = toolOptions();
    ASSERT_NE(options, nullptr);

    startShrinkingTransformation();
    QTest::mouseClick(options->btnFixateFloatingSelection, Qt::LeftButton);
    letTimePass(1);
    ASSERT_EQ(fourPointTool(), nullptr);
    const TFrameCopy placed(*project);
    ASSERT_FALSE(placed == original) << "the finish changed the canvas";
    backToTheStart();

    TAllocationFailure failure;
    int32_t refusedAndSaid = 0;
    for (int32_t n = 0; n < 400; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        startShrinkingTransformation();
        ASSERT_NE(fourPointTool(), nullptr);
        collectMessages();
        const bool reached = failure.run(n, [&] {
            QTest::mouseClick(options->btnFixateFloatingSelection, Qt::LeftButton);
        });
        letTimePass(1);
        if (fourPointTool() != nullptr && fourPointTool()->mode() != TAbstractPixelTransformationTool::tmNone) {
            // Refused: said, nothing placed, the pixels still lifted; a cancel puts them back.
            EXPECT_EQ(FMessages, QStringList{FMemoryText});
            EXPECT_EQ(fourPointTool()->mode(), TAbstractPixelTransformationTool::tmTransform);
            EXPECT_TRUE(project->isFloatingSelectionActive());
            ++refusedAndSaid;
            QTest::mouseClick(options->btnCancelFloatingSelection, Qt::LeftButton);
            letTimePass(1);
            EXPECT_TRUE(fourPointTool() == nullptr ||
                        fourPointTool()->mode() == TAbstractPixelTransformationTool::tmNone)
                << "the cancel ended the transformation";
            EXPECT_FALSE(project->isFloatingSelectionActive());
            EXPECT_TRUE(TFrameCopy(*project) == original) << "the cancel put the pixels back";
        } else {
            EXPECT_TRUE(TFrameCopy(*project) == placed) << "placed in part";
            EXPECT_FALSE(project->isFloatingSelectionActive());
        }
        backToTheStart();
        if (HasFatalFailure() || !reached)
            break;
    }
    EXPECT_GT(refusedAndSaid, 0) << "the result's frames were among the allocations";
}

// An Alt drag inside the transformation stamps a copy of the result; without the memory for it
// nothing is placed, and the tool says so once for the drag.
TEST_F(TransformationMemoryInProgramTest, AStampWithoutTheMemoryForItsResult)
{
    TProject *project = openPattern(32, 24);
    ASSERT_NE(project, nullptr);
    TOperationHistory &history = *project->operationHistory();
    TDlgToolOptions *options = toolOptions();
    ASSERT_NE(options, nullptr);
    const int32_t base = history.getPosition();
    const TFrameCopy original(*project);
    const auto altKey = [](bool down) {
        TDrawingAreaFrame *view = mainCanvasView();
        QKeyEvent key(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Alt,
                      down ? Qt::AltModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(view->window(), &key);
    };

    TAllocationFailure failure;
    int32_t refusedAndSaid = 0;
    for (int32_t n = -1; n < 400; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        run("miSelectAll");
        run("miFreeTransformSelection");
        ASSERT_NE(fourPointTool(), nullptr);
        const TFloatPoint from = corner(TFourPointTransformation::hetBottomRight);
        dragBottomRightHandle({TFloatPoint{from.Fx - 9, from.Fy - 5}});
        letTimePass(1);
        const TFrameCopy lifted(*project);
        const int32_t position = history.getPosition();
        collectMessages();

        altKey(true);
        const TPoint inside(6, 6);
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, inside, Qt::AltModifier);
        mouseAt(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, inside, Qt::AltModifier);
        const bool reached = failure.run(n, [&] {
            mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, TPoint(inside.x + 3, inside.y + 2),
                    Qt::AltModifier);
        });
        mouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, TPoint(inside.x + 3, inside.y + 2),
                Qt::AltModifier);
        altKey(false);
        letTimePass(1);
        ASSERT_NE(fourPointTool(), nullptr) << "the stamp leaves the transformation running";
        if (TFrameCopy(*project) == lifted) {
            EXPECT_NE(n, -1) << "without a failure the stamp is placed";
            EXPECT_EQ(FMessages, QStringList{FMemoryText}) << "a stamp that placed nothing says why";
            ++refusedAndSaid;
        } else {
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            EXPECT_GT(history.getPosition(), position);
        }
        QTest::mouseClick(options->btnCancelFloatingSelection, Qt::LeftButton);
        letTimePass(1);
        while (history.getPosition() > base)
            run("miUndo");
        ASSERT_TRUE(TFrameCopy(*project) == original);
        if (n >= 0 && !reached)
            break;
    }
    EXPECT_GT(refusedAndSaid, 0);
}

// Finishing a four-point transformation of the brush without the memory for the new brush: the
// tool says so and the transformation waits on; the brush is as it was until a finish succeeds.
TEST_F(TransformationMemoryInProgramTest, FinishingABrushTransformationWithoutTheMemoryForTheBrush)
{
    TProject *project = openPattern(64, 48);
    ASSERT_NE(project, nullptr);
    pickUpBrush(TPoint(4, 4), TPoint(19, 15));
    const TPoint brushSize = bitmapBrush()->getSizeAsPoint();
    const auto startTransformation = [&] {
        chooseTool(tlFourPointBrushTransformation);
        moveTo(TPoint(30, 20));
        press(TPoint(30, 20));
        release(TPoint(30, 20));
        letTimePass(1);
        ASSERT_NE(fourPointTool(), nullptr);
        ASSERT_EQ(fourPointTool()->mode(), TAbstractPixelTransformationTool::tmTransform);
        const TFloatPoint from = corner(TFourPointTransformation::hetTopRight);
        dragHandle(TFourPointTransformation::hetTopRight, {TFloatPoint{from.Fx + 6, from.Fy - 4}});
        letTimePass(1);
    };

    startTransformation();
    canvasKey(Qt::Key_Return);
    letTimePass(1);
    const TPoint transformedSize = bitmapBrush()->getSizeAsPoint();
    ASSERT_NE(transformedSize, brushSize) << "the finish made the brush larger";
    pickUpBrush(TPoint(4, 4), TPoint(19, 15));

    TAllocationFailure failure;
    int32_t refusedAndSaid = 0;
    for (int32_t n = 0; n < 400; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        startTransformation();
        collectMessages();
        const bool reached = failure.run(n, [] { canvasKey(Qt::Key_Return); });
        letTimePass(1);
        if (fourPointTool() != nullptr) {
            EXPECT_EQ(FMessages, QStringList{FMemoryText});
            EXPECT_EQ(fourPointTool()->mode(), TAbstractPixelTransformationTool::tmTransform);
            EXPECT_EQ(bitmapBrush()->getSizeAsPoint(), brushSize);
            ++refusedAndSaid;
            canvasKey(Qt::Key_Escape);
            letTimePass(1);
            EXPECT_EQ(fourPointTool(), nullptr);
            EXPECT_EQ(bitmapBrush()->getSizeAsPoint(), brushSize);
        } else {
            EXPECT_EQ(bitmapBrush()->getSizeAsPoint(), transformedSize);
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            pickUpBrush(TPoint(4, 4), TPoint(19, 15));
        }
        if (HasFatalFailure() || !reached)
            break;
    }
    EXPECT_GT(refusedAndSaid, 0);
}

} // namespace
