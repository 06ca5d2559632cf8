#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "core/Rectangle.h"
#include "core/Set.h"
#include "image/ProjectServices.h"

class TFrame;
class TFramePlanes;
class TLayerEffectStack;
class TProjectLayerStack;

// Owner of an object whose class is not part of the build yet: it stays null until that code
// arrives, and then becomes a std::unique_ptr of the complete type. A plain unique_ptr cannot be
// destroyed over an incomplete type, this one can (it never calls a null deleter).
template <typename T>
using TPendingOwner = std::unique_ptr<T, void (*)(T *)>;

template <typename T>
TPendingOwner<T> makePendingOwner()
{
    return TPendingOwner<T>(nullptr, nullptr);
}

// One layer of a project: an animation layer (one frame per project frame), a single-image layer
// (one frame standing for every project frame) or a group, which holds no pixels. The group tree
// is not stored as links: it is the stack order plus each layer's parent id, and every tree query
// works it out from those two, following parent ids through the owning stack.
class TProjectLayer : public IProjectLayer {
public:
    enum TLayerType : uint8_t { ltMultiFrame, ltSingleFrame, ltGroup };
    using TLayerTypes = TSet<TLayerType, 3>;
    using TLayerList = std::vector<TProjectLayer *>;

    // A detached settings copy passes a null stack. Opacity 100, no transparent colour, palettes
    // shared, opened, not visible, empty id; frames (empty) unless it is a group.
    TProjectLayer(TProjectLayerStack *layerStack, TLayerType layerType);
    ~TProjectLayer() override;
    TProjectLayer(const TProjectLayer &) = delete;
    TProjectLayer &operator=(const TProjectLayer &) = delete;

    // --- IProjectLayer
    QString id() const override { return FId; }
    bool hasFrames() const override { return FFramePlanes != nullptr; }
    int32_t calculateEffectiveOpacity() const override;
    TFramePlanes *framePlanes() const override { return FFramePlanes.get(); }
    // The frame of that plane shown for frame number index (a single image stands for every
    // frame); null when the layer lacks it.
    TFrame *getShownFrame(TFrameContainerType type, int32_t index) const;

    // --- identity and type
    TProjectLayerStack *layerStack() const { return FLayerStack; }
    void setId(const QString &value) { FId = value; }
    // A fresh GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
    void createId();
    TLayerType layerType() const { return FLayerType; }
    // Between group and non-group the frame data is made (empty) or freed; sizing new frames to
    // the stack is the caller's task.
    // False when an image layer cannot get the frames of an animation layer: it stays an image
    // layer.
    bool changeLayerType(TLayerType layerType);
    void turnIntoSingleImage(int32_t frameIndexToCopy);
    // False without the memory for the frames: the layer stays an image layer.
    bool turnIntoAnimation();
    // Takes ownership of the given planes and hands back the ones it held (freed unless kept).
    std::unique_ptr<TFramePlanes> replaceFramePlanes(std::unique_ptr<TFramePlanes> framePlanes);
    TLayerEffectStack *effectStack() const { return FEffectStack.get(); }

    // --- flags and settings
    QString parentId() const { return FParentId; }
    // Refuses the layer's own id; resets the cached grouping level either way.
    void setParentId(const QString &value);
    bool isSelected() const { return FIsSelected; }
    void setIsSelected(bool value) { FIsSelected = value; }
    bool isActive() const { return FIsActive; }
    void setActive(bool active) { FIsActive = active; }
    bool isVisible() const { return FIsVisible; }
    void setVisible(bool value) { FIsVisible = value; }
    bool isOpened() const { return FOpened; }
    void setOpened(bool value) { FOpened = value; }
    QString caption() const { return FCaption; }
    void setCaption(const QString &value) { FCaption = value; }
    int32_t transparentColor() const { return FTransparentColor; }
    // Ignored by a group.
    void setTransparentColor(int32_t value);
    bool isLocked() const { return FLocked; }
    void setLocked(bool value) { FLocked = value; }
    QString blendModeId() const { return FBlendModeId; }
    void setBlendModeId(const QString &value) { FBlendModeId = value; }

    // Copies onion skin, opacity, transparent colour, blend mode, caption, the id when assignId,
    // visibility and the palette-sharing flag (and effect settings); never lock, opened state,
    // parent, type, selection, activity or frames.
    void assignSettings(const TProjectLayer &other, bool assignId);
    // The index most frames show in all four corners (lowest on a tie), -1 when none.
    int32_t guessTransparentColor(bool applyToLayer);
    // Nothing for an area without width or height.
    void crop(const TRectangle &area);
    bool isIndexedColorTablesEqual() const { return FIndexedColorTablesEqual; }
    bool scanIfIndexedColorTablesEqual() const;
    // Only for a layer with frames; mirrored into the colour plane.
    void setIndexedColorTablesEqual(bool value);

    // --- queries
    bool supportsEffects() const { return FEffectStack != nullptr; }
    bool hasBlendMode() const { return !FBlendModeId.isEmpty(); }
    bool hasParent() const { return !FParentId.isEmpty(); }
    bool isUsingTransparency() const;
    // Null without a parent id or when no layer of the stack carries it.
    TProjectLayer *getParent() const;
    // Direct members in stack order. The list is the layer's own and is overwritten by the next call.
    const TLayerList &getChildren();
    // Every descendant in stack order.
    TLayerList getAllChildren() const;
    TProjectLayer *getVeryLastChild() const;
    // This layer is an ancestor of probableChildLayer (not the layer itself).
    bool isParentOf(const TProjectLayer *probableChildLayer) const;
    bool isFirstLayerOfGroup();
    bool isLastLayerOfGroup();
    // No layer after this one is reachable in the layer tree.
    bool isLastAccessibleLayer() const;
    bool hasInvisibleParent() const;
    bool hasLockedParent() const;
    bool isAllParentFoldersOpened() const;
    bool isEffectivelyVisible() const;
    bool isEffectivelyLocked() const;
    int32_t getGroupingLevel() const;
    void resetGroupingLevel() { FGroupingLevel = -1; }

    // Takes part in the light table.
    bool enableOnionSkin = false;
    // Percent, 0..100.
    int32_t opacity = 100;

private:
    void createFrameData();
    void releaseFrameData();
    // The ancestors from the parent upward; stops when a parent id names no layer or repeats.
    TLayerList ancestors() const;

    TProjectLayerStack *FLayerStack; // not owned; null for a detached copy
    QString FId;
    QString FParentId;
    TLayerList FChildren;
    TLayerType FLayerType;
    bool FIsSelected = false;
    bool FIsActive = false;
    bool FIsVisible = false;
    std::unique_ptr<TFramePlanes> FFramePlanes;
    bool FOpened = true;
    QString FCaption;
    bool FIndexedColorTablesEqual = true;
    int32_t FTransparentColor = -1;
    bool FLocked = false;
    // Made and freed with the frame data: every layer with frames has one, a group none.
    std::unique_ptr<TLayerEffectStack> FEffectStack;
    QString FBlendModeId;
    mutable int32_t FGroupingLevel = -1;
};
