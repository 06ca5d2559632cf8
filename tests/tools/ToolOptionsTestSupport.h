/*
 * Gives each tool-options test its own state in the global settings that tools share, and puts the
 * former values back afterwards. SetUp saves the globals, makes fresh tool and paint-mode
 * settings, then builds a manager whose tools are probes and registers a log with the event queue.
 * A test sends events through dispatch and reads the counters of a probe or the entries of the
 * log. TearDown undoes these steps before handing over to the base class, so anything added to
 * SetUp needs its counterpart there.
 */
#pragma once

// Shared set-up of the tool-options tests: the draw-tool environment (temporary home, event queue,
// a 2-layer project as the current project, a small brush as the current brush), fresh tool,
// paint-mode and fill settings, the formula library, and a tool manager of probe tools.

#include "../core/WidgetTestApplication.h"
#include "DrawToolTestSupport.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/ToolSettings.h"
#include "image/HalftonePattern.h"
#include "painting/MathLib.h"
#include "painting/PaintModeSettings.h"
#include "project/CurrentProject.h"
#include "tools/CanvasTool.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tooloptionstest {

// A tool that only answers its identifier and counts finish and stop calls.
class TProbeTool : public TCanvasTool {
public:
    TProbeTool(IDrawingFramework *framework, TToolIdentifier id) : TCanvasTool(framework), FId(id) {}
    void postProcessAndStoreChanges() override {}
    void stop(bool) override
    {
        // The argument is ignored, so both kinds of stop raise the same counter.
        ++stops;
        reset();
    }
    void finish() override
    {
        ++finishes;
        reset();
    }
    TToolIdentifier getId() override { return FId; }
    QString getHint() override { return {}; }

    int finishes = 0;
    int stops = 0;

private:
    TToolIdentifier FId;
};

// Every UI update and other event seen while registered, with its sender.
class TEventLog : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &) override { return true; }
    void process(TAppEvent &event) override
    {
        // UI updates are told apart by their dynamic type; other events are merely counted, so a
        // test can still notice an unexpected one.
        if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event))
            updates.push_back({ui->elements(), ui->sender()});
        else
            ++others;
    }
    int count(TUiUpdateElements element) const
    {
        // Counts events, not elements: an update carrying two elements adds one to the count of
        // each, and two updates with the same element count as two.
        int n = 0;
        for (const auto &u : updates)
            n += u.elements.contains(element) ? 1 : 0;
        return n;
    }
    struct TUpdate {
        TUiUpdateElementsSet elements;
        const void *sender;
    };
    std::vector<TUpdate> updates;
    int others = 0;
};

class ToolOptionsTestBase : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        DrawToolTestBase::SetUp();
        // This pointer is moved out, which leaves the global null; the settings below are copied,
        // so they still hold their old values when initializeToolSettings runs.
        FSavedFill = std::move(shapeFillModeSettings);
        FSavedLine = lineSettings;
        FSavedDotted = dottedPainting;
        FSavedContinuous = continuousPaintingSettings;
        FSavedPipette = pipette;
        FSavedTransformation = transformationSettings;
        FSavedMagnifier = magnifier;
        FSavedWandPickup = magicWandBrushPickup;
        FSavedPickup = brushPickup;
        FSavedWandSelection = magicWandSelection;
        FSavedMisc = globalMiscToolSettings;
        FSavedMoveLayer = moveLayer;
        FSavedSelection = selectionToolSettings;
        FSavedPreferences = preferences;
        initializeToolSettings();
        FSavedPaintMode = std::move(paintModeSettings);
        paintModeSettings = std::make_unique<TPaintModeSettings>();
        paintModeSettings->halftonePattern->pattern()->setBayer4();
        paintModeSettings->halftonePattern->setPatternLoaded(true);
        paintModeSettings->halftonePattern->resetScales();
        // A library that already exists is used as it is and survives TearDown; it is finalized
        // there just when it was created here.
        FOwnMathLib = mathLib() == nullptr;
        if (FOwnMathLib)
            initializeMathLib();
        std::vector<TToolCreationRow> table;
        // Identifiers start at 1, so 0 gets no row. The lambda captures id by value, so it stays
        // valid after the loop variable is gone.
        for (int id = 1; id < toolIdentifierCount; ++id)
            table.push_back({TToolIdentifier(id), [id](IDrawingFramework *framework) {
                                 return std::make_unique<TProbeTool>(framework, TToolIdentifier(id));
                             }});
        FManager = std::make_unique<TToolManager>(FFramework.get(), table);
        setCurrentProject(FProject.get());
        // Registered last, which keeps events processed during the steps above out of the log. The
        // queue takes ownership, and FLog serves for reading and for removal.
        FLog = static_cast<TEventLog *>(appEventQueue().addHandler(std::make_unique<TEventLog>()));
    }

    void TearDown() override
    {
        // The log goes first, so it sees nothing of the steps below; FLog must not be used after
        // this.
        appEventQueue().removeHandler(FLog);
        setCurrentProject(nullptr);
        FManager.reset();
        if (FOwnMathLib)
            finalizeMathLib();
        paintModeSettings = std::move(FSavedPaintMode);
        finalizeToolSettings();
        shapeFillModeSettings = std::move(FSavedFill);
        lineSettings = FSavedLine;
        dottedPainting = FSavedDotted;
        continuousPaintingSettings = FSavedContinuous;
        pipette = FSavedPipette;
        transformationSettings = FSavedTransformation;
        magnifier = FSavedMagnifier;
        magicWandBrushPickup = FSavedWandPickup;
        brushPickup = FSavedPickup;
        magicWandSelection = FSavedWandSelection;
        globalMiscToolSettings = FSavedMisc;
        moveLayer = FSavedMoveLayer;
        selectionToolSettings = FSavedSelection;
        preferences = FSavedPreferences;
        DrawToolTestBase::TearDown();
    }

    // The cast is unchecked; it holds because the table in SetUp creates a TProbeTool for each
    // identifier it lists.
    TProbeTool *probe(TToolIdentifier id) { return static_cast<TProbeTool *>(FManager->findTool(id)); }
    void dispatch(std::unique_ptr<TAppEvent> event) { appEventQueue().process(std::move(event)); }

    std::unique_ptr<TToolManager> FManager;
    TEventLog *FLog = nullptr; // owned by the event queue

private:
    std::unique_ptr<TShapeFillModeSettings> FSavedFill;
    std::unique_ptr<TPaintModeSettings> FSavedPaintMode;
    TLineSettings FSavedLine;
    TDottedPaintingSettings FSavedDotted;
    TContinuousPaintingSettings FSavedContinuous;
    TPipetteSettings FSavedPipette;
    TTransformationSettings FSavedTransformation;
    TMagnifierSettings FSavedMagnifier;
    TMagicWandBrushPickupSettings FSavedWandPickup;
    TBrushPickupSettings FSavedPickup;
    TMagicWandSelectionSettings FSavedWandSelection;
    TGlobalMiscToolSettings FSavedMisc;
    TMoveLayerSettings FSavedMoveLayer;
    TSelectionToolSettings FSavedSelection;
    TPreferences FSavedPreferences;
    bool FOwnMathLib = false;
};

} // namespace tooloptionstest
