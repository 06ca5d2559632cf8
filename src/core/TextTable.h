#pragma once

#include "core/ShortCut.h"

#include <QString>
#include <QStringList>

class TStringMap;

// Every user-visible text the program composes in code is fetched here by key
// ("STRING_CONST.area.name" or "STRING_CONST." + four hex digits). The table holds the built-in
// texts, overridden by the language file next to the program.

// The text of key; a missing or empty text is reported (once per key and run, through the dialog
// service) and answered with "** Could not get Text **".
QString getTextValue(const QString &key);
// The text with "%1", "%2", ... replaced by the arguments, in that order.
QString getTextValueWithArgs(const QString &key, const QStringList &args);
// The text with "%1" replaced by the shortcut's display text, and every "()" removed.
QString getTextValueWithShortCut(const QString &key, TShortCut shortCut);
// The display text of a shortcut; the lone modifier keys and the Windows/application keys take
// their names from the table.
QString shortCutToLocalizedText(TShortCut shortCut);
// The shortcut a display text names; 0 when it names none.
TShortCut localizedTextToShortCut(const QString &text);

// Creates and fills the table, then applies the language file.
void initializeTextTable();
void finalizeTextTable();

// The application-wide table (null outside initializeTextTable/finalizeTextTable).
TStringMap *textTable();
// Puts every built-in text into map.
void putBuiltInTexts(TStringMap &map);
// The text a lookup answers for a missing key.
extern const QString missingTextValue;
