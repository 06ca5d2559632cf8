#pragma once

#include <cstdint>

// Colours that windows of several subsystems paint with and that the UI style set-up assigns
// once at start-up, before any window exists. Colour values with red in the low byte.

// Background of the selected frames in the timeline strip.
extern uint32_t frameSelectionHighlightColor;
// The current entry of a list whose further selected entries show frameSelectionHighlightColor.
extern uint32_t listCurrentEntryHighlightColor;
// Background of the main window's work area around the canvas and tool windows.
extern uint32_t workspaceBackgroundColor;
// The main window's accent colour.
extern uint32_t mainWindowAccentColor;
// The border around the timeline's active frame, and the dashes on it.
extern uint32_t timeLineActiveFrameBorderColor;
extern uint32_t timeLineActiveFrameDashColor;
