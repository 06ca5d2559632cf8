/*
 * Gives components their texts from a language file or, in generation mode, collects the texts
 * they hold into a new file. initializeLanguageManagement comes first and sets up the maps that
 * the other functions share; translateFormTexts then walks a window's components and reads or
 * fills the form map under keys built from class name, object name and property name.
 * finalizeLanguageManagement ends the work: it saves the file in generation mode and drops the
 * maps in both modes, after which translateFormTexts does nothing.
 */
#include "core/LanguageFile.h"

#include "core/MessageProcessingTimer.h"
#include "core/StringMap.h"
#include "core/TextTable.h"

#include <QFile>
#include <QMetaProperty>
#include <QObject>

#include <algorithm>
#include <memory>

namespace {

QString theLanguageFileName;
QString theLanguageName = QStringLiteral("en");
bool theGenerationMode = false;
// Null means there is nothing to translate: before initialization, after finalizing, or when
// normal mode found no language file.
std::unique_ptr<TStringMap> theFormTextMap;
std::unique_ptr<TStringMap> thePreviousLanguageMap;
TStringListPropertyProvider stringListProvider;

const QString languageNameKey = QStringLiteral("karvello.languagename^");

bool isTextRoot(const QObject *object)
{
    return object->parent() == nullptr || object->property(languageTextRootProperty).toBool();
}

// Windows and option panels own the components placed on them, however deeply nested.
const QObject *ownerOf(const QObject *object)
{
    // The nearest root wins, so a label inside a panel flagged as a root belongs to that panel and
    // not to the window around it.
    for (const QObject *p = object->parent(); p; p = p->parent())
        if (isTextRoot(p))
            return p;
    return nullptr;
}

bool hasName(const QObject *owner)
{
    return !owner->objectName().isEmpty() || owner->property(languageTextRootProperty).toBool();
}

// The components owned by root, in tree order, not descending into other roots' parts.
void collectOwned(const QObject *root, const QObject *object, std::vector<QObject *> &owned)
{
    // A nested root is listed itself but not entered; translateComponentTexts collects its parts
    // when it reaches it, so they are not handled twice.
    for (QObject *child : object->children()) {
        owned.push_back(child);
        if (!isTextRoot(child))
            collectOwned(root, child, owned);
    }
}

bool isTranslatedTextName(const QString &name)
{
    return name == QLatin1String("Caption") || name == QLatin1String("Hint") || name == QLatin1String("Filter") ||
           name == QLatin1String("Title") || name.contains(QLatin1String("Text"));
}

struct TConsideredProperty {
    QString name;
    bool isList = false;
    QMetaProperty meta;      // 8-bit text or string list declared on the class
    TStringListProperty list; // string list from the provider
};

std::vector<TConsideredProperty> consideredProperties(QObject *component)
{
    std::vector<TConsideredProperty> result;
    const QMetaObject *meta = component->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const int type = p.metaType().id();
        if (type != QMetaType::QByteArray && type != QMetaType::QStringList)
            continue;
        TConsideredProperty c;
        c.name = QString::fromLatin1(p.name());
        c.isList = type == QMetaType::QStringList;
        c.meta = p;
        result.push_back(std::move(c));
    }
    if (stringListProvider) {
        std::vector<TStringListProperty> lists;
        stringListProvider(component, lists);
        for (TStringListProperty &l : lists) {
            TConsideredProperty c;
            c.name = l.name;
            c.isList = true;
            c.list = std::move(l);
            result.push_back(std::move(c));
        }
    }
    // The stable sort keeps declared properties ahead of provider lists of the same name.
    std::stable_sort(result.begin(), result.end(), [](const auto &a, const auto &b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    return result;
}

QStringList readList(QObject *component, const TConsideredProperty &p)
{
    if (p.list.read)
        return p.list.read();
    return p.meta.read(component).toStringList();
}

void writeList(QObject *component, const TConsideredProperty &p, const QStringList &lines)
{
    if (p.list.write)
        p.list.write(lines);
    else
        p.meta.write(component, lines);
}

// In generation mode the component's texts go into map; otherwise map's texts go into the
// component. A list "Items" of two lines in "TMain.box" uses the keys "TMain.box.Items-Count^"
// with the value 2, "TMain.box.Items-0" and "TMain.box.Items-1".
void translateOwnTexts(QObject *component, TStringMap &map)
{
    const QString prefix = getComponentTextPath(component);
    bool handled = false;
    for (const TConsideredProperty &p : consideredProperties(component)) {
        const QString key = prefix + QLatin1Char('.') + p.name;
        if (!p.isList) {
            if (!isTranslatedTextName(p.name))
                continue;
            const QByteArray value = p.meta.read(component).toByteArray();
            // Texts under two bytes are neither collected nor replaced, so an empty caption stays
            // empty.
            if (value.size() < 2)
                continue;
            handled = true;
            if (theGenerationMode)
                map.put(key, QString::fromUtf8(value));
            else
                p.meta.write(component, map.get(key).toUtf8());
            continue;
        }
        handled = true;
        QStringList lines = readList(component, p);
        const qsizetype n = lines.size();
        if (theGenerationMode) {
            map.put(key + QStringLiteral("-Count^"), QString::number(n));
            for (qsizetype i = 0; i < n; ++i)
                map.put(key + QLatin1Char('-') + QString::number(i), lines.at(i));
        } else {
            bool ok = false;
            qlonglong count = map.get(key + QStringLiteral("-Count^")).toLongLong(&ok);
            // An unreadable count becomes 0, which no list with lines matches, so such a list
            // keeps its own lines.
            if (!ok)
                count = 0;
            // Only a list of the length the file was made for takes its lines.
            if (count == n) {
                for (qsizetype i = 0; i < n; ++i)
                    lines[i] = map.get(key + QLatin1Char('-') + QString::number(i));
                writeList(component, p, lines);
            }
        }
    }
    // The path with a trailing dot marks the component as known and stores its class;
    // finalizeLanguageManagement tells these markers by that dot.
    if (handled)
        map.put(prefix + QLatin1Char('.'), QString::fromLatin1(component->metaObject()->className()));
}

} // namespace

void setStringListPropertyProvider(TStringListPropertyProvider provider)
{
    stringListProvider = std::move(provider);
}

void initializeLanguageManagement(bool generationMode, const QString &extension)
{
    theLanguageName = QStringLiteral("en");
    theGenerationMode = generationMode;
    theLanguageFileName = programFolder() + QStringLiteral("karvell.") + extension;
    theFormTextMap.reset();
    thePreviousLanguageMap.reset();

    // Read errors leave what could be read in force; nothing is reported.
    if (generationMode) {
        theFormTextMap = std::make_unique<TStringMap>();
        // The old file is loaded beside the new map because finalizeLanguageManagement copies its
        // notes over.
        thePreviousLanguageMap = std::make_unique<TStringMap>();
        if (QFile::exists(theLanguageFileName))
            thePreviousLanguageMap->load(theLanguageFileName, true);
        return;
    }
    // Without a file the language stays "en" and the form map stays null, so components keep the
    // texts they have.
    if (!QFile::exists(theLanguageFileName))
        return;
    // The file is read once and its pairs put into both maps.
    TStringMap::TPairs pairs;
    TStringMap::readPairs(theLanguageFileName, pairs);
    theFormTextMap = std::make_unique<TStringMap>();
    theFormTextMap->putAll(pairs);
    theLanguageName = theFormTextMap->get(languageNameKey);
    if (TStringMap *table = textTable())
        table->putAll(pairs);
}

void translateFormTexts(QObject *component)
{
    if (!component || !theFormTextMap)
        return;
    translateComponentTexts(component, *theFormTextMap);
}

void translateComponentTexts(QObject *component, TStringMap &map)
{
    if (!component)
        return;
    // An odd tag leaves the component's own texts alone, but a root with such a tag still has its
    // parts visited.
    if ((component->property(componentTagProperty).toLongLong() & 1) == 0)
        translateOwnTexts(component, map);
    // The parts of a non-root were already collected by its root; going on from here would visit
    // them twice.
    if (!isTextRoot(component))
        return;
    std::vector<QObject *> owned;
    collectOwned(component, component, owned);
    for (QObject *o : owned)
        translateComponentTexts(o, map);
}

// The owner is a root, so the recursion ends after one step and a path joins at most two names: a
// label "size" deep inside a window of class "TMain" gives "TMain.size", whatever plain panels lie
// between.
QString getComponentTextPath(const QObject *component)
{
    if (isTextRoot(component))
        return QString::fromLatin1(component->metaObject()->className());
    const QObject *owner = ownerOf(component);
    if (!owner || !hasName(owner))
        return QStringLiteral("untitled");
    return getComponentTextPath(owner) + QLatin1Char('.') + component->objectName();
}

void finalizeLanguageManagement()
{
    if (theGenerationMode && theFormTextMap) {
        TStringMap &form = *theFormTextMap;
        // The table's texts join first, so that their keys count as known paths for the notes
        // below.
        if (const TStringMap *table = textTable())
            form.include(*table);
        // Keep the notes of the previous file ("^" keys) under paths that are still known; under
        // a bare class marker only the form descriptions.
        if (thePreviousLanguageMap) {
            const TStringMap &previous = *thePreviousLanguageMap;
            for (int32_t k = 0; k < previous.getNumberOfItems(); ++k) {
                const QString key = previous.getKey(k);
                if (!key.endsWith(QLatin1Char('^')) || !form.get(key).isEmpty())
                    continue;
                for (int32_t c = 0; c < form.getNumberOfItems(); ++c) {
                    const QString candidate = form.getKey(c);
                    // A note survives when a shorter current key begins it. With "TMain.a.Hint"
                    // present, "TMain.a.Hint-x^" is kept; "TMain.a.y^" meets just the marker
                    // "TMain.a." and is dropped.
                    if (candidate.size() >= key.size() || !key.startsWith(candidate))
                        continue;
                    if (!candidate.endsWith(QLatin1Char('.')) || key.contains(QLatin1String("FormDescription^"))) {
                        form.put(key, previous.getValue(k));
                        break; // the key has its text now; later candidates would not put it again
                    }
                }
            }
        }
        form.save(theLanguageFileName, true);
    }
    theFormTextMap.reset();
    thePreviousLanguageMap.reset();
}

QString languageFileName()
{
    return theLanguageFileName;
}

QString languageName()
{
    return theLanguageName;
}

bool languageGenerationMode()
{
    return theGenerationMode;
}

// Borrowed: the pointer dies with the next initialize or finalize call, and it can be null.
TStringMap *formTextMap()
{
    return theFormTextMap.get();
}
