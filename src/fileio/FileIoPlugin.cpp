/*
 * Adapts graphics libraries, reached through TGraphicsFileIoPlugin, to the image and animation
 * accessor interfaces. Setting the file name passes it to the library, getFileInfo then has the
 * library read the basic data and keeps the checked size, and the load methods size their buffers
 * by that. Pixels travel as one byte per pixel with separate colour and alpha palettes, converted
 * by the helpers at the top. Loading and writing end with finishProcessing on success and on
 * failure alike. Library messages are either returned as error text or, in several query methods,
 * shown in a box.
 */
#include "fileio/FileIoPlugin.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/GraphicsFileIoPlugin.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// Shows the library's message, when it has one, in an error box.
void box(const TGraphicsFileIoPlugin &plugin)
{
    const QString message = plugin.getErrorMessage();
    if (!message.isEmpty())
        messageDlg(message, mtError, TMsgDlgButtons{mbOK});
}

// The library's message; a failure without one still must not read as success.
QString failure(const TGraphicsFileIoPlugin &plugin, const char *fallbackKey = "STRING_CONST.0037")
{
    const QString message = plugin.getErrorMessage();
    return message.isEmpty() ? text(fallbackKey) : message;
}

// Limits each side to 1..maxFrameSize, which also keeps negative sizes out of the buffer
// arithmetic in loadNext.
bool sizeWithinLimits(int32_t width, int32_t height)
{
    return width >= 1 && height >= 1 && width <= TFrame::maxFrameSize && height <= TFrame::maxFrameSize;
}

// The error for a size the frames cannot take.
QString sizeError(int32_t width, int32_t height)
{
    // Only a side above the maximum gets the too-large text; a zero or negative size gets the
    // general failure text.
    return width > TFrame::maxFrameSize || height > TFrame::maxFrameSize ? imageTooLargeText()
                                                                         : text("STRING_CONST.0037");
}

// The library takes 768 bytes in red, green, blue order without padding, so entry 2 lands in bytes
// 6, 7 and 8.
void toPluginPalette(const TRGBTable8 &table, std::array<uint8_t, 768> &out)
{
    for (int e = 0; e < 256; ++e) {
        out[size_t(3 * e)] = table[size_t(e)].red;
        out[size_t(3 * e + 1)] = table[size_t(e)].green;
        out[size_t(3 * e + 2)] = table[size_t(e)].blue;
    }
}

void fromPluginPalette(const uint8_t *in, TRGBTable8 &table)
{
    for (int e = 0; e < 256; ++e)
        table[size_t(e)] = TRGBTableEntry{in[3 * e], in[3 * e + 1], in[3 * e + 2], 0};
}

// An alpha frame keeps its values as a grey palette, so the red component alone stands for the
// alpha value; greyTable is the reverse.
void toAlphaValues(const TRGBTable8 &table, std::array<uint8_t, 256> &out)
{
    for (int e = 0; e < 256; ++e)
        out[size_t(e)] = table[size_t(e)].red;
}

TRGBTable8 greyTable(const std::array<uint8_t, 256> &values)
{
    TRGBTable8 table{};
    for (int e = 0; e < 256; ++e)
        table[size_t(e)] = TRGBTableEntry{values[size_t(e)], values[size_t(e)], values[size_t(e)], 0};
    return table;
}

// Pixels of the library's size into a frame that may be of another size.
void copyIntoFrame(const std::vector<uint8_t> &pixels, int32_t width, int32_t height, TFrame &frame)
{
    // Only the overlap is copied: a 10 x 4 image into an 8 x 6 frame fills 8 pixels in each of 4
    // rows and leaves the last 2 rows as they were. Source and target rows are stepped by their
    // own widths, since the two strides may differ.
    const int32_t w = std::min(width, frame.width());
    const int32_t h = std::min(height, frame.height());
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(frame.Picture.Address() + int64_t(y) * frame.width(), pixels.data() + int64_t(y) * width,
                    size_t(std::max(w, 0)));
}

// One frame from the library into the frames given (either may be absent).
bool loadNext(TGraphicsFileIoPlugin &plugin, int32_t width, int32_t height, TFrame *colorFrame, TFrame *alphaFrame,
              uint16_t &delay)
{
    // Width and height must have passed sizeWithinLimits. They are the library's size and not the
    // frame's, because the library fills the whole buffer without knowing the frame.
    const size_t size = size_t(width) * size_t(height);
    std::vector<uint8_t> colors(colorFrame ? size : 0);
    std::vector<uint8_t> alphas(alphaFrame ? size : 0);
    std::array<uint8_t, 768> palette{};
    std::array<uint8_t, 256> alphaPalette{};
    // Preset so that a library which leaves the delay alone yields 0 instead of the caller's old
    // value.
    delay = 0;
    // A null pointer tells the library that a plane is not wanted. The frames are touched only
    // after it reports success, so a failed call leaves their pixels and palettes unchanged.
    if (!plugin.dllLoadNextImage(colorFrame ? colors.data() : nullptr, colorFrame ? palette.data() : nullptr,
                                 alphaFrame ? alphas.data() : nullptr, alphaFrame ? alphaPalette.data() : nullptr,
                                 &delay))
        return false;
    if (colorFrame) {
        copyIntoFrame(colors, width, height, *colorFrame);
        TRGBTable8 table{};
        fromPluginPalette(palette.data(), table);
        colorFrame->setPalette(&table, fpsOverrideBackup);
    }
    if (alphaFrame) {
        copyIntoFrame(alphas, width, height, *alphaFrame);
        const TRGBTable8 table = greyTable(alphaPalette);
        alphaFrame->setPalette(&table, fpsOverrideBackup);
    }
    return true;
}

// One frame pair to the library; frames of the planes have the planes' size.
bool writeNext(TGraphicsFileIoPlugin &plugin, const TFrame *colorFrame, const TFrame *alphaFrame, uint16_t delay)
{
    std::array<uint8_t, 768> palette{};
    std::array<uint8_t, 256> alphaValues{};
    if (colorFrame)
        toPluginPalette(*colorFrame->getRgbTablePtr(), palette);
    if (alphaFrame)
        toAlphaValues(*alphaFrame->getRgbTablePtr(), alphaValues);
    // The fifth argument carries true-colour pixels and stays null here; writeImageTrueColor does
    // the opposite and passes nothing else.
    return plugin.dllWriteNextImage(colorFrame ? colorFrame->Picture.Address() : nullptr,
                                    colorFrame ? palette.data() : nullptr,
                                    alphaFrame ? alphaFrame->Picture.Address() : nullptr,
                                    alphaFrame ? alphaValues.data() : nullptr, nullptr, delay) != 0;
}

// Frame numbers start at 1. An absent plane or a number out of range gives null, which loadNext
// and writeNext take as "no such plane".
TFrame *frameAt(const TFramePlanes &planes, TFrameContainerType type, int32_t index)
{
    if (!planes.contains(type) || index < 1 || index > planes.getFrameCount())
        return nullptr;
    return planes.getFrame(type, index);
}

} // namespace

// --- TImageFileIoPlugin ---------------------------------------------------------------------------

TImageFileIoPlugin::TImageFileIoPlugin(std::unique_ptr<TGraphicsFileIoPlugin> fileIoPlugin)
    : FFileIoPlugin(std::move(fileIoPlugin))
{
}

// Destroying the unique_ptr needs the complete TGraphicsFileIoPlugin type, which this file
// includes.
TImageFileIoPlugin::~TImageFileIoPlugin() = default;

// Has to come before getFileInfo, which ignores its own argument and lets the library read the
// name stored here.
void TImageFileIoPlugin::setFilename(const QString &name)
{
    TImageFileAccessor::setFilename(name);
    FFileIoPlugin->setFilename(name);
}

QString TImageFileIoPlugin::getFileInfo(const QString &name)
{
    Q_UNUSED(name);
    TGraphicsFileIoPlugin &plugin = *FFileIoPlugin;
    if (!plugin.dllLoadBasicData())
        return failure(plugin);
    FWidth = plugin.dllGetWidth();
    FHeight = plugin.dllGetHeight();
    // A size answered together with a message is a failure whatever its value.
    if (!sizeWithinLimits(FWidth, FHeight) || !plugin.getErrorMessage().isEmpty()) {
        const QString message = plugin.getErrorMessage();
        const QString error = message.isEmpty() ? sizeError(FWidth, FHeight) : message;
        // Zeroing the size makes a later loadImage refuse at its size check instead of using a
        // rejected one.
        FWidth = 0;
        FHeight = 0;
        return error;
    }
    // Kept within -1..255 so that it is either a palette index or -1: an answer of 300 becomes
    // 255, and -7 becomes -1.
    FTransparentColor = std::clamp(plugin.dllGetTransparentColor(), -1, 255);
    FAlphaEnabled = plugin.dllIsAlphaEnabled() != 0;
    // FColorTable keeps its earlier content when the library cannot extract a palette or answers
    // null.
    if (plugin.dllCanExtractPalette())
        if (const uint8_t *palette = plugin.dllGetRgbPalette())
            fromPluginPalette(palette, FColorTable);
    return QString();
}

// Asks the library afresh, so the answer can differ from the checked FWidth that loadImage works
// with.
int32_t TImageFileIoPlugin::getWidth() const
{
    return FFileIoPlugin->dllGetWidth();
}

int32_t TImageFileIoPlugin::getHeight() const
{
    return FFileIoPlugin->dllGetHeight();
}

// Needs a successful getFileInfo first, which supplies the size. Either frame may be null, and
// that plane is then not requested.
QString TImageFileIoPlugin::loadImage(TFrame *colorFrame, TFrame *alphaFrame)
{
    TGraphicsFileIoPlugin &plugin = *FFileIoPlugin;
    // The size checked by getFileInfo, not whatever the library answers now.
    if (!sizeWithinLimits(FWidth, FHeight)) {
        plugin.finishProcessing();
        return text("STRING_CONST.0037");
    }
    uint16_t delay = 0;
    const bool ok = loadNext(plugin, FWidth, FHeight, colorFrame, alphaFrame, delay);
    // The message is fetched before finishProcessing, while the library is still at the failed
    // step.
    const QString result = ok ? QString() : failure(plugin);
    plugin.finishProcessing();
    return result;
}

// Writes frame 1 of the colour and alpha planes as a single image. The library learns from the
// fourth dllBeginWrite argument whether an alpha plane will follow.
QString TImageFileIoPlugin::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    Q_UNUSED(planeTypes);
    TGraphicsFileIoPlugin &plugin = *FFileIoPlugin;
    plugin.setFilename(filename);
    QString result;
    if (!plugin.dllBeginWrite(framePlanes.width(), framePlanes.height(), FTransparentColor,
                              framePlanes.contains(fctAlpha), 1)) {
        result = failure(plugin, "STRING_CONST.001F");
        plugin.finishProcessing();
        return result;
    }
    if (!writeNext(plugin, frameAt(framePlanes, fctIndexedColor, 1), frameAt(framePlanes, fctAlpha, 1), 0))
        result = failure(plugin, "STRING_CONST.001F");
    plugin.finishProcessing();
    return result;
}

QString TImageFileIoPlugin::writeImageTrueColor(TBaseBitmap &bmp, const QString &layerIdentifier)
{
    TGraphicsFileIoPlugin &plugin = *FFileIoPlugin;
    plugin.setFilename(getPlaneFilename(fctIndexedColor, layerIdentifier));
    QString result;
    const TMemory *memory = bmp.getMemory();
    // A bitmap without pixel memory is turned down before the library is asked to begin. In the
    // next condition the pixels are handed over only if dllBeginWrite succeeded.
    if (!memory || !memory->Address()) {
        result = text("STRING_CONST.000D");
    } else if (!plugin.dllBeginWrite(bmp.getWidth(), bmp.getHeight(), -1, 1, 1) ||
               !plugin.dllWriteNextImage(nullptr, nullptr, nullptr, nullptr, memory->Address(), 0)) {
        result = failure(plugin, "STRING_CONST.001F");
    }
    plugin.finishProcessing();
    return result;
}

QString TImageFileIoPlugin::getFileBoxDescription() const
{
    return TGraphicsFileIoPlugin::fromWide(FFileIoPlugin->dllGetFileBoxDescription());
}

QString TImageFileIoPlugin::getFileExtension() const
{
    return TGraphicsFileIoPlugin::fromWide(FFileIoPlugin->dllGetFileExtension());
}

QString TImageFileIoPlugin::getFileTypeId() const
{
    const char *id = FFileIoPlugin->dllGetFileTypeId();
    return id ? QString::fromUtf8(id) : QString();
}

bool TImageFileIoPlugin::isReadSupported() const
{
    return FFileIoPlugin->dllIsReadSupported() != 0;
}

bool TImageFileIoPlugin::isWriteSupported() const
{
    return FFileIoPlugin->dllIsWriteSupported() != 0;
}

bool TImageFileIoPlugin::isWriteTrueColorSupported() const
{
    return FFileIoPlugin->dllIsWriteTrueColorSupported() != 0;
}

// The plane set is ignored: a library without alpha support cannot hold both planes in one file,
// whatever planes are asked for.
bool TImageFileIoPlugin::mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const
{
    return FFileIoPlugin->dllIsAlphaEnabled() == 0;
}

bool TImageFileIoPlugin::mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const
{
    // An existing separate alpha file wins even if the library could read alpha from the image
    // file itself.
    return alphaPlaneFileExists() || FFileIoPlugin->dllIsAlphaEnabled() == 0;
}

bool TImageFileIoPlugin::isAlphaEnabled() const
{
    const bool result = FFileIoPlugin->dllIsAlphaEnabled() != 0;
    // The answer is taken first, so the box reports on that call; the result is returned unchanged
    // whether or not a message appeared.
    box(*FFileIoPlugin);
    return result;
}

bool TImageFileIoPlugin::canLoadPalette() const
{
    const bool result = FFileIoPlugin->dllCanExtractPalette() != 0;
    box(*FFileIoPlugin);
    return result;
}

bool TImageFileIoPlugin::canHandle()
{
    const bool result = FFileIoPlugin->dllCanHandle() != 0;
    box(*FFileIoPlugin);
    return result;
}

// --- TAnimationFileIoPlugin -----------------------------------------------------------------------

TAnimationFileIoPlugin::TAnimationFileIoPlugin(std::unique_ptr<TGraphicsFileIoPlugin> fileIoPlugin)
    : FFileIoPlugin(std::move(fileIoPlugin))
{
}

TAnimationFileIoPlugin::~TAnimationFileIoPlugin() = default;

// The library must know the name before getFileInfo, which does not pass its argument on.
void TAnimationFileIoPlugin::setFilename(const QString &name)
{
    TAnimationFileAccessor::setFilename(name);
    FFileIoPlugin->setFilename(name);
}

QString TAnimationFileIoPlugin::getFileInfo(const QString &name)
{
    Q_UNUSED(name);
    TGraphicsFileIoPlugin &plugin = *FFileIoPlugin;
    if (!plugin.dllLoadBasicData())
        return failure(plugin);
    const int32_t width = plugin.dllGetWidth();
    const int32_t height = plugin.dllGetHeight();
    // A count of 0 is accepted and makes loadAnimation load nothing. The upper limit is exclusive,
    // like the bound used there for indexing the delays.
    const int32_t count = plugin.dllGetImageCount();
    // Callers size frames by these before any pixels arrive.
    if (!sizeWithinLimits(width, height) || count < 0 || count >= maxFrameNumberExclusive ||
        !plugin.getErrorMessage().isEmpty()) {
        const QString message = plugin.getErrorMessage();
        return message.isEmpty() ? sizeError(width, height) : message;
    }
    // The fields are assigned only after all checks have passed, so a rejected file leaves the
    // earlier values in place; the image accessor zeroes its size instead.
    FWidth = width;
    FHeight = height;
    FNumberOfFrames = count;
    FTransparentColor = std::clamp(plugin.dllGetTransparentColor(), -1, 255);
    FAlphaEnabled = plugin.dllIsAlphaEnabled() != 0;
    FColorBitDepth = 8;
    return QString();
}

int32_t TAnimationFileIoPlugin::getWidth() const
{
    const int32_t width = FFileIoPlugin->dllGetWidth();
    const QString message = FFileIoPlugin->getErrorMessage();
    // Any pending message turns the answer into -1, whatever width the library gave. getHeight
    // differs: it looks for a message only when the height itself is -1.
    if (!message.isEmpty()) {
        messageDlg(message, mtError, TMsgDlgButtons{mbOK});
        return -1;
    }
    return width;
}

int32_t TAnimationFileIoPlugin::getHeight() const
{
    const int32_t height = FFileIoPlugin->dllGetHeight();
    if (height == -1)
        box(*FFileIoPlugin);
    return height;
}

// Relies on the size and frame count stored by getFileInfo. Loading stops at the first frame that
// fails, and the frames and delays already taken over stay in place.
QString TAnimationFileIoPlugin::loadAnimation(TFramePlanes &framePlanes)
{
    TGraphicsFileIoPlugin &plugin = *FFileIoPlugin;
    // The frames firstFrame + 1 .. firstFrame + count must be there to take the pixels.
    QString result = checkFrameRange(FNumberOfFrames, framePlanes.getFrameCount());
    if (result.isEmpty() && !sizeWithinLimits(FWidth, FHeight))
        result = text("STRING_CONST.0037");
    if (!result.isEmpty()) {
        plugin.finishProcessing();
        return result;
    }
    for (int32_t i = 1; i <= FNumberOfFrames; ++i) {
        // The library delivers its images in sequence, while the target is shifted: with
        // FFirstFrame 10 and 5 images, they go to frames 11 to 15.
        const int32_t n = FFirstFrame + i;
        uint16_t delay = 0;
        if (!loadNext(plugin, FWidth, FHeight, frameAt(framePlanes, fctIndexedColor, n),
                      frameAt(framePlanes, fctAlpha, n), delay)) {
            result = failure(plugin);
            break;
        }
        // Delays are kept in the project under the target frame number, so without a project they
        // are dropped. The bound keeps n inside the array.
        if (FProject && n < maxFrameNumberExclusive)
            FProject->delays[size_t(n)] = delay;
    }
    plugin.finishProcessing();
    return result;
}

QString TAnimationFileIoPlugin::writePlanes(const QString &filename, TFramePlanes &framePlanes,
                                           TPlaneTypeSet planeTypes)
{
    Q_UNUSED(planeTypes);
    TGraphicsFileIoPlugin &plugin = *FFileIoPlugin;
    plugin.setFilename(filename);
    // The count has to be known before dllBeginWrite, which is told how many images will follow.
    const int32_t count = getFrameCountToProcess(framePlanes);
    QString result;
    if (!plugin.dllBeginWrite(framePlanes.width(), framePlanes.height(), FTransparentColor,
                              framePlanes.contains(fctAlpha), count)) {
        result = failure(plugin, "STRING_CONST.001F");
        plugin.finishProcessing();
        return result;
    }
    const TDelays delays = getFrameDelays();
    // Covers the same shifted range as loading: FFirstFrame 10 and a count of 5 write frames 11 to
    // 15. A number beyond the delay table is written with delay 0.
    for (int32_t n = FFirstFrame + 1; n <= FFirstFrame + count; ++n) {
        if (!writeNext(plugin, frameAt(framePlanes, fctIndexedColor, n), frameAt(framePlanes, fctAlpha, n),
                       n < maxFrameNumberExclusive ? delays[size_t(n)] : 0)) {
            // The first failed frame ends the writing, and its message is read before
            // finishProcessing closes the job.
            result = failure(plugin, "STRING_CONST.001F");
            break;
        }
    }
    plugin.finishProcessing();
    return result;
}

QString TAnimationFileIoPlugin::getFileBoxDescription() const
{
    const QString result = TGraphicsFileIoPlugin::fromWide(FFileIoPlugin->dllGetFileBoxDescription());
    box(*FFileIoPlugin);
    return result;
}

QString TAnimationFileIoPlugin::getFileExtension() const
{
    const QString result = TGraphicsFileIoPlugin::fromWide(FFileIoPlugin->dllGetFileExtension());
    box(*FFileIoPlugin);
    return result;
}

QString TAnimationFileIoPlugin::getFileTypeId() const
{
    const char *id = FFileIoPlugin->dllGetFileTypeId();
    // A null id becomes an empty string rather than being treated as an error.
    const QString result = id ? QString::fromUtf8(id) : QString();
    box(*FFileIoPlugin);
    return result;
}

bool TAnimationFileIoPlugin::isReadSupported() const
{
    const bool result = FFileIoPlugin->dllIsReadSupported() != 0;
    box(*FFileIoPlugin);
    return result;
}

bool TAnimationFileIoPlugin::isWriteSupported() const
{
    const bool result = FFileIoPlugin->dllIsWriteSupported() != 0;
    box(*FFileIoPlugin);
    return result;
}

bool TAnimationFileIoPlugin::mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const
{
    return FFileIoPlugin->dllIsAlphaEnabled() == 0;
}

// A separate alpha file takes precedence over alpha held in the animation file, as in the image
// accessor.
bool TAnimationFileIoPlugin::mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const
{
    return planeFileExists(fctAlpha) || FFileIoPlugin->dllIsAlphaEnabled() == 0;
}

bool TAnimationFileIoPlugin::isAlphaEnabled() const
{
    const bool result = FFileIoPlugin->dllIsAlphaEnabled() != 0;
    box(*FFileIoPlugin);
    return result;
}

// Unlike the image accessor's version, this shows no box, so a message from the library goes
// unseen by the user here.
bool TAnimationFileIoPlugin::canHandle()
{
    return FFileIoPlugin->dllCanHandle() != 0;
}
