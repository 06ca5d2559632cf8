#pragma once

#include "fileio/ProjectLayersDescription.h"

// The tile-map part of a project file: the keys "tileMapping.*" of section "settings", the
// engine's export and tile-set display sections, the connected map projects, the tile sheets
// ("~karvell.tlc", "~karvell.tla"), the tile settings ("~karvell.tls") and one simple map per layer
// with frames and frame. The project file code below this folder reaches it through the
// interface it declares.
class TProjectTileMapMembers : public IProjectTileMapMembers {
public:
    QString writeSettings(TMemIniFile &ini, const TProject &project, const QString &targetFileName) override;
    QString writeMembers(TProject &project, const TProjectLayersWriteContext &context,
                         QStringList &memberFiles) override;
    void restoreFileName(TProject &project) override;
    // Refuses tile sizes, tile counts, sheet sizes and connected-project counts beyond the
    // project file limits before anything is made from them.
    QString read(const TMemIniFile &ini, TProject &project, const TProjectLayersReadContext &context) override;
};

// Called from the tile-map engine's hook wiring.
void registerProjectTileMapMembers();
void unregisterProjectTileMapMembers();
