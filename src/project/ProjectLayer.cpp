/*
 * Keeps one layer of a project: its frame planes and effects, its settings, and its place in a
 * tree of groups. The tree is not stored as pointers; a layer knows its parent's id, and each walk
 * up looks ids up in the layer stack. Walks down rely on the stack's order, in which a group's
 * descendants follow it directly. A group has neither planes nor effects, so methods that touch
 * them test for planes first or go through a check such as hasFrames. The nesting level is cached,
 * with -1 meaning it must be worked out again.
 */
#include "project/ProjectLayer.h"
#include "project/TransparentColorGuess.h"
#include "project/LayerEffects.h"

#include <array>
#include <utility>

#include <QSet>
#include <QUuid>

#include "image/FrameContainer.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/ProjectLayerStack.h"

TProjectLayer::TProjectLayer(TProjectLayerStack *layerStack, TLayerType layerType)
    : FLayerStack(layerStack), FLayerType(layerType)
{
    if (layerType != ltGroup)
        createFrameData();
}

TProjectLayer::~TProjectLayer()
{
    releaseFrameData();
}

// FLayerType must be set before this runs, as it decides whether the planes hold a single frame.
void TProjectLayer::createFrameData()
{
    FFramePlanes = std::make_unique<TFramePlanes>(FLayerType == ltSingleFrame);
    FEffectStack = std::make_unique<TLayerEffectStack>(this);
}

void TProjectLayer::releaseFrameData()
{
    FFramePlanes.reset();
    FEffectStack.reset();
}

void TProjectLayer::createId()
{
    FId = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// Turning a layer into a group discards its pixels and effects. Turning a single image into an
// animation can fail, and the layer then keeps its type.
bool TProjectLayer::changeLayerType(TLayerType layerType)
{
    if (layerType == FLayerType)
        return true;
    if (layerType == ltGroup) {
        releaseFrameData();
    } else {
        if (FLayerType == ltGroup) {
            // The new type decides the planes' mode, so it is stored before they are made.
            FLayerType = layerType;
            createFrameData();
        }
        if (layerType == ltMultiFrame) {
            if (!turnIntoAnimation())
                return false;
        } else {
            turnIntoSingleImage(1);
        }
    }
    FLayerType = layerType;
    return true;
}

void TProjectLayer::turnIntoSingleImage(int32_t frameIndexToCopy)
{
    FLayerType = ltSingleFrame;
    if (FFramePlanes)
        FFramePlanes->turnIntoSingleImage(frameIndexToCopy);
}

// The type is stored only after the planes have been converted, so planes and type agree after a
// failure.
bool TProjectLayer::turnIntoAnimation()
{
    if (FFramePlanes && !FFramePlanes->turnIntoAnimation())
        return false;
    FLayerType = ltMultiFrame;
    return true;
}

// The caller receives the old planes and owns them; ignoring the result frees them.
std::unique_ptr<TFramePlanes> TProjectLayer::replaceFramePlanes(std::unique_ptr<TFramePlanes> framePlanes)
{
    return std::exchange(FFramePlanes, std::move(framePlanes));
}

// A layer cannot become its own parent: its own id is ignored and the old parent stays.
void TProjectLayer::setParentId(const QString &value)
{
    if (value != FId)
        FParentId = value;
    FGroupingLevel = -1;
}

// Ignored for a layer without frames; -1 means no transparent colour.
void TProjectLayer::setTransparentColor(int32_t value)
{
    if (hasFrames())
        FTransparentColor = value;
}

// Copies settings, not pixels, and leaves the parent, the lock and the opened state alone. Copying
// the id as well gives two layers the same one, so assignId suits a copy that takes the other's
// place.
void TProjectLayer::assignSettings(const TProjectLayer &other, bool assignId)
{
    enableOnionSkin = other.enableOnionSkin;
    opacity = other.opacity;
    setTransparentColor(other.FTransparentColor);
    FBlendModeId = other.FBlendModeId;
    FCaption = other.FCaption;
    if (assignId)
        FId = other.FId;
    FIsVisible = other.FIsVisible;
    FIndexedColorTablesEqual = other.FIndexedColorTablesEqual;
    if (supportsEffects() && other.supportsEffects())
        FEffectStack->assignSettings(*other.FEffectStack);
}

// Without planes the guess is -1. Applying it overwrites the present colour even when nothing was
// found.
int32_t TProjectLayer::guessTransparentColor(bool applyToLayer)
{
    const int32_t result = FFramePlanes ? guessTransparentColorOf(*FFramePlanes) : -1;
    if (applyToLayer)
        setTransparentColor(result);
    return result;
}

// Changes this layer alone; TProject::crop uses prepareCrop and takeCrop instead, so that all
// layers change together or not at all.
void TProjectLayer::crop(const TRectangle &area)
{
    if (FFramePlanes && area.width > 0 && area.height > 0)
        FFramePlanes->crop(area);
}

// Only looks: the stored flag changes through setIndexedColorTablesEqual. With no colour plane
// there is nothing to differ, so the answer is true.
bool TProjectLayer::scanIfIndexedColorTablesEqual() const
{
    if (!FFramePlanes)
        return true;
    const TFrameContainer *plane = FFramePlanes->getPlane(fctIndexedColor);
    return !plane || plane->scanIfPalettesEqual();
}

void TProjectLayer::setIndexedColorTablesEqual(bool value)
{
    if (!FFramePlanes)
        return;
    FIndexedColorTablesEqual = value;
    if (TFrameContainer *plane = FFramePlanes->getPlane(fctIndexedColor))
        plane->setPalettesEqual(value);
}

bool TProjectLayer::isUsingTransparency() const
{
    if (!FFramePlanes)
        return false;
    // Colour index 0 is a valid transparent colour, hence the comparison with -1.
    return FFramePlanes->contains(fctAlpha) || FTransparentColor != -1;
}

TProjectLayer *TProjectLayer::getParent() const
{
    if (FParentId.isEmpty() || !FLayerStack)
        return nullptr;
    return FLayerStack->getLayerById(FParentId);
}

// Lists the nearest parent first and never the layer itself.
TProjectLayer::TLayerList TProjectLayer::ancestors() const
{
    // Parent ids may form a cycle in damaged data; a walk stops when an ancestor repeats.
    TLayerList result;
    QSet<const TProjectLayer *> met;
    met.insert(this);
    for (TProjectLayer *p = getParent(); p && !met.contains(p); p = p->getParent()) {
        met.insert(p);
        result.push_back(p);
    }
    return result;
}

// Counts the parents that can be found: a layer in group B, itself inside group A, has level 2. An
// id that leads to no layer ends the count, and so does a repeated one.
int32_t TProjectLayer::getGroupingLevel() const
{
    if (FGroupingLevel != -1)
        return FGroupingLevel;
    int32_t level = 0;
    if (FLayerStack && !FParentId.isEmpty()) {
        QSet<QString> metIds;
        QString parentId = FParentId;
        while (const TProjectLayer *p = FLayerStack->getLayerById(parentId)) {
            if (metIds.contains(p->FId))
                break;
            metIds.insert(p->FId);
            ++level;
            parentId = p->FParentId;
        }
    }
    FGroupingLevel = level;
    return level;
}

bool TProjectLayer::isParentOf(const TProjectLayer *probableChildLayer) const
{
    if (!probableChildLayer || probableChildLayer == this)
        return false;
    for (const TProjectLayer *a : probableChildLayer->ancestors())
        if (a == this)
            return true;
    return false;
}

bool TProjectLayer::isEffectivelyVisible() const
{
    if (!FIsVisible)
        return false;
    if (getGroupingLevel() == 0)
        return true;
    return !hasInvisibleParent();
}

bool TProjectLayer::isEffectivelyLocked() const
{
    if (FLocked)
        return true;
    if (getGroupingLevel() == 0)
        return false;
    return hasLockedParent();
}

bool TProjectLayer::isAllParentFoldersOpened() const
{
    for (const TProjectLayer *a : ancestors())
        if (!a->FOpened)
            return false;
    return true;
}

bool TProjectLayer::hasInvisibleParent() const
{
    for (const TProjectLayer *a : ancestors())
        if (!a->FIsVisible)
            return true;
    return false;
}

bool TProjectLayer::hasLockedParent() const
{
    for (const TProjectLayer *a : ancestors())
        if (a->FLocked)
            return true;
    return false;
}

// A single-frame layer shows its one image at every position, so asking for frame 7 gives frame 1.
// Other layers give null outside their range.
TFrame *TProjectLayer::getShownFrame(TFrameContainerType type, int32_t index) const
{
    TFramePlanes *planes = FFramePlanes.get();
    if (planes == nullptr || !planes->contains(type))
        return nullptr;
    if (planes->singleFrameInstance())
        index = 1;
    if (index < 1 || index > planes->getFrameCount())
        return nullptr;
    return planes->getFrame(type, index);
}

int32_t TProjectLayer::calculateEffectiveOpacity() const
{
    // A top-level layer returns its value untouched and so escapes the truncation below: 29 stays
    // 29. Inside groups the fractions multiply, so 50 in a group at 50 gives 25.
    if (FParentId.isEmpty())
        return opacity;
    // Truncating the product of the fractions is intended: 29 inside a group at 100 shows as 28.
    double x = opacity / 100.0;
    for (const TProjectLayer *a : ancestors())
        x = x * (a->opacity / 100.0);
    return static_cast<int32_t>(x * 100);
}

// Finds direct children only. For a stack of G, a, H, b, c, where G holds a and H, H holds b, and
// c is top-level, G gets a and H: b is deeper but has another parent, and c ends the walk. The
// returned list is a member refilled by each call, so a reference to it shows the latest result.
const TProjectLayer::TLayerList &TProjectLayer::getChildren()
{
    FChildren.clear();
    if (!FLayerStack)
        return FChildren;
    const int32_t position = FLayerStack->getLayerPosition(this);
    if (position < 0)
        return FChildren;
    const int32_t level = getGroupingLevel();
    for (int32_t i = position + 1; i < FLayerStack->count(); ++i) {
        TProjectLayer *layer = FLayerStack->layerAt(i);
        if (layer->getGroupingLevel() <= level)
            break;
        if (layer->FParentId == FId)
            FChildren.push_back(layer);
    }
    return FChildren;
}

// Takes in nested layers too: in the same stack G gets a, H and b. The result is a copy, unlike
// that of getChildren.
TProjectLayer::TLayerList TProjectLayer::getAllChildren() const
{
    TLayerList result;
    if (!FLayerStack)
        return result;
    const int32_t position = FLayerStack->getLayerPosition(this);
    if (position < 0)
        return result;
    for (int32_t i = position + 1; i < FLayerStack->count(); ++i) {
        TProjectLayer *layer = FLayerStack->layerAt(i);
        if (!isParentOf(layer))
            break;
        result.push_back(layer);
    }
    return result;
}

TProjectLayer *TProjectLayer::getVeryLastChild() const
{
    const TLayerList all = getAllChildren();
    return all.empty() ? nullptr : all.back();
}

bool TProjectLayer::isFirstLayerOfGroup()
{
    TProjectLayer *parent = getParent();
    if (!parent)
        return false;
    const TLayerList &children = parent->getChildren();
    return !children.empty() && children.front() == this;
}

// Compares direct children only, so H is the last layer of G although b comes after it in the
// stack.
bool TProjectLayer::isLastLayerOfGroup()
{
    TProjectLayer *parent = getParent();
    if (!parent)
        return false;
    const TLayerList &children = parent->getChildren();
    return !children.empty() && children.back() == this;
}

bool TProjectLayer::isLastAccessibleLayer() const
{
    if (!FLayerStack)
        return false;
    const int32_t count = FLayerStack->count();
    const int32_t position = FLayerStack->getLayerPosition(this);
    if (position == count - 1 && position >= 0 && FParentId.isEmpty())
        return true;
    if (position < 0)
        return false;
    // Layers inside a closed folder do not count as following: a closed group at the end of the
    // stack is last even though its children come after it.
    for (int32_t i = position + 1; i < count; ++i)
        if (FLayerStack->layerAt(i)->isAllParentFoldersOpened())
            return false;
    return true;
}
