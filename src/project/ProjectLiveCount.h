#pragma once

#include <cstdint>

// Projects that exist now, listed or not (layer sources, projects being loaded).
int64_t liveProjectCount();
