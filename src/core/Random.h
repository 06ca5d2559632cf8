#pragma once

#include <cstdint>

// The program's one pseudo-random generator. Everything that scatters at random (the dot spray,
// random dithering) draws from it, so a test that seeds it sees the same sequence every run.
// Calls from several threads are serialised.

// A uniform whole number from 0 to n - 1. Each call with n >= 1 advances the sequence by one
// step; n <= 0 answers 0 and leaves it alone.
int32_t random(int32_t n);
// Restarts the sequence from the seed.
void setRandomSeed(uint32_t seed);
// Seeds from the clock, for a sequence that differs between runs.
void randomize();
