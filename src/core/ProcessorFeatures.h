#pragma once

// What the processor offers beyond the x86-64 baseline (SSE2), asked once. Vector paths that need
// more are chosen at run time from these; on other processors each answers false.

// AVX2.
bool processorHasAvx2();
// AVX-512 with byte and word operations and byte permutes (F, BW, VBMI).
bool processorHasAvx512Vbmi();
// AVX-512 with byte and word operations on 256-bit registers, and BMI2 (F, BW, VL, BMI2).
bool processorHasAvx512VlBmi2();
