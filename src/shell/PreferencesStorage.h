#pragma once

#include "core/Preferences.h"

// Loading, saving and resetting the user's preferences (core/Preferences.h holds the records)
// together with the tool and paint-mode settings stored with them.

// Start-up, after the text table, the host compatibility object and the tool settings exist:
// the recent-files list, the default palette, the shared UI values, the paint-mode settings and
// the pattern manager, then the stored values.
void initializeSystemPresets();
// Frees what initializeSystemPresets created (after savePreferences at shutdown).
void finalizeSystemPresets();

// Sets the defaults that are not read with a default of their own, then loadPreferences.
void applyPresetDefaults();
void loadPreferences();
// The stored DPI choice alone, as loadPreferences would read it; readable before the application
// object exists.
TDpiAwareness storedDpiAwareness();
void savePreferences();
// Erases the preference sections (with the remembered answers and window positions) and
// restores every default.
void resetPreferences();

// The palette generator's default palette moved up by one, with dark grey at index 0.
void createDefaultColorPalette();
