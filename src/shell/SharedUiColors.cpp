#include "shell/SharedUiColors.h"

// RGB 63, 90, 110: the same in the light and the dark style.
uint32_t frameSelectionHighlightColor = 0x6E5A3F;
