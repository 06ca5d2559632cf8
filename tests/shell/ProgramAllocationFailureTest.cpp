// Every menu command of the started program, run again with a resource failing in turn: an
// allocation of a pixel block, a write of an undo record (a full disk), a stage of the project
// save, a large allocation made through operator new (a list's or a map's growth, a copy). A
// command that fails half-way must leave the projects as they were (and say so, once) or
// complete as it does when nothing fails; never a project whose layers, planes or tile maps
// disagree about its size or frame count. The sweep runs on a plain project, on a tile-map project
// with alpha and on two connected tile-map projects; the large allocations on projects big enough
// that what the commands copy reaches that size.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../FileWriteFailure.h"
#include "../LargeAllocationFailure.h"
#include "../ProgramFixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/LayerCommands.h"
#include "core/BooleanMap.h"
#include "core/UserAction.h"
#include "fileio/ProjectFile.h"
#include "image/FrameContainer.h"
#include "image/Stencil.h"
#include "platform/LongWork.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/DlgTileMapEngineSettings.h"

namespace {

// What a command may change that the checks compare: sizes, counts, every frame's pixels and
// palette of every plane of every layer; of a tile-map project also every map's cells and every
// tile of the library.
struct TProjectPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frames = 0;
    int32_t layers = 0;
    std::vector<std::vector<uint8_t>> contents;

    bool operator==(const TProjectPicture &other) const = default;
};

void addFrame(std::vector<std::vector<uint8_t>> &contents, const TFrame *frame, bool palette)
{
    std::vector<uint8_t> bytes;
    if (frame && frame->Picture.Address()) {
        const int64_t size = int64_t(frame->width()) * frame->height();
        bytes.assign(frame->Picture.Address(), frame->Picture.Address() + size);
        if (palette) {
            const auto *table = reinterpret_cast<const uint8_t *>(frame->getRgbTablePtr());
            bytes.insert(bytes.end(), table, table + sizeof(TRGBTable8));
        }
    }
    contents.push_back(std::move(bytes));
}

TProjectPicture pictureOf(const TProject &project)
{
    TProjectPicture picture;
    const TProjectLayerStack &stack = project.getLayerStack();
    picture.width = stack.width();
    picture.height = stack.height();
    picture.frames = project.getFrameCount();
    picture.layers = stack.count();
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        if (!layer || !layer->hasFrames())
            continue;
        const TFramePlanes &planes = *layer->framePlanes();
        for (const TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            if (!planes.contains(type))
                continue;
            const int32_t last = planes.singleFrameInstance() ? std::min(planes.frameCount(), 1) : planes.frameCount();
            for (int32_t f = 1; f <= last; ++f)
                addFrame(picture.contents, planes.getFrame(type, f), true);
        }
    }
    const TTileMapEngine *engine = project.isTileMappingEnabled() ? project.tileMapEngine() : nullptr;
    if (!engine)
        return picture;
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        const TTileMapLayer *maps = layer ? engine->getTileMapsOfLayer(layer->id()) : nullptr;
        if (!maps)
            continue;
        for (int32_t m = 1; m < maps->getCount(); ++m) {
            const TTileMap *map = maps->getMap(m);
            std::vector<uint8_t> cells;
            if (map && map->width() > 0 && map->height() > 0) {
                const auto *first = reinterpret_cast<const uint8_t *>(map->getTile(0, 0));
                cells.assign(first, first + int64_t(map->width()) * map->height() * sizeof(TTileReference));
            }
            picture.contents.push_back(std::move(cells));
        }
    }
    if (const ITileLibrary *library = engine->getTileLibrary())
        for (int32_t t = 0; t < library->getTileCount(); ++t) {
            const TTile *tile = library->getTile(t);
            addFrame(picture.contents, tile ? &tile->colorFrame() : nullptr, false);
            addFrame(picture.contents, tile ? tile->alphaFrame() : nullptr, false);
        }
    return picture;
}

// Every layer and plane has the project's size and frame count, and every frame its pixels, and
// so have the modification map and the selection's map; in a tile-map project every layer has a
// map of the engine's size per frame, the engine's maps cover the canvas and every tile has the
// library's size and planes.
::testing::AssertionResult consistent(const TProject &project)
{
    const TProjectLayerStack &stack = project.getLayerStack();
    const int32_t width = stack.width();
    const int32_t height = stack.height();
    const int32_t frames = project.getFrameCount();
    if (width <= 0 || height <= 0 || frames <= 0)
        return ::testing::AssertionFailure() << "the project is " << width << "x" << height << " with " << frames
                                             << " frames";
    const TBooleanMap *modified = project.modificationMap();
    if (!modified || modified->width() != width || modified->height() != height)
        return ::testing::AssertionFailure() << "the modification map is " << (modified ? modified->width() : -1)
                                             << "x" << (modified ? modified->height() : -1) << " on a " << width
                                             << "x" << height << " project";
    if (const TPixelSelection *selection = project.pixelSelection();
        selection && selection->map() && (selection->map()->width() != width || selection->map()->height() != height))
        return ::testing::AssertionFailure() << "the selection's map is " << selection->map()->width() << "x"
                                             << selection->map()->height() << " on a " << width << "x" << height
                                             << " project";
    const TTileMapEngine *engine = project.isTileMappingEnabled() ? project.tileMapEngine() : nullptr;
    if (project.isTileMappingEnabled() && !engine)
        return ::testing::AssertionFailure() << "a tile-map project without its engine";
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        if (!layer || !layer->hasFrames())
            continue;
        const TFramePlanes &planes = *layer->framePlanes();
        const auto failure = [&] {
            return ::testing::AssertionFailure() << "layer " << i << " of the " << width << "x" << height
                                                 << " project with " << frames << " frames: ";
        };
        if (planes.width() != width || planes.height() != height || planes.frameCount() != frames)
            return failure() << "planes " << planes.width() << "x" << planes.height() << " with "
                             << planes.frameCount() << " frames";
        for (const TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            if (!planes.contains(type))
                continue;
            const TFrameContainer *plane = planes.getPlane(type);
            if (!plane || plane->getFrameCount() != frames)
                return failure() << "plane " << int(type) << " with "
                                 << (plane ? plane->getFrameCount() : -1) << " frames";
            const int32_t last = planes.singleFrameInstance() ? 1 : frames;
            for (int32_t f = 1; f <= last; ++f) {
                const TFrame *frame = planes.getFrame(type, f);
                if (!frame || !frame->Picture.Address() || frame->width() != width || frame->height() != height)
                    return failure() << "frame " << f << " of plane " << int(type) << " is "
                                     << (frame ? frame->width() : -1) << "x" << (frame ? frame->height() : -1)
                                     << (frame && !frame->Picture.Address() ? " without pixels" : "");
            }
        }
        if (!engine)
            continue;
        const TTileMapLayer *maps = engine->getTileMapsOfLayer(layer->id());
        if (!maps)
            return failure() << "no tile maps";
        if (maps->getCount() != frames + 1)
            return failure() << maps->getCount() - 1 << " tile maps";
        for (int32_t m = 1; m < maps->getCount(); ++m) {
            const TTileMap *map = maps->getMap(m);
            if (!map || map->width() != engine->mapWidth() || map->height() != engine->mapHeight())
                return failure() << "tile map " << m << " is " << (map ? map->width() : -1) << "x"
                                 << (map ? map->height() : -1) << " cells, the engine's "
                                 << engine->mapWidth() << "x" << engine->mapHeight();
        }
    }
    if (!engine)
        return ::testing::AssertionSuccess();
    const int32_t tileWidth = engine->tileWidth();
    const int32_t tileHeight = engine->tileHeight();
    if (tileWidth <= 0 || tileHeight <= 0 || engine->mapWidth() != width / tileWidth ||
        engine->mapHeight() != height / tileHeight)
        return ::testing::AssertionFailure() << "maps of " << engine->mapWidth() << "x" << engine->mapHeight()
                                             << " cells of " << tileWidth << "x" << tileHeight << " on a " << width
                                             << "x" << height << " canvas";
    const ITileLibrary *library = engine->getTileLibrary();
    if (!library || library->getTileCount() < 1)
        return ::testing::AssertionFailure() << "a tile library without the empty tile";
    if (library->getIsAlphaEnabled() != project.isAlphaEnabled())
        return ::testing::AssertionFailure() << "the tile library " << (library->getIsAlphaEnabled() ? "has" : "lacks")
                                             << " alpha, the project " << (project.isAlphaEnabled() ? "has" : "lacks")
                                             << " it";
    for (int32_t t = 0; t < library->getTileCount(); ++t) {
        const TTile *tile = library->getTile(t);
        const bool whole = tile && tile->colorFrame().Picture.Address() && tile->getWidth() == tileWidth &&
                           tile->getHeight() == tileHeight &&
                           (tile->alphaFrame() != nullptr) == library->getIsAlphaEnabled() &&
                           (!tile->alphaFrame() || (tile->alphaFrame()->Picture.Address() &&
                                                    tile->alphaFrame()->width() == tileWidth &&
                                                    tile->alphaFrame()->height() == tileHeight));
        if (!whole)
            return ::testing::AssertionFailure() << "tile " << t << " is not a whole " << tileWidth << "x"
                                                 << tileHeight << " tile";
    }
    return ::testing::AssertionSuccess();
}

// Lets one stage of a project save fail while the object lives, as a full disk would: stage n
// (counted from 0 once armed) and, with fromThenOn, every later one too.
class TSaveFailure {
public:
    TSaveFailure()
    {
        setProjectSaveFaultHookForTests([this](const QString &) -> QString {
            if (FFailing < 0)
                return QString();
            const int32_t index = FAsked++;
            const bool fails = FPersistent ? index >= FFailing : index == FFailing;
            return fails ? refusedFileWriteReason() : QString();
        });
    }
    ~TSaveFailure() { setProjectSaveFaultHookForTests({}); }
    TSaveFailure(const TSaveFailure &) = delete;
    TSaveFailure &operator=(const TSaveFailure &) = delete;

    void arm(int32_t n, bool fromThenOn)
    {
        FAsked = 0;
        FPersistent = fromThenOn;
        FFailing = n;
    }
    int32_t disarm()
    {
        FFailing = -1;
        return FAsked;
    }

private:
    int32_t FFailing = -1;
    int32_t FAsked = 0;
    bool FPersistent = false;
};

enum TSweepProjects { spPlain, spTileMap, spConnected };
enum TFailureSource { fsMemory, fsRecordWrite, fsSave, fsLargeMemory };

struct TSweepPart {
    TSweepProjects projects;
    TFailureSource source;
    int part;
    int parts;
    // Only these commands (comma-separated), each with every failure point, on projects with or
    // without alpha; a question the command asks is answered Yes; select runs before each run.
    const char *commands = nullptr;
    bool alpha = true;
    bool answerYes = false;
    enum TSelect { sNone, sLeftHalf } select = sNone;
    const char *name = nullptr;
    // What fails: the command itself, or the undo and then the redo of the step it recorded.
    enum TFailing { fCommand, fUndoRedo } failing = fCommand;
    // The projects are opened with a step undone, so that their histories hold a step to redo.
    bool withStepToRedo = false;
};

std::string partName(const TSweepPart &part)
{
    static const char *const projects[] = {"Plain", "TileMap", "Connected"};
    static const char *const sources[] = {"Memory", "RecordWrite", "Save", "LargeMemory"};
    return std::string(projects[part.projects]) + sources[part.source] + (part.name ? part.name : "") +
           std::to_string(part.part);
}

// Each part is a CTest entry of its own (tests/shell/CMakeLists.txt), so that they run side by
// side and each stays short under the sanitizers.
std::vector<TSweepPart> sweepParts()
{
    std::vector<TSweepPart> parts;
    const auto add = [&parts](TSweepProjects projects, TFailureSource source, int count) {
        for (int i = 0; i < count; ++i)
            parts.push_back({projects, source, i, count, nullptr, true, false, TSweepPart::sNone, nullptr});
    };
    add(spPlain, fsMemory, 12);
    add(spTileMap, fsMemory, 8);
    add(spConnected, fsMemory, 12);
    add(spPlain, fsRecordWrite, 2);
    add(spTileMap, fsRecordWrite, 4);
    add(spConnected, fsRecordWrite, 4);
    add(spPlain, fsSave, 1);
    add(spTileMap, fsSave, 1);
    add(spConnected, fsSave, 1);
    add(spPlain, fsLargeMemory, 8);
    add(spTileMap, fsLargeMemory, 8);
    // Two projects to reopen at each point: more, shorter parts.
    add(spConnected, fsLargeMemory, 12);
    // A command run after an undo drops the step to redo when it opens a bracket; one that then
    // fails for memory and records nothing must still say why.
    parts.push_back({spPlain, fsMemory, 0, 1,
                     "miFlipCanvasHorizontal,miFlipFramesVertical,miInsertFrame,miClearFrame,miDeleteLayer,"
                     "miTurnIntoAnimation,miCutMerged",
                     true, false, TSweepPart::sNone, "AfterUndo", TSweepPart::fCommand, true});
    // The step each command recorded, undone and redone with each failure source: the project ends
    // at the step before or the step after, its position says which, and a step not carried out
    // is said.
    for (const TSweepProjects projects : {spPlain, spTileMap})
        for (const TFailureSource source : {fsMemory, fsRecordWrite})
            for (int i = 0; i < 4; ++i)
                parts.push_back({projects, source, i, 4, nullptr, true, false, TSweepPart::sNone, "UndoRedo",
                                 TSweepPart::fUndoRedo});
    // Commands of tile-map projects that change the shared tiles, the layers' maps or the map
    // size, driven at every failure point: switching the alpha plane both ways, adding and
    // duplicating layers.
    for (const TFailureSource source : {fsMemory, fsRecordWrite}) {
        parts.push_back({spConnected, source, 0, 1, "miAlphaLayerEnabled", false, true, TSweepPart::sNone, "AlphaOn"});
        parts.push_back({spConnected, source, 0, 1, "miAlphaLayerEnabled", true, true, TSweepPart::sNone, "AlphaOff"});
        parts.push_back({spTileMap, source, 0, 1, "miNewAnimationLayer,miNewSingleImageLayer,miDuplicateLayer", true, false,
                         TSweepPart::sNone, "Layers"});
    }
    return parts;
}

class ProgramAllocationFailureTest : public ProgramLifetimeTest, public ::testing::WithParamInterface<TSweepPart> {
protected:
    // Small projects keep the sweep quick; the large allocations need projects whose rows of
    // planes, boolean maps, copies and tile lists reach largeAllocationBytes.
    bool large() const { return GetParam().source == fsLargeMemory; }
    // A tile-map project 384 wide holds 48 x 30 cells of 8 x 8 in each of its six maps: 8640
    // tiles of its own, so that the library's lists of tiles (a pointer each) pass 64 KiB, and
    // with the connected member's tiles its counters (four bytes a tile) do too.
    int32_t projectWidth() const { return large() ? (GetParam().projects == spPlain ? 320 : 384) : 48; }
    int32_t projectHeight() const { return large() ? 240 : 32; }
    // The tiles of a tile map: the engine's default, or on large projects small ones, so that
    // the library holds thousands of them.
    int32_t tileSize() const { return large() ? 8 : 0; }

    // Two animation layers (with an alpha plane unless the part asks for none) over three frames,
    // every pixel and palette entry different, so that a half-done change shows anywhere. For tile
    // maps the pixels repeat every 16 pixels across and every 8 down, so that cells share tiles
    // and a change of one tile shows in several cells; on large projects they do not repeat, so
    // that nearly every cell has a tile of its own.
    QString writeFilledProject(const QString &name, int32_t seed, bool repeating)
    {
        const bool alpha = GetParam().alpha;
        repeating = repeating && !large();
        TProject *project = projectManager()->createNewProject(projectWidth(), projectHeight(), 3, alpha, false);
        EXPECT_NE(project, nullptr);
        if (!project)
            return QString();
        EXPECT_TRUE(TLayerUtils::addLayer(*project, TProjectLayer::ltMultiFrame));
        TProjectLayerStack &stack = project->getLayerStack();
        for (int32_t i = 0; i < stack.count(); ++i) {
            TFramePlanes &planes = *stack.layerAt(i)->framePlanes();
            for (int32_t f = 1; f <= planes.frameCount(); ++f) {
                TFrame *color = planes.getFrame(fctIndexedColor, f);
                for (int32_t y = 0; y < planes.height(); ++y)
                    for (int32_t x = 0; x < planes.width(); ++x) {
                        int32_t px = repeating ? x % 16 : x;
                        int32_t py = repeating ? y % 8 : y;
                        if (large()) {
                            // Scrambled, so that no two cells and no mirrored ones agree.
                            px = int32_t((uint32_t(x) * 2654435761u + uint32_t(y) * 40503u) >> 13);
                            py = int32_t((uint32_t(y) * 2246822519u + uint32_t(x) * 977u) >> 17);
                        }
                        color->setPixel(x, y, uint8_t(px + 3 * py + 7 * f + 11 * i + seed));
                        if (TFrame *alphaFrame = planes.getFrame(fctAlpha, f))
                            alphaFrame->setPixel(x, y, uint8_t(px * py + 5 * f + i + seed));
                    }
            }
        }
        project->backupActiveFrameData();
        const QString fileName = FHome.filePath(name);
        EXPECT_EQ(projectManager()->save(project, fileName, true), QString());
        projectManager()->deleteProject(project);
        return fileName;
    }

    // The project files the sweep starts from: FFile is the project the commands run on.
    void writeProjects()
    {
        const bool tileMaps = GetParam().projects != spPlain;
        FFile = writeFilledProject(QStringLiteral("sweep.klp"), 0, tileMaps);
        ASSERT_FALSE(FFile.isEmpty());
        if (!tileMaps)
            return;
        TProject *host = open(FFile);
        ASSERT_NE(host, nullptr);
        turnIntoTileMapOfTiles(host);
        ASSERT_FALSE(HasFatalFailure());
        if (GetParam().projects == spConnected) {
            FMemberFile = writeFilledProject(QStringLiteral("member.klp"), 40, true);
            TProject *member = open(FMemberFile);
            ASSERT_NE(member, nullptr);
            turnIntoTileMapOfTiles(member);
            ASSERT_FALSE(HasFatalFailure());
            // The member joins the host's connected projects; its tiles join the host's library.
            connectTheOtherTileMapProject(host);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(projectManager()->save(member, FMemberFile, true), QString());
        }
        ASSERT_EQ(projectManager()->save(host, FFile, true), QString());
    }

    // As the fixture's turnIntoTileMap, with the part's tile size set in the engine's window.
    void turnIntoTileMapOfTiles(TProject *project)
    {
        if (tileSize() <= 0) {
            turnIntoTileMap(project);
            return;
        }
        switchTo(project);
        const int32_t size = tileSize();
        FAnswerer.answerOnce("TDlgTileMapEngineSettings", [size](QWidget &window) {
            auto &dialog = static_cast<TDlgTileMapEngineSettings &>(window);
            dialog.spinTileWidth->setValue(size);
            dialog.spinTileHeight->setValue(size);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
        FForm->triggerItem("miTurnProjectIntoTileMaps");
        letTimePass();
        ASSERT_TRUE(project->isTileMappingEnabled());
        ASSERT_EQ(project->tileMapEngine()->tileWidth(), size);
        ASSERT_EQ(project->tileMapEngine()->tileHeight(), size);
    }

    // The projects as the files hold them, the only ones open, the first one current.
    void reopen()
    {
        FProjects.clear();
        if (projectManager()->getCount() > 0) {
            const qsizetype seen = FAnswerer.seen.size();
            FAnswerer.answerNo = true;
            FForm->triggerItem("miCloseAllProjects");
            letTimePass(1);
            FAnswerer.answerNo = false;
            ASSERT_EQ(projectManager()->getCount(), 0)
                << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
        }
        // Opening a connected project opens its members too.
        FForm->queueFile(FFile);
        letTimePass();
        ASSERT_EQ(projectManager()->getCount(), GetParam().projects == spConnected ? 2 : 1)
            << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
        TProject *project = projectManager()->findByFilename(FFile);
        ASSERT_NE(project, nullptr);
        FProjects.push_back(project);
        if (GetParam().projects == spConnected) {
            TProject *member = projectManager()->findByFilename(FMemberFile);
            ASSERT_NE(member, nullptr) << "the connected project was not opened with the host";
            FProjects.push_back(member);
            if (currentProject != project)
                switchTo(project);
        }
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(currentProject, project);
        if (GetParam().projects != spPlain) {
            ASSERT_TRUE(project->isTileMappingEnabled());
            // Switching the alpha plane of a tile-map project asks for it.
            ASSERT_TRUE(project->tileMapEngine()->syncModeEnabled());
        }
        if (GetParam().withStepToRedo) {
            const std::vector<TProjectPicture> opened = pictures();
            FForm->triggerItem("miFlipCanvasHorizontal");
            letTimePass(1);
            FForm->triggerItem("miUndo");
            letTimePass(1);
            const TOperationHistory *history = project->operationHistory();
            ASSERT_LT(history->getPosition(), history->getCount() - 1) << "no step to redo";
            ASSERT_TRUE(pictures() == opened);
        }
    }

    TProject *project() const { return FProjects.empty() ? nullptr : FProjects.front(); }

    std::vector<TProjectPicture> pictures() const
    {
        std::vector<TProjectPicture> all;
        for (const TProject *p : FProjects)
            all.push_back(pictureOf(*p));
        return all;
    }

    // Arms the chosen failure at n (INT32_MAX: none fails); disarm answers how many were asked.
    void arm(int32_t n)
    {
        switch (GetParam().source) {
        case fsMemory:
            FMemory.arm(n);
            break;
        case fsLargeMemory:
            FLargeMemory.arm(n);
            break;
        case fsRecordWrite:
            // A disk once full stays full.
            FWrites.arm(n, true);
            break;
        case fsSave:
            FSaves.arm(n, true);
            break;
        }
    }
    int32_t disarm()
    {
        switch (GetParam().source) {
        case fsMemory:
            return FMemory.disarm();
        case fsLargeMemory:
            return FLargeMemory.disarm();
        case fsRecordWrite:
            return FWrites.disarm();
        case fsSave:
            return FSaves.disarm();
        }
        return 0;
    }

    // Runs the command with failure n armed, then lets time pass; answers the number of
    // allocations, writes or save stages the command asked for.
    int32_t runCommand(const char *item, int32_t n)
    {
        // A save writes the connected projects that have changes too: here all of them have.
        if (GetParam().source == fsSave)
            for (TProject *p : FProjects)
                p->setUnsavedChanges(true);
        if (GetParam().select == TSweepPart::sLeftHalf && project()) {
            TProject &target = *project();
            target.enablePixelSelection(true);
            if (TPixelSelection *selection = target.pixelSelection(); selection && selection->map()) {
                selection->map()->clear();
                selection->map()->fill(TRectangle::fromValues(0, 0, target.getWidth() / 2, target.getHeight()), true);
            }
        }
        if (GetParam().answerYes)
            FAnswerer.answerOnce("QMessageBox", [](QWidget &window) {
                auto &box = static_cast<QMessageBox &>(window);
                if (QAbstractButton *yes = box.button(QMessageBox::Yes))
                    yes->click();
                else
                    box.done(QMessageBox::Ok);
            });
        // A looping playback runs until the user stops it: Stop is pressed once it plays.
        QTimer stopPlayback;
        stopPlayback.setInterval(0);
        QObject::connect(&stopPlayback, &QTimer::timeout, [this] {
            if (currentProject && currentProject->playback() && currentProject->playback()->isAnimationRunning())
                FForm->StopBtnClick();
        });
        stopPlayback.start();
        arm(n);
        // What escapes a command's handler would end the program in its event loop.
        try {
            FForm->triggerItem(item);
        } catch (const std::exception &error) {
            ADD_FAILURE() << item << " let an exception escape: " << error.what();
        }
        const int32_t asked = disarm();
        stopPlayback.stop();
        letTimePass(1);
        return asked;
    }

    // After a run: every open project is whole; projects the command made are closed again.
    void checkAndTidyUp()
    {
        ASSERT_FALSE(applicationClosing);
        // A tool the command started that locks the menus until it is done is done, as the user
        // would finish it.
        if (TToolManager *tools = toolManager())
            if (TCanvasTool *tool = tools->getActiveTool(true); tool && tool->mustBeFinishedFirst()) {
                tools->finishActiveTool();
                letTimePass(1);
            }
        // Whatever the command opened it closed: no job, busy cursor or bracket is left, no long
        // work runs on (which would hold the queued work and remember an Escape for good).
        EXPECT_EQ(actionsLeftUnfinishedCount(), FLeftUnfinished) << "a command left something open";
        FLeftUnfinished = actionsLeftUnfinishedCount();
        EXPECT_EQ(openWorkCount(), 0);
        EXPECT_FALSE(TLongWork::isRunning());
        EXPECT_FALSE(TLongWork::escapePressed());
        for (int32_t i = 0; i < projectManager()->getCount(); ++i) {
            const TProject *p = projectManager()->getProject(i);
            const bool ours = std::find(FProjects.begin(), FProjects.end(), p) != FProjects.end();
            EXPECT_TRUE(consistent(*p)) << (ours ? "a project of the sweep" : "a project it made");
        }
        for (TProject *&p : FProjects)
            if (!projectManager()->exists(p)) {
                ADD_FAILURE() << "a project of the sweep was closed";
                FProjects.clear();
                return;
            }
        for (int32_t i = projectManager()->getCount() - 1; i >= 0; --i) {
            TProject *p = projectManager()->getProject(i);
            if (std::find(FProjects.begin(), FProjects.end(), p) != FProjects.end())
                continue;
            switchTo(p);
            closeCurrentProject();
        }
        if (currentProject != project())
            switchTo(project());
    }

    // Whether anything a later run could start from differs from the files: the pictures, or a
    // step recorded (a selection, a mode).
    bool changedSinceOpened(const std::vector<TProjectPicture> &original) const
    {
        if (FProjects.empty() || pictures() != original)
            return true;
        for (size_t i = 0; i < FProjects.size(); ++i) {
            const TProject *p = FProjects[i];
            const TOperationHistory *history = p->operationHistory();
            if (history->getCount() != FHistoryCount[i] || history->getPosition() != FHistoryPosition[i] ||
                p->isFloatingSelectionActive() || p->isPatternDrawingEnabled() ||
                p->isTileMappingEnabled() != (GetParam().projects != spPlain))
                return true;
        }
        return false;
    }

    // The points at which the failure is tried: the first ones, then a spread.
    std::set<int32_t> failingPoints(int32_t asked) const
    {
        std::vector<int32_t> points;
        const bool plain = GetParam().projects == spPlain;
        if (GetParam().commands) {
            // The commands chosen for their failure paths: the first few, then an even spread.
            for (int32_t n = 0; n < 6; ++n)
                points.push_back(n);
            for (int32_t k = 1; k <= 8; ++k)
                points.push_back(int32_t(int64_t(asked) * k / 8) - (k == 8 ? 1 : 0));
        } else
            switch (GetParam().source) {
            case fsLargeMemory:
                // The projects are large and each point reopens them: the first two, then a spread.
                points = {0, 1, asked / 2, asked - 1};
                break;
            case fsMemory:
                // Reopening tile-map projects costs more than a plain one: fewer points there.
                if (plain)
                    points = {0, 1, 2, asked / 4, asked / 2, asked * 3 / 4, asked - 1};
                else
                    points = {0, 1, asked / 3, asked * 2 / 3, asked - 1};
                break;
            case fsRecordWrite:
                points = {0, 1, asked / 2, asked - 1};
                break;
            case fsSave:
                // Few stages: every one.
                for (int32_t n = 0; n < asked; ++n)
                    points.push_back(n);
                break;
            }
        std::set<int32_t> failing;
        for (const int32_t n : points)
            if (n >= 0 && n < asked)
                failing.insert(n);
        return failing;
    }

    // The current project's history position and the pictures of the projects.
    struct TState {
        int32_t position = 0;
        std::vector<TProjectPicture> pictures;
        bool operator==(const TState &other) const = default;
    };
    TState state() const { return {project()->operationHistory()->getPosition(), pictures()}; }

    // Runs undo or redo with failure n armed (INT32_MAX: none); answers how many were asked for.
    int32_t runHistoryStep(const char *item, int32_t n)
    {
        arm(n);
        try {
            FForm->triggerItem(item);
        } catch (const std::exception &error) {
            ADD_FAILURE() << item << " let an exception escape: " << error.what();
        }
        const int32_t asked = disarm();
        letTimePass(1);
        return asked;
    }

    // With the command's step done (before: the state it started from, after: the state it made),
    // undoes it and then redoes it with each failure point in turn: each failing run leaves the
    // project at one of the two states with the position that belongs to it, said once when the
    // step was not carried out. Answers the failing runs made.
    int32_t undoAndRedoFailing(const std::vector<TProjectPicture> &original, const std::vector<TProjectPicture> &completed)
    {
        const TOperationHistory *history = project()->operationHistory();
        if (history->getPosition() < 1 || completed == original)
            return 0;
        const TState after = state();
        const int32_t undoAsked = runHistoryStep("miUndo", INT32_MAX);
        const TState before = state();
        if (before.position != after.position - 1) {
            ADD_FAILURE() << "the undo of the step went from position " << after.position << " to " << before.position;
            return 0;
        }
        const int32_t redoAsked = runHistoryStep("miRedo", INT32_MAX);
        if (!(state() == after)) {
            ADD_FAILURE() << "the redo of the step did not bring it back";
            return 0;
        }
        int32_t runs = 0;
        const auto tryFailing = [&](const char *item, int32_t asked, const TState &from, const TState &to) {
            for (const int32_t n : failingPoints(asked)) {
                SCOPED_TRACE(testing::Message() << item << ", failure " << n << " of " << asked);
                ASSERT_TRUE(state() == from);
                const qsizetype seen = FAnswerer.seen.size();
                const int64_t saidBefore = failureMessagesShownCount();
                runHistoryStep(item, n);
                ++runs;
                const TState now = state();
                const bool stayed = now == from;
                EXPECT_TRUE(stayed || now == to)
                    << "the " << item << " left the project neither at the step before nor at the step after "
                    << "(position " << now.position << "; " << from.position << " or " << to.position << ")";
                if (stayed) {
                    // Told in a box or in the notification window.
                    EXPECT_TRUE(messageBoxesSince(seen) >= 1 || failureMessagesShownCount() > saidBefore)
                        << item << " was not carried out and nobody said why";
                } else {
                    // Carried out in spite of the failure: back to where the next run starts.
                    runHistoryStep(item == std::string("miUndo") ? "miRedo" : "miUndo", INT32_MAX);
                }
                EXPECT_LE(messageBoxesSince(seen), 1) << "said more than once";
                checkAndTidyUp();
                if (!(state() == from))
                    return;
            }
        };
        tryFailing("miUndo", undoAsked, after, before);
        if (!(state() == after))
            return runs;
        runHistoryStep("miUndo", INT32_MAX);
        if (state() == before)
            tryFailing("miRedo", redoAsked, before, after);
        return runs;
    }

    QString FFile;
    QString FMemberFile;
    // The project the commands run on first, then its connected member.
    std::vector<TProject *> FProjects;
    std::vector<int32_t> FHistoryCount;
    std::vector<int32_t> FHistoryPosition;
    int64_t FLeftUnfinished = actionsLeftUnfinishedCount();
    TAllocationFailure FMemory;
    TLargeAllocationFailure FLargeMemory;
    TFileWriteFailure FWrites;
    TSaveFailure FSaves;
};

TEST_P(ProgramAllocationFailureTest, EveryCommandThatFailsChangesNothingOrCompletes)
{
    // Whatever the machine's speed: the program's timers fire whenever a window stands open.
    FAnswerer.timePasses = [this] { fireTheProgramsTimers(); };
    // The failures are said in boxes, which the sweep counts.
    FAnswerer.messageBoxesExpected = true;
    writeProjects();
    ASSERT_FALSE(HasFatalFailure());
    showEveryToolWindow();
    reopen();
    ASSERT_FALSE(HasFatalFailure());
    showEveryToolWindow();
    const std::vector<TProjectPicture> original = pictures();
    for (const TProject *p : FProjects) {
        ASSERT_TRUE(consistent(*p));
        FHistoryCount.push_back(p->operationHistory()->getCount());
        FHistoryPosition.push_back(p->operationHistory()->getPosition());
    }
    const TSweepPart part = GetParam();

    int index = -1;
    int commands = 0;
    int failingRuns = 0;
    for (const TMainMenuItemDefinition &row : mainMenuDefinition()) {
        if (!row.name || !*row.name || (row.flags & (mifSeparator | mifPopup)) || stateEndingItems.count(row.name))
            continue;
        if (part.source == fsSave && !projectSavingItems.count(row.name))
            continue;
        if (part.commands &&
            !QString::fromLatin1(part.commands).split(QLatin1Char(',')).contains(QString::fromLatin1(row.name)))
            continue;
        if (++index % part.parts != part.part)
            continue;
        const std::string name = row.name;
        SCOPED_TRACE(name);
        if (changedSinceOpened(original))
            reopen();
        ASSERT_FALSE(HasFatalFailure());
        QAction *action = FForm->menuItem(QString::fromLatin1(row.name));
        if (!action || action->menu() || !action->isEnabled())
            continue;
        ++commands;

        // With nothing failing: the result every failing run is held to.
        qsizetype seen = FAnswerer.seen.size();
        const int32_t asked = runCommand(row.name, INT32_MAX);
        const int32_t boxesWithoutFailure = messageBoxesSince(seen);
        checkAndTidyUp();
        if (FProjects.empty())
            continue;
        const std::vector<TProjectPicture> completed = pictures();
        if (part.failing == TSweepPart::fUndoRedo) {
            failingRuns += undoAndRedoFailing(original, completed);
            continue;
        }
        for (const int32_t n : failingPoints(asked)) {
            SCOPED_TRACE(testing::Message() << "failure " << n << " of " << asked);
            if (changedSinceOpened(original))
                reopen();
            ASSERT_FALSE(HasFatalFailure());
            seen = FAnswerer.seen.size();
            const qsizetype messagesSeen = FAnswerer.messages.size();
            const int64_t saidBefore = failureMessagesShownCount();
            runCommand(row.name, n);
            ++failingRuns;
            const QString shown = (FAnswerer.seen.mid(seen) + FAnswerer.messages.mid(messagesSeen)).join(QLatin1Char('\n'));
            const int32_t boxes = messageBoxesSince(seen);
            // Said once at most, beyond what the command says anyway.
            EXPECT_LE(boxes, boxesWithoutFailure + 1) << shown.toStdString();
            checkAndTidyUp();
            if (FProjects.empty())
                continue;
            const std::vector<TProjectPicture> now = pictures();
            EXPECT_TRUE(now == original || now == completed)
                << "left the projects neither as they were nor as the command makes them: " << now[0].width << "x"
                << now[0].height << ", " << now[0].frames << " frames, " << now[0].layers << " layers (was "
                << original[0].width << "x" << original[0].height << ", " << original[0].frames << ", "
                << original[0].layers << "; completed " << completed[0].width << "x" << completed[0].height << ", "
                << completed[0].frames << ", " << completed[0].layers << ")";
            // A command that did not do what it does otherwise says why.
            if (now == original && completed != original) {
                // In a box or in the notification window (a question answered Yes says nothing of
                // a failure).
                EXPECT_GE(failureMessagesShownCount() - saidBefore, 1) << "failed without a word";
            }
            if (part.source == fsSave) {
                // The save that failed is said, its project stays marked, and the files on disk
                // are still the projects as they were.
                EXPECT_GE(boxes, 1) << "a failed save said nothing";
                EXPECT_TRUE(std::any_of(FProjects.begin(), FProjects.end(),
                                        [](const TProject *p) { return p->unsavedChanges(); }))
                    << "a failed save left every project marked as saved";
                reopen();
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_TRUE(pictures() == original) << "a failed save changed a file";
            }
        }
    }
    EXPECT_GT(commands, part.commands ? 0 : part.source == fsSave ? 1 : 20);
    RecordProperty("commands", commands);
    RecordProperty("failing runs", failingRuns);
}

INSTANTIATE_TEST_SUITE_P(Parts, ProgramAllocationFailureTest, ::testing::ValuesIn(sweepParts()),
                         [](const ::testing::TestParamInfo<TSweepPart> &info) { return partName(info.param); });

} // namespace
