#pragma once

// The application-wide model objects the program has so far, created and freed in the order the
// full start-up and shutdown will use: the layer-effect types, the brush preview overlay, the text
// table, the message processing timer, the host compatibility object, the event queue, the
// notifications, the formula library, the tool settings, the file accessor manager, the history's
// frame store, the preferences, the current colour table, the history's common event handler, the
// current brush, the message pop-up handler, the Lab cache, the pen pressure translator, the blend
// modes, layer merging for the file accessors, and the hooks through which the history reaches the
// commands.
//
// Start-up creates only what is still missing, so a second call changes nothing and a test may
// provide some objects itself; shutdown frees only what start-up created.

// Run after the application object exists and before the main form is created.
void startUpModel();
// Saves the preferences (when start-up loaded them), then frees what startUpModel created.
// Run after the main form is gone. Calling it again, or without a start-up, does nothing.
void shutDownModel();
