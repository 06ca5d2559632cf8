/*
 * Imports an image as tiles in two phases. First the file is read, checked against tile size and
 * alpha mode, its colours matched to the palette the project will have, and the cells cut into a
 * temporary library; a trial run on a copy shows whether the result fits. Then the new library and
 * the undo records are prepared aside, the real library and palette are replaced, and the records
 * go into the history. A failure in the first phase leaves tiles and palette untouched. Project
 * and file name must be set before the dialog runs.
 */
#include "tilemap/ui/DlgImportTileLibrary.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>
#include <new>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "image/BitmapStatistics.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileModificationRecorders.h"
#include "tilemap/TileUndoOperations.h"

#include <new>

namespace {

// A function-local static is constructed on first use, so a runner can be registered from another
// file's static initialization without depending on the order in which files are initialized.
TTileColorImportRunner &colorImportRunner()
{
    static TTileColorImportRunner runner;
    return runner;
}

// Compares entry by entry and stops at the first difference. Equal tables let the import skip
// colour handling altogether.
bool sameColors(const TRGBTable8 &a, const TRGBTable8 &b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

enum TTileImportMode : uint8_t { timOverwrite, timAppendAll, timAppendNew };

// Both the trial run and the real import go through this switch, so what the trial finds to fit is
// produced the same way afterwards.
void applyTiles(ITileLibrary &library, ITileLibrary &imported, TTileImportMode mode)
{
    switch (mode) {
    case timOverwrite:
        library.place(imported);
        break;
    case timAppendNew:
        library.include(imported);
        break;
    case timAppendAll:
        library.append(imported);
        break;
    }
}

// A plain append stops at the first tile it cannot make. Short of the library's limit that is
// memory running out, said as such (the caller imports nothing), not an import too large.
void checkAppendedWhole(ITileLibrary &library, int32_t countBefore, ITileLibrary &imported, TTileImportMode mode)
{
    // Summed in 64 bits so that two large counts cannot overflow. With 100 tiles present and 50
    // imported, anything but 150 afterwards throws; a sum above the limit is left to the count
    // check in fitsIntoLibrary.
    const int64_t wanted = int64_t(countBefore) + imported.getTileCount();
    if (mode == timAppendAll && wanted <= maxTileCount && library.getTileCount() != wanted)
        throw std::bad_alloc();
}

// The library stops adding tiles silently at its limit; an import it would cut short is refused
// instead, so that no tile the user expects goes missing unnoticed.
bool fitsIntoLibrary(ITileLibrary &library, ITileLibrary &imported, TTileImportMode mode)
{
    // All work happens on a copy, so a refused import leaves the project's library as it was. The
    // copy itself may run out of memory; that exception passes through importTileLibrary to
    // btnOkClick.
    TTileLibrary trial;
    trial.assign(library);
    applyTiles(trial, imported, mode);
    checkAppendedWhole(trial, library.getTileCount(), imported, mode);
    switch (mode) {
    case timOverwrite:
        // Overwriting may leave more tiles than were imported, when the old library was the longer
        // one, so only a smaller count means that something was cut off.
        return trial.getTileCount() >= imported.getTileCount();
    case timAppendAll:
        return trial.getTileCount() == library.getTileCount() + imported.getTileCount();
    case timAppendNew:
        // The final count cannot be predicted here, since tiles already present are not added
        // again. Instead each imported tile must have a match in the trial library, whether it was
        // there before or has just been added.
        for (int32_t i = 0; i < imported.getTileCount(); ++i)
            if (!trial.findMatchingTile(*imported.getTile(i)).isFound())
                return false;
        return true;
    }
    return true;
}

} // namespace

void registerTileColorImportRunner(TTileColorImportRunner runner)
{
    // Replaces any earlier runner. An empty function is allowed, because importTileLibrary tests
    // it before calling.
    colorImportRunner() = std::move(runner);
}

TDlgImportTileLibrary::TDlgImportTileLibrary(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgImportTileLibrary"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Import tiles"));

    grp1 = new QGroupBox(QStringLiteral("Tiles"), this);
    grp1->setObjectName(QStringLiteral("grp1"));
    radioButtonOverwriteTiles = new QRadioButton(QStringLiteral("Overwrite the tiles"), grp1);
    radioButtonOverwriteTiles->setObjectName(QStringLiteral("radioButtonOverwriteTiles"));
    radioButtonPlainAppendTiles = new QRadioButton(QStringLiteral("Append all tiles"), grp1);
    radioButtonPlainAppendTiles->setObjectName(QStringLiteral("radioButtonPlainAppendTiles"));
    radioButtonAppendNewTiles = new QRadioButton(QStringLiteral("Append only new tiles"), grp1);
    radioButtonAppendNewTiles->setObjectName(QStringLiteral("radioButtonAppendNewTiles"));
    radioButtonAppendNewTiles->setChecked(true);
    auto *tiles = new QVBoxLayout(grp1);
    tiles->addWidget(radioButtonOverwriteTiles);
    tiles->addWidget(radioButtonPlainAppendTiles);
    tiles->addWidget(radioButtonAppendNewTiles);

    grp2 = new QGroupBox(QStringLiteral("Colours"), this);
    grp2->setObjectName(QStringLiteral("grp2"));
    radioButtonOverwriteColors = new QRadioButton(QStringLiteral("Overwrite the colour palette"), grp2);
    radioButtonOverwriteColors->setObjectName(QStringLiteral("radioButtonOverwriteColors"));
    radioButtonKeepCurrentColors = new QRadioButton(QStringLiteral("Keep the current colours"), grp2);
    radioButtonKeepCurrentColors->setObjectName(QStringLiteral("radioButtonKeepCurrentColors"));
    radioButtonImportColors = new QRadioButton(QStringLiteral("Import the new colours"), grp2);
    radioButtonImportColors->setObjectName(QStringLiteral("radioButtonImportColors"));
    radioButtonImportColors->setChecked(true);
    auto *colors = new QVBoxLayout(grp2);
    colors->addWidget(radioButtonOverwriteColors);
    colors->addWidget(radioButtonKeepCurrentColors);
    colors->addWidget(radioButtonImportColors);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TDlgImportTileLibrary::btnOkClick);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *groups = new QHBoxLayout;
    groups->addWidget(grp1);
    groups->addWidget(grp2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Runs last, when the radio buttons exist and have their defaults. The counterpart is
    // storeToRegistry in btnOkClick.
    loadFromRegistry(QString());
}

TDlgImportTileLibrary::~TDlgImportTileLibrary() = default;

void TDlgImportTileLibrary::btnOkClick()
{
    // The choices are stored before the import starts, so they are kept even when it fails.
    storeToRegistry(QString());
    bool imported = false;
    try {
        imported = importTileLibrary();
    } catch (const std::bad_alloc &) {
        // Out of memory before the project changed (the copies made to check and record the
        // import): nothing was imported.
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    }
    // The dialog closes in both cases; after a failure the user has to start the import again.
    setModalResult(imported ? mrOk : mrCancel);
}

bool TDlgImportTileLibrary::importTileLibrary()
{
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    TFileAccessorManager *manager = fileAccessorManager();
    // Without an engine, a library or the accessor manager there is nothing to import into or read
    // with, so this ends without a message.
    if (!engine || !engine->getTileLibrary() || !manager)
        return false;
    const auto fail = [](const QString &error) {
        messageDlg(error, mtError, TMsgDlgButtons{mbOK});
        return false;
    };
    const QString mismatch = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.import.tileLibraryImageMissmatch"));
    const int32_t tw = engine->tileWidth();
    const int32_t th = engine->tileHeight();
    ITileLibrary &library = *engine->getTileLibrary();

    QString error;
    // The accessor manager may explain why no reader matches; only when it gives no text is the
    // general message shown.
    TImageFileAccessor *reader = manager->getMatchingImageFileAccessor(fileName, error);
    if (!reader)
        return fail(error.isEmpty() ? getTextValue(QStringLiteral("STRING_CONST.102b")) : error);
    // A reading needs no project; reset would otherwise take the settings of the last one.
    reader->setProject(nullptr);
    // The order matters: the reader is reset before it gets the file name, and the size and alpha
    // state are asked for only after getFileInfo has succeeded.
    reader->reset();
    reader->setFilename(fileName);
    error = reader->getFileInfo();
    if (!error.isEmpty())
        return fail(error);
    const int32_t width = reader->getWidth();
    const int32_t height = reader->getHeight();
    const bool imageAlpha = reader->isAlphaEnabled();
    // The image must divide into whole tiles. With 16 x 16 tiles, 128 x 64 gives 8 x 4 = 32 cells,
    // while a width of 130 leaves 2 over and is refused. The tile sizes are tested for zero first,
    // so the remainders never divide by zero. Alpha must be used by both image and project or by
    // neither.
    if (tw <= 0 || th <= 0 || width <= 0 || height <= 0 || width % tw != 0 || height % th != 0 ||
        imageAlpha != project->isAlphaEnabled())
        return fail(mismatch);
    // Cell 0 of the image stands for the empty tile; more cells than the library holds would be
    // cut off without a word.
    if (int64_t(width / tw) * int64_t(height / th) > maxTileCount)
        return fail(getTextValueWithArgs(QStringLiteral("STRING_CONST.tileMapping.error.import.tooManyTiles"),
                                         {QString::number(maxTileCount)}));

    auto colorFrame = std::make_unique<TFrame>();
    std::unique_ptr<TFrame> alphaFrame;
    try {
        if (!colorFrame->resize(width, height))
            return fail(getTextValue(QStringLiteral("STRING_CONST.000D")));
        // The alpha frame exists only for images with alpha. Otherwise its pointer stays null, and
        // is passed on as null to both the loading and the cutting.
        if (imageAlpha) {
            alphaFrame = std::make_unique<TFrame>();
            if (!alphaFrame->resize(width, height))
                return fail(getTextValue(QStringLiteral("STRING_CONST.000D")));
        }
    } catch (const std::exception &) {
        return fail(mismatch);
    }
    TFrame *firstFrame = project->getFramePlane(1, fctIndexedColor);
    if (!firstFrame)
        return false;
    // A copy, not a reference: it has to remain the palette from before the import for comparing,
    // for remapping and as the start of newPalette.
    const TRGBTable8 current = *firstFrame->getRgbTablePtr();
    const bool keepColors = radioButtonKeepCurrentColors->isChecked();
    // An image with more than 8 bits per pixel and no palette file of its own has to be reduced to
    // 256 colours while loading, so these options must be set before loadImage. When the current
    // colours are kept, the reduction is given the project's own table.
    if (reader->getColorBitDepth() > 8 && !reader->separatePaletteFileExists()) {
        reader->setQuantizeDither(false);
        reader->setQuantizeColorCount(256);
        reader->setQuantizeUseColorTable(keepColors);
        if (keepColors)
            reader->setQuantizeColorTable(&current);
    }
    error = reader->loadImage(colorFrame.get(), alphaFrame.get());
    if (!error.isEmpty())
        return fail(error);
    const int32_t transparentColor = reader->transparentColor();

    // Colours: the frame is brought to the palette the project will have; the palette itself
    // changes only once the tiles are known to fit.
    bool changePalette = false;
    TRGBTable8 newPalette = current;
    // With identical tables pixel indexes already mean the same colours, so no palette change is
    // made or recorded.
    if (!sameColors(*colorFrame->getRgbTablePtr(), current)) {
        if (keepColors) {
            // Keeping the colours changes pixels instead of the palette: newPalette stays equal to
            // the current one and changePalette stays false.
            colorFrame->setPalette(&current, fpsBackupCurrent);
            colorFrame->remapColors(transparentColor);
        } else {
            // Overwriting skips this block and takes the image's table as it is. Importing first
            // counts which colours the tiles use and lets the registered dialog build the final
            // table and the index map. If map[5] is 40, pixels with index 5 must become 40 to fit
            // that table. A cancelled dialog returns here, before the project has been changed.
            if (radioButtonImportColors->isChecked()) {
                TBitmapStatistics statistics(transparentColor);
                statistics.update(colorFrame.get());
                TRGBTable8 finalTable{};
                TIntArray8 map{};
                if (!colorImportRunner() ||
                    !colorImportRunner()(*project, this, *colorFrame->getRgbTablePtr(), statistics, finalTable, map))
                    return false;
                colorFrame->setPalette(&finalTable, fpsOverrideBackup);
                colorFrame->applyMapping(map);
            }
            newPalette = *colorFrame->getRgbTablePtr();
            changePalette = true;
        }
    }
    // -1 stands for an image without a transparent colour. Nothing needs replacing then, nor when
    // both indexes already agree.
    if (transparentColor != -1 && transparentColor != library.getBackgroundColor())
        colorFrame->replaceColor(uint8_t(transparentColor), library.getBackgroundColor());

    // This snapshot has two uses: it is the "before" side of the undo record, and the state to go
    // back to if replacing the library fails.
    auto previous = std::make_unique<TTileLibrary>();
    previous->assign(library);
    TTileLibrary imported;
    imported.initialize(tw, th, project->isAlphaEnabled());
    // The cells that show the background are the library's empty tiles, not new ones.
    imported.setBackgroundColor(library.getBackgroundColor());
    imported.createTilesFromFrames(*colorFrame, alphaFrame.get(), -1);
    // Append all is what remains when neither of the other two buttons is checked.
    const TTileImportMode mode = radioButtonOverwriteTiles->isChecked()     ? timOverwrite
                                 : radioButtonAppendNewTiles->isChecked() ? timAppendNew
                                                                          : timAppendAll;
    if (!fitsIntoLibrary(library, imported, mode))
        return fail(getTextValueWithArgs(QStringLiteral("STRING_CONST.tileMapping.error.import.tooManyTiles"),
                                         {QString::number(maxTileCount)}));

    // The new tiles and the step's records are made aside: the library changes only once all are
    // had, and then all at once; nothing after that needs memory the step cannot do without.
    TOperationHistory *history = project->operationHistory();
    std::unique_ptr<TTileEngineOperation> tileOperation;
    std::unique_ptr<TPaletteOperation> paletteOperation;
    try {
        auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
        TTileLibrary result;
        result.assign(library);
        applyTiles(result, imported, mode);
        checkAppendedWhole(result, library.getTileCount(), imported, mode);
        libraryRecorder->modificationEntries().push_back(
            std::make_unique<TOverallModification>(project, *previous, result));
        // The operation takes over the recorder here but goes into the history only at the end, so
        // leaving early discards it and no undo step without effect remains.
        tileOperation = std::make_unique<TTileEngineOperation>(history, QString(), nullptr, std::move(libraryRecorder));
        if (changePalette) {
            TProjectLayer *layer = project->getLayerStack().getActiveLayer();
            paletteOperation = std::make_unique<TPaletteOperation>(history, QString(), 1,
                                                                   layer ? layer->id() : QString());
            // Stored before setColorPalette runs below, while the project still has its old
            // colours.
            paletteOperation->store(false);
        }
        try {
            // The first change to the project itself. Up to here every early return or exception
            // leaves it as it was.
            library.assign(result);
        } catch (const std::bad_alloc &) {
            // The library grew part way; giving its own tiles back only shrinks it.
            library.assign(*previous);
            throw;
        }
    } catch (const std::bad_alloc &) {
        return fail(getTextValue(QStringLiteral("STRING_CONST.000D")));
    }

    if (paletteOperation)
        project->setColorPalette(QStringLiteral("allLayers"), 1, &newPalette, fpsOverrideBackup, true);
    // The import stays, recorded, even when the canvas cannot be drawn anew now (it is when next
    // shown): that is said.
    bool shown = true;
    // Only overwriting can alter tiles the maps already show, so appending needs no new rendering
    // here.
    if (mode == timOverwrite) {
        try {
            engine->renderMaps(true);
        } catch (const std::bad_alloc &) {
            shown = false;
        }
    }

    // The tile step goes in first and the palette step second, so that the merge joins exactly
    // these two. Without a palette step no merge may happen, or the import would be joined to an
    // unrelated earlier step.
    history->append(std::move(tileOperation));
    if (paletteOperation) {
        history->append(std::move(paletteOperation));
        // Tiles and palette are undone together.
        history->mergeLastOperation();
    }
    // Connected projects share one tile library, so the import concerns all of them and not just
    // the one it was started from.
    engine->setUnsavedChangesToAllProjects();
    if (!shown)
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    // Also true when drawing failed, because tiles and history have changed and the caller has to
    // refresh its displays.
    return true;
}

void TDlgImportTileLibrary::keyPressEvent(QKeyEvent *event)
{
    // Qt reports the main Return key and the keypad's Enter as different keys; both start the
    // import when the press reaches the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btnOkClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool importTileLibraryWithDialog(TProject &project, const QString &fileName, QWidget *parent)
{
    // The dialog is modal and lives on the stack, and it only borrows the project, which must
    // outlive the call.
    TDlgImportTileLibrary dialog(parent);
    dialog.project = &project;
    dialog.fileName = fileName;
    return dialog.exec() == mrOk;
}
