/*
 * Runs a modal dialog that creates a tile map project matching an existing one in tile size,
 * mirroring, palette, transparency and settings, while the user picks the map size, map count and
 * title. createNewConnectedTileMapProject sets baseProject before exec, because FormShow,
 * isInputValid and btnOkClick read it. Edits to the spin boxes pass through updateOkButton, so the
 * OK button's enabled state carries the validity that btnOkClick relies on. The result travels
 * back through newProject and counts only when the modal result is mrOk.
 */
#include "tilemap/ui/DlgCreateNewConnectedTileMapProject.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"

namespace {
// Serves both as the upper bound of the size fields, in tiles, and as the limit on tiles times
// tile size in isInputValid.
constexpr int32_t maxCanvasSize = 32768;
// Exclusive bound: the largest accepted count is 9999.
constexpr int32_t frameLimit = 10000;
} // namespace

TDlgCreateNewConnectedTileMapProject::TDlgCreateNewConnectedTileMapProject(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgCreateNewConnectedTileMapProject"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("New connected project"));

    // The signal is connected after the range and value are set, so updateOkButton can't run while
    // btnOk has not been created yet.
    const auto makeSpin = [this](const char *name, int32_t maximum, int32_t value) {
        auto *spin = new QSpinBox(this);
        spin->setObjectName(QLatin1String(name));
        spin->setRange(1, maximum);
        spin->setValue(value);
        connect(spin, &QSpinBox::valueChanged, this, [this](int) { updateOkButton(); });
        return spin;
    };
    labelProjectWidth = new QLabel(QStringLiteral("Map width (tiles):"), this);
    labelProjectWidth->setObjectName(QStringLiteral("labelProjectWidth"));
    spinEditMapWidth = makeSpin("spinEditMapWidth", maxCanvasSize, 300);
    labelProjectHeight = new QLabel(QStringLiteral("Map height (tiles):"), this);
    labelProjectHeight->setObjectName(QStringLiteral("labelProjectHeight"));
    spinEditMapHeight = makeSpin("spinEditMapHeight", maxCanvasSize, 300);
    labelFrames = new QLabel(QStringLiteral("Maps:"), this);
    labelFrames->setObjectName(QStringLiteral("labelFrames"));
    spinEditFrameCount = makeSpin("spinEditFrameCount", frameLimit - 1, 1);
    editProjectName = new QLineEdit(this);
    editProjectName->setObjectName(QStringLiteral("editProjectName"));
    editProjectName->setPlaceholderText(QStringLiteral("Project Name"));
    bvl1 = new QFrame(this);
    bvl1->setObjectName(QStringLiteral("bvl1"));
    bvl1->setFrameShape(QFrame::HLine);
    bvl1->setFrameShadow(QFrame::Sunken);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TDlgCreateNewConnectedTileMapProject::btnOkClick);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *grid = new QGridLayout;
    grid->addWidget(labelProjectWidth, 0, 0);
    grid->addWidget(spinEditMapWidth, 0, 1);
    grid->addWidget(labelProjectHeight, 1, 0);
    grid->addWidget(spinEditMapHeight, 1, 1);
    grid->addWidget(labelFrames, 2, 0);
    grid->addWidget(spinEditFrameCount, 2, 1);
    grid->addWidget(editProjectName, 3, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(bvl1);
    layout->addLayout(buttons);
    // Holds the window at the layout's size hint, so the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgCreateNewConnectedTileMapProject::~TDlgCreateNewConnectedTileMapProject() = default;

void TDlgCreateNewConnectedTileMapProject::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; running FormShow for them would overwrite a title the user has already typed.
    if (!event->spontaneous())
        FormShow();
}

void TDlgCreateNewConnectedTileMapProject::FormShow()
{
    loadFromRegistry(QString());
    const QString baseName = baseProject ? QFileInfo(baseProject->fileName()).completeBaseName() : QString();
    // With a base file "maps/world.x" and a counter of 3, the title is "world - ", the translated
    // text and " 3". Only the last suffix is dropped, so "a.b.c" gives "a.b".
    editProjectName->setText(baseName + QStringLiteral(" - ") + getTextValue(QStringLiteral("STRING_CONST.UNTITLED")) +
                             QLatin1Char(' ') + QString::number(TProject::untitledProjectCounter()));
    // Needed even if no field changed: a spin box emits valueChanged only for a new value, and
    // baseProject was not yet set during construction.
    updateOkButton();
}

void TDlgCreateNewConnectedTileMapProject::FormClose()
{
    storeToRegistry(QString());
    TBaseForm::FormClose();
}

// False without a base project or its engine, since the tile size is then unknown. With 8-pixel
// tiles, 4096 tiles pass (32768) and 4097 fail (32776).
bool TDlgCreateNewConnectedTileMapProject::isInputValid() const
{
    TTileMapEngine *engine = baseProject ? baseProject->tileMapEngine() : nullptr;
    if (!engine)
        return false;
    // The product is formed in 64 bits because 32768 tiles of 65536 pixels would already overflow
    // a 32-bit integer.
    return int64_t(spinEditMapWidth->value()) * engine->tileWidth() <= maxCanvasSize &&
           int64_t(spinEditMapHeight->value()) * engine->tileHeight() <= maxCanvasSize &&
           spinEditFrameCount->value() < frameLimit;
}

void TDlgCreateNewConnectedTileMapProject::updateOkButton()
{
    btnOk->setEnabled(isInputValid());
}

void TDlgCreateNewConnectedTileMapProject::btnOkClick()
{
    // Commits text still being edited, so the check and the preset below use what the fields hold
    // now; the button state is then recomputed from those values.
    spinEditMapWidth->interpretText();
    spinEditMapHeight->interpretText();
    spinEditFrameCount->interpretText();
    updateOkButton();
    if (!btnOk->isEnabled() || !projectManager())
        return;
    // An enabled button implies that isInputValid found both baseProject and its engine, so
    // neither is tested again. The library may still be null, which gives background index 0 and
    // no mirroring.
    TTileMapEngine &engine = *baseProject->tileMapEngine();
    ITileLibrary *library = engine.getTileLibrary();
    TProjectPreset preset;
    preset.projectType = ptTileMap;
    if (baseProject->isAlphaEnabled()) {
        preset.transparencyPresetMode = tpmAlpha;
        preset.backgroundPresetMode = bpmGivenIndex;
        preset.backgroundColorIndex = library ? library->getBackgroundColor() : 0;
    } else {
        preset.transparencyPresetMode = tpmGivenIndex;
        preset.transparencyColorIndex = baseProject->transparentColorIndex();
    }
    preset.title = editProjectName->text();
    preset.canvasWidth = spinEditMapWidth->value();
    preset.canvasHeight = spinEditMapHeight->value();
    preset.frameCount = spinEditFrameCount->value();
    preset.tileWidth = engine.tileWidth();
    preset.tileHeight = engine.tileHeight();
    preset.tileMirrorX = library && library->getAllowMirrorX();
    preset.tileMirrorY = library && library->getAllowMirrorY();
    // Without a selected indexed-colour plane, the preset keeps the palette it was constructed
    // with.
    if (TFrame *frame = baseProject->getSelectedFramePlane(fctIndexedColor))
        preset.paletteData = *frame->getRgbTablePtr();
    // The base project's settings are a template: configuring writes into the object it is given.
    TProjectSettings settings;
    settings.assign(*baseProject->projectSettings(), false);
    preset.channelBitDepthSettings = settings.channels();

    TProject *created = projectManager()->createNewProject();
    // configure runs only if a project was created. Failure of either step reports an error and
    // closes the dialog as cancelled, so the caller receives null.
    if (!created || !projectManager()->configure(created, preset, settings)) {
        // No half-made project stays open where it could be saved or connected by mistake.
        if (created)
            projectManager()->deleteProject(created);
        newProject = nullptr;
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        setModalResult(mrCancel);
        return;
    }
    // Advanced only on success, so a cancelled or failed attempt leaves the number free for the
    // next suggested title.
    TProject::setUntitledProjectCounter(TProject::untitledProjectCounter() + 1);
    const QString baseFile = baseProject->fileName();
    // Puts the new name in the base project's folder: "maps/world.x" with title "Town" gives
    // "maps/Town". With no slash, lastIndexOf returns -1, the prefix is empty and the title stands
    // alone.
    created->setFileName(baseFile.left(baseFile.lastIndexOf(QLatin1Char('/')) + 1) + preset.title);
    newProject = created;
    setModalResult(mrOk);
}

// Returns null unless the dialog ended with mrOk. The project comes from projectManager, not from
// the dialog, which is destroyed on return.
TProject *createNewConnectedTileMapProject(TProject &project, QWidget *parent)
{
    TDlgCreateNewConnectedTileMapProject dialog(parent);
    dialog.baseProject = &project;
    return dialog.exec() == mrOk ? dialog.newProject : nullptr;
}
