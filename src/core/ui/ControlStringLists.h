#pragma once

#include "core/LanguageFile.h"

#include <vector>

class QObject;

// The string lists of the toolkit's controls that the language file translates: the items of a
// combo box or a list box, under the property name "Items". Registered with
// setStringListPropertyProvider by the program's start.
void controlStringListProperties(QObject *component, std::vector<TStringListProperty> &lists);
