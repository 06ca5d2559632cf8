#include "history/SelectionUtils.h"

#include <memory>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "history/OperationUtil.h"
#include "image/Stencil.h"
#include "project/Project.h"

bool TSelectionUtils::removeSelection(TProject &project)
{
    TPixelSelection *selection = project.pixelSelection();
    // An inactive selection has no map: nothing is selected, the record only notes that.
    const TRectangle area = selection && selection->active() && selection->map() ? selection->map()->getMinArea()
                                                                                 : TRectangle::emptyRectangle();
    const bool stored = TOperationUtil::savePixelSelectionData(project, area, false, false);
    if (stored && selection)
        selection->reset();
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{uePixelSelectionChanged}));
    return stored;
}
