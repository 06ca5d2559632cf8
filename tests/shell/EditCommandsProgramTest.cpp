// Commands of the main window tried through the running program: the paint mode when the alpha
// plane becomes the edited one, the pixel column and row commands and their refusals, the merged
// copy and cut, the pick-layer and move-layer keys and the gradient dialog's hold-to-play button.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../FileWriteFailure.h"
#include "../ProgramFixture.h"

#include "commands/ui/DlgGradients.h"
#include "commands/ui/DlgLayers.h"
#include "shell/WindowLayout.h"
#include "core/ToolSettings.h"
#include "image/Gradient.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FrameClipboard.h"
#include "tools/ui/Toolbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QToolButton>

#include <functional>

namespace {

class EditCommandsProgramTest : public ProgramLifetimeTest {
protected:
    TProject *openAlphaProject(int32_t width, int32_t height)
    {
        return open(writeProject(QStringLiteral("alpha.klp"), width, height, 1, true));
    }

    // An 8 x 6 project with alpha and a second layer above its first, the windows told.
    TProject *openTwoLayers(TProjectLayer *&lower, TProjectLayer *&upper)
    {
        TProject *project = openAlphaProject(8, 6);
        if (!project)
            return nullptr;
        TProjectLayerStack &stack = project->getLayerStack();
        lower = stack.getActiveLayer();
        upper = stack.appendLayer(TProjectLayer::ltMultiFrame);
        if (!upper)
            return nullptr;
        dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueLayers, ueLayerSelection}));
        letTimePass(1);
        return project;
    }

    static TFrame &colorFrame(TProjectLayer &layer)
    {
        return *layer.framePlanes()->getFrame(fctIndexedColor, 1);
    }

    // Every pixel of the layer's first frame gets a value of its own; the backups follow, as
    // after a stroke.
    static void paintDistinct(TProject &project, TProjectLayer &layer, uint8_t base)
    {
        TFrame &frame = colorFrame(layer);
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                frame.setPixel(x, y, uint8_t(base + x + 10 * y));
        project.backupActiveFrameData();
    }

    // The pointer over a project pixel of the main canvas (outside the image too).
    void pointAt(TFloatPoint pixel)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        // The commands read where the pointer is on the screen, not the last event.
        const TFloatPoint centre = TFloatPoint::from(pixel.Fx + 0.5, pixel.Fy + 0.5);
        QWidget *box = view->paintBox();
        QCursor::setPos(box->screen(), box->mapToGlobal(paintBoxPositionOf(*view, centre)).toPoint());
        canvasMouse(*view, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, centre);
        processEventsUntil([] { return false; }, 2);
    }

    TDlgLayers *layersWindow() const
    {
        return qobject_cast<TDlgLayers *>(FForm->layoutWindow(TAppWindowPositions::wiLayers));
    }

    void chooseEditPlanes(int index)
    {
        TDlgLayers *layers = layersWindow();
        ASSERT_NE(layers, nullptr);
        auto *combo = layers->findChild<QComboBox *>(QStringLiteral("ComboBoxLayerEditSelect"));
        ASSERT_NE(combo, nullptr);
        ASSERT_TRUE(combo->isEnabled());
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        letTimePass(1);
    }

    static TPaintMode paintMode() { return canvasDrawingFramework()->getPaintMode(); }
    bool itemEnabled(const char *name) const
    {
        QAction *item = FForm->menuItem(QString::fromLatin1(name));
        return item && item->isEnabled();
    }
    int32_t historyCount() const { return currentProject->operationHistory()->getCount(); }
};

// Colorize works on colour indices: choosing the alpha plane as the edited one turns the mode into
// Paint and takes the colour-only modes away until the colour plane is edited again.
TEST_F(EditCommandsProgramTest, EditingTheAlphaPlaneTurnsColorizeIntoPaint)
{
    ASSERT_NE(openAlphaProject(16, 12), nullptr);
    run("miPaintModeColorize");
    ASSERT_EQ(paintMode(), PMColorize);
    ASSERT_TRUE(itemEnabled("miPaintModeColorize"));

    chooseEditPlanes(2); // alpha only
    EXPECT_EQ(currentProject->getLayerStack().getMainEditPlane(), fctAlpha);
    EXPECT_EQ(paintMode(), PMPaint);
    ASSERT_NE(FForm->menuItem(QStringLiteral("miPaintModePaint")), nullptr);
    EXPECT_TRUE(FForm->menuItem(QStringLiteral("miPaintModePaint"))->isChecked());
    for (const char *item : {"miPaintModeColorize", "miPaintModeShiftHue", "miPaintModeGray", "miPaintModeSmear"})
        EXPECT_FALSE(itemEnabled(item)) << item;
    EXPECT_TRUE(itemEnabled("miPaintModePaint"));

    chooseEditPlanes(1); // colour only
    EXPECT_TRUE(itemEnabled("miPaintModeColorize"));
    EXPECT_EQ(paintMode(), PMPaint);
}

// The pixel column and row commands act at the pointer: a column or row inside the image moves
// the pixels after it by one; a locked layer, pattern drawing and a pointer outside the image
// change nothing (pattern drawing with a message).
TEST_F(EditCommandsProgramTest, PixelColumnAndRowCommandsAndTheirRefusals)
{
    constexpr int32_t width = 8;
    constexpr int32_t height = 6;
    TProject *project = openAlphaProject(width, height);
    ASSERT_NE(project, nullptr);
    TProjectLayer &layer = *project->getLayerStack().getActiveLayer();

    enum TRefusal { none, locked, pattern, outside };
    struct TCase {
        const char *item;
        TRefusal refusal;
        TFloatPoint at;
    };
    const TCase cases[] = {
        {"shortCutInsertPixelColumn", none, TFloatPoint::from(3, 2)},
        {"shortCutRemovePixelColumn", none, TFloatPoint::from(3, 2)},
        {"shortCutInsertPixelRow", none, TFloatPoint::from(5, 4)},
        {"shortCutRemovePixelRow", none, TFloatPoint::from(5, 4)},
        {"shortCutInsertPixelColumn", locked, TFloatPoint::from(3, 2)},
        {"shortCutRemovePixelRow", locked, TFloatPoint::from(3, 2)},
        {"shortCutInsertPixelColumn", pattern, TFloatPoint::from(3, 2)},
        {"shortCutInsertPixelRow", pattern, TFloatPoint::from(3, 2)},
        {"shortCutRemovePixelColumn", outside, TFloatPoint::from(-2, 2)},
        {"shortCutInsertPixelColumn", outside, TFloatPoint::from(width + 1, 2)},
        {"shortCutRemovePixelRow", outside, TFloatPoint::from(3, -2)},
        {"shortCutInsertPixelRow", outside, TFloatPoint::from(3, height + 1)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " refusal " << int(c.refusal));
        layer.setLocked(c.refusal == locked);
        if (c.refusal == pattern) {
            ASSERT_TRUE(project->enablePatternDrawing(true));
        }
        paintDistinct(*project, layer, 1);
        const TFrame before(colorFrame(layer));
        pointAt(c.at);
        if (HasFatalFailure())
            return;
        const int32_t steps = historyCount();
        const qsizetype answered = FAnswerer.seen.size();
        if (c.refusal == pattern)
            expectMessageBox(QStringLiteral("pattern drawing"));
        run(c.item);
        letTimePass(1);
        const TFrame &after = colorFrame(layer);
        if (c.refusal == none) {
            EXPECT_EQ(historyCount(), steps + 1);
            EXPECT_FALSE(after.equals(before));
            const bool column = QByteArray(c.item).contains("Column");
            const bool insert = QByteArray(c.item).contains("Insert");
            const int32_t at = column ? 3 : 4;
            // The pixel just past the place: the one before it moved in (insert) or the one
            // after it (remove).
            for (int32_t i = 0; i < (column ? height : width); ++i) {
                const int32_t x = column ? at + 1 : i;
                const int32_t y = column ? i : at + 1;
                const int32_t fromX = column ? (insert ? at : at + 2) : i;
                const int32_t fromY = column ? i : (insert ? at : at + 2);
                EXPECT_EQ(after.getPixel(x, y), before.getPixel(fromX, fromY)) << x << "," << y;
            }
            EXPECT_EQ(after.width(), width);
            EXPECT_EQ(after.height(), height);
        } else {
            EXPECT_EQ(historyCount(), steps);
            EXPECT_TRUE(after.equals(before));
        }
        EXPECT_EQ(FAnswerer.seen.size() > answered, c.refusal == pattern)
            << FAnswerer.seen.mid(answered).join(QLatin1Char('\n')).toStdString();
        if (c.refusal == pattern) {
            ASSERT_TRUE(project->enablePatternDrawing(false));
        }
        layer.setLocked(false);
    }
}

// Copy merged puts one layer made of the selected layers on the clipboard, where Copy puts each;
// Cut merged clears the pixels of every selected layer in one step, and refuses locked layers.
TEST_F(EditCommandsProgramTest, CopyMergedAndCutMerged)
{
    TProjectLayer *lower = nullptr;
    TProjectLayer *upper = nullptr;
    TProject *project = openTwoLayers(lower, upper);
    ASSERT_NE(project, nullptr);
    TProjectLayerStack &stack = project->getLayerStack();
    auto prepare = [&] {
        paintDistinct(*project, *lower, 1);
        paintDistinct(*project, *upper, 100);
        for (TProjectLayer *layer : {lower, upper})
            layer->framePlanes()->getFrame(fctAlpha, 1)->fill(255);
        project->backupActiveFrameData();
        stack.selectAll();
        run("miSelectAll");
    };
    TFrameClipboard *clipboard = frameClipboard();
    ASSERT_NE(clipboard, nullptr);

    struct TCase {
        const char *item;
        int32_t layers;
        bool cuts;
    };
    const TCase cases[] = {
        {"miCopySelectionToClipboard", 2, false},
        {"miCopyMerged", 1, false},
        {"miCutMerged", 1, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        prepare();
        clipboard->clear();
        const TFrame lowerBefore(colorFrame(*lower));
        const TFrame upperBefore(colorFrame(*upper));
        const int32_t steps = historyCount();
        run(c.item);
        TFrameClipboard::TDetails details;
        ASSERT_TRUE(clipboard->getDetails(details));
        EXPECT_EQ(details.numberOfLayers, c.layers);
        EXPECT_EQ(details.width, 8);
        EXPECT_EQ(details.height, 6);
        EXPECT_EQ(historyCount(), steps + (c.cuts ? 1 : 0));
        EXPECT_EQ(colorFrame(*lower).equals(lowerBefore), !c.cuts);
        EXPECT_EQ(colorFrame(*upper).equals(upperBefore), !c.cuts);
        if (c.cuts) {
            // Both layers are clear where the selection was.
            for (TProjectLayer *layer : {lower, upper})
                EXPECT_EQ(layer->framePlanes()->getFrame(fctAlpha, 1)->getPixel(3, 3), 0);
        }
    }

    // Every selected layer locked: Cut merged changes nothing.
    prepare();
    lower->setLocked(true);
    upper->setLocked(true);
    clipboard->clear();
    const TFrame lowerBefore(colorFrame(*lower));
    const int32_t steps = historyCount();
    run("miCutMerged");
    EXPECT_EQ(historyCount(), steps);
    EXPECT_TRUE(colorFrame(*lower).equals(lowerBefore));
    EXPECT_TRUE(clipboard->isEmpty());
    lower->setLocked(false);
    upper->setLocked(false);
}

// A copy or cut that fails changes nothing, the clipboard included: after Copy merged, a cut whose
// undo record cannot be written (the disk full from its first write on) and a copy or merged copy
// whose block cannot be made (each of its allocations failing in turn) leave the merged copy there,
// and Paste still pastes it. A cut of a floating block whose removal cannot be recorded keeps the block.
TEST_F(EditCommandsProgramTest, AFailedCopyOrCutLeavesTheClipboardAsItWas)
{
    TProjectLayer *lower = nullptr;
    TProjectLayer *upper = nullptr;
    TProject *project = openTwoLayers(lower, upper);
    ASSERT_NE(project, nullptr);
    TProjectLayerStack &stack = project->getLayerStack();
    paintDistinct(*project, *lower, 1);
    paintDistinct(*project, *upper, 100);
    for (TProjectLayer *layer : {lower, upper})
        layer->framePlanes()->getFrame(fctAlpha, 1)->fill(255);
    project->backupActiveFrameData();
    stack.selectAll();
    run("miSelectAll");
    TFrameClipboard *clipboard = frameClipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->clear();
    run("miCopyMerged");

    // The same picture: the colours the two frames' palettes give their pixels (a merge makes a
    // palette of its own, which the paste maps back into the project's).
    const auto samePicture = [](const TFrame &a, const TFrame &b) {
        if (a.width() != b.width() || a.height() != b.height())
            return false;
        for (int32_t y = 0; y < a.height(); ++y)
            for (int32_t x = 0; x < a.width(); ++x) {
                const TRGBTableEntry &ca = a.getRgbTablePtr()->at(a.getPixel(x, y));
                const TRGBTableEntry &cb = b.getRgbTablePtr()->at(b.getPixel(x, y));
                if (ca.red != cb.red || ca.green != cb.green || ca.blue != cb.blue)
                    return false;
            }
        return true;
    };
    const auto mergedPlanes = [](TFloatingPixelDefinition *definition) -> TFramePlanes * {
        if (!definition || !definition->pixelData() || definition->pixelData()->layers().size() != 1)
            return nullptr;
        return definition->pixelData()->layers().front()->frameProvider()->getSourceFramePlanes();
    };
    ASSERT_NE(mergedPlanes(clipboard->frameData()), nullptr);
    const TFrame copied(*mergedPlanes(clipboard->frameData())->getFrame(fctIndexedColor, 1));
    ASSERT_TRUE(samePicture(copied, colorFrame(*lower)) || samePicture(copied, colorFrame(*upper)));

    // The clipboard holds the merged copy: one layer of the whole picture.
    const auto holdsTheMergedCopy = [&] {
        TFrameClipboard::TDetails details;
        EXPECT_TRUE(clipboard->getDetails(details));
        EXPECT_EQ(details.numberOfLayers, 1);
        EXPECT_EQ(details.width, 8);
        EXPECT_EQ(details.height, 6);
        letTimePass(1);
        EXPECT_TRUE(itemEnabled("miPasteToFloatingSelectionFromClipboard"));
    };
    holdsTheMergedCopy();
    const TFrame lowerBefore(colorFrame(*lower));
    const TFrame upperBefore(colorFrame(*upper));

    for (const char *item : {"miCutMerged", "miCutSelectionToClipboard"}) {
        SCOPED_TRACE(item);
        const int32_t steps = historyCount();
        collectMessages();
        {
            TFileWriteFailure diskFull;
            diskFull.arm(0, true);
            FForm->triggerItem(item);
            EXPECT_GT(diskFull.disarm(), 0) << "the cut wrote no record";
        }
        letTimePass();
        EXPECT_EQ(FMessages.size(), 1) << "the refused cut is said once: " << FMessages.join(QLatin1Char('\n')).toStdString();
        FAnswerer.forget("QMessageBox");
        EXPECT_EQ(historyCount(), steps);
        EXPECT_TRUE(colorFrame(*lower).equals(lowerBefore));
        EXPECT_TRUE(colorFrame(*upper).equals(upperBefore));
        holdsTheMergedCopy();
    }

    for (const char *item : {"miCopySelectionToClipboard", "miCopyMerged"}) {
        SCOPED_TRACE(std::string(item) + ", short of memory");
        bool reached = true;
        int32_t n = 0;
        // Memory that ran short is said, once a run.
        FAnswerer.messageBoxesExpected = true;
        for (; reached && n < 100 && !HasFailure(); ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            const qsizetype seen = FAnswerer.seen.size();
            {
                TAllocationFailure shortOfMemory;
                reached = shortOfMemory.run(n, [&] { FForm->triggerItem(item); });
            }
            letTimePass();
            EXPECT_LE(messageBoxesSince(seen), 1) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
            TFrameClipboard::TDetails details;
            ASSERT_TRUE(clipboard->getDetails(details));
            // Either the copy was made whole (both layers) or the merged copy is still there.
            if (details.numberOfLayers == 2)
                run("miCopyMerged");
            holdsTheMergedCopy();
        }
        EXPECT_FALSE(reached) << "more allocations than the test tries";
        EXPECT_GT(n, 1) << "the copy allocated nothing";
        FAnswerer.messageBoxesExpected = false;
    }

    // Paste gives the merged copy as a floating block.
    run("miPasteToFloatingSelectionFromClipboard");
    TFloatingPixelDefinition *floating = project->floatingPixelDefinition();
    ASSERT_TRUE(floating && floating->isActive());
    ASSERT_NE(mergedPlanes(floating), nullptr);
    EXPECT_TRUE(samePicture(*mergedPlanes(floating)->getFrame(fctIndexedColor, 1), copied));

    // The floating block's removal cannot be recorded: the block stays, and so does the clipboard.
    const int32_t steps = historyCount();
    {
        TFileWriteFailure diskFull;
        diskFull.arm(0, true);
        FForm->triggerItem("miCutMerged");
        EXPECT_GT(diskFull.disarm(), 0) << "the cut wrote no record";
    }
    letTimePass();
    EXPECT_EQ(historyCount(), steps);
    EXPECT_TRUE(project->floatingPixelDefinition() && project->floatingPixelDefinition()->isActive());
    holdsTheMergedCopy();
}

// Copy, Copy merged, the brush copy and Cut merged with the memory running short at each
// allocation in turn: a copy that was not made is said once (a paste would give the older
// clipboard), and a Cut merged whose merge runs short keeps its cut, puts the layers on the
// clipboard unmerged and says that once; a copy made whole says nothing.
TEST_F(EditCommandsProgramTest, ACopyShortOfMemoryIsSaidOnce)
{
    TProjectLayer *lower = nullptr;
    TProjectLayer *upper = nullptr;
    TProject *project = openTwoLayers(lower, upper);
    ASSERT_NE(project, nullptr);
    paintDistinct(*project, *lower, 1);
    paintDistinct(*project, *upper, 100);
    for (TProjectLayer *layer : {lower, upper})
        layer->framePlanes()->getFrame(fctAlpha, 1)->fill(255);
    project->backupActiveFrameData();
    project->getLayerStack().selectAll();
    run("miSelectAll");
    TFrameClipboard *clipboard = frameClipboard();
    ASSERT_NE(clipboard, nullptr);
    const QString notMerged = getTextValue(QStringLiteral("STRING_CONST.clipboard.error.cutNotMerged"));
    const QString noMemory = getTextValue(QStringLiteral("STRING_CONST.000D"));

    struct TCase {
        const char *item;
        bool cuts;
    };
    const TCase cases[] = {
        {"miCopySelectionToClipboard", false}, {"miCopyMerged", false}, {"miCopyBrush", false}, {"miCutMerged", true}};
    FAnswerer.messageBoxesExpected = true;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        bool reached = true;
        int32_t n = 0;
        int32_t notCopied = 0;
        int32_t cutUnmerged = 0;
        for (; reached && n < 200 && !HasFailure(); ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            // Something else on the clipboard, which a failed copy leaves there.
            run("miCopySelectionToClipboard");
            const TFloatingPixelDefinition *before = clipboard->frameData();
            ASSERT_NE(before, nullptr);
            const TFrame lowerBefore(colorFrame(*lower));
            const int32_t position = currentProject->operationHistory()->getPosition();
            const qsizetype seen = FAnswerer.messages.size();
            {
                TAllocationFailure shortOfMemory;
                reached = shortOfMemory.run(n, [&] { FForm->triggerItem(c.item); });
            }
            letTimePass();
            const QStringList said = FAnswerer.messages.mid(seen);
            const bool copied = clipboard->frameData() != before;
            const bool cut = !colorFrame(*lower).equals(lowerBefore);
            EXPECT_EQ(cut, copied && c.cuts) << "a cut goes with its copy";
            EXPECT_EQ(currentProject->operationHistory()->getPosition(), position + (cut ? 1 : 0));
            TFrameClipboard::TDetails details;
            ASSERT_TRUE(clipboard->getDetails(details));
            if (!copied) {
                ++notCopied;
                ASSERT_EQ(said.size(), 1) << "not copied and said " << said.size() << " times";
                EXPECT_TRUE(said[0].endsWith(noMemory)) << said[0].toStdString();
            } else if (c.cuts && details.numberOfLayers == 2) {
                ++cutUnmerged;
                ASSERT_EQ(said.size(), 1) << "cut unmerged and said " << said.size() << " times";
                EXPECT_TRUE(said[0].endsWith(notMerged)) << said[0].toStdString();
            } else if (!said.isEmpty()) {
                // Copied, and a later part of the command (the system clipboard's copy) ran short:
                // said once.
                ASSERT_EQ(said.size(), 1) << "copied and said " << said.size() << " times";
                EXPECT_TRUE(said[0].endsWith(noMemory)) << said[0].toStdString();
            }
            if (cut)
                run("miUndo");
            ASSERT_TRUE(colorFrame(*lower).equals(lowerBefore));
        }
        EXPECT_FALSE(reached) << "more allocations than the test tries";
        EXPECT_GT(notCopied, 0);
        if (c.cuts) {
            EXPECT_GT(cutUnmerged, 0) << "no run failed the merge alone";
        }
    }
    FAnswerer.messageBoxesExpected = false;
}

// The pick-layer key chooses the tool and, pressed again, goes back to the tool before it; the
// move-layer key turns the automatic layer choice over and the tool's panel shows it.
TEST_F(EditCommandsProgramTest, PickLayerAndMoveLayerKeys)
{
    ASSERT_NE(openAlphaProject(16, 12), nullptr);
    TToolManager *tools = toolManager();
    ASSERT_NE(tools, nullptr);
    FForm->toolbox->selectTool(tlline);
    letTimePass(1);
    ASSERT_EQ(tools->getActiveTool(true)->getId(), tlline);
    run("shortCutPickLayerTool");
    EXPECT_EQ(tools->getActiveTool(true)->getId(), tlPickLayer);
    run("shortCutPickLayerTool");
    EXPECT_EQ(tools->getActiveTool(true)->getId(), tlline);
    // The same with its key (Shift+T), as the window system gives it to the focused control.
    FForm->activateWindow();
    ASSERT_TRUE(processEventsUntil([this] { return QApplication::activeWindow() == FForm.get(); }));
    for (const TToolIdentifier expected : {tlPickLayer, tlline}) {
        QPointer<QWidget> focus = QApplication::focusWidget() ? QApplication::focusWidget() : FForm.get();
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_T, Qt::ShiftModifier, QStringLiteral("T"));
            if (focus)
                QCoreApplication::sendEvent(focus, &key);
        }
        letTimePass(1);
        EXPECT_EQ(tools->getActiveTool(true)->getId(), expected);
    }

    QCheckBox *autoSelect = nullptr;
    for (QWidget *widget : QApplication::allWidgets())
        if (widget->objectName() == QStringLiteral("checkBoxAutoSelectLayer"))
            autoSelect = qobject_cast<QCheckBox *>(widget);
    ASSERT_NE(autoSelect, nullptr);
    const bool before = moveLayer.autoSelectLayer;
    for (const bool expected : {!before, before}) {
        run("shortCutMoveLayerToolAutoSelectLayer");
        EXPECT_EQ(moveLayer.autoSelectLayer, expected);
        EXPECT_EQ(autoSelect->isChecked(), expected);
    }
}

// Holding the gradient dialog's play button cycles the selected gradient's colours in the views
// until it is let go; letting go stops the playback and the dialog goes on.
TEST_F(EditCommandsProgramTest, GradientDialogPlaysWhileTheButtonIsHeld)
{
    TProject *project = openAlphaProject(16, 12);
    ASSERT_NE(project, nullptr);
    bool ranWhileHeld = false;
    bool stoppedAfter = false;
    bool cyclingOn = false;
    bool handled = false;
    FAnswerer.answerOnce("TDlgGradients", [&](QWidget &window) {
        handled = true;
        auto &dialog = static_cast<TDlgGradients &>(window);
        QToolButton *play = dialog.GradPlayBtn;
        ASSERT_TRUE(play->isVisible());
        TGradient *gradient = dialog.getSelectedGradient();
        ASSERT_NE(gradient, nullptr);
        // The release comes from inside the playback's own loop, as the user's does.
        QTimer::singleShot(0, play, [&, play] {
            ranWhileHeld = project->playback() && project->playback()->isAnimationRunning();
            QTest::mouseRelease(play, Qt::LeftButton);
        });
        QTest::mousePress(play, Qt::LeftButton);
        stoppedAfter = !project->playback() || !project->playback()->isAnimationRunning();
        cyclingOn = gradient->cycleEnabled;
        dialog.reject();
    });
    run("miEditGradients");
    letTimePass(2);
    ASSERT_TRUE(handled) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ranWhileHeld);
    EXPECT_TRUE(stoppedAfter);
    EXPECT_TRUE(cyclingOn);
}

} // namespace
