#pragma once

// What the tests of the layers window and the layer dialogs share: the widget application, a
// project home and undo store of their own, the effect types and the dialogs installed, and the
// current project set for the duration of one test.

#include "LayerTestLayout.h"
#include "commands/ui/EffectRendererOptions.h"
#include "commands/ui/LayerDialogOpener.h"
#include "core/AppEventQueue.h"
#include "core/Notifications.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "core/ui/SpinEditTrackBar.h"
#include "history/OperationHistory.h"
#include "project/CurrentProject.h"
#include "project/LayerEffects.h"
#include "render/DropShadowEffect.h"
#include "render/ExternalProjectEffect.h"
#include "render/IndexAddEffect.h"
#include "render/StrokeEffect.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

class LayerUiTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        env = std::make_unique<THistoryTestEnvironment>();
        ASSERT_TRUE(env->isValid());
        registerStrokeEffect();
        registerIndexAddEffect();
        registerDropShadowEffect();
        registerExternalProjectEffect();
        initializeSpinEditDecoratorList();
        installLayerDialogs();
    }

    void TearDown() override
    {
        // Windows of a test go before what they show.
        processEventsUntil([] { return false; }, 3);
        currentProject = nullptr;
        project.reset();
        uninstallLayerDialogs();
        setLayerColorChooser(nullptr);
        setPaletteFileChooser(nullptr);
        setNotificationDisplay(nullptr);
        finalizeSpinEditDecoratorList();
        for (const QString &id : {TLayerEffectTypeIds::stroke, TLayerEffectTypeIds::indexAdd,
                                  TLayerEffectTypeIds::dropShadow, TLayerEffectTypeIds::externalProject})
            unregisterLayerEffectType(id);
        env.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    // The project of the test (current project too).
    TProject &useLayout(const char *layout, int32_t frameCount = 2)
    {
        project = createLayoutProject(QString::fromLatin1(layout), frameCount);
        currentProject = project.get();
        return *project;
    }
    TProjectLayer *layer(const char *name) const { return layerNamed(*project, QString::fromLatin1(name)); }
    QString layout() const
    {
        QStringList names;
        for (const auto &entry : project->getLayerStack().layers())
            names << entry->caption();
        return layoutOf(*project, names);
    }
    int32_t historyCount() const { return project->operationHistory()->getCount(); }

    // Runs action on the next modal window once it shows (a dialog opened by the code under test).
    template <typename TWindow>
    void whenModalShown(std::function<void(TWindow &)> action)
    {
        QTimer::singleShot(0, [action] {
            if (auto *window = qobject_cast<TWindow *>(QApplication::activeModalWidget()))
                action(*window);
        });
    }

    std::unique_ptr<THistoryTestEnvironment> env;
    std::unique_ptr<TProject> project;
};
