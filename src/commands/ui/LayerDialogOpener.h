#pragma once

#include <cstdint>

#include "commands/LayerCommands.h"

// Opens the layer settings and layer effects dialogs for the layer commands.
class TLayerDialogOpenerUi : public ILayerDialogOpener {
public:
    int32_t showLayerSettingsDialog(TProject &project, TProjectLayer &layer) override;
    int32_t showLayerEffectsDialog(TProject &project, TProjectLayer &layer) override;
};

// Installs the layer dialogs as the commands' opener and the effect option panels as the effects'
// panel factory (start-up); uninstalling removes the opener again (shutdown).
void installLayerDialogs();
void uninstallLayerDialogs();
