#pragma once

// Connects the floating selection, the frame clipboard and the operations made of them to the
// layers below, which reach them only through hooks: the project's definition factory, the
// history's anchoring and UI connector rows, the commands' floating checks. Called once at
// start-up and shutdown (and by tests that need a project with a floating selection).
void registerFloatingSelectionHooks();
void unregisterFloatingSelectionHooks();
