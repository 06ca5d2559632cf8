#pragma once

#include <cstdint>
#include <functional>

#include <QString>

#include "core/GlobalDefinitions.h"

class TGradient;
class TProject;

// The whole-project commands of the main menu, the palette window and the layers window: remap
// and reduce the colours, turn the frames into a sprite sheet, switch the alpha channel, swap or
// copy the active frame with the spare frame, and build an animation from the undo history.

// What the frame-range dialog is given and answers.
struct TFrameRangeDialogRequest {
    bool allowLayerSelectionChange = false;
    bool autoSelectRange = false;
    bool preferCurrentFrame = false;
    // The name under which the dialog keeps its choices.
    QString registryClassifier;
    TProject *project = nullptr;
    // --- answered
    int32_t firstFrame = 1;
    int32_t lastFrame = 1;
    TFrameLayerSelection layerSelection = flsCurrent;
};

// What the reduce-colours dialog is given and answers (the first six fields go both ways).
struct TReduceColorsDialogRequest {
    TFrameLayerSelection layerSelection = flsAll;
    bool allowLayerSelectionChange = true;
    bool allowFrameRangeChange = true;
    bool allowIndividualPalettes = true;
    int32_t firstFrame = 1;
    int32_t lastFrame = 1;
    // --- answered
    int32_t numColorsToReduceTo = 256;
    bool dither = false;
    TColorPaletteSelectionMode colorPaletteSelectionMode = cpsSingleOptimized;
};

// What the sprite-sheet layout dialog is given and answers.
struct TAnimStripLayoutDialogRequest {
    int32_t frameCount = 1;
    // --- answered
    int32_t frameRows = 1;
};

// What the commands need of the windows and of the list of open projects, which sit above the
// commands and register these at start-up. A missing dialog makes its command answer that the
// function is unavailable; a missing project creator, that no project can be created; a missing
// project switch leaves the current project as it is; a missing main-window undo falls back to
// the standard undo.
struct TProjectCommandHooks {
    // Each shows its dialog modally and answers the modal result (mrOk to go ahead).
    std::function<int32_t(TFrameRangeDialogRequest &request)> showFrameRangeDialog;
    std::function<int32_t(TReduceColorsDialogRequest &request)> showReduceColorsDialog;
    std::function<int32_t(TAnimStripLayoutDialogRequest &request)> showAnimStripLayoutDialog;
    // A new listed project (owned by the list of open projects); null when it was not made (the
    // user declined the size when asked, or there is not enough memory).
    std::function<TProject *(int32_t width, int32_t height, int32_t frameCount, bool alpha, bool ask)>
        createNewProject;
    // Removes a project made by createNewProject from the list and frees it.
    std::function<void(TProject *project)> deleteProject;
    // Makes the project the main window's current project and shows it.
    std::function<void(TProject *project)> switchProject;
    // The main window's Undo command on the project.
    std::function<void(TProject *project)> undo;
};
// Replaces the hooks; empty hooks remove them.
void registerProjectCommandHooks(TProjectCommandHooks hooks);
// The hooks in force, so that a window can set its own and keep the others.
const TProjectCommandHooks &projectCommandHooks();

// The tile-map engine's part of these commands comes through TCommandTileMapHooks
// (commands/ProcessingUtil.h).

// Remaps the colours of a frame range chosen in the frame-range dialog to each frame's current
// palette (dither: resampled), or to the gradient when one is given.
void remapProjectColors(TProject *project, bool dither, const TGradient *gradient);
// Reduces the current project's colours as chosen in the reduce-colours dialog; tells the user
// when all layers came to share one palette.
void reduceProjectColors(TFrameLayerSelection layerSelection, int32_t firstFrame, int32_t lastFrame,
                         bool allowLayerSelectionChange, bool allowFrameRangeChange, bool allowIndividualPalettes);
// Lays the current project's frames out in rows and columns in a new one-frame project; true when
// the sprite sheet was made.
bool convertFramesToSpriteSheet();
// Switches the alpha channel after the user confirmed that the undo history is erased.
void toggleAlphaChannel(TProject *project);
// Swaps the active frame of the active layer with the spare frame; a second swap of the same
// frame right after the first undoes it instead of recording another swap.
void swapWithSpareFrame(TProject *project);
// Copies the active frame into the spare frame; not recorded.
void copyToSpareFrame(TProject *project);

// A new listed project with one frame per step of the source's undo history (repeated pictures
// folded into one frame); null when it could not be made, with outOfMemory set when a frame
// could not be made for want of memory (no project is left then, not one cut short). A failure
// has been reported once, by this or by the step that failed. The source's history is back at
// its position afterwards; when a step cannot be redone on the way back (reported), the source
// stays at the step it reached with the later ones still to redo, and the user is told so. The
// caller checks that the source suits (one frame, changes in the history, no tile mapping,
// nothing unsaved).
// At the frame limit of a project the animation keeps the frames made and says why it ends there.
TProject *createAnimationFromUndoHistory(TProject &source, bool *outOfMemory = nullptr);
// The frames an animation from the history holds at most: a project's limit, unless a test
// lowers it (a history of ten thousand steps takes minutes to walk); 0 gives the limit back.
void setHistoryAnimationFrameLimitForTests(int32_t frames);
