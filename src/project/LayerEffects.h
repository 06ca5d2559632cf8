#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/HashMap.h"
#include "core/Rectangle.h"

class TBaseBitmap;
class TFrameEffectRendererOptions;
class TProject;
class TProjectLayer;

// Options of an effect as text pairs (the project file's description and the undo backup).
using TEffectOptionMap = THashMap<QString, QString>;

enum TEffectSelection : uint8_t { esmAll, esmFlatteningNotEnabled };

// One effect drawn below or above a layer's own pixels. The concrete types register a factory
// under their type identifier (registerLayerEffectType); the stack creates them by that id.
//
// applyEffect runs on the renderer's band tasks, several bands at once: an effect keeps any
// working state per call (or guards it), never in members written while drawing.
class TLayerEffectRenderer {
public:
    // Neither is owned.
    TLayerEffectRenderer(TProjectLayer *layer, TProject *project);
    virtual ~TLayerEffectRenderer();
    TLayerEffectRenderer(const TLayerEffectRenderer &) = delete;
    TLayerEffectRenderer &operator=(const TLayerEffectRenderer &) = delete;

    virtual QString getTypeIdentifier() const = 0;
    virtual QString getCaption() const = 0;
    // The effect's option panel set up for this effect, for the caller to own (a widget is
    // owned by the parent it is placed in), made by the registered panel factory; none without one.
    virtual TFrameEffectRendererOptions *createSettingsFrame();
    virtual bool requiresOtherProjectToLoad() const;
    virtual QString getDependentProjectFile() const;
    virtual void updateDependencies();
    // nameMap: old project file name -> new one.
    virtual void updateDependentProjectFileName(const TEffectOptionMap &nameMap);
    // The base options, each key being baseKey + option name.
    virtual void writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const;
    // Keeps the current value of an option whose key is absent or whose text does not parse.
    virtual void readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey);
    virtual void assignSettings(const TLayerEffectRenderer &other);
    virtual bool mayExceedBaseArea() const;
    // The project area the effect may paint when baseArea changes.
    virtual TRectangle getRequiredArea(const TRectangle &baseArea) const;
    virtual void applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, const TRectangle &areaInProject,
                             int32_t frameIndex, bool useLayerOpacity);
    // The renderer calls these on its own thread around one render of area (frameIndex): before
    // any band task draws and after the last one ended. An effect that builds working objects
    // which talk to the rest of the program (projects, events) builds them in the first, so that
    // applyEffect on a band only draws. Nothing in the base.
    virtual void prepareForRendering(const TRectangle &area, int32_t frameIndex);
    virtual void finishRendering();
    // After prepareForRendering: applyEffect for parts of the prepared area may run on several
    // bands at once without the renderer's lock. False in the base.
    virtual bool canApplyConcurrently() const;

    // Options written under "tmp." into a map of the effect's own, and read back.
    void backupOptions();
    void restoreOptions();

    TProjectLayer *layer() const { return FLayer; }
    TProject *layerProject() const { return FLayerProject; }

    // Text to Boolean as the option files hold it: "True"/"False" in any case, or a number
    // (0 false, any other true). False when the text is neither.
    static bool tryTextToBoolean(const QString &text, bool &value);
    static QString booleanToText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
    // The stored Boolean under key, or current when absent or unreadable.
    static bool readBoolean(const TEffectOptionMap &optionList, const QString &key, bool current);
    // The stored decimal integer under key, or fallback when absent or unreadable.
    static int32_t readInteger(const TEffectOptionMap &optionList, const QString &key, int32_t fallback);

    bool FEnabled = false;
    bool FTopLevel = false;
    bool FRenderOnFlatten = false;
    bool FSkipLayerRendering = false;

protected:
    std::unique_ptr<TEffectOptionMap> FOptionsBackup;
    TProjectLayer *FLayer;
    TProject *FLayerProject;
};

// The identifiers of the effect types, compared exactly (case included).
namespace TLayerEffectTypeIds {
inline const QString externalProject = QStringLiteral("externalProjectEffectRenderer");
inline const QString stroke = QStringLiteral("strokeEffectRenderer");
inline const QString indexAdd = QStringLiteral("IndexAddEffectRenderer");
inline const QString dropShadow = QStringLiteral("DropShadowEffectRenderer");
} // namespace TLayerEffectTypeIds

// The option panels are windows above the model: the user interface registers the one factory
// that makes an effect's panel; while none is registered no effect offers a panel.
using TEffectSettingsFrameFactory = std::function<TFrameEffectRendererOptions *(TLayerEffectRenderer &effect)>;
void registerEffectSettingsFrameFactory(TEffectSettingsFrameFactory factory);

using TLayerEffectFactory = std::function<std::unique_ptr<TLayerEffectRenderer>(TProjectLayer *, TProject *)>;

// Registers (or replaces) the factory of a type; done at start-up, before any stack is used.
void registerLayerEffectType(const QString &identifier, TLayerEffectFactory factory);
void unregisterLayerEffectType(const QString &identifier);
bool isLayerEffectTypeRegistered(const QString &identifier);

// The effects of one layer; the first entry is the topmost effect.
class TLayerEffectStack {
public:
    using TRendererList = std::vector<TLayerEffectRenderer *>;

    explicit TLayerEffectStack(TProjectLayer *layer);
    ~TLayerEffectStack();
    TLayerEffectStack(const TLayerEffectStack &) = delete;
    TLayerEffectStack &operator=(const TLayerEffectStack &) = delete;

    // Appends a new effect of that type and answers it; none for an unknown identifier.
    TLayerEffectRenderer *addEffectRenderer(const QString &identifier, TProject *project, TProjectLayer *layer);
    const std::vector<std::unique_ptr<TLayerEffectRenderer>> &getEffectRenderers() const { return FEffectRenderers; }
    // Removes and frees the effect at index; nothing outside the list.
    void removeEffectRenderer(int32_t index);
    // Takes the effect at fromIndex out and inserts it at toIndex; nothing when either index lies
    // outside the list.
    void moveEffectRenderer(int32_t fromIndex, int32_t toIndex);
    // The enabled effects in list order (borrowed).
    TRendererList getEnabledEffectRenderers() const;
    TLayerEffectRenderer *getEffectRendererById(const QString &identifier) const;
    bool isAnyEffectEnabled() const;
    bool enabledEffectsMayExceedBaseArea() const;
    TRectangle getMaximumRequiredArea(const TRectangle &baseArea) const;
    bool effectsEnabledForFlattening() const;
    bool isExternalProjectRequiredToLoad() const;
    void getDependentProjects(QStringList &list) const;
    void updateDependentProjectFiles(const TEffectOptionMap &nameMap);
    void assignSettings(const TLayerEffectStack &other);
    void appendEffectRenderers(const TLayerEffectStack &source, TEffectSelection selection);
    void prependEffectRenderers(const TLayerEffectStack &source, TEffectSelection selection);
    void removeAllEffects();

    TProjectLayer *layer() const { return FLayer; }
    bool enableEffects() const { return FEnableEffects; }
    void setEnableEffects(bool value) { FEnableEffects = value; }

private:
    // Copies of the source's effects (filtered by selection) for this stack's layer.
    std::vector<std::unique_ptr<TLayerEffectRenderer>> copyEffects(const TLayerEffectStack &source,
                                                                   TEffectSelection selection) const;

    std::vector<std::unique_ptr<TLayerEffectRenderer>> FEffectRenderers;
    TProjectLayer *FLayer;
    bool FEnableEffects = false;
};
