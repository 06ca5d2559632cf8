#pragma once

#include <cstdint>
#include <functional>

// The application-wide model objects, created and freed in the program's start-up and shutdown
// orders: the layer-effect types, the brush preview overlay, the text table, the message
// processing timer, the host compatibility object, the event queue, the notifications, the list
// of open projects, the formula library, the tool settings, the file accessor manager, the
// history's frame store, the preferences, the current colour table, the history's common event
// handler, the current brush, the message pop-up handler, the canvas framework, the tools, the
// Lab cache, the brush container, the frame clipboard, the tablet, the pen pressure translator,
// the blend modes, layer merging, the selection outline animation, the tile-map hooks and broker,
// the keyboard shortcuts, the wheel actions, and the hooks through which the history and the
// projects reach the layers above them. Services that do not exist yet register their steps as
// hooks; a missing one is skipped.
//
// Start-up creates only what is still missing, so a second call changes nothing and a test may
// provide some objects itself; shutdown frees only what start-up created.

// The start-up runs in three stages, so that the program can check the user folder after the
// text table exists and install the shipped files once the event queue runs.
enum TModelStartupStage : uint8_t {
    msBeforeUserFolderCheck, // the unit registrations and the text table
    msBeforeUserDataFiles,   // the timer, the host compatibility, the event queue, the notifications
    msRemainder,             // everything else
};

// The services of later parts of the program, started and stopped in their place of the order.
enum TModelStartupHook : uint8_t {
    mhWindowLayoutManager,
    mhFontManager,
    mhToolingForms,
    mhUpdateChecker,
    mhSpinEditDecoratorList,
    mhSharedGradientListFrame,
    mhFileTypeRegistration,
    mhCount
};

// Sets (or with empty functions clears) a hook's steps. finalize runs at shutdown only when
// initialize ran at start-up.
void registerModelStartupHook(TModelStartupHook hook, std::function<void()> initialize,
                              std::function<void()> finalize);

// One stage; an earlier stage that has not run is not run by a later one.
void startUpModelStage(TModelStartupStage stage);
// All three stages. Run after the application object exists and before the main form is created.
void startUpModel();
// Saves the preferences (when start-up loaded them), then frees what start-up created.
// Run after the main form is gone. Calling it again, or without a start-up, does nothing.
void shutDownModel();
