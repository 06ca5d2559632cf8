#include "core/ProcessorFeatures.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KL_ASK_PROCESSOR 1
#endif

bool processorHasAvx2()
{
#if defined(KL_ASK_PROCESSOR)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool processorHasAvx512Vbmi()
{
#if defined(KL_ASK_PROCESSOR)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vbmi") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool processorHasAvx512VlBmi2()
{
#if defined(KL_ASK_PROCESSOR)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("bmi2") != 0;
    }();
    return has;
#else
    return false;
#endif
}
