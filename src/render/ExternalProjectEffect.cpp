/*
 * Draws another open project into the picture of a layer, shifted per frame and optionally
 * repeated in both directions. The other project is looked up through a registered source, first
 * by a remembered id and then by file name, and the id found is kept for the next call. Applying
 * the effect cuts the requested area into tiles of the other project's size and renders each one
 * with a layer renderer of its own. Since that project may contain effects that lead back here, a
 * counter per thread stops the effect from entering itself again.
 */
#include "render/ExternalProjectEffect.h"

#include "core/MathUtils.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/StringUtils.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "render/LayerRenderer.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

// The slot is created on first use, so it is ready even for calls made during static
// initialisation. Being atomic, the pointer can be read by one thread while another replaces it;
// this does not extend the life of the source it points to.
std::atomic<IExternalProjectSource *> &sourceSlot()
{
    static std::atomic<IExternalProjectSource *> source{nullptr};
    return source;
}

const QString keyProjectFile = QStringLiteral("projectFile");
const QString keyOffsetX = QStringLiteral("displayOffset.x");
const QString keyOffsetY = QStringLiteral("displayOffset.y");
const QString keyMultipliedX = QStringLiteral("frameMultipliedOffset.x");
const QString keyMultipliedY = QStringLiteral("frameMultipliedOffset.y");
const QString keyRepeatX = QStringLiteral("repeatX");
const QString keyRepeatY = QStringLiteral("repeatY");
const QString keyFrameSelection = QStringLiteral("frameSelection");
const QString keyFrameSelectionValue = QStringLiteral("frameSelectionValue");
const QString keyLayerSelection = QStringLiteral("layerSelection");
const QString keyPreselectedLayerId = QStringLiteral("preselectedLayerId");
const QString textSingleFrame = QStringLiteral("singleFrame");
const QString textOffset = QStringLiteral("offset");

QString flagText(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// Offsets are written in the C form; older files, written in the number format of the user
// who saved them, may have a decimal comma.
double readFloat(const TEffectOptionMap &optionList, const QString &key)
{
    double value = 0.0;
    // Text that cannot be read, infinity and NaN all become 0, so getFrameOffset multiplies finite
    // factors only.
    return readStoredReal(optionList.getValue(key), value) && std::isfinite(value) ? value : 0.0;
}


// a mod m into 0..m-1 for m > 0.
int32_t positiveMod(int32_t a, int32_t m)
{
    // In C++ the remainder takes the sign of a: -3 % 10 is -3, which becomes 7 here.
    const int32_t r = a % m;
    return r < 0 ? r + m : r;
}

} // namespace

void setExternalProjectSource(IExternalProjectSource *source)
{
    sourceSlot().store(source);
}

IExternalProjectSource *externalProjectSource()
{
    return sourceSlot().load();
}

TExternalProjectEffectRenderer::TExternalProjectEffectRenderer(TProjectLayer *layer, TProject *project)
    : TLayerEffectRenderer(layer, project)
{
    FTopLevel = false;
    FRenderOnFlatten = false;
    FSkipLayerRendering = false;
}

TExternalProjectEffectRenderer::~TExternalProjectEffectRenderer() = default;

QString TExternalProjectEffectRenderer::getTypeIdentifier() const
{
    return TLayerEffectTypeIds::externalProject;
}

QString TExternalProjectEffectRenderer::getCaption() const
{
    return getTextValue(QStringLiteral("STRING_CONST.layers.effectRenderer.caption.externalProjectEffectRenderer"));
}

// Also true while no source is registered, because a chosen file then cannot be resolved either.
// An empty file name never asks for a load.
bool TExternalProjectEffectRenderer::requiresOtherProjectToLoad() const
{
    return !FProjectFile.isEmpty() && getExternalProject() == nullptr;
}

QString TExternalProjectEffectRenderer::getDependentProjectFile() const
{
    return FProjectFile;
}

void TExternalProjectEffectRenderer::updateDependencies()
{
    // Called for its side effect: a project found by file name has its id stored, so later lookups
    // succeed by id.
    getExternalProject();
}

// nameMap leads from old file names to new ones; a file that is not in it leaves the effect
// untouched.
void TExternalProjectEffectRenderer::updateDependentProjectFileName(const TEffectOptionMap &nameMap)
{
    if (!nameMap.ContainsKey(FProjectFile))
        return;
    FProjectFile = nameMap.getValue(FProjectFile);
    int32_t id = -1;
    if (IExternalProjectSource *source = externalProjectSource()) {
        if (TProject *project = source->findByFilename(FProjectFile))
            id = source->getProjectId(*project);
    }
    // The id is replaced even when the new file is not open. getExternalProject tries the id
    // before the name, so a kept id could still lead to the former project.
    FProjectId.store(id);
}

void TExternalProjectEffectRenderer::writeSerializedOptions(TEffectOptionMap &optionList,
                                                            const QString &baseKey) const
{
    TLayerEffectRenderer::writeSerializedOptions(optionList, baseKey);
    optionList.putValue(baseKey + keyProjectFile, FProjectFile);
    optionList.putValue(baseKey + keyOffsetX, QString::number(FDisplayOffset.x));
    optionList.putValue(baseKey + keyOffsetY, QString::number(FDisplayOffset.y));
    optionList.putValue(baseKey + keyMultipliedX, storedRealText(FFrameMultipliedOffset.Fx));
    optionList.putValue(baseKey + keyMultipliedY, storedRealText(FFrameMultipliedOffset.Fy));
    optionList.putValue(baseKey + keyRepeatX, flagText(FRepeatX));
    optionList.putValue(baseKey + keyRepeatY, flagText(FRepeatY));
    optionList.putValue(baseKey + keyFrameSelection, FFrameSelection == epfsSingleFrame ? textSingleFrame : textOffset);
    optionList.putValue(baseKey + keyFrameSelectionValue, QString::number(FFrameSelectionValue));
    // The selection is stored as its ordinal, so reordering the enumeration would change the
    // meaning of saved options. The range check on reading also relies on flsAll being the lowest
    // value and flsPredefined the highest.
    optionList.putValue(baseKey + keyLayerSelection, QString::number(int32_t(FLayerSelection)));
    optionList.putValue(baseKey + keyPreselectedLayerId, FPreselectedLayerId);
}

void TExternalProjectEffectRenderer::readSerializedOptions(const TEffectOptionMap &optionList,
                                                           const QString &baseKey)
{
    // Options written before this effect had a frame selection are not read at all.
    if (!optionList.ContainsKey(baseKey + keyFrameSelection))
        return;
    // The base settings are read only after the check above, so options without a frame selection
    // leave these unchanged as well.
    TLayerEffectRenderer::readSerializedOptions(optionList, baseKey);
    FProjectFile = optionList.getValue(baseKey + keyProjectFile);
    FDisplayOffset =
        TPoint(readInteger(optionList, baseKey + keyOffsetX, 0), readInteger(optionList, baseKey + keyOffsetY, 0));
    FFrameMultipliedOffset.Fx = readFloat(optionList, baseKey + keyMultipliedX);
    FFrameMultipliedOffset.Fy = readFloat(optionList, baseKey + keyMultipliedY);
    FRepeatX = readBoolean(optionList, baseKey + keyRepeatX, false);
    FRepeatY = readBoolean(optionList, baseKey + keyRepeatY, false);
    // Only the exact text "singleFrame" selects a single frame; any other value counts as an
    // offset.
    FFrameSelection = optionList.getValue(baseKey + keyFrameSelection) == textSingleFrame ? epfsSingleFrame : epfsOffset;
    FFrameSelectionValue = readInteger(optionList, baseKey + keyFrameSelectionValue, 0);
    const int32_t layerSelection = readInteger(optionList, baseKey + keyLayerSelection, 0);
    // An ordinal outside the enumeration reads as the default of an absent key.
    FLayerSelection = layerSelection >= int32_t(flsAll) && layerSelection <= int32_t(flsPredefined)
                          ? TFrameLayerSelection(layerSelection)
                          : flsAll;
    FPreselectedLayerId = optionList.getValue(baseKey + keyPreselectedLayerId);
}

void TExternalProjectEffectRenderer::assignSettings(const TLayerEffectRenderer &other)
{
    TLayerEffectRenderer::assignSettings(other);
    const auto *source = dynamic_cast<const TExternalProjectEffectRenderer *>(&other);
    if (source == nullptr)
        return;
    // The id is copied along with the file name, so the copy finds the same project without a
    // search by name. It goes through load and store because an atomic cannot be assigned from
    // another.
    FProjectId.store(source->FProjectId.load());
    FProjectFile = source->FProjectFile;
    FDisplayOffset = source->FDisplayOffset;
    FRepeatX = source->FRepeatX;
    FRepeatY = source->FRepeatY;
    FFrameMultipliedOffset = source->FFrameMultipliedOffset;
    FFrameSelection = source->FFrameSelection;
    FFrameSelectionValue = source->FFrameSelectionValue;
    FLayerSelection = source->FLayerSelection;
    FPreselectedLayerId = source->FPreselectedLayerId;
}

// A hit by id is returned without comparing the file name. The search by name follows only when
// the id finds nothing; it refuses the layer's own project and remembers the id it found. That
// store happens in a const method which rendering calls too.
TProject *TExternalProjectEffectRenderer::getExternalProject() const
{
    IExternalProjectSource *source = externalProjectSource();
    if (source == nullptr)
        return nullptr;
    if (TProject *project = source->findById(FProjectId.load()))
        return project;
    TProject *project = source->findByFilename(FProjectFile);
    if (project == nullptr || project == FLayerProject)
        return nullptr;
    FProjectId.store(source->getProjectId(*project));
    return project;
}

QString TExternalProjectEffectRenderer::getUnavailableReason() const
{
    // Asked first, because without a source getExternalProject returns null as well and the
    // message would wrongly blame the project. An empty result means the project can be shown.
    if (externalProjectSource() == nullptr)
        return QStringLiteral("Other projects cannot be shown: the list of open projects is not available.");
    if (getExternalProject() == nullptr)
        return FProjectFile.isEmpty() ? QStringLiteral("No project is chosen.")
                                      : QStringLiteral("The project \"%1\" is not open.").arg(FProjectFile);
    return {};
}

TProjectLayer *TExternalProjectEffectRenderer::getPreselectedLayer() const
{
    TProject *project = getExternalProject();
    if (project == nullptr || FPreselectedLayerId.isEmpty())
        return nullptr;
    TProjectLayer *layer = project->getLayerStack().getLayerById(FPreselectedLayerId);
    // The layer that carries this effect is never handed out as the preselected one.
    return layer == FLayer ? nullptr : layer;
}

// Frames count from 1, and the result is wrapped into 1 to the frame count of the other project.
// In offset mode the value is added to frameIndex; in single frame mode it is the frame itself,
// with values below 1 read as 1. Without a project or frames the answer is 1.
int32_t TExternalProjectEffectRenderer::getExternalFrameIndex(int32_t frameIndex) const
{
    TProject *project = getExternalProject();
    if (project == nullptr)
        return 1;
    int32_t n;
    if (FFrameSelection == epfsOffset) {
        n = frameIndex + FFrameSelectionValue;
    } else {
        n = FFrameSelectionValue;
        if (n <= 0)
            n = 1;
    }
    const int32_t c = project->getFrameCount();
    if (c <= 0)
        return 1;
    // With four frames, n = 4 stays 4 and n = 5 wraps to 1.
    if (n > 0)
        return (n - 1) % c + 1;
    // Wraps backwards for n of 0 or less: with four frames, 0 gives 4 - 4 % 4 = 4 and -1 gives 4 -
    // 5 % 4 = 3. The 64-bit difference keeps a strongly negative n from overflowing.
    return c - std::abs(int64_t(n) - c) % c;
}

TPoint TExternalProjectEffectRenderer::getFrameOffset(int32_t frameIndex) const
{
    // Frame 1 takes zero steps and so gets the plain display offset. With offset 10 and a factor
    // of 0.5, frame 5 gives 10 + 0.5 * 4 = 12. Nothing is added up from frame to frame, so frames
    // may be drawn in any order.
    const double steps = double(frameIndex) - 1.0;
    return TPoint(roundToInt32(double(FDisplayOffset.x) + FFrameMultipliedOffset.Fx * steps),
                  roundToInt32(double(FDisplayOffset.y) + FFrameMultipliedOffset.Fy * steps));
}

// Lets each thread into this effect once at a time. Two projects that show each other would
// otherwise recurse without end, while separate threads may still draw with the same effect at
// once. After false, leaveNesting must not be called.
bool TExternalProjectEffectRenderer::enterNesting()
{
    std::lock_guard<std::mutex> guard(FLock);
    const std::thread::id thread = std::this_thread::get_id();
    const int32_t count = FNestingCounterMap.getValue(thread);
    if (count + 1 >= 2)
        return false;
    FNestingCounterMap.putValue(thread, count + 1);
    return true;
}

// Must run on the thread that entered, since the entry is found by the current thread's id.
void TExternalProjectEffectRenderer::leaveNesting()
{
    std::lock_guard<std::mutex> guard(FLock);
    const std::thread::id thread = std::this_thread::get_id();
    const int32_t count = FNestingCounterMap.getValue(thread) - 1;
    // Threads of the pool come and go: an entry back at 0 is dropped.
    if (count <= 0)
        FNestingCounterMap.Remove(thread);
    else
        FNestingCounterMap.putValue(thread, count);
}

// Renders one tile: rectangle is in the other project's coordinates, x and y in the destination's.
// The effects of that project are drawn too, which is how a call can come back to this effect.
void TExternalProjectEffectRenderer::renderExternalProject(TProject &externalProject, int32_t frameIndex,
                                                           const TRectangle &rectangle, TBaseBitmap &destination,
                                                           int32_t x, int32_t y) const
{
    TLayerRenderer renderer(externalProject);
    renderer.setAdditive(true);
    renderer.setLayerSelection(FLayerSelection);
    renderer.setFrameIndex(getExternalFrameIndex(frameIndex));
    renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects});
    renderer.setPreselectedLayer(getPreselectedLayer());
    renderer.render(destination, rectangle, x, y);
}

void TExternalProjectEffectRenderer::applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY,
                                                 const TRectangle &areaInProject, int32_t frameIndex, bool)
{
    TProject *external = getExternalProject();
    if (external == nullptr || destX >= destBitmap.getWidth() || destY >= destBitmap.getHeight())
        return;
    const int32_t we = external->getWidth();
    const int32_t he = external->getHeight();
    if (we <= 0 || he <= 0 || FLayerProject == nullptr)
        return;
    const int32_t wl = FLayerProject->getWidth();
    const int32_t hl = FLayerProject->getHeight();
    const TPoint offset = getFrameOffset(frameIndex);

    // Row of the other project that falls on the top of the area; negative while the area starts
    // above it. The early exit below holds as long as the area is no taller than the layer's
    // project.
    int32_t sy = areaInProject.top - offset.y;
    if (!FRepeatY && (sy <= -hl || sy >= he))
        return;

    // A refusal draws nothing of the other project this time; the user's settings stay.
    if (!enterNesting())
        return;
    // Created only after enterNesting succeeded, so every way out of the loops, including the
    // return inside them, gives the entry back exactly once.
    struct TLeave {
        TExternalProjectEffectRenderer *effect;
        ~TLeave() { effect->leaveNesting(); }
    } leave{this};

    // Number of tile rows still to pass before the unrepeated copy, which is row 0. With sy = -15
    // and a height of 10, ny is (15 + 9) / 10 = 2 and sy wraps to 5: strips of 5 and 10 rows are
    // passed over, and the copy starts at row 15.
    int32_t ny = 0;
    if (sy < 0)
        ny = int32_t((-int64_t(sy) + he - 1) / he);
    sy = positiveMod(sy, he);

    int32_t rowsDone = 0;
    while (rowsDone < areaInProject.height) {
        // A strip ends at the lower edge of the tile or of the area, whichever comes first. Only
        // the first strip can start inside a tile; later ones start at row 0.
        const int32_t rows = std::min(he - sy, areaInProject.height - rowsDone);
        int32_t sx = areaInProject.left - offset.x;
        // The starting column is the same for each strip, so a miss here means that no strip would
        // show anything and the whole drawing can end.
        if (!FRepeatX && (sx <= -wl || sx >= we))
            return;
        int32_t nx = 0;
        if (sx < 0)
            nx = int32_t((-int64_t(sx) + we - 1) / we);
        sx = positiveMod(sx, we);
        int32_t colsDone = 0;
        while (colsDone < areaInProject.width) {
            const int32_t cols = std::min(we - sx, areaInProject.width - colsDone);
            // Without repetition only tile 0 of that direction is drawn; the tiles before it are
            // stepped over so that colsDone and rowsDone still advance.
            if ((FRepeatX || nx == 0) && (FRepeatY || ny == 0))
                renderExternalProject(*external, frameIndex, TRectangle::fromValues(sx, sy, cols, rows), destBitmap,
                                      destX + colsDone, destY + rowsDone);
            nx -= 1;
            colsDone += cols;
            sx = (sx + cols) % we;
            // Tile 0 has been handled, so nothing further to the right belongs to an unrepeated
            // copy. The rows below end in the same way.
            if (!FRepeatX && nx < 0)
                break;
        }
        ny -= 1;
        rowsDone += rows;
        sy = (sy + rows) % he;
        if (!FRepeatY && ny < 0)
            break;
    }
}

void registerExternalProjectEffect()
{
    // Registered under the id that getTypeIdentifier returns; the factory makes a new renderer for
    // each layer and project it is given.
    registerLayerEffectType(TLayerEffectTypeIds::externalProject, [](TProjectLayer *layer, TProject *project) {
        return std::make_unique<TExternalProjectEffectRenderer>(layer, project);
    });
}
