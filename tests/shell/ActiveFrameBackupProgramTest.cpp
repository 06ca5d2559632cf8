// The active frame's backup as a user meets it: after a command, a tool or an undo that changed
// pixels of the project, a small stroke with the pencil on the active frame and its undo bring
// back exactly the frame from before the stroke. A backup left holding another layer's or frame's
// pixels would show here: the stroke's preview and its undo record are taken from it.

#include <gtest/gtest.h>

#include "../CanvasPixels.h"
#include "../ProgramFixture.h"

#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canvas/ui/DrawingAreaFrame.h"
#include "commands/ui/DlgLayerSettings.h"
#include "commands/ui/DlgLayers.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "painting/BitmapBrush.h"
#include "project/ui/FrameRangeAndLayerSelection.h"
#include "tilemap/TileMapEngine.h"
#include "tools/ui/Toolbox.h"

namespace {

constexpr int32_t projectWidth = 32;
// Whole tiles of the tile-map conversion's size.
constexpr int32_t projectHeight = 32;
// Not in any picture written here.
constexpr uint8_t ink = 200;

// Every layer and frame has pixels of its own: layer l, frame f holds 16 (l + 1) + 4 (f - 1) plus
// a small pattern, so that no two of them share a colour. Every fourth column is fully
// transparent where there is alpha.
uint8_t colorOf(int32_t layer, int32_t frame, int32_t x, int32_t y)
{
    return uint8_t(16 * (layer + 1) + 4 * (frame - 1) + (x + y) % 4);
}

uint8_t alphaOf(int32_t layer, int32_t frame, int32_t x)
{
    return x % 4 == 0 ? 0 : uint8_t(255 - 16 * layer - frame);
}

// The active layer's active frame holds the colours written for that layer and frame.
bool asWritten(const TProject &project, int32_t layer, int32_t frame)
{
    const TProjectLayer *active = project.getLayerStack().getActiveLayer();
    const TFrame *color = active->framePlanes()->getFrame(fctIndexedColor, project.getActiveFrameIndex());
    for (int32_t y = 0; y < color->height(); ++y)
        for (int32_t x = 0; x < color->width(); ++x)
            if (color->getPixel(x, y) != colorOf(layer, frame, x, y))
                return false;
    return true;
}

struct TShape {
    int32_t layers = 1;
    int32_t frames = 1;
    bool alpha = false;
    // The active layer's place in the stack (0 is the top).
    int32_t activeLayer = 0;
};

// The active layer's active frame, plane by plane.
class TActiveFrameCopy {
public:
    explicit TActiveFrameCopy(const TProject &project)
    {
        const TProjectLayer *layer = project.getLayerStack().getActiveLayer();
        FLayerId = layer->id();
        FFrame = project.getActiveFrameIndex();
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            if (const TFrame *frame = layer->framePlanes()->getFrame(plane, FFrame))
                FPlanes[plane] = std::make_unique<TFrame>(*frame);
    }

    // Empty when the project's active frame has exactly these pixels; else what differs.
    std::string differences(const TProject &project) const
    {
        const TProjectLayer *layer = project.getLayerStack().getActiveLayer();
        if (!layer || layer->id() != FLayerId || project.getActiveFrameIndex() != FFrame)
            return "another layer or frame is active";
        std::string result;
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
            const TFrame *now = layer->framePlanes()->getFrame(plane, FFrame);
            const TFrame *before = FPlanes[plane].get();
            const char *name = plane == fctAlpha ? "alpha" : "colour";
            if (!now != !before) {
                result += std::string(name) + " plane came or went; ";
                continue;
            }
            if (!now)
                continue;
            int32_t differing = 0;
            TPoint first(-1, -1);
            for (int32_t y = 0; y < now->height(); ++y)
                for (int32_t x = 0; x < now->width(); ++x)
                    if (now->getPixel(x, y) != before->getPixel(x, y) && differing++ == 0)
                        first = TPoint(x, y);
            if (differing > 0)
                result += std::string(name) + ": " + std::to_string(differing) + " pixels differ, the first at " +
                          std::to_string(first.x) + "," + std::to_string(first.y) + " (" +
                          std::to_string(before->getPixel(first.x, first.y)) + " became " +
                          std::to_string(now->getPixel(first.x, first.y)) + "); ";
        }
        return result;
    }

private:
    QString FLayerId;
    int32_t FFrame = 0;
    std::unique_ptr<TFrame> FPlanes[2];
};

class ActiveFrameBackupProgramTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        FPickupLayers = brushPickupLayerSelection;
        FPickAnimBrush = brushPickup.pickAnimBrush;
        ProgramLifetimeTest::SetUp();
    }

    void TearDown() override
    {
        ProgramLifetimeTest::TearDown();
        brushPickupLayerSelection = FPickupLayers;
        brushPickup.pickAnimBrush = FPickAnimBrush;
    }

    // A project file of that shape, every layer and frame with pixels of its own, opened through
    // the program with the canvas showing all of it.
    TProject *openShape(const TShape &shape, const QString &name = QStringLiteral("layers.klp"))
    {
        TProject *made = projectManager()->createNewProject(projectWidth, projectHeight, shape.frames, shape.alpha, false);
        EXPECT_NE(made, nullptr);
        if (!made)
            return nullptr;
        TProjectLayerStack &stack = made->getLayerStack();
        while (stack.count() < shape.layers)
            if (!stack.appendLayer(TProjectLayer::ltMultiFrame))
                break;
        EXPECT_EQ(stack.count(), shape.layers);
        for (int32_t l = 0; l < stack.count(); ++l) {
            TFramePlanes *planes = stack.layerAt(l)->framePlanes();
            for (int32_t f = 1; f <= shape.frames; ++f) {
                TFrame *color = planes->getFrame(fctIndexedColor, f);
                TFrame *alpha = planes->getFrame(fctAlpha, f);
                EXPECT_EQ(alpha != nullptr, shape.alpha);
                for (int32_t y = 0; y < projectHeight; ++y)
                    for (int32_t x = 0; x < projectWidth; ++x) {
                        color->setPixel(x, y, colorOf(l, f, x, y));
                        if (alpha)
                            alpha->setPixel(x, y, alphaOf(l, f, x));
                    }
            }
        }
        stack.setActiveLayer(stack.layerAt(shape.activeLayer), true);
        const QString fileName = FHome.filePath(name);
        EXPECT_EQ(projectManager()->save(made, fileName, true), QString());
        projectManager()->deleteProject(made);

        TProject *project = open(fileName);
        if (!project)
            return nullptr;
        EXPECT_EQ(project->getLayerStack().count(), shape.layers);
        EXPECT_EQ(project->getLayerStack().getLayerPosition(project->getLayerStack().getActiveLayer()),
                  shape.activeLayer);
        EXPECT_NE(showWhole(*project, 4.0f), nullptr);
        return project;
    }

    // Alt pressed or let go over the canvas window, as the keyboard sends it.
    static void altKey(bool down)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        QWidget *window = view->window();
        QKeyEvent key(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Alt,
                      down ? Qt::AltModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(window, &key);
    }

    // A one-pixel pencil stroke in a colour no picture here has, by default along row 3 from
    // column 2 to 9 (through transparent and opaque pixels alike).
    void pencilStroke(TProject &project, TPoint from, TPoint to)
    {
        ASSERT_EQ(currentProject, &project);
        showWhole(project);
        chooseTool(tlPaintContinuous);
        if (HasFatalFailure())
            return;
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(ink);
        brush.setColors(ink, 0);
        sharedGlobalUIValues->setForegroundDrawingColor(ink);
        letTimePass(1);
        drag(from, to);
        letTimePass(1);
    }

    // The stroke, then Undo: the active frame is back exactly.
    void strokeAndUndoRestoreTheFrame(TProject &project, TPoint from = TPoint(2, 3), TPoint to = TPoint(9, 3))
    {
        const TActiveFrameCopy before(project);
        const int32_t position = project.operationHistory()->getPosition();
        pencilStroke(project, from, to);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(project.operationHistory()->getPosition(), position + 1) << "the stroke is one step";
        ASSERT_NE(before.differences(project), "") << "the stroke painted nothing";

        run("miUndo");
        EXPECT_EQ(before.differences(project), "");
    }

    TFrameLayerSelection FPickupLayers = flsCurrent;
    bool FPickAnimBrush = false;
};

// --- the pipette's colour replace ------------------------------------------------------------------

// Alt-click with the pipette on a pixel of the layer above the active one (the pipette reads all
// layers): the colour is replaced in that layer's frame, whose pixels went through the backup. In
// the same way while only the alpha plane is edited, where the replace then picks instead.
TEST_F(ActiveFrameBackupProgramTest, AnAltClickWithThePipetteOnAnotherLayer)
{
    for (const bool alphaAlone : {false, true}) {
        SCOPED_TRACE(alphaAlone ? "the alpha plane edited alone" : "colour");
        TProject *project = openShape({2, 1, alphaAlone, 1});
        ASSERT_NE(project, nullptr);
        TProjectLayerStack &stack = project->getLayerStack();
        if (alphaAlone) {
            TDlgLayers *layers = nullptr;
            for (int attempt = 0; attempt < 2 && !layers; ++attempt) {
                for (QWidget *widget : QApplication::allWidgets())
                    if (auto *window = qobject_cast<TDlgLayers *>(widget); window && window->isVisible())
                        layers = window;
                if (!layers)
                    run("miShowLayerWindow");
            }
            ASSERT_NE(layers, nullptr);
            // The last entry, "alpha only", chosen in the list as the mouse does.
            QComboBox *editedPlanes = layers->ComboBoxLayerEditSelect;
            ASSERT_TRUE(editedPlanes->isVisible() && editedPlanes->isEnabled());
            editedPlanes->setCurrentIndex(2);
            emit editedPlanes->activated(2);
            letTimePass(1);
            ASSERT_EQ(stack.planeEditMode(), pemAlphaOnly);
        }
        ASSERT_EQ(pipette.layerSelection, 2);
        const TFrame &top = *stack.layerAt(0)->framePlanes()->getFrame(fctIndexedColor, 1);
        const uint8_t topBefore = top.getPixel(21, 10);
        sharedGlobalUIValues->setForegroundDrawingColor(ink);
        run("shortCutPipetteTool");
        ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlPipette);

        altKey(true);
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(21, 10), Qt::AltModifier);
        mouseAt(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, TPoint(21, 10), Qt::AltModifier);
        mouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, TPoint(21, 10), Qt::AltModifier);
        altKey(false);
        letTimePass(1);
        // The colour went in the top layer, or (alpha alone) nothing was replaced.
        EXPECT_EQ(top.getPixel(21, 10), alphaAlone ? topBefore : ink);

        strokeAndUndoRestoreTheFrame(*project);
        closeCurrentProject();
    }
}

// --- the brush pick-up's cut ---------------------------------------------------------------------

// A right-button pick-up cuts the area out of every layer, or (Alt, an animated brush) out of
// every frame: each of their frames went through the backup on the way.
TEST_F(ActiveFrameBackupProgramTest, ARightButtonPickupCutOverSeveralLayersOrFrames)
{
    struct TCase {
        const char *name;
        TFrameLayerSelection layers;
        bool animated;
    };
    const TCase cases[] = {{"every layer", flsAll, false}, {"every frame", flsCurrent, true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject *project = openShape({2, 3, false, 0});
        ASSERT_NE(project, nullptr);
        brushPickupLayerSelection = c.layers;
        brushPickup.pickAnimBrush = c.animated;
        const TFrame &bottomFirst = *project->getLayerStack().layerAt(1)->framePlanes()->getFrame(fctIndexedColor, 1);
        const TFrame &topLast = *project->getLayerStack().layerAt(0)->framePlanes()->getFrame(fctIndexedColor, 3);
        const uint8_t bottomBefore = bottomFirst.getPixel(20, 15);
        const uint8_t topLastBefore = topLast.getPixel(20, 15);
        chooseTool(tlRectangularBrushPickup);

        const Qt::KeyboardModifiers modifiers = c.animated ? Qt::AltModifier : Qt::NoModifier;
        if (c.animated)
            altKey(true);
        drag(TPoint(16, 12), TPoint(28, 20), Qt::RightButton, modifiers);
        if (c.animated)
            altKey(false);
        letTimePass(1);
        // The cut reached the other layer, or the last frame.
        if (c.animated)
            EXPECT_NE(topLast.getPixel(20, 15), topLastBefore);
        else
            EXPECT_NE(bottomFirst.getPixel(20, 15), bottomBefore);

        strokeAndUndoRestoreTheFrame(*project);
        closeCurrentProject();
    }
}

// --- commands ------------------------------------------------------------------------------------

struct TCommandCase {
    const char *name;
    TShape shape;
    std::function<void(TProject &)> prepare;
    std::vector<const char *> commands;
    // What shows that the commands did change the active frame (empty: nothing to check).
    std::function<void(TProject &)> check;
};

class CommandsThenStrokeTest : public ActiveFrameBackupProgramTest {
protected:
    void runCase(const TCommandCase &c)
    {
        SCOPED_TRACE(c.name);
        TProject *project = openShape(c.shape);
        ASSERT_NE(project, nullptr);
        if (c.prepare)
            c.prepare(*project);
        if (HasFatalFailure())
            return;
        for (const char *command : c.commands)
            run(command);
        if (c.check)
            c.check(*project);
        strokeAndUndoRestoreTheFrame(*project);
        closeCurrentProject();
    }

    // The mouse resting over the pixel: the commands that work at the mouse read where it is.
    void pointAt(TPoint pixel)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        const QPointF at = paintBoxPositionOf(*view, TFloatPoint::from(pixel.x, pixel.y));
        QCursor::setPos(view->paintBox()->screen(), view->paintBox()->mapToGlobal(at.toPoint()));
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, pixel);
        const TFloatPoint position = view->getMouseProjectPos();
        ASSERT_EQ(TPoint(int32_t(position.Fx), int32_t(position.Fy)), pixel);
    }
};

// A pixel column or row inserted or removed over every layer and frame: each went through the
// backup, and the refresh afterwards covered only the area right of the column or below the row.
TEST_F(CommandsThenStrokeTest, InsertingOrRemovingAColumnOrRowOverSeveralLayersAndFrames)
{
    const auto everything = [this](TProject &) {
        run("shortCutSelectAllLayers");
        run("shortCutSelectAllFrames");
        pointAt(TPoint(20, 12));
    };
    for (const char *command :
         {"shortCutInsertPixelColumn", "shortCutRemovePixelColumn", "shortCutInsertPixelRow", "shortCutRemovePixelRow"})
        runCase({command, {2, 2, false, 0}, everything, {command}, [](TProject &project) {
                     EXPECT_FALSE(asWritten(project, 0, 1));
                 }});
}

// The spare frame swapped with the active frame and back, by pressing the swap twice (the second
// press is the first one's undo) or by undo and redo. Before the redo the backup is taken afresh
// by going to the next frame and back, so that it no longer holds what the redo brings.
TEST_F(CommandsThenStrokeTest, SwappingWithTheSpareFrameUndoneAndRedone)
{
    // Frame 1 goes to the spare frame; frame 2 is active.
    const auto spareOfFrameOne = [this](TProject &project) {
        run("miEnableSpareFrame");
        ASSERT_TRUE(project.isSpareFrameEnabled());
        run("miNextFrame");
        ASSERT_EQ(project.getActiveFrameIndex(), 2);
    };
    const auto backToFrameTwo = [](TProject &project) { EXPECT_TRUE(asWritten(project, 0, 2)); };
    const auto frameOneInFrameTwo = [](TProject &project) { EXPECT_TRUE(asWritten(project, 0, 1)); };
    runCase({"swapped twice", {1, 3, false, 0}, spareOfFrameOne, {"miFrameSwapSpareFrame", "miFrameSwapSpareFrame"},
             backToFrameTwo});
    runCase({"swapped, undone", {1, 3, false, 0}, spareOfFrameOne, {"miFrameSwapSpareFrame", "miUndo"},
             backToFrameTwo});
    runCase({"swapped, undone, redone", {1, 3, false, 0}, spareOfFrameOne,
             {"miFrameSwapSpareFrame", "miUndo", "miNextFrame", "miPreviousFrame", "miRedo"}, frameOneInFrameTwo});
}

// Flattening two visible layers into the bottom one, which is already active.
TEST_F(CommandsThenStrokeTest, FlatteningIntoTheLayerAlreadyActive)
{
    runCase({"flatten visible layers", {2, 2, false, 1}, {}, {"miFlattenVisibleLayers"}, [](TProject &project) {
                 // The top layer covers the bottom one everywhere.
                 ASSERT_EQ(project.getLayerStack().count(), 1);
                 EXPECT_TRUE(asWritten(project, 0, 1));
             }});
}

// Deleting the active first frame (by its command, or as a range in the dialog), then undo and
// redo: the active frame number stays 1 while its pixels change. Before a redo the backup is taken
// afresh by going to the next frame and back, as above.
TEST_F(CommandsThenStrokeTest, UndoAndRedoOfDeletingFramesWithTheActiveNumberKept)
{
    const auto firstFrame = [](TProject &project) { ASSERT_EQ(project.getActiveFrameIndex(), 1); };
    // The dialog's range is the active frame.
    const auto rangeOfTheFirstFrame = [this](TProject &project) {
        ASSERT_EQ(project.getActiveFrameIndex(), 1);
        FAnswerer.answerOnce("TDlgFrameRange",
                             [](QWidget &dialog) { static_cast<TDlgFrameRange &>(dialog).OKBtn->click(); });
    };
    const auto frameOne = [](TProject &project) {
        EXPECT_EQ(project.getFrameCount(), 3);
        EXPECT_EQ(project.getActiveFrameIndex(), 1);
        EXPECT_TRUE(asWritten(project, 1, 1));
    };
    const auto frameTwoInFirstPlace = [](TProject &project) {
        EXPECT_EQ(project.getFrameCount(), 2);
        EXPECT_EQ(project.getActiveFrameIndex(), 1);
        EXPECT_TRUE(asWritten(project, 1, 2));
    };
    runCase({"deleted, undone", {2, 3, false, 1}, firstFrame, {"miDeleteFrame", "miUndo"}, frameOne});
    runCase({"deleted, undone, redone", {2, 3, false, 1}, firstFrame,
             {"miDeleteFrame", "miUndo", "miNextFrame", "miPreviousFrame", "miRedo"}, frameTwoInFirstPlace});
    runCase({"range deleted, undone", {2, 3, false, 1}, rangeOfTheFirstFrame, {"miDeleteFrames", "miUndo"},
             frameOne});
    runCase({"range deleted, undone, redone", {2, 3, false, 1}, rangeOfTheFirstFrame,
             {"miDeleteFrames", "miUndo", "miNextFrame", "miPreviousFrame", "miRedo"}, frameTwoInFirstPlace});
}

// OK in the layer settings of a project with alpha repaints the colour under every fully
// transparent pixel with the layer's transparent colour: here the user made the layer opaque.
TEST_F(CommandsThenStrokeTest, OkInTheLayerSettingsWithAnAlphaPlane)
{
    std::vector<uint8_t> hidden;
    const auto opaqueThenOk = [this, &hidden](TProject &project) {
        const TFrame &color = activeColorFrame(project);
        hidden = {color.getPixel(4, 3), color.getPixel(8, 3)};
        FAnswerer.answerOnce("TDlgLayerSettings", [](QWidget &window) {
            auto &dialog = static_cast<TDlgLayerSettings &>(window);
            ASSERT_TRUE(dialog.BtnOpaque->isEnabled());
            dialog.BtnOpaque->click();
            dialog.OKBtn->click();
        });
    };
    runCase({"layer settings", {1, 1, true, 0}, opaqueThenOk, {"miEditLayerProperties"}, [&hidden](TProject &project) {
                 // The colours under alpha 0 on the stroke's row were repainted.
                 const TFrame &color = activeColorFrame(project);
                 EXPECT_NE(std::vector<uint8_t>({color.getPixel(4, 3), color.getPixel(8, 3)}), hidden);
             }});
}

// --- connected tile-map projects ------------------------------------------------------------------

// Two tile-map projects of the same tiles, connected: a stroke in one changes the shared tile, and
// every connected project draws its maps again, the one not being worked on among them. Switched
// to that one, a stroke there and its undo.
TEST_F(ActiveFrameBackupProgramTest, AConnectedTileMapProjectRedrawnByAnotherOne)
{
    TProject *host = openShape({1, 1, false, 0}, QStringLiteral("host.klp"));
    ASSERT_NE(host, nullptr);
    TProject *member = openShape({1, 1, false, 0}, QStringLiteral("member.klp"));
    ASSERT_NE(member, nullptr);
    turnIntoTileMap(host);
    turnIntoTileMap(member);
    if (HasFatalFailure())
        return;

    // The member is added in the host's connected projects; its tiles are the host's already.
    connectTheOtherTileMapProject(host);
    if (HasFatalFailure())
        return;

    // Every cell shows the same tile: the host's stroke shows in the member's frame.
    pencilStroke(*host, TPoint(2, 3), TPoint(9, 3));
    ASSERT_EQ(activeColorFrame(*member).getPixel(5, 3), ink);

    switchTo(member);
    strokeAndUndoRestoreTheFrame(*member, TPoint(5, 1), TPoint(5, 8));
}

} // namespace
