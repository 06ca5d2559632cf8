#pragma once

#include <memory>

#include "tools/FourPointTransformationHandler.h"

// The canvas elements of a four-point transformation handler: a handle overlay per handle of its
// mode, the four edge lines and the interaction element that catches the cursor elsewhere in the
// view. All are borrowed by the stack, bound to the active view, hidden and disabled until the
// handler shows them.
std::unique_ptr<IFourPointTransformationElements> makeFourPointTransformationElements(
    TFourPointTransformationHandler &handler, TFourPointTransformation::THandleTypeSet handles);

// Handlers made while registered get these elements.
void registerFourPointTransformationElements();
void unregisterFourPointTransformationElements();
