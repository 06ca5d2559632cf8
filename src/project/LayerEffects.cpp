/*
 * Holds the registry of effect types, the default behaviour of a single effect, and the list of
 * effects belonging to a layer. Factories are stored by identifier; the stack looks them up both
 * when an effect is added and when effects are copied from another stack, so a type has to be
 * registered before either works. The base renderer supplies neutral defaults that concrete types
 * override, and saves its options as text under a key prefix, which also serves for backup and
 * restore. The stack owns its renderers and hands out borrowed pointers. Its queries look at the
 * flags of the single effects and do not consult FEnableEffects.
 */
#include "project/LayerEffects.h"

#include <QLocale>

#include "core/HashMap.h"

namespace {

// Written once at start-up by the effect types, read afterwards.
THashMap<QString, TLayerEffectFactory> &effectFactories()
{
    // A function-local static is built on first use, so a type may register itself while other
    // global objects are still being initialised.
    static THashMap<QString, TLayerEffectFactory> factories;
    return factories;
}

const QString optionEnabled = QStringLiteral("enabled");
const QString optionTopLevel = QStringLiteral("toplevel");
const QString optionRenderOnFlatten = QStringLiteral("renderOnFlatten");
const QString optionSkipLayerRendering = QStringLiteral("skipLayerRendering");
const QString backupBaseKey = QStringLiteral("tmp.");

} // namespace

void registerLayerEffectType(const QString &identifier, TLayerEffectFactory factory)
{
    effectFactories().putValue(identifier, std::move(factory));
}

// Effects of this type already in a stack go on living, but copyEffects leaves them out from now
// on because it finds no factory.
void unregisterLayerEffectType(const QString &identifier)
{
    effectFactories().Remove(identifier);
}

bool isLayerEffectTypeRegistered(const QString &identifier)
{
    return effectFactories().ContainsKey(identifier);
}

// --- TLayerEffectRenderer ------------------------------------------------------------------------

TLayerEffectRenderer::TLayerEffectRenderer(TProjectLayer *layer, TProject *project)
    : FLayer(layer), FLayerProject(project)
{
}

TLayerEffectRenderer::~TLayerEffectRenderer() = default;

namespace {
TEffectSettingsFrameFactory &effectSettingsFrameFactory()
{
    // Starts as an empty std::function, which createSettingsFrame tests before calling; calling an
    // empty one would throw.
    static TEffectSettingsFrameFactory factory;
    return factory;
}
} // namespace

void registerEffectSettingsFrameFactory(TEffectSettingsFrameFactory factory)
{
    effectSettingsFrameFactory() = std::move(factory);
}

TFrameEffectRendererOptions *TLayerEffectRenderer::createSettingsFrame()
{
    const TEffectSettingsFrameFactory &factory = effectSettingsFrameFactory();
    return factory ? factory(*this) : nullptr;
}

bool TLayerEffectRenderer::requiresOtherProjectToLoad() const
{
    return false;
}

// An empty name means no dependency; getDependentProjects skips it.
QString TLayerEffectRenderer::getDependentProjectFile() const
{
    return {};
}

void TLayerEffectRenderer::updateDependencies() {}

void TLayerEffectRenderer::updateDependentProjectFileName(const TEffectOptionMap &) {}

void TLayerEffectRenderer::writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const
{
    // A baseKey of "tmp." gives keys such as "tmp.enabled". The keys must match those in
    // readSerializedOptions, or a stored option silently keeps its current value on reading.
    optionList.putValue(baseKey + optionEnabled, booleanToText(FEnabled));
    optionList.putValue(baseKey + optionTopLevel, booleanToText(FTopLevel));
    optionList.putValue(baseKey + optionRenderOnFlatten, booleanToText(FRenderOnFlatten));
    optionList.putValue(baseKey + optionSkipLayerRendering, booleanToText(FSkipLayerRendering));
}

void TLayerEffectRenderer::readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey)
{
    FEnabled = readBoolean(optionList, baseKey + optionEnabled, FEnabled);
    FTopLevel = readBoolean(optionList, baseKey + optionTopLevel, FTopLevel);
    FRenderOnFlatten = readBoolean(optionList, baseKey + optionRenderOnFlatten, FRenderOnFlatten);
    // skipLayerRendering is fixed by the effect type, whatever the file says.
}

// Unlike reading from text, this also copies FSkipLayerRendering. The options backup of the other
// effect is not copied.
void TLayerEffectRenderer::assignSettings(const TLayerEffectRenderer &other)
{
    FEnabled = other.FEnabled;
    FTopLevel = other.FTopLevel;
    FRenderOnFlatten = other.FRenderOnFlatten;
    FSkipLayerRendering = other.FSkipLayerRendering;
}

void TLayerEffectRenderer::prepareForRendering(const TRectangle &, int32_t) {}

void TLayerEffectRenderer::finishRendering() {}

bool TLayerEffectRenderer::canApplyConcurrently() const
{
    return false;
}

// The stack asks getRequiredArea only when this answers true, so a type that paints outside the
// base area has to override both.
bool TLayerEffectRenderer::mayExceedBaseArea() const
{
    return false;
}

TRectangle TLayerEffectRenderer::getRequiredArea(const TRectangle &baseArea) const
{
    return baseArea;
}

void TLayerEffectRenderer::applyEffect(TBaseBitmap &, int32_t, int32_t, const TRectangle &, int32_t, bool) {}

void TLayerEffectRenderer::backupOptions()
{
    if (!FOptionsBackup)
        FOptionsBackup = std::make_unique<TEffectOptionMap>();
    // Emptied first, so that no key from an earlier backup can come back on restore.
    FOptionsBackup->Clear();
    // A virtual call: options that a concrete type writes in its override are backed up too, and
    // restoreOptions reads them back through the matching override.
    writeSerializedOptions(*FOptionsBackup, backupBaseKey);
}

void TLayerEffectRenderer::restoreOptions()
{
    // Nothing was backed up: the options stay as they are.
    if (FOptionsBackup)
        readSerializedOptions(*FOptionsBackup, backupBaseKey);
}

bool TLayerEffectRenderer::tryTextToBoolean(const QString &text, bool &value)
{
    bool isNumber = false;
    // The C locale keeps the result independent of the user's language settings. "0.0" gives false
    // and "-1" gives true; "yes" passes through all tests and leaves value untouched.
    const double number = QLocale::c().toDouble(text, &isNumber);
    if (isNumber) {
        value = number != 0;
        return true;
    }
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    return false;
}

int32_t TLayerEffectRenderer::readInteger(const TEffectOptionMap &optionList, const QString &key, int32_t fallback)
{
    QString text;
    if (!optionList.TryGetValue(key, text))
        return fallback;
    bool ok = false;
    // Text such as "1.5", or a number too large for an int, fails to convert and gives the
    // fallback instead of a partial value.
    const int32_t value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

bool TLayerEffectRenderer::readBoolean(const TEffectOptionMap &optionList, const QString &key, bool current)
{
    QString text;
    if (!optionList.TryGetValue(key, text))
        return current;
    bool value = current;
    return tryTextToBoolean(text, value) ? value : current;
}

// --- TLayerEffectStack ---------------------------------------------------------------------------

TLayerEffectStack::TLayerEffectStack(TProjectLayer *layer) : FLayer(layer) {}

TLayerEffectStack::~TLayerEffectStack() = default;

TLayerEffectRenderer *TLayerEffectStack::addEffectRenderer(const QString &identifier, TProject *project,
                                                           TProjectLayer *layer)
{
    TLayerEffectFactory factory;
    // An identifier registered with an empty factory is treated like an unknown one.
    if (!effectFactories().TryGetValue(identifier, factory) || !factory)
        return nullptr;
    std::unique_ptr<TLayerEffectRenderer> renderer = factory(layer, project);
    if (!renderer)
        return nullptr;
    FEffectRenderers.push_back(std::move(renderer));
    // The pointer is borrowed. It stays valid while the list grows or is reordered, since only the
    // owning pointers move, and ends when the effect is removed or the list replaced.
    return FEffectRenderers.back().get();
}

void TLayerEffectStack::removeEffectRenderer(int32_t index)
{
    if (index >= 0 && index < int32_t(FEffectRenderers.size()))
        FEffectRenderers.erase(FEffectRenderers.begin() + index);
}

void TLayerEffectStack::moveEffectRenderer(int32_t fromIndex, int32_t toIndex)
{
    const int32_t count = int32_t(FEffectRenderers.size());
    if (fromIndex < 0 || fromIndex >= count || toIndex < 0 || toIndex >= count || fromIndex == toIndex)
        return;
    // toIndex is the final position, counted after the removal. In A, B, C, D a move from 0 to 2
    // gives B, C, A, D, and one from 3 to 1 gives A, D, B, C. Since toIndex is below count, it is
    // at most the end of the shortened list.
    std::unique_ptr<TLayerEffectRenderer> moved = std::move(FEffectRenderers[size_t(fromIndex)]);
    FEffectRenderers.erase(FEffectRenderers.begin() + fromIndex);
    FEffectRenderers.insert(FEffectRenderers.begin() + toIndex, std::move(moved));
}

TLayerEffectStack::TRendererList TLayerEffectStack::getEnabledEffectRenderers() const
{
    TRendererList list;
    for (const auto &renderer : FEffectRenderers)
        if (renderer->FEnabled)
            list.push_back(renderer.get());
    return list;
}

// With several effects of the same type the first in the list is returned.
TLayerEffectRenderer *TLayerEffectStack::getEffectRendererById(const QString &identifier) const
{
    for (const auto &renderer : FEffectRenderers)
        if (renderer->getTypeIdentifier() == identifier)
            return renderer.get();
    return nullptr;
}

bool TLayerEffectStack::isAnyEffectEnabled() const
{
    for (const auto &renderer : FEffectRenderers)
        if (renderer->FEnabled)
            return true;
    return false;
}

bool TLayerEffectStack::enabledEffectsMayExceedBaseArea() const
{
    for (const auto &renderer : FEffectRenderers)
        if (renderer->FEnabled && renderer->mayExceedBaseArea())
            return true;
    return false;
}

TRectangle TLayerEffectStack::getMaximumRequiredArea(const TRectangle &baseArea) const
{
    TRectangle result = baseArea;
    // Each effect is asked about baseArea itself, not about the area grown so far, so margins do
    // not add up: effects reaching 2 and 3 pixels beyond it on all sides give 3, not 5.
    for (const auto &renderer : FEffectRenderers)
        if (renderer->FEnabled && renderer->mayExceedBaseArea())
            result.include(renderer->getRequiredArea(baseArea));
    return result;
}

bool TLayerEffectStack::effectsEnabledForFlattening() const
{
    for (const auto &renderer : FEffectRenderers)
        if (renderer->FEnabled && renderer->FRenderOnFlatten)
            return true;
    return false;
}

// Disabled effects count here, and in getDependentProjects as well.
bool TLayerEffectStack::isExternalProjectRequiredToLoad() const
{
    for (const auto &renderer : FEffectRenderers)
        if (renderer->requiresOtherProjectToLoad())
            return true;
    return false;
}

// Appends to whatever the list already holds; a file used by two effects appears twice.
void TLayerEffectStack::getDependentProjects(QStringList &list) const
{
    for (const auto &renderer : FEffectRenderers) {
        const QString file = renderer->getDependentProjectFile();
        if (!file.isEmpty())
            list.append(file);
    }
}

void TLayerEffectStack::updateDependentProjectFiles(const TEffectOptionMap &nameMap)
{
    for (const auto &renderer : FEffectRenderers)
        renderer->updateDependentProjectFileName(nameMap);
}

std::vector<std::unique_ptr<TLayerEffectRenderer>> TLayerEffectStack::copyEffects(const TLayerEffectStack &source,
                                                                                  TEffectSelection selection) const
{
    std::vector<std::unique_ptr<TLayerEffectRenderer>> copies;
    for (const auto &renderer : source.FEffectRenderers) {
        // esmFlatteningNotEnabled keeps just the effects that are not rendered on flattening.
        if (selection == esmFlatteningNotEnabled && renderer->FRenderOnFlatten)
            continue;
        TLayerEffectFactory factory;
        if (!effectFactories().TryGetValue(renderer->getTypeIdentifier(), factory) || !factory)
            continue;
        // The copy belongs to this stack's layer but keeps the project of its source effect. An
        // effect whose factory is gone or yields nothing is skipped, so the result can be shorter
        // than the source.
        std::unique_ptr<TLayerEffectRenderer> copy = factory(FLayer, renderer->layerProject());
        if (!copy)
            continue;
        copy->assignSettings(*renderer);
        copies.push_back(std::move(copy));
    }
    return copies;
}

void TLayerEffectStack::assignSettings(const TLayerEffectStack &other)
{
    // Assigning a stack to itself would otherwise replace every effect by a new object and end the
    // pointers handed out.
    if (&other == this)
        return;
    FEffectRenderers = copyEffects(other, esmAll);
    FEnableEffects = other.FEnableEffects;
}

void TLayerEffectStack::appendEffectRenderers(const TLayerEffectStack &source, TEffectSelection selection)
{
    // Copied first, so that a stack appended to itself copies only its former entries.
    auto copies = copyEffects(source, selection);
    for (auto &copy : copies)
        FEffectRenderers.push_back(std::move(copy));
}

void TLayerEffectStack::prependEffectRenderers(const TLayerEffectStack &source, TEffectSelection selection)
{
    // The copies are complete before the list changes, so a stack may be prepended to itself.
    // Their order is kept: X, Y put before A, B gives X, Y, A, B.
    auto copies = copyEffects(source, selection);
    FEffectRenderers.insert(FEffectRenderers.begin(), std::make_move_iterator(copies.begin()),
                            std::make_move_iterator(copies.end()));
}

void TLayerEffectStack::removeAllEffects()
{
    FEffectRenderers.clear();
    // Also switches the stack off, which removing the last effect through removeEffectRenderer
    // does not do.
    FEnableEffects = false;
}
