#include "project/CurrentProject.h"

#include <memory>
#include <stdexcept>

#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

TProject *currentProject = nullptr;

namespace {

std::unique_ptr<TColorTable> currentColorTable;

// Answers for the project that is current when asked, so it stays right however often the
// current project changes.
class TCurrentProjectDrawingContext final : public IDrawingProjectContext {
public:
    bool hasCurrentProject() const override { return currentProject != nullptr; }

    bool isAlphaPlaneEdited() const override
    {
        return currentProject && currentProject->getLayerStack().getMainEditPlane() == fctAlpha;
    }

    bool isIndexTransparent(uint8_t index) const override
    {
        return currentProject && currentProject->isIndexTransparent(index);
    }

    int32_t getSelectedGradientPositionOfColor(uint8_t color) const override
    {
        const TGradient *gradient = selectedGradient();
        return gradient ? gradient->getPositionOfColor(color) : -1;
    }

    void setSelectedGradientCycleIndex(int32_t cycleIndex) override
    {
        if (TGradient *gradient = selectedGradient())
            gradient->setCycleIndex(cycleIndex);
    }

private:
    static TGradient *selectedGradient()
    {
        if (!currentProject)
            return nullptr;
        const TGradientCollection *gradients = currentProject->getGradients();
        return gradients ? gradients->selectedGradient() : nullptr;
    }
};

TCurrentProjectDrawingContext drawingContext;

void installDrawingContext()
{
    if (sharedGlobalUIValues)
        sharedGlobalUIValues->setProjectContext(&drawingContext);
}

} // namespace

void setCurrentProject(TProject *project)
{
    currentProject = project;
    // The shared values may have been made anew since the last change.
    installDrawingContext();
}

IDrawingProjectContext *currentProjectDrawingContext()
{
    return &drawingContext;
}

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
    installDrawingContext();
}

void finalizeCurrentColorTable()
{
    currentColorTable.reset();
    if (sharedGlobalUIValues && sharedGlobalUIValues->projectContext() == &drawingContext)
        sharedGlobalUIValues->setProjectContext(nullptr);
}

const TRGBTable8 *currentColorTableOrNull()
{
    try {
        return getCurrentColorTable()->rgbTable();
    } catch (const std::runtime_error &) {
        return nullptr;
    }
}
