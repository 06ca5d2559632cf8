// Changes that run out of memory part way end whole, in the running program: switching sync mode
// on, turning a project into tile maps, exporting the map data, resizing with the optimising
// modes, counting a tile-map project's colours, the tile palette's changes (a tile moved, tiles
// joined, imported from a sheet), frames inserted into a tile-map project, and the OK of the
// drawing-grid and layer-effect dialogs. Each failure point is tried in turn; afterwards the
// project is as it was (the user told once) or as the change leaves it, with its step.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "../QuantizerAllocationFailure.h"
#include "AllocationFailure.h"
#include "FileWriteFailure.h"
#include "LargeAllocationFailure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <atomic>
#include <functional>

#include "canvas/ui/DlgDrawingGridSettings.h"
#include "commands/ui/DlgLayerRenderOptions.h"
#include "commands/ui/DlgResizeProject.h"
#include "project/GridSettings.h"
#include "project/LayerEffects.h"
#include "shell/CrashHandling.h"
#include "image/BitmapStatistics.h"
#include "image/ColorQuantization.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "project/ItemSelection.h"
#include "tilemap/ui/DlgTileMappingDataExport.h"
#include "tilemap/ui/BitmapDisplayFrame.h"
#include "tilemap/ui/DlgImportTileLibrary.h"
#include "tilemap/ui/DlgTilePalette.h"

namespace {

// Everything a change may touch: sizes, pixels and palettes of every frame, transparent colours,
// maps, tiles, sync mode and the history.
struct TPicture {
    std::vector<std::vector<uint8_t>> contents;
    std::vector<int32_t> numbers;

    bool operator==(const TPicture &other) const = default;
};

void addFrame(TPicture &picture, const TFrame *frame)
{
    std::vector<uint8_t> bytes;
    if (frame && frame->Picture.Address()) {
        std::vector<uint8_t> row(size_t(std::max(frame->width(), 0)));
        for (int32_t y = 0; y < frame->height(); ++y) {
            frame->getPixels(0, y, row.data(), frame->width());
            bytes.insert(bytes.end(), row.begin(), row.end());
        }
        const auto *table = reinterpret_cast<const uint8_t *>(frame->getRgbTablePtr());
        bytes.insert(bytes.end(), table, table + sizeof(TRGBTable8));
    }
    picture.contents.push_back(std::move(bytes));
}

TPicture pictureOf(const TProject &project)
{
    TPicture picture;
    const TProjectLayerStack &stack = project.getLayerStack();
    picture.numbers = {stack.width(), stack.height(), project.getFrameCount(), stack.count(),
                       int32_t(project.projectType), project.operationHistory()->getPosition(),
                       project.operationHistory()->getCount()};
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        if (!layer || !layer->hasFrames())
            continue;
        picture.numbers.push_back(layer->transparentColor());
        picture.numbers.push_back(int32_t(layer->layerType()));
        const TFramePlanes &planes = *layer->framePlanes();
        picture.numbers.push_back(planes.width());
        picture.numbers.push_back(planes.height());
        for (const TFrameContainerType type : {fctIndexedColor, fctAlpha})
            if (planes.contains(type))
                for (int32_t f = 1; f <= planes.frameCount(); ++f)
                    addFrame(picture, planes.getFrame(type, f));
    }
    const TTileMapEngine *engine = project.isTileMappingEnabled() ? project.tileMapEngine() : nullptr;
    if (!engine)
        return picture;
    picture.numbers.push_back(engine->syncModeEnabled() ? 1 : 0);
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        if (!layer || !layer->hasFrames())
            continue;
        if (const TTileMapLayer *maps = engine->getTileMapsOfLayer(layer->id()))
            picture.numbers.push_back(maps->singleMapInstance() ? 1 : 0);
        for (int32_t f = 1; f <= project.getFrameCount(); ++f) {
            const TTileMap *map = engine->getTileMap(layer->id(), f);
            std::vector<uint8_t> cells;
            if (map && map->width() > 0 && map->height() > 0) {
                const auto *first = reinterpret_cast<const uint8_t *>(map->getTile(0, 0));
                cells.assign(first, first + int64_t(map->width()) * map->height() * sizeof(TTileReference));
            }
            picture.contents.push_back(std::move(cells));
        }
    }
    if (const ITileLibrary *library = engine->getTileLibrary())
        for (int32_t t = 0; t < library->getTileCount(); ++t)
            addFrame(picture, library->getTile(t) ? &library->getTile(t)->colorFrame() : nullptr);
    return picture;
}

// Every cell of every map shows a tile with its part of the canvas.
::testing::AssertionResult mapsShowTheCanvas(const TProject &project)
{
    const TTileMapEngine *engine = project.tileMapEngine();
    const ITileLibrary *library = engine ? engine->getTileLibrary() : nullptr;
    if (!project.isTileMappingEnabled() || !library)
        return ::testing::AssertionFailure() << "not a tile-map project";
    const TProjectLayerStack &stack = project.getLayerStack();
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        if (!layer || !layer->hasFrames())
            continue;
        for (int32_t f = 1; f <= project.getFrameCount(); ++f) {
            const TTileMap *map = engine->getTileMap(layer->id(), f);
            const TFrame *color = layer->getShownFrame(fctIndexedColor, f);
            if (!map || !color)
                return ::testing::AssertionFailure() << "layer " << i << " frame " << f << " without its map";
            for (int32_t y = 0; y < map->height(); ++y)
                for (int32_t x = 0; x < map->width(); ++x) {
                    const TTileReference cell = *map->getTile(x, y);
                    const TTile *tile = cell.tileIndex < library->getTileCount() ? library->getTile(cell.tileIndex)
                                                                                 : nullptr;
                    const TPoint pos(x * engine->tileWidth(), y * engine->tileHeight());
                    if (!tile || !tile->compareData(*color, layer->getShownFrame(fctAlpha, f), pos, cell.orientation))
                        return ::testing::AssertionFailure() << "cell " << x << "," << y << " of layer " << i
                                                             << " frame " << f << " shows tile " << cell.tileIndex
                                                             << ", not its pixels";
                }
        }
    }
    return ::testing::AssertionSuccess();
}

class WholeChangesProgramTest : public ProgramLifetimeTest {
protected:
    static constexpr int32_t cell = 16;

    // Every frame of every layer gets cells of their own pixels (seed makes another set).
    static void paint(TProject &project, int32_t seed)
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
                        const int32_t cellIndex = (y / cell) * (frame->width() / cell) + x / cell;
                        const int32_t base = cellIndex * 5 + seed * 97 + f * 41 + i * 59;
                        frame->setPixel(x, y, uint8_t((base + (x % 3) * (y % 4)) & 0xFF));
                    }
            }
        }
        project.backupActiveFrameData();
    }

    TProject *paintedProject(const QString &name, int32_t width, int32_t height, int32_t frames)
    {
        TProject *project = open(writeProject(name, width, height, frames, false));
        EXPECT_NE(project, nullptr);
        if (project)
            paint(*project, 0);
        return project;
    }

    QString outOfMemory() const { return getTextValue(QStringLiteral("STRING_CONST.000D")); }

    // A seam runs a step with its failure point n failing and answers whether the step got that far.
    using TSeamRun = std::function<bool(int32_t, const std::function<void()> &)>;
    template <typename TSeam>
    static TSeamRun seamOf(TSeam &seam)
    {
        return [&seam](int32_t n, const std::function<void()> &step) { return seam.run(n, step); };
    }

    // The change runs once with each failure point of the seam in turn, n = 0, 1, ... until it no
    // longer reaches n, each time after prepare() and with the messages collected afresh.
    // outcome() checks the end of one run and answers whether the change was refused; the last run
    // must get past every failure point, and some run must be refused unless the seam may reach
    // only what the change survives (refusalExpected false).
    void eachFailure(const char *point, const TSeamRun &seam, const std::function<void()> &change,
                     const std::function<bool()> &outcome, const std::function<void()> &prepare = {},
                     int32_t limit = 2000, bool refusalExpected = true)
    {
        bool reached = true;
        int32_t refused = 0;
        for (int32_t n = 0; reached && n < limit; ++n) {
            SCOPED_TRACE(::testing::Message() << point << " " << n << " fails");
            if (prepare)
                prepare();
            if (::testing::Test::HasFatalFailure())
                return;
            collectMessages();
            reached = seam(n, change);
            if (outcome())
                ++refused;
            if (::testing::Test::HasFailure())
                return;
        }
        EXPECT_FALSE(reached) << "more failure points than the test tries";
        if (refusalExpected) {
            EXPECT_GT(refused, 0);
        }
    }

    QCheckBox *syncBox() const { return FForm->findChild<QCheckBox *>(QStringLiteral("checkBoxTileMappingSyncMode")); }

    static TDlgTilePalette *tilePalette()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *palette = qobject_cast<TDlgTilePalette *>(window))
                return palette;
        return nullptr;
    }

    // The tiles selected in the tile palette, the last one focused.
    static void selectTiles(TDlgTilePalette &window, int32_t tiles, const std::vector<int32_t> &selected)
    {
        TItemSelection &selection = window.selection();
        selection.resize(tiles);
        selection.clear();
        for (const int32_t index : selected)
            selection.select(index, true);
        if (!selected.empty())
            selection.setFocused(selected.back());
    }

    // A tile-map project painted and in sync mode, with the tile palette shown.
    TProject *tileMapProjectInSyncMode(const QString &name, int32_t width, int32_t height, int32_t frames)
    {
        TProject *project = paintedProject(name, width, height, frames);
        if (!project)
            return nullptr;
        turnIntoTileMap(project);
        if (!project->tileMapEngine()->syncModeEnabled()) {
            syncBox()->click();
            letTimePass();
        }
        EXPECT_TRUE(project->tileMapEngine()->syncModeEnabled());
        FForm->triggerItem("miShowTilePaletteWindow");
        letTimePass();
        EXPECT_NE(tilePalette(), nullptr);
        return project;
    }

    // After a change: one step, told nothing, whose undo gives back the project as it was, or no
    // step and the user told once that memory ran out. Every map shows the canvas either way.
    // Answers whether the change was refused.
    bool stepOrNothing(TProject &project, const TPicture &before)
    {
        const bool refused = project.operationHistory()->getPosition() != before.numbers[5] + 1;
        if (!refused) {
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            FForm->triggerItem("miUndo");
            letTimePass();
        } else {
            EXPECT_EQ(FMessages, QStringList{outOfMemory()});
        }
        TPicture after = pictureOf(project);
        // The undone step waits for a redo; the rest is as before.
        after.numbers[6] = before.numbers[6];
        EXPECT_TRUE(after == before);
        EXPECT_TRUE(mapsShowTheCanvas(project));
        return refused;
    }

    // A seam whose every failure point from n on fails: memory that stays short, so that taking a
    // half-made change back runs short too.
    template <typename TSeam>
    static TSeamRun lastingSeamOf(TSeam &seam)
    {
        return [&seam](int32_t n, const std::function<void()> &step) { return seam.run(n, step, true); };
    }

    // After a change while memory stayed short: the project is where its history says, at the
    // step before or at one step more (the change, or what was made of it when taking it back ran
    // short too), whose undo gives the project back; the project is marked when it changed, and a
    // failure is said. Every map shows the canvas either way. Answers whether the change failed.
    bool atAStepOfItsHistory(TProject &project, const TPicture &before)
    {
        const int32_t position = project.operationHistory()->getPosition();
        EXPECT_TRUE(position == before.numbers[5] || position == before.numbers[5] + 1) << position;
        const bool failed = !FMessages.isEmpty();
        if (failed) {
            EXPECT_TRUE(FMessages.contains(outOfMemory())) << FMessages.join(QLatin1Char('\n')).toStdString();
        }
        if (position == before.numbers[5] + 1) {
            EXPECT_TRUE(project.unsavedChanges());
            FForm->triggerItem("miUndo");
            letTimePass();
        }
        TPicture after = pictureOf(project);
        // The undone step waits for a redo; the rest is as before.
        after.numbers[6] = before.numbers[6];
        EXPECT_TRUE(after == before);
        EXPECT_TRUE(mapsShowTheCanvas(project));
        return failed;
    }
};

// Sync mode switched on from its box rebuilds every map from the canvas: all cells with their
// tiles and the step recorded, or sync mode still off with maps and tiles as they were.
TEST_F(WholeChangesProgramTest, syncModeSwitchedOnEndsWhole)
{
    TProject *project = paintedProject(QStringLiteral("sync.klp"), 128, 64, 2);
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    QCheckBox *box = syncBox();
    ASSERT_NE(box, nullptr);
    if (box->isChecked()) {
        box->click();
        letTimePass();
    }
    ASSERT_FALSE(project->tileMapEngine()->syncModeEnabled());
    // Painted while sync was off: every cell needs a new tile.
    paint(*project, 1);
    const TPicture before = pictureOf(*project);

    TAllocationFailure failure;
    eachFailure(
        "pixel block", seamOf(failure),
        [&] {
            box->click();
            letTimePass();
        },
        [&] {
            const bool refused = !project->tileMapEngine()->syncModeEnabled();
            if (!refused) {
                EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
                EXPECT_TRUE(mapsShowTheCanvas(*project));
                EXPECT_EQ(project->operationHistory()->getPosition(), before.numbers[5] + 1);
                FForm->triggerItem("miUndo");
                letTimePass();
                EXPECT_FALSE(project->tileMapEngine()->syncModeEnabled());
            } else {
                EXPECT_EQ(FMessages, QStringList{outOfMemory()});
            }
            TPicture after = pictureOf(*project);
            // The undone step waits for a redo; the rest is as before.
            after.numbers[6] = before.numbers[6];
            EXPECT_TRUE(after == before);
            return refused;
        });
}

// Turning a project into tile maps ends with every cell on a tile of its pixels, or the project
// stays what it was and the user is told once.
TEST_F(WholeChangesProgramTest, turningIntoTileMapsEndsWhole)
{
    TAllocationFailure failure;
    TProject *project = nullptr;
    TPicture before;
    int32_t round = 0;
    eachFailure(
        "pixel block", seamOf(failure),
        [&] {
            FForm->triggerItem("miTurnProjectIntoTileMaps");
            letTimePass();
        },
        [&] {
            const bool refused = !project->isTileMappingEnabled();
            if (!refused) {
                // Converted whole; a refresh afterwards that ran out of memory may have said so.
                EXPECT_LE(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
                EXPECT_TRUE(mapsShowTheCanvas(*project));
            } else {
                EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
                EXPECT_TRUE(pictureOf(*project) == before);
            }
            closeCurrentProject();
            return refused;
        },
        [&] {
            project = paintedProject(QStringLiteral("convert%1.klp").arg(round++), 64, 32, 1);
            ASSERT_NE(project, nullptr);
            before = pictureOf(*project);
            FAnswerer.answerOnce("TDlgTileMapEngineSettings", [](QWidget &dialog) {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(&dialog, &enter);
            });
        });
}

// The map data export writes every map or says why not: a map whose copy failed is not left out
// of a run that reports success.
TEST_F(WholeChangesProgramTest, mapDataExportWritesEveryMapOrSaysWhy)
{
    TProject *project = paintedProject(QStringLiteral("export.klp"), 64, 32, 2);
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    const auto exportTo = [&](const QString &folder) {
        FAnswerer.answerOnce("TDlgTileMappingDataExport", [folder](QWidget &window) {
            auto &dialog = static_cast<TDlgTileMappingDataExport &>(window);
            dialog.editDestinationDirectory->setText(folder);
            dialog.editBaseFileName->setText(QStringLiteral("level"));
            dialog.checkBoxEnablePostProcessor->setChecked(false);
            dialog.btnExport->click();
        });
        FForm->triggerItem("miTileMapDataExport");
        letTimePass();
    };
    const auto filesIn = [](const QString &folder) {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    };
    collectMessages();
    exportTo(FHome.filePath(QStringLiteral("whole")));
    ASSERT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
    const QStringList whole = filesIn(FHome.filePath(QStringLiteral("whole")));
    ASSERT_GE(whole.size(), 4);

    TAllocationFailure failure;
    QString folder;
    int32_t round = 0;
    eachFailure(
        "pixel block", seamOf(failure), [&] { exportTo(folder); },
        [&] {
            const bool refused = !FMessages.isEmpty();
            if (!refused) {
                EXPECT_EQ(filesIn(folder), whole);
            } else {
                EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
            }
            return refused;
        },
        [&] { folder = FHome.filePath(QStringLiteral("run%1").arg(round++)); });
}

// The colours a tile-map project uses are those of its tiles, also when memory is short: a colour
// counted as unused would be given away by the colour import.
TEST_F(WholeChangesProgramTest, tileMapColourStatisticsNeverCallUsedColoursUnused)
{
    TProject *project = paintedProject(QStringLiteral("colours.klp"), 64, 32, 1);
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    TBitmapStatistics whole;
    whole.update(project);
    ASSERT_GT(whole.usedColorCount(), 1);

    TAllocationFailure failure;
    for (int32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(::testing::Message() << "pixel block " << n << " fails");
        TBitmapStatistics statistics;
        failure.run(n, [&] { statistics.update(project); });
        for (size_t i = 0; i < 256; ++i) {
            if (whole.usedColors()[i]) {
                EXPECT_TRUE(statistics.usedColors()[i]) << "colour " << i;
            }
        }
    }
}

// An image layer of a tile-map project turned into an animation layer takes a map per frame with
// it, or stays an image layer with its one map.
TEST_F(WholeChangesProgramTest, imageLayerTurnedIntoAnimationTakesItsMapsAlong)
{
    TProject *project = paintedProject(QStringLiteral("layers.klp"), 64, 32, 3);
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    FForm->triggerItem("miNewSingleImageLayer");
    letTimePass();
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->layerType(), TProjectLayer::ltSingleFrame);
    const TPicture before = pictureOf(*project);

    TAllocationFailure failure;
    eachFailure(
        "pixel block", seamOf(failure),
        [&] {
            FForm->triggerItem("miTurnIntoAnimation");
            letTimePass();
        },
        [&] {
            const bool refused = layer->layerType() != TProjectLayer::ltMultiFrame;
            if (!refused) {
                EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
                EXPECT_FALSE(project->tileMapEngine()->getTileMapsOfLayer(layer->id())->singleMapInstance());
                EXPECT_TRUE(mapsShowTheCanvas(*project));
                EXPECT_EQ(project->operationHistory()->getPosition(), before.numbers[5] + 1);
                FForm->triggerItem("miUndo");
                letTimePass();
            } else {
                EXPECT_EQ(FMessages, QStringList{outOfMemory()});
            }
            TPicture after = pictureOf(*project);
            after.numbers[6] = before.numbers[6];
            EXPECT_TRUE(after == before);
            return refused;
        });
}

struct TTilePaletteCase {
    const char *name;
    const char *action;
    std::vector<int32_t> selected; // the last one is focused
    const char *setup = nullptr;   // an action run once beforehand on the same selection
};

class WholeTilePaletteProgramTest : public WholeChangesProgramTest,
                                    public ::testing::WithParamInterface<TTilePaletteCase> {};

// A change of the tile palette's tiles is one step with every map renumbered along, or none.
TEST_P(WholeTilePaletteProgramTest, tileChangeIsOneStepOrNone)
{
    TProject *project = tileMapProjectInSyncMode(QStringLiteral("palette.klp"), 96, 64, 2);
    ASSERT_NE(project, nullptr);
    TDlgTilePalette *window = tilePalette();
    ASSERT_NE(window, nullptr);
    auto *action = window->findChild<QAction *>(QString::fromLatin1(GetParam().action));
    ASSERT_NE(action, nullptr);
    if (GetParam().setup) {
        auto *setup = window->findChild<QAction *>(QString::fromLatin1(GetParam().setup));
        ASSERT_NE(setup, nullptr);
        selectTiles(*window, project->tileMapEngine()->getTileLibrary()->getTileCount(), GetParam().selected);
        setup->trigger();
        letTimePass();
    }
    const TPicture before = pictureOf(*project);
    const int32_t tiles = project->tileMapEngine()->getTileLibrary()->getTileCount();
    ASSERT_GT(tiles, 8);

    TAllocationFailure failure;
    eachFailure(
        "pixel block", seamOf(failure),
        [&] {
            action->trigger();
            letTimePass();
        },
        [&] { return stepOrNothing(*project, before); },
        [&] { selectTiles(*window, tiles, GetParam().selected); });
}

// The drawing grids' OK hands the grids to the projects without a file: each project keeps its
// grids or takes the new ones, and none is left without grids, whichever large allocation fails
// from opening the dialog to the canvas drawn afterwards. (A grid entry is below the large
// allocations' size, so the runs may all end with the new grids.)
TEST_F(WholeChangesProgramTest, gridSettingsOkLeavesOldOrNewGrids)
{
    if (!TLargeAllocationFailure::available())
        GTEST_SKIP() << "operator new cannot be made to fail here";
    using TGrids = std::vector<std::vector<int32_t>>;
    const auto gridsOf = [](const TProject &project) {
        TGrids grids;
        for (const std::unique_ptr<TGridEntry> &entry : project.gridSettings()->grids)
            grids.push_back({int32_t(entry->color), entry->enabled ? 1 : 0, int32_t(entry->mode), entry->boxWidth,
                             entry->boxHeight, entry->horizontalRule ? 1 : 0, entry->verticalRule ? 1 : 0});
        return grids;
    };
    TProject *untitled = open(writePicture(QStringLiteral("untitled.png")));
    ASSERT_NE(untitled, nullptr);
    ASSERT_FALSE(untitled->hasProjectFile());
    // Large enough that the canvas's buffers are large allocations too.
    TProject *project = paintedProject(QStringLiteral("grids.klp"), 320, 240, 1);
    ASSERT_NE(project, nullptr);
    const TGrids projectBefore = gridsOf(*project);
    const TGrids untitledBefore = gridsOf(*untitled);
    ASSERT_FALSE(projectBefore.empty());
    // The dialog puts a new grid first.
    TGrids added = projectBefore;
    added.insert(added.begin(), {12632256, 1, int32_t(grBox), 1, 1, 1, 1});

    bool okClicked = false;
    TLargeAllocationFailure failure;
    eachFailure(
        "large allocation", seamOf(failure),
        [&] {
            FForm->triggerItem("miAdjustZoomgrid");
            letTimePass();
        },
        [&] {
            const TGrids grids = gridsOf(*project);
            const TGrids other = gridsOf(*untitled);
            EXPECT_TRUE(grids == projectBefore || grids == added) << grids.size() << " grids";
            EXPECT_TRUE(other == untitledBefore || other == added) << other.size() << " grids";
            const bool refused = grids != added || other != added;
            if (refused) {
                EXPECT_EQ(FMessages, QStringList{outOfMemory()}) << (okClicked ? "after OK" : "before OK");
            } else {
                EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            }
            // Back to the grids of before for the next round.
            for (TProject *each : {project, untitled}) {
                TGridSettings &settings = *each->gridSettings();
                if (gridsOf(*each) == added)
                    settings.grids.erase(settings.grids.begin());
            }
            return refused;
        },
        [&] {
            okClicked = false;
            FAnswerer.answerOnce("TDlgDrawingGridSettings", [&](QWidget &window) {
                auto &dialog = static_cast<TDlgDrawingGridSettings &>(window);
                dialog.btnAdd->click();
                dialog.CheckBoxUseAsGlobalDefault->setChecked(true);
                okClicked = true;
                dialog.OkBtn->click();
            });
        },
        2000, false);
}

// The layer effects' OK records the edit as a step: when the step cannot be had (a pixel block, a
// large allocation or an undo record failing anywhere from opening the dialog on), the layer keeps
// its effects as they were and the user is told once. The settings' record writes no file and
// allocates little, so most runs end with the step.
TEST_F(WholeChangesProgramTest, layerEffectsOkIsAStepOrChangesNothing)
{
    TProject *project = paintedProject(QStringLiteral("effects.klp"), 64, 48, 1);
    ASSERT_NE(project, nullptr);
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    ASSERT_NE(layer, nullptr);
    const auto effectsOf = [&] {
        std::vector<int32_t> effects{layer->effectStack()->enableEffects() ? 1 : 0};
        for (const auto &effect : layer->effectStack()->getEffectRenderers())
            effects.push_back(effect->FEnabled ? 1 : 0);
        return effects;
    };
    const std::vector<int32_t> before = effectsOf();
    const TPicture picture = pictureOf(*project);
    ASSERT_EQ(before.size(), 1u);

    TAllocationFailure pixels;
    TLargeAllocationFailure large;
    TFileWriteFailure writes;
    const std::pair<const char *, TSeamRun> seams[] = {
        {"pixel block", seamOf(pixels)}, {"large allocation", seamOf(large)}, {"undo record write", seamOf(writes)}};
    for (const auto &[point, realSeam] : seams) {
        SCOPED_TRACE(point);
        // The failure is aimed at the OK: the effect is added before, and the click reaches the
        // dialog as the program's own input does (memory running short there is said at once).
        int32_t failing = -1;
        bool reached = false;
        const TSeamRun seam = [&](int32_t n, const std::function<void()> &step) {
            failing = n;
            reached = false;
            step();
            return reached;
        };
        eachFailure(
            point, seam,
            [&] {
                FForm->triggerItem("shortCutOpenLayerEffectsSettings");
                letTimePass();
            },
            [&] {
                const bool refused = project->operationHistory()->getPosition() == picture.numbers[5];
                if (!refused) {
                    EXPECT_EQ(effectsOf().size(), 2u);
                    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
                    EXPECT_EQ(project->operationHistory()->getPosition(), picture.numbers[5] + 1);
                    FForm->triggerItem("miUndo");
                    letTimePass();
                } else {
                    EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
                }
                EXPECT_EQ(effectsOf(), before);
                TPicture after = pictureOf(*project);
                after.numbers[6] = picture.numbers[6];
                EXPECT_TRUE(after == picture);
                return refused;
            },
            [&] {
                FAnswerer.answerOnce("TDlgLayerRenderOptions", [&](QWidget &window) {
                    auto &dialog = static_cast<TDlgLayerRenderOptions &>(window);
                    dialog.ComboBoxEffects->setCurrentIndex(0);
                    dialog.btnAdd->click();
                    const QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), Qt::LeftButton,
                                              Qt::NoButton, Qt::NoModifier);
                    reached = realSeam(failing, [&] {
                        deliverApplicationEvent(release, [&] {
                            dialog.OKBtn->click();
                            return true;
                        });
                    });
                });
            },
            2000, false);
        if (HasFailure())
            return;
    }
}

// The same change while memory stays short from any point on, so that taking a half-made change
// back may run short too: the project ends where its history says, at the step before or at a
// step kept for the part made (whose undo gives the project back), and says the failure.
TEST_P(WholeTilePaletteProgramTest, tileChangeWhileMemoryStaysShortEndsAtAStepOfItsHistory)
{
    TProject *project = tileMapProjectInSyncMode(QStringLiteral("short.klp"), 96, 64, 2);
    ASSERT_NE(project, nullptr);
    TDlgTilePalette *window = tilePalette();
    ASSERT_NE(window, nullptr);
    auto *action = window->findChild<QAction *>(QString::fromLatin1(GetParam().action));
    ASSERT_NE(action, nullptr);
    if (GetParam().setup) {
        auto *setup = window->findChild<QAction *>(QString::fromLatin1(GetParam().setup));
        ASSERT_NE(setup, nullptr);
        selectTiles(*window, project->tileMapEngine()->getTileLibrary()->getTileCount(), GetParam().selected);
        setup->trigger();
        letTimePass();
    }
    const TPicture before = pictureOf(*project);
    const int32_t tiles = project->tileMapEngine()->getTileLibrary()->getTileCount();

    TAllocationFailure failure;
    eachFailure(
        "pixel block from then on", lastingSeamOf(failure),
        [&] {
            action->trigger();
            letTimePass();
        },
        [&] { return atAStepOfItsHistory(*project, before); },
        [&] { selectTiles(*window, tiles, GetParam().selected); });
}

INSTANTIATE_TEST_SUITE_P(
    Actions, WholeTilePaletteProgramTest,
    ::testing::Values(TTilePaletteCase{"RemoveSelected", "actionRemoveSelectedTiles", {2, 5, 7}},
                      TTilePaletteCase{"EmptySelected", "actionEmptySelectedTiles", {3, 4, 6}},
                      TTilePaletteCase{"InsertDuplicate", "actionInsertDuplicateTile", {4}},
                      TTilePaletteCase{"InsertEmpty", "actionInsertEmptyTile", {2}},
                      TTilePaletteCase{"JoinDuplicates", "actionJoinDuplicateTiles", {4}, "actionInsertDuplicateTile"}),
    [](const ::testing::TestParamInfo<TTilePaletteCase> &info) { return info.param.name; });

// A tile dragged to another place in the tile palette is one step with every map renumbered along,
// or none.
TEST_F(WholeChangesProgramTest, tileMovedInThePaletteIsOneStepOrNone)
{
    TProject *project = tileMapProjectInSyncMode(QStringLiteral("move.klp"), 96, 64, 2);
    ASSERT_NE(project, nullptr);
    TDlgTilePalette *window = tilePalette();
    ASSERT_NE(window, nullptr);
    TBitmapDisplayFrame &display = *window->tilesDisplayFrame();
    const auto mouse = [&](QEvent::Type type, int32_t tileIndex) {
        const TRectangle cell = window->getTileCell(tileIndex);
        const TPoint screen = display.bitmapToScreen(TPoint(cell.left + cell.width / 2, cell.top + cell.height / 2));
        const QPointF at(screen.x, screen.y);
        QMouseEvent event(type, at, display.Paintbox->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(display.Paintbox, &event);
    };
    const TPicture before = pictureOf(*project);
    ASSERT_GT(project->tileMapEngine()->getTileLibrary()->getTileCount(), 8);

    TAllocationFailure failure;
    eachFailure(
        "pixel block", seamOf(failure),
        [&] {
            mouse(QEvent::MouseButtonPress, 3);
            mouse(QEvent::MouseMove, 7);
            mouse(QEvent::MouseButtonRelease, 7);
            letTimePass();
        },
        [&] { return stepOrNothing(*project, before); }, {}, 2000, false);
}

// A frame inserted into a tile-map project takes its maps along, with the step, or neither is
// there and the user is told once.
TEST_F(WholeChangesProgramTest, frameInsertedIntoTileMapProjectTakesItsMapsOrNothing)
{
    TProject *project = tileMapProjectInSyncMode(QStringLiteral("frames.klp"), 64, 32, 2);
    ASSERT_NE(project, nullptr);
    for (const char *item : {"miInsertFrame", "miInsertEmptyFrame"}) {
        SCOPED_TRACE(item);
        const TPicture before = pictureOf(*project);
        TAllocationFailure failure;
        eachFailure(
            "pixel block", seamOf(failure),
            [&] {
                FForm->triggerItem(item);
                letTimePass();
            },
            [&] {
                if (project->operationHistory()->getPosition() == before.numbers[5] + 1) {
                    EXPECT_EQ(project->getFrameCount(), before.numbers[2] + 1);
                    EXPECT_TRUE(mapsShowTheCanvas(*project));
                }
                return stepOrNothing(*project, before);
            });
    }
}

// Tiles imported from a tile sheet, overwriting the library or appended to it, are one step with
// the maps shown anew, or the library stays as it was and the user is told once that memory ran
// short (not that the tiles do not fit), whichever pixel block fails.
TEST_F(WholeChangesProgramTest, tilesImportedFromASheetAreOneStepOrNone)
{
    TProject *project = tileMapProjectInSyncMode(QStringLiteral("import.klp"), 64, 32, 2);
    ASSERT_NE(project, nullptr);
    // Cells of 16 by 16 pixels in the colours the project has.
    const QString sheet = writePicture(QStringLiteral("sheet.png"));
    // The tile steps keep their records in memory: no undo record file is written on the way.
    struct TCase {
        const char *name;
        bool overwrite;
    };
    const TCase cases[] = {{"overwrite", true}, {"append", false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TPicture before = pictureOf(*project);
        TAllocationFailure pixels;
        eachFailure(
            "pixel block", seamOf(pixels),
            [&] {
                FForm->triggerItem("miImportTiles");
                letTimePass();
            },
            [&] { return stepOrNothing(*project, before); },
            [&] {
                chooseInNextFileDialog(sheet);
                FAnswerer.answerOnce("TDlgImportTileLibrary", [&c](QWidget &window) {
                    auto &dialog = static_cast<TDlgImportTileLibrary &>(window);
                    (c.overwrite ? dialog.radioButtonOverwriteTiles : dialog.radioButtonPlainAppendTiles)
                        ->setChecked(true);
                    dialog.radioButtonKeepCurrentColors->setChecked(true);
                    dialog.btnOk->click();
                });
            });
        if (HasFailure())
            return;
    }
}

// The same while memory stays short from any point on: the import is one step or none, and never
// leaves new tiles without a step.
TEST_F(WholeChangesProgramTest, tilesImportedWhileMemoryStaysShortEndAtAStepOfTheirHistory)
{
    TProject *project = tileMapProjectInSyncMode(QStringLiteral("import.klp"), 64, 32, 2);
    ASSERT_NE(project, nullptr);
    const QString sheet = writePicture(QStringLiteral("sheet.png"));
    for (const bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "append");
        const TPicture before = pictureOf(*project);
        TAllocationFailure pixels;
        eachFailure(
            "pixel block from then on", lastingSeamOf(pixels),
            [&] {
                FForm->triggerItem("miImportTiles");
                letTimePass();
            },
            [&] { return atAStepOfItsHistory(*project, before); },
            [&] {
                chooseInNextFileDialog(sheet);
                FAnswerer.answerOnce("TDlgImportTileLibrary", [overwrite](QWidget &window) {
                    auto &dialog = static_cast<TDlgImportTileLibrary &>(window);
                    (overwrite ? dialog.radioButtonOverwriteTiles : dialog.radioButtonPlainAppendTiles)
                        ->setChecked(true);
                    dialog.radioButtonKeepCurrentColors->setChecked(true);
                    dialog.btnOk->click();
                });
            });
        if (HasFailure())
            return;
    }
}

// A pixel block failing while the new frames are made already leaves the old frames changed
// (before the palettes are reached), and a large allocation failing in the dialog's own steps
// escapes its event loop; those seams are not in the table yet.
enum TSeam { seamPixelBlocks, seamLargeAllocations, seamQuantizer };

struct TResizeCase {
    const char *name;
    int32_t scaleMode; // the position in the dialog's list
    TSeam seam;
};

class WholeResizeProgramTest : public WholeChangesProgramTest, public ::testing::WithParamInterface<TResizeCase> {};

// A resize with new palettes gives every layer its new frames and palette, or none of them.
TEST_P(WholeResizeProgramTest, everyLayerOrNoneTakesItsNewFramesAndPalette)
{
    TProject *project = open(writeProject(QStringLiteral("resize.klp"), 160, 144, 2, false));
    ASSERT_NE(project, nullptr);
    FForm->triggerItem("miNewAnimationLayer");
    letTimePass();
    ASSERT_EQ(project->getLayerStack().count(), 2);
    paint(*project, 2);
    // The second frames have palettes of their own: more colours than one palette holds, so
    // that the new palettes are quantised.
    TRGBTable8 other{};
    for (size_t c = 0; c < other.size(); ++c)
        other[c] = TRGBTableEntry{uint8_t(255 - c), uint8_t(c * 7), uint8_t(c * 13 + 5), 0};
    for (int32_t i = 0; i < 2; ++i) {
        TProjectLayer *layer = project->getLayerStack().layerAt(i);
        layer->framePlanes()->getFrame(fctIndexedColor, 2)->setPalette(&other, fpsOverrideBackup);
        layer->setIndexedColorTablesEqual(false);
        layer->setTransparentColor(i);
    }
    project->getLayerStack().setLayerColorPalettesEqual(false);
    project->backupActiveFrameData();
    const TPicture before = pictureOf(*project);
    const int32_t position = project->operationHistory()->getPosition();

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

    TAllocationFailure pixels;
    TLargeAllocationFailure large;
    TQuantizerAllocationFailure quantizer;
    const TSeamRun seam = GetParam().seam == seamPixelBlocks       ? seamOf(pixels)
                          : GetParam().seam == seamLargeAllocations ? seamOf(large)
                                                                    : seamOf(quantizer);
    eachFailure(
        "allocation", seam, resize,
        [&] {
            const bool refused = project->getWidth(false) != 200;
            if (!refused) {
                EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);
                for (int32_t i = 0; i < 2; ++i) {
                    const TFramePlanes &planes = *project->getLayerStack().layerAt(i)->framePlanes();
                    EXPECT_EQ(planes.width(), 200);
                    EXPECT_EQ(planes.height(), 180);
                }
                // Undone for the next round: the sizes are back (the undo is not what is tested).
                FForm->triggerItem("miUndo");
                letTimePass();
                EXPECT_EQ(project->getWidth(false), 160);
                for (int32_t i = 0; i < 2; ++i)
                    EXPECT_EQ(project->getLayerStack().layerAt(i)->framePlanes()->width(), 160);
            } else {
                EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
                TPicture after = pictureOf(*project);
                after.numbers[6] = before.numbers[6];
                EXPECT_TRUE(after == before);
            }
            return refused;
        },
        {}, 3000);
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeResizeProgramTest,
                         ::testing::Values(TResizeCase{"OnePaletteQuantizer", 2, seamQuantizer},
                                           TResizeCase{"PalettePerLayerQuantizer", 3, seamQuantizer}),
                         [](const ::testing::TestParamInfo<TResizeCase> &info) { return info.param.name; });

} // namespace
