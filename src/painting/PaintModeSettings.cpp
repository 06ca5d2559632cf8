#include "painting/PaintModeSettings.h"

#include "image/HalftonePattern.h"

TPaintModeSettings::TPaintModeSettings() : halftonePattern(std::make_unique<TManagedHalftonePattern>()) {}

TPaintModeSettings::~TPaintModeSettings() = default;
