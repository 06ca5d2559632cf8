#include "core/TextTable.h"

#include "core/DialogService.h"
#include "core/LanguageFile.h"
#include "core/StringMap.h"

#include <QSet>

#include <memory>

const QString missingTextValue = QStringLiteral("** Could not get Text **");

namespace {

// A build made for translators collects every text and writes a complete language file at the
// end of the run; the program itself reads the file.
#ifdef KARVELLO_GENERATE_LANGUAGE_FILE
constexpr bool generateLanguageFile = true;
#else
constexpr bool generateLanguageFile = false;
#endif

std::unique_ptr<TStringMap> theTextTable;
// Keys already reported missing in this run: a text asked for while painting hints must not
// bring up a box again and again.
QSet<QString> reportedMissingKeys;

const QString leftWinKey = QStringLiteral("STRING_CONST.general.shortCut.leftWinKey");
const QString rightWinKey = QStringLiteral("STRING_CONST.general.shortCut.rightWinKey");
const QString appsKey = QStringLiteral("STRING_CONST.general.shortCut.appsKey");
const QString shiftKey = QStringLiteral("STRING_CONST.general.shortCut.shiftKey");
const QString ctrlKey = QStringLiteral("STRING_CONST.general.shortCut.ctrlKey");
const QString altKey = QStringLiteral("STRING_CONST.general.shortCut.altKey");

// Code that runs before start-up has created the table (or in a test that does not create it)
// still gets the built-in texts.
const TStringMap &currentTable()
{
    if (theTextTable)
        return *theTextTable;
    static const std::unique_ptr<TStringMap> builtIn = [] {
        auto map = std::make_unique<TStringMap>();
        putBuiltInTexts(*map);
        return map;
    }();
    return *builtIn;
}

void reportMissingKey(const QString &key)
{
    if (reportedMissingKeys.contains(key))
        return;
    reportedMissingKeys.insert(key);
    TMessageDlgRequest request;
    request.text = QStringLiteral("Internal Error! The Text Value for ") + key + QStringLiteral(" could not ") +
                   QStringLiteral("be found in the internal Translation Map.");
    request.dlgType = mtError;
    request.buttons = TMsgDlgButtons{mbOK};
    dialogService().messageDlg(request);
}

} // namespace

TStringMap *textTable()
{
    return theTextTable.get();
}

QString getTextValue(const QString &key)
{
    const QString text = currentTable().get(key);
    if (text.isEmpty()) {
        reportMissingKey(key);
        return missingTextValue;
    }
    return text;
}

QString getTextValueWithArgs(const QString &key, const QStringList &args)
{
    const QString text = currentTable().get(key);
    if (text.isEmpty()) {
        reportMissingKey(key);
        return missingTextValue;
    }
    QString result = text;
    for (qsizetype i = 0; i < args.size(); ++i)
        result.replace(QLatin1Char('%') + QString::number(i + 1), args.at(i));
    return result;
}

QString getTextValueWithShortCut(const QString &key, TShortCut shortCut)
{
    QString result = getTextValueWithArgs(key, {shortCutToLocalizedText(shortCut)});
    result.remove(QStringLiteral("()"));
    return result;
}

QString shortCutToLocalizedText(TShortCut shortCut)
{
    switch (shortCut) {
    case 91: return getTextValue(leftWinKey);
    case 92: return getTextValue(rightWinKey);
    case 93: return getTextValue(appsKey);
    case 17:
    case 17 + scCtrl: return getTextValue(ctrlKey);
    case 16:
    case 16 + scShift: return getTextValue(shiftKey);
    case 18:
    case 18 + scAlt: return getTextValue(altKey);
    default: break;
    }
    return shortCutToText(shortCut);
}

TShortCut localizedTextToShortCut(const QString &text)
{
    if (text == getTextValue(leftWinKey))
        return 91;
    if (text == getTextValue(rightWinKey))
        return 92;
    if (text == getTextValue(appsKey))
        return 93;
    return textToShortCut(text);
}

void initializeTextTable()
{
    theTextTable = std::make_unique<TStringMap>();
    reportedMissingKeys.clear();
    putBuiltInTexts(*theTextTable);
    initializeLanguageManagement(generateLanguageFile, QStringLiteral("lang"));
}

void finalizeTextTable()
{
    theTextTable.reset();
    reportedMissingKeys.clear();
}
