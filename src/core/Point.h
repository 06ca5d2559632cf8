#pragma once

#include <cstdint>

// Integer point and edge rectangle as the windowing platform defines them. TRect keeps
// Right and Bottom; which of them is inclusive depends on the caller (see TRectangle).
struct TPoint {
    int32_t x = 0;
    int32_t y = 0;

    constexpr TPoint() = default;
    constexpr TPoint(int32_t ax, int32_t ay) : x(ax), y(ay) {}

    constexpr bool operator==(const TPoint &other) const = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    constexpr TRect() = default;
    constexpr TRect(int32_t l, int32_t t, int32_t r, int32_t b) : Left(l), Top(t), Right(r), Bottom(b) {}

    constexpr bool operator==(const TRect &other) const = default;
};
