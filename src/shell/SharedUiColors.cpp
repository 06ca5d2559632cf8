#include "shell/SharedUiColors.h"

// RGB 63, 90, 110: the same in the light and the dark style.
uint32_t frameSelectionHighlightColor = 0x6E5A3F;
uint32_t listCurrentEntryHighlightColor = 0xA88437;
// The light style's values until the style is applied.
uint32_t workspaceBackgroundColor = 0xABABAB;
uint32_t mainWindowAccentColor = 0xEAAC05;
uint32_t timeLineActiveFrameBorderColor = 0x000000;
uint32_t timeLineActiveFrameDashColor = 0xFFFFFF;
