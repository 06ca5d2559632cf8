// The history as a user meets it in the running program: what was saved, changed, undone and
// redone through the menus, the windows and the plug-in conversation. Whatever the user changed is
// asked about on closing; a command that is cancelled, or that runs out of memory, changes
// nothing or can be undone completely; undo brings back the state the command found.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../ProgramFixture.h"
#include "../platform/LocalDdeTestClient.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "canvas/ui/DrawingAreaFrame.h"
#include "commands/ui/DlgPatternDrawSettings.h"
#include "core/BooleanMap.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ui/DlgBasicColorPalette.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "platform/LocalDdeServer.h"
#include "project/LayerEffects.h"
#include "project/TimeLine.h"
#include "project/ui/DlgAskLayerFlatteningOptions.h"
#include "shell/ui/DlgFrameCount.h"
#include "tools/ToolManager.h"

namespace {

struct TSelectionState {
    bool active = false;
    int32_t selectedPixels = 0;
    bool operator==(const TSelectionState &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TSelectionState &state)
{
    return out << (state.active ? "on, " : "off, ") << state.selectedPixels << " pixels";
}

class ProgramHistoryTest : public ProgramLifetimeTest {
protected:
    // A project file of the given frames without alpha, opened through the program.
    // A project with one recorded step before its save, so that undo and redo have somewhere to
    // go on either side of the saved state.
    TProject *openSavedProjectWithAStep(int32_t width = 32, int32_t height = 24)
    {
        TProject *project = openProject(width, height, 3);
        if (!project)
            return nullptr;
        run("miFlipFramesHorizontal");
        EXPECT_EQ(project->operationHistory()->getPosition(), 1);
        run("miSaveProject");
        EXPECT_FALSE(project->unsavedChanges());
        return project;
    }

    // The next message box is read into FMessages and then answered with No, or as Escape would.
    void readNextMessage()
    {
        FAnswerer.answerOnce("QMessageBox", [this](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            FMessages << box.text();
            if (QAbstractButton *no = box.button(QMessageBox::No))
                no->click();
            else if (QAbstractButton *escape = box.escapeButton())
                escape->click();
            else
                box.reject();
        });
    }

    void answerNextMessageWith(QMessageBox::StandardButton answer)
    {
        FAnswerer.answerOnce("QMessageBox", [answer](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            QAbstractButton *button = box.button(answer);
            ASSERT_NE(button, nullptr);
            button->click();
        });
    }

    // The layers window, shown.
    TDlgLayers *layersWindow()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (QWidget *widget : QApplication::allWidgets())
                if (auto *layers = qobject_cast<TDlgLayers *>(widget); layers && layers->isVisible())
                    return layers;
            run("miShowLayerWindow");
        }
        return nullptr;
    }

    // A click of the left button on a project pixel of the canvas window.
    static void clickPixel(TDrawingAreaFrame &view, int32_t x, int32_t y)
    {
        const TPoint canvas = view.projectToCanvas(TFloatPoint::from(x, y));
        const double ratio = view.canvasPixelRatio();
        const QPointF at((canvas.x - 50 + 0.5) / ratio, (canvas.y - 50 + 0.5) / ratio);
        QWidget *box = view.paintBox();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, box->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &event);
        }
    }

    static TSelectionState selectionState(const TProject &project)
    {
        TSelectionState state;
        state.active = project.isPixelSelectionEnabled();
        if (const TBooleanMap *map = project.pixelSelection()->map(); map && state.active)
            for (int32_t y = 0; y < map->height(); ++y)
                for (int32_t x = 0; x < map->width(); ++x)
                    state.selectedPixels += map->getValue(x, y) ? 1 : 0;
        return state;
    }

};

// --- the unsaved mark ----------------------------------------------------------------------------

struct TOutsideChange {
    const char *name;
    std::function<void(TProject &)> make;
};

// Changes that no undo takes back (settings, key frames), and changes that clear the history: after
// either, no position of the history is the saved project, so neither undo and redo back to the
// saved position nor undoing a later step may drop the mark.
TEST_F(ProgramHistoryTest, AfterAChangeOutsideTheHistoryUndoAndRedoLeaveTheProjectUnsavedAndCloseAsks)
{
    const TOutsideChange changes[] = {
        {"key frame", [this](TProject &) { run("miToggleKeyFrame"); }},
        {"pattern drawing switched on",
         [this](TProject &project) {
             FAnswerer.answerOnce("TDlgPatternDrawSettings", [](QWidget &dialog) {
                 static_cast<TDlgPatternDrawSettings &>(dialog).OkBtn->click();
             });
             run("miPatternDrawSettings");
             ASSERT_TRUE(project.isPatternDrawingEnabled());
         }},
        {"alpha channel added",
         [this](TProject &project) {
             answerNextMessageWith(QMessageBox::Yes);
             run("miAlphaLayerEnabled");
             ASSERT_TRUE(project.isAlphaEnabled());
         }},
        {"turned into a tile map", [this](TProject &project) { turnIntoTileMap(&project); }},
    };
    for (const TOutsideChange &change : changes) {
        SCOPED_TRACE(change.name);
        TProject *project = openSavedProjectWithAStep(64, 48);
        ASSERT_NE(project, nullptr);
        change.make(*project);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(project->unsavedChanges());

        // Back to the saved position and forth again.
        run("miUndo");
        run("miRedo");
        EXPECT_TRUE(project->unsavedChanges());
        // A step after the change, undone.
        const int32_t position = project->operationHistory()->getPosition();
        run("miSelectAll");
        ASSERT_EQ(project->operationHistory()->getPosition(), position + 1);
        run("miUndo");
        EXPECT_TRUE(project->unsavedChanges());
        EXPECT_TRUE(FForm->windowTitle().contains(QLatin1Char('*'))) << FForm->windowTitle().toStdString();

        EXPECT_TRUE(closeAsks(project));
        closeCurrentProject();
        ASSERT_EQ(projectManager()->getCount(), 0);
    }
}

// A fill that finds nothing to fill (the click lands beside the picture) leaves an empty step,
// which goes again. That must not take away the mark of a change made before it.
TEST_F(ProgramHistoryTest, AFillThatChangesNothingKeepsTheMarkOfAnEarlierChangeAndCloseAsks)
{
    TProject *project = openSavedProjectWithAStep();
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = mainCanvasView();
    ASSERT_NE(view, nullptr);
    view->setZoomFactorAndCenter(2.0f, TFloatPoint::from(16, 12));
    view->renderCanvas(-1);
    run("shortCutFloodFill");
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlfloodfill);
    TOperationHistory &history = *project->operationHistory();
    const int32_t position = history.getPosition();

    // Without a change before it, such a fill leaves the project saved.
    clickPixel(*view, -2, 12);
    letTimePass(1);
    EXPECT_EQ(history.getPosition(), position);
    EXPECT_EQ(history.getCount(), position + 1);
    EXPECT_FALSE(project->unsavedChanges());

    run("miToggleKeyFrame");
    ASSERT_TRUE(project->unsavedChanges());
    clickPixel(*view, -2, 12);
    letTimePass(1);
    EXPECT_EQ(history.getPosition(), position);
    EXPECT_TRUE(project->unsavedChanges());
    EXPECT_TRUE(closeAsks(project));
}

// Choosing the transparent colour the layers have already records nothing and marks nothing;
// another colour is one step that undo takes back.
TEST_F(ProgramHistoryTest, TheLayersTransparentColourRecordsAStepOnlyWhenItChanges)
{
    TProject *project = openSavedProjectWithAStep();
    ASSERT_NE(project, nullptr);
    run("miNewAnimationLayer");
    TProjectLayerStack &stack = project->getLayerStack();
    ASSERT_EQ(stack.count(), 2);
    TDlgLayers *layers = layersWindow();
    ASSERT_NE(layers, nullptr);
    const auto choose = [&](Qt::Key move) {
        FAnswerer.answerOnce("TDlgBasicColorPalette", [move](QWidget &popup) {
            for (const Qt::Key key : {move, Qt::Key_Return}) {
                if (key == Qt::Key_unknown)
                    continue;
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(&popup, &press);
            }
        });
        layers->btnLayerTransparency->click();
        letTimePass(1);
    };

    // The layers take one colour, asked first when they had several; the project is saved so.
    if (!stack.isLayerTransparentColorsEqual(flsAll))
        answerNextMessageWith(QMessageBox::Yes);
    choose(Qt::Key_unknown);
    ASSERT_TRUE(stack.isLayerTransparentColorsEqual(flsAll));
    const int32_t transparent = stack.getActiveLayer()->transparentColor();
    run("miSaveProject");
    ASSERT_FALSE(project->unsavedChanges());

    const int32_t position = project->operationHistory()->getPosition();
    choose(Qt::Key_unknown);
    EXPECT_EQ(project->operationHistory()->getPosition(), position);
    EXPECT_EQ(project->operationHistory()->getCount(), position + 1);
    EXPECT_FALSE(project->unsavedChanges());

    choose(Qt::Key_Right);
    EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);
    for (const auto &layer : stack.layers())
        EXPECT_NE(layer->transparentColor(), transparent);
    EXPECT_TRUE(project->unsavedChanges());
    run("miUndo");
    EXPECT_EQ(project->operationHistory()->getPosition(), position);
    for (const auto &layer : stack.layers())
        EXPECT_EQ(layer->transparentColor(), transparent);
}

// --- flattening effects ------------------------------------------------------------------------

class ProgramFlattenEffectsTest : public ProgramHistoryTest {
protected:
    // A saved project whose only layer has a stroke around a block, opened through the program.
    TProject *openProjectWithAnEffect()
    {
        TProject *made = projectManager()->createNewProject(32, 24, 2, false, false);
        EXPECT_NE(made, nullptr);
        if (!made)
            return nullptr;
        TProjectLayer &layer = *made->getLayerStack().layers().front();
        // The stroke goes on the transparent pixels around the block.
        layer.setTransparentColor(0);
        for (int32_t f = 1; f <= 2; ++f)
            for (int32_t y = 8; y < 14; ++y)
                for (int32_t x = 10; x < 20; ++x)
                    layer.framePlanes()->getFrame(fctIndexedColor, f)->setPixel(x, y, 5);
        TLayerEffectRenderer *effect = layer.effectStack()->addEffectRenderer(TLayerEffectTypeIds::stroke, made, &layer);
        EXPECT_NE(effect, nullptr);
        if (effect)
            effect->FEnabled = true;
        layer.effectStack()->setEnableEffects(true);
        const QString fileName = FHome.filePath(QStringLiteral("effects.klp"));
        EXPECT_EQ(projectManager()->save(made, fileName, true), QString());
        projectManager()->deleteProject(made);
        TProject *project = open(fileName);
        if (project) {
            EXPECT_EQ(effectCount(*project), 1u);
        }
        return project;
    }

    static size_t effectCount(TProject &project)
    {
        return project.getLayerStack().getActiveLayer()->effectStack()->getEffectRenderers().size();
    }

    static std::vector<uint8_t> pixels(TProject &project)
    {
        std::vector<uint8_t> result;
        TFramePlanes &planes = *project.getLayerStack().getActiveLayer()->framePlanes();
        for (int32_t f = 1; f <= planes.getFrameCount(); ++f) {
            const TFrame &frame = *planes.getFrame(fctIndexedColor, f);
            for (int32_t y = 0; y < frame.height(); ++y)
                for (int32_t x = 0; x < frame.width(); ++x)
                    result.push_back(frame.getPixel(x, y));
        }
        return result;
    }

    void flatten(bool confirm)
    {
        if (confirm)
            FAnswerer.answerOnce("TDlgAskLayerFlatteningOptions", [](QWidget &dialog) {
                static_cast<TDlgAskLayerFlatteningOptions &>(dialog).OkBtn->click();
            });
        TDlgLayers *layers = layersWindow();
        ASSERT_NE(layers, nullptr);
        layers->actionFlattenEffects->trigger();
        letTimePass(1);
    }
};

// Cancel in the options dialog keeps the effects and records nothing; confirmed, the effects go
// into the pixels as one step that undo takes back whole.
TEST_F(ProgramFlattenEffectsTest, CancelledFlatteningKeepsTheEffectsAndConfirmedOneIsOneUndoStep)
{
    TProject *project = openProjectWithAnEffect();
    ASSERT_NE(project, nullptr);
    const std::vector<uint8_t> before = pixels(*project);
    const int32_t position = project->operationHistory()->getPosition();

    flatten(false);
    EXPECT_EQ(effectCount(*project), 1u);
    EXPECT_EQ(pixels(*project), before);
    EXPECT_EQ(project->operationHistory()->getPosition(), position);
    EXPECT_FALSE(project->unsavedChanges());

    flatten(true);
    EXPECT_EQ(effectCount(*project), 0u);
    EXPECT_NE(pixels(*project), before);
    EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);
    EXPECT_TRUE(project->unsavedChanges());
    run("miUndo");
    EXPECT_EQ(effectCount(*project), 1u);
    EXPECT_EQ(pixels(*project), before);
}

// A floating selection is put down before the question. Its step is closed whatever the answer:
// the next command is a step of its own, and undoing it leaves the block where it was put.
TEST_F(ProgramFlattenEffectsTest, ThePutDownFloatingSelectionIsAStepOfItsOwnWhenTheFlatteningIsCancelled)
{
    TProject *project = openProjectWithAnEffect();
    ASSERT_NE(project, nullptr);
    for (const char *item : {"miSelectAll", "miCopySelectionToClipboard", "miPasteToFloatingSelectionFromClipboard"})
        run(item);
    ASSERT_TRUE(project->isFloatingSelectionActive());
    const int32_t position = project->operationHistory()->getPosition();

    flatten(false);
    EXPECT_FALSE(project->isFloatingSelectionActive());
    EXPECT_EQ(effectCount(*project), 1u);
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
    EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);

    run("miFlipFramesHorizontal");
    EXPECT_EQ(project->operationHistory()->getPosition(), position + 2);
    run("miUndo");
    EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);
    EXPECT_FALSE(project->isFloatingSelectionActive());
    EXPECT_EQ(effectCount(*project), 1u);
}

// A flattening that runs out of memory part-way changes nothing: the effects stay, the pixels
// stay and nothing is recorded. One that gets all it needs is one step that undo takes back.
TEST_F(ProgramFlattenEffectsTest, AFlatteningWithoutMemoryKeepsTheEffectsAndThePixels)
{
    TProject *project = openProjectWithAnEffect();
    ASSERT_NE(project, nullptr);
    const std::vector<uint8_t> before = pixels(*project);
    const int32_t position = project->operationHistory()->getPosition();
    flatten(true);
    const std::vector<uint8_t> flattened = pixels(*project);
    ASSERT_NE(flattened, before);
    run("miUndo");
    ASSERT_EQ(pixels(*project), before);

    TAllocationFailure failure;
    int32_t refused = 0;
    bool reached = true;
    for (int32_t n = 0; reached && n < 400; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        reached = failure.run(n, [&] { flatten(true); });
        if (project->operationHistory()->getPosition() == position) {
            ++refused;
            EXPECT_EQ(effectCount(*project), 1u);
            EXPECT_EQ(pixels(*project), before);
            continue;
        }
        ASSERT_EQ(project->operationHistory()->getPosition(), position + 1);
        EXPECT_EQ(effectCount(*project), 0u);
        EXPECT_EQ(pixels(*project), flattened);
        run("miUndo");
        ASSERT_EQ(effectCount(*project), 1u);
        ASSERT_EQ(pixels(*project), before);
    }
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    EXPECT_GT(refused, 0);
}

// --- running out of memory ---------------------------------------------------------------------

// A paste that runs out of memory has put the selection away already; it is recorded all the
// same, so that undo brings the selection back. One that fails before touching the project
// records nothing.
TEST_F(ProgramHistoryTest, APasteWithoutMemoryIsUndoneBackToTheSelectionItReplaced)
{
    TProject *project = openProject(32, 24, 1);
    ASSERT_NE(project, nullptr);
    run("miSelectAll");
    run("miCopySelectionToClipboard");
    const TSelectionState selected = selectionState(*project);
    ASSERT_EQ(selected, (TSelectionState{true, 32 * 24}));
    const int32_t position = project->operationHistory()->getPosition();

    TAllocationFailure failure;
    int32_t pastedWithoutBlock = 0;
    bool reached = true;
    // A failure is said, once a run.
    FAnswerer.messageBoxesExpected = true;
    for (int32_t n = 0; reached && n < 400; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        const qsizetype seen = FAnswerer.seen.size();
        reached = failure.run(n, [&] { FForm->triggerItem("miPasteToFloatingSelectionFromClipboard"); });
        letTimePass(1);
        EXPECT_LE(messageBoxesSince(seen), 1) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
        if (project->operationHistory()->getPosition() == position) {
            EXPECT_EQ(selectionState(*project), selected);
            EXPECT_FALSE(project->isFloatingSelectionActive());
            continue;
        }
        ASSERT_EQ(project->operationHistory()->getPosition(), position + 1);
        if (!project->isFloatingSelectionActive())
            ++pastedWithoutBlock;
        run("miUndo");
        EXPECT_EQ(project->operationHistory()->getPosition(), position);
        EXPECT_FALSE(project->isFloatingSelectionActive());
        EXPECT_EQ(selectionState(*project), selected);
    }
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    EXPECT_GT(pastedWithoutBlock, 0);
}

// Leaving pattern drawing crops the repeated picture back to its cell. Without the memory for
// that, the menu switch, undo and redo say so and leave the mode and the picture as they were.
TEST_F(ProgramHistoryTest, LeavingPatternDrawingWithoutMemorySaysSoAndKeepsTheMode)
{
    TProject *project = openProject(16, 12, 2);
    ASSERT_NE(project, nullptr);
    const QString noMemory = getTextValue(QStringLiteral("STRING_CONST.000D"));
    struct TWay {
        const char *name;
        // Switches the mode on without failures; the way then switches it off.
        const char *prepare;
        const char *leave;
    };
    const TWay ways[] = {
        {"menu", "miEnablePatternDrawing", "miEnablePatternDrawing"},
        {"undo", "miEnablePatternDrawing", "miUndo"},
        {"redo", "miUndo", "miRedo"},
    };
    run("miEnablePatternDrawing");
    ASSERT_TRUE(project->isPatternDrawingEnabled());
    const int32_t wideWidth = project->getWidth(false);
    const int32_t wideHeight = project->getHeight(false);
    ASSERT_GT(wideWidth, 16);
    run("miEnablePatternDrawing");
    ASSERT_FALSE(project->isPatternDrawingEnabled());
    ASSERT_EQ(project->getWidth(false), 16);

    TAllocationFailure failure;
    for (const TWay &way : ways) {
        SCOPED_TRACE(way.name);
        int32_t refused = 0;
        bool reached = true;
        for (int32_t n = 0; reached && n < 400; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            // The way back into the mode for the redo is the undo of its leaving.
            run(way.prepare);
            ASSERT_TRUE(project->isPatternDrawingEnabled());
            ASSERT_EQ(project->getWidth(false), wideWidth);
            const int32_t position = project->operationHistory()->getPosition();
            FMessages.clear();
            readNextMessage();
            reached = failure.run(n, [&] { FForm->triggerItem(way.leave); });
            letTimePass(1);
            if (project->isPatternDrawingEnabled()) {
                ++refused;
                EXPECT_EQ(project->getWidth(false), wideWidth);
                EXPECT_EQ(project->getHeight(false), wideHeight);
                EXPECT_EQ(project->operationHistory()->getPosition(), position);
                EXPECT_EQ(FMessages, QStringList{noMemory});
                EXPECT_TRUE(FForm->menuItem(QStringLiteral("miEnablePatternDrawing"))->isChecked());
                // Nothing left behind: with the memory back the same way leaves the mode.
                run(way.leave);
            } else {
                EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            }
            ASSERT_FALSE(project->isPatternDrawingEnabled());
            EXPECT_EQ(project->getWidth(false), 16);
            EXPECT_EQ(project->getHeight(false), 12);
            EXPECT_FALSE(FForm->menuItem(QStringLiteral("miEnablePatternDrawing"))->isChecked());
        }
        EXPECT_FALSE(reached) << "more allocations than the test tries";
        EXPECT_GT(refused, 0);
    }
}

// --- the number of frames ----------------------------------------------------------------------

// Growing the animation through the menu or the plug-in conversation, then undoing it, brings
// back the frame count, the time line and the playback range with the End button. The count the
// animation has already changes nothing.
TEST_F(ProgramHistoryTest, UndoOfAGrownFrameCountBringsBackTheTimeLineAndThePlaybackEnd)
{
    struct TWay {
        const char *name;
        std::function<void(int32_t count)> setCount;
    };
    const TWay ways[] = {
        {"menu",
         [this](int32_t count) {
             FAnswerer.answerOnce("TDlgFrameCount", [count](QWidget &window) {
                 auto &dialog = static_cast<TDlgFrameCount &>(window);
                 dialog.FrameSpin->setValue(count);
                 dialog.OKBtn->click();
             });
             run("miNumberOfFrames");
         }},
        {"plug-in",
         [this](int32_t count) {
             QString reply;
             ASSERT_TRUE(runDdeClient(FForm->ImageServer->socketPath(), [&](TDdeTestClient &client) {
                 ASSERT_TRUE(client.open());
                 reply = client.run(QStringLiteral("SETFRAMECOUNT(%1)").arg(count).toLatin1());
             }));
             EXPECT_EQ(reply, QString::number(count));
             letTimePass(1);
         }},
    };
    for (const TWay &way : ways) {
        SCOPED_TRACE(way.name);
        TProject *project = openProject(16, 12, 3);
        ASSERT_NE(project, nullptr);
        TTimeLine &timeLine = *project->timeLine();
        ASSERT_EQ(timeLine.playbackEndFrame(), 3);
        ASSERT_EQ(FForm->EndBtn->text(), QStringLiteral("3"));
        const int32_t position = project->operationHistory()->getPosition();

        way.setCount(3);
        EXPECT_EQ(project->getFrameCount(), 3);
        EXPECT_EQ(project->operationHistory()->getPosition(), position);
        EXPECT_FALSE(project->unsavedChanges());

        way.setCount(7);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(project->getFrameCount(), 7);
        EXPECT_EQ(timeLine.getFrameCount(), 7);
        EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);

        run("miUndo");
        EXPECT_EQ(project->getFrameCount(), 3);
        EXPECT_EQ(timeLine.getFrameCount(), 3);
        EXPECT_EQ(timeLine.playbackEndFrame(), 3);
        EXPECT_LE(project->getActiveFrameIndex(), 3);
        EXPECT_EQ(FForm->EndBtn->text(), QStringLiteral("3"));

        run("miRedo");
        EXPECT_EQ(project->getFrameCount(), 7);
        EXPECT_EQ(timeLine.getFrameCount(), 7);
        closeCurrentProject();
    }
}

} // namespace

namespace {

// The bounds of the pixels in which two pictures of the canvas differ, "" when none does.
std::string differingArea(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return "sizes differ";
    int left = a.width(), top = a.height(), right = -1, bottom = -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return "";
    return QStringLiteral("%1,%2 to %3,%4").arg(left).arg(top).arg(right).arg(bottom).toStdString();
}

// The canvas shows what an undo brought back at once, on a small project and on a large one
// shown at several zooms: the stroke does not stay on the screen until the next zoom change.
TEST_F(ProgramHistoryTest, TheCanvasShowsAnUndoneStrokeGoneAtOnce)
{
    const struct {
        int32_t width;
        int32_t height;
        float zoom;
    } cases[] = {{64, 48, 4.0f}, {3000, 2400, 2.0f}, {3000, 2400, 0.25f}, {3000, 2400, 0.05f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.zoom);
        TProject *project = openProject(c.width, c.height);
        ASSERT_NE(project, nullptr);
        TDrawingAreaFrame *view = showWhole(*project, c.zoom);
        ASSERT_NE(view, nullptr);
        chooseTool(tlPaintContinuous);
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(5, 5, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(200);
        brush.setColors(200, 0);
        sharedGlobalUIValues->setForegroundDrawingColor(200);
        const TPoint middle(c.width / 2, c.height / 2);
        const int32_t reach = std::max(4, int32_t(8 / c.zoom));
        const TPoint from(middle.x - reach, middle.y - reach / 2);
        const TPoint to(middle.x + reach, middle.y + reach / 2);
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, to);
        letTimePass();
        const QImage before = view->paintBox()->grab().toImage();
        drag(from, to);
        letTimePass(1);
        const QImage withStroke = view->paintBox()->grab().toImage();
        ASSERT_NE(differingArea(withStroke, before), "") << "the stroke is not shown";
        FForm->triggerItem("miUndo");
        letTimePass(1);
        const QImage afterUndo = view->paintBox()->grab().toImage();
        // What the whole canvas drawn anew shows (as a zoom change draws it).
        view->renderCanvas(-1);
        letTimePass(1);
        const QImage redrawn = view->paintBox()->grab().toImage();
        EXPECT_NE(differingArea(redrawn, withStroke), "") << "the undo changed nothing";
        EXPECT_EQ(differingArea(afterUndo, redrawn), "") << "the undone stroke is still shown";
        closeCurrentProject();
    }
}

} // namespace
