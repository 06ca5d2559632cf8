/*
 * Implements the undoable steps of a floating block: lifting it, removing it, putting it down and
 * moving it. Removal writes the block to a data file as chunks, and its undo reads that file back
 * completely before touching the project. Putting down combines a placement on the layers with
 * such a removal, and the two are stepped together. Lifting and removing run their redo() once
 * from execute(), so the first run and later ones share a path. The steps look up the project's
 * definition anew each time instead of keeping a pointer to it.
 */
#include "tilemap/FloatingSelectionOperations.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/ChunkFile.h"
#include "core/Memory.h"
#include "core/Notifications.h"
#include "core/RleCodec.h"
#include "core/SharedGlobalUIValues.h"
#include "core/StringUtils.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "image/Stencil.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/TakeBack.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Chunk names are four bytes long, which the reader relies on when it steps back from a chunk's
// data to its length.
const QByteArray chunkSelection = QByteArrayLiteral("SELE");
const QByteArray chunkLayer = QByteArrayLiteral("LAYR");
const QByteArray chunkColorFrame = QByteArrayLiteral("CFRM");
const QByteArray chunkAlphaFrame = QByteArrayLiteral("AFRM");
const QByteArray chunkPalette = QByteArrayLiteral("RGB8");
const QByteArray chunkTileMap = QByteArrayLiteral("TMAP");
// The name and the length take 8 bytes, and the stored length counts them: a chunk of length 108
// carries 100 bytes of data.
constexpr int32_t chunkHeaderSize = 8;
constexpr int32_t paletteChunkLength = chunkHeaderSize + int32_t(sizeof(TRGBTable8));
constexpr int32_t errorCloseTimeMs = 20000;

void dispatchEvent(std::unique_ptr<TAppEvent> event)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::move(event));
}

void postStateEvent(TProject *project)
{
    dispatchEvent(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peFloatingSelectionStateChanged}, project));
}

// Shown like every notification of the model: through the event queue's notification handler.
void showStoreError(const QString &text)
{
    dispatchEvent(std::make_unique<TNotificationDisplayEvent>(nkError, text, errorCloseTimeMs));
}

QString outOfMemoryText()
{
    return getTextValue(QStringLiteral("STRING_CONST.000D"));
}

QString errorText(TChunkFileErrorCode code, const QString &info)
{
    return chunkFileErrorToText(TChunkFileError{code, info});
}

// The number of bytes an RLE stream decodes to; -1 when a token runs past the stream's end.
int64_t rleDecodedLength(const uint8_t *source, int32_t size)
{
    int64_t total = 0;
    int32_t position = 0;
    while (position < size) {
        // Two kinds of token: a control byte from 0x80 up is a run, with the count in its low
        // seven bits and one value byte after it; a lower one is followed by that many literal
        // bytes. The stream 85 07 02 01 09 (hex) gives 5 + 2 = 7 bytes.
        const uint8_t control = source[position++];
        if (control >= 0x80) {
            if (position >= size)
                return -1;
            total += control & 0x7F;
            ++position;
        } else {
            // The sum is made in 64 bits so that the bounds check cannot overflow near the top of
            // the int32_t range.
            if (int64_t(position) + control > size)
                return -1;
            total += control;
            position += control;
        }
    }
    return total;
}

// Like the other chunk helpers here, returns an empty string on success and the error text to show
// otherwise. The size has to fit into an int32_t, as it is narrowed for the encoder.
QString writeEncodedChunk(TChunkFileCreator &creator, const QByteArray &name, const uint8_t *data, int64_t size)
{
    // A block stores frame after frame of one size: the encoding buffer is reused.
    int64_t capacity = rleCompressBound(static_cast<int32_t>(size));
    std::unique_ptr<uint8_t[]> packed = takeRlePackBuffer(capacity);
    if (!packed)
        return outOfMemoryText();
    const int32_t packedSize = rleCompressTo(data, static_cast<int32_t>(size), packed.get());
    QString text;
    if (packedSize <= 0) {
        text = outOfMemoryText();
    } else {
        // The chunk only gets a pointer to the packed bytes, so the buffer is given back after the
        // write, on the failing path as well as the good one.
        TMemoryBasedChunkCreator chunk;
        chunk.setDataPointer(packed.get(), packedSize);
        text = chunkFileErrorToText(creator.writeChunk(name, chunk));
    }
    giveRlePackBufferBack(std::move(packed), capacity);
    return text;
}

// Reads the length and data of the current chunk (its name already read) and decodes the data
// into exactly size bytes at destination; any other decoded size is a damaged chunk.
QString readEncodedChunk(TChunkFileReader &reader, const QByteArray &name, uint8_t *destination, int64_t size)
{
    int32_t length = 0;
    TChunkFileError error = reader.getChunkLength(length);
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);
    const int32_t dataSize = length - chunkHeaderSize;
    QByteArray data(dataSize, Qt::Uninitialized);
    error = reader.getData(data.data(), dataSize);
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);
    const auto *source = reinterpret_cast<const uint8_t *>(data.constData());
    // The decoded length is measured before anything is decompressed, because the decoder writes
    // straight into a buffer of exactly size bytes. For a 64 x 32 frame a stream must yield 2048
    // bytes; one byte more or less is refused and the destination stays untouched.
    if (destination == nullptr || rleDecodedLength(source, dataSize) != size)
        return errorText(ECF_FAILED, QString::fromLatin1(name));
    rleDecompress(source, dataSize, destination, static_cast<int32_t>(size));
    return QString();
}

// The layer id as stored: UTF-8, at most maxLayerIdBytes bytes, never ending inside a character.
QByteArray layerIdBytes(const QString &layerId)
{
    QByteArray bytes = layerId.toUtf8();
    if (bytes.size() > TFloatingSelectionRemoveOperation::maxLayerIdBytes) {
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte (10xxxxxx).
        // If the limit falls between C3 and A4, the byte at cut is A4, so cut moves to C3 and the
        // whole character goes.
        qsizetype cut = TFloatingSelectionRemoveOperation::maxLayerIdBytes;
        while (cut > 0 && (static_cast<uint8_t>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    return bytes;
}

TFloatingPixelsOverlay *overlayOf(TProject &project)
{
    return TFloatingSelectionUtils::floatingOverlay(project);
}

// The offset is set before the pixel data, so the overlay does not start showing the new block at
// the previous one's place. It receives the shared pointer and can therefore outlive the
// definition's own hold on the data.
void showOnOverlay(TProject &project, TFloatingPixelDefinition &definition)
{
    if (TFloatingPixelsOverlay *overlay = overlayOf(project)) {
        overlay->setPlainModeOffset(definition.offset());
        overlay->setUp(definition.pixelDataRef());
    }
}

void tearDownOverlay(TProject &project)
{
    if (TFloatingPixelsOverlay *overlay = overlayOf(project))
        overlay->tearDown();
}

// One layer of a block read back from the data file, held aside until the whole file is checked.
struct TStagedLayer {
    QString layerId;
    int32_t transparentColor = -1;
    // Entry i - 1 holds floating frame i in both frame lists, unlike the tile maps below, which
    // are indexed by the frame number itself.
    std::vector<std::unique_ptr<TFrame>> colorFrames;
    std::vector<std::unique_ptr<TFrame>> alphaFrames;
    // Entry i: the map of floating frame i (entry 0 unused).
    std::vector<std::unique_ptr<TTileMap>> tileMaps;
};

// Null when a side is outside 1 to TFrame::maxFrameSize or the memory is missing; the sizes are
// tested before the resize is tried.
std::unique_ptr<TFrame> newFrame(int32_t width, int32_t height)
{
    auto frame = std::make_unique<TFrame>();
    if (width > TFrame::maxFrameSize || height > TFrame::maxFrameSize || width <= 0 || height <= 0 ||
        !frame->resize(width, height))
        return nullptr;
    return frame;
}

void copyFrameInto(const TFrame &source, TFrame &target)
{
    // Copies no more than the smaller of the two pictures, so frames of different sizes cannot
    // overrun each other. The palette goes along, since the pixels are indices into it.
    const int64_t count = std::min(source.Picture.size(), target.Picture.size());
    if (count > 0)
        std::memcpy(target.Picture.Address(), source.Picture.Address(), static_cast<size_t>(count));
    target.setPalette(source.getRgbTablePtr(), fpsOnlyWriteCurrent);
}

} // namespace

// --- chunk helpers -----------------------------------------------------------------------------

QString writeFrameChunks(TChunkFileCreator &creator, const QByteArray &name, const TFrame &frame)
{
    // A frame becomes two chunks, its packed pixels under the given name and right after them its
    // unpacked palette. readFrameChunks insists on this pairing.
    const QString text = writeEncodedChunk(creator, name, frame.Picture.Address(), frame.Picture.size());
    if (!text.isEmpty())
        return text;
    TMemoryBasedChunkCreator palette;
    palette.setDataPointer(frame.getRgbTablePtr()->data(), int32_t(sizeof(TRGBTable8)));
    return chunkFileErrorToText(creator.writeChunk(chunkPalette, palette));
}

QString readFrameChunks(TChunkFileReader &reader, TFrame &frame)
{
    // The caller has already read the chunk's name and has sized the frame: the picture's size
    // decides how many bytes the chunk must decode to.
    const QString text = readEncodedChunk(reader, QByteArrayLiteral("CFRM"), frame.Picture.Address(),
                                          frame.Picture.size());
    if (!text.isEmpty())
        return text;
    // Every frame is followed by its palette; without it the file is damaged.
    QByteArray name;
    TChunkFileError error = reader.getChunkName(name);
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);
    if (name != chunkPalette)
        return errorText(ECF_WRONG_CHUNK_NAME, QString::fromLatin1(name));
    int32_t length = 0;
    error = reader.getChunkLength(length);
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);
    // The palette is stored unpacked, so its length is fixed; checking it first keeps the read
    // below within the table.
    if (length != paletteChunkLength)
        return errorText(ECF_FAILED, QString::fromLatin1(name));
    TRGBTable8 palette{};
    error = reader.getData(palette.data(), int32_t(sizeof(TRGBTable8)));
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);
    frame.setPalette(&palette, fpsOnlyWriteCurrent);
    return QString();
}

QString writeTileMapChunk(TChunkFileCreator &creator, const QByteArray &name, const TTileMap &tileMap)
{
    // Only the raw map memory is stored, without its dimensions. The reader has to resize its map
    // to the same size first.
    return writeEncodedChunk(creator, name, tileMap.memory().Address(), tileMap.memory().size());
}

QString readTileMapChunk(TChunkFileReader &reader, TTileMap &tileMap)
{
    return readEncodedChunk(reader, chunkTileMap, tileMap.memory().Address(), tileMap.memory().size());
}

// --- create ------------------------------------------------------------------------------------

TFloatingSelectionCreateOperation::TFloatingSelectionCreateOperation(TOperationHistory *operationHistory,
                                                                     const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TFloatingSelectionCreateOperation::~TFloatingSelectionCreateOperation() = default;

// Collects what the lift depends on (layers, frames, fill colour) into the operation, then lifts
// at once through redo(). The result is never null; callers tell an unsuccessful lift by its empty
// overallAffectedArea().
std::unique_ptr<TFloatingSelectionCreateOperation> TFloatingSelectionCreateOperation::execute(TProject &project,
                                                                                            bool cut,
                                                                                            bool activateOverlay)
{
    auto operation = std::make_unique<TFloatingSelectionCreateOperation>(project.operationHistory(), QString());
    operation->FProject = &project;
    operation->FCut = cut;
    operation->FActivateOverlay = activateOverlay;
    // Locked layers are lifted by a copy but never cut.
    TProjectLayerStack::TFilterOptions filter{TProjectLayerStack::foIncludeLayersOfSelectedGroups};
    if (cut)
        filter.include(TProjectLayerStack::foNotLocked);
    operation->FSelectedLayerIds = project.getLayerStack().getLayerIds(
        flsSelected, TProjectLayer::TLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame}, filter);
    if (project.timeLine())
        operation->FSelectedFrameIndices = project.timeLine()->getSelectedFrames();
    // A timeline without a focused frame answers -1: the active frame stands in for it.
    std::erase_if(operation->FSelectedFrameIndices,
                  [&project](int32_t frame) { return frame < 1 || frame > project.getFrameCount(); });
    if (operation->FSelectedFrameIndices.empty())
        operation->FSelectedFrameIndices.push_back(project.getActiveFrameIndex());
    operation->FProjectStartFrame = operation->FSelectedFrameIndices.front();
    if (sharedGlobalUIValues)
        operation->FAlternativeCutFillColor = static_cast<uint8_t>(sharedGlobalUIValues->backgroundDrawingColor());
    operation->redo();
    return operation;
}

// Hands the recorded cut to the caller. From then on undo() no longer puts the cut pixels back and
// redo() does not cut again, because FCutMade stays set while the operation is gone; both become
// the new owner's task.
std::unique_ptr<TCombinedOperation> TFloatingSelectionCreateOperation::extractFrameCutOperation()
{
    return std::move(FFrameCutOperation);
}

bool TFloatingSelectionCreateOperation::redo()
{
    TFloatingPixelDefinition *definition = FProject ? FProject->floatingPixelDefinition() : nullptr;
    if (!definition)
        return true;
    TPixelSelection *selection = FProject->pixelSelection();
    // Without an active selection the map is null, and the definition then takes the opaque pixels
    // as the block's shape.
    const TBooleanMap *selectionMap = selection && selection->active() ? selection->map() : nullptr;
    definition->setup(FProject->getLayerStack(), FSelectedLayerIds, FProject->tileMapEngine(), FSelectedFrameIndices,
                      FProject->getActiveFrameIndex(), FProject->getFrameCount(), selectionMap);
    if (definition->isActive())
        FOverallAffectedArea = definition->projectArea();
    // Nothing was lifted. This still counts as a successful step; the empty area is the signal
    // that createFromSelection looks at.
    if (FOverallAffectedArea.isEmpty())
        return true;
    // A pattern repeats the cut over the whole project.
    if (FProject->isPatternDrawingEnabled())
        FOverallAffectedArea = FProject->getSizeAsRectangle();
    if (FActivateOverlay)
        showOnOverlay(*FProject, *definition);
    definition->setEnabled(FActivateOverlay);
    bool done = true;
    if (FCut) {
        // Only the first run makes the cut and records it. Later runs replay that record, so the
        // same pixels are cleared again however the lift is repeated.
        if (!FCutMade) {
            FFrameCutOperation = TFloatingSelectionUtils::cutOff(*FProject, *definition, FAlternativeCutFillColor);
            FCutMade = true;
            if (!FFrameCutOperation) {
                // The cut could not be recorded (reported) and changed nothing: nothing is lifted.
                if (FActivateOverlay)
                    tearDownOverlay(*FProject);
                definition->release();
                FOverallAffectedArea = TRectangle::emptyRectangle();
                postStateEvent(FProject);
                return false;
            }
        } else if (FFrameCutOperation) {
            done = FFrameCutOperation->redo();
        }
        FProject->backupActiveFrameData(definition->projectArea());
    }
    postStateEvent(FProject);
    return done;
}

// Reverses the lift: the overlay goes first, then the block is released, and last the recorded cut
// is undone so that the layers have their pixels again. A pure copy has no cut and needs only the
// first two. The result reports whether the cut could be undone.
bool TFloatingSelectionCreateOperation::undo()
{
    if (!FProject)
        return true;
    if (FActivateOverlay)
        tearDownOverlay(*FProject);
    if (TFloatingPixelDefinition *definition = FProject->floatingPixelDefinition())
        definition->release();
    bool done = true;
    if (FFrameCutOperation)
        done = FFrameCutOperation->undo();
    postStateEvent(FProject);
    return done;
}

void TFloatingSelectionCreateOperation::applyEvents(TAppEventQueue &queue, bool undo)
{
    // A recorded cut sends its own events for the pixels it changed, so just the selection display
    // is added; without one the active frame's display has to be requested here.
    if (FFrameCutOperation) {
        FFrameCutOperation->applyEvents(queue, undo);
        queue.process(std::make_unique<TUiUpdateEvent>(
            TUiUpdateElementsSet{uePixelSelectionChanged, ueEnablePixelSelectionDisplay}));
    } else {
        queue.process(std::make_unique<TUiUpdateEvent>(
            TUiUpdateElementsSet{ueActiveFramePixelDisplay, uePixelSelectionChanged, ueEnablePixelSelectionDisplay}));
    }
}

// --- remove ------------------------------------------------------------------------------------

TFloatingSelectionRemoveOperation::TFloatingSelectionRemoveOperation(TOperationHistory *operationHistory,
                                                                     const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TFloatingSelectionRemoveOperation::~TFloatingSelectionRemoveOperation() = default;

// Stores the block before dropping it. If the store fails, the error is shown, null is returned
// and the block keeps floating unchanged.
std::unique_ptr<TFloatingSelectionRemoveOperation> TFloatingSelectionRemoveOperation::execute(TProject &project,
                                                                                            bool keepAsSelection,
                                                                                            bool activateOverlay)
{
    if (!TFloatingSelectionUtils::activeDefinition(project))
        return nullptr;
    auto operation = std::make_unique<TFloatingSelectionRemoveOperation>(project.operationHistory(), QString());
    operation->FProject = &project;
    // Has to be read before redo(), which may reset the selection or replace it by the block's
    // shape.
    operation->FPixelSelectionInitiallyActive = project.pixelSelection() && project.pixelSelection()->active();
    operation->FKeepAsSelection = keepAsSelection;
    operation->FActivateOverlay = activateOverlay;
    const QString text = operation->storeFloatingSelection();
    if (!text.isEmpty()) {
        showStoreError(text);
        return nullptr;
    }
    operation->redo();
    return operation;
}

QString TFloatingSelectionRemoveOperation::storeFloatingSelection()
{
    TFloatingPixelDefinition &definition = *FProject->floatingPixelDefinition();
    TFloatingPixelData &data = *definition.pixelData();
    // The order in the file is the selection, then for each layer its LAYR chunk and its frames,
    // each frame as colour, alpha if present and tile map if present. One layer of two frames with
    // alpha and no maps gives SELE, LAYR and twice CFRM, RGB8, AFRM, RGB8: ten chunks.
    TChunkFileCreator creator;
    TChunkFileError error = creator.openFile(FDataFileName);
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);

    QString text;
    if (TBooleanMap *map = definition.selectionMap())
        text = writeEncodedChunk(creator, chunkSelection, map->memory().Address(), map->memory().size());
    else
        text = outOfMemoryText();
    std::vector<TLayerDetails> details;
    for (const auto &layer : data.layers()) {
        if (!text.isEmpty())
            break;
        // Caption, blend mode and opacity stay in memory and are matched to the file's layers by
        // position, so this list has to grow in the same order as the LAYR chunks.
        details.push_back(TLayerDetails{layer->caption(), layer->blendModeId(), layer->opacity()});
        const std::shared_ptr<TStandardFrameProvider> &provider = layer->frameProvider();
        // The zero fill ends the id with a null byte and pads its field up to offset 256, where
        // the transparent colour follows in little-endian order.
        QByteArray layerData(layerChunkDataSize, '\0');
        const QByteArray id = layerIdBytes(layer->layerId());
        std::memcpy(layerData.data(), id.constData(), static_cast<size_t>(id.size()));
        qToLittleEndian<int32_t>(provider->getTransparentColorIndex(), layerData.data() + 256);
        TMemoryBasedChunkCreator layerChunk;
        layerChunk.setDataPointer(layerData.constData(), layerChunkDataSize);
        error = creator.writeChunk(chunkLayer, layerChunk);
        if (error.code != ECF_NONE) {
            text = chunkFileErrorToText(error);
            break;
        }
        TFramePlanes *planes = provider->getSourceFramePlanes();
        const int32_t frameCount = planes ? provider->getFrameCount() : 0;
        const bool withAlpha = planes && planes->getFramePlanes().contains(fctAlpha);
        for (int32_t i = 1; i <= frameCount && text.isEmpty(); ++i) {
            text = writeFrameChunks(creator, chunkColorFrame, *planes->getFrame(fctIndexedColor, i));
            if (text.isEmpty() && withAlpha)
                text = writeFrameChunks(creator, chunkAlphaFrame, *planes->getFrame(fctAlpha, i));
            if (text.isEmpty() && layer->containsTileMapData() && size_t(i) < layer->tileMaps().size() &&
                layer->tileMaps()[size_t(i)])
                text = writeTileMapChunk(creator, chunkTileMap, *layer->tileMaps()[size_t(i)]);
        }
    }
    // The file is closed after a failure too, and an earlier error takes precedence over one from
    // closing.
    const TChunkFileError closeError = creator.closeFile();
    if (text.isEmpty() && closeError.code != ECF_NONE)
        text = chunkFileErrorToText(closeError);
    if (!text.isEmpty())
        return text;

    // These members describe the file and are needed to read it back, so they are set only once it
    // is complete. Several of them, such as the size and the frame list, are not stored in the
    // file at all.
    FEnabledFramePlanes = data.enabledFramePlanes();
    FFrameIndices = data.frameIndices();
    FFirstProjectFrameIndex = data.firstProjectFrameIndex();
    FWidth = data.width();
    FHeight = data.height();
    FArea = definition.projectArea();
    FContainsTileMaps = data.containsTileMapData();
    FCreatedByPaste = definition.createdByPaste();
    FLayerDetails = std::move(details);
    return QString();
}

QString TFloatingSelectionRemoveOperation::restoreFloatingSelection(bool &selectionRefused)
{
    selectionRefused = false;
    TFloatingPixelDefinition *definition = FProject->floatingPixelDefinition();
    if (!definition)
        return QString();
    TChunkFileReader reader;
    TChunkFileError error = reader.openFile(FDataFileName);
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);

    // Everything is read and checked aside first: a damaged file must leave the project as it is.
    const int32_t frameCount = static_cast<int32_t>(FFrameIndices.size());
    const bool withAlpha = FEnabledFramePlanes.contains(fctAlpha);
    TPoint tileSize(0, 0);
    // Map chunks carry no dimensions. They are derived again from the block's area, so the engine
    // must answer the same tile area as when the block was stored; otherwise the decoded length
    // does not match and the file is refused.
    if (FContainsTileMaps && FProject->tileMapEngine()) {
        const TRectangle tileArea = FProject->tileMapEngine()->getTileArea(FArea);
        tileSize = TPoint(tileArea.width, tileArea.height);
    }
    TBooleanMap selectionMap;
    std::vector<TStagedLayer> layers;
    bool selectionRead = false;
    int32_t counter = 0;
    QString text;
    // Names the offending chunk, or the file itself when no single chunk is to blame.
    const auto damaged = [this](const QByteArray &name) {
        return errorText(ECF_FAILED, name.isEmpty() ? FDataFileName : QString::fromLatin1(name));
    };
    if (!selectionMap.resize(FWidth, FHeight, false))
        text = outOfMemoryText();
    while (text.isEmpty() && reader.getCurrentPosition() < reader.getFileSize()) {
        // Kept because two branches below need the start of the chunk: one to read the length a
        // second time, one to skip the whole chunk.
        const int32_t chunkStart = reader.getCurrentPosition();
        QByteArray name;
        error = reader.getChunkName(name);
        if (error.code != ECF_NONE) {
            text = chunkFileErrorToText(error);
            break;
        }
        // The selection comes first, exactly once.
        if (!selectionRead && name != chunkSelection) {
            text = damaged(name);
            break;
        }
        // The last layer is the one being filled. The pointer is fetched anew on each pass, since
        // adding a layer can move the vector's elements.
        TStagedLayer *layer = layers.empty() ? nullptr : &layers.back();
        if (name == chunkColorFrame || name == chunkAlphaFrame) {
            const bool alpha = name == chunkAlphaFrame;
            // With two frames, a colour chunk is accepted while counter is 0 or 1. An alpha chunk
            // needs a block with alpha planes and a colour frame before it in the same layer.
            if (!layer || (alpha ? (!withAlpha || counter < 1) : counter >= frameCount)) {
                text = damaged(name);
                break;
            }
            // Only a colour chunk starts a new frame; the alpha and map chunks after it belong to
            // the frame number that counter then holds.
            if (!alpha)
                ++counter;
            auto &frames = alpha ? layer->alphaFrames : layer->colorFrames;
            // Catches skipped and doubled frames. At the second colour chunk counter is 2 and one
            // frame is stored, which fits; a second alpha chunk for frame 1 finds one entry where
            // 0 is expected and is refused.
            if (static_cast<int32_t>(frames.size()) != counter - 1) {
                text = damaged(name);
                break;
            }
            auto frame = newFrame(FWidth, FHeight);
            if (!frame) {
                text = outOfMemoryText();
                break;
            }
            text = readFrameChunks(reader, *frame);
            // The frame is added even if reading it failed; the error text then ends the loop and
            // the staged layers are discarded.
            frames.push_back(std::move(frame));
        } else if (name == chunkTileMap) {
            if (!layer || !FContainsTileMaps || counter < 1) {
                text = damaged(name);
                break;
            }
            auto map = std::make_unique<TTileMap>();
            if (!map->resize(tileSize.x, tileSize.y)) {
                text = errorText(ECF_FAILED, QString::fromLatin1(name));
                break;
            }
            text = readTileMapChunk(reader, *map);
            // The index is the frame number, with gaps left null: a single map for frame 3 makes a
            // list of four entries of which only the last is set.
            if (layer->tileMaps.size() <= size_t(counter))
                layer->tileMaps.resize(size_t(counter) + 1);
            layer->tileMaps[size_t(counter)] = std::move(map);
        } else {
            int32_t length = 0;
            error = reader.getChunkLength(length);
            if (error.code != ECF_NONE) {
                text = chunkFileErrorToText(error);
                break;
            }
            if (name == chunkSelection) {
                if (selectionRead) {
                    text = damaged(name);
                    break;
                }
                selectionRead = true;
                // The length has already been read above, but readEncodedChunk reads it itself, so
                // the position goes back to just after the four-byte name.
                reader.setCurrentPosition(chunkStart + 4);
                text = readEncodedChunk(reader, name, selectionMap.memory().Address(), selectionMap.memory().size());
            } else if (name == chunkLayer) {
                // A new layer may begin only when the previous one has all its frames. The last
                // layer has no successor to trigger this test and is covered by the check after
                // the loop.
                if (length != chunkHeaderSize + layerChunkDataSize ||
                    (layer && (static_cast<int32_t>(layer->colorFrames.size()) != frameCount ||
                               (withAlpha && static_cast<int32_t>(layer->alphaFrames.size()) != frameCount)))) {
                    text = damaged(name);
                    break;
                }
                QByteArray layerData(layerChunkDataSize, '\0');
                error = reader.getData(layerData.data(), layerChunkDataSize);
                if (error.code != ECF_NONE) {
                    text = chunkFileErrorToText(error);
                    break;
                }
                TStagedLayer staged;
                const QByteArray idBytes = layerData.left(256);
                // The id ends at the first null byte of its 256-byte field; without one it is cut
                // to the length limit used when storing.
                const qsizetype end = idBytes.indexOf('\0');
                staged.layerId = decodeAnsiText(end < 0 ? idBytes.left(maxLayerIdBytes) : idBytes.left(end));
                staged.transparentColor = qFromLittleEndian<int32_t>(layerData.constData() + 256);
                layers.push_back(std::move(staged));
                counter = 0;
            } else {
                // Unknown chunks are skipped. The length includes the header, so a chunk at 100
                // with length 40 is followed by one at 140.
                error = reader.setCurrentPosition(chunkStart + length);
                if (error.code != ECF_NONE)
                    text = chunkFileErrorToText(error);
            }
        }
    }
    reader.closeFile();
    // A file cut short after a whole chunk is damaged too: every layer needs all its frames.
    if (text.isEmpty()) {
        const bool complete =
            selectionRead && !layers.empty() &&
            std::all_of(layers.begin(), layers.end(), [&](const TStagedLayer &layer) {
                return static_cast<int32_t>(layer.colorFrames.size()) == frameCount &&
                       (!withAlpha || static_cast<int32_t>(layer.alphaFrames.size()) == frameCount);
            });
        if (!complete)
            text = damaged(QByteArray());
    }
    if (!text.isEmpty())
        return text;

    // The selection is switched back on only once the block is known to come back with it.
    if (FPixelSelectionInitiallyActive && !FProject->enablePixelSelection(true)) {
        // An empty text together with this flag means that the file was fine but the selection
        // could not be enabled. The block has not been rebuilt, and undo() shows the memory error.
        selectionRefused = true;
        return QString();
    }
    if (!definition->setup(FArea, FFrameIndices, FEnabledFramePlanes, FFirstProjectFrameIndex,
                           FProject->getFrameCount()))
        return outOfMemoryText();
    definition->setEnabled(FActivateOverlay);
    TFloatingPixelData &data = *definition->pixelData();
    definition->selectionMap()->assign(selectionMap);
    for (size_t l = 0; l < layers.size(); ++l) {
        TStagedLayer &staged = layers[l];
        // Releasing here keeps a block with only some of its layers from staying active. The
        // overlay has not been set up at this point.
        if (!data.addLayer(staged.layerId, staged.transparentColor)) {
            definition->release();
            return outOfMemoryText();
        }
        // addLayer appends, so the layer just made is the last one.
        TFloatingPixelLayer &layer = *data.layers().back();
        TFramePlanes *planes = layer.frameProvider()->getSourceFramePlanes();
        for (int32_t i = 1; i <= frameCount; ++i) {
            copyFrameInto(*staged.colorFrames[size_t(i - 1)], *planes->getFrame(fctIndexedColor, i));
            if (withAlpha)
                copyFrameInto(*staged.alphaFrames[size_t(i - 1)], *planes->getFrame(fctAlpha, i));
        }
        for (size_t i = 1; i < staged.tileMaps.size(); ++i)
            if (staged.tileMaps[i])
                layer.setTileMapData(*staged.tileMaps[i], static_cast<int32_t>(i),
                                     staged.tileMaps[i]->getSizeAsRectangle());
        // Layers and details were written in one order, so the same index fits both.
        if (l < FLayerDetails.size()) {
            layer.setCaption(FLayerDetails[l].caption);
            layer.setBlendModeId(FLayerDetails[l].blendModeId);
            layer.setOpacity(FLayerDetails[l].opacity);
        }
    }
    definition->setCreatedByPaste(FCreatedByPaste);
    data.setActiveProjectFrameIndex(FProject->getActiveFrameIndex());
    // Comes after the shape and the place of the block are restored, because the selection is made
    // from them.
    if (FKeepAsSelection)
        TFloatingSelectionUtils::applySelectionToProject(*FProject, true);
    // Shown last, when all layers, frames and the active frame are in place.
    if (FActivateOverlay)
        showOnOverlay(*FProject, *definition);
    return QString();
}

// Does not write the data file again: the one made in execute() serves every later undo. The order
// matters, as the selection has to take its shape from the block and the overlay has to let go
// before the definition is released.
bool TFloatingSelectionRemoveOperation::redo()
{
    if (!FProject)
        return true;
    if (FKeepAsSelection) {
        TFloatingSelectionUtils::applySelectionToProject(*FProject, true);
    } else {
        // With the selection reset here, undo must not switch it on again by itself. A put-down
        // records the selection as a separate step for that purpose.
        FPixelSelectionInitiallyActive = false;
        if (FProject->pixelSelection())
            FProject->pixelSelection()->reset();
    }
    if (FActivateOverlay)
        tearDownOverlay(*FProject);
    if (TFloatingPixelDefinition *definition = FProject->floatingPixelDefinition())
        definition->release();
    postStateEvent(FProject);
    return true;
}

// Fails without giving up the stored block: the data file and the members describing it stay as
// they are, so the step can be tried again. Both kinds of failure show a message.
bool TFloatingSelectionRemoveOperation::undo()
{
    if (!FProject)
        return true;
    bool selectionRefused = false;
    const QString text = restoreFloatingSelection(selectionRefused);
    if (!text.isEmpty()) {
        showStoreError(text);
        return false;
    }
    if (selectionRefused) {
        // The selection's maps could not be had: the block stays stored for the next try.
        showStoreError(outOfMemoryText());
        return false;
    }
    postStateEvent(FProject);
    return true;
}

void TFloatingSelectionRemoveOperation::applyEvents(TAppEventQueue &queue, bool /*undo*/)
{
    queue.process(
        std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{uePixelSelectionChanged, ueEnablePixelSelectionDisplay}));
}

// --- fixate ------------------------------------------------------------------------------------

TFloatingSelectionFixateOperation::TFloatingSelectionFixateOperation(TOperationHistory *operationHistory,
                                                                     const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TFloatingSelectionFixateOperation::~TFloatingSelectionFixateOperation() = default;

std::unique_ptr<TFloatingSelectionFixateOperation> TFloatingSelectionFixateOperation::execute(TProject &project,
                                                                                            bool keepAsSelection)
{
    if (!TFloatingSelectionUtils::activeDefinition(project))
        return nullptr;
    auto operation = std::make_unique<TFloatingSelectionFixateOperation>(project.operationHistory(), QString());
    operation->FProject = &project;
    operation->FKeepAsSelection = keepAsSelection;
    TRectangle modifiedArea = TRectangle::emptyRectangle();
    // The pixels are placed while the block is still active, since the removal below takes its
    // data away. Null can mean a failure or just nothing to place, which the clipped area tells
    // apart.
    operation->FFrameOperation = TFloatingSelectionUtils::placeToCanvas(project, modifiedArea);
    TRectangle onCanvas = TFloatingSelectionUtils::activeDefinition(project)->projectArea();
    // On a 100 x 100 canvas, a 20 x 20 block at (90, 10) keeps a 10 x 20 part, while one at (120,
    // 10) is left empty and may be dropped without a placement.
    onCanvas.clip(project.getSizeAsRectangle());
    // A block over the canvas that could not be written (locked layers, no undo record, short
    // memory; reported) must keep floating: dropping it would lose the user's pixels. Only a
    // block wholly off the canvas has nothing to place and is just dropped.
    if (!operation->FFrameOperation && !onCanvas.isEmpty())
        return nullptr;
    operation->FFloatingSelectionRemoveOperation =
        TFloatingSelectionRemoveOperation::execute(project, keepAsSelection, true);
    if (!operation->FFloatingSelectionRemoveOperation) {
        // The block could not be stored (reported) and still floats: the placed pixels go back,
        // so that they do not show twice.
        if (operation->FFrameOperation) {
            const TTakeBackScope takingBack;
            operation->FFrameOperation->undo();
        }
        return nullptr;
    }
    postStateEvent(&project);
    return operation;
}

// The two parts go together: when the second cannot be stepped, the first is stepped back, so
// the layers never show pixels that also still float (or neither).
bool TFloatingSelectionFixateOperation::undo()
{
    if (FFrameOperation && !FFrameOperation->undo())
        return false;
    // A failed restore has already shown its message and left the block away, so the placed pixels
    // are put back on the layers. If the placement itself cannot be undone, this point is not
    // reached.
    if (FFloatingSelectionRemoveOperation && !FFloatingSelectionRemoveOperation->undo()) {
        if (FFrameOperation)
            FFrameOperation->redo();
        return false;
    }
    postStateEvent(FProject);
    return true;
}

bool TFloatingSelectionFixateOperation::redo()
{
    if (FFrameOperation && !FFrameOperation->redo())
        return false;
    // The block is dropped only after its pixels are on the layers again. Without a placement, as
    // for a block off the canvas, the removal is the whole step.
    if (FFloatingSelectionRemoveOperation && !FFloatingSelectionRemoveOperation->redo()) {
        if (FFrameOperation)
            FFrameOperation->undo();
        return false;
    }
    postStateEvent(FProject);
    return true;
}

void TFloatingSelectionFixateOperation::applyEvents(TAppEventQueue &queue, bool undo)
{
    if (FFrameOperation)
        FFrameOperation->applyEvents(queue, undo);
    if (FFloatingSelectionRemoveOperation)
        FFloatingSelectionRemoveOperation->applyEvents(queue, undo);
}

// --- position store ----------------------------------------------------------------------------

TFloatingSelectionPositionStoreOperation::TFloatingSelectionPositionStoreOperation(
    TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

// Records the present place and moves nothing. It has to be called before the move, and gives null
// when no block is active.
std::unique_ptr<TFloatingSelectionPositionStoreOperation> TFloatingSelectionPositionStoreOperation::execute(
    TProject &project)
{
    TFloatingPixelDefinition *definition = TFloatingSelectionUtils::activeDefinition(project);
    if (!definition)
        return nullptr;
    auto operation = std::make_unique<TFloatingSelectionPositionStoreOperation>(project.operationHistory(), QString());
    operation->FProject = &project;
    operation->FUndoArea = definition->projectArea();
    return operation;
}

void TFloatingSelectionPositionStoreOperation::moveTo(const TRectangle &area)
{
    TFloatingPixelDefinition *definition = FProject->floatingPixelDefinition();
    // Only the corner of the area counts here; the block's size does not change with a move.
    definition->setOffset(area.getTopLeft());
    if (TFloatingPixelsOverlay *overlay = overlayOf(*FProject); overlay && overlay->visible())
        overlay->setPlainModeOffset(area.getTopLeft());
    // An active selection follows the block, so that its outline does not stay at the old place.
    if (FProject->pixelSelection() && FProject->pixelSelection()->active())
        TFloatingSelectionUtils::applySelectionToProject(*FProject, true);
}

bool TFloatingSelectionPositionStoreOperation::undo()
{
    TFloatingPixelDefinition *definition = FProject ? TFloatingSelectionUtils::activeDefinition(*FProject) : nullptr;
    if (!definition)
        return true;
    // The target of the move is not known when the step is recorded, so it is picked up here. A
    // block stored at (0, 0) and then moved to (5, 0) gets (5, 0) as its redo place and returns to
    // (0, 0).
    FRedoArea = definition->projectArea();
    moveTo(FUndoArea);
    return true;
}

bool TFloatingSelectionPositionStoreOperation::redo()
{
    if (!FProject || !TFloatingSelectionUtils::activeDefinition(*FProject))
        return true;
    // Relies on an earlier undo() having filled FRedoArea, which is the normal order of the
    // history.
    moveTo(FRedoArea);
    return true;
}

void TFloatingSelectionPositionStoreOperation::applyEvents(TAppEventQueue &queue, bool /*undo*/)
{
    TRectangle area = FUndoArea;
    // Covers both places in one rectangle, so the area the block leaves is redrawn along with the
    // one it enters.
    area.include(FRedoArea);
    queue.process(std::make_unique<TRenderCanvasEvent>(area));
}

// --- registration ------------------------------------------------------------------------------

void registerFloatingSelectionOperationHooks()
{
    // A pixel selection change drops the floating block, leaving its shape behind as the
    // selection; the step is undoable with the selection change.
    TOperationUtil::registerFloatingSelectionAnchor([](TProject &project) -> std::unique_ptr<TProcessedOperation> {
        // Gives null when no block is floating or it could not be stored; the step is otherwise
        // already carried out when it is returned.
        return TFloatingSelectionRemoveOperation::execute(project, true, true);
    });
    using TConnector = TProcessedOperationUiConnector;
    TConnector::registerClassification(
        TConnector::orderFloatingSelectionFixateOperation, operationClass<TFloatingSelectionFixateOperation>(),
        [](TConnector &connector, TProcessedOperation &operation) {
            // A put-down has no pixel changes to classify when the block lay wholly off the
            // canvas, so the frame operation can be null.
            if (TCombinedOperation *frameOperation =
                    static_cast<TFloatingSelectionFixateOperation &>(operation).frameOperation())
                connector.classify(TOperationList{frameOperation});
        });
}

// Installs an empty anchor and removes the connector row under the same order key it was
// registered with, so the two functions must keep using one key.
void unregisterFloatingSelectionOperationHooks()
{
    TOperationUtil::registerFloatingSelectionAnchor({});
    TProcessedOperationUiConnector::unregisterClassification(
        TProcessedOperationUiConnector::orderFloatingSelectionFixateOperation);
}
