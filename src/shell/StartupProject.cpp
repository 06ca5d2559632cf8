/*
 * Turns the name given at program start into a project and makes that project current. An empty
 * name yields a blank project, a file scanned as one of the three project kinds is loaded, and
 * everything else is tried as an image. Each branch leaves either a project or an error text, and
 * the current project and the tool are touched only after a project exists.
 */
#include "shell/StartupProject.h"

#include <memory>

#include "core/GlobalDefinitions.h"
#include "core/PlaneTypes.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/ToolManager.h"

namespace {
// Answers null with error filled on failure. The picture is decoded before the project is created,
// so an unreadable file leaves no empty project behind.
TProject *openImage(const QString &fileName, QString &error)
{
    TFileAccessorManager *accessors = fileAccessorManager();
    if (!accessors) {
        error = QStringLiteral("No file formats are available.");
        return nullptr;
    }
    std::unique_ptr<TFrame> colorFrame;
    std::unique_ptr<TFrame> alphaFrame;
    error = accessors->loadImageFile(fileName, colorFrame, alphaFrame);
    if (!error.isEmpty())
        return nullptr;
    if (!colorFrame) {
        error = QStringLiteral("The file holds no image: %1").arg(fileName);
        return nullptr;
    }
    // The project takes the picture's own size and one frame: a 64 x 48 image gives a 64 x 48
    // project.
    TProject *project = projectManager()->createNewProject(colorFrame->width(), colorFrame->height(), 1,
                                                           alphaFrame != nullptr, false);
    if (!project) {
        error = QStringLiteral("There is not enough memory for the image: %1").arg(fileName);
        return nullptr;
    }
    // The picture goes into frame 1 of the first layer, which the new project must already have.
    TProjectLayer &layer = *project->getLayerStack().layers().front();
    colorFrame->copyTo(layer.framePlanes()->getFrame(fctIndexedColor, 1));
    if (alphaFrame)
        if (TFrame *alpha = layer.framePlanes()->getFrame(fctAlpha, 1))
            alphaFrame->copyTo(alpha);
    return project;
}
} // namespace

QString openStartupProject(const QString &fileName)
{
    TProjectManager *projects = projectManager();
    if (!projects)
        return QStringLiteral("The project list does not exist.");
    TProject *project = nullptr;
    QString error;
    if (fileName.isEmpty()) {
        // The size of the standard preset the program ships.
        project = projects->createNewProject(320, 200, 1, false, false);
        if (!project)
            error = QStringLiteral("A new project could not be created.");
    } else {
        QString scanError;
        // scanError is not reported: a file that is no project goes to openImage, whose own error
        // is answered instead.
        const QString kind = projects->scanType(fileName, scanError);
        if (kind == projectFileKindPlain || kind == projectFileKindArchive || kind == projectFileKindThumbnail) {
            project = projects->load(fileName, true);
            if (!project)
                error = QStringLiteral("The project file could not be read: %1").arg(fileName);
        } else {
            project = openImage(fileName, error);
        }
    }
    if (!project)
        return error;
    setCurrentProject(project);
    if (toolManager())
        toolManager()->setActiveTool(tlPaintContinuous);
    return QString();
}
