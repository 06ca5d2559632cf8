#pragma once

// The true-colour blend modes of layers and of the colourise and hue paint modes: creates the
// application-wide blend-mode manager (colorBlendManager()) and registers the 21 formula modes
// and the hue, saturation, colour and luminance modes, in the order the layer settings list
// them. Called once at start-up; a second call replaces the manager with a fresh one.
void registerBlendModes();
// Frees the manager and with it every mode. Nothing happens when none is registered.
void finalizeBlendModes();
