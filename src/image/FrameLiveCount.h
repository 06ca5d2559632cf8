#pragma once

#include <cstdint>

// Frames that exist now, in every thread: what a closed project leaves behind shows here.
int64_t liveFrameCount();
