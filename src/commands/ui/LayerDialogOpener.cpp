/*
 * Connects the layer code to the real dialogs by registering an opener object, a colour chooser
 * and a palette file chooser. installLayerDialogs sets these hooks and uninstallLayerDialogs
 * clears them; both share one opener held in a function-local static.
 */
#include "commands/ui/LayerDialogOpener.h"

#include <memory>

#include "commands/ui/DlgLayerRenderOptions.h"
#include "commands/ui/DlgLayerSettings.h"
#include "commands/ui/DlgPaletteManagement.h"
#include "commands/ui/DlgSingleColorEdit.h"
#include "commands/ui/EffectRendererOptions.h"
#include "project/LayerEffects.h"

namespace {

std::unique_ptr<TLayerDialogOpenerUi> &installedOpener()
{
    static std::unique_ptr<TLayerDialogOpenerUi> opener;
    return opener;
}

// The swatches of the layer windows keep 0x00RRGGBB; the colour editor takes and answers colour
// words with red in the low byte.
uint32_t swapRedBlue(uint32_t color)
{
    // Swaps the outer bytes and drops the top one: 0x112233 becomes 0x332211. Applying it twice
    // restores the colour.
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

bool chooseWithColorEditor(QWidget *, uint32_t &rgb, const QString &picksKey)
{
    const uint32_t old = swapRedBlue(rgb & 0xFFFFFF);
    const uint32_t chosen =
        editColor(old, picksKey.isEmpty() ? QStringLiteral("colorEdit.picks.general") : picksKey) & 0xFFFFFF;
    rgb = swapRedBlue(chosen);
    // True only for a different colour; choosing the same one counts as no change.
    return chosen != old;
}

} // namespace

int32_t TLayerDialogOpenerUi::showLayerSettingsDialog(TProject &project, TProjectLayer &layer)
{
    TDlgLayerSettings dialog(applicationMainForm());
    dialog.project = &project;
    dialog.layer = &layer;
    // exec blocks until the dialog closes, so project and layer must outlive it.
    return dialog.exec();
}

int32_t TLayerDialogOpenerUi::showLayerEffectsDialog(TProject &project, TProjectLayer &layer)
{
    TDlgLayerRenderOptions dialog(applicationMainForm());
    dialog.initialize(&project, &layer);
    return dialog.exec();
}

void installLayerDialogs()
{
    registerEffectRendererOptionFrames();
    setLayerColorChooser(chooseWithColorEditor);
    setPaletteFileChooser(selectPaletteFileWithDialog);
    // A repeated install keeps the existing opener, so a pointer registered earlier stays valid.
    if (!installedOpener())
        installedOpener() = std::make_unique<TLayerDialogOpenerUi>();
    setLayerDialogOpener(installedOpener().get());
}

void uninstallLayerDialogs()
{
    setLayerColorChooser(nullptr);
    setPaletteFileChooser(nullptr);
    // Unregisters only our own opener, and does so before reset destroys it, so no dangling
    // pointer stays registered.
    if (layerDialogOpener() == installedOpener().get())
        setLayerDialogOpener(nullptr);
    installedOpener().reset();
    registerEffectSettingsFrameFactory(nullptr);
}
