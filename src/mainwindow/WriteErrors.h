#pragma once

#include <QString>

// Whether a writer's answer says the user cancelled it (the video compression dialog's Cancel):
// the user knows, so it is no error to report.
bool isCancelledByUser(const QString &error);
