#pragma once

#include "core/ProcessorFeatures.h"

#include <array>

// Caps the processor features the program uses for one scope, and puts back the limit that was
// set before.
class TProcessorLimitScope {
public:
    explicit TProcessorLimitScope(TProcessorFeatureLevel level) : FBefore(processorFeatureLimit())
    {
        setProcessorFeatureLimit(level);
    }
    ~TProcessorLimitScope() { setProcessorFeatureLimit(FBefore); }
    TProcessorLimitScope(const TProcessorLimitScope &) = delete;
    TProcessorLimitScope &operator=(const TProcessorLimitScope &) = delete;

private:
    TProcessorFeatureLevel FBefore;
};

// Every level, narrowest first: a test runs each and compares it with the scalar path. On a
// processor without a level's features the cap falls back to the widest path it has.
constexpr std::array<TProcessorFeatureLevel, 4> allProcessorLevels{pflScalar, pflSse2, pflAvx2, pflAvx512};
