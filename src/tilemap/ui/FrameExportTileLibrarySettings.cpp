/*
 * Presents the export's tile library options as a panel and turns them back into export settings.
 * initialize must run first: it keeps a copy of the engine's settings, rebuilds the project
 * entries and selects the matching one. getSettings then lays the controls' values over that copy
 * and returns the result, leaving the engine untouched. The combo index carries the meaning
 * throughout: 0 is a single image, 1 is one file per tile, and higher indexes stand for connected
 * projects.
 */
#include "tilemap/ui/FrameExportTileLibrarySettings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include "core/LanguageFile.h"
#include "project/Project.h"
#include "tilemap/ConnectedMapProjects.h"

namespace {
// Number of entries the constructor adds to the combo box. Project entries start at this index, so
// adding or reordering fixed entries also affects the comparisons with 0 and 1 below.
constexpr int32_t fixedItemCount = 2;
}

TFrameExportTileLibrarySettings::TFrameExportTileLibrarySettings(QWidget *parent) : QWidget(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    setObjectName(QStringLiteral("FrameExportTileLibrarySettings"));
    labelTileSetType = new QLabel(QStringLiteral("Tile set image:"), this);
    labelTileSetType->setObjectName(QStringLiteral("labelTileSetType"));
    ComboBoxTileLibraryImageType = new QComboBox(this);
    ComboBoxTileLibraryImageType->setObjectName(QStringLiteral("ComboBoxTileLibraryImageType"));
    ComboBoxTileLibraryImageType->addItem(QStringLiteral("Tile set image"));
    ComboBoxTileLibraryImageType->addItem(QStringLiteral("One image file per tile"));
    connect(ComboBoxTileLibraryImageType, &QComboBox::currentIndexChanged, this,
            [this](int) { ComboBoxTileLibraryImageTypeChange(); });
    labelTilesPerLineCaption = new QLabel(QStringLiteral("Tiles per line:"), this);
    labelTilesPerLineCaption->setObjectName(QStringLiteral("labelTilesPerLineCaption"));
    spinEditMaxTilesPerLine = new QSpinBox(this);
    spinEditMaxTilesPerLine->setObjectName(QStringLiteral("spinEditMaxTilesPerLine"));
    spinEditMaxTilesPerLine->setRange(1, 256);
    spinEditMaxTilesPerLine->setValue(256);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(labelTileSetType, 0, 0);
    layout->addWidget(ComboBoxTileLibraryImageType, 0, 1);
    layout->addWidget(labelTilesPerLineCaption, 0, 2);
    layout->addWidget(spinEditMaxTilesPerLine, 0, 3);
    layout->setColumnStretch(1, 1);
    setMinimumHeight(45);
}

TFrameExportTileLibrarySettings::~TFrameExportTileLibrarySettings() = default;

void TFrameExportTileLibrarySettings::initialize(TProject *project)
{
    FProject = project;
    // Keeps the combo box from signalling while its entries are removed, added and selected. The
    // change handler is therefore called by hand on both ways out of this method.
    QSignalBlocker blocker(ComboBoxTileLibraryImageType);
    // Drops the project entries of an earlier call, so initialize can be repeated without listing
    // projects twice.
    while (ComboBoxTileLibraryImageType->count() > fixedItemCount)
        ComboBoxTileLibraryImageType->removeItem(fixedItemCount);
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    if (!engine) {
        // Replaces settings kept from an earlier project, so getSettings builds on default values
        // when there is no engine.
        FInitialExportSettings = TExportSettings();
        ComboBoxTileLibraryImageType->setCurrentIndex(0);
        ComboBoxTileLibraryImageTypeChange();
        return;
    }
    const std::vector<TProject *> members = engine->connectedMapProjects().getProjects();
    // A lone project adds no entry. Each entry stores a bare pointer that getSettings dereferences
    // later, so the projects must outlive the use of this list.
    if (members.size() > 1)
        for (TProject *member : members)
            ComboBoxTileLibraryImageType->addItem(member->getFilenameShortLabel(fnlmImageAnimIfNoProject),
                                                  QVariant::fromValue(static_cast<void *>(member)));
    // Limits columns times tile width to 32768: tiles 16 wide allow 2048 per line. The max avoids
    // dividing by zero. This must precede the setValue below, which would otherwise clamp to the
    // previous maximum.
    spinEditMaxTilesPerLine->setMaximum(32768 / std::max(engine->tileWidth(), 1));
    FInitialExportSettings = engine->exportSettings();

    // One file per tile takes precedence over a stored project uid. A uid that matches no listed
    // project leaves the selection at 0, and getSettings then returns an empty uid.
    int32_t selection = 0;
    if (FInitialExportSettings.oneImageFilePerTile) {
        selection = 1;
    } else if (!FInitialExportSettings.tileLibraryProjectUid.isEmpty()) {
        for (int32_t i = fixedItemCount; i < ComboBoxTileLibraryImageType->count(); ++i) {
            auto *member = static_cast<TProject *>(ComboBoxTileLibraryImageType->itemData(i).value<void *>());
            if (member && member->uid() == FInitialExportSettings.tileLibraryProjectUid) {
                selection = i;
                break;
            }
        }
    }
    ComboBoxTileLibraryImageType->setCurrentIndex(selection);
    ComboBoxTileLibraryImageTypeChange();
    spinEditMaxTilesPerLine->setValue(FInitialExportSettings.limitTilesPerLineInLibrary);
}

TExportSettings TFrameExportTileLibrarySettings::getSettings() const
{
    // Starting from the copy carries over settings that have no control on this panel.
    TExportSettings settings = FInitialExportSettings;
    // A value typed but not yet taken counts.
    spinEditMaxTilesPerLine->interpretText();
    // Read even while the box is disabled, so the number is kept when another kind of output is
    // selected.
    settings.limitTilesPerLineInLibrary = spinEditMaxTilesPerLine->value();
    const int32_t index = ComboBoxTileLibraryImageType->currentIndex();
    settings.oneImageFilePerTile = index == 1;
    // Cleared first so that a uid from the initial settings cannot survive a switch to one of the
    // fixed entries.
    settings.tileLibraryProjectUid.clear();
    if (index >= fixedItemCount)
        if (auto *member = static_cast<TProject *>(ComboBoxTileLibraryImageType->itemData(index).value<void *>()))
            settings.tileLibraryProjectUid = member->uid();
    return settings;
}

void TFrameExportTileLibrarySettings::ComboBoxTileLibraryImageTypeChange()
{
    // The number of columns can be edited only for the single image, not for separate files or
    // another project's library.
    const bool tileSetImage = ComboBoxTileLibraryImageType->currentIndex() == 0;
    labelTilesPerLineCaption->setEnabled(tileSetImage);
    spinEditMaxTilesPerLine->setEnabled(tileSetImage);
}
