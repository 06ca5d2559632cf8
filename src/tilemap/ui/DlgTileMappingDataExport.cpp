/*
 * Gathers the settings for exporting a tile library with its maps and starts the export. Showing
 * the dialog fills the controls from the settings the engine keeps; an embedded frame looks after
 * the part specific to the library. Export checks the input, translates the combo positions back
 * into file type ids, stores everything in the engine and runs exportAll, closing the dialog only
 * if no error text comes back. Combo entries and the manager's accessor lists are matched by
 * position, so their order must agree. The project pointer has to be set before showing.
 */
#include "tilemap/ui/DlgTileMappingDataExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "project/Project.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapExport.h"
#include "tilemap/ui/FrameExportTileLibrarySettings.h"

namespace {

// The descriptions of a "description|mask|description|mask" filter, one per format, in order.
void fillFilterComboBox(QComboBox *combo, const QString &filter)
{
    // The combos are filled each time the dialog is shown, so old entries have to go first.
    combo->clear();
    const QStringList fields = filter.split(QLatin1Char('|'));
    // Steps over pairs: "A|*.a|B|*.b" splits into four fields and gives item A with data *.a and
    // item B with data *.b. The bound i + 1 ignores a last description without a mask, and an
    // empty filter, which splits into one empty field, adds nothing.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        combo->addItem(fields[i], fields[i + 1]);
}

// Programs run on this system are files with the execute permission; there are no program
// extensions to go by.
bool isExecutableFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // Directories usually carry the execute permission too, so the isFile test is needed to keep
    // them out.
    return info.isFile() && info.isExecutable();
}

} // namespace

TDlgTileMappingDataExport::TDlgTileMappingDataExport(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgTileMappingDataExport"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Export tile-map data"));

    Label1 = new QLabel(QStringLiteral("Tile library file type:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    comboboxTileLibraryFileType = new QComboBox(this);
    comboboxTileLibraryFileType->setObjectName(QStringLiteral("comboboxTileLibraryFileType"));
    Label2 = new QLabel(QStringLiteral("Tile map file type:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    comboboxTileMapFileType = new QComboBox(this);
    comboboxTileMapFileType->setObjectName(QStringLiteral("comboboxTileMapFileType"));
    panelTileLibrarySettings = new QWidget(this);
    panelTileLibrarySettings->setObjectName(QStringLiteral("panelTileLibrarySettings"));
    // Only created here; it gets its project in FormShow, because the caller sets the pointer
    // after construction.
    FFrameExportTileLibrarySettings = new TFrameExportTileLibrarySettings(panelTileLibrarySettings);
    auto *panelLayout = new QVBoxLayout(panelTileLibrarySettings);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(FFrameExportTileLibrarySettings, 0, Qt::AlignTop);
    checkBoxExportConnectedProjects = new QCheckBox(QStringLiteral("Export the maps of the connected projects"), this);
    checkBoxExportConnectedProjects->setObjectName(QStringLiteral("checkBoxExportConnectedProjects"));
    Label3 = new QLabel(QStringLiteral("Destination folder:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    editDestinationDirectory = new QLineEdit(this);
    editDestinationDirectory->setObjectName(QStringLiteral("editDestinationDirectory"));
    btnSelectExportFolder = new QPushButton(QStringLiteral("..."), this);
    btnSelectExportFolder->setObjectName(QStringLiteral("btnSelectExportFolder"));
    connect(btnSelectExportFolder, &QPushButton::clicked, this, &TDlgTileMappingDataExport::btnSelectExportFolderClick);
    labelCaptionBaseFileName = new QLabel(QStringLiteral("Base file name:"), this);
    labelCaptionBaseFileName->setObjectName(QStringLiteral("labelCaptionBaseFileName"));
    editBaseFileName = new QLineEdit(this);
    editBaseFileName->setObjectName(QStringLiteral("editBaseFileName"));
    checkBoxEnablePostProcessor = new QCheckBox(QStringLiteral("Run a post-processing program:"), this);
    checkBoxEnablePostProcessor->setObjectName(QStringLiteral("checkBoxEnablePostProcessor"));
    // The toggled signal also fires when code changes the box, not just on a click, which is why
    // FormShow blocks it while loading.
    connect(checkBoxEnablePostProcessor, &QCheckBox::toggled, this,
            [this](bool) { checkBoxEnablePostProcessorClick(); });
    editPostProcessorPath = new QLineEdit(this);
    editPostProcessorPath->setObjectName(QStringLiteral("editPostProcessorPath"));
    // Starts disabled like its button; checkBoxEnablePostProcessorClick keeps both in step with
    // the box.
    editPostProcessorPath->setEnabled(false);
    // A program the user typed here is one the user chose to run.
    connect(editPostProcessorPath, &QLineEdit::textEdited, this, [this](const QString &) { FPostProcessorChosen = true; });
    btnSelectPostProcessor = new QPushButton(QStringLiteral("..."), this);
    btnSelectPostProcessor->setObjectName(QStringLiteral("btnSelectPostProcessor"));
    btnSelectPostProcessor->setEnabled(false);
    connect(btnSelectPostProcessor, &QPushButton::clicked, this, &TDlgTileMappingDataExport::btnSelectPostProcessorClick);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    btnExport = new QPushButton(QStringLiteral("Export"), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setDefault(true);
    connect(btnExport, &QPushButton::clicked, this, &TDlgTileMappingDataExport::btnExportClick);
    Button4 = new QPushButton(QStringLiteral("Cancel"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    connect(Button4, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    // Made once as a child of the dialog and reused for each choice, so it is destroyed together
    // with it.
    openPostProcessorFileDialog = new QFileDialog(this, QStringLiteral("Post-processing program"));
    openPostProcessorFileDialog->setObjectName(QStringLiteral("openPostProcessorFileDialog"));
    // The name filters cannot tell programs apart here; the permission filter lists only files
    // that can be run.
    openPostProcessorFileDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    openPostProcessorFileDialog->setFileMode(QFileDialog::ExistingFile);
    openPostProcessorFileDialog->setAcceptMode(QFileDialog::AcceptOpen);
    openPostProcessorFileDialog->setNameFilter(QStringLiteral("Executables (*)"));
    // AllDirs keeps folders in the list so that the user can move through them to a program.
    openPostProcessorFileDialog->setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);

    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(comboboxTileLibraryFileType, 0, 1, 1, 2);
    grid->addWidget(panelTileLibrarySettings, 1, 0, 1, 3);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(comboboxTileMapFileType, 2, 1, 1, 2);
    grid->addWidget(checkBoxExportConnectedProjects, 3, 0, 1, 3);
    grid->addWidget(Label3, 4, 0);
    grid->addWidget(editDestinationDirectory, 4, 1);
    grid->addWidget(btnSelectExportFolder, 4, 2);
    grid->addWidget(labelCaptionBaseFileName, 5, 0);
    grid->addWidget(editBaseFileName, 5, 1, 1, 2);
    grid->addWidget(checkBoxEnablePostProcessor, 6, 0, 1, 3);
    grid->addWidget(editPostProcessorPath, 7, 0, 1, 2);
    grid->addWidget(btnSelectPostProcessor, 7, 2);
    grid->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnExport);
    buttons->addWidget(Button4);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Bevel1);
    layout->addLayout(buttons);
    setMinimumWidth(460);
}

TDlgTileMappingDataExport::~TDlgTileMappingDataExport() = default;

void TDlgTileMappingDataExport::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // A window restored by the window system also gets a show event; loading again then would
    // overwrite the user's entries.
    if (!event->spontaneous())
        FormShow();
}

void TDlgTileMappingDataExport::FormShow()
{
    // Comes before the check for an engine, so the frame is initialised even if the project is
    // null or has no tile maps.
    FFrameExportTileLibrarySettings->initialize(project);
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    TFileAccessorManager *manager = fileAccessorManager();
    if (!engine || !manager)
        return;
    const TExportSettings s = engine->exportSettings();
    fillFilterComboBox(comboboxTileLibraryFileType, manager->tileLibraryWriteFileFilter());
    // A stored type that is not among the writers gives a negative position, which std::max turns
    // into the first entry.
    comboboxTileLibraryFileType->setCurrentIndex(std::max(
        TFileAccessorManager::getImageFilterIndex(manager->tileLibraryWriteFileAccessors(), s.tileLibraryFileType), 0));
    checkBoxExportConnectedProjects->setChecked(s.exportConnectedProjectMaps);
    fillFilterComboBox(comboboxTileMapFileType, manager->tileMapFileFilter());
    int32_t mapPosition = 0;
    const TTileMapFileAccessorList &mapWriters = manager->tileMapFileAccessors();
    // The accessor is looked up by its type id and then searched for by pointer, because the combo
    // needs its position in the list. If the type is unknown or not in the list, the position
    // stays 0.
    if (TTileMapFileAccessor *writer = manager->getTileMapFileAccessor(s.tileMapFileType))
        for (size_t i = 0; i < mapWriters.size(); ++i)
            if (mapWriters[i] == writer) {
                mapPosition = int32_t(i);
                break;
            }
    comboboxTileMapFileType->setCurrentIndex(mapPosition);
    editDestinationDirectory->setText(s.destinationDirectory);
    editBaseFileName->setText(s.baseFileName);
    {
        // Keeps the toggled handler from running during loading; it is called directly below
        // instead.
        QSignalBlocker blocker(checkBoxEnablePostProcessor);
        checkBoxEnablePostProcessor->setChecked(s.executePostProcessor);
    }
    // An explicit call is needed even without the blocker: setChecked emits nothing if the state
    // stays the same, and the path controls would then keep their former state.
    checkBoxEnablePostProcessorClick();
    // setText does not emit textEdited, so loading a stored path does not count as a choice by the
    // user. The reset on the next line clears a choice made during an earlier showing.
    editPostProcessorPath->setText(s.postProcessorFile);
    FPostProcessorChosen = false;
    comboboxTileLibraryFileType->setFocus();
}

void TDlgTileMappingDataExport::checkBoxEnablePostProcessorClick()
{
    // Only the enabled state changes; the path text stays, so unticking and ticking the box again
    // loses nothing.
    editPostProcessorPath->setEnabled(checkBoxEnablePostProcessor->isChecked());
    btnSelectPostProcessor->setEnabled(editPostProcessorPath->isEnabled());
}

void TDlgTileMappingDataExport::btnSelectExportFolderClick()
{
    // Serves as both start value and result: the edit field is written only when the function
    // returns true, so cancelling keeps the old folder.
    QString folder = editDestinationDirectory->text();
    if (browseForFolder(QString(), folder))
        editDestinationDirectory->setText(folder);
}

void TDlgTileMappingDataExport::btnSelectPostProcessorClick()
{
    const QString current = editPostProcessorPath->text();
    // Opens the file dialog at the present program when there is one.
    if (!current.isEmpty())
        openPostProcessorFileDialog->selectFile(current);
    // Leaving here keeps both the path and FPostProcessorChosen as they were.
    if (openPostProcessorFileDialog->exec() != QDialog::Accepted)
        return;
    const QStringList files = openPostProcessorFileDialog->selectedFiles();
    if (files.isEmpty())
        return;
    editPostProcessorPath->setText(files.first());
    // Has to be set by hand, because setText does not emit the textEdited signal that marks a
    // typed path.
    FPostProcessorChosen = true;
}

// All checks come before the engine is touched, so refused input leaves the stored settings and
// the project's unsaved state alone.
void TDlgTileMappingDataExport::btnExportClick()
{
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    TFileAccessorManager *manager = fileAccessorManager();
    if (!engine || !manager)
        return;
    // Shows the text for the key and moves the focus to the control to be corrected. It returns
    // nothing, so a check can end the method with "return refuse(...)".
    const auto refuse = [](const char *key, QWidget *control) {
        messageDlg(getTextValue(QLatin1String(key)), mtError, TMsgDlgButtons{mbOK});
        control->setFocus();
    };
    // The frame supplies the base, and the values of this dialog's own controls are laid over it
    // below.
    TExportSettings settings = FFrameExportTileLibrarySettings->getSettings();
    // A fallback that lasts only if the combo has no valid position; otherwise the chosen writer's
    // id replaces it further down.
    if (settings.tileLibraryFileType.isEmpty())
        settings.tileLibraryFileType = QStringLiteral("png");
    // Trimming is for the test alone, so that a folder made of blanks counts as missing; the same
    // goes for the base file name.
    if (editDestinationDirectory->text().trimmed().isEmpty())
        return refuse("STRING_CONST.tileMapping.error.export.destinationFolderMissing", editDestinationDirectory);
    if (editBaseFileName->text().trimmed().isEmpty())
        return refuse("STRING_CONST.tileMapping.error.export.baseFileNameMissing", editBaseFileName);
    // Projects that are not loaded matter only if their maps are to be exported, so without the
    // tick this is not checked.
    if (checkBoxExportConnectedProjects->isChecked() && !engine->isAllConnectedProjectsLoaded(false))
        return refuse("STRING_CONST.tileMapping.error.export.connectedProjectsNotLoaded",
                      checkBoxExportConnectedProjects);
    // The path is tested only when the program is to run. With the box unticked, any text in the
    // field is accepted and stored.
    if (checkBoxEnablePostProcessor->isChecked() && !isExecutableFile(editPostProcessorPath->text()))
        return refuse("STRING_CONST.tileMapping.error.export.postProcessorMissing", editPostProcessorPath);

    const TImageFileAccessorList &writers = manager->tileLibraryWriteFileAccessors();
    const int32_t libraryPosition = comboboxTileLibraryFileType->currentIndex();
    // currentIndex is -1 for a combo without a selection. The sign is tested before the conversion
    // to size_t, where -1 would turn into a huge number.
    if (libraryPosition >= 0 && size_t(libraryPosition) < writers.size())
        settings.tileLibraryFileType = writers[size_t(libraryPosition)]->getFileTypeId();
    const TTileMapFileAccessorList &mapWriters = manager->tileMapFileAccessors();
    const int32_t mapPosition = comboboxTileMapFileType->currentIndex();
    // Without a valid position the map type keeps the value that came with the frame's settings.
    if (mapPosition >= 0 && size_t(mapPosition) < mapWriters.size())
        settings.tileMapFileType = mapWriters[size_t(mapPosition)]->getFileTypeId();
    settings.exportConnectedProjectMaps = checkBoxExportConnectedProjects->isChecked();
    settings.destinationDirectory = editDestinationDirectory->text();
    settings.baseFileName = editBaseFileName->text();
    settings.executePostProcessor = checkBoxEnablePostProcessor->isChecked();
    settings.postProcessorFile = editPostProcessorPath->text();

    // Must run before setExportSettings, after which there would be no difference left to find. An
    // export with unchanged settings does not mark the project as modified.
    if (!settings.equals(engine->exportSettings()))
        project->setUnsavedChanges(true);
    // The settings are stored and forwarded before the export starts, so they remain in the engine
    // even if exportAll reports an error.
    engine->setExportSettings(settings);
    engine->forwardExportSettings();
    // Only a path typed or picked since the dialog was shown is passed on. One that was merely
    // loaded with the stored settings is not, even if the box is ticked. This has to precede
    // exportAll.
    if (settings.executePostProcessor && FPostProcessorChosen)
        allowPostProcessor(settings.postProcessorFile);
    // An empty string means success. With any other text the message is shown and the dialog stays
    // open, so the user can correct the settings and try again.
    const QString error = engine->exportAll();
    if (!error.isEmpty()) {
        messageDlg(error, mtError, TMsgDlgButtons{mbOK});
        return;
    }
    setModalResult(mrOk);
}

void TDlgTileMappingDataExport::keyPressEvent(QKeyEvent *event)
{
    // Enter starts the export directly and is kept from the base class, so that it is not acted on
    // a second time.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btnExportClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool exportTileMappingDataWithDialog(TProject &project, QWidget *parent)
{
    TDlgTileMappingDataExport dialog(parent);
    // Needed before exec, because the show event loads the controls from this project.
    dialog.project = &project;
    // True only after an export without an error; Cancel gives false, even if an earlier failed
    // attempt has already stored new settings in the engine.
    return dialog.exec() == mrOk;
}
