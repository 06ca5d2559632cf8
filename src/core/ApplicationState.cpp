#include "core/ApplicationState.h"

bool applicationClosing = false;
bool applicationReady = false;
