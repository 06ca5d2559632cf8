// Ordinary use of the canvas in the running program, every press, move, release and key going
// through the program's own event delivery: each interaction says nothing, leaves no action of the
// user's unfinished, records the steps it makes, and one undo gives back the picture it started
// from (or, where its step joins an earlier one, the picture before that one).

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ToolProgramTest.h"

#include <QKeyEvent>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/BooleanMap.h"
#include "core/ToolSettings.h"
#include "core/UserAction.h"
#include "history/OperationHistory.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tools/FourPointPixelTransformationTools.h"
#include "tools/ui/DlgCreateTextBrush.h"

#include <QPushButton>
#include <QTextEdit>

#include <cctype>

namespace {

constexpr uint8_t ink = 250;

// Everything the interactions change that a user sees: the pixels of every frame of every layer,
// the selection and the floating block.
struct TPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t layers = 0;
    std::vector<std::vector<uint8_t>> frames;
    QStringList selection;
    QString floating;

    bool operator==(const TPicture &) const = default;
};

// What differs between two pictures, for the failure messages.
std::string differences(const TPicture &a, const TPicture &b)
{
    QStringList said;
    if (a.width != b.width || a.height != b.height)
        said << QStringLiteral("size %1x%2 / %3x%4").arg(a.width).arg(a.height).arg(b.width).arg(b.height);
    if (a.layers != b.layers)
        said << QStringLiteral("layers %1 / %2").arg(a.layers).arg(b.layers);
    if (a.frames.size() != b.frames.size())
        said << QStringLiteral("planes %1 / %2").arg(a.frames.size()).arg(b.frames.size());
    else
        for (size_t i = 0; i < a.frames.size(); ++i)
            if (a.frames[i] != b.frames[i]) {
                qsizetype count = 0;
                for (size_t p = 0; p < std::min(a.frames[i].size(), b.frames[i].size()); ++p)
                    count += a.frames[i][p] != b.frames[i][p] ? 1 : 0;
                said << QStringLiteral("plane %1: %2 pixels").arg(i).arg(count);
            }
    if (a.selection != b.selection)
        said << QStringLiteral("selection of %1 / %2 pixels").arg(a.selection.size()).arg(b.selection.size());
    if (a.floating != b.floating)
        said << QStringLiteral("floating block [%1] / [%2]").arg(a.floating, b.floating);
    return said.join(QStringLiteral("; ")).toStdString();
}

TPicture pictureOf(TProject &project)
{
    TPicture picture;
    picture.width = project.getWidth();
    picture.height = project.getHeight();
    TProjectLayerStack &stack = project.getLayerStack();
    picture.layers = stack.count();
    for (int32_t l = 0; l < stack.count(); ++l) {
        TProjectLayer *layer = stack.layerAt(l);
        if (!layer || !layer->hasFrames())
            continue;
        TFramePlanes &planes = *layer->framePlanes();
        for (int32_t f = 1; f <= planes.frameCount(); ++f)
            for (const TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
                const TFrame *frame = planes.getFrame(plane, f);
                if (!frame)
                    continue;
                std::vector<uint8_t> pixels;
                for (int32_t y = 0; y < frame->height(); ++y)
                    for (int32_t x = 0; x < frame->width(); ++x)
                        pixels.push_back(frame->getPixel(x, y));
                picture.frames.push_back(std::move(pixels));
            }
    }
    if (project.isPixelSelectionEnabled() && project.pixelSelection()->map()) {
        const TBooleanMap &map = *project.pixelSelection()->map();
        for (int32_t y = 0; y < map.height(); ++y)
            for (int32_t x = 0; x < map.width(); ++x)
                if (map.getValue(x, y))
                    picture.selection << QStringLiteral("%1,%2").arg(x).arg(y);
    }
    if (const TFloatingPixelDefinition *definition = project.floatingPixelDefinition();
        definition && definition->isActive()) {
        const TRectangle area = definition->projectArea();
        picture.floating = QStringLiteral("%1,%2 %3x%4").arg(area.left).arg(area.top).arg(area.width).arg(area.height);
    }
    return picture;
}

class OrdinaryInteractionTest;

// Where one undo after the interaction takes the picture.
enum TUndoTarget : uint8_t {
    utBeforeAction,      // the interaction's own steps, one undo each
    utMarked,            // the picture marked before the step the interaction joined (markUndoTarget)
    utNoUndo,            // the interaction records nothing
};

struct TInteraction {
    const char *name;
    std::function<void(OrdinaryInteractionTest &)> prepare;
    std::function<void(OrdinaryInteractionTest &)> act;
    // The steps the interaction adds to the history.
    int32_t steps;
    TUndoTarget undoTo;
    // The picture changes (else the interaction only looks or moves the view).
    bool changesPicture = true;
};

void PrintTo(const TInteraction &interaction, std::ostream *out)
{
    *out << interaction.name;
}

class OrdinaryInteractionTest : public ToolProgramTest, public ::testing::WithParamInterface<TInteraction> {
public:
    // The rows below drive the program through these.
    using ProgramLifetimeTest::chooseTool;
    using ProgramLifetimeTest::drag;
    using ProgramLifetimeTest::mouseAt;
    using ProgramLifetimeTest::run;
    using ToolProgramTest::canvasKey;

    void SetUp() override
    {
        ToolProgramTest::SetUp();
        FMiscSettings = globalMiscToolSettings;
    }

    void TearDown() override
    {
        globalMiscToolSettings = FMiscSettings;
        ToolProgramTest::TearDown();
    }

    // A saved project of frames frames whose pixels all differ from their neighbours and from
    // frame to frame, opened through the program with the canvas showing all of it.
    TProject *openFrames(int32_t width, int32_t height, int32_t frames)
    {
        TProject *made = projectManager()->createNewProject(width, height, frames, false, false);
        EXPECT_NE(made, nullptr);
        if (!made)
            return nullptr;
        TFramePlanes &planes = *made->getLayerStack().getActiveLayer()->framePlanes();
        for (int32_t f = 1; f <= frames; ++f) {
            TFrame *color = planes.getFrame(fctIndexedColor, f);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    color->setPixel(x, y, uint8_t(16 + (x + 3 * y + 7 * f) % 200));
        }
        const QString fileName = FHome.filePath(QStringLiteral("frames.klp"));
        EXPECT_EQ(projectManager()->save(made, fileName, true), QString());
        projectManager()->deleteProject(made);
        TProject *project = open(fileName);
        if (project) {
            EXPECT_NE(showWhole(*project, 4.0f), nullptr);
        }
        return project;
    }

    // The tool, with a brush of one pixel in a colour no frame has (of brushFrames frames).
    void toolWithInk(TToolIdentifier tool, int32_t brushFrames = 1)
    {
        chooseTool(tool);
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(1, 1, brushFrames, TPlaneTypeSet{fctIndexedColor}));
        for (int32_t f = 1; f <= brushFrames; ++f)
            brush.getFrame(fctIndexedColor, f)->fill(ink);
        brush.setCurrentFrameIndex(1);
        brush.setColors(ink, 0);
        sharedGlobalUIValues->setForegroundDrawingColor(ink);
        letTimePass(1);
    }

    // The pencil, with Alt for the temporary pipette (neither anim painting nor the stamp).
    void pencilWithoutAltPainting()
    {
        globalMiscToolSettings.animPainting = false;
        globalMiscToolSettings.stampAnimBrush = false;
        toolWithInk(tlPaintContinuous);
    }

    // A key pressed or let go over the canvas window, with the modifiers held after it.
    static void key(Qt::Key key, bool down, Qt::KeyboardModifiers heldAfter = Qt::NoModifier)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, heldAfter);
        QCoreApplication::sendEvent(view->window(), &event);
    }

    // A click of the button on the project pixel.
    static void click(TPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at, modifiers);
        mouseAt(QEvent::MouseButtonPress, button, button, at, modifiers);
        mouseAt(QEvent::MouseButtonRelease, button, Qt::NoButton, at, modifiers);
    }

    // A drag whose middle runs midway (a key pressed or let go there) before it goes on.
    static void dragWith(TPoint from, TPoint to, Qt::KeyboardModifiers modifiers, const std::function<void()> &midway,
                         Qt::KeyboardModifiers modifiersAfter)
    {
        const TPoint middle((from.x + to.x) / 2, (from.y + to.y) / 2);
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, from, modifiers);
        mouseAt(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from, modifiers);
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, middle, modifiers);
        midway();
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to, modifiersAfter);
        mouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to, modifiersAfter);
    }

    // A rectangle of pixels selected with the rectangle selection tool.
    void selectRectangle(TPoint from = TPoint(6, 5), TPoint to = TPoint(13, 11))
    {
        chooseTool(tlRectangleSelection);
        drag(from, to);
        letTimePass(1);
        ASSERT_TRUE(currentProject->isPixelSelectionEnabled());
    }

    // Where one undo after the interaction is to take the picture (utMarked): the preparation is
    // about to record the step the interaction will join.
    void markUndoTarget() { FUndoTarget = pictureOf(*currentProject); }

    // A selected block lifted and dragged away with the move tool: floating, its step left open.
    void liftSelection()
    {
        selectRectangle();
        markUndoTarget();
        chooseTool(tlMoveLayer);
        drag(TPoint(8, 7), TPoint(12, 9));
        letTimePass(1);
        ASSERT_FALSE(pictureOf(*currentProject).floating.isEmpty());
    }

    // A mouse event over a point of the project (the transformation's handles sit on pixel edges).
    static void mouseAtPoint(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, TFloatPoint point)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        QWidget *box = view->paintBox();
        const QPointF at = paintBoxPositionOf(*view, point);
        QMouseEvent event(type, at, box->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &event);
    }

    // The selection turned into a free transformation whose bottom right corner is dragged up and
    // to the left.
    void shrinkSelectionFreely()
    {
        run("miFreeTransformSelection");
        auto *tool = dynamic_cast<TAbstractFourPointPixelTransformationTool *>(toolManager()->getActiveTool(true));
        ASSERT_NE(tool, nullptr);
        const TFloatPoint from =
            tool->fourPointTransformationHandler().transformation().getPosition(TFourPointTransformation::hetBottomRight);
        const TFloatPoint to{from.Fx - 3, from.Fy - 2};
        mouseAtPoint(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, from);
        mouseAtPoint(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
        mouseAtPoint(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
        mouseAtPoint(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    }

    // The selection copied and pasted as a floating block.
    void pasteCopy()
    {
        selectRectangle();
        run("miCopySelectionToClipboard");
        run("miPasteToFloatingSelectionFromClipboard");
        ASSERT_FALSE(pictureOf(*currentProject).floating.isEmpty());
    }

    // A text brush made in its dialog, as the text brush key opens it.
    void makeTextBrush()
    {
        FAnswerer.answerOnce("TDlgCreateTextBrush", [](QWidget &window) {
            auto &dialog = static_cast<TDlgCreateTextBrush &>(window);
            dialog.memoInputText->setPlainText(QStringLiteral("Ab"));
            dialog.btnOk->click();
        });
        run("shortCutTextBrushTool");
        ASSERT_GT(bitmapBrush()->width(), 1);
    }

    // Another program's window activated, and this one's again.
    static void deactivateProgram()
    {
        QEvent deactivate(QEvent::ApplicationDeactivate);
        QCoreApplication::sendEvent(qApp, &deactivate);
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    }
    static void activateProgram()
    {
        QEvent activate(QEvent::ApplicationActivate);
        QCoreApplication::sendEvent(qApp, &activate);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
    }

    // A modal window opened in the middle of a drag, standing long enough for the program's timers
    // to fire while it is open (as they do on a slow machine).
    void openModalWindow()
    {
        FAnswerer.timePasses = [this] { fireTheProgramsTimers(); };
        run("miProjectSettings");
        FAnswerer.timePasses = {};
    }

    // After a drag something cut short: a stroke of the pencil elsewhere is a step of its own.
    void afterCutShortDrag()
    {
        letTimePass(1);
        toolWithInk(tlPaintContinuous);
        drag(TPoint(20, 18), TPoint(28, 20));
    }

    // Ctrl held over the canvas, as the temporary layer mover's key.
    static void withCtrl(const std::function<void()> &run)
    {
        key(Qt::Key_Control, true, Qt::ControlModifier);
        run();
        key(Qt::Key_Control, false, Qt::NoModifier);
    }

    TGlobalMiscToolSettings FMiscSettings;
    TPicture FUndoTarget;
};

TEST_P(OrdinaryInteractionTest, SaysNothingAndRecordsItsSteps)
{
    const TInteraction &interaction = GetParam();
    TProject *project = openFrames(32, 24, 3);
    ASSERT_NE(project, nullptr);
    TOperationHistory &history = *project->operationHistory();
    interaction.prepare(*this);
    ASSERT_FALSE(HasFatalFailure());
    letTimePass(1);
    ASSERT_TRUE(FAnswerer.unexpected.isEmpty()) << FAnswerer.unexpected.join(QLatin1Char('\n')).toStdString();
    const TPicture before = pictureOf(*project);
    const int32_t position = history.getPosition();
    const int64_t unfinished = actionsLeftUnfinishedCount();

    interaction.act(*this);
    ASSERT_FALSE(HasFatalFailure());
    letTimePass(1);

    EXPECT_TRUE(FAnswerer.unexpected.isEmpty()) << FAnswerer.unexpected.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(actionsLeftUnfinishedCount(), unfinished) << "an action was left unfinished";
    EXPECT_EQ(openWorkCount(), 0);
    EXPECT_FALSE(TUserAction::running());
    EXPECT_EQ(history.getPosition() - position, interaction.steps);
    const TPicture after = pictureOf(*project);
    EXPECT_EQ(after != before, interaction.changesPicture);
    if (interaction.undoTo == utNoUndo)
        return;
    const int32_t undos = interaction.undoTo == utBeforeAction ? std::max(interaction.steps, 1) : 1;
    for (int32_t i = 0; i < undos; ++i)
        run("miUndo");
    EXPECT_TRUE(FAnswerer.unexpected.isEmpty()) << FAnswerer.unexpected.join(QLatin1Char('\n')).toStdString();
    const TPicture &expected = interaction.undoTo == utBeforeAction ? before : FUndoTarget;
    const TPicture undone = pictureOf(*project);
    EXPECT_TRUE(undone == expected) << "one undo did not give back the picture "
                                    << (interaction.undoTo == utBeforeAction ? "before the interaction"
                                                                             : "marked")
                                    << ": " << differences(undone, expected);
    // And the redo brings the interaction back.
    for (int32_t i = 0; i < undos; ++i)
        run("miRedo");
    const TPicture redone = pictureOf(*project);
    EXPECT_TRUE(redone == after) << "the redo did not bring the interaction back: " << differences(redone, after);
}

using T = OrdinaryInteractionTest;
const auto nothing = [](T &) {};

const TInteraction interactions[] = {
    // Painting, each undone.
    {"freehand stroke", [](T &t) { t.toolWithInk(tlPaintContinuous); },
     [](T &) { T::drag(TPoint(4, 4), TPoint(12, 4)); }, 1, utBeforeAction},
    {"line", [](T &t) { t.toolWithInk(tlline); }, [](T &) { T::drag(TPoint(3, 3), TPoint(14, 9)); }, 1,
     utBeforeAction},
    {"filled rectangle", [](T &t) { t.toolWithInk(tlFilledRectangle); },
     [](T &) { T::drag(TPoint(3, 3), TPoint(10, 8)); }, 1, utBeforeAction},
    {"flood fill", [](T &t) { t.toolWithInk(tlfloodfill); }, [](T &) { T::click(TPoint(5, 5)); }, 1,
     utBeforeAction},
    {"spray", [](T &t) { t.toolWithInk(tlSpray); }, [](T &) { T::drag(TPoint(4, 4), TPoint(20, 12)); }, 1,
     utBeforeAction},
    {"dotted paint", [](T &t) { t.toolWithInk(tlPaintDotted); }, [](T &) { T::drag(TPoint(4, 4), TPoint(20, 12)); },
     1, utBeforeAction},
    {"anim painting with Alt over the frames",
     [](T &t) {
         globalMiscToolSettings.animPainting = true;
         globalMiscToolSettings.stampAnimBrush = false;
         t.toolWithInk(tlPaintContinuous);
     },
     [](T &) {
         T::key(Qt::Key_Alt, true, Qt::AltModifier);
         T::drag(TPoint(4, 6), TPoint(16, 10), Qt::LeftButton, Qt::AltModifier);
         T::key(Qt::Key_Alt, false);
     },
     1, utBeforeAction},
    {"Ctrl+Alt stamp over the frames",
     [](T &t) {
         globalMiscToolSettings.animPainting = false;
         globalMiscToolSettings.stampAnimBrush = true;
         t.toolWithInk(tlPaintContinuous, 3);
     },
     [](T &) {
         T::key(Qt::Key_Control, true, Qt::ControlModifier);
         T::key(Qt::Key_Alt, true, Qt::ControlModifier | Qt::AltModifier);
         T::click(TPoint(7, 7), Qt::ControlModifier | Qt::AltModifier);
         T::key(Qt::Key_Alt, false, Qt::ControlModifier);
         T::key(Qt::Key_Control, false);
     },
     1, utBeforeAction},

    // Selections.
    {"rectangle selection", nothing, [](T &t) { t.selectRectangle(); }, 1, utBeforeAction},
    {"oval selection", [](T &t) { t.chooseTool(tlOvalSelection); }, [](T &) { T::drag(TPoint(4, 4), TPoint(15, 12)); },
     1, utBeforeAction},
    {"magic wand selection", [](T &t) { t.chooseTool(tlMagicWandSelection); }, [](T &) { T::click(TPoint(9, 9)); }, 1,
     utBeforeAction},
    {"move-selection tool drags the selection", [](T &t) {
         t.selectRectangle();
         t.chooseTool(tlMoveSelection);
     },
     [](T &) { T::drag(TPoint(9, 8), TPoint(14, 12)); }, 1, utBeforeAction},

    // The move tool.
    {"move tool lifts a selected block", [](T &t) { t.selectRectangle(); },
     [](T &t) {
         t.chooseTool(tlMoveLayer);
         T::drag(TPoint(8, 7), TPoint(12, 9));
     },
     1, utBeforeAction},
    {"move tool drags the floating block again", [](T &t) { t.liftSelection(); },
     [](T &) { T::drag(TPoint(14, 10), TPoint(18, 14)); }, 0, utMarked},
    {"move tool copies the floating block with Ctrl", [](T &t) { t.liftSelection(); },
     [](T &) {
         T::key(Qt::Key_Control, true, Qt::ControlModifier);
         T::drag(TPoint(14, 10), TPoint(19, 15), Qt::LeftButton, Qt::ControlModifier);
         T::key(Qt::Key_Control, false);
     },
     0, utMarked},
    {"move tool moves the layer without a selection", [](T &t) { t.chooseTool(tlMoveLayer); },
     [](T &) { T::drag(TPoint(8, 7), TPoint(12, 9)); }, 1, utBeforeAction},

    // The temporary layer mover over a selection, with its key (Ctrl).
    {"temporary layer mover with the selection tool", [](T &t) { t.selectRectangle(); },
     [](T &) { T::withCtrl([] { T::drag(TPoint(8, 7), TPoint(12, 9), Qt::LeftButton, Qt::ControlModifier); }); }, 1,
     utBeforeAction},
    {"temporary layer mover, another key pressed mid-drag", [](T &t) { t.selectRectangle(); },
     [](T &) {
         T::withCtrl([] {
             T::dragWith(TPoint(8, 7), TPoint(12, 9), Qt::ControlModifier,
                         [] {
                             T::key(Qt::Key_K, true, Qt::ControlModifier);
                             T::key(Qt::Key_K, false, Qt::ControlModifier);
                         },
                         Qt::ControlModifier);
         });
     },
     1, utBeforeAction},
    {"temporary layer mover, its key let go mid-drag", [](T &t) { t.selectRectangle(); },
     [](T &) {
         T::key(Qt::Key_Control, true, Qt::ControlModifier);
         T::dragWith(TPoint(8, 7), TPoint(12, 9), Qt::ControlModifier,
                     [] { T::key(Qt::Key_Control, false, Qt::NoModifier); }, Qt::NoModifier);
     },
     1, utBeforeAction},
    {"temporary layer mover moves the layer, another key pressed mid-drag",
     [](T &t) { t.toolWithInk(tlPaintContinuous); },
     [](T &) {
         T::withCtrl([] {
             T::dragWith(TPoint(8, 7), TPoint(12, 9), Qt::ControlModifier,
                         [] {
                             T::key(Qt::Key_K, true, Qt::ControlModifier);
                             T::key(Qt::Key_K, false, Qt::ControlModifier);
                         },
                         Qt::ControlModifier);
         });
     },
     1, utBeforeAction},
    {"temporary layer mover with the pencil", [](T &t) {
         t.selectRectangle();
         t.toolWithInk(tlPaintContinuous);
     },
     [](T &) { T::withCtrl([] { T::drag(TPoint(8, 7), TPoint(12, 9), Qt::LeftButton, Qt::ControlModifier); }); }, 1,
     utBeforeAction},

    // A drag of the temporary layer mover that something else cuts short ends where it was, and
    // the next stroke is a step of its own.
    {"temporary layer mover, a modal window opening mid-drag, then a stroke", [](T &t) { t.selectRectangle(); },
     [](T &t) {
         T::withCtrl([&t] {
             T::dragWith(TPoint(8, 7), TPoint(12, 9), Qt::ControlModifier, [&t] { t.openModalWindow(); },
                         Qt::ControlModifier);
         });
         t.afterCutShortDrag();
     },
     2, utBeforeAction},
    {"temporary layer mover, the program losing the focus mid-drag, then a stroke", [](T &t) { t.selectRectangle(); },
     [](T &t) {
         T::withCtrl([] {
             T::dragWith(TPoint(8, 7), TPoint(12, 9), Qt::ControlModifier, [] { T::deactivateProgram(); },
                         Qt::ControlModifier);
         });
         T::activateProgram();
         t.afterCutShortDrag();
     },
     2, utBeforeAction},
    {"move tool, a modal window opening mid-drag, then a stroke", [](T &t) { t.selectRectangle(); },
     [](T &t) {
         t.chooseTool(tlMoveLayer);
         T::dragWith(TPoint(8, 7), TPoint(12, 9), Qt::NoModifier, [&t] { t.openModalWindow(); },
                     Qt::NoModifier);
         t.afterCutShortDrag();
     },
     2, utBeforeAction},
    {"pencil stroke, a modal window opening mid-stroke, then a stroke", [](T &t) { t.toolWithInk(tlPaintContinuous); },
     [](T &t) {
         T::dragWith(TPoint(3, 3), TPoint(12, 3), Qt::NoModifier, [&t] { t.openModalWindow(); },
                     Qt::NoModifier);
         t.afterCutShortDrag();
     },
     2, utBeforeAction},

    // The other temporary tools record nothing.
    {"canvas mover with Space", [](T &t) { t.toolWithInk(tlPaintContinuous); },
     [](T &) {
         T::key(Qt::Key_Space, true);
         T::drag(TPoint(8, 7), TPoint(14, 12));
         T::key(Qt::Key_Space, false);
     },
     0, utNoUndo, false},
    {"canvas mover, Space let go mid-drag", [](T &t) { t.toolWithInk(tlPaintContinuous); },
     [](T &) {
         T::key(Qt::Key_Space, true);
         T::dragWith(TPoint(8, 7), TPoint(14, 12), Qt::NoModifier, [] { T::key(Qt::Key_Space, false); },
                     Qt::NoModifier);
     },
     0, utNoUndo, false},

    // Running tools finished with Enter or cancelled with Escape.
    {"polygon finished with Enter", [](T &t) { t.toolWithInk(tlPolygon); },
     [](T &) {
         T::click(TPoint(4, 4));
         T::click(TPoint(16, 5));
         T::click(TPoint(12, 14));
         T::canvasKey(Qt::Key_Return);
     },
     1, utBeforeAction},
    // Escape drops the segment in progress; the segments fixed before stay, as one step.
    {"polygon cancelled with Escape", [](T &t) { t.toolWithInk(tlPolygon); },
     [](T &) {
         T::click(TPoint(4, 4));
         T::click(TPoint(16, 5));
         T::click(TPoint(12, 14));
         T::canvasKey(Qt::Key_Escape);
     },
     1, utBeforeAction},
    {"curve finished with Enter", [](T &t) { t.toolWithInk(tlCurve); },
     [](T &) {
         T::drag(TPoint(3, 3), TPoint(20, 4));
         T::mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(11, 12));
         T::canvasKey(Qt::Key_Return);
     },
     1, utBeforeAction},
    {"curve cancelled with Escape", [](T &t) { t.toolWithInk(tlCurve); },
     [](T &) {
         T::drag(TPoint(3, 3), TPoint(20, 4));
         T::mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(11, 12));
         T::canvasKey(Qt::Key_Escape);
     },
     0, utNoUndo, false},
    {"free transformation finished with Enter", [](T &t) { t.selectRectangle(); },
     [](T &t) {
         t.shrinkSelectionFreely();
         T::canvasKey(Qt::Key_Return);
     },
     1, utBeforeAction},
    {"free transformation cancelled with Escape", [](T &t) { t.selectRectangle(); },
     [](T &t) {
         t.shrinkSelectionFreely();
         T::canvasKey(Qt::Key_Escape);
     },
     0, utNoUndo, false},
    {"crop finished with Enter", [](T &t) { t.chooseTool(tlCrop); },
     [](T &) {
         T::drag(TPoint(3, 3), TPoint(20, 15));
         T::canvasKey(Qt::Key_Return);
     },
     1, utBeforeAction},
    {"crop cancelled with Escape", [](T &t) { t.chooseTool(tlCrop); },
     [](T &) {
         T::drag(TPoint(3, 3), TPoint(20, 15));
         T::canvasKey(Qt::Key_Escape);
     },
     0, utNoUndo, false},

    // Paste, then the pasted block dragged and pasted over.
    {"paste",
     [](T &t) {
         t.selectRectangle();
         t.run("miCopySelectionToClipboard");
     },
     [](T &t) { t.run("miPasteToFloatingSelectionFromClipboard"); }, 1, utBeforeAction},
    {"a drag of the pasted block", [](T &t) { t.pasteCopy(); },
     [](T &t) {
         t.chooseTool(tlMoveLayer);
         T::drag(TPoint(8, 7), TPoint(15, 13));
     },
     1, utBeforeAction},
    {"paste again over the dragged block",
     [](T &t) {
         t.pasteCopy();
         t.chooseTool(tlMoveLayer);
         T::drag(TPoint(8, 7), TPoint(15, 13));
     },
     [](T &t) { t.run("miPasteToFloatingSelectionFromClipboard"); }, 1, utBeforeAction},

    // More selections and the tools that pick from the canvas.
    {"polygon selection finished with Enter", [](T &t) { t.chooseTool(tlPolygonSelection); },
     [](T &) {
         T::click(TPoint(4, 4));
         T::click(TPoint(16, 5));
         T::click(TPoint(12, 14));
         T::canvasKey(Qt::Key_Return);
     },
     1, utBeforeAction},
    {"quick selection drawn while its key is held", [](T &t) { t.toolWithInk(tlPaintContinuous); },
     [](T &) {
         T::key(Qt::Key_E, true);
         T::drag(TPoint(4, 4), TPoint(14, 8));
         T::key(Qt::Key_E, false);
     },
     1, utBeforeAction},
    {"a stamp of the text brush", [](T &t) { t.makeTextBrush(); }, [](T &) { T::click(TPoint(9, 9)); }, 1,
     utBeforeAction},
    {"stencil picked from the canvas", [](T &t) { t.chooseTool(tlStencilDefinition); },
     [](T &) { T::click(TPoint(9, 9)); }, 1, utBeforeAction},
    {"temporary pipette with Alt", [](T &t) { t.pencilWithoutAltPainting(); },
     [](T &) {
         // The key takes the pipette where the pointer is.
         T::mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(9, 9));
         T::key(Qt::Key_Alt, true, Qt::AltModifier);
         T::click(TPoint(9, 9), Qt::AltModifier);
         T::key(Qt::Key_Alt, false);
     },
     0, utNoUndo, false},
    {"temporary pipette, Alt let go mid-drag", [](T &t) { t.pencilWithoutAltPainting(); },
     [](T &) {
         T::mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(8, 7));
         T::key(Qt::Key_Alt, true, Qt::AltModifier);
         T::dragWith(TPoint(8, 7), TPoint(14, 12), Qt::AltModifier, [] { T::key(Qt::Key_Alt, false); },
                     Qt::NoModifier);
     },
     0, utNoUndo, false},
};

INSTANTIATE_TEST_SUITE_P(Interactions, OrdinaryInteractionTest, ::testing::ValuesIn(interactions),
                         [](const ::testing::TestParamInfo<TInteraction> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
