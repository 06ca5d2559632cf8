#pragma once

#include <cstdint>

class TFramePlanes;

// The background colour most frames of the planes show: the transparent colour a layer of those
// frames is guessed to have; -1 when no frame shows one.
int32_t guessTransparentColorOf(const TFramePlanes &planes);
