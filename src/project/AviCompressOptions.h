#pragma once

#include <cstdint>

// How an animation is compressed into an AVI file; chosen once per project in the compression
// dialog and kept with the project until it is saved under another name.
struct TAVICompressOptions {
    // Four-character codes as little-endian words.
    static constexpr uint32_t fccVideo = 0x73646976u;        // "vids"
    static constexpr uint32_t fccUncompressed = 0x20424944u; // "DIB ": 24-bit raw frames
    static constexpr uint32_t fccMotionJpeg = 0x47504A4Du;   // "MJPG"

    uint32_t fccType = fccVideo;
    uint32_t fccHandler = fccUncompressed;
    uint32_t dwKeyFrameEvery = 0;
    // 1 to 10,000; Motion JPEG takes dwQuality / 100 as its quality.
    uint32_t dwQuality = 9000;
    uint32_t dwBytesPerSecond = 0;
    uint32_t dwFlags = 0;
    uint32_t dwInterleaveEvery = 0;
};
