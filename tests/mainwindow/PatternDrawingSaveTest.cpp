// Saving a project that is in pattern drawing, through the main window's own commands: the files
// hold the pattern cell, and the open project stays exactly as the user left it.

#include <gtest/gtest.h>

#include "../ProgramEndChecks.h"
#include "../ModalWait.h"
#include "../ProgramTestHome.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../core/WidgetTestApplication.h"
#include "../platform/LocalDdeTestClient.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/MagnifyWindow.h"
#include "core/AppEventQueue.h"
#include "core/ApplicationState.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "fileio/ui/DlgAnimStrip.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/ui/MainForm.h"
#include "painting/PatternDrawProcessor.h"
#include "platform/LocalDdeServer.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ui/DlgFrameExportSettings.h"
#include "shell/ModelStartup.h"

namespace {

constexpr int32_t cellWidth = 4;
constexpr int32_t cellHeight = 3;

// What the user sees of a project, and the state a save must not touch.
struct TProjectState {
    int32_t width = 0;
    int32_t height = 0;
    bool patternDrawing = false;
    std::vector<QByteArray> frames; // the colour frames of the active layer, row by row
    QByteArray spare;               // the spare frame's colour plane; empty without one
    QByteArray selection;           // one byte per pixel; empty without an active selection
    int32_t historyCount = 0;
    int32_t historyPosition = 0;
    bool unsaved = false;
};

QByteArray framePixels(const TFrame &frame, int32_t width, int32_t height)
{
    QByteArray bytes;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bytes.append(char(frame.getPixel(x, y)));
    return bytes;
}

TProjectState stateOf(TProject &project, int32_t width, int32_t height)
{
    TProjectState state;
    state.width = project.getWidth(false);
    state.height = project.getHeight(false);
    state.patternDrawing = project.isPatternDrawingEnabled();
    for (int32_t f = 1; f <= project.getFrameCount(); ++f)
        state.frames.push_back(framePixels(*project.getFramePlane(f, fctIndexedColor), width, height));
    if (TFramePlanes *spare = project.spareFrame())
        state.spare = framePixels(*spare->getFrame(fctIndexedColor, 1), width, height);
    if (project.isPixelSelectionEnabled()) {
        const TBooleanMap &map = *project.pixelSelection()->map();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                state.selection.append(char(map.getValue(x, y) ? 1 : 0));
    }
    state.historyCount = project.operationHistory()->getCount();
    state.historyPosition = project.operationHistory()->getPosition();
    state.unsaved = project.unsavedChanges();
    return state;
}

TProjectState stateOf(TProject &project)
{
    return stateOf(project, project.getWidth(false), project.getHeight(false));
}

void expectSameState(const TProjectState &actual, const TProjectState &expected)
{
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.patternDrawing, expected.patternDrawing);
    EXPECT_EQ(actual.frames, expected.frames);
    EXPECT_EQ(actual.spare, expected.spare);
    EXPECT_EQ(actual.selection, expected.selection);
    EXPECT_EQ(actual.historyCount, expected.historyCount);
    EXPECT_EQ(actual.historyPosition, expected.historyPosition);
}

struct TSaveCommand {
    const char *what;
    const char *item;
    const char *fileName;
    const char *writer; // the image writer's type id; null for a project file
};
const TSaveCommand saveProjectAs{"project file", "miSaveProjectas", "tiles.klp", nullptr};
const TSaveCommand saveImageAs{"PNG image", "miSaveImageAs", "tiles.png", "png"};

class PatternDrawingSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FHome.markStartedBefore();
        FAppPresets = appPresets;
        FRecentFiles = recentFiles;
        startUpModel();
        applicationClosing = false;
        FForm = std::make_unique<TMainForm>();
        auto *canvas = new TmagnifyWindow(FForm.get()); // owned by the form
        auto *preview = new TAnimationWindow(FForm.get());
        FForm->setToolWindows(canvas, preview);
        FForm->resize(1000, 760);
        FForm->show();
        FForm->appOnIdle();
    }

    void TearDown() override
    {
        setProjectSaveFaultHookForTests(nullptr);
        if (FForm && !applicationClosing) {
            for (int i = 0; i < 8; ++i)
                FDialogs.queueMessageResult(mrNo);
            FForm->FormCloseQuery();
        }
        FForm.reset();
        shutDownModel();
        applicationClosing = false;
        appPresets = FAppPresets;
        recentFiles = FRecentFiles;
        FEndChecks.check(FDialogs.unexpectedMessages());
    }

    // A two-frame project of one cell, put into pattern drawing by its menu command (5 x 5 cells),
    // then given a spare frame (a copy of the whole tiled frame) and a selection that lies
    // outside the first cell but for one pixel.
    TProject *patternProject()
    {
        TProject *project = projectManager()->createNewProject(cellWidth, cellHeight, 2, false, false);
        EXPECT_NE(project, nullptr);
        for (int32_t f = 1; f <= 2; ++f)
            for (int32_t y = 0; y < cellHeight; ++y)
                for (int32_t x = 0; x < cellWidth; ++x)
                    project->getFramePlane(f, fctIndexedColor)->setPixel(x, y, uint8_t(1 + (x + 2 * y + f) % 5));
        project->backupActiveFrameData();
        FForm->switchProject(project, false);
        FForm->triggerItem("miEnablePatternDrawing");
        EXPECT_TRUE(project->isPatternDrawingEnabled());
        EXPECT_EQ(project->getWidth(false), 5 * cellWidth);
        FForm->triggerItem("miEnableSpareFrame");
        EXPECT_NE(project->spareFrame(), nullptr);
        EXPECT_TRUE(project->enablePixelSelection(true));
        TBooleanMap &map = *project->pixelSelection()->map();
        map.setValue(1, 1);
        for (int32_t y = 5; y < 12; ++y)
            for (int32_t x = 9; x < 17; ++x)
                map.setValue(x, y);
        project->backupPixelSelection();
        project->setUnsavedChanges(true);
        return project;
    }

    QString path(const QString &name) const { return FHome.filePath(name); }

    // Runs a "save as" menu command that answers its file dialog with file.
    void save(const TSaveCommand &command, const QString &file)
    {
        if (command.writer) {
            FDialogs.queueFileName(file, fileAccessorManager()->getImageFileWriteAccessorIndex(
                                             QString::fromLatin1(command.writer)) + 1);
            // The image export asks for its settings; they are taken as they are.
            whenModalShows<TDlgFrameExportSettings>(FForm.get(),
                                                    [](TDlgFrameExportSettings &dialog) { dialog.OKBtn->click(); });
        } else {
            FDialogs.queueFileName(file);
        }
        FForm->triggerItem(command.item);
    }

    QStringList errorTexts() const
    {
        QStringList texts;
        for (const TScriptedDialogService::TCall &call : FDialogs.calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg && call.message.dlgType == mtError)
                texts << call.message.text;
        return texts;
    }

    // Opens a copy of a file through the main window's queue (the file itself may be the open
    // project's) and answers the project it became.
    TProject *reopen(const QString &file)
    {
        TProject *before = currentProject;
        const QString copy = path(QStringLiteral("copy-") + QFileInfo(file).fileName());
        EXPECT_TRUE(QFile::copy(file, copy));
        FForm->queueFile(copy);
        FForm->appOnIdle();
        EXPECT_NE(currentProject, before);
        return currentProject;
    }

    TProgramTestHome FHome;
    TAppPresets FAppPresets;
    QStringList FRecentFiles;
    TProgramEndChecks FEndChecks;
    TScriptedDialogService FDialogs;
    TDialogServiceInstaller FDialogInstaller{&FDialogs};
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(PatternDrawingSaveTest, SavingLeavesTheOpenProjectAsItWasAndTheFileHoldsTheCell)
{
    struct TCase {
        TSaveCommand command;
        bool savedMark; // the unsaved mark the save leaves
    };
    const TCase cases[] = {
        {saveProjectAs, false},
        // Two frames: one picture does not hold the project, so the mark stays.
        {saveImageAs, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.command.what);
        TProject *project = patternProject();
        const TProjectState seen = stateOf(*project);
        const TProjectState cell = stateOf(*project, cellWidth, cellHeight);
        ASSERT_FALSE(seen.spare.isEmpty());
        ASSERT_FALSE(seen.selection.isEmpty());

        const QString file = path(QString::fromLatin1(c.command.fileName));
        FDialogs.clearCalls();
        save(c.command, file);
        EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(QFileInfo::exists(file));

        expectSameState(stateOf(*project), seen);
        EXPECT_EQ(project->unsavedChanges(), c.savedMark);
        // The history still leads back to the picture before pattern drawing, and forth again.
        TOperationHistory &history = *project->operationHistory();
        history.jumpTo(0);
        EXPECT_FALSE(project->isPatternDrawingEnabled());
        EXPECT_EQ(stateOf(*project).frames, cell.frames);
        history.jumpTo(seen.historyPosition);
        EXPECT_EQ(stateOf(*project).frames, seen.frames);

        TProject *reopened = reopen(file);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->getWidth(false), cellWidth);
        EXPECT_EQ(reopened->getHeight(false), cellHeight);
        const TProjectState read = stateOf(*reopened);
        if (c.command.writer) {
            // The active frame, colour for colour (the writer may order the palette its own way).
            const TFrame &written = *reopened->getFramePlane(1, fctIndexedColor);
            const TFrame &shown = *project->getFramePlane(project->getActiveFrameIndex(), fctIndexedColor);
            for (int32_t y = 0; y < cellHeight; ++y)
                for (int32_t x = 0; x < cellWidth; ++x) {
                    const TRGBTableEntry &a = (*written.getRgbTablePtr())[written.getPixel(x, y)];
                    const TRGBTableEntry &b = (*shown.getRgbTablePtr())[shown.getPixel(x, y)];
                    EXPECT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << x << "," << y;
                }
        } else {
            EXPECT_EQ(read.frames, cell.frames);
            EXPECT_EQ(read.spare, cell.spare);
            EXPECT_EQ(read.selection, cell.selection);
            const TPatternRepeatSettings settings = reopened->getPatternDrawProcessor()->getSettings();
            EXPECT_EQ(settings.patternRepeatX, 5);
            EXPECT_EQ(settings.patternRepeatY, 5);
            EXPECT_FALSE(reopened->unsavedChanges());
        }
        for (TProject *done : {reopened, project}) {
            done->setUnsavedChanges(false);
            ASSERT_TRUE(FForm->closeProject(done));
        }
    }
}

TEST_F(PatternDrawingSaveTest, AFailedSaveLeavesTheProjectWholeAndSaysSo)
{
    struct TCase {
        const char *what;
        TSaveCommand command;
        const char *fileName;
        bool noMemory;     // the layer gets no memory for new planes
        const char *fault; // the project save fails at this stage
    };
    const TCase cases[] = {
        {"project file without memory", saveProjectAs, "short.klp", true, nullptr},
        {"image without memory", saveImageAs, "short.png", true, nullptr},
        {"project file that cannot be written", saveProjectAs, "full.klp", false, "archive"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TProject *project = patternProject();
        const TProjectState seen = stateOf(*project);
        if (c.noMemory)
            project->getLayerStack().setRefusalHookForTesting([](const TProjectLayer &) { return true; });
        if (c.fault)
            setProjectSaveFaultHookForTests([stage = QString::fromLatin1(c.fault)](const QString &at) {
                return at == stage ? QStringLiteral("the disk is full") : QString();
            });
        const QString file = path(QString::fromLatin1(c.fileName));
        FDialogs.clearCalls();
        save(c.command, file);
        project->getLayerStack().setRefusalHookForTesting(nullptr);
        setProjectSaveFaultHookForTests(nullptr);

        EXPECT_EQ(errorTexts().size(), 1);
        EXPECT_FALSE(QFileInfo::exists(file));
        expectSameState(stateOf(*project), seen);
        EXPECT_TRUE(project->unsavedChanges());
        project->setUnsavedChanges(false);
        ASSERT_TRUE(FForm->closeProject(project));
    }
}

// An event a test queues while a save shows its dialogs; what the handler saw is noted.
class TLateEvent : public TAppEvent {};

// A save in pattern drawing writes the cell copies while its dialogs are up (the sprite sheet's
// layout here). What reaches the program meanwhile (a plug-in command, a queued event, a file
// handed over) waits until the project is whole again, and then works on it.
TEST_F(PatternDrawingSaveTest, WorkArrivingWhileASaveAsksWaitsForTheWholeProject)
{
    registerAnimStripDialogs();
    const QString handedOver = path(QStringLiteral("handed-over.klp"));
    {
        TProject *other = projectManager()->createNewProject(8, 8, 1, false, false);
        ASSERT_EQ(projectManager()->save(other, handedOver, true), QString());
        ASSERT_TRUE(FForm->closeProject(other));
    }
    std::vector<int32_t> widthsSeen; // the current project's width as each late event met it
    TAppEventHandler *handler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
        [](TAppEvent &event) { return dynamic_cast<TLateEvent *>(&event) != nullptr; },
        [&widthsSeen](TAppEvent &) { widthsSeen.push_back(currentProject ? currentProject->getWidth(false) : -1); }));

    // The plug-in speaks on a thread of its own once the dialog is up.
    std::atomic<bool> sendCommand = false;
    std::atomic<bool> commandAnswered = false;
    std::atomic<bool> clientDone = false;
    QString reply;

    struct TCase {
        const char *what;
        std::function<void()> arrive;      // while the dialog is up
        std::function<bool()> arrived;     // the work has been done
    };
    const int32_t projectsBefore = projectManager()->getCount();
    const TCase cases[] = {
        {"a plug-in command", [&] { sendCommand = true; }, [&] { return commandAnswered.load(); }},
        {"a queued event", [] { appEventQueue().enqueue(std::make_unique<TLateEvent>()); },
         [&] { return !widthsSeen.empty(); }},
        {"a file handed over", [&] { FForm->queueFile(handedOver); },
         [&] { return projectManager()->getCount() > projectsBefore + 1; }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TProject *project = patternProject();
        const TProjectState seen = stateOf(*project);
        const int32_t layers = project->getLayerStack().count();
        std::thread client;
        if (std::string(c.what) == "a plug-in command")
            client = std::thread([&, socketPath = FForm->ImageServer->socketPath()] {
                QLocalSocket socket;
                socket.connectToServer(socketPath);
                if (socket.waitForConnected(TDdeTestClient::waitMs)) {
                    TDdeTestClient dde(socket);
                    dde.open();
                    // Bounded: a save that never reached its layout dialog sends nothing.
                    const QDeadlineTimer waitForDialog(60000);
                    while (!sendCommand && !waitForDialog.hasExpired())
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    const QString answer = dde.run("ADDIMAGELAYER(Late)");
                    commandAnswered = true;
                    reply = answer;
                    socket.disconnectFromServer();
                }
                clientDone = true;
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
            });

        // The dialogs of the save: the export settings as they are, then the layout, during which
        // the event loop runs for a while.
        bool inLayout = false;
        bool arrivedDuringDialog = true;
        int32_t widthDuringDialog = 0;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *settings = qobject_cast<TDlgFrameExportSettings *>(modal)) {
                settings->OKBtn->click();
            } else if (auto *layout = qobject_cast<TDlgAnimStripLayout *>(modal); layout && !inLayout) {
                inLayout = true;
                widthDuringDialog = project->getWidth(false);
                c.arrive();
                const QDeadlineTimer deadline(600);
                while (!deadline.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
                arrivedDuringDialog = c.arrived();
                layout->SpinEditRows->setValue(1);
                layout->OkBtn->click();
            }
        });
        answer.start();
        const QString file = path(QStringLiteral("sheet.png"));
        QFile::remove(file);
        FDialogs.clearCalls();
        FDialogs.queueFileName(file, fileAccessorManager()->getAnimationFileWriteAccessorIndex(QStringLiteral("spng")) + 1);
        FForm->triggerItem("miSaveAnimationAs");
        answer.stop();
        EXPECT_TRUE(inLayout);
        EXPECT_EQ(widthDuringDialog, cellWidth);
        EXPECT_FALSE(arrivedDuringDialog);
        EXPECT_TRUE(QFileInfo::exists(file)) << errorTexts().join(QLatin1Char('\n')).toStdString();

        // Once the save is done the work goes on, on the whole project.
        const QDeadlineTimer deadline(30000);
        while (!c.arrived() && !deadline.hasExpired()) {
            FForm->appOnIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        EXPECT_TRUE(c.arrived());
        if (client.joinable()) {
            while (!clientDone && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            client.join();
            QCoreApplication::processEvents();
            EXPECT_EQ(reply, QString::number(layers)); // the new layer's position
            ASSERT_EQ(project->getLayerStack().count(), layers + 1);
        } else {
            EXPECT_EQ(project->getLayerStack().count(), layers);
        }
        // Every layer, the one added too, has the project's size.
        EXPECT_EQ(project->getWidth(false), seen.width);
        for (int32_t i = 0; i < project->getLayerStack().count(); ++i) {
            const TFramePlanes *planes = project->getLayerStack().layerAt(i)->framePlanes();
            ASSERT_NE(planes, nullptr);
            EXPECT_EQ(planes->width(), seen.width);
            EXPECT_EQ(planes->height(), seen.height);
            EXPECT_EQ(planes->getFrame(fctIndexedColor, 1)->width(), seen.width);
        }
        EXPECT_EQ(stateOf(*project).frames, seen.frames);
        EXPECT_TRUE(project->isPatternDrawingEnabled());
        if (!widthsSeen.empty()) {
            EXPECT_EQ(widthsSeen, std::vector<int32_t>{seen.width});
        }

        while (projectManager()->getCount() > projectsBefore) {
            TProject *last = projectManager()->Projects().back().get();
            last->setUnsavedChanges(false);
            ASSERT_TRUE(FForm->closeProject(last));
        }
        widthsSeen.clear();
    }
    appEventQueue().removeHandler(handler);
    unregisterAnimStripDialogs();
}

// A plug-in that writes its commands and goes at once, while a save holds the work back with its
// dialog open: what it wrote is not lost with its connection but runs, on the whole project, once
// the save is done.
TEST_F(PatternDrawingSaveTest, CommandsOfAPluginThatLeftDuringASaveRunAfterIt)
{
    registerAnimStripDialogs();
    TProject *project = patternProject();
    const int32_t layers = project->getLayerStack().count();
    std::atomic<bool> clientDone = false;
    std::atomic<bool> written = false;
    std::thread client;
    bool inLayout = false;
    int32_t layersDuringDialog = -1;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *settings = qobject_cast<TDlgFrameExportSettings *>(modal)) {
            settings->OKBtn->click();
        } else if (auto *layout = qobject_cast<TDlgAnimStripLayout *>(modal); layout && !inLayout) {
            inLayout = true;
            client = std::thread([&, socketPath = FForm->ImageServer->socketPath()] {
                QLocalSocket socket;
                socket.connectToServer(socketPath);
                if (socket.waitForConnected(TDdeTestClient::waitMs)) {
                    const QByteArray macro = "ADDIMAGELAYER(Late)\r\nSETFRAMECOUNT(4)";
                    socket.write("OPEN karvell ImageServer\nEXECUTE " + QByteArray::number(macro.size()) + '\n' +
                                 macro);
                    written = socket.waitForBytesWritten(TDdeTestClient::waitMs);
                    socket.disconnectFromServer();
                    if (socket.state() != QLocalSocket::UnconnectedState)
                        socket.waitForDisconnected(TDdeTestClient::waitMs);
                }
                clientDone = true;
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
            });
            // The dialog stays until the server has seen the plug-in go.
            const auto serverSawItGo = [this] {
                for (QLocalSocket *socket : FForm->ImageServer->findChildren<QLocalSocket *>())
                    if (socket->state() != QLocalSocket::UnconnectedState)
                        return false;
                return true;
            };
            const QDeadlineTimer deadline(30000);
            while (!(clientDone && serverSawItGo()) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            layersDuringDialog = project->getLayerStack().count();
            layout->SpinEditRows->setValue(1);
            layout->OkBtn->click();
        }
    });
    answer.start();
    const QString file = path(QStringLiteral("sheet.png"));
    FDialogs.queueFileName(file, fileAccessorManager()->getAnimationFileWriteAccessorIndex(QStringLiteral("spng")) + 1);
    FForm->triggerItem("miSaveAnimationAs");
    answer.stop();
    if (client.joinable())
        client.join();
    ASSERT_TRUE(inLayout);
    EXPECT_TRUE(written);
    EXPECT_EQ(layersDuringDialog, layers);
    EXPECT_TRUE(QFileInfo::exists(file)) << errorTexts().join(QLatin1Char('\n')).toStdString();

    const QDeadlineTimer deadline(30000);
    while (project->getFrameCount() != 4 && !deadline.hasExpired()) {
        FForm->appOnIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    ASSERT_EQ(project->getLayerStack().count(), layers + 1);
    EXPECT_EQ(project->getLayerStack().layerAt(layers)->caption(), QStringLiteral("LATE"));
    EXPECT_EQ(project->getFrameCount(), 4);
    // Added on the whole project, not on the cell the save wrote.
    const TFramePlanes *planes = project->getLayerStack().layerAt(layers)->framePlanes();
    ASSERT_NE(planes, nullptr);
    EXPECT_EQ(planes->width(), project->getWidth(false));
    // The plugin's conversation ends once its connection's close reaches the server.
    EXPECT_TRUE(FForm->ImageServer->conversationCount() == 0 ||
                processEventsUntil([this] { return FForm->ImageServer->conversationCount() == 0; }));
    EXPECT_TRUE(FForm->ImageServer->findChildren<QLocalSocket *>().isEmpty() ||
                processEventsUntil([this] { return FForm->ImageServer->findChildren<QLocalSocket *>().isEmpty(); }));
    unregisterAnimStripDialogs();
}

} // namespace
