// Commands of the running program that run short of memory part way: the user is told once, and
// nothing is left looking complete that is not.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../ProgramFixture.h"

#include <QComboBox>
#include <QPushButton>

#include "core/Folders.h"
#include "core/MemoryAllocationHook.h"
#include "fileio/FontManager.h"
#include "image/BitmapFont.h"
#include "painting/BitmapBrush.h"
#include "tools/ui/DlgCreateTextBrush.h"
#include "tools/ui/Toolbox.h"

#include <atomic>

namespace {

// Every allocation of pixel blocks from the n-th on fails while the object lives (memory that
// stays short), n counted from 0 once armed.
class TAllocationsFailFrom {
public:
    TAllocationsFailFrom() { setMemoryAllocationHookForTesting(refuse); }
    ~TAllocationsFailFrom()
    {
        first() = -1;
        setMemoryAllocationHookForTesting(nullptr);
    }
    TAllocationsFailFrom(const TAllocationsFailFrom &) = delete;
    TAllocationsFailFrom &operator=(const TAllocationsFailFrom &) = delete;

    // Runs the step with allocations n and later failing; answers whether it asked for that many.
    bool run(int32_t n, const std::function<void()> &step)
    {
        asked() = 0;
        first() = n;
        step();
        first() = -1;
        return asked().load() > n;
    }

private:
    static std::atomic<int32_t> &first()
    {
        static std::atomic<int32_t> value{-1};
        return value;
    }
    static std::atomic<int32_t> &asked()
    {
        static std::atomic<int32_t> value{0};
        return value;
    }
    static bool refuse(int64_t)
    {
        return first().load() < 0 || asked().fetch_add(1) < first().load();
    }
};

QByteArray pixelsOf(TProject &project)
{
    const TFrame &frame = *project.getFramePlane(1, fctIndexedColor);
    QByteArray bytes(qsizetype(frame.width()) * frame.height(), '\0');
    for (int32_t y = 0; y < frame.height(); ++y)
        frame.getPixels(0, y, bytes.data() + qsizetype(y) * frame.width(), frame.width());
    return bytes;
}

class MemoryFailureProgramTest : public ProgramLifetimeTest {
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

    // Closes a project the command made, unsaved, and goes back to the source.
    void dropMadeProject(TProject &source)
    {
        if (currentProject != &source) {
            closeCurrentProject();
            switchTo(&source);
        }
    }
};

// Create animation from undo history with allocation n failing: either the animation is made
// and nothing is said, or none is made and one message says why. The source is back at its
// saved step either way, unchanged and not marked.
TEST_F(MemoryFailureProgramTest, HistoryAnimationWithoutMemoryTellsOnce)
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

// Memory that stays short from allocation n on: a source whose steps cannot be redone on the way
// back stays at the step it reached, marked changed, with its later steps kept, and the user is
// told to redo them; Redo brings the saved picture back.
TEST_F(MemoryFailureProgramTest, HistoryAnimationThatCannotRedoTheSourceLeavesItMarkedWithItsSteps)
{
    TProject *source = savedProjectWithStrokes();
    ASSERT_NE(source, nullptr);
    const QByteArray saved = pixelsOf(*source);
    const int32_t steps = source->operationHistory()->getCount();
    const QString note = getTextValue(QStringLiteral("STRING_CONST.error.createFromModificationHistory.notBackAtLatestStep"));
    TAllocationsFailFrom shortage;
    int32_t leftEarlier = 0;
    bool reached = true;
    for (int32_t n = 0; reached && n < 400 && !HasFatalFailure(); ++n) {
        SCOPED_TRACE(testing::Message() << "allocations from " << n << " fail");
        collectMessages();
        reached = shortage.run(n, [&] { FForm->triggerItem("miCreateAnimationFromUndoHistory"); });
        letTimePass(1);
        dropMadeProject(*source);
        EXPECT_EQ(source->operationHistory()->getCount(), steps) << "steps of the source were dropped";
        if (source->operationHistory()->getPosition() == 3) {
            EXPECT_FALSE(source->unsavedChanges());
            EXPECT_EQ(pixelsOf(*source), saved);
            continue;
        }
        ++leftEarlier;
        EXPECT_TRUE(source->unsavedChanges()) << "a project at an earlier step counts as saved";
        ASSERT_FALSE(FMessages.isEmpty());
        EXPECT_EQ(FMessages.constLast(), note) << FMessages.join(QLatin1Char('\n')).toStdString();
        for (int32_t redo = 0; redo < 3 && source->operationHistory()->getPosition() < 3; ++redo)
            run("miRedo");
        ASSERT_EQ(source->operationHistory()->getPosition(), 3);
        EXPECT_FALSE(source->unsavedChanges());
        EXPECT_EQ(pixelsOf(*source), saved);
    }
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    EXPECT_GT(leftEarlier, 0) << "no step failed on the way back";
}

// The text brush dialog lists the bitmap fonts of the fonts folder and the projects used as
// fonts. With allocation n failing while it cuts their glyphs, a font that did not get every
// glyph is not listed, where it would pass for a font that ends early.
TEST_F(MemoryFailureProgramTest, AFontWhoseGlyphsCouldNotAllBeCutIsNotListed)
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
    for (int32_t n = 0; reached && n < 2000 && !HasFatalFailure(); n += n < 16 ? 1 : 7) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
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
    }
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    EXPECT_GT(listedWhole, 0);
}

} // namespace
