#pragma once

#include "AllocationFailure.h"
#include "image/ColorQuantization.h"

// The blocks of the colour quantiser, counted apart from the pixel blocks.
using TQuantizerAllocationFailure = TCountedAllocationFailure<setQuantizerAllocationHookForTesting>;
