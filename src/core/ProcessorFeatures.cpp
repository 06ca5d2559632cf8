/*
 * Answers which vector instructions may be used by combining two facts: what the processor
 * reports, detected once, and a process-wide limit that starts from the environment and can be
 * changed later. The processorHas and processorAllows queries require both, while
 * processorSupportsLevel looks at the processor alone. Changing the limit leaves the detected
 * features untouched and shows in the next query.
 */
#include "core/ProcessorFeatures.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KL_ASK_PROCESSOR 1
#endif

namespace {

// Every flag starts false, so a build without KL_ASK_PROCESSOR reports no vector feature whatever
// the limit is.
struct TDetected {
    bool sse2 = false;
    bool avx2 = false;
    bool avx512Vbmi = false;
    bool avx512VlBmi2 = false;
};

const TDetected &detected()
{
    static const TDetected features = [] {
        TDetected d;
#if defined(KL_ASK_PROCESSOR)
        __builtin_cpu_init();
        d.sse2 = __builtin_cpu_supports("sse2") != 0;
        d.avx2 = __builtin_cpu_supports("avx2") != 0;
        // The two AVX-512 flags are independent sets. A processor with F, BW, VL and BMI2 but no
        // VBMI gets avx512Vbmi false and avx512VlBmi2 true, so a caller must ask for the set its
        // path uses.
        d.avx512Vbmi = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                       __builtin_cpu_supports("avx512vbmi") != 0;
        d.avx512VlBmi2 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                         __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("bmi2") != 0;
#endif
        return d;
    }();
    return features;
}

std::atomic<uint8_t> &limitStore()
{
    // The first use of the limit, reading or setting, reads the environment. A value set later
    // therefore replaces the environment's and is not overwritten by it.
    static std::atomic<uint8_t> limit{uint8_t(processorFeatureLimitFor(std::getenv("KARVELLO_CPU")))};
    return limit;
}

bool allowed(TProcessorFeatureLevel level)
{
    // The levels compare by their order: a limit of pflAvx2 (2) allows pflSse2 (1) but not
    // pflAvx512 (3). Relaxed access is enough because the limit stands alone and no other data is
    // published through it.
    return limitStore().load(std::memory_order_relaxed) >= level;
}

} // namespace

TProcessorFeatureLevel processorFeatureLimitFor(const char *environmentValue)
{
    TProcessorFeatureLevel level = pflAvx512;
    if (environmentValue == nullptr || *environmentValue == '\0')
        return level;
    if (!parseProcessorFeatureLevel(environmentValue, level)) {
        std::fprintf(stderr,
                     "KARVELLO_CPU=\"%s\" is not one of scalar, sse2, avx2, avx512: every feature of the processor "
                     "is used\n",
                     environmentValue);
        return pflAvx512;
    }
    return level;
}

TProcessorFeatureLevel processorFeatureLimit()
{
    return TProcessorFeatureLevel(limitStore().load(std::memory_order_relaxed));
}

void setProcessorFeatureLimit(TProcessorFeatureLevel level)
{
    // A value beyond the last level is stored as pflAvx512, so the limit read back is a named
    // level.
    limitStore().store(uint8_t(level > pflAvx512 ? pflAvx512 : level), std::memory_order_relaxed);
}

bool parseProcessorFeatureLevel(std::string_view text, TProcessorFeatureLevel &level)
{
    static constexpr struct {
        std::string_view name;
        TProcessorFeatureLevel level;
    } names[] = {{"scalar", pflScalar}, {"sse2", pflSse2}, {"avx2", pflAvx2}, {"avx512", pflAvx512}};
    for (const auto &n : names) {
        // Equal lengths keep the index into n.name in range below and rule out prefixes: "AVX2"
        // matches, "avx" does not.
        if (n.name.size() != text.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(text[i])) == n.name[i];
        if (same) {
            level = n.level;
            return true;
        }
    }
    return false;
}

const char *processorFeatureLevelName(TProcessorFeatureLevel level)
{
    switch (level) {
    case pflScalar:
        return "scalar";
    case pflSse2:
        return "sse2";
    case pflAvx2:
        return "avx2";
    default:
        return "avx512";
    }
}

bool processorSupportsLevel(TProcessorFeatureLevel level)
{
    switch (level) {
    case pflScalar:
        return true;
    case pflSse2:
        return detected().sse2;
    case pflAvx2:
        return detected().avx2;
    default:
        // Both sets are needed here, since some paths of this level use one and some the other.
        return detected().avx512Vbmi && detected().avx512VlBmi2;
    }
}

bool processorAllowsSse2()
{
    return detected().sse2 && allowed(pflSse2);
}

bool processorHasAvx2()
{
    return detected().avx2 && allowed(pflAvx2);
}

bool processorHasAvx512Vbmi()
{
    return detected().avx512Vbmi && allowed(pflAvx512);
}

bool processorHasAvx512VlBmi2()
{
    return detected().avx512VlBmi2 && allowed(pflAvx512);
}
