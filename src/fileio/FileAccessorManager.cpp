/*
 * Builds the program's set of file format accessors, owns them and finds the right one for a file,
 * a type id, an extension or a list position. The constructor fills the lists from the tables
 * below, lets the plugin hook add to them, sorts them by description and only then derives the
 * raw-pointer lists. Loading a picture runs from file name to type id to accessor, then through
 * reset, header read and pixel load. Accessors are shared objects that keep state between calls,
 * so each load sets them up again. The initialize and finalize functions create and destroy the
 * single manager and connect it to the image loader and index-add palette hooks.
 */
#include "fileio/FileAccessorManager.h"

#include "core/AppEventQueue.h"
#include "core/HostCompatibility.h"
#include "core/Notifications.h"
#include "core/TextTable.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/AnimationFileAccessorAni.h"
#include "fileio/AnimationFileAccessorAvi.h"
#include "fileio/AnimationFileAccessorFlc.h"
#include "fileio/AnimationFileAccessorIff.h"
#include "fileio/AnimationFileAccessorSpr.h"
#include "fileio/AnimationFileAccessorSpriteSheet.h"
#include "fileio/FileIoPlugin.h"
#include "fileio/GifFileAccessor.h"
#include "fileio/ImageFileAccessorBmf.h"
#include "fileio/ImageFileAccessorBmp.h"
#include "fileio/ImageFileAccessorCel.h"
#include "fileio/ImageFileAccessorCut.h"
#include "fileio/ImageFileAccessorIco.h"
#include "fileio/ImageFileAccessorJpg.h"
#include "fileio/ImageFileAccessorLbm.h"
#include "fileio/ImageFileAccessorPcx.h"
#include "fileio/ImageFileAccessorPng.h"
#include "fileio/ImageFileAccessorTga.h"
#include "fileio/PaletteFileAccessor.h"
#include "image/Frame.h"
#include "image/ImageLoader.h"
#include "project/ProjectLifetime.h"
#include "render/IndexAddEffect.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

// --- the registration tables: the one place that lists the built-in formats, in the order they
// are registered (the sort by description decides the order they are offered in).

using TImageFactory = std::unique_ptr<TImageFileAccessor> (*)();
using TAnimationFactory = std::unique_ptr<TAnimationFileAccessor> (*)();
using TPaletteFactory = std::unique_ptr<TPaletteFileAccessor> (*)();

// Instantiated per format, this gives a plain function pointer with a common return type, so a
// table can list classes without creating any object until the manager is built.
template <class T>
std::unique_ptr<TImageFileAccessor> makeImage()
{
    return std::make_unique<T>();
}

template <class T>
std::unique_ptr<TAnimationFileAccessor> makeAnimation()
{
    return std::make_unique<T>();
}

template <class T>
std::unique_ptr<TPaletteFileAccessor> makePalette()
{
    return std::make_unique<T>();
}

bool always()
{
    return true;
}

// Video files need the host's codecs, which a compatibility layer does not offer reliably.
[[maybe_unused]] bool notUnderWine()
{
    // Without compatibility information the host counts as native and the format is offered; only
    // a host that reports itself as wrapped turns it down.
    const TSystemCompatibility *compatibility = systemCompatibility();
    return compatibility == nullptr || !compatibility->wineWrapped();
}

// Pairs a factory with a condition that is asked once, while the manager is constructed. A format
// that is turned down never enters the lists, so lookups by id or extension don't find it either.
struct TAnimationFormat {
    TAnimationFactory create;
    bool (*offered)();
};

const TImageFactory imageFormats[] = {
    makeImage<TImageFileAccessorPcx>,
    makeImage<TImageFileAccessorPng>,
    makeImage<TImageFileAccessorPng24>,
    makeImage<TImageFileAccessorLbm>,
    makeImage<TImageFileAccessorIff>,
    makeImage<TImageFileAccessorJpg>,
    makeImage<TImageFileAccessorBmp>,
    makeImage<TImageFileAccessorBmp24>,
    makeImage<TImageFileAccessorCut>,
    makeImage<TImageFileAccessorGif>,
    makeImage<TImageFileAccessorTga>,
    makeImage<TImageFileAccessorTga24>,
    makeImage<TImageFileAccessorIco>,
    makeImage<TImageFileAccessorCel>,
    makeImage<TImageFileAccessorBmf>,
};

const TAnimationFormat animationFormats[] = {
    {makeAnimation<TAnimationFileAccessorFli>, always},
    {makeAnimation<TAnimationFileAccessorFlc>, always},
    {makeAnimation<TAnimationFileAccessorIff>, always},
    {makeAnimation<TAnimationFileAccessorSpr>, always},
    {makeAnimation<TAnimationFileAccessorGif>, always},
    {makeAnimation<TAnimationFileAccessorAvi>, notUnderWine},
    {makeAnimation<TAnimationFileAccessorBmp>, always},
    {makeAnimation<TAnimationFileAccessorBmp24>, always},
    {makeAnimation<TAnimationFileAccessorPng>, always},
    {makeAnimation<TAnimationFileAccessorPng24>, always},
    {makeAnimation<TAnimationFileAccessorAni>, always},
};

const TPaletteFactory paletteFormats[] = {
    makePalette<TRGBPaletteFileAccessor>,  makePalette<TRGB555PaletteFileAccessor>,
    makePalette<TMSPaletteFileAccessor>,   makePalette<TGimpPaletteFileAccessor>,
    makePalette<TJascPaletteFileAccessor>,
};

// The static is created on the first call, so the hook can be set before any manager exists. An
// empty loader means no plugins.
TFileFormatPluginLoader &pluginLoader()
{
    static TFileFormatPluginLoader loader;
    return loader;
}

// The exchange sort of the lists: for each position, every later entry with a smaller description
// is swapped in. Descriptions compare by code unit.
template <class T>
void exchangeSort(std::vector<std::unique_ptr<T>> &list)
{
    // Writing the bound as i + 1 < size keeps an empty list from wrapping below zero. For
    // descriptions C, A, B: C and A swap to give A, C, B, then C and B swap to give A, B, C.
    // Entries with equal descriptions may change their relative order: B1, B2, A ends as A, B2,
    // B1. The swap exchanges owning pointers only, so the accessors stay at their addresses.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (QString::compare(list[i]->getFileBoxDescription(), list[j]->getFileBoxDescription(),
                                 Qt::CaseSensitive) > 0)
                std::swap(list[i], list[j]);
}

template <class T>
T *atPosition(const std::vector<std::unique_ptr<T>> &list, int32_t idx)
{
    // A bad position throws, while the lookups by id or extension answer null. On an empty list
    // every index throws.
    if (idx < 0 || size_t(idx) >= list.size())
        throw std::out_of_range("File accessor index out of range.");
    return list[size_t(idx)].get();
}

// Returns the first entry whose id or extension equals text exactly, case included. A false read
// or write flag means "don't care", not "must not support": with read true and write false, a
// format that does both still matches. When several formats share an extension, the list order
// decides, so after the sort the one with the smaller description wins.
template <class T>
T *findAccessor(const std::vector<std::unique_ptr<T>> &list, const QString &text, bool byExtension, bool read,
                bool write)
{
    for (const std::unique_ptr<T> &accessor : list) {
        const QString key = byExtension ? accessor->getFileExtension() : accessor->getFileTypeId();
        if (key == text && (!read || accessor->isReadSupported()) && (!write || accessor->isWriteSupported()))
            return accessor.get();
    }
    return nullptr;
}

// Compares addresses, not ids, so the list must hold the very objects the manager owns. Answers -1
// when the accessor is not in it.
template <class T>
int32_t positionOf(const std::vector<T *> &list, const T *accessor)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == accessor)
            return int32_t(i);
    return -1;
}

// Hands out the owning pointer by reference, so that initialize can fill it and finalize can empty
// it. It is null outside that span.
std::unique_ptr<TFileAccessorManager> &managerSlot()
{
    static std::unique_ptr<TFileAccessorManager> manager;
    return manager;
}

// The program's image loader (halftone patterns and other model code below the file formats).
class TManagerImageFileLoader : public IImageFileLoader {
public:
    explicit TManagerImageFileLoader(TFileAccessorManager &manager) : FManager(manager) {}

    // An empty result means success. On an error width and height keep the values the caller
    // passed in.
    QString readImageInfo(const QString &fileName, int32_t &width, int32_t &height) override
    {
        TImageFileAccessor *accessor = nullptr;
        const QString error = prepare(fileName, accessor);
        if (!error.isEmpty())
            return error;
        width = accessor->getWidth();
        height = accessor->getHeight();
        return QString();
    }

    QString loadImage(const QString &fileName, TFrame &colorFrame, TFrame *alphaFrame) override
    {
        // The accessor is shared, so its header is read again rather than trusted from an
        // earlier readImageInfo.
        TImageFileAccessor *accessor = nullptr;
        const QString error = prepare(fileName, accessor);
        if (!error.isEmpty())
            return error;
        // The caller's frame is never resized here: a 64 x 32 picture for a 64 x 64 frame is
        // refused with an error text. The alpha frame's size is not compared.
        if (accessor->getWidth() != colorFrame.width() || accessor->getHeight() != colorFrame.height())
            return getTextValue(QStringLiteral("STRING_CONST.102b"));
        return accessor->loadImage(&colorFrame, alphaFrame);
    }

private:
    // Finds the accessor and brings it to the point where its size and depth can be read. Both
    // public methods go through here, so neither depends on what an earlier user of the shared
    // accessor left set.
    QString prepare(const QString &fileName, TImageFileAccessor *&accessor)
    {
        QString error;
        accessor = FManager.getMatchingImageFileAccessor(fileName, error);
        // The lookup can fail without a text, for instance when a type id was found but no
        // accessor for it can read. Callers take an empty string as success and then use the
        // accessor, so a general message has to fill in.
        if (accessor == nullptr)
            return error.isEmpty() ? getTextValue(QStringLiteral("STRING_CONST.102b")) : error;
        // Detaches the shared accessor from any project it last worked for. The settings are reset
        // before the new file name is given, and the header is read last because it needs that
        // name.
        accessor->setProject(nullptr);
        accessor->reset();
        accessor->setFilename(fileName);
        error = accessor->getFileInfo();
        // Frames take at most 256 colours here, so a 24-bit picture is reduced to 256 without
        // dithering, while an 8-bit one skips this step. A picture with its own separate palette
        // file skips it too. The error is tested first because the depth means something only
        // after a successful header read.
        if (error.isEmpty() && accessor->getColorBitDepth() > 8 && !accessor->separatePaletteFileExists()) {
            accessor->setQuantizeColorCount(256);
            accessor->setQuantizeDither(false);
            accessor->setQuantizeUseColorTable(false);
        }
        return error;
    }

    // Not owned. The manager must outlive this loader, which is why finalize destroys the loader
    // first.
    TFileAccessorManager &FManager;
};

std::unique_ptr<TManagerImageFileLoader> &imageLoaderSlot()
{
    static std::unique_ptr<TManagerImageFileLoader> loader;
    return loader;
}

// The index-add effect may load its palette from a render band; the palette accessors keep their
// last error, so one load at a time.
std::mutex paletteLoadLock;

// The callback given to the index-add effect. It returns true when table was loaded; otherwise
// error holds the reason, with the file name added where the general text is used.
bool loadIndexAddPalette(const QString &fileName, TRGBTable8 &table, QString &error)
{
    TFileAccessorManager *manager = fileAccessorManager();
    if (manager == nullptr) {
        error = getTextValue(QStringLiteral("STRING_CONST.003C")) + QLatin1Char('\n') +
                fileName;
        return false;
    }
    // Held until the function returns, so lastError below is read before another thread's load
    // through this function can replace it.
    const std::lock_guard<std::mutex> guard(paletteLoadLock);
    // Text left in the string by the caller would otherwise pass for the lookup's own message and
    // suppress the general one below.
    error.clear();
    TPaletteFileAccessor *accessor = manager->getMatchingPaletteFileAccessor(fileName, error);
    if (accessor == nullptr) {
        if (error.isEmpty())
            error = getTextValue(QStringLiteral("STRING_CONST.003C")) +
                    QLatin1Char('\n') + fileName;
        return false;
    }
    if (accessor->loadFromFile(fileName, table))
        return true;
    error = accessor->lastError();
    return false;
}

} // namespace

// The order of the steps matters: both the built-in and the plugin formats must be in the lists
// before the sort, and the lists of raw pointers and the file filters come after it so that they
// see the final order.
TFileAccessorManager::TFileAccessorManager()
{
    for (const TImageFactory create : imageFormats)
        FImageFileAccessors.push_back(create());
    for (const TAnimationFormat &format : animationFormats)
        if (format.offered())
            FAnimationFileAccessors.push_back(format.create());

    // The loader is given the owning lists themselves and appends to them, so plugin formats are
    // sorted and found like built-in ones. The hook is read only here: it has to be set before the
    // manager is created.
    if (const TFileFormatPluginLoader &loader = pluginLoader()) {
        // A non-empty text doesn't undo the formats that were added before the failure. Without an
        // event queue the message is dropped, as there is nothing to show it with.
        const QString error = loader(FImageFileAccessors, FAnimationFileAccessors);
        // A broken library never stops the start; the user is told once.
        if (!error.isEmpty() && isAppEventQueueInitialized()) {
            TNotificationDisplayEvent event(nkError, error, 20000);
            appEventQueue().process(event);
        }
    }

    for (const TPaletteFactory create : paletteFormats)
        FPaletteFileAccessors.push_back(create());
    // While no factory is registered the tile map list stays empty, and lookups by id in it return
    // null.
    if (const TTileMapFileAccessorFactory &registerTileMapFormats = tileMapFileAccessorFactory())
        registerTileMapFormats(FTileMapFileAccessors);

    sortByDescription();
    // The plugin lists borrow pointers from the owning lists, picked by dynamic type. Collected
    // after the sort, they keep the same order.
    for (const std::unique_ptr<TImageFileAccessor> &accessor : FImageFileAccessors)
        if (auto *plugin = dynamic_cast<TImageFileIoPlugin *>(accessor.get()))
            FPluginImageFileAccessors.push_back(plugin);
    for (const std::unique_ptr<TAnimationFileAccessor> &accessor : FAnimationFileAccessors)
        if (auto *plugin = dynamic_cast<TAnimationFileIoPlugin *>(accessor.get()))
            FPluginAnimationFileAccessors.push_back(plugin);
    buildFileFilters();
    // Accessors can remember the project they last worked for. When a project is freed, each image
    // and animation accessor is told to drop it, so none keeps a dangling pointer. The callback
    // captures this, so the subscription is kept as a member and ends with the manager.
    FProjectFreed = std::make_unique<TProjectFreedSubscription>([this](TProject &project) {
        for (const std::unique_ptr<TImageFileAccessor> &accessor : FImageFileAccessors)
            accessor->forgetProject(&project);
        for (const std::unique_ptr<TAnimationFileAccessor> &accessor : FAnimationFileAccessors)
            accessor->forgetProject(&project);
    });
}

TFileAccessorManager::~TFileAccessorManager() = default;

// Sorts the owning lists and rebuilds the two raw-pointer views from them. The views are cleared
// first, so a repeated call doesn't double their entries.
void TFileAccessorManager::sortByDescription()
{
    exchangeSort(FImageFileAccessors);
    exchangeSort(FAnimationFileAccessors);
    exchangeSort(FPaletteFileAccessors);
    FPaletteFileAccessorList.clear();
    for (const std::unique_ptr<TPaletteFileAccessor> &accessor : FPaletteFileAccessors)
        FPaletteFileAccessorList.push_back(accessor.get());
    exchangeSort(FTileMapFileAccessors);
    FTileMapFileAccessorList.clear();
    for (const std::unique_ptr<TTileMapFileAccessor> &accessor : FTileMapFileAccessors)
        FTileMapFileAccessorList.push_back(accessor.get());
}

// The index is a position in the sorted list, and it shifts when plugins add formats or a format
// is not offered. Use the type id to remember a format.
TImageFileAccessor *TFileAccessorManager::getImageFileAccessor(int32_t idx) const
{
    return atPosition(FImageFileAccessors, idx);
}

TAnimationFileAccessor *TFileAccessorManager::getAnimationFileAccessor(int32_t idx) const
{
    return atPosition(FAnimationFileAccessors, idx);
}

TPaletteFileAccessor *TFileAccessorManager::getPaletteFileAccessor(int32_t idx) const
{
    return atPosition(FPaletteFileAccessors, idx);
}

TTileMapFileAccessor *TFileAccessorManager::getTileMapFileAccessor(int32_t idx) const
{
    return atPosition(FTileMapFileAccessors, idx);
}

// Palette and tile map lookups by id take no read or write condition: the first entry with the id
// is returned, whatever it supports.
TTileMapFileAccessor *TFileAccessorManager::getTileMapFileAccessor(const QString &fileTypeId) const
{
    for (const std::unique_ptr<TTileMapFileAccessor> &accessor : FTileMapFileAccessors)
        if (accessor->getFileTypeId() == fileTypeId)
            return accessor.get();
    return nullptr;
}

TImageFileAccessor *TFileAccessorManager::getImageFileAccessor(const QString &fileTypeId, bool read,
                                                               bool write) const
{
    return findAccessor(FImageFileAccessors, fileTypeId, false, read, write);
}

TAnimationFileAccessor *TFileAccessorManager::getAnimationFileAccessor(const QString &fileTypeId, bool read,
                                                                       bool write) const
{
    return findAccessor(FAnimationFileAccessors, fileTypeId, false, read, write);
}

// Extensions are compared as the accessor reports them, so the caller must pass the same spelling
// and case.
TImageFileAccessor *TFileAccessorManager::getImageFileAccessorByExtension(const QString &fileExtension, bool read,
                                                                          bool write) const
{
    return findAccessor(FImageFileAccessors, fileExtension, true, read, write);
}

TAnimationFileAccessor *TFileAccessorManager::getAnimationFileAccessorByExtension(const QString &fileExtension,
                                                                                  bool read, bool write) const
{
    return findAccessor(FAnimationFileAccessors, fileExtension, true, read, write);
}

TPaletteFileAccessor *TFileAccessorManager::getPaletteFileAccessor(const QString &fileTypeId) const
{
    for (const std::unique_ptr<TPaletteFileAccessor> &accessor : FPaletteFileAccessors)
        if (accessor->getFileTypeId() == fileTypeId)
            return accessor.get();
    return nullptr;
}

// Both flags are false, so a format counts even if it can only be read or only be written.
bool TFileAccessorManager::isImageFile(const QString &fileTypeId) const
{
    return getImageFileAccessor(fileTypeId, false, false) != nullptr;
}

bool TFileAccessorManager::isAnimationFile(const QString &fileTypeId) const
{
    return getAnimationFileAccessor(fileTypeId, false, false) != nullptr;
}

// The result counts within the write list, not the full one, so it must not be passed to
// getImageFileAccessor(idx). If a read-only format sorts first, the second format of the full list
// can be number 0 among the writable ones.
int32_t TFileAccessorManager::getImageFileWriteAccessorIndex(const QString &fileTypeId) const
{
    const TImageFileAccessor *accessor = getImageFileAccessor(fileTypeId, false, true);
    return accessor ? positionOf(FImageWriteFileAccessors, accessor) : -1;
}

int32_t TFileAccessorManager::getAnimationFileWriteAccessorIndex(const QString &fileTypeId) const
{
    const TAnimationFileAccessor *accessor = getAnimationFileAccessor(fileTypeId, false, true);
    return accessor ? positionOf(FAnimationWriteFileAccessors, accessor) : -1;
}

// Works in two steps: the file is matched to a type id, then the id to an accessor that can read.
// Null with an empty error is possible when the second step finds nothing, so callers need a text
// of their own for that case.
TImageFileAccessor *TFileAccessorManager::getMatchingImageFileAccessor(const QString &filename, QString &error)
{
    const QString typeId = determineFileTypeId(filename, true, false, error);
    if (typeId.isEmpty())
        return nullptr;
    return getImageFileAccessor(typeId, true, false);
}

// Same two steps as for images, against the animation list; forceAnimationFile is passed on to the
// type detection.
TAnimationFileAccessor *TFileAccessorManager::getMatchingAnimationFileAccessor(const QString &filename,
                                                                               bool forceAnimationFile,
                                                                               QString &error)
{
    const QString typeId = determineFileTypeId(filename, false, forceAnimationFile, error);
    if (typeId.isEmpty())
        return nullptr;
    return getAnimationFileAccessor(typeId, true, false);
}

TPaletteFileAccessor *TFileAccessorManager::getMatchingPaletteFileAccessor(const QString &filename, QString &error)
{
    const QString typeId = determinePaletteFileTypeId(filename, error);
    if (typeId.isEmpty())
        return nullptr;
    return getPaletteFileAccessor(typeId);
}

// Asks the readable accessors in turn and takes the first that accepts the file, without going
// through a type id. All candidates share the one error string, so after a null result it holds
// whatever they left there.
TImageFileAccessor *TFileAccessorManager::getImageFileReadAccessor(const QString &filename, QString &error)
{
    for (TImageFileAccessor *accessor : FImageReadFileAccessors)
        if (accessor->canHandle(filename, error))
            return accessor;
    return nullptr;
}

// Walks the full animation list, so canHandle alone decides whether a format is suitable,
// including for single images when allowImageToAnimConversion is set.
TAnimationFileAccessor *TFileAccessorManager::getAnimationFileReadAccessor(const QString &filename,
                                                                           bool allowImageToAnimConversion,
                                                                           QString &error)
{
    for (const std::unique_ptr<TAnimationFileAccessor> &accessor : FAnimationFileAccessors)
        if (accessor->canHandle(filename, allowImageToAnimConversion, error))
            return accessor.get();
    return nullptr;
}

// Loads a picture of unknown size, creating the frames the caller left null and resizing those
// that were passed in. An empty result means success. After an error the frames may already be
// created or resized, so their contents must not be used.
QString TFileAccessorManager::loadImageFile(const QString &filename, std::unique_ptr<TFrame> &colorFrame,
                                            std::unique_ptr<TFrame> &alphaFrame)
{
    QString error;
    TImageFileAccessor *accessor = getMatchingImageFileAccessor(filename, error);
    if (accessor == nullptr)
        return error.isEmpty() ? getTextValue(QStringLiteral("STRING_CONST.102b")) : error;
    accessor->setProject(nullptr);
    accessor->reset();
    accessor->setFilename(filename);
    error = accessor->getFileInfo();
    if (!error.isEmpty())
        return error;
    if (!colorFrame)
        colorFrame = std::make_unique<TFrame>();
    if (!colorFrame->resize(accessor->getWidth(), accessor->getHeight()))
        return getTextValue(QStringLiteral("STRING_CONST.102b"));
    // Stays null for a picture without alpha. alphaFrame is then not touched, so a frame passed in
    // by the caller keeps its old contents.
    TFrame *alpha = nullptr;
    if (accessor->isAlphaEnabled()) {
        // A new alpha frame reads as a project's alpha plane does: its index is its level.
        if (!alphaFrame) {
            alphaFrame = std::make_unique<TFrame>();
            alphaFrame->setGrayPalette(8);
        }
        if (!alphaFrame->resize(accessor->getWidth(), accessor->getHeight()))
            return getTextValue(QStringLiteral("STRING_CONST.102b"));
        alpha = alphaFrame.get();
    }
    // Has to precede loadImage, which works with these settings. A 24-bit file is reduced to 256
    // colours, an 8-bit file keeps its indexes.
    if (accessor->getColorBitDepth() > 8 && !accessor->separatePaletteFileExists()) {
        accessor->setQuantizeColorCount(256);
        accessor->setQuantizeDither(false);
        accessor->setQuantizeUseColorTable(false);
    }
    return accessor->loadImage(colorFrame.get(), alpha);
}

// Takes effect when the next manager is constructed; one that already exists does not load plugins
// again.
void setFileFormatPluginLoader(TFileFormatPluginLoader loader)
{
    pluginLoader() = std::move(loader);
}

// A second call changes nothing. The manager comes first because the image loader keeps a
// reference to it, and the hooks are set last, when both objects are ready to be called. The image
// hook gets a plain pointer while the slot keeps ownership.
void initializeFileAccessorManager()
{
    if (managerSlot())
        return;
    managerSlot() = std::make_unique<TFileAccessorManager>();
    imageLoaderSlot() = std::make_unique<TManagerImageFileLoader>(*managerSlot());
    setImageFileLoader(imageLoaderSlot().get());
    setIndexAddPaletteFileLoader(loadIndexAddPalette);
}

// Undoes the set-up in reverse: the hooks are released first so that nobody is handed an object
// about to go, then the loader is destroyed, then the manager it refers to. Without a manager the
// call does nothing, and afterwards initialize can build a new one.
void finalizeFileAccessorManager()
{
    if (!managerSlot())
        return;
    setIndexAddPaletteFileLoader(nullptr);
    // Another loader registered since is left in place.
    if (imageFileLoader() == imageLoaderSlot().get())
        setImageFileLoader(nullptr);
    imageLoaderSlot().reset();
    managerSlot().reset();
}

// Null before initialize and after finalize, so callers that may run at those times must check, as
// loadIndexAddPalette does. The manager stays owned by the slot.
TFileAccessorManager *fileAccessorManager()
{
    return managerSlot().get();
}
