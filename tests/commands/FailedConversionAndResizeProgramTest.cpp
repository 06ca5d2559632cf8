// Two changes that make many things before they are done, run in the whole program with each
// failure point tried in turn: the resize with new palettes (the resize dialog) and turning a
// project into tile maps (which first enlarges the canvas to whole tiles). A failure leaves the
// project exactly as it was and is said once; a change that gets through is whole.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "../QuantizerAllocationFailure.h"
#include "AllocationFailure.h"
#include "FileWriteFailure.h"
#include "LargeAllocationFailure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <functional>

#include "commands/ui/DlgResizeProject.h"
#include "tilemap/TileLibrary.h"

namespace {

// What a failed change must leave as it was: sizes, kind, history, every layer's settings and
// every frame's pixels and palette.
struct TProjectState {
    std::vector<int32_t> numbers;
    std::vector<std::vector<uint8_t>> frames;

    bool operator==(const TProjectState &other) const = default;
};

// Where two states part, for the failure message.
std::string differenceOf(const TProjectState &a, const TProjectState &b)
{
    for (size_t i = 0; i < std::min(a.numbers.size(), b.numbers.size()); ++i)
        if (a.numbers[i] != b.numbers[i])
            return "number " + std::to_string(i) + ": " + std::to_string(a.numbers[i]) + " vs " +
                   std::to_string(b.numbers[i]);
    for (size_t i = 0; i < std::min(a.frames.size(), b.frames.size()); ++i)
        if (a.frames[i] != b.frames[i]) {
            size_t at = 0;
            while (at < std::min(a.frames[i].size(), b.frames[i].size()) && a.frames[i][at] == b.frames[i][at])
                ++at;
            return "frame " + std::to_string(i) + " from byte " + std::to_string(at) + " of " +
                   std::to_string(a.frames[i].size()) + " (the palette is the last " +
                   "768)";
        }
    return a == b ? std::string() : "the counts";
}

TProjectState stateOf(const TProject &project)
{
    TProjectState state;
    const TProjectLayerStack &stack = project.getLayerStack();
    state.numbers = {stack.width(),
                     stack.height(),
                     project.getWidth(false),
                     project.getHeight(false),
                     project.getFrameCount(),
                     stack.count(),
                     int32_t(project.projectType),
                     project.tileMapEngine() ? 1 : 0,
                     int32_t(stack.backGroundMode),
                     project.operationHistory()->getPosition(),
                     project.operationHistory()->getCount()};
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        if (!layer || !layer->hasFrames())
            continue;
        const TFramePlanes &planes = *layer->framePlanes();
        state.numbers.insert(state.numbers.end(), {layer->transparentColor(), planes.width(), planes.height()});
        for (const TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            if (!planes.contains(type))
                continue;
            for (int32_t f = 1; f <= planes.frameCount(); ++f) {
                const TFrame *frame = planes.getFrame(type, f);
                std::vector<uint8_t> bytes;
                if (frame && frame->Picture.Address()) {
                    std::vector<uint8_t> row(size_t(std::max(frame->width(), 0)));
                    for (int32_t y = 0; y < frame->height(); ++y) {
                        frame->getPixels(0, y, row.data(), frame->width());
                        bytes.insert(bytes.end(), row.begin(), row.end());
                    }
                    // The colours; the spare byte of an entry is not part of them.
                    for (const TRGBTableEntry &entry : *frame->getRgbTablePtr())
                        bytes.insert(bytes.end(), {entry.red, entry.green, entry.blue});
                }
                state.frames.push_back(std::move(bytes));
            }
        }
    }
    return state;
}

enum TSeam { seamPixelBlocks, seamLargeAllocations, seamQuantizer, seamRecordWrites };

const char *seamName(TSeam seam)
{
    switch (seam) {
    case seamPixelBlocks:
        return "PixelBlocks";
    case seamLargeAllocations:
        return "LargeAllocations";
    case seamQuantizer:
        return "Quantizer";
    case seamRecordWrites:
        return "RecordWrites";
    }
    return "";
}

// Runs a step with the n-th allocation of the seam failing; answers whether the step
// got that far.
class TFailurePoint {
public:
    explicit TFailurePoint(TSeam seam) : FSeam(seam) {}

    bool run(int32_t n, const std::function<void()> &step)
    {
        switch (FSeam) {
        case seamPixelBlocks:
            return FPixels.run(n, step);
        case seamLargeAllocations:
            return FLarge.run(n, step);
        case seamQuantizer:
            return FQuantizer.run(n, step);
        case seamRecordWrites:
            return FWrites.run(n, step);
        }
        return false;
    }

private:
    TSeam FSeam;
    TAllocationFailure FPixels;
    TLargeAllocationFailure FLarge;
    TQuantizerAllocationFailure FQuantizer;
    TFileWriteFailure FWrites;
};

class FailedChangeProgramTest : public ProgramLifetimeTest {
protected:
    // Every frame of every layer gets cells of pixels of their own.
    static void paint(TProject &project)
    {
        const TProjectLayerStack &stack = project.getLayerStack();
        for (int32_t i = 0; i < stack.count(); ++i) {
            TProjectLayer *layer = stack.layerAt(i);
            if (!layer || !layer->hasFrames())
                continue;
            for (int32_t f = 1; f <= project.getFrameCount(); ++f) {
                TFrame *frame = layer->framePlanes()->getFrame(fctIndexedColor, f);
                ASSERT_NE(frame, nullptr);
                for (int32_t y = 0; y < frame->height(); ++y)
                    for (int32_t x = 0; x < frame->width(); ++x) {
                        const int32_t cell = (y / 8) * (frame->width() / 8 + 1) + x / 8;
                        frame->setPixel(x, y, uint8_t((cell * 5 + f * 41 + i * 59 + (x % 3) * (y % 4)) & 0xFF));
                    }
            }
        }
        project.backupActiveFrameData();
    }

    // The one message a failure shows: the program's words for running out of memory.
    // Memory running short, or a record that could not be written (the disk full), said once.
    ::testing::AssertionResult saidOnceOutOfMemory() const
    {
        const QStringList memory = {getTextValue(QStringLiteral("STRING_CONST.000D")),
                                    getTextValue(QStringLiteral("STRING_CONST.0016")),
                                    getTextValue(QStringLiteral("STRING_CONST.001F"))};
        if (FMessages.size() == 1 && (memory.contains(FMessages.constFirst()) ||
                                      FMessages.constFirst().contains(refusedFileWriteReason())))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << FMessages.size() << " messages: "
                                             << FMessages.join(QLatin1Char('\n')).toStdString();
    }

    bool menuItemVisible(const char *name) const
    {
        QAction *item = FForm->menuItem(QString::fromLatin1(name));
        return item && item->isVisible();
    }
};

// --- the resize with new palettes ------------------------------------------------------------------

struct TResizeCase {
    int32_t scaleMode; // the position in the dialog's list: 2 one palette, 3 a palette per layer
    TSeam seam;
};

class FailedOptimizingResizeProgramTest : public FailedChangeProgramTest,
                                          public ::testing::WithParamInterface<TResizeCase> {};

// Every layer takes its new frames and palettes, or the project stays exactly as it was.
TEST_P(FailedOptimizingResizeProgramTest, leavesTheProjectAsItWasOrResizesEveryLayer)
{
    if (GetParam().seam == seamLargeAllocations && !TLargeAllocationFailure::available())
        GTEST_SKIP() << "operator new is not the test program's own";
    // Frames of 160 x 144 make the 32-bit surfaces of the resampling large allocations.
    TProject *project = open(writeProject(QStringLiteral("resize.klp"), 160, 144, 2, false));
    ASSERT_NE(project, nullptr);
    FForm->triggerItem("miNewAnimationLayer");
    letTimePass();
    ASSERT_EQ(project->getLayerStack().count(), 2);
    paint(*project);
    // The second frames have palettes of their own, with more colours than one palette holds.
    TRGBTable8 other{};
    for (size_t c = 0; c < other.size(); ++c)
        other[c] = TRGBTableEntry{uint8_t(255 - c), uint8_t(c * 7), uint8_t(c * 13 + 5), 0};
    for (int32_t i = 0; i < 2; ++i) {
        TProjectLayer *layer = project->getLayerStack().layerAt(i);
        layer->framePlanes()->getFrame(fctIndexedColor, 2)->setPalette(&other, fpsOverrideBackup);
        layer->setIndexedColorTablesEqual(false);
        layer->setTransparentColor(i + 3);
    }
    project->getLayerStack().setLayerColorPalettesEqual(false);
    project->backupActiveFrameData();
    const TProjectState before = stateOf(*project);

    const auto resize = [&] {
        FAnswerer.answerOnce("TDlgResizeProject", [](QWidget &window) {
            auto &dialog = static_cast<TDlgResizeProject &>(window);
            dialog.radioScaleImage->setChecked(true);
            dialog.ComboboxScaleMode->setCurrentIndex(GetParam().scaleMode);
            dialog.checkBoxAspectRatio->setChecked(false);
            dialog.spinEditWidth->setValue(200);
            dialog.spinEditHeight->setValue(180);
            dialog.btnOk->click();
        });
        FForm->triggerItem("miResizeFrame");
        letTimePass();
    };

    TFailurePoint failure(GetParam().seam);
    bool reached = true;
    int32_t refused = 0;
    for (int32_t n = 0; reached && n < 4000; ++n) {
        SCOPED_TRACE(::testing::Message() << seamName(GetParam().seam) << " " << n << " fails");
        collectMessages();
        reached = failure.run(n, resize);
        ASSERT_EQ(currentProject, project);
        if (project->getWidth(false) == 200) {
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(project->operationHistory()->getPosition(), before.numbers[9] + 1);
            for (int32_t i = 0; i < 2; ++i) {
                const TFramePlanes &planes = *project->getLayerStack().layerAt(i)->framePlanes();
                EXPECT_EQ(planes.width(), 200);
                EXPECT_EQ(planes.height(), 180);
            }
            // Back for the next round (the undo is not what is tested here).
            FForm->triggerItem("miUndo");
            letTimePass();
            ASSERT_EQ(project->getWidth(false), 160);
        } else {
            EXPECT_TRUE(saidOnceOutOfMemory());
            ++refused;
            TProjectState after = stateOf(*project);
            // An undone resize leaves a redo step behind; the steps up to the position are the same.
            after.numbers[10] = before.numbers[10];
            EXPECT_TRUE(after == before) << differenceOf(after, before);
        }
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_FALSE(reached) << "more failure points than the test tries";
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FailedOptimizingResizeProgramTest,
    ::testing::Values(TResizeCase{2, seamPixelBlocks}, TResizeCase{3, seamPixelBlocks},
                      TResizeCase{2, seamLargeAllocations}, TResizeCase{3, seamLargeAllocations},
                      TResizeCase{2, seamQuantizer}, TResizeCase{3, seamQuantizer}),
    [](const ::testing::TestParamInfo<TResizeCase> &info) {
        return std::string(info.param.scaleMode == 2 ? "OnePalette" : "PalettePerLayer") +
               seamName(info.param.seam);
    });

// --- turning a project into tile maps --------------------------------------------------------------

struct TConversionCase {
    TSeam seam;
    int32_t width; // not whole tiles of 16: the canvas is enlarged first
    int32_t height;
};

class FailedConversionProgramTest : public FailedChangeProgramTest,
                                    public ::testing::WithParamInterface<TConversionCase> {
protected:
    TProject *paintedProject(int32_t number)
    {
        TProject *project = open(writeProject(QStringLiteral("convert%1.klp").arg(number), GetParam().width,
                                              GetParam().height, 2, false));
        if (!project)
            return nullptr;
        paint(*project);
        // Steps of the user's own, which a failed conversion keeps: one done, one undone.
        FForm->triggerItem("miFlipCanvasHorizontal");
        letTimePass();
        FForm->triggerItem("miFlipCanvasVertical");
        letTimePass();
        FForm->triggerItem("miUndo");
        letTimePass();
        return project;
    }
};

// The project ends as a tile map whose cells show the canvas, or exactly as it was: its size, its
// frames, its steps, no engine and the tile-map menus off.
TEST_P(FailedConversionProgramTest, endsAsTileMapOrAsItWas)
{
    if (GetParam().seam == seamLargeAllocations && !TLargeAllocationFailure::available())
        GTEST_SKIP() << "operator new is not the test program's own";
    const int32_t wholeWidth = (GetParam().width + 15) / 16 * 16;
    const int32_t wholeHeight = (GetParam().height + 15) / 16 * 16;
    TProject *project = paintedProject(0);
    ASSERT_NE(project, nullptr);
    ASSERT_GT(project->operationHistory()->getPosition(), 0);
    ASSERT_EQ(project->operationHistory()->getCount(), project->operationHistory()->getPosition() + 2);
    TProjectState before = stateOf(*project);

    TFailurePoint failure(GetParam().seam);
    bool reached = true;
    int32_t refused = 0;
    int32_t converted = 0;
    for (int32_t n = 0; reached && n < 4000; ++n) {
        SCOPED_TRACE(::testing::Message() << seamName(GetParam().seam) << " " << n << " fails");
        collectMessages();
        FAnswerer.answerOnce("TDlgTileMapEngineSettings", [](QWidget &dialog) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
        reached = failure.run(n, [&] {
            FForm->triggerItem("miTurnProjectIntoTileMaps");
            letTimePass();
        });
        ASSERT_EQ(currentProject, project);
        if (project->isTileMappingEnabled()) {
            ++converted;
            // A refresh afterwards that ran out of memory may have said so.
            EXPECT_LE(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
            ASSERT_NE(project->tileMapEngine(), nullptr);
            EXPECT_EQ(project->getWidth(false), wholeWidth);
            EXPECT_EQ(project->getHeight(false), wholeHeight);
            EXPECT_TRUE(menuItemVisible("miTileMapDataExport"));
            EXPECT_FALSE(menuItemVisible("miTurnProjectIntoTileMaps"));
            // A fresh project for the next round.
            FAnswerer.answerNo = true;
            FForm->triggerItem("miCloseProject");
            FAnswerer.answerNo = false;
            letTimePass();
            project = paintedProject(n + 1);
            ASSERT_NE(project, nullptr);
            before = stateOf(*project);
        } else {
            ++refused;
            EXPECT_TRUE(saidOnceOutOfMemory());
            EXPECT_TRUE(stateOf(*project) == before) << differenceOf(stateOf(*project), before);
            EXPECT_EQ(project->tileMapEngine(), nullptr);
            EXPECT_FALSE(menuItemVisible("miTileMapDataExport"));
            EXPECT_TRUE(menuItemVisible("miTurnProjectIntoTileMaps"));
        }
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_FALSE(reached) << "more failure points than the test tries";
    EXPECT_GT(refused, 0) << converted << " conversions";
    EXPECT_GT(converted, 0);
}

INSTANTIATE_TEST_SUITE_P(Seams, FailedConversionProgramTest,
                         ::testing::Values(TConversionCase{seamPixelBlocks, 70, 40},
                                           // Frames of 64 KiB and more.
                                           TConversionCase{seamLargeAllocations, 300, 230},
                                           // The enlargement's layer records.
                                           TConversionCase{seamRecordWrites, 70, 40}),
                         [](const ::testing::TestParamInfo<TConversionCase> &info) {
                             return std::string(seamName(info.param.seam));
                         });

} // namespace
