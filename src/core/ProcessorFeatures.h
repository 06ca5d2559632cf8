#pragma once

#include <cstdint>
#include <string_view>

// What the processor offers beyond the x86-64 baseline (SSE2), asked once, and how much of it the
// program may use. Vector paths are chosen at run time from the answers below; every path gives
// the same bytes.
//
// The limit caps the instructions in use: the environment variable KARVELLO_CPU (scalar, sse2,
// avx2 or avx512), read once when first asked, sets it for the whole process; tests and
// benchmarks set it to run each path. A limit above what the processor has changes nothing.
enum TProcessorFeatureLevel : uint8_t { pflScalar, pflSse2, pflAvx2, pflAvx512 };

TProcessorFeatureLevel processorFeatureLimit();
void setProcessorFeatureLimit(TProcessorFeatureLevel level);
// The limit an environment value asks for: every level for none, an empty or an unknown one (the
// last with a warning on the standard error).
TProcessorFeatureLevel processorFeatureLimitFor(const char *environmentValue);
// "scalar", "sse2", "avx2", "avx512" (case ignored); false for anything else.
bool parseProcessorFeatureLevel(std::string_view text, TProcessorFeatureLevel &level);
const char *processorFeatureLevelName(TProcessorFeatureLevel level);
// Whether this processor has every feature some path of the level needs, so that a test or a
// benchmark capped at that level runs it (and not a narrower fallback).
bool processorSupportsLevel(TProcessorFeatureLevel level);

// The answers below are what the processor has, within the limit.
// The SSE2 rows chosen at run time (SSE2 itself is always there on x86-64).
bool processorAllowsSse2();
// AVX2.
bool processorHasAvx2();
// AVX-512 with byte and word operations and byte permutes (F, BW, VBMI).
bool processorHasAvx512Vbmi();
// AVX-512 with byte and word operations on 256-bit registers, and BMI2 (F, BW, VL, BMI2).
bool processorHasAvx512VlBmi2();
