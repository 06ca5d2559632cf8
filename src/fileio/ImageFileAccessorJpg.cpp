#include "fileio/ImageFileAccessorJpg.h"

#include "core/Log.h"
#include "core/Preferences.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/BufferedFileReader.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include <jpeglib.h>

int32_t jpgProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

namespace {

bool hasPixels(const TFrame *frame)
{
    return frame && frame->Picture.Address() && frame->width() > 0 && frame->height() > 0;
}

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

QString named(const char *key, const QString &filename)
{
    return text(key) + QStringLiteral(" [") + filename + QStringLiteral("]");
}

QString tooLarge()
{
    return text("STRING_CONST.imageio.error.tooLarge").arg(TFrame::maxFrameSize);
}

// ---------------------------------------------------------------------------------------------
// The library reports errors through a callback that must not return: it jumps back to the
// setjmp of the step that called the library. The steps hold only trivially destructible locals,
// so the jump skips no destructor, and no exception crosses the library's C frames.

struct TJpegErrorManager {
    jpeg_error_mgr pub; // first: the library sees only this part
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<TJpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings (a damaged stream the decoder gets over) are not shown: the picture as decoded stays.
void jpegEmitMessage(j_common_ptr cinfo, int msgLevel)
{
    if (msgLevel < 0)
        cinfo->err->num_warnings++;
}

void jpegOutputMessage(j_common_ptr)
{
}

struct TJpegProgress {
    jpeg_progress_mgr pub;
    int last = -1;
};

void jpegProgress(j_common_ptr cinfo)
{
    auto *progress = reinterpret_cast<TJpegProgress *>(cinfo->progress);
    const jpeg_progress_mgr &p = progress->pub;
    if (p.pass_limit <= 0 || p.total_passes <= 0)
        return;
    const long done = p.completed_passes * p.pass_limit + p.pass_counter;
    const int percent = runningProgressValue(done, int64_t(p.pass_limit) * p.total_passes);
    if (percent != progress->last) {
        progress->last = percent;
        postProgress(jpgProgressId(), percent);
    }
}

struct TJpegDecoder {
    jpeg_decompress_struct info{};
    TJpegErrorManager errors{};
    TJpegProgress progress{};
    bool created = false;
    ~TJpegDecoder()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

[[gnu::noinline]] bool readJpegHeader(TJpegDecoder &d, const uint8_t *data, unsigned long size)
{
    if (setjmp(d.errors.jump) != 0)
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.progress = &d.progress.pub;
    jpeg_mem_src(&d.info, data, size);
    jpeg_read_header(&d.info, TRUE);
    return true;
}

[[gnu::noinline]] bool decompressJpeg(TJpegDecoder &d, uint8_t *pixels, int32_t width, int32_t height)
{
    if (setjmp(d.errors.jump) != 0)
        return false;
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    d.info.scale_num = 1;
    d.info.scale_denom = 1;
    d.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d.info);
    const int components = d.info.output_components;
    if (int32_t(d.info.output_width) != width || int32_t(d.info.output_height) != height ||
        components != (cmyk ? 4 : 3))
        return false;
    // A CMYK row needs four bytes a pixel; it is decoded into the spare room at the end of the
    // block and converted down in place.
    const size_t rowBytes = size_t(width) * 3;
    while (d.info.output_scanline < d.info.output_height) {
        const size_t y = d.info.output_scanline;
        JSAMPROW row = cmyk ? pixels + size_t(height) * rowBytes : pixels + y * rowBytes;
        jpeg_read_scanlines(&d.info, &row, 1);
        if (cmyk) {
            const uint8_t *s = row;
            uint8_t *t = pixels + y * rowBytes;
            // Adobe's files store the inks inverted.
            const bool inverted = d.info.saw_Adobe_marker;
            for (int32_t x = 0; x < width; ++x, s += 4, t += 3) {
                const int k = inverted ? s[3] : 255 - s[3];
                for (int c = 0; c < 3; ++c) {
                    const int ink = inverted ? s[c] : 255 - s[c];
                    t[c] = uint8_t((ink * k + 127) / 255);
                }
            }
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

struct TJpegEncoder {
    jpeg_compress_struct info{};
    TJpegErrorManager errors{};
    TJpegProgress progress{};
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
    bool created = false;
    ~TJpegEncoder()
    {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(output);
    }
};

[[gnu::noinline]] bool compressJpeg(TJpegEncoder &e, const uint8_t *rgb, int32_t width, int32_t height, int quality,
                                    bool progressive)
{
    if (setjmp(e.errors.jump) != 0)
        return false;
    jpeg_create_compress(&e.info);
    e.created = true;
    e.info.progress = &e.progress.pub;
    jpeg_mem_dest(&e.info, &e.output, &e.outputSize);
    e.info.image_width = JDIMENSION(width);
    e.info.image_height = JDIMENSION(height);
    e.info.input_components = 3;
    e.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&e.info);
    e.info.dct_method = JDCT_ISLOW;
    jpeg_set_quality(&e.info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&e.info);
    jpeg_start_compress(&e.info, TRUE);
    const size_t rowBytes = size_t(width) * 3;
    while (e.info.next_scanline < e.info.image_height) {
        auto row = const_cast<JSAMPROW>(rgb + size_t(e.info.next_scanline) * rowBytes);
        jpeg_write_scanlines(&e.info, &row, 1);
    }
    jpeg_finish_compress(&e.info);
    return true;
}

template <class T>
void setUpErrors(T &codec)
{
    codec.info.err = jpeg_std_error(&codec.errors.pub);
    codec.errors.pub.error_exit = jpegErrorExit;
    codec.errors.pub.emit_message = jpegEmitMessage;
    codec.errors.pub.output_message = jpegOutputMessage;
    codec.progress.pub.progress_monitor = jpegProgress;
}

QString codecError(const char *message)
{
    return text("STRING_CONST.imageio.error.jpeg").arg(QString::fromLocal8Bit(message));
}

int readBigEndian16(TBufferedFileReader &reader)
{
    const int hi = reader.getByte();
    const int lo = reader.getByte();
    return hi < 0 || lo < 0 ? -1 : (hi << 8) | lo;
}

} // namespace

QString decodeJpegToRgb(const QByteArray &data, int32_t &width, int32_t &height, QByteArray &rgb, int32_t maxWidth,
                        int32_t maxHeight)
{
    width = 0;
    height = 0;
    rgb.clear();
    TJpegDecoder decoder;
    setUpErrors(decoder);
    if (!readJpegHeader(decoder, reinterpret_cast<const uint8_t *>(data.constData()), (unsigned long)(data.size())))
        return codecError(decoder.errors.message);
    const auto w = int64_t(decoder.info.image_width);
    const auto h = int64_t(decoder.info.image_height);
    if (w < 1 || h < 1 || w > TFrame::maxFrameSize || h > TFrame::maxFrameSize || (maxWidth > 0 && w > maxWidth) ||
        (maxHeight > 0 && h > maxHeight))
        return tooLarge();
    // Room for the RGB rows and one CMYK row behind them.
    try {
        rgb.resize(qsizetype(w * h * 3 + w * 4));
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    }
    if (rgb.size() != qsizetype(w * h * 3 + w * 4))
        return text("STRING_CONST.0016");
    if (!decompressJpeg(decoder, reinterpret_cast<uint8_t *>(rgb.data()), int32_t(w), int32_t(h))) {
        rgb.clear();
        // A picture the library would give in another layout than asked for has no message.
        return codecError(decoder.errors.message[0] ? decoder.errors.message : "unsupported colour layout");
    }
    rgb.truncate(qsizetype(w * h * 3));
    width = int32_t(w);
    height = int32_t(h);
    return QString();
}

QString encodeJpegFromRgb(const uint8_t *rgb, int32_t width, int32_t height, int32_t quality, bool progressive,
                          QByteArray &jpeg)
{
    jpeg.clear();
    if (!rgb || width < 1 || height < 1 || width > 65500 || height > 65500)
        return text("STRING_CONST.001F");
    TJpegEncoder encoder;
    setUpErrors(encoder);
    if (!compressJpeg(encoder, rgb, width, height, std::clamp(quality, 1, 100), progressive))
        return codecError(encoder.errors.message);
    jpeg = QByteArray(reinterpret_cast<const char *>(encoder.output), qsizetype(encoder.outputSize));
    return QString();
}

QString TImageFileAccessorJpg::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.jpg");
}

TImageFileUsage TImageFileAccessorJpg::getImageFileUsage() const
{
    return TImageFileUsage{ifuIcon, ifuAnimationFrame};
}

QString TImageFileAccessorJpg::getFileInfo(const QString &name)
{
    TBufferedFileReader reader(name, 4096);
    if (!reader.isOpen())
        return named("STRING_CONST.001A", name);
    FColorBitDepth = 24;
    // A size left from an earlier file would be taken for this one's.
    FWidth = 0;
    FHeight = 0;
    if (reader.getByte() != 0xFF || reader.getByte() != 0xD8)
        return QString();
    // Every frame header the decoder reads: baseline, extended, progressive and lossless, with
    // Huffman or arithmetic coding (C4, C8 and CC are tables and a reserved code).
    const auto startOfFrame = [](int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; };
    int c = reader.getByte();
    for (;;) {
        // Bytes between segments that start no marker are passed over, as the decoder does.
        while (c >= 0 && c != 0xFF)
            c = reader.getByte();
        if (c < 0)
            break;
        int m = reader.getByte();
        while (m == 0xFF)
            m = reader.getByte();
        if (m < 0)
            break;
        if (startOfFrame(m)) {
            uint8_t skipped[3];
            if (!reader.read(skipped, 3))
                break;
            const int h = readBigEndian16(reader);
            const int w = readBigEndian16(reader);
            if (h < 0 || w < 0)
                break;
            // Frames hold at most the frame limit a side; a larger picture is refused before any
            // memory is taken for it.
            if (w > TFrame::maxFrameSize || h > TFrame::maxFrameSize)
                return tooLarge();
            FHeight = h;
            FWidth = w;
            break;
        }
        // The scan data and the end come after the frame header: none in this file.
        if (m == 0xDA || m == 0xD9)
            break;
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            c = reader.getByte();
            continue;
        }
        // A segment: its length counts itself; a length below 2 would not move on.
        const int length = readBigEndian16(reader);
        if (length < 2 || length - 2 > reader.remaining())
            break;
        if (!reader.seek(reader.position() + length - 2))
            break;
        c = reader.getByte();
    }
    return QString();
}

QString TImageFileAccessorJpg::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    TProgressScope progress(jpgProgressId());
    try {
        // The base reads an alpha plane file into the alpha plane alone.
        const TFrameContainerType planeType = getPlaneTypeToProcess(planeTypes);
        TFrame *target = framePlanes.getFrame(planeType, 1);
        if (!target)
            return text("STRING_CONST.0016");
        QFile file(filename);
        if (!file.open(QIODevice::ReadOnly))
            return named("STRING_CONST.001A", filename);
        const QByteArray data = file.readAll();
        file.close();
        int32_t width = 0, height = 0;
        QByteArray rgb;
        QString result = decodeJpegToRgb(data, width, height, rgb);
        if (!result.isEmpty())
            return result;
        // The decoder knows the size even where the header scan found none.
        if ((target->width() != width || target->height() != height) && !target->resize(width, height))
            return text("STRING_CONST.0016");
        // The side palette is the colour picture's; an alpha plane takes the grey levels.
        if (planeType == fctIndexedColor && separatePaletteFileExists() && loadSeparatePalette()) {
            FQuantizeUseColorTable = true;
            FQuantizeDither = false;
            FQuantizeColorCount = 256;
            FQuantizeColorTable = FColorTable;
            target->setPalette(&FColorTable, fpsOverrideBackup);
        }
        const QImage bitmap(reinterpret_cast<const uchar *>(rgb.constData()), width, height, qsizetype(width) * 3,
                            QImage::Format_RGB888);
        if (planeType == fctAlpha) {
            greyLevelsToAlphaFrame(bitmap, *target);
            return QString();
        }
        return quantizeToFrame(bitmap, *target);
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

QString TImageFileAccessorJpg::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet)
{
    if (writeQuality == 0) {
        writeQuality = preferences.JPEGQuality;
        writeProgressive = preferences.JPEGProgressive;
    }
    TProgressScope progress(jpgProgressId());
    try {
        const TFrame *frame = framePlanes.getFrame(fctIndexedColor, 1);
        if (!frame || !hasPixels(frame))
            return text("STRING_CONST.001F");
        const int32_t width = frame->width();
        const int32_t height = frame->height();
        // The encoder takes no alpha: the colours are the palette's, whatever the alpha plane says.
        QByteArray rgb(qsizetype(width) * height * 3, Qt::Uninitialized);
        const TRGBTable8 &palette = *frame->getRgbTablePtr();
        const uint8_t *pixels = frame->Picture.Address();
        auto *t = reinterpret_cast<uint8_t *>(rgb.data());
        for (int64_t i = 0, n = int64_t(width) * height; i < n; ++i) {
            const TRGBTableEntry &e = palette[pixels[i]];
            *t++ = e.red;
            *t++ = e.green;
            *t++ = e.blue;
        }
        QByteArray jpeg;
        QString result = encodeJpegFromRgb(reinterpret_cast<const uint8_t *>(rgb.constData()), width, height,
                                           writeQuality, writeProgressive, jpeg);
        if (!result.isEmpty())
            return result;
        QSaveFile file(filename);
        if (!file.open(QIODevice::WriteOnly))
            return named("STRING_CONST.001A", filename);
        if (file.write(jpeg) != jpeg.size()) {
            file.cancelWriting();
            return text("STRING_CONST.001F");
        }
        return commitSaveFile(file) ? QString() : text("STRING_CONST.001F");
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.000D");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}
