/*
 * Makes projects out of existing material and works out what they should hold. The brush and
 * clipboard routines follow one pattern: check the input, get a project from the manager, fill it,
 * then either delete it on failure or mark it unsaved, back up its active frame and advance the
 * shared untitled counter. Colour cycling takes two steps: a plan yields the frame count, the
 * caller supplies a target of that size, and the renderer fills it by the same plan. The undo
 * history check creates nothing.
 */
#include "commands/ProjectCreation.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "image/ColorTable.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "project/Project.h"
#include "project/CurrentProject.h"
#include "project/ProjectConfigurations.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tilemap/FrameClipboard.h"

namespace {

// The name the brush and clipboard projects take; the caller increments the counter once the
// project exists, so a failed attempt does not use up a number.
QString nextUntitledName()
{
    return getTextValue(QStringLiteral("STRING_CONST.UNTITLED")) + QLatin1Char(' ') +
           QString::number(TProject::untitledProjectCounter());
}

// Call this after nextUntitledName has served the same project, otherwise the title carries the
// following number.
void countUntitledName()
{
    TProject::setUntitledProjectCounter(TProject::untitledProjectCounter() + 1);
}

// num / den rounded half to even, for non-negative num and positive den.
int64_t roundedQuotient(int64_t num, int64_t den)
{
    // Doubling the rest compares it with half of den without fractions. 5 / 2 is a tie on the even
    // quotient 2 and stays 2; 7 / 2 is a tie on 3 and goes up to 4.
    const int64_t q = num / den;
    const int64_t twiceRest = 2 * (num % den);
    if (twiceRest > den || (twiceRest == den && (q & 1) != 0))
        return q + 1;
    return q;
}

int64_t saturatedProduct(int64_t a, int64_t b)
{
    // Dividing the limit by a detects an overflow before the multiplication is made; the test for
    // 0 guards that division.
    if (a != 0 && b > TColorCyclingPlan::maxMultiple / a)
        return TColorCyclingPlan::maxMultiple;
    return std::min(a * b, TColorCyclingPlan::maxMultiple);
}

} // namespace

// The preset is built from the brush, and the brush's planes are assigned to the current layer
// afterwards. When this returns null after a project was created, that project has already been
// deleted.
TProject *createProjectFromBrush(const TBitmapBrush &brush)
{
    TProjectManager *manager = projectManager();
    const TFramePlanes *brushPlanes = brush.framePlanes();
    if (!manager || !brushPlanes)
        return nullptr;
    TProject *project = manager->createNewProject();
    if (!project)
        return nullptr;
    TProjectSettings settings;
    loadDefaultProjectSettings(settings);

    TProjectPreset preset;
    preset.title = nextUntitledName();
    preset.projectType = ptUnspecified;
    preset.canvasWidth = brush.width();
    preset.canvasHeight = brush.height();
    preset.frameCount = brush.getFrameCount();
    preset.channelBitDepthSettings = settings.channels();
    const bool alpha = brush.isAlphaEnabled();
    if (alpha) {
        preset.transparencyPresetMode = tpmAlpha;
        preset.channelBitDepthSettings.alphaBits = brush.alphaBitDepth();
        preset.backgroundPresetMode = bpmGivenIndex;
    } else {
        preset.transparencyPresetMode = tpmGivenIndex;
        preset.transparencyColorIndex = brush.transparentColor();
        preset.backgroundPresetMode = bpmNoBackground;
    }
    preset.backgroundColorIndex = brush.transparentColor();
    // Frame numbers start at 1. Without an indexed colour frame the preset keeps the palette it
    // was constructed with.
    if (const TFrame *first = brushPlanes->getFrame(fctIndexedColor, 1))
        preset.paletteData = *first->getRgbTablePtr();

    // Stays null when configure fails, so a failed configuration and a failed copy share the
    // cleanup below.
    TFramePlanes *planes = nullptr;
    if (manager->configure(project, preset, settings))
        planes = project->getCurrentLayerPlanes();
    if (!planes || !planes->assign(*brushPlanes)) {
        manager->deleteProject(project);
        return nullptr;
    }
    if (alpha)
        project->getLayerStack().autoConfigureBackgroundAndTransparency();
    project->setUnsavedChanges(true);
    project->backupActiveFrameData();
    countUntitledName();
    return project;
}

TProject *createProjectFromClipboard(TFrameClipboard &clipboard)
{
    TProjectManager *manager = projectManager();
    if (!manager || clipboard.isEmpty())
        return nullptr;
    TProject *project = manager->createNewProject();
    if (!project)
        return nullptr;
    if (const TRGBTable8 *table = currentColorTableOrNull())
        project->setColorPalette(QString(), 1, table, fpsOverrideBackup, false);
    loadDefaultProjectSettings(*project->projectSettings());

    TFrameClipboard::TDetails details;
    // The order of the tests matters: getDetails fills the fields the later ones read, and memory
    // is checked before setSize. The frame count must stay below delayCount because delays are
    // indexed by frame number from 1, so frame N needs entry N.
    bool made = clipboard.getDetails(details) && details.frameCount >= 1 && details.frameCount < TProject::delayCount &&
                TProjectManager::hasEnoughMemoryFor(details.width, details.height, details.frameCount,
                                                    details.planes.contains(fctAlpha)) &&
                project->setSize(details.width, details.height, details.frameCount);
    if (made) {
        if (details.planes.contains(fctAlpha)) {
            made = project->enableAlpha(true, 8);
            project->setTransparentColorIndex(0);
        } else {
            project->setTransparentColorIndex(details.transparentColorIndex);
        }
    }
    // Data that does not fit the project leaves nothing worth a tab.
    if (!made || !clipboard.pasteDataToNewProject(*project)) {
        manager->deleteProject(project);
        return nullptr;
    }
    project->getLayerStack().autoConfigureBackgroundAndTransparency();
    project->setUnsavedChanges(true);
    project->setFileName(nextUntitledName());
    project->backupActiveFrameData();
    countUntitledName();
    return project;
}

// For 6 and 4 the common divisor is 2 and the result 3 * 4 = 12. An input of 0 or less takes no
// part: the other value is returned, or 1 when neither is positive. A running multiple that has
// reached the limit stays there.
int64_t saturatedLeastCommonMultiple(int64_t a, int64_t b)
{
    if (a <= 0 || b <= 0)
        return std::max<int64_t>(std::max(a, b), 1);
    // The same value stepping multiples of the larger would find, without the steps.
    const int64_t g = std::gcd(a, b);
    return saturatedProduct(a / g, b);
}

// A single gradient of length 16 at speed 50 has the period 1600 / 50 = 32; times the speed
// multiple 50 that is 1600, so the plan has 16 frames. With no cycling gradient both multiples
// stay 1 and the frame count rounds to 0, which the renderer refuses.
TColorCyclingPlan planColorCycling(const TGradientCollection &gradients)
{
    TColorCyclingPlan plan;
    const int32_t count = gradients.getCount();
    plan.cycling.assign(size_t(std::max(count, 0)), false);
    plan.periods.assign(size_t(std::max(count, 0)), 0);
    for (int32_t i = 0; i < count; ++i) {
        const TGradient *gradient = gradients.getGradient(i);
        if (!gradient || !gradient->cycleEnabled || gradient->speed <= 0)
            continue;
        plan.cycling[size_t(i)] = true;
        plan.speedSum += gradient->speed;
        plan.periods[size_t(i)] = roundedQuotient(int64_t(gradient->getLength()) * 100, gradient->speed);
        plan.titles += gradient->title + QStringLiteral("\r\n");
    }
    for (int32_t i = 0; i < count; ++i) {
        // A short, fast gradient can round to period 0, as length 1 at speed 300 does (100 / 300).
        // It is left out of this multiple, but its speed still counts below.
        if (plan.periods[size_t(i)] > 0)
            plan.periodMultiple = saturatedLeastCommonMultiple(plan.periodMultiple, plan.periods[size_t(i)]);
        if (plan.cycling[size_t(i)])
            plan.speedMultiple = saturatedLeastCommonMultiple(plan.speedMultiple, gradients.getGradient(i)->speed);
    }
    const int64_t product = saturatedProduct(plan.periodMultiple, plan.speedMultiple);
    // A saturated product is passed on undivided, so the limit itself marks a frame count that is
    // out of reach.
    plan.frameCount = product >= TColorCyclingPlan::maxMultiple ? product : roundedQuotient(product, 100);
    return plan;
}

// Plan entries are matched to gradients by position, so pass the collection the plan was made
// from, in the same order. If a frame is missing, the result is false and the earlier frames are
// already filled.
bool renderColorCyclingFrames(const TProject &source, const TGradientCollection &gradients,
                              const TColorCyclingPlan &plan, TProject &target)
{
    const TFrame *picture = source.getSelectedFramePlane(fctIndexedColor);
    TProjectLayerStack &stack = target.getLayerStack();
    TProjectLayer *layer = stack.getFirstAnimationLayer();
    if (!picture || !layer || !layer->framePlanes() || plan.frameCount < 1 ||
        target.getFrameCount() != plan.frameCount)
        return false;
    const int32_t frameCount = int32_t(plan.frameCount);
    layer->setIndexedColorTablesEqual(false);
    target.setTransparentColorIndex(source.transparentColorIndex());
    TRGBTable8 working = *picture->getRgbTablePtr();
    const uint16_t delay = uint16_t(1000 / std::max<int64_t>(plan.speedMultiple, 1));
    TFramePlanes &planes = *layer->framePlanes();
    const TRectangle area = source.getSizeAsRectangle();
    // Besides copying picture and palette, this pass establishes that each frame exists; the
    // palette pass below dereferences getFrame without testing it again.
    for (int32_t j = 1; j <= frameCount; ++j) {
        TFrame *frame = planes.getFrame(fctIndexedColor, j);
        if (!frame)
            return false;
        picture->copyTo(frame, area, 0, 0);
        frame->setPalettes(*picture);
        target.delays[size_t(j)] = delay;
    }

    stack.setLayerColorPalettesEqual(false);
    layer->setIndexedColorTablesEqual(false);
    // One accumulator per gradient position, however many gradients the project has.
    std::vector<int64_t> accumulators(size_t(std::max(gradients.getCount(), 0)), 0);
    for (int32_t j = 2; j <= frameCount; ++j) {
        const int32_t count = std::min<int32_t>(gradients.getCount(), int32_t(accumulators.size()));
        for (int32_t i = 0; i < count; ++i) {
            const TGradient *gradient = gradients.getGradient(i);
            int64_t &accumulator = accumulators[size_t(i)];
            // With speeds 20 and 30 the multiple is 60, so the first gradient scrolls at every
            // third step and the second at every second. A cycling speed does not exceed the
            // multiple, so one scroll per step is enough.
            accumulator += gradient->speed;
            if (plan.cycling[size_t(i)] && accumulator >= plan.speedMultiple) {
                accumulator -= plan.speedMultiple;
                gradient->scrollGradientColors(&working);
            }
        }
        // The working palette carries over from frame to frame, so this one contains the scrolls
        // of the frames before it.
        planes.getFrame(fctIndexedColor, j)->setPalette(&working, fpsOverrideBackup);
    }
    // The flag was cleared while palettes were being written; the scan now sets it from what the
    // frames really hold.
    stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());
    return true;
}

// The first matching test decides. A history with a single entry is refused just like an empty
// one.
QString undoHistoryAnimationRefusal(const TProject &project)
{
    const TOperationHistory *history = project.operationHistory();
    if (!history || history->getCount() <= 1)
        return QStringLiteral("STRING_CONST.error.createFromModificationHistory.noChangesAvailable");
    if (project.getFrameCount() >= 2)
        return QStringLiteral("STRING_CONST.error.createFromModificationHistory.onlySingleFrameProjects");
    if (project.isTileMappingEnabled())
        return QStringLiteral("STRING_CONST.tileMapping.error.functionNotAvailable");
    if (project.isPatternDrawingEnabled())
        return QStringLiteral("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction");
    if (project.unsavedChanges())
        return QStringLiteral("STRING_CONST.error.createFromModificationHistory.unsavedChanges");
    return QString();
}
