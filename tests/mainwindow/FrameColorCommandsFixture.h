#pragma once

// The main window with the program's model, ready for keys, and helpers that run a command
// through its menu action or through its key.

#include <gtest/gtest.h>

#include "../ProgramEndChecks.h"
#include "../ModalWait.h"
#include "../ProgramTestHome.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "../core/WidgetTestApplication.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/MagnifyWindow.h"
#include "core/ApplicationState.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "mainwindow/ui/MainForm.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "shell/ModelStartup.h"

class FrameColorCommandsTest : public ::testing::Test {
protected:
    enum TTrigger { viaMenu, viaKey };

    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FHome.markStartedBefore();
        FAppPresets = appPresets;
        startUpModel();
        applicationClosing = false;
        homeScreenVisible = false;
        FForm = std::make_unique<TMainForm>();
        FCanvas = new TmagnifyWindow(FForm.get()); // owned by the form
        FPreview = new TAnimationWindow(FForm.get()); // owned by the form
        FForm->setToolWindows(FCanvas, FPreview);
        FForm->resize(1000, 760);
        FForm->show();
        // Keys reach the menu once the program is ready (the first idle moment in the program).
        applicationReady = true;
    }

    void TearDown() override
    {
        if (FForm && !applicationClosing) {
            for (int i = 0; i < 8; ++i)
                FDialogs.queueMessageResult(mrNo);
            FForm->FormCloseQuery();
        }
        FForm.reset();
        shutDownModel();
        applicationClosing = false;
        applicationReady = false;
        homeScreenVisible = false;
        appPresets = FAppPresets;
        FEndChecks.check(FDialogs.unexpectedMessages());
    }

    TProject *newProject(int32_t frames, int32_t width = 16, int32_t height = 12, bool alpha = false)
    {
        TProject *project = projectManager()->createNewProject(width, height, frames, alpha, false);
        EXPECT_NE(project, nullptr);
        FForm->switchProject(project, false);
        return project;
    }

    static TProjectLayer &layer(TProject &project, int32_t position = 0)
    {
        return *project.getLayerStack().layerAt(position);
    }
    static TFrame &colorFrame(TProject &project, int32_t frame, int32_t position = 0)
    {
        return *layer(project, position).framePlanes()->getFrame(fctIndexedColor, frame);
    }
    // Marks each frame of the first layer with its number in pixel (0, 0).
    static void numberFrames(TProject &project)
    {
        for (int32_t f = 1; f <= project.getFrameCount(); ++f)
            colorFrame(project, f).setPixel(0, 0, uint8_t(f));
        project.backupActiveFrameData();
    }

    // The project's selected gradient, made of slots with these palette indices: an index makes a
    // key slot, -1 an auto slot; auto slots before the first or after the last key slot keep no
    // index when the gradient takes the palette's colours.
    static TGradient *selectedGradientWithSlots(TProject &project, const std::vector<int32_t> &indices)
    {
        TGradient *gradient = project.getGradients(fctIndexedColor)->selectedGradient();
        if (!gradient)
            return nullptr;
        gradient->clear();
        for (const int32_t index : indices) {
            TGradientSlot *slot = gradient->addSlot();
            slot->isKeyIndex = index >= 0;
            slot->paletteIndex = index;
        }
        gradient->update(colorFrame(project, 1).getRgbTablePtr());
        return gradient;
    }

    // Runs the item through its menu action, or presses its key on the work area.
    void run(const char *item, TTrigger trigger)
    {
        QAction *action = FForm->menuItem(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        if (trigger == viaMenu) {
            ASSERT_TRUE(action->isEnabled()) << item;
            action->trigger();
            return;
        }
        const QKeySequence key = action->shortcut();
        ASSERT_FALSE(key.isEmpty()) << item << " has no key";
        QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
        QKeyEvent release(QEvent::KeyRelease, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &release);
    }

    // Runs action on the modal dialog of that class once it shows.
    template <typename TDialog>
    void whenShown(std::function<void(TDialog &)> action)
    {
        FShown = false;
        // A wait of an earlier call whose dialog never came ends here.
        delete FShownWait;
        const QPointer<QObject> wait = new QObject(FForm.get());
        FShownWait = wait;
        whenModalShows<TDialog>(wait, [this, action](TDialog &dialog) {
            FShown = true;
            action(dialog);
        });
    }
    QPointer<QObject> FShownWait;

    // The texts of the message boxes shown so far.
    std::vector<QString> messages() const
    {
        std::vector<QString> texts;
        for (const auto &call : FDialogs.calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg)
                texts.push_back(call.message.text);
        return texts;
    }

    static TOperationHistory &history(TProject &project) { return *project.operationHistory(); }
    static void undo(TProject &project) { TOperationUtil::executeStandardUndo(&project); }

    TProgramTestHome FHome;
    TAppPresets FAppPresets;
    TProgramEndChecks FEndChecks;
    TScriptedDialogService FDialogs;
    TDialogServiceInstaller FDialogInstaller{&FDialogs};
    std::unique_ptr<TMainForm> FForm;
    TmagnifyWindow *FCanvas = nullptr;
    TAnimationWindow *FPreview = nullptr;
    bool FShown = false;
};
