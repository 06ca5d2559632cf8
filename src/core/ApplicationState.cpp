#include "core/ApplicationState.h"

bool applicationClosing = false;
bool applicationReady = false;
bool splashWindowExists = false;
