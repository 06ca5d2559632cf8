/*
 * Edits the tile-mapping settings of a tile-map project, or turns another project into one.
 * Showing the dialog loads the controls from the engine's tile library if there is one, else from
 * the project's own colours. OK takes the same fork again: it either writes into the library or
 * enlarges and converts the project. The colour index of tile 0 lives in a field instead of a
 * control, and the swatch, number and warning are redrawn from it. The project pointer must be set
 * before the dialog is shown, because loading happens in the show event.
 */
#include "tilemap/ui/DlgTileMapEngineSettings.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <new>
#include <utility>
#include <vector>

#include "canvas/CanvasDrawingFramework.h"
#include "commands/ProcessingUtil.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "fileio/ProjectManager.h"
#include "history/OperationHistory.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"

namespace {

constexpr int32_t warningIconIndex = 9;

// Gives null when the project has no indexed plane for that frame, so callers test the result
// before they read colours from it.
const TRGBTable8 *colorTableOf(TProject &project, int32_t frameIndex)
{
    TFrame *frame = project.getFramePlane(frameIndex, fctIndexedColor);
    return frame ? frame->getRgbTablePtr() : nullptr;
}

} // namespace

TDlgTileMapEngineSettings::TDlgTileMapEngineSettings(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgTileMapEngineSettings"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Tile mapping settings"));

    lblTileWidth = new QLabel(QStringLiteral("Tile width:"), this);
    lblTileWidth->setObjectName(QStringLiteral("lblTileWidth"));
    lblTileHeight = new QLabel(QStringLiteral("Tile height:"), this);
    lblTileHeight->setObjectName(QStringLiteral("lblTileHeight"));
    spinTileWidth = new QSpinBox(this);
    spinTileWidth->setObjectName(QStringLiteral("spinTileWidth"));
    // The lower bound matters beyond the user interface: convertIntoTileMapProject takes the
    // canvas size modulo these values, so neither may ever be zero.
    spinTileWidth->setRange(4, 256);
    spinTileWidth->setValue(16);
    spinTileHeight = new QSpinBox(this);
    spinTileHeight->setObjectName(QStringLiteral("spinTileHeight"));
    spinTileHeight->setRange(4, 256);
    spinTileHeight->setValue(16);

    GroupBox1 = new QGroupBox(QStringLiteral("Match mirrored tiles"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    CheckBoxMirrorX = new QCheckBox(QStringLiteral("Mirrored along X"), GroupBox1);
    CheckBoxMirrorX->setObjectName(QStringLiteral("CheckBoxMirrorX"));
    CheckBoxMirrorY = new QCheckBox(QStringLiteral("Mirrored along Y"), GroupBox1);
    CheckBoxMirrorY->setObjectName(QStringLiteral("CheckBoxMirrorY"));
    auto *mirrorLayout = new QVBoxLayout(GroupBox1);
    mirrorLayout->addWidget(CheckBoxMirrorX);
    mirrorLayout->addWidget(CheckBoxMirrorY);

    label2 = new QLabel(QStringLiteral("Colour of tile 0:"), this);
    label2->setObjectName(QStringLiteral("label2"));
    ShapeTransparentColor = new QFrame(this);
    ShapeTransparentColor->setObjectName(QStringLiteral("ShapeTransparentColor"));
    ShapeTransparentColor->setFrameShape(QFrame::Box);
    ShapeTransparentColor->setFixedSize(32, 20);
    ShapeTransparentColor->setAutoFillBackground(true);
    ShapeTransparentColor->setCursor(Qt::PointingHandCursor);
    // A QFrame has no clicked signal, so the swatch's mouse events are caught in eventFilter.
    ShapeTransparentColor->installEventFilter(this);
    labelTransparentColorIndex = new QLabel(this);
    labelTransparentColorIndex->setObjectName(QStringLiteral("labelTransparentColorIndex"));
    imageWarning = new QLabel(this);
    imageWarning->setObjectName(QStringLiteral("imageWarning"));
    imageWarning->setToolTip(QStringLiteral("Choose a colour entry that is white: otherwise the edges of objects "
                                            "flicker."));
    // Stays hidden until showTile0Color has a project and a colour index to judge.
    imageWarning->setVisible(false);
    if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerSingle13x13)
        imageWarning->setPixmap(resources->iconHandlerSingle13x13->pixmap(warningIconIndex));
    else
        imageWarning->setText(QStringLiteral("!"));

    bevel2 = new QFrame(this);
    bevel2->setObjectName(QStringLiteral("bevel2"));
    bevel2->setFrameShape(QFrame::HLine);
    bevel2->setFrameShadow(QFrame::Sunken);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TDlgTileMapEngineSettings::btnOkClick);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *grid = new QGridLayout;
    grid->addWidget(lblTileWidth, 0, 0);
    grid->addWidget(spinTileWidth, 0, 1);
    grid->addWidget(lblTileHeight, 1, 0);
    grid->addWidget(spinTileHeight, 1, 1);
    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(label2);
    colorRow->addWidget(ShapeTransparentColor);
    colorRow->addWidget(labelTransparentColorIndex);
    colorRow->addWidget(imageWarning);
    colorRow->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(GroupBox1);
    layout->addLayout(colorRow);
    layout->addWidget(bevel2);
    layout->addLayout(buttons);
    // The window follows the layout's size hint and cannot be resized by hand, so it refits itself
    // when the warning appears or goes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgTileMapEngineSettings::~TDlgTileMapEngineSettings() = default;

void TDlgTileMapEngineSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Loading again on those would throw away what the user has entered.
    if (!event->spontaneous())
        FormShow();
}

void TDlgTileMapEngineSettings::FormShow()
{
    if (!project)
        return;
    TTileMapEngine *engine = project->tileMapEngine();
    // The same test as in btnOkClick: both must agree on whether the project already has tiles, or
    // the controls would show one case and OK would carry out the other.
    if (project->projectType == ptTileMap && engine && engine->getTileLibrary()) {
        // The library already holds tiles of this size, so the size is only displayed.
        spinTileWidth->setEnabled(false);
        spinTileHeight->setEnabled(false);
        spinTileWidth->setValue(engine->tileWidth());
        spinTileHeight->setValue(engine->tileHeight());
        CheckBoxMirrorX->setChecked(engine->getTileLibrary()->getAllowMirrorX());
        CheckBoxMirrorY->setChecked(engine->getTileLibrary()->getAllowMirrorY());
        FTile0Color = engine->getTileLibrary()->getBackgroundColor();
    } else {
        spinTileWidth->setEnabled(true);
        spinTileHeight->setEnabled(true);
        FTile0Color = project->transparentColorIndex();
        // A negative index names no palette entry, so a start value is looked for. With alpha and
        // a colour table it is the entry closest to white, since showTile0Color warns about
        // entries that are not white in alpha projects. Otherwise the layer stack's background
        // index is taken.
        if (FTile0Color < 0) {
            const TRGBTable8 *table = colorTableOf(*project, 1);
            if (project->isAlphaEnabled() && table) {
                TColorTable colors;
                colors.setPalette(table);
                FTile0Color = colors.findBestMatchFromTail(255, 255, 255);
            } else {
                FTile0Color = project->getLayerStack().backgroundColorIndex;
            }
        }
    }
    // The index is later narrowed to uint8_t for the library, so it must lie in 0..255; a -1 left
    // over from above becomes 0.
    FTile0Color = std::clamp(FTile0Color, 0, 255);
    // Taken after the clamp, so that a later difference between the two fields comes from a new
    // choice and not from the correction.
    FInitialTile0Color = FTile0Color;
    showTile0Color();
}

void TDlgTileMapEngineSettings::showTile0Color()
{
    if (!project)
        return;
    // The colour is read from the active frame's table, so the swatch shows the index as that
    // frame paints it. Without a table only the number can be shown.
    if (const TRGBTable8 *table = colorTableOf(*project, project->getActiveFrameIndex()))
        TColorDialogUtil::printColorIndexed(ShapeTransparentColor, labelTransparentColorIndex, *table, FTile0Color);
    else
        labelTransparentColorIndex->setText(QString::number(FTile0Color));
    // Evaluated on each redraw, because the warning depends on the chosen index as well as on the
    // project's alpha setting.
    imageWarning->setVisible(project->isAlphaEnabled() &&
                             !project->getLayerStack().isColorIndexWhiteOnActiveLayer(FTile0Color));
}

bool TDlgTileMapEngineSettings::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on the swatch is consumed; other events go on to the base class.
    if (watched == ShapeTransparentColor && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        ShapeTransparentColorMouseUp();
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgTileMapEngineSettings::ShapeTransparentColorMouseUp()
{
    if (!project)
        return;
    if (const TRGBTable8 *table = colorTableOf(*project, project->getActiveFrameIndex())) {
        // The palette choice works on a local copy, so FTile0Color keeps its value when no entry
        // is chosen.
        int32_t index = FTile0Color;
        if (TColorDialogUtil::selectColorPaletteEntry(ShapeTransparentColor, *table, index))
            FTile0Color = index;
    }
    showTile0Color();
}

void TDlgTileMapEngineSettings::setTile0Color(int32_t colorIndex)
{
    // Out-of-range input is pulled to the nearest end: 300 becomes 255 and -5 becomes 0.
    FTile0Color = std::clamp(colorIndex, 0, 255);
    showTile0Color();
}

// Needs a project whose engine has a tile library, as both are dereferenced unchecked; btnOkClick
// tests for them before it calls this.
void TDlgTileMapEngineSettings::applyTileMapSettings()
{
    TTileMapEngine &engine = *project->tileMapEngine();
    ITileLibrary &library = *engine.getTileLibrary();
    library.setAllowMirrorX(CheckBoxMirrorX->isChecked());
    library.setAllowMirrorY(CheckBoxMirrorY->isChecked());
    library.setBackgroundColor(uint8_t(FTile0Color));
    // Connected projects share the library and so its background colour. With alpha, the layers of
    // each listed project therefore get the same transparent index.
    if (project->isAlphaEnabled()) {
        for (TProject *member : engine.connectedMapProjects().getProjects())
            member->getLayerStack().setTransparentColor(FTile0Color);
        // The own project even when the list does not name it yet.
        project->getLayerStack().setTransparentColor(FTile0Color);
    }
    // Rendering and marking come after the setters, so both work with the new mirror flags and
    // background colour.
    engine.renderMaps(true);
    library.markAmbiguousTiles();
}

// Works in stages: enlarge the canvas to whole tiles, adjust the layers, have the project manager
// build the engine, then clear the history. Whatever a stage changes is remembered beforehand, so
// that a failure can give back the size, redo steps, project type, background mode and transparent
// colours.
bool TDlgTileMapEngineSettings::convertIntoTileMapProject()
{
    const int32_t w = project->getWidth(false);
    const int32_t h = project->getHeight(false);
    const int32_t tw = spinTileWidth->value();
    const int32_t th = spinTileHeight->value();
    // The pixels missing to the next whole tile, or 0 if the side already fits. With w = 100 and
    // tw = 16 the remainder is 4, so dx = 12 and the canvas grows to 112, which is 7 tiles.
    const int32_t dx = w % tw != 0 ? tw - w % tw : 0;
    const int32_t dy = h % th != 0 ? th - h % th : 0;
    TOperationHistory *history = project->operationHistory();
    // Used after the enlargement and again after its rollback, since both change the canvas
    // dimensions that the rest of the interface shows.
    const auto showCanvasChange = [] {
        dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(
            TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueDimensions, ueAnimationSettings, uePixelSelectionChanged,
                                 ueColorPalettes, ueProjectAttributes, ueTileLibrary}));
        if (TDrawingFramework *framework = canvasDrawingFramework())
            framework->rearrangeDrawingAreas();
    };
    // The enlargement is recorded in a bracket of its own: when the conversion fails afterwards,
    // the bracket is rolled back and the project has its old size and its steps again.
    bool enlarged = false;
    // Opening the bracket drops the redo steps: they wait aside until the conversion is done, and
    // come back when it fails.
    TOperationHistory::TSetAsideSteps redoSteps;
    if (dx != 0 || dy != 0) {
        // The project must not be converted at a size that is not whole tiles.
        history->closeCombinedOperation();
        // Has to happen before the next line, which would drop these steps.
        redoSteps = history->setRedoOperationsAside();
        // The result is kept because the rollback and the close further down may only run for a
        // bracket that was opened here.
        enlarged = history->openCombinedOperation();
        // Passed to resize, which can report through it that the user has already seen a message;
        // the general one is then left out.
        bool failureShown = false;
        bool resized = false;
        try {
            resized = TProcessingUtil::resize(*project, w + dx, h + dy, TScaling::rsmTopLeft, smNone, false,
                                              project->transparentColorIndex(), true, &failureShown);
        } catch (const std::bad_alloc &) {
            resized = false;
        }
        // Running out of memory is handled like a refused resize. The bracket is rolled back first
        // and the redo steps return afterwards, onto a history that is back in its earlier state.
        if (!resized) {
            if (enlarged)
                history->rollbackCombinedOperation();
            history->putBackRedoOperations(std::move(redoSteps));
            project->backupActiveFrameData();
            if (!failureShown)
                messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
            return false;
        }
        showCanvasChange();
    }

    TProjectPreset preset;
    preset.tileWidth = tw;
    preset.tileHeight = th;
    preset.tileMirrorX = CheckBoxMirrorX->isChecked();
    preset.tileMirrorY = CheckBoxMirrorY->isChecked();
    preset.backgroundColorIndex = FTile0Color;
    TProjectLayerStack &stack = project->getLayerStack();
    // What the conversion changes outside the engine, to give back when it fails.
    const TLayerBackgroundMode previousBackground = stack.backGroundMode;
    // Kept layer by layer, because the layers may have different colours while the stack call
    // below is given a single one for them.
    std::vector<std::pair<TProjectLayer *, int32_t>> previousTransparentColors;
    for (const auto &layer : stack.layers())
        previousTransparentColors.emplace_back(layer.get(), layer->transparentColor());
    // Must be read before initTileMapProject runs, as the type is one of the things to restore.
    const TProjectType previousType = project->projectType;
    bool converted = false;
    try {
        if (!project->isAlphaEnabled() && stack.hasOpaqueLayer())
            stack.backGroundMode = lbmPaletteIndex;
        stack.setTransparentColor(FTile0Color);
        // True only if there is a project manager, it reports success and the project really has
        // an engine afterwards. btnOkClick relies on the last part when it uses the engine without
        // another test.
        converted = projectManager() && projectManager()->initTileMapProject(project, preset, true) &&
                    project->tileMapEngine();
        // The maps were cut from the canvas: rendered back, they give the same pixels.
        if (converted)
            project->tileMapEngine()->renderMaps(true);
    } catch (const std::bad_alloc &) {
        converted = false;
    }
    if (!converted) {
        // Not a tile map after all: the project keeps its type rather than claiming maps it lacks,
        // its layers their settings, and it loses the engine made for it. Its history knows
        // nothing of the engine and stays.
        project->projectType = previousType;
        if (project->tileMapEngine())
            project->removeTileMapEngine();
        // Set once more after the removal, so that the old type stands whatever
        // removeTileMapEngine does to it.
        project->projectType = previousType;
        stack.backGroundMode = previousBackground;
        for (const auto &[layer, color] : previousTransparentColors)
            layer->setTransparentColor(color);
        // Only an enlarged canvas has to shrink again and be announced; if the size already
        // fitted, the dimensions never changed.
        if (enlarged) {
            history->rollbackCombinedOperation();
            showCanvasChange();
        }
        // Without an enlargement nothing was set aside, and redoSteps is still empty here.
        history->putBackRedoOperations(std::move(redoSteps));
        project->backupActiveFrameData();
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return false;
    }
    // On success the bracket is closed normally, so none is left open when the history is cleared.
    if (enlarged)
        history->closeCombinedOperation();
    // The conversion cannot be undone: the earlier steps know nothing of tiles.
    history->clear();
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueSnapGridSettings}));
    return true;
}

// Each early return leaves the modal result unset, so the dialog stays open with the user's input.
void TDlgTileMapEngineSettings::btnOkClick()
{
    if (!project)
        return;
    TTileMapEngine *engine = project->tileMapEngine();
    if (project->projectType == ptTileMap && engine && engine->getTileLibrary()) {
        // Any answer other than Yes, closing the message included, goes back to the dialog with
        // nothing changed.
        if (!engine->isAllConnectedProjectsLoaded(false) &&
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.tileMapping.confirm.connectedProjectsNotLoaded")),
                       mtError, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
            return;
        // Compares the engine's present flags with the boxes, so it must come before
        // applyTileMapSettings overwrites those flags. The message only informs: switching a
        // mirror direction off goes ahead, and switching one on shows nothing.
        if ((engine->isAllowMirrorX() && !CheckBoxMirrorX->isChecked()) ||
            (engine->isAllowMirrorY() && !CheckBoxMirrorY->isChecked()))
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.tileMapping.info.mirrorDisabledRepairNeeded")),
                       mtInformation, TMsgDlgButtons{mbOK});
        applyTileMapSettings();
    } else {
        // The user has already been told about the failure, so no further message is needed here.
        if (!convertIntoTileMapProject())
            return;
        // The conversion made a new engine; the pointer fetched at the top may be null or out of
        // date.
        engine = project->tileMapEngine();
    }
    engine->setUnsavedChangesToAllProjects();
    setModalResult(mrOk);
}

void TDlgTileMapEngineSettings::keyPressEvent(QKeyEvent *event)
{
    // Enter acts as OK wherever the event reaches the dialog. It is not passed on to the base
    // class, so one key press cannot be handled twice.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btnOkClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editTileMapEngineSettings(TProject &project, QWidget *parent)
{
    TDlgTileMapEngineSettings dialog(parent);
    // Must be set before exec, which shows the dialog and so triggers FormShow.
    dialog.project = &project;
    return dialog.exec() == mrOk;
}
