/*
 * Counts each thread's open take-back scopes.
 */
#include "history/TakeBack.h"

namespace {

// A count, not a flag, so scopes can nest.
thread_local int takeBackDepth = 0;

} // namespace

TTakeBackScope::TTakeBackScope()
{
    ++takeBackDepth;
}

TTakeBackScope::~TTakeBackScope()
{
    --takeBackDepth;
}

bool TTakeBackScope::active()
{
    return takeBackDepth > 0;
}
