#include "project/CurrentProject.h"

#include <memory>
#include <stdexcept>

#include "core/Preferences.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

TProject *currentProject = nullptr;

namespace {

std::unique_ptr<TColorTable> currentColorTable;

} // namespace

TColorTable *getCurrentColorTable()
{
    if (!currentColorTable)
        throw std::runtime_error("The current colour table is not initialised");
    // The table greys what it loads while its grey-only flag is on, so the flag left by the last
    // request must not reach the new palette.
    currentColorTable->setGrayOnly(false);
    if (currentProject) {
        // A layer stack without a frame to show (a lone group) keeps the table's last palette.
        if (const TFrame *frame = currentProject->getSelectedFramePlane())
            currentColorTable->setPalette(frame->getRgbTablePtr());
        currentColorTable->setGrayOnly(currentProject->getLayerStack().getMainEditPlane() == fctAlpha);
    } else {
        currentColorTable->setPalette(&defaultColorPalette);
    }
    return currentColorTable.get();
}

void initializeCurrentColorTable()
{
    currentColorTable = std::make_unique<TColorTable>();
}

void finalizeCurrentColorTable()
{
    currentColorTable.reset();
}
