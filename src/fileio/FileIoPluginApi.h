/* The binary interface of file-format plug-in libraries: the 23 functions a library exports
 * under exactly these names (C linkage, the platform's standard calling convention). A plug-in
 * is built against this header alone.
 *
 * Types: a Boolean is one byte (0 = false), an Integer int32_t, a Word uint16_t. Wide texts are
 * zero-terminated UTF-16, ANSI texts zero-terminated UTF-8. Texts returned by the library stay
 * valid until its next call. Indexed pixels are one byte per pixel, pixel (x, y) at offset
 * y * width + x, rows from the top, no padding; a palette is 768 bytes (red, green, blue per
 * entry), an alpha palette 256 bytes (the alpha of each alpha index); true-colour pixels are
 * four bytes each (blue, green, red, alpha). */
#ifndef KARVELLO_FILE_IO_PLUGIN_API_H
#define KARVELLO_FILE_IO_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t TPluginBoolean;
typedef void (*TPluginProgressCallback)(int32_t value);

/* called once after loading; version is preset to 0xFFFF and isAnimation to false; the library
 * sets version to 0 or 1. False: the library refuses (its reason by getErrorMessage). */
typedef TPluginBoolean (*TPluginInitialize)(const char *languageCode, uint16_t *version,
                                            TPluginBoolean *isAnimation);
typedef void (*TPluginSetProgressCallback)(TPluginProgressCallback callback);
/* the message of the last failure; null when there is none */
typedef const uint16_t *(*TPluginGetErrorMessage)(void);
typedef const char *(*TPluginGetFileTypeId)(void);
typedef TPluginBoolean (*TPluginIsReadSupported)(void);
typedef TPluginBoolean (*TPluginIsWriteSupported)(void);
typedef TPluginBoolean (*TPluginIsWriteTrueColorSupported)(void);
typedef const uint16_t *(*TPluginGetFileBoxDescription)(void);
typedef const uint16_t *(*TPluginGetFileExtension)(void);
typedef void (*TPluginSetFilename)(const uint16_t *name);
typedef TPluginBoolean (*TPluginCanHandle)(void);
typedef TPluginBoolean (*TPluginLoadBasicData)(void);
/* after loadBasicData; -1 together with an error message is a failure */
typedef int32_t (*TPluginGetWidth)(void);
typedef int32_t (*TPluginGetHeight)(void);
typedef int32_t (*TPluginGetImageCount)(void);
typedef TPluginBoolean (*TPluginCanExtractPalette)(void);
typedef const uint8_t *(*TPluginGetRgbPalette)(void);
typedef int32_t (*TPluginGetTransparentColor)(void);
typedef TPluginBoolean (*TPluginIsAlphaEnabled)(void);
/* each pixel/palette pair is filled only when its pixel pointer is not null */
typedef TPluginBoolean (*TPluginLoadNextImage)(uint8_t *colorPixels, uint8_t *rgbPalette, uint8_t *alphaPixels,
                                              uint8_t *alphaPalette, uint16_t *delay);
typedef TPluginBoolean (*TPluginBeginWrite)(int32_t width, int32_t height, int32_t transparentColor,
                                           TPluginBoolean withAlpha, int32_t imageCount);
/* either indexed data (null for an absent plane) with trueColorPixels null, or only trueColorPixels */
typedef TPluginBoolean (*TPluginWriteNextImage)(const uint8_t *colorPixels, const uint8_t *rgbPalette,
                                               const uint8_t *alphaPixels, const uint8_t *alphaPalette,
                                               const uint8_t *trueColorPixels, uint16_t delay);
/* once after every read or write, also after a failure */
typedef void (*TPluginFinishProcessing)(void);

#ifdef __cplusplus
}
#endif

#endif
