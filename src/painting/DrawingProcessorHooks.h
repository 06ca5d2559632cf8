#pragma once

// Lets the project make its pattern and stereo drawing processors and lets the frame-modification
// processing run their steps (both sit below the painting engine). Called at start-up and
// shutdown; registering twice is harmless.
void registerDrawingProcessorHooks();
void unregisterDrawingProcessorHooks();
