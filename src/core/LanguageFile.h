#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QObject;
class TStringMap;

// The language file next to the program ("karvell.lang"): its pairs override the texts of the
// text table, and translate the string lists of the windows' components, keyed by the
// component's path (window class name, component name) and the property name. In generation
// mode the same walk collects those texts instead, and the file is rewritten at the end.
//
// On the Qt object tree: a component is a QObject and its name its objectName. Windows and
// option panels carry the dynamic property languageTextRootProperty (set by their base
// classes); they and objects without a parent are named by their class name (Q_OBJECT is
// needed for the right one) and own every descendant up to the next such object. The dynamic
// property componentTagProperty (an integer) plays the tag: with bit 0 set, an object's own
// texts are left alone. The properties looked at are the Q_PROPERTYs of type QByteArray
// (8-bit texts) and QStringList (string lists), plus the string lists a registered provider
// names (combo-box and list items of the widget layer).

inline constexpr char languageTextRootProperty[] = "languageTextRoot";
inline constexpr char componentTagProperty[] = "tag";

// A string list a component holds under a property name, with a way to read and replace it.
struct TStringListProperty {
    QString name;
    std::function<QStringList()> read;
    std::function<void(const QStringList &)> write;
};
// Appends the string lists of component (if any) to lists.
using TStringListPropertyProvider = std::function<void(QObject *component, std::vector<TStringListProperty> &lists)>;
// The widget layer registers its provider here; an empty function removes it.
void setStringListPropertyProvider(TStringListPropertyProvider provider);

// Sets the file name (program folder + "karvell." + extension) and reads the file: in normal
// mode into the form-text map and the text table, in generation mode as the previous file.
void initializeLanguageManagement(bool generationMode, const QString &extension);
// Translates (or, in generation mode, collects) the texts of a window or option panel and the
// components it owns; does nothing in normal mode without a language file.
void translateFormTexts(QObject *component);
// The walk over component and the components it owns, with map.
void translateComponentTexts(QObject *component, TStringMap &map);
// The path that prefixes the keys of a component's texts.
QString getComponentTextPath(const QObject *component);
// In generation mode writes the language file; then frees both maps.
void finalizeLanguageManagement();

QString languageFileName();
// "en" until a language file is loaded, then its value of "karvello.languagename^".
QString languageName();
bool languageGenerationMode();
// The form-text map (null in normal mode without a language file, and after finalisation).
TStringMap *formTextMap();
