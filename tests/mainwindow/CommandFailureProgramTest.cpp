// Commands of the running program that fail part way (memory short, undo data gone): the user is
// told, and nothing is left looking complete, or saved, that is not.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../ProgramFixture.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>

#include "core/AppEventQueue.h"
#include "core/Folders.h"
#include "fileio/FontManager.h"
#include "history/OperationHistory.h"
#include "image/BitmapFont.h"
#include "painting/BitmapBrush.h"
#include "tools/ui/DlgCreateTextBrush.h"
#include "tools/ui/Toolbox.h"


namespace {

// Takes the undo folder away just before the k-th redo of the project's history, as a disk
// that goes away would; puts it back when it goes.
class TUndoFolderAwayAtRedo final : public TAppEventHandler {
public:
    TUndoFolderAwayAtRedo(TProject &project, int32_t k)
        : FProject(project), FK(k), FFolder(QDir::cleanPath(project.operationHistory()->saveDirectory()))
    {
    }
    ~TUndoFolderAwayAtRedo() override
    {
        if (away) {
            EXPECT_TRUE(QDir().rename(FFolder + QStringLiteral(".away"), FFolder));
        }
    }
    bool canProcess(TAppEvent &event) override
    {
        auto *step = dynamic_cast<TOperationHistoryEvent *>(&event);
        return step && step->project() == &FProject && step->operationEventType() == oetBeforeRedo;
    }
    void process(TAppEvent &) override
    {
        if (++FRedos == FK && !away)
            away = QDir().rename(FFolder, FFolder + QStringLiteral(".away"));
    }
    bool away = false;

private:
    TProject &FProject;
    int32_t FK;
    QString FFolder;
    int32_t FRedos = 0;
};

QByteArray pixelsOf(TProject &project)
{
    const TFrame &frame = *project.getFramePlane(1, fctIndexedColor);
    QByteArray bytes(qsizetype(frame.width()) * frame.height(), '\0');
    for (int32_t y = 0; y < frame.height(); ++y)
        frame.getPixels(0, y, bytes.data() + qsizetype(y) * frame.width(), frame.width());
    return bytes;
}

class CommandFailureProgramTest : public ProgramLifetimeTest {
protected:
    // A drag with the left button along a row of the project, on the main canvas.
    static void dragAlongRow(int32_t y, int32_t fromX, int32_t toX)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        const auto at = [view](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, int32_t x, int32_t y) {
            canvasMouse(*view, type, button, buttons, TFloatPoint::from(x, y));
        };
        at(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, fromX, y);
        at(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, fromX, y);
        for (int32_t x = fromX + 1; x <= toX; ++x)
            at(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, x, y);
        at(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, toX, y);
    }

    // A saved one-frame project whose history holds three pencil strokes.
    TProject *savedProjectWithStrokes()
    {
        TProject *project = openProject(24, 16, 1);
        if (!project)
            return nullptr;
        showWhole(*project);
        FForm->toolbox->selectTool(tlPaintContinuous);
        TBitmapBrush &brush = *bitmapBrush();
        EXPECT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(45);
        brush.setColors(45, 0);
        sharedGlobalUIValues->setForegroundDrawingColor(45);
        letTimePass(1);
        for (int32_t row : {3, 7, 11}) {
            dragAlongRow(row, 2, 12);
            letTimePass(1);
        }
        EXPECT_EQ(project->operationHistory()->getPosition(), 3);
        run("miSaveProject");
        EXPECT_FALSE(project->unsavedChanges());
        return project;
    }

    // Closes a project the command made, unsaved (the question is answered No, not read as a
    // message), and goes back to the source.
    void dropMadeProject(TProject &source)
    {
        if (currentProject == &source)
            return;
        FAnswerer.answerOnce("QMessageBox", [](QWidget &window) {
            if (QAbstractButton *no = static_cast<QMessageBox &>(window).button(QMessageBox::No))
                no->click();
        });
        closeCurrentProject();
        switchTo(&source);
    }
};

// Create animation from undo history with allocation n failing: either the animation is made
// and nothing is said, or none is made and one message says why. The source is back at its
// saved step either way, unchanged and not marked.
TEST_F(CommandFailureProgramTest, HistoryAnimationWithoutMemoryTellsOnce)
{
    TProject *source = savedProjectWithStrokes();
    ASSERT_NE(source, nullptr);
    const QByteArray saved = pixelsOf(*source);
    const int32_t projects = projectManager()->getCount();
    TAllocationFailure failure;
    int32_t refused = 0;
    bool reached = true;
    for (int32_t n = 0; reached && n < 400 && !HasFatalFailure(); ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        collectMessages();
        reached = failure.run(n, [&] { FForm->triggerItem("miCreateAnimationFromUndoHistory"); });
        letTimePass(1);
        const bool made = projectManager()->getCount() == projects + 1;
        EXPECT_EQ(source->operationHistory()->getPosition(), 3);
        EXPECT_FALSE(source->unsavedChanges());
        EXPECT_EQ(pixelsOf(*source), saved);
        if (made) {
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(currentProject->getFrameCount(), 4);
        } else {
            ++refused;
            EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
        }
        dropMadeProject(*source);
    }
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    EXPECT_GT(refused, 0);
}

// A step of the source that cannot be redone on the way back (its undo data went away during
// the command): the source stays at the step it reached, marked changed, with its later steps
// kept, and the user is told to redo them; once the data is back, Redo brings the saved picture
// back.
TEST_F(CommandFailureProgramTest, HistoryAnimationThatCannotRedoTheSourceLeavesItMarkedWithItsSteps)
{
    TProject *source = savedProjectWithStrokes();
    ASSERT_NE(source, nullptr);
    const QByteArray saved = pixelsOf(*source);
    const int32_t steps = source->operationHistory()->getCount();
    const QString note = getTextValue(QStringLiteral("STRING_CONST.error.createFromModificationHistory.notBackAtLatestStep"));
    const int32_t projects = projectManager()->getCount();
    for (int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(testing::Message() << "redo " << k << " finds no undo data");
        collectMessages();
        {
            auto *away = static_cast<TUndoFolderAwayAtRedo *>(
                appEventQueue().addHandler(std::make_unique<TUndoFolderAwayAtRedo>(*source, k)));
            FForm->triggerItem("miCreateAnimationFromUndoHistory");
            EXPECT_TRUE(away->away);
            appEventQueue().removeHandler(away);
        }
        letTimePass(1);
        EXPECT_EQ(projectManager()->getCount(), projects) << "an animation was made without every step";
        EXPECT_EQ(source->operationHistory()->getCount(), steps) << "steps of the source were dropped";
        EXPECT_EQ(source->operationHistory()->getPosition(), k - 1);
        EXPECT_TRUE(source->unsavedChanges()) << "a project at an earlier step counts as saved";
        ASSERT_FALSE(FMessages.isEmpty());
        EXPECT_EQ(FMessages.constLast(), note) << FMessages.join(QLatin1Char('\n')).toStdString();

        for (int32_t redo = 0; redo < 3 && source->operationHistory()->getPosition() < 3; ++redo)
            run("miRedo");
        ASSERT_EQ(source->operationHistory()->getPosition(), 3);
        EXPECT_FALSE(source->unsavedChanges());
        EXPECT_EQ(pixelsOf(*source), saved);
    }
}

// The text brush dialog lists the bitmap fonts of the fonts folder and the projects used as
// fonts. With allocation n failing while it cuts their glyphs, a font that did not get every
// glyph is not listed, where it would pass for a font that ends early.
TEST_F(CommandFailureProgramTest, AFontWhoseGlyphsCouldNotAllBeCutIsNotListed)
{
    const QString fontFile = getFontsFolder() + TFontManager::systemFontFileName();
    const std::unique_ptr<TBitmapFont> whole = TFontManager::loadFont(getFontsFolder(), fontFile);
    ASSERT_NE(whole, nullptr);
    const int32_t glyphs = whole->getCharCount();
    ASSERT_GT(glyphs, 10);
    ASSERT_NE(fontManager(), nullptr);
    ASSERT_FALSE(fontManager()->fontsLoaded());
    // The font's picture opened as a project, to be used as a font from the dialog.
    const QString copy = FHome.filePath(QStringLiteral("font-project.bmp"));
    ASSERT_TRUE(QFile::copy(fontFile, copy));
    ASSERT_NE(open(copy), nullptr);

    TAllocationFailure failure;
    int32_t listedWhole = 0;
    bool reached = true;
    // A failure may be said, once a run.
    FAnswerer.messageBoxesExpected = true;
    for (int32_t n = 0; reached && n < 2000 && !HasFatalFailure(); n += n < 16 ? 1 : 7) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        const qsizetype seen = FAnswerer.seen.size();
        QStringList listed;
        FAnswerer.answerOnce("TDlgCreateTextBrush", [&](QWidget &window) {
            auto &dialog = static_cast<TDlgCreateTextBrush &>(window);
            dialog.btnUseCurrentProjectAsBitmapFont->click();
            for (int i = 0; i < dialog.comboBoxBitmapFonts->count(); ++i) {
                const auto *font =
                    reinterpret_cast<const TBitmapFont *>(dialog.comboBoxBitmapFonts->itemData(i).value<quintptr>());
                listed << QStringLiteral("%1: %2 glyphs").arg(font->name()).arg(font->getCharCount());
                EXPECT_EQ(font->getCharCount(), glyphs) << font->name().toStdString();
                listedWhole += font->getCharCount() == glyphs ? 1 : 0;
            }
            dialog.btnCancel->click();
        });
        reached = failure.run(n, [&] { FForm->triggerItem("shortCutTextBrushTool"); });
        letTimePass(1);
        EXPECT_TRUE(FAnswerer.seen.join(QLatin1Char(' ')).contains(QStringLiteral("TDlgCreateTextBrush")));
        EXPECT_LE(messageBoxesSince(seen), 1) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    EXPECT_GT(listedWhole, 0);
}

} // namespace
