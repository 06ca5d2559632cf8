#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The video codecs installed on the system (FFmpeg's libavcodec, with libavformat's table of the
// codec tags AVI files use and libswscale for pixel formats), behind two small classes: nothing
// else includes their headers. Codecs are named by the four-character codes of AVI files
// (biCompression), stored as little-endian words.

// The code as four characters, or as "0x" and eight hexadecimal digits when it is not printable.
QString fourCCText(uint32_t fourCC);
// True when both codes name the same installed codec ("XVID" and "FMP4", "mjpg" and "MJPG").
bool sameVideoCodec(uint32_t a, uint32_t b);

// What an AVI stream format says about its frames.
struct TVideoStreamFormat {
    uint32_t compression = 0; // biCompression
    int32_t width = 0;
    int32_t height = 0; // rows, positive
    bool bottomUp = true;
    uint16_t bitCount = 0;
    QByteArray extraData; // the format's bytes after its 40-byte header (a palette, codec settings)
};

// Decodes one stream's frames, fed in file order from its first frame. Pictures come out in the
// order they are shown, possibly some frames after the data that made them.
class TVideoDecoder {
public:
    enum TReceiveResult : uint8_t { vrPicture, vrNone, vrEnd, vrError };

    TVideoDecoder();
    ~TVideoDecoder();
    TVideoDecoder(const TVideoDecoder &) = delete;
    TVideoDecoder &operator=(const TVideoDecoder &) = delete;

    // True when an installed decoder takes streams of this code.
    static bool canDecode(uint32_t compression);
    // False when no installed decoder takes the format. Pictures larger than the format's size
    // (beyond the blocks codecs code) are refused while decoding, so the file's size claim bounds
    // the memory taken; the decoder's own working buffers are bounded at 16 times that size.
    bool open(const TVideoStreamFormat &format);
    // One frame's data; palette: 256 entries $AARRGGBB when the stream's palette is new or
    // changed, else null; place: the frame's place in the stream (its time stamp), or -1 for the
    // count of frames sent before. False when the decoder rejects the data.
    bool send(const uint8_t *data, int64_t size, const uint32_t *palette, int64_t place = -1);
    // No more data: the pictures still inside come out.
    bool sendEnd();
    // The next picture, kept until the next call.
    TReceiveResult receive();

    // Of the picture in hand: the place of the frame whose data gave it out (decoders that hold
    // pictures back give them out with a later frame), or -1 when it came out at the end.
    int64_t place() const;
    // How many frames the decoder holds pictures back to put them in showing order (the depth of
    // its B-frames, as far as the stream has shown it so far): a picture given out with the data
    // of frame n belongs to the frame that many frames before.
    int32_t reorderDelay() const;
    // The size of a picture refused for being larger than the format's; false when none was.
    bool refusedPictureSize(int32_t &width, int32_t &height) const;
    // Of the picture in hand.
    int32_t width() const;
    int32_t height() const;
    // An 8-bit picture with a palette: its indices and 256 entries $AARRGGBB.
    bool paletted() const;
    const uint32_t *palette() const;
    // The top-left width x height of the picture (as far as it reaches) into rows of dest.
    void copyIndices(uint8_t *dest, int64_t stride, int32_t width, int32_t height) const;
    // As blue, green, red and a fourth byte of 255; false when the conversion fails.
    bool convertToBgra(uint8_t *dest, int64_t stride, int32_t width, int32_t height);

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// An encoder an AVI file can carry, usable for pictures of a given size and frame rate.
struct TVideoEncoderChoice {
    uint32_t fourCC = 0;
    QString name;
    bool quality = false;   // a lossy codec: quality 0 to 10,000 applies
    bool keyFrames = false; // frames may depend on earlier ones: the key-frame interval applies
    bool dataRate = false;  // lossy with frames that depend on others: a data rate applies
};

// The installed encoders whose codec AVI files carry, whose decoder is installed too and that
// open for pictures of this size and rate, sorted by name; one per codec, none that the codes in
// leftOut name (the caller's own writers).
std::vector<TVideoEncoderChoice> installedVideoEncoders(int32_t width, int32_t height, int32_t framesPerSecond,
                                                        const std::vector<uint32_t> &leftOut);

struct TVideoEncoderSettings {
    uint32_t fourCC = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t framesPerSecond = 25;
    int32_t quality = 9000;     // 0 to 10,000 (best); for lossy codecs without a data rate
    int32_t keyFrameEvery = 0;  // frames; 0 for the codec's own choice
    int64_t bytesPerSecond = 0; // 0 for none
};

// Encodes 24-bit pictures. Codecs that need the size a multiple of 2, 4 or 16 pixels get the
// picture padded with black to the right and below.
class TVideoEncoder {
public:
    struct TPacket {
        QByteArray data;
        bool key = false;
    };

    TVideoEncoder();
    ~TVideoEncoder();
    TVideoEncoder(const TVideoEncoder &) = delete;
    TVideoEncoder &operator=(const TVideoEncoder &) = delete;

    // True when an installed encoder, run here, takes 8-bit pictures for this code.
    static bool canEncode(uint32_t fourCC);
    // False when no installed encoder can write such pictures with these settings.
    bool open(const TVideoEncoderSettings &settings);
    // What the stream's format holds: the code, bits a pixel, the extra format bytes and the size
    // of the coded frames (the picture and its padding).
    uint32_t fourCC() const;
    uint16_t bitCount() const;
    QByteArray extraData() const;
    int32_t codedWidth() const;
    int32_t codedHeight() const;
    // One picture of the settings' size: rows of blue, green, red from the top, stride bytes
    // apart. The packets that are ready are appended. False when the encoder fails.
    bool encode(const uint8_t *bgr, int64_t stride, std::vector<TPacket> &packets);
    // The packets still inside.
    bool finish(std::vector<TPacket> &packets);

private:
    struct TState;
    std::unique_ptr<TState> F;
};
