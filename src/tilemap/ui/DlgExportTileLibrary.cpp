/*
 * Lets the user pick export settings and a target file, then has the project's tile-map engine
 * write its tile library there. Showing the window fills the settings frame from the project, so
 * the project must be set before the dialog runs. The export button reads the frame back, turns
 * the settings into a file request, and takes the writer from the filter the user chose. The final
 * settings are stored in the engine before writing, and the dialog closes with OK only when the
 * engine returns no error text.
 */
#include "tilemap/ui/DlgExportTileLibrary.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/Folders.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/FileTypeDetection.h"
#include "project/Project.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/FrameExportTileLibrarySettings.h"

TDlgExportTileLibrary::TDlgExportTileLibrary(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgExportTileLibrary"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Export tile library"));

    frameExportTileLibrarySettings = new TFrameExportTileLibrarySettings(this);
    panelBottom = new QWidget(this);
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    bevel2 = new QFrame(panelBottom);
    bevel2->setObjectName(QStringLiteral("bevel2"));
    bevel2->setFrameShape(QFrame::HLine);
    bevel2->setFrameShadow(QFrame::Sunken);
    btnExport = new QPushButton(QStringLiteral("Export..."), panelBottom);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setDefault(true);
    connect(btnExport, &QPushButton::clicked, this, &TDlgExportTileLibrary::btnExportClick);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), panelBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnExport);
    buttons->addWidget(btnCancel);
    auto *bottom = new QVBoxLayout(panelBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(bevel2);
    bottom->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frameExportTileLibrarySettings);
    layout->addWidget(panelBottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgExportTileLibrary::~TDlgExportTileLibrary() = default;

void TDlgExportTileLibrary::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window.
    // Skipping them keeps the frame from being initialized again while the user is working in it.
    if (!event->spontaneous())
        FormShow();
}

void TDlgExportTileLibrary::FormShow()
{
    frameExportTileLibrarySettings->initialize(project);
}

void TDlgExportTileLibrary::btnExportClick()
{
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    TFileAccessorManager *manager = fileAccessorManager();
    if (!engine || !manager)
        return;
    TExportSettings settings = frameExportTileLibrarySettings->getSettings();
    if (settings.tileLibraryFileType.isEmpty())
        settings.tileLibraryFileType = QStringLiteral("png");

    const TImageFileAccessorList &writers = manager->tileLibraryWriteFileAccessors();
    if (writers.empty())
        return;
    TFileDialogRequest request;
    request.saveDialog = true;
    // The stored name supplies folder and base name. A bare "tiles.png" has the path ".", which
    // names no real choice, so the destination directory is used instead.
    const QFileInfo current(settings.tileLibraryFileName);
    request.folder = settings.tileLibraryFileName.isEmpty() ? QString() : current.path();
    if (request.folder.isEmpty() || request.folder == QLatin1String("."))
        request.folder = settings.destinationDirectory;
    request.filter = dialogNameFilters(manager->tileLibraryWriteFileFilter()).join(QStringLiteral(";;"));
    request.fileName = current.completeBaseName();
    // The request counts filters from 1 and the writer list from 0, hence the + 1 here and the - 1
    // after the dialog. A lookup below 0 ends up on filter 1.
    request.filterIndex = TFileAccessorManager::getImageFilterIndex(writers, settings.tileLibraryFileType) + 1;
    if (request.filterIndex < 1)
        request.filterIndex = 1;
    if (!dialogService().chooseFileName(request))
        return;

    // With three writers, filter 3 gives position 2 and a stray 7 also gives 2. The clamp needs a
    // non-empty list, which the earlier return ensures.
    const int32_t position = std::clamp(request.filterIndex - 1, 0, int32_t(writers.size()) - 1);
    TImageFileAccessor *writer = writers[size_t(position)];
    // The extension follows the chosen writer before the overwrite question, so the question is
    // about the very file that gets written.
    const QString fileName = changeFileExtension(request.fileName, writer->getFileExtension());
    if (!confirmOverwrite(fileName))
        return;

    settings.tileLibraryFileType = writer->getFileTypeId();
    settings.tileLibraryFileName = fileName;
    // Stored before writing, so the choices stay with the project even if the export fails and the
    // dialog remains open.
    engine->setExportSettings(settings);
    project->setUnsavedChanges(true);
    const QString error = engine->exportTileLibrary(fileName, nullptr);
    if (!error.isEmpty()) {
        messageDlg(error, mtError, TMsgDlgButtons{mbOK});
        return;
    }
    setModalResult(mrOk);
}

bool exportTileLibraryWithDialog(TProject &project, QWidget *parent)
{
    TDlgExportTileLibrary dialog(parent);
    dialog.project = &project;
    return dialog.exec() == mrOk;
}
