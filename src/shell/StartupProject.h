#pragma once

#include <QString>

// Opens what the program was started with and makes it the current project, with the freehand
// (continuous painting) tool active: a project file, an image file, or, for an empty name, a new
// project of the default size. Answers an error text, empty on success; on failure nothing is
// opened and the current project is left as it was.
QString openStartupProject(const QString &fileName);
