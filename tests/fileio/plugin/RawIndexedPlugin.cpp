// A tiny file-format plug-in for the tests: raw indexed frames. File layout: "KRAW", width,
// height, frame count (32-bit little endian), an alpha flag byte, then per frame its delay
// (16-bit), 768 palette bytes and width x height indices, and with alpha 256 alpha values and
// width x height alpha indices.
//
// Variants are chosen when built: RAW_ANIMATION (an animation format, else an image format whose
// isAlphaEnabled is false), RAW_NO_FINISH (lacks finishProcessing), RAW_REFUSE (initialize
// answers false), RAW_NO_VERSION (leaves the version at 0xFFFF). At run time the environment
// variable KARVELLO_RAW_PLUGIN_FAIL makes "load" fail loadNextImage at the second frame and
// "width" answer getWidth -1 with a message; "greedy" makes canHandle claim every file and leave
// a message behind.
#include "fileio/FileIoPluginApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// C linkage keeps the names unmangled and default visibility keeps them exported, so a host can
// look them up by name in the shared library.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The exported functions share this state, so the plug-in works on one file at a time and the
// calls depend on their order: setFilename, then loadBasicData or beginWrite, then the frames.
std::u16string fileName;
// getErrorMessage hands out a pointer into this string, which is valid only until the text
// changes.
std::u16string errorText;
// Serves reading and writing alike; opening for either one closes whatever was open before.
FILE *file = nullptr;
int32_t width = -1, height = -1, count = 0;
bool alpha = false;
int32_t finishCount = 0;
int32_t framesWritten = 0;
// Counts calls of loadNextImage since the last successful loadBasicData, including those that
// fail.
int32_t framesRead = 0;
uint8_t palette[768];
TPluginProgressCallback progress = nullptr;

// Both types are 16 bits wide, so only the pointer type changes. The string keeps ownership and
// must outlive the result.
const uint16_t *wide(const std::u16string &text)
{
    return reinterpret_cast<const uint16_t *>(text.c_str());
}

// The variable is read again at each call, so a test can switch the behaviour while the plug-in
// stays loaded. Unset means no failure mode.
bool failMode(const char *mode)
{
    const char *value = std::getenv("KARVELLO_RAW_PLUGIN_FAIL");
    return value && std::strcmp(value, mode) == 0;
}

std::string narrowName()
{
    std::string out;
    for (char16_t c : fileName)
        out += char(c); // test paths are ASCII
    return out;
}

// Writes the low byte first whatever the host's byte order: 300 becomes 2C 01 00 00.
void putInt(int32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, file);
}

// The reverse of putInt: 2C 01 00 00 gives 44 + 256 = 300. A short read leaves v untouched.
bool getInt(int32_t &v)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4)
        return false;
    // The top byte is made unsigned before the shift, because as an int it could run into the sign
    // bit.
    v = int32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    return true;
}

// Clearing the pointer makes repeated calls harmless and lets the frame functions see that nothing
// is open.
void closeFile()
{
    if (file)
        std::fclose(file);
    file = nullptr;
}

} // namespace

#ifndef RAW_NO_FINISH
EXPORT void finishProcessing()
{
    ++finishCount;
    closeFile();
}
#endif

// Lets a test see how often finishProcessing ran; in the variant without that function the count
// stays 0.
EXPORT int32_t rawPluginFinishCount()
{
    return finishCount;
}

// The outputs are written only in the variants that define them, so the caller must preset both
// values before the call.
EXPORT TPluginBoolean initialize(const char *languageCode, uint16_t *version, TPluginBoolean *isAnimation)
{
    (void)languageCode;
    (void)version; // each variant uses what it needs of them
    (void)isAnimation;
#ifdef RAW_REFUSE
    // Set before refusing, so that getErrorMessage can still give the reason.
    errorText = u"raw plug-in refuses to start";
    return 0;
#endif
#ifndef RAW_NO_VERSION
    *version = 1;
#endif
#ifdef RAW_ANIMATION
    *isAnimation = 1;
#endif
    return 1;
}

EXPORT void setProgressCallback(TPluginProgressCallback callback)
{
    progress = callback;
}

EXPORT const uint16_t *getErrorMessage()
{
    // Null stands for no error, so callers never receive an empty text.
    return errorText.empty() ? nullptr : wide(errorText);
}

EXPORT const char *getFileTypeId()
{
    return "rawidx";
}

EXPORT TPluginBoolean isReadSupported()
{
    return 1;
}

EXPORT TPluginBoolean isWriteSupported()
{
    return 1;
}

EXPORT TPluginBoolean isWriteTrueColorSupported()
{
    return 0;
}

EXPORT const uint16_t *getFileBoxDescription()
{
    // Static, so the returned pointer stays valid after the call.
    static const std::u16string text = u"RAW - Raw indexed frames";
    return wide(text);
}

EXPORT const uint16_t *getFileExtension()
{
    static const std::u16string text = u"raw";
    return wide(text);
}

EXPORT void setFilename(const uint16_t *name)
{
    // Copies the name up to its terminating zero, so the caller's buffer is not needed afterwards.
    // A file already open stays open.
    fileName = reinterpret_cast<const char16_t *>(name);
    errorText.clear();
}

EXPORT TPluginBoolean canHandle()
{
    if (failMode("greedy")) {
        errorText = u"every file is mine";
        return 1;
    }
    // Uses a handle of its own, so probing a name does not disturb a file that is being read or
    // written.
    FILE *f = std::fopen(narrowName().c_str(), "rb");
    if (!f)
        return 0;
    char magic[4] = {};
    const bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "KRAW", 4) == 0;
    std::fclose(f);
    return ok;
}

// Reads the 17-byte header: 4 for the mark, 12 for three integers and 1 for the flag. The file
// then stays open at the first frame for loadNextImage.
EXPORT TPluginBoolean loadBasicData()
{
    closeFile();
    errorText.clear();
    file = std::fopen(narrowName().c_str(), "rb");
    char magic[4] = {};
    uint8_t flag = 0;
    // The order of these tests is the order of the fields in the file. A failure part of the way
    // may already have changed width or height.
    if (!file || std::fread(magic, 1, 4, file) != 4 || std::memcmp(magic, "KRAW", 4) != 0 || !getInt(width) ||
        !getInt(height) || !getInt(count) || std::fread(&flag, 1, 1, file) != 1) {
        errorText = u"not a raw file";
        closeFile();
        return 0;
    }
    alpha = flag != 0;
    framesRead = 0;
    return 1;
}

EXPORT int32_t getWidth()
{
    if (failMode("width")) {
        errorText = u"width unknown";
        return 123;
    }
    return width;
}

EXPORT int32_t getHeight()
{
    return height;
}

EXPORT int32_t getImageCount()
{
    return count;
}

// Palettes belong to single frames here and are delivered by loadNextImage, so none is offered for
// the file as a whole.
EXPORT TPluginBoolean canExtractPalette()
{
    return 0;
}

EXPORT const uint8_t *getRgbPalette()
{
    return nullptr;
}

EXPORT int32_t getTransparentColor()
{
    return -1;
}

EXPORT TPluginBoolean isAlphaEnabled()
{
#ifdef RAW_ANIMATION
    return alpha;
#else
    // This variant denies alpha even if the file has it; loadNextImage still reads the alpha block
    // by the file's own flag.
    return 0;
#endif
}

// Reads one frame from the current position, so frames come only in file order. A 4 x 3 frame with
// alpha takes 2 + 768 + 12 + 256 + 12 = 1050 bytes.
EXPORT TPluginBoolean loadNextImage(uint8_t *colorPixels, uint8_t *rgbPalette, uint8_t *alphaPixels,
                                    uint8_t *alphaPalette, uint16_t *delay)
{
    ++framesRead;
    if (!file || (failMode("load") && framesRead == 2)) {
        errorText = u"frame damaged";
        return 0;
    }
    const size_t size = size_t(width) * size_t(height);
    uint8_t d[2];
    // Reading into a buffer of its own lets the file advance past the frame even when the caller
    // passes no pixel buffer.
    std::vector<uint8_t> pixels(size);
    uint8_t alphaValues[256];
    if (std::fread(d, 1, 2, file) != 2 || std::fread(palette, 1, 768, file) != 768 ||
        std::fread(pixels.data(), 1, size, file) != size) {
        errorText = u"file too short";
        return 0;
    }
    *delay = uint16_t(d[0] | d[1] << 8);
    // Both copies hang on colorPixels alone, so a caller who passes it must pass a palette buffer
    // of 768 bytes too.
    if (colorPixels) {
        std::memcpy(colorPixels, pixels.data(), size);
        std::memcpy(rgbPalette, palette, 768);
    }
    if (alpha) {
        // The pixel buffer is reused, which works because the colour indices are already copied
        // out. A failure here therefore leaves colours and delay delivered although the answer is
        // 0.
        if (std::fread(alphaValues, 1, 256, file) != 256 || std::fread(pixels.data(), 1, size, file) != size) {
            errorText = u"file too short";
            return 0;
        }
        if (alphaPixels) {
            std::memcpy(alphaPixels, pixels.data(), size);
            std::memcpy(alphaPalette, alphaValues, 256);
        }
    }
    // The callback is optional and is called once for each frame read in full.
    if (progress)
        progress(50);
    return 1;
}

EXPORT TPluginBoolean beginWrite(int32_t w, int32_t h, int32_t transparentColor, TPluginBoolean withAlpha,
                                 int32_t imageCount)
{
    (void)transparentColor;
    closeFile();
    errorText.clear();
    // Opening for writing empties an existing file at once.
    file = std::fopen(narrowName().c_str(), "wb");
    if (!file) {
        errorText = u"cannot create";
        return 0;
    }
    // writeNextImage takes the frame size and the alpha choice from here, so its buffers must
    // match these values.
    width = w;
    height = h;
    count = imageCount;
    alpha = withAlpha;
    framesWritten = 0;
    std::fwrite("KRAW", 1, 4, file);
    putInt(w);
    putInt(h);
    putInt(imageCount);
    const uint8_t flag = alpha ? 1 : 0;
    std::fwrite(&flag, 1, 1, file);
    return 1;
}

EXPORT TPluginBoolean writeNextImage(const uint8_t *colorPixels, const uint8_t *rgbPalette, const uint8_t *alphaPixels,
                                     const uint8_t *alphaPalette, const uint8_t *trueColorPixels, uint16_t delay)
{
    (void)trueColorPixels;
    // Fails when no file is open, and also without indexed pixels, since true colour is not
    // supported.
    if (!file || !colorPixels) {
        errorText = u"nothing to write";
        return 0;
    }
    const size_t size = size_t(width) * size_t(height);
    const uint8_t d[2] = {uint8_t(delay), uint8_t(delay >> 8)};
    std::fwrite(d, 1, 2, file);
    std::fwrite(rgbPalette, 1, 768, file);
    std::fwrite(colorPixels, 1, size, file);
    if (alpha) {
        // Missing alpha data is replaced by zeros, because the reader expects the full block in
        // each frame once the header flag is set.
        const std::vector<uint8_t> none(size, 0);
        static const uint8_t zeros[256] = {};
        std::fwrite(alphaPalette ? alphaPalette : zeros, 1, 256, file);
        std::fwrite(alphaPixels ? alphaPixels : none.data(), 1, size, file);
    }
    ++framesWritten;
    return 1;
}
