/*
 * Fills the hook tables through which lower layers create, destroy and query floating definitions,
 * and registers the UI rows and anchors of the related operations. Unregistering runs in reverse
 * order and ends by installing an empty factory.
 */
#include "tilemap/FloatingSelectionHooks.h"

#include "project/Project.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/PasteOperations.h"

namespace {

// The caller receives ownership as a raw pointer and must give it back through destroyDefinition.
TFloatingPixelDefinition *createDefinition(const QString &projectUid)
{
    return new TFloatingPixelDefinition(projectUid);
}

void destroyDefinition(TFloatingPixelDefinition *definition)
{
    delete definition;
}

bool isDefinitionActive(const TFloatingPixelDefinition &definition)
{
    return definition.isActive();
}

// On false both frame numbers are left untouched, because an inactive definition has no pixel data
// to ask.
bool definitionFrameRange(const TFloatingPixelDefinition &definition, int32_t &firstFrame, int32_t &lastFrame)
{
    if (!definition.isActive())
        return false;
    firstFrame = definition.pixelData()->firstProjectFrameIndex();
    lastFrame = definition.pixelData()->lastProjectFrameIndex();
    return true;
}

} // namespace

void registerFloatingSelectionHooks()
{
    TFloatingPixelDefinitionFactory factory;
    factory.create = createDefinition;
    factory.destroy = destroyDefinition;
    factory.isActive = isDefinitionActive;
    factory.frameRange = definitionFrameRange;
    registerFloatingPixelDefinitionFactory(factory);
    registerFloatingSelectionOperationHooks();
    registerPasteOperationUiRows();
}

void unregisterFloatingSelectionHooks()
{
    unregisterPasteOperationUiRows();
    unregisterFloatingSelectionOperationHooks();
    registerFloatingPixelDefinitionFactory({});
}
