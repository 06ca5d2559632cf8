#pragma once

#include <cstdint>

// How an animation is compressed into an AVI file; chosen once per project in the compression
// dialog and kept with the project until it is saved under another name.
struct TAVICompressOptions {
    // Four-character codes as little-endian words.
    static constexpr uint32_t fccVideo = 0x73646976u;        // "vids"
    static constexpr uint32_t fccUncompressed = 0x20424944u; // "DIB ": 24-bit raw frames (0 says the same)
    static constexpr uint32_t fccMotionJpeg = 0x47504A4Du;   // "MJPG"
    // dwFlags: which of the values below the choice holds.
    static constexpr uint32_t AVICOMPRESSF_INTERLEAVE = 1;
    static constexpr uint32_t AVICOMPRESSF_DATARATE = 2;  // dwBytesPerSecond applies
    static constexpr uint32_t AVICOMPRESSF_KEYFRAMES = 4; // dwKeyFrameEvery applies
    static constexpr uint32_t AVICOMPRESSF_VALID = 8;

    uint32_t fccType = fccVideo;
    // Any other code is a codec installed on the system, by the code AVI files give it.
    uint32_t fccHandler = fccUncompressed;
    // Frames from one key frame to the next, for codecs whose frames depend on earlier ones.
    uint32_t dwKeyFrameEvery = 0;
    // 0 to 10,000 (best) for lossy codecs; Motion JPEG takes dwQuality / 100 as its quality.
    // Larger values (the default of files without a choice) stand for 9,000.
    uint32_t dwQuality = 9000;
    uint32_t dwBytesPerSecond = 0;
    uint32_t dwFlags = 0;
    uint32_t dwInterleaveEvery = 0;
};
