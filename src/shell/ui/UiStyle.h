#pragma once

class QPalette;

// Sets the shared UI colours once at start-up, before any window exists; with the preference
// useDarkSkin the application takes a dark palette on the Fusion style first, and the colours
// of the dark column come from that palette.
void applyUiStyle();
// The dark palette of that style.
QPalette darkUiPalette();
