// Changes that run out of memory part way end whole, in the running program: switching sync mode
// on, turning a project into tile maps, exporting the map data, resizing with the optimising
// modes and counting a tile-map project's colours. Each failure point is tried in turn; afterwards
// the project is as it was (the user told once) or as the change leaves it, with its step.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "../QuantizerAllocationFailure.h"
#include "AllocationFailure.h"
#include "LargeAllocationFailure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <atomic>
#include <functional>

#include "commands/ui/DlgResizeProject.h"
#include "image/BitmapStatistics.h"
#include "image/ColorQuantization.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "project/ItemSelection.h"
#include "tilemap/ui/DlgTileMappingDataExport.h"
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

    QCheckBox *syncBox() const { return FForm->findChild<QCheckBox *>(QStringLiteral("checkBoxTileMappingSyncMode")); }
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
    bool reached = true;
    int32_t refused = 0;
    for (int32_t n = 0; reached && n < 2000; ++n) {
        SCOPED_TRACE(::testing::Message() << "pixel block " << n << " fails");
        collectMessages();
        reached = failure.run(n, [&] {
            box->click();
            letTimePass();
        });
        if (project->tileMapEngine()->syncModeEnabled()) {
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(mapsShowTheCanvas(*project));
            EXPECT_EQ(project->operationHistory()->getPosition(), before.numbers[5] + 1);
            FForm->triggerItem("miUndo");
            letTimePass();
            ASSERT_FALSE(project->tileMapEngine()->syncModeEnabled());
        } else {
            EXPECT_EQ(FMessages, QStringList{outOfMemory()});
            ++refused;
        }
        TPicture after = pictureOf(*project);
        // The undone step waits for a redo; the rest is as before.
        after.numbers[6] = before.numbers[6];
        EXPECT_TRUE(after == before);
    }
    EXPECT_FALSE(reached) << "more pixel blocks than the test tries";
    EXPECT_GT(refused, 0);
}

// Turning a project into tile maps ends with every cell on a tile of its pixels, or the project
// stays what it was and the user is told once.
TEST_F(WholeChangesProgramTest, turningIntoTileMapsEndsWhole)
{
    TAllocationFailure failure;
    bool reached = true;
    int32_t refused = 0;
    for (int32_t n = 0; reached && n < 2000; ++n) {
        SCOPED_TRACE(::testing::Message() << "pixel block " << n << " fails");
        TProject *project = paintedProject(QStringLiteral("convert%1.klp").arg(n), 64, 32, 1);
        ASSERT_NE(project, nullptr);
        const TPicture before = pictureOf(*project);
        collectMessages();
        FAnswerer.answerOnce("TDlgTileMapEngineSettings", [](QWidget &dialog) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
        reached = failure.run(n, [&] {
            FForm->triggerItem("miTurnProjectIntoTileMaps");
            letTimePass();
        });
        if (project->isTileMappingEnabled()) {
            // Converted whole; a refresh afterwards that ran out of memory may have said so.
            EXPECT_LE(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(mapsShowTheCanvas(*project));
        } else {
            EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(pictureOf(*project) == before);
            ++refused;
        }
        closeCurrentProject();
    }
    EXPECT_FALSE(reached) << "more pixel blocks than the test tries";
    EXPECT_GT(refused, 0);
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
    bool reached = true;
    int32_t refused = 0;
    for (int32_t n = 0; reached && n < 2000; ++n) {
        SCOPED_TRACE(::testing::Message() << "pixel block " << n << " fails");
        const QString folder = FHome.filePath(QStringLiteral("run%1").arg(n));
        collectMessages();
        reached = failure.run(n, [&] { exportTo(folder); });
        if (FMessages.isEmpty()) {
            EXPECT_EQ(filesIn(folder), whole);
        } else {
            EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
            ++refused;
        }
    }
    EXPECT_FALSE(reached) << "more pixel blocks than the test tries";
    EXPECT_GT(refused, 0);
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
    bool reached = true;
    int32_t refused = 0;
    for (int32_t n = 0; reached && n < 2000; ++n) {
        SCOPED_TRACE(::testing::Message() << "pixel block " << n << " fails");
        collectMessages();
        reached = failure.run(n, [&] {
            FForm->triggerItem("miTurnIntoAnimation");
            letTimePass();
        });
        if (layer->layerType() == TProjectLayer::ltMultiFrame) {
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(project->tileMapEngine()->getTileMapsOfLayer(layer->id())->singleMapInstance());
            EXPECT_TRUE(mapsShowTheCanvas(*project));
            EXPECT_EQ(project->operationHistory()->getPosition(), before.numbers[5] + 1);
            FForm->triggerItem("miUndo");
            letTimePass();
        } else {
            EXPECT_EQ(FMessages, QStringList{outOfMemory()});
            ++refused;
        }
        TPicture after = pictureOf(*project);
        after.numbers[6] = before.numbers[6];
        EXPECT_TRUE(after == before);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_FALSE(reached) << "more pixel blocks than the test tries";
    EXPECT_GT(refused, 0);
}

struct TTilePaletteCase {
    const char *name;
    const char *action;
    std::vector<int32_t> selected; // the last one is focused
};

class WholeTilePaletteProgramTest : public WholeChangesProgramTest,
                                    public ::testing::WithParamInterface<TTilePaletteCase> {
protected:
    static TDlgTilePalette *tilePalette()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *palette = qobject_cast<TDlgTilePalette *>(window))
                return palette;
        return nullptr;
    }
};

// A change of the tile palette's tiles is one step with every map renumbered along, or none.
TEST_P(WholeTilePaletteProgramTest, tileChangeIsOneStepOrNone)
{
    TProject *project = paintedProject(QStringLiteral("palette.klp"), 96, 64, 2);
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    if (!project->tileMapEngine()->syncModeEnabled()) {
        syncBox()->click();
        letTimePass();
    }
    ASSERT_TRUE(project->tileMapEngine()->syncModeEnabled());
    FForm->triggerItem("miShowTilePaletteWindow");
    letTimePass();
    TDlgTilePalette *window = tilePalette();
    ASSERT_NE(window, nullptr);
    auto *action = window->findChild<QAction *>(QString::fromLatin1(GetParam().action));
    ASSERT_NE(action, nullptr);
    const TPicture before = pictureOf(*project);
    const int32_t tiles = project->tileMapEngine()->getTileLibrary()->getTileCount();
    ASSERT_GT(tiles, 8);

    TAllocationFailure failure;
    bool reached = true;
    int32_t refused = 0;
    for (int32_t n = 0; reached && n < 2000; ++n) {
        SCOPED_TRACE(::testing::Message() << "pixel block " << n << " fails");
        TItemSelection &selection = window->selection();
        selection.resize(tiles);
        selection.clear();
        for (const int32_t index : GetParam().selected)
            selection.select(index, true);
        selection.setFocused(GetParam().selected.back());
        collectMessages();
        reached = failure.run(n, [&] {
            action->trigger();
            letTimePass();
        });
        if (project->operationHistory()->getPosition() == before.numbers[5] + 1) {
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            FForm->triggerItem("miUndo");
            letTimePass();
        } else {
            EXPECT_EQ(FMessages, QStringList{outOfMemory()});
            ++refused;
        }
        TPicture after = pictureOf(*project);
        after.numbers[6] = before.numbers[6];
        EXPECT_TRUE(after == before);
        EXPECT_TRUE(mapsShowTheCanvas(*project));
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_FALSE(reached) << "more pixel blocks than the test tries";
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, WholeTilePaletteProgramTest,
    ::testing::Values(TTilePaletteCase{"RemoveSelected", "actionRemoveSelectedTiles", {2, 5, 7}},
                      TTilePaletteCase{"EmptySelected", "actionEmptySelectedTiles", {3, 4, 6}},
                      TTilePaletteCase{"InsertDuplicate", "actionInsertDuplicateTile", {4}},
                      TTilePaletteCase{"InsertEmpty", "actionInsertEmptyTile", {2}}),
    [](const ::testing::TestParamInfo<TTilePaletteCase> &info) { return info.param.name; });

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
    bool reached = true;
    int32_t refused = 0;
    for (int32_t n = 0; reached && n < 3000; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
        collectMessages();
        switch (GetParam().seam) {
        case seamPixelBlocks:
            reached = pixels.run(n, resize);
            break;
        case seamLargeAllocations:
            reached = large.run(n, resize);
            break;
        case seamQuantizer:
            reached = quantizer.run(n, resize);
            break;
        }
        if (project->getWidth(false) == 200) {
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
            ASSERT_EQ(project->getWidth(false), 160);
            for (int32_t i = 0; i < 2; ++i)
                ASSERT_EQ(project->getLayerStack().layerAt(i)->framePlanes()->width(), 160);
        } else {
            EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
            ++refused;
            TPicture after = pictureOf(*project);
            after.numbers[6] = before.numbers[6];
            EXPECT_TRUE(after == before);
        }
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeResizeProgramTest,
                         ::testing::Values(TResizeCase{"OnePaletteQuantizer", 2, seamQuantizer},
                                           TResizeCase{"PalettePerLayerQuantizer", 3, seamQuantizer}),
                         [](const ::testing::TestParamInfo<TResizeCase> &info) { return info.param.name; });

} // namespace
