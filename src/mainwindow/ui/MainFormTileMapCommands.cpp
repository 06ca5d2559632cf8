// The main window's tile-map commands: the tile-mapping menu, the options panel on the upper bar
// with the engine's warning label, the tile-mapping shortcuts (including the held-key edit modes)
// and the tile selection tool key.
#include "mainwindow/ui/MainForm.h"

#include "core/ui/ReadableColors.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <vector>

#include "canvas/CanvasDrawingFramework.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/TemporaryShortcutProcessor.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "history/OperationUtil.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/WindowLayout.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapOperationBroker.h"
#include "tilemap/ui/DlgExportTileLibrary.h"
#include "tilemap/ui/DlgImportTileLibrary.h"
#include "tilemap/ui/DlgTileMapConnectedProjects.h"
#include "tilemap/ui/DlgTileMapEngineSettings.h"
#include "tilemap/ui/DlgTileMappingDataExport.h"
#include "tilemap/ui/DlgTilePalette.h"
#include "tools/CanvasTool.h"
#include "tools/MouseWheelProcessing.h"
#include "tools/ToolManager.h"
#include "tools/ui/Toolbox.h"

namespace {

// Shared by the commands below that refuse to run while sync mode is off.
const char syncModeRequired[] = "STRING_CONST.tileMapping.error.syncModeRequired";
const char connectedProjectsNotLoaded[] = "STRING_CONST.tileMapping.error.connectedProjectsNotLoaded";
constexpr int32_t tileMappingNotificationTime = 20000;

// The text is looked up at the time of the call, so a caller that keeps the result, such as the
// warning label, has to ask again to get a newer text.
QString keyText(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

void showErrorBox(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

// The current project when tile mapping is on for it (a tile-map project with its engine).
TProject *tileMapProject()
{
    TProject *project = currentProject;
    return project && project->isTileMappingEnabled() && project->tileMapEngine() ? project : nullptr;
}

// Null covers three cases: no current project, tile mapping switched off, or no engine. Handlers
// can therefore use it as their single guard.
TTileMapEngine *currentEngine()
{
    TProject *project = tileMapProject();
    return project ? project->tileMapEngine() : nullptr;
}

// Commands call this before they change the tile maps, so that a tool action in progress does not
// carry on over changed data.
void endToolAction(TProject &project)
{
    TOperationUtil::cancelAnyTooling(project, false, false, false);
}

// Announces that the active frame's content changed; commands call it after their work on the
// tiles and before they refresh the window.
void processActiveFrameModification(TProject &project)
{
    dispatchAppEventIfRunning(TFrameModificationEvent::createForActiveFrame(&project));
}

// The key the user gave the item (the keyboard-shortcut list), else its designed one.
TShortCut itemShortCut(const char *name)
{
    if (const TKeyboardShortcuts *shortcuts = keyboardShortcuts()) {
        const TShortCut shortCut = shortcuts->findByName(QString::fromLatin1(name)).shortCut;
        if (shortCut != scNone)
            return shortCut;
    }
    return scNone;
}

// Ties a menu item to the display mode it stands for. The one table drives the wiring, the check
// marks after a choice and the menu refresh, so a new mode needs just one more row.
struct TTileNumberItem {
    const char *name;
    TTileIndexDisplayMode mode;
};
const TTileNumberItem tileNumberItems[] = {
    {"miShowNoTileNumbers", tidmNone},
    {"miShowAllTileNumbers", tidmAll},
    {"miShowTileNumbersForDuplicates", tidmDuplicates},
    {"miShowTileNumbersForTilesInBrush", tidmBrush},
    {"miShowTileNumbersForMirroredTiles", tidmMirrored},
};

// Shown exactly while tile mapping is on.
const char *const tileMappingOnItems[] = {
    "miTurnIntoNonTileMapProject", "miTileMapingSettings",       "miOptimizeTiles",  "miRemoveEmptyTiles",
    "miRemoveDuplicateTiles",      "miRemoveUnusedTiles",        "miShowTilePaletteWindow", "miShowTileNumbers",
    "miConnectedTileMapProjects",  "miImportTiles",              "miExportTiles",    "miTileMapDataExport",
    "mitmSplitter1",               "mitmSplitter2",              "mitmSplitter3",    "mitmSplitter4",
    "miLoadDependentTileMapProjects"};

// Commands that would break the maps; disabled while tile mapping is on.
const char *const tileMappingOffItems[] = {"miCreate3dAnimation",    "shortCutRemovePixelRow", "shortCutRemovePixelColumn",
                                           "miImportImage",          "miResampleFrameColors",  "miReduceColors",
                                           "miSpareFrame",           "miRevertFrames",         "shortCutFillWithForegroundColor",
                                           "shortCutFillwithBackgroundColor"};

// A null name matches nothing, which keeps strcmp from being called with a null pointer.
bool isOneOf(const char *name, const char *a, const char *b)
{
    return name && (std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0);
}

// Runs a click handler when the label is released under the pointer.
class TWarningLabelClickFilter : public QObject {
public:
    // The label is both the parent and the watched object, so the filter is destroyed together
    // with the label and needs no owner of its own.
    TWarningLabelClickFilter(QLabel *label, std::function<void()> onClick) : QObject(label), FOnClick(std::move(onClick))
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            auto *label = static_cast<QWidget *>(watched);
            // A press that is dragged off the label and released outside does not count as a
            // click, and neither does another mouse button.
            if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
                FOnClick();
                // True stops the event here, so the label itself does not see a release that was
                // already used as a click.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOnClick;
};

} // namespace

// --- options panel -----------------------------------------------------------------------------

void TMainForm::buildTileMappingOptions()
{
    // Creating the layout with the panel as parent also installs it as the panel's layout; the
    // controls appear in the order they are added further down.
    auto *row = new QHBoxLayout(panelTileMappingOPtions); // owned by the panel
    row->setContentsMargins(6, 0, 0, 0);
    row->setSpacing(3);
    // The buttons are checkable but not grouped, so Qt does not keep them exclusive.
    // updateTileMappingOptions sets both from the engine's update mode, which also allows neither
    // to be down.
    auto makeModeButton = [this](const char *name, const QString &caption) {
        auto *button = new QToolButton(panelTileMappingOPtions); // owned by the panel
        button->setObjectName(QString::fromLatin1(name));
        button->setText(caption);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // Without a focus policy a click on the button leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    buttonPlaceTiles = makeModeButton("buttonPlaceTiles", tr("Place"));
    buttonModifyTiles = makeModeButton("buttonModifyTiles", tr("Modify"));
    // Just the look until updateTileMappingOptions reads the real mode from an engine.
    buttonModifyTiles->setChecked(true);
    // The clicked signal comes from a user's click and not from setChecked, so refreshing the
    // buttons from the engine does not run the handlers.
    connect(buttonPlaceTiles, &QToolButton::clicked, this, [this] { buttonPlaceTilesClick(); });
    connect(buttonModifyTiles, &QToolButton::clicked, this, [this] { buttonModifyTilesClick(); });

    checkBoxTileMappingSyncMode = new QCheckBox(tr("Sync"), panelTileMappingOPtions);
    checkBoxTileMappingSyncMode->setObjectName(QStringLiteral("checkBoxTileMappingSyncMode"));
    checkBoxTileMappingSyncMode->setFocusPolicy(Qt::NoFocus);
    // The box has already changed its state when clicked arrives, so the handler reads the wanted
    // mode from the box itself.
    connect(checkBoxTileMappingSyncMode, &QCheckBox::clicked, this, [this] { checkBoxTileMappingSyncModeClick(); });
    checkBoxTileMappingDuplicateMode = new QCheckBox(tr("Duplicate"), panelTileMappingOPtions);
    checkBoxTileMappingDuplicateMode->setObjectName(QStringLiteral("checkBoxTileMappingDuplicateMode"));
    checkBoxTileMappingDuplicateMode->setFocusPolicy(Qt::NoFocus);
    connect(checkBoxTileMappingDuplicateMode, &QCheckBox::clicked, this,
            [this] { checkBoxTileMappingDuplicateModeClick(); });

    // Item index = mode value, in the enumerations' order.
    comboBoxTileMappingModifyEmptyTileMode = new QComboBox(panelTileMappingOPtions);
    comboBoxTileMappingModifyEmptyTileMode->setObjectName(QStringLiteral("comboBoxTileMappingModifyEmptyTileMode"));
    // Filled before the signal is connected: the first item moves the index from -1 to 0, which
    // would otherwise run the change handler while the panel is still being built.
    comboBoxTileMappingModifyEmptyTileMode->addItems(
        {tr("Create new tiles"), tr("Merge new tiles"), tr("Reuse matching tiles")});
    comboBoxTileMappingModifyEmptyTileMode->setFocusPolicy(Qt::NoFocus);
    // Unlike clicked, this signal also fires when code sets the index, which is why
    // updateTileMappingOptions blocks it while it copies the engine's modes into the boxes.
    connect(comboBoxTileMappingModifyEmptyTileMode, &QComboBox::currentIndexChanged, this,
            [this] { comboBoxTileMappingModifyEmptyTileModeChange(); });
    comboBoxTileMappingModifyExistingTileMode = new QComboBox(panelTileMappingOPtions);
    comboBoxTileMappingModifyExistingTileMode->setObjectName(QStringLiteral("comboBoxTileMappingModifyExistingTileMode"));
    // Also filled before connecting, for the same reason as the box above. The third entry, index
    // 2, is the mode that duplicates and modifies.
    comboBoxTileMappingModifyExistingTileMode->addItems(
        {tr("Modify tiles"), tr("Auto-place matching tiles"), tr("Duplicate and modify")});
    comboBoxTileMappingModifyExistingTileMode->setFocusPolicy(Qt::NoFocus);
    connect(comboBoxTileMappingModifyExistingTileMode, &QComboBox::currentIndexChanged, this,
            [this] { comboBoxTileMappingModifyExistingTileModeChange(); });

    labelTileMapEngineWarning = new QLabel(keyText("STRING_CONST.tileMapping.warning.unknownTilePlacementReverted"),
                                           panelTileMappingOPtions);
    labelTileMapEngineWarning->setObjectName(QStringLiteral("labelTileMapEngineWarning"));
    labelTileMapEngineWarning->setAlignment(Qt::AlignCenter);
    // A label does not paint its own background by default; without this the red set in the
    // palette would not show.
    labelTileMapEngineWarning->setAutoFillBackground(true);
    labelTileMapEngineWarning->setContentsMargins(6, 0, 6, 0);
    QPalette warningColors = labelTileMapEngineWarning->palette();
    // A red deep enough for the yellow text to read.
    warningColors.setColor(QPalette::Window, QColor(0xB0, 0x00, 0x00));
    warningColors.setColor(QPalette::WindowText, Qt::yellow);
    labelTileMapEngineWarning->setPalette(warningColors);
    QFont warningFont = labelTileMapEngineWarning->font();
    warningFont.setBold(true);
    labelTileMapEngineWarning->setFont(warningFont);
    labelTileMapEngineWarning->setCursor(Qt::PointingHandCursor);
    // Stays hidden until showTileChangeRevertedWarning has something to say.
    labelTileMapEngineWarning->setVisible(false);
    // The pointer is not kept because the filter belongs to the label.
    new TWarningLabelClickFilter(labelTileMapEngineWarning, [this] { labelTileMapEngineWarningClick(); });

    row->addWidget(buttonPlaceTiles);
    row->addWidget(buttonModifyTiles);
    row->addWidget(checkBoxTileMappingSyncMode);
    row->addWidget(checkBoxTileMappingDuplicateMode);
    row->addWidget(comboBoxTileMappingModifyEmptyTileMode);
    row->addWidget(comboBoxTileMappingModifyExistingTileMode);
    row->addWidget(labelTileMapEngineWarning);

    // A QTimer repeats unless told otherwise, so the timeout handler stops it after hiding the
    // label. With 5000 ms the warning stays for five seconds after the last start.
    tileMapEngineWarningHideTimer = new QTimer(this); // owned by the window
    tileMapEngineWarningHideTimer->setInterval(5000);
    connect(tileMapEngineWarningHideTimer, &QTimer::timeout, this, [this] {
        labelTileMapEngineWarning->setVisible(false);
        tileMapEngineWarningHideTimer->stop();
    });
}

// Puts the current keys into the hints of the panel's controls. updateShortcutHints calls it as
// well, possibly before the panel is built, hence the test for the first button.
void TMainForm::updateTileMappingHints()
{
    if (!buttonPlaceTiles)
        return;
    // One key switches between the two modes, so both buttons name the same one.
    const TShortCut toggle = itemShortCut("shortCutToggleTileMappingEditMode");
    buttonPlaceTiles->setToolTip(getTextValueWithShortCut(QStringLiteral("STRING_CONST.mainForm.buttonPlaceTiles.hint"), toggle));
    buttonModifyTiles->setToolTip(
        getTextValueWithShortCut(QStringLiteral("STRING_CONST.mainForm.buttonModifyTiles.hint"), toggle));
    checkBoxTileMappingSyncMode->setToolTip(getTextValueWithShortCut(
        QStringLiteral("STRING_CONST.mainForm.checkBoxTileMapEngineSyncMode.hint"), itemShortCut("shortCutTileMappingSyncMode")));
    checkBoxTileMappingDuplicateMode->setToolTip(
        getTextValueWithShortCut(QStringLiteral("STRING_CONST.mainForm.checkBoxTileMappingDuplicateMode.hint"),
                                 itemShortCut("shortCutTileMappingDuplicateMode")));
    // Runs after the tooltips are set, since the status tips are copied from them.
    for (QWidget *control : std::initializer_list<QWidget *>{buttonPlaceTiles, buttonModifyTiles, checkBoxTileMappingSyncMode,
                                                             checkBoxTileMappingDuplicateMode})
        control->setStatusTip(control->toolTip());
}

// Copies the engine's state into the panel and never the other way round. Handlers call it after a
// change, so a control the user moved falls back to what the engine really holds.
void TMainForm::updateTileMappingOptions()
{
    if (!currentProject || !buttonPlaceTiles)
        return;
    TTileMapEngine *engine = currentProject->tileMapEngine();
    if (!engine)
        return;
    {
        // Keeps listeners of the boxes' toggle signals from taking this refresh for a user's
        // change.
        const QSignalBlocker duplicateBlocker(checkBoxTileMappingDuplicateMode);
        const QSignalBlocker syncBlocker(checkBoxTileMappingSyncMode);
        checkBoxTileMappingDuplicateMode->setChecked(engine->duplicateModeEnabled());
        checkBoxTileMappingSyncMode->setChecked(engine->syncModeEnabled());
    }
    // The box was just set from the engine, so this is the engine's sync state; the styling and
    // the enabling below both depend on it.
    const bool sync = checkBoxTileMappingSyncMode->isChecked();
    if (sync) {
        QFont font = checkBoxTileMappingSyncMode->font();
        font.setBold(true);
        checkBoxTileMappingSyncMode->setFont(font);
        // The mode's blue, as light or as dark as the window behind it needs.
        QPalette colors = checkBoxTileMappingSyncMode->palette();
        const QColor blue = readableTextColor(QColor(5, 172, 234), colors.color(QPalette::Window));
        colors.setColor(QPalette::WindowText, blue);
        colors.setColor(QPalette::ButtonText, blue);
        checkBoxTileMappingSyncMode->setPalette(colors);
    } else {
        // An empty font and palette hand the box back to the style.
        checkBoxTileMappingSyncMode->setFont(QFont());
        checkBoxTileMappingSyncMode->setPalette(QPalette());
    }
    {
        // Setting an index would otherwise run the change handlers, which would write the modes
        // back to the engine and forward them again in the middle of a refresh.
        const QSignalBlocker newBlocker(comboBoxTileMappingModifyEmptyTileMode);
        const QSignalBlocker existingBlocker(comboBoxTileMappingModifyExistingTileMode);
        // The mode value is used directly as the item index, so the order of the items must stay
        // that of the enumeration.
        comboBoxTileMappingModifyEmptyTileMode->setCurrentIndex(int(engine->newTilesEditMode()));
        comboBoxTileMappingModifyExistingTileMode->setCurrentIndex(int(engine->existingTilesEditMode()));
    }
    // Resynchronising leaves both buttons up.
    buttonPlaceTiles->setChecked(engine->updateMode() == tmumPlaceTiles);
    buttonModifyTiles->setChecked(engine->updateMode() == tmumModifyTiles);
    for (QToolButton *button : {buttonPlaceTiles, buttonModifyTiles}) {
        QFont font = button->font();
        // The bold face follows the checked state, so the pass over both buttons also removes it
        // from the one that was just left.
        font.setBold(button->isChecked());
        button->setFont(font);
    }
    // The two boxes matter when modifying and the duplicate box when placing, and all three need
    // sync mode. With Modify down and sync off, for example, all three are disabled.
    const bool modify = buttonModifyTiles->isChecked() && sync;
    comboBoxTileMappingModifyEmptyTileMode->setEnabled(modify);
    comboBoxTileMappingModifyExistingTileMode->setEnabled(modify);
    checkBoxTileMappingDuplicateMode->setEnabled(buttonPlaceTiles->isChecked() && sync);
}

// Brings menu, panel and tile palette in line with the current project. It can be called at any
// time: without a tile-map project it hides the tile-mapping items and detaches the palette.
void TMainForm::updateTileMappingMenus()
{
    TProject *project = tileMapProject();
    const bool on = project != nullptr;
    if (QAction *item = menuItem(QStringLiteral("miTurnProjectIntoTileMaps")))
        item->setVisible(!on);
    for (const char *name : tileMappingOnItems)
        if (QAction *item = menuItem(QString::fromLatin1(name)))
            item->setVisible(on);
    // Offered only while a connected project is still missing, and only if the command is
    // available at all. The project pointer is valid here because tile mapping is on.
    if (on)
        enableItem("miLoadDependentTileMapProjects",
                   !project->tileMapEngine()->isAllConnectedProjectsLoaded(false) &&
                       isCommandAvailable("miLoadDependentTileMapProjects"));
    panelTileMappingOPtions->setVisible(on);
    if (QAction *group = menuItem(QStringLiteral("shortCutsTileMapping")))
        group->setEnabled(on);
    // Without a project they stay as the menu lock left them: off.
    for (const char *name : tileMappingOffItems)
        enableItem(name, !on && currentProject != nullptr && isCommandAvailable(name));
    if (on) {
        TTileMapEngine *engine = project->tileMapEngine();
        updateTileMappingOptions();
        // The palette is given the project before its tiles are redrawn, so the redraw shows the
        // tiles of the right project.
        if (TDlgTilePalette *palette = tilePaletteWindow()) {
            palette->setProject(project);
            palette->updateAllTiles();
        }
        // The palette closed with the last project comes back with a tile map, as long as the
        // user did not close it.
        if (TDlgTilePalette *palette = tilePaletteWindow(); appPresets.showTileLibraryWindow && (!palette || !palette->isVisible())) {
            // Opened through its menu item, so that it takes the same path as a user's choice.
            // This has to come after the loop that makes the item visible.
            QAction *show = menuItem(QStringLiteral("miShowTilePaletteWindow"));
            if (show && isCommandAvailable("miShowTilePaletteWindow"))
                show->trigger();
        }
        {
            // Read from the engine once more, because opening the palette above can run other code
            // between the first refresh and this point.
            const QSignalBlocker blocker(checkBoxTileMappingSyncMode);
            checkBoxTileMappingSyncMode->setChecked(engine->syncModeEnabled());
        }
        // Compares each row with the engine's mode, so the mark of the earlier mode is cleared in
        // the same pass.
        for (const TTileNumberItem &entry : tileNumberItems)
            checkItem(entry.name, entry.mode == engine->showTileIndexesOnCanvas());
    } else if (TDlgTilePalette *palette = tilePaletteWindow()) {
        // The project is taken away before the palette is asked to close, so that it does not go
        // on holding a project that is no longer shown.
        palette->setProject(nullptr);
        palette->applyAutomaticClose();
    }
}

// Keeps the text's key and not the text, so that a click on the label can look it up again for the
// notification. Starting a running timer restarts it, so a second warning after three seconds is
// shown for a full five of its own.
void TMainForm::showTileChangeRevertedWarning(const QString &textKey)
{
    FTileChangeRevertedWarningTextKey = textKey;
    labelTileMapEngineWarning->setText(getTextValue(textKey));
    labelTileMapEngineWarning->setVisible(true);
    tileMapEngineWarningHideTimer->start();
}

// Repeats the label's message as a notification, so the user can read it after the label has gone.
void TMainForm::labelTileMapEngineWarningClick()
{
    showNotification(getTextValue(FTileChangeRevertedWarningTextKey), nkWarning, false, QString(), QString(),
                     tileMappingNotificationTime);
}

// --- registration ------------------------------------------------------------------------------

void TMainForm::connectTileMapCommands()
{
    // Each item is tied to a handler that checks for a usable project itself, so a command reached
    // by its key while no tile map is current simply does nothing.
    connectItem("miTurnProjectIntoTileMaps", [this] { miTurnProjectIntoTileMapsClick(); });
    for (const TTileNumberItem &entry : tileNumberItems) {
        // Copied into a plain integer because the lambda outlives the loop; a reference to the row
        // would also be of the wrong type for the handler.
        const int32_t mode = entry.mode;
        connectItem(entry.name, [this, mode] { showTileNumbersClick(mode); });
    }
    // The handler takes a set of bits, one for each optimisation at the position of its
    // enumeration value, so single commands and the combined one can share it.
    connectItem("miRemoveEmptyTiles", [this] { optimizeTilesClick(uint8_t(1u << toRemoveEmptyTiles)); });
    connectItem("miRemoveDuplicateTiles", [this] { optimizeTilesClick(uint8_t(1u << toRemoveDuplicateTiles)); });
    connectItem("miRemoveUnusedTiles", [this] { optimizeTilesClick(uint8_t(1u << toRemoveUnusedTiles)); });
    connectItem("miOptimizeTiles", [this] {
        // All three bits together; optimizeTilesClick recognises this combination and refreshes
        // more of the window for it.
        optimizeTilesClick(uint8_t((1u << toRemoveDuplicateTiles) | (1u << toRemoveUnusedTiles) | (1u << toRemoveEmptyTiles)));
    });
    connectItem("miRenderTileMap", [this] { miRenderTileMapClick(); });
    connectItem("miDebugCheckTileMapConsistency", [this] { miDebugCheckTileMapConsistencyClick(); });
    connectItem("miTileMapingSettings", [this] { miTileMapingSettingsClick(); });
    connectItem("miConnectedTileMapProjects", [this] { miConnectedTileMapProjectsClick(); });
    connectItem("miLoadDependentTileMapProjects", [this] { miLoadDependentTileMapProjectsClick(); });
    connectItem("miTurnIntoNonTileMapProject", [this] { miTurnIntoNonTileMapProjectClick(); });
    connectItem("miImportTiles", [this] { miImportTilesClick(); });
    connectItem("miExportTiles", [this] { miExportTilesClick(); });
    connectItem("miTileMapDataExport", [this] { miTileMapDataExportClick(); });

    // One handler for both directions, told apart by the item.
    connectItem("shortCutNextTile", [] { TMouseWheelProcessing::switchBrushTile(1); });
    connectItem("shortCutPreviousTile", [] { TMouseWheelProcessing::switchBrushTile(-1); });
    connectItem("shortCutToggleTileMappingEditMode", [this] { shortCutToggleTileMappingEditModeClick(); });
    // A key press does not click the box, so the box is flipped first and the click handler is
    // then called by hand. With sync on, the box becomes unchecked, the handler reads "off", sees
    // that the engine differs and switches it.
    connectItem("shortCutTileMappingSyncMode", [this] {
        if (!tileMapProject())
            return;
        {
            const QSignalBlocker blocker(checkBoxTileMappingSyncMode);
            checkBoxTileMappingSyncMode->setChecked(!checkBoxTileMappingSyncMode->isChecked());
        }
        checkBoxTileMappingSyncModeClick();
    });
    // Follows the same pattern as the sync key: flip the box without signals, then let the click
    // handler carry its state to the engine.
    connectItem("shortCutTileMappingDuplicateMode", [this] {
        if (!tileMapProject())
            return;
        {
            const QSignalBlocker blocker(checkBoxTileMappingDuplicateMode);
            checkBoxTileMappingDuplicateMode->setChecked(!checkBoxTileMappingDuplicateMode->isChecked());
        }
        checkBoxTileMappingDuplicateModeClick();
    });
    // The lambdas keep just the pointer to the name, which stays valid because string literals
    // live as long as the program. The rollback value 0 is ignored when a name is given.
    for (const char *name : {"shortCutEnableEditModeAutoPlaceMatching", "shortCutTempEditModeAutoPlaceMatching",
                             "shortCutEnableEditModeDuplicateAndModify", "shortCutTempEditModeDuplicateAndModify"})
        connectItem(name, [this, name] { existingTilesEditModeShortcut(name, 0); });
    // The same wiring for the modes that apply when drawing creates new tiles.
    for (const char *name : {"shortCutEnableEditModeReuseMatchingTiles", "shortCutTempEditModeReuseMatchingTiles",
                             "shortCutEnableEditModeMergeNewTiles", "shortCutTempEditModeMergeNewTiles"})
        connectItem(name, [this, name] { newTilesEditModeShortcut(name, 0); });
    connectItem("shortCutCheckTileMapIntegrity", [this] { shortCutCheckTileMapIntegrityClick(); });
    connectItem("shortCutTileSelectionTool", [this] { shortCutTileSelectionToolClick(); });

    // The dialog's description is kept between uses; miImportTilesClick updates its folder after
    // each choice.
    openTileSheetDialog.title = tr("Import tiles");
    openTileSheetDialog.folder = appPresets.tileLibraryLoadFolder;
    if (TFileAccessorManager *manager = fileAccessorManager()) {
        // Only the formats a tile set can come from, all of them offered at first.
        openTileSheetDialog.filter = qtFileDialogFilter(manager->tileLibraryReadFileFilter());
        openTileSheetDialog.filterIndex = 2;
    }
    // The panel's hints need the shortcut names looked up; if the panel has not been built yet,
    // this call returns without doing anything.
    updateTileMappingHints();
    // Nothing to switch until a tile-map project is current.
    if (QAction *group = menuItem(QStringLiteral("shortCutsTileMapping")))
        group->setEnabled(false);
}

// --- menu --------------------------------------------------------------------------------------

void TMainForm::miTurnProjectIntoTileMapsClick()
{
    // The pointer is kept so that it can be compared with the current project after the dialog,
    // which may have left another project current.
    TProject *project = currentProject;
    if (!project || project->isTileMappingEnabled())
        return;
    StopBtnClick();
    // The three refusals come before any change to the project, so a refused command leaves its
    // data as it was: pattern drawing, stereo drawing, and layers whose palettes differ.
    if (project->isPatternDrawingEnabled()) {
        showErrorBox(keyText("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction"));
        return;
    }
    if (project->isStereoDrawingEnabled()) {
        showErrorBox(keyText("STRING_CONST.general.error.disableStereoDrawingBeforeUsingThisFunction"));
        return;
    }
    if (!project->getLayerStack().isLayerColorPalettesEqual()) {
        showErrorBox(keyText("STRING_CONST.tileMapping.error.singleColorPaletteRequires"));
        return;
    }
    endToolAction(*project);
    // Read before the settings dialog, because turning the project into a tile map can change the
    // very layer state the note is about.
    const bool opaqueLayerNote = !project->isAlphaEnabled() && project->getLayerStack().hasOpaqueLayer();
    if (editTileMapEngineSettings(*project, this) && currentProject == project) {
        // The tile-map items appear now: a hidden item would refuse the show command below.
        updateTileMappingMenus();
        triggerItem("miShowTilePaletteWindow");
        if (opaqueLayerNote)
            showNotification(keyText("STRING_CONST.tileMapping.info.opaqueLayerMadeTransparentAndBackgroundColorDefined"),
                             nkInfo, false, QString(), QString(), tileMappingNotificationTime);
    }
    // From here on the refresh runs even if the dialog was cancelled; it stops only when another
    // project has become current.
    updateProjectList();
    if (currentProject != project)
        return;
    processActiveFrameModification(*project);
    handleUiUpdateEvent(
        TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueDimensions, ueLayers, ueProjectAttributes, ueTileLibrary});
    // The project's window layout is applied only if a layout name has been set for tile-map
    // projects.
    if (TWindowLayoutManager *layouts = windowLayoutManager(); layouts && !layouts->tileMapProjectLayoutName().isEmpty())
        applyProjectWindowLayout(*project);
}

// With all numbers shown, choosing "all" again makes the new mode tidmNone, and the marks then
// move to the "no numbers" item.
void TMainForm::showTileNumbersClick(int32_t mode)
{
    TTileMapEngine *engine = currentEngine();
    if (!engine)
        return;
    TTileIndexDisplayMode newMode = TTileIndexDisplayMode(mode);
    // Choosing the shown mode again switches the numbers off.
    if (newMode != tidmNone && newMode == engine->showTileIndexesOnCanvas())
        newMode = tidmNone;
    engine->setShowTileIndexesOnCanvas(newMode);
    // Sets the marks for the whole group from the final mode, which may differ from the item that
    // was chosen.
    for (const TTileNumberItem &entry : tileNumberItems)
        checkItem(entry.name, entry.mode == newMode);
    // The numbers lie over the picture, so redrawing the overlays is enough and the frame itself
    // is left alone.
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->updateViews(vumOverlaysOnly);
}

// Takes one bit per optimisation and turns the bits into the set the broker expects. It refuses to
// run until the connected projects are loaded and sync mode is on.
void TMainForm::optimizeTilesClick(uint8_t optimization)
{
    TProject *project = tileMapProject();
    if (!project)
        return;
    TTileMapEngine *engine = project->tileMapEngine();
    if (!engine->isAllConnectedProjectsLoaded(false)) {
        showErrorBox(keyText(connectedProjectsNotLoaded));
        return;
    }
    if (!engine->syncModeEnabled()) {
        showErrorBox(keyText(syncModeRequired));
        return;
    }
    endToolAction(*project);
    TTileOptimization modes;
    // Tests the same bit positions that connectTileMapCommands sets. If the modes had the values
    // 0, 1 and 2, an argument of 5 would select the first and the third.
    for (TTileOptimizationMode mode : {toRemoveDuplicateTiles, toRemoveUnusedTiles, toRemoveEmptyTiles})
        if (optimization & (1u << mode))
            modes.include(mode);
    if (TTileMapOperationBroker *broker = tileMapOperationBroker())
        broker->optimize(*project, modes);
    // Compares the whole argument, not one bit, so the shortcut below applies only when removing
    // unused tiles is the single task.
    const bool onlyUnused = optimization == (1u << toRemoveUnusedTiles);
    const bool all = modes.contains(toRemoveDuplicateTiles) && modes.contains(toRemoveUnusedTiles) &&
                     modes.contains(toRemoveEmptyTiles);
    // Unused tiles do not appear in any map, so the picture stays the same and refreshing the tile
    // library is enough.
    if (onlyUnused) {
        handleUiUpdateEvent(TUiUpdateElementsSet{ueTileLibrary});
        return;
    }
    processActiveFrameModification(*project);
    if (all)
        handleUiUpdateEvent(
            TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueDimensions, ueProjectAttributes, ueTileLibrary});
    else
        handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueTileLibrary});
}

void TMainForm::miRenderTileMapClick()
{
    TProject *project = tileMapProject();
    if (!project)
        return;
    // The map is rendered first, then the change is announced, and the views are redrawn last so
    // that they show the new pixels.
    project->tileMapEngine()->renderMap(QString(), project->getActiveFrameIndex());
    processActiveFrameModification(*project);
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->updateViews(vumAll);
}

// Asks for confirmation only when the check is being switched on. If it is already on, the first
// condition is false and the question is skipped.
void TMainForm::miDebugCheckTileMapConsistencyClick()
{
    QAction *item = menuItem(QStringLiteral("miDebugCheckTileMapConsistency"));
    if (!appPresets.debugCheckTileMapConsistency &&
        messageDlg(keyText("STRING_CONST.debug.confirm.autoTileIntegrityCheck"), mtWarning, TMsgDlgButtons{mbYes, mbNo}) !=
            mrYes) {
        // The item's own toggle is taken back.
        if (item)
            item->setChecked(false);
        return;
    }
    // The preference is the real state, and the item's mark is set from it below whatever the
    // click did to the item.
    appPresets.debugCheckTileMapConsistency = !appPresets.debugCheckTileMapConsistency;
    if (item) {
        // An action has to be checkable before it can show a mark.
        item->setCheckable(true);
        item->setChecked(appPresets.debugCheckTileMapConsistency);
    }
}

void TMainForm::miTileMapingSettingsClick()
{
    TProject *project = tileMapProject();
    if (!project)
        return;
    // Settings can be edited only while the tiles and the picture are kept in step, so the command
    // stops before it touches a running tool action.
    if (!project->tileMapEngine()->syncModeEnabled()) {
        showErrorBox(keyText(syncModeRequired));
        return;
    }
    endToolAction(*project);
    // The answer is not used: the refresh below also covers a cancelled dialog.
    editTileMapEngineSettings(*project, this);
    updateProjectList();
    // The dialog is modal but can still leave another project current, and the refresh is meant
    // for this one.
    if (currentProject == project)
        handleUiUpdateEvent(
            TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueDimensions, ueProjectAttributes, ueTileLibrary});
}

void TMainForm::miConnectedTileMapProjectsClick()
{
    TProject *project = tileMapProject();
    if (!project)
        return;
    if (!project->tileMapEngine()->syncModeEnabled()) {
        showErrorBox(keyText(syncModeRequired));
        return;
    }
    // The connections may have changed, so the list of projects is refreshed first and the menus
    // after it, as the command for loading missing projects depends on them.
    editConnectedTileMapProjects(*project, this);
    updateProjectList();
    if (currentProject == project)
        updateTileMappingMenus();
}

void TMainForm::miLoadDependentTileMapProjectsClick()
{
    TProject *project = tileMapProject();
    if (!project)
        return;
    // Loading can open further projects, which is why the project list is refreshed next.
    project->tileMapEngine()->loadConnectedProjects();
    updateProjectList();
    // The item stays enabled only while a member is still missing.
    if (currentProject == project)
        updateTileMappingMenus();
}

// Removes the engine from the whole group of connected projects and not just from the current one.
// That is why it insists that the group is loaded and asks before it starts.
void TMainForm::miTurnIntoNonTileMapProjectClick()
{
    TProject *project = tileMapProject();
    if (!project)
        return;
    TTileMapEngine *engine = project->tileMapEngine();
    if (!engine->isAllConnectedProjectsLoaded(false)) {
        showErrorBox(keyText(connectedProjectsNotLoaded));
        return;
    }
    if (messageDlg(keyText("STRING_CONST.tileMapping.confirmation.turnIntoNormalProject"), mtConfirmation,
                   TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    endToolAction(*project);
    // A copy: the list belongs to an engine freed below.
    std::vector<TProject *> members = engine->connectedMapProjects().getProjects();
    // Cleared because the loop below frees the engine; nothing after this point may use it.
    engine = nullptr;
    for (TProject *member : members) {
        // The list can hold empty places, which are skipped.
        if (!member)
            continue;
        member->removeTileMapEngine();
        // Losing the engine changes the project, so it is marked as unsaved even if the user never
        // drew in it.
        member->setUnsavedChanges(true);
    }
    // The current project is normally a member and has then been handled in the loop. This covers
    // the case where it was not in the list, without removing an engine twice.
    if (project->tileMapEngine() || project->isTileMappingEnabled()) {
        project->removeTileMapEngine();
        project->setUnsavedChanges(true);
    }
    // Left until last, so that the window is set up again from a project that no longer has an
    // engine.
    switchProject(project, true);
}

void TMainForm::miImportTilesClick()
{
    TProject *project = tileMapProject();
    if (!project)
        return;
    if (!project->tileMapEngine()->syncModeEnabled()) {
        showErrorBox(keyText(syncModeRequired));
        return;
    }
    TFileDialogRequest request = openTileSheetDialog.request();
    // The current project is compared again because the file dialog can run for a long time; a
    // choice made for another project is dropped.
    if (dialogService().chooseFileName(request) && !request.fileName.isEmpty() && currentProject == project) {
        endToolAction(*project);
        // The folder is kept in the dialog's description and in the preferences, and the file name
        // is cleared, so the next import starts in the same folder with no file preselected.
        openTileSheetDialog.folder = QFileInfo(request.fileName).absolutePath();
        openTileSheetDialog.fileName.clear();
        appPresets.tileLibraryLoadFolder = openTileSheetDialog.folder;
        // The frame and the palettes are refreshed only after a completed import into the project
        // that is still current; a cancelled one leaves them alone.
        if (importTileLibraryWithDialog(*project, request.fileName, this) && currentProject == project) {
            processActiveFrameModification(*project);
            handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueColorPalettes, ueTileLibrary});
        }
    }
    // Runs on a cancelled choice too, since a dialog has been over the canvas either way.
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->cursorRefresh(false);
}

void TMainForm::miExportTilesClick()
{
    // The declaration in the condition limits the pointer to this one call; with tile mapping off
    // the command does nothing.
    if (TProject *project = tileMapProject())
        exportTileLibraryWithDialog(*project, this);
}

void TMainForm::miTileMapDataExportClick()
{
    // Uses the same guard as the tile export, so no dialog opens without a tile-map project.
    if (TProject *project = tileMapProject())
        exportTileMappingDataWithDialog(*project, this);
}

// --- options panel handlers --------------------------------------------------------------------

void TMainForm::buttonPlaceTilesClick()
{
    TProject *project = tileMapProject();
    if (!project) {
        // The click has already put the button down, so it is raised again when there is nothing
        // to switch.
        buttonPlaceTiles->setChecked(false);
        return;
    }
    endToolAction(*project);
    TTileMapEngine *engine = project->tileMapEngine();
    // Duplicate mode is reset only on a real change to placing. Clicking Place while it is already
    // active keeps the user's duplicate setting.
    if (engine->updateMode() != tmumPlaceTiles) {
        engine->setUpdateMode(tmumPlaceTiles);
        engine->setDuplicateModeEnabled(false);
        engine->forwardEditModeAttributes();
    }
    // Needed even when the mode did not change: clicking a checked button lifts it, and this puts
    // it down again from the engine's mode.
    updateTileMappingOptions();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueTileMappingEditOptions});
}

void TMainForm::buttonModifyTilesClick()
{
    TProject *project = tileMapProject();
    if (!project) {
        // Takes back the state the click gave the button, as in the handler for placing.
        buttonModifyTiles->setChecked(false);
        return;
    }
    TTileMapEngine *engine = project->tileMapEngine();
    // Entering this mode leaves the duplicate setting untouched; the panel just disables its box
    // while tiles are being modified.
    if (engine->updateMode() != tmumModifyTiles) {
        engine->setUpdateMode(tmumModifyTiles);
        engine->forwardEditModeAttributes();
    }
    // Also restores the button when the user clicks it while it is already down.
    updateTileMappingOptions();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueTileMappingEditOptions});
}

void TMainForm::checkBoxTileMappingDuplicateModeClick()
{
    TTileMapEngine *engine = currentEngine();
    if (!engine)
        return;
    // The box holds the wanted state already, set either by the click or by the shortcut that
    // flips it first.
    engine->setDuplicateModeEnabled(checkBoxTileMappingDuplicateMode->isChecked());
    engine->forwardEditModeAttributes();
}

// Serves both the mouse and the shortcut. The box says what is wanted, the broker performs the
// switch, and the panel is then read back from the engine.
void TMainForm::checkBoxTileMappingSyncModeClick()
{
    TProject *project = tileMapProject();
    if (!project)
        return;
    TTileMapEngine *engine = project->tileMapEngine();
    const bool enable = checkBoxTileMappingSyncMode->isChecked();
    // Nothing to do when the engine already agrees, so neither the warning nor the refresh is
    // triggered for an empty change.
    if (enable == engine->syncModeEnabled())
        return;
    if (!enable)
        showNotification(keyText("STRING_CONST.tileMapping.warning.syncModeDisabled"), nkWarning, false,
                         QStringLiteral("tileMapSyncModeDisabled"), QString(), tileMappingNotificationTime);
    if (TTileMapOperationBroker *broker = tileMapOperationBroker())
        broker->enableSyncMode(*project, enable);
    // Taken after the switch, so that the backup matches the frame as the new mode left it.
    project->backupActiveFrameData();
    engine->forwardEditModeAttributes();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueTileLibrary});
    // Also takes the box back when the engine refused the switch.
    updateTileMappingOptions();
    refreshMouseCursor();
}

void TMainForm::comboBoxTileMappingModifyEmptyTileModeChange()
{
    TTileMapEngine *engine = currentEngine();
    const int index = comboBoxTileMappingModifyEmptyTileMode->currentIndex();
    // An empty box reports -1, and the range test keeps that and other foreign values from being
    // cast into a mode.
    if (!engine || index < ntemCreateTiles || index > ntemReuseMatching)
        return;
    engine->setNewTilesEditMode(TNewTilesEditMode(index));
    // The engine is set first, since it is the engine's own attributes that are forwarded.
    engine->forwardEditModeAttributes();
}

void TMainForm::comboBoxTileMappingModifyExistingTileModeChange()
{
    TTileMapEngine *engine = currentEngine();
    const int index = comboBoxTileMappingModifyExistingTileMode->currentIndex();
    // The same range test as for the other box, here with the limits of the modes for existing
    // tiles.
    if (!engine || index < etemModify || index > etemDuplicateAndModify)
        return;
    engine->setExistingTilesEditMode(TExistingTilesEditMode(index));
    engine->forwardEditModeAttributes();
}

// --- shortcuts ---------------------------------------------------------------------------------

void TMainForm::shortCutToggleTileMappingEditModeClick()
{
    TTileMapEngine *engine = currentEngine();
    if (!engine)
        return;
    // A two-way switch: from placing it goes to modifying, and from any other mode, including the
    // one where both buttons are up, it goes to placing.
    engine->setUpdateMode(engine->updateMode() == tmumPlaceTiles ? tmumModifyTiles : tmumPlaceTiles);
    updateTileMappingOptions();
}

// Works in two ways. With a name it switches to the mode that shortcut stands for; with a null
// name it is the callback of a held key and restores the mode passed as rollback.
void TMainForm::existingTilesEditModeShortcut(const char *sender, int32_t rollbackMode)
{
    TTileMapEngine *engine = currentEngine();
    if (!engine)
        return;
    engine->setUpdateMode(tmumModifyTiles);
    if (sender) {
        const TExistingTilesEditMode wanted =
            isOneOf(sender, "shortCutEnableEditModeDuplicateAndModify", "shortCutTempEditModeDuplicateAndModify")
                ? etemDuplicateAndModify
                : etemAutoPlaceMatching;
        // Choosing the mode that is already active returns to plain modifying, so the same key
        // switches it on and off.
        if (engine->existingTilesEditMode() == wanted) {
            engine->setExistingTilesEditMode(etemModify);
        } else {
            // The prefix is 20 characters long, so this picks out the held-key variants; the
            // "Enable" names differ from it after "shortCut" and stay in force.
            if (std::strncmp(sender, "shortCutTempEditMode", 20) == 0) {
                // Must be read before the new mode is set below, or the rollback would restore the
                // temporary mode. From plain modifying, holding the duplicate key stores
                // etemModify, switches to etemDuplicateAndModify, and the callback later brings
                // etemModify back.
                const int32_t previous = engine->existingTilesEditMode();
                FTemporaryShortcutProcessor->activate(
                    actionShortCut(menuItem(QString::fromLatin1(sender))),
                    [this, previous](void *) { existingTilesEditModeShortcut(nullptr, previous); },
                    false, nullptr);
            }
            engine->setExistingTilesEditMode(wanted);
        }
    } else if (rollbackMode >= etemModify && rollbackMode <= etemDuplicateAndModify) {
        // A rollback value outside the enumeration is ignored and leaves the mode unchanged.
        engine->setExistingTilesEditMode(TExistingTilesEditMode(rollbackMode));
    }
    // Refreshes the panel as part of the menus, so the boxes also show a mode that was changed by
    // key.
    updateTileMappingMenus();
}

// The counterpart of existingTilesEditModeShortcut for drawing on empty tiles. Its neutral mode is
// ntemCreateTiles, to which a second press of the same key returns.
void TMainForm::newTilesEditModeShortcut(const char *sender, int32_t rollbackMode)
{
    TTileMapEngine *engine = currentEngine();
    if (!engine)
        return;
    engine->setUpdateMode(tmumModifyTiles);
    if (sender) {
        // Names other than the two for reusing tiles mean merging, so a newly wired shortcut needs
        // its own case here.
        const TNewTilesEditMode wanted =
            isOneOf(sender, "shortCutEnableEditModeReuseMatchingTiles", "shortCutTempEditModeReuseMatchingTiles")
                ? ntemReuseMatching
                : ntemMergeNewTiles;
        if (engine->newTilesEditMode() == wanted) {
            engine->setNewTilesEditMode(ntemCreateTiles);
        } else {
            if (std::strncmp(sender, "shortCutTempEditMode", 20) == 0) {
                // Captured by value, because the callback runs after this call has ended.
                const int32_t previous = engine->newTilesEditMode();
                FTemporaryShortcutProcessor->activate(
                    actionShortCut(menuItem(QString::fromLatin1(sender))),
                    [this, previous](void *) { newTilesEditModeShortcut(nullptr, previous); },
                    false, nullptr);
            }
            // Set for both kinds of key; the held-key variant differs only in having registered
            // its way back first.
            engine->setNewTilesEditMode(wanted);
        }
    } else if (rollbackMode >= ntemCreateTiles && rollbackMode <= ntemReuseMatching) {
        engine->setNewTilesEditMode(TNewTilesEditMode(rollbackMode));
    }
    updateTileMappingMenus();
}

void TMainForm::shortCutCheckTileMapIntegrityClick()
{
    TTileMapEngine *engine = currentEngine();
    if (!engine)
        return;
    if (!engine->syncModeEnabled()) {
        showErrorBox(keyText(syncModeRequired));
        return;
    }
    // An empty result means that nothing was found; otherwise the returned text is itself the
    // message to show.
    const QString result = engine->checkIntegrity();
    if (!result.isEmpty())
        showErrorBox(result);
    else
        messageDlg(keyText("STRING_CONST.tileMapping.info.integrityCheckPassed"), mtInformation, TMsgDlgButtons{mbOK});
}

// One key goes to the tile selection tool and back again, depending on which tool is active when
// it is pressed.
void TMainForm::shortCutTileSelectionToolClick()
{
    TToolManager *tools = toolManager();
    if (!currentProject || !tools)
        return;
    TCanvasTool *active = tools->getActiveTool(false);
    if (active && active->getId() == tlTileSelection) {
        tools->gotoPreviousTool();
        // Going back happens in the tool manager, so the toolbox has to be told which button to
        // highlight. The tool is asked for again because the one fetched above is the tool just
        // left.
        if (TCanvasTool *tool = tools->getActiveTool(true))
            toolbox->updateSelectedToolIndication(tool->getId());
    } else {
        // Selecting goes through the toolbox, so this branch needs no separate update of the
        // highlighted button.
        toolbox->selectTool(tlTileSelection);
    }
}
