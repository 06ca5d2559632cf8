#include "commands/ImageSeries.h"

#include <QScopeGuard>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "commands/ProcessingUtil.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/ProjectManager.h"
#include "fileio/QuantizationPresets.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"

namespace {

void showFileError(const QString &error, const QString &name)
{
    messageDlg(error + QStringLiteral(" (") + name + QLatin1Char(')'), mtError, TMsgDlgButtons{mbOK});
}

// A reader set up for the file; null (error set when the registry gave one) when none fits.
TImageFileAccessor *prepareAccessor(const QString &name, TProject *project, QString &error)
{
    TFileAccessorManager *manager = fileAccessorManager();
    error.clear();
    TImageFileAccessor *accessor = manager ? manager->getMatchingImageFileAccessor(name, error) : nullptr;
    if (!accessor)
        return nullptr;
    accessor->setProject(nullptr);
    accessor->reset();
    accessor->setProject(project);
    accessor->setFilename(name);
    error = accessor->getFileInfo();
    return accessor;
}

struct TSeriesSurvey {
    QStringList names;
    int64_t width = 0;
    int64_t height = 0;
    bool anyAlpha = false;
    bool anyTransparentColor = false;
};

// The first look at every file: what can be read, and how large a new project must be.
TSeriesSurvey surveyFiles(const QStringList &files, bool append, int32_t alignX, int32_t alignY)
{
    TSeriesSurvey survey;
    for (const QString &name : files) {
        QString error;
        TImageFileAccessor *accessor = prepareAccessor(name, nullptr, error);
        if (!error.isEmpty()) {
            showFileError(error, name);
            continue;
        }
        if (!accessor) {
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.018E")) + QStringLiteral("\r\n\r\n (") + name +
                           QLatin1Char(')'),
                       mtWarning, TMsgDlgButtons{mbOK});
            continue;
        }
        survey.names << name;
        // Only a new project grows by the offsets; appended frames keep the project's size.
        const int64_t offsetX = append ? 0 : alignX;
        const int64_t offsetY = append ? 0 : alignY;
        survey.width = std::max(survey.width, accessor->getWidth() + offsetX);
        survey.height = std::max(survey.height, accessor->getHeight() + offsetY);
        survey.anyAlpha = survey.anyAlpha || accessor->isAlphaEnabled();
        survey.anyTransparentColor = survey.anyTransparentColor || accessor->transparentColor() != -1;
    }
    // Both sides within what a frame can hold.
    survey.width = std::clamp<int64_t>(survey.width, 1, TFrame::maxFrameSize);
    survey.height = std::clamp<int64_t>(survey.height, 1, TFrame::maxFrameSize);
    survey.names.removeIf([](const QString &name) { return isAlphaPlaneFileName(name); });
    if (survey.anyAlpha)
        survey.anyTransparentColor = false;
    return survey;
}

// Reads the file into frame j of the layer's planes (cleared before). A file of another size than
// the frame, or one placed off the origin, is read beside the planes and copied in, cut at the
// frame's edges: the readers size the frames they are given to the file.
QString readIntoFrame(TImageFileAccessor &accessor, TProject &project, TProjectLayer &layer, int32_t j, int32_t alignX,
                      int32_t alignY, bool newProject, bool anyTransparentColor)
{
    TFramePlanes &planes = *layer.framePlanes();
    TFrame *color = planes.getFrame(fctIndexedColor, j);
    const bool alpha = project.isAlphaEnabled();
    TFrame *alphaFrame = alpha ? planes.getFrame(fctAlpha, j) : nullptr;
    if (!color || (alpha && !alphaFrame))
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    const bool trueColor = accessor.getColorBitDepth() > 8;
    const bool sameSize = accessor.getWidth() == color->width() && accessor.getHeight() == color->height();

    QString error;
    if (alignX != 0 || alignY != 0 || !sameSize) {
        TFrame readColor;
        // With alpha in the project every file brings an alpha frame: the readers make it opaque
        // for files without alpha, so their pictures do not vanish under zero alpha. Both frames
        // start at the file's size: a reader fills the alpha frame it is given as it stands.
        std::unique_ptr<TFrame> readAlpha = alpha ? std::make_unique<TFrame>() : nullptr;
        const int32_t width = std::max(accessor.getWidth(), 1);
        const int32_t height = std::max(accessor.getHeight(), 1);
        if (!readColor.resize(width, height) || (readAlpha && !readAlpha->resize(width, height)))
            return getTextValue(QStringLiteral("STRING_CONST.000D"));
        error = accessor.loadImage(&readColor, readAlpha.get());
        if (error.isEmpty()) {
            readColor.copyTo(color, alignX, alignY);
            color->setPalettes(readColor);
            if (readAlpha) {
                readAlpha->copyTo(alphaFrame, alignX, alignY);
                alphaFrame->setPalettes(*readAlpha);
            }
            if (alpha)
                planes.setColorForZeroAlpha(j, uint8_t(std::clamp(layer.transparentColor(), 0, 255)));
        }
    } else if (alpha) {
        error = accessor.loadImage(color, alphaFrame);
        if (error.isEmpty() && trueColor) {
            if (newProject && j == 1) {
                const int32_t white = planes.insertWhiteForZeroAlpha();
                if (white >= 0)
                    project.setTransparentColorIndex(white);
            } else
                planes.insertWhiteForZeroAlpha(j, layer.transparentColor());
        }
    } else {
        error = accessor.loadImage(color, nullptr);
    }
    if (newProject && anyTransparentColor && error.isEmpty() && accessor.transparentColor() != -1)
        project.setTransparentColorIndex(accessor.transparentColor());
    return error;
}

} // namespace

bool isAlphaPlaneFileName(const QString &fileName)
{
    // Shorter names cannot hold ".alpha" and a four-character extension.
    if (fileName.size() < 10)
        return false;
    return QStringView(fileName).mid(fileName.size() - 10, 6) == QLatin1String(".alpha");
}

TProject *loadImageSeries(TProject *current, bool append, const QStringList &files, int32_t alignX, int32_t alignY)
{
    append = append && current != nullptr;
    // Appended frames go to the active layer itself, never to a layer beside an active group.
    const TProjectLayer *active = append ? current->getLayerStack().getActiveLayer() : nullptr;
    if (append && (!active || !active->hasFrames()))
        return nullptr;
    if (current)
        TProcessingUtil::cancelAnyTooling(current, false, false, false);

    const TSeriesSurvey survey = surveyFiles(files, append, alignX, alignY);
    const int32_t count = int32_t(survey.names.size());
    if (count == 0)
        return nullptr;

    TProject *project = nullptr;
    int32_t first = 1;
    std::unique_ptr<TMultiFrameOperation> backup;
    TOperationHistory *history = nullptr;
    bool bracket = false;
    {
        // The bracket the append opens is closed on every way out, before the active frame is
        // backed up below; after a rollback there is nothing left to close.
        const auto bracketEnd = qScopeGuard([&bracket, &history] {
            if (bracket)
                history->closeCombinedOperation();
        });
        if (append) {
            project = current;
            const int32_t frameCount = project->getFrameCount();
            first = frameCount + 1;
            history = project->operationHistory();
            // The append is a step of its own, which it may take back whole.
            history->closeCombinedOperation();
            auto insert = std::make_unique<TMultiLayerOperation>(history, QString(), first, count, mlotInsertFrame);
            if (int64_t(frameCount) + count >= TProject::delayCount || !insert->store() ||
                !project->setFrameCount(frameCount + count))
                return nullptr;
            bracket = history->openCombinedOperation();
            history->append(std::move(insert));
            backup = std::make_unique<TMultiFrameOperation>(history, QString(), mfotCompleteBackup, true);
            backup->setSkipGlobalPaletteRecognition(true);
            backup->beginStorage();
        } else {
            TProjectManager *manager = projectManager();
            project = manager ? manager->createNewProject(int32_t(survey.width), int32_t(survey.height), count,
                                                          survey.anyAlpha, true)
                              : nullptr;
            if (!project)
                return nullptr;
            project->setFileName(TProject::generateUntitledProjectName());
        }

        TProjectLayerStack &stack = project->getLayerStack();
        TProjectLayer *layer = stack.getActiveLayerWithFrames();
        const TRectangle area = project->getSizeAsRectangle();
        if (layer) {
            // The new frames as they are before reading, so that redo puts the read frames back.
            for (int32_t i = 0; i < count && backup; ++i) {
                const int32_t j = first + i;
                project->clearFrame(
                    layer, j, int32_t(0x80000000u | uint32_t(std::clamp(layer->transparentColor(), 0, 255))), 0);
                if (!backup->store(layer->id(), j, area, stack.enabledPlanes())) {
                    // Without the record of a new frame redo would bring it back blank: the append
                    // is taken back whole (the failure was reported).
                    backup.reset();
                    history->rollbackCombinedOperation();
                    project->backupActiveFrameData();
                    return nullptr;
                }
            }
            for (int32_t i = 0; i < count; ++i) {
                const int32_t j = first + i;
                const QString &name = survey.names[i];
                QString error;
                TImageFileAccessor *accessor = prepareAccessor(name, project, error);
                if (accessor && error.isEmpty() && accessor->getColorBitDepth() > 8 &&
                    !accessor->separatePaletteFileExists())
                    applyColorQuantizationPresets(*accessor, 256, accessor->isAlphaEnabled());
                if (!accessor && error.isEmpty())
                    error = getTextValue(QStringLiteral("STRING_CONST.018E"));
                if (error.isEmpty()) {
                    project->clearFrame(
                        layer, j, int32_t(0x80000000u | uint32_t(std::clamp(layer->transparentColor(), 0, 255))), 0);
                    accessor->setCurrentLayerId(layer->id());
                    error = readIntoFrame(*accessor, *project, *layer, j, alignX, alignY, !append,
                                          survey.anyTransparentColor);
                }
                if (TFrameSettings *settings = project->timeLine()->getFrameSettings(j)) {
                    settings->imageFileName = name;
                    settings->imageFileType = accessor ? accessor->getFileTypeId() : QString();
                }
                if (!error.isEmpty())
                    messageDlg(error, mtError, TMsgDlgButtons{mbOK});
            }
        }

        stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());
        if (TProjectLayer *active = stack.getActiveLayer())
            active->setIndexedColorTablesEqual(active->scanIfIndexedColorTablesEqual());
        if (backup) {
            backup->endStorage();
            history->append(std::move(backup));
        }
    }
    project->backupActiveFrameData();
    return project;
}
