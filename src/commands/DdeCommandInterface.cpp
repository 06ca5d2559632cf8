/*
 * Answers text commands that control the current project, one command per line. executeMacro
 * splits the text and hands each line to executeLine, a long chain of keyword tests in which each
 * branch does its work and sets a reply; the reply of the last recognised line is returned.
 * currentDDEFrame and FPluginPlane outlast a call and decide which frame and plane later commands
 * address. Images and palettes travel over the clipboard as BMP data, not in the reply. Arguments
 * are read either as digits at a fixed position or through parseMacroArguments.
 */
#include "commands/DdeCommandInterface.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <memory>

#include "commands/ProcessingUtil.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/ApplicationState.h"
#include "core/SharedGlobalUIValues.h"
#include "fileio/ProjectManager.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/BitmapUtils.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "tilemap/FrameClipboard.h"

namespace {

// The three sets grow with the reach of a change: the pixels and palette of a frame, a change in
// the layer list, and a change such as new alpha planes that touches nearly every window.
const TUiUpdateElementsSet frameRefresh{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes};
const TUiUpdateElementsSet layerRefresh{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                        ueBackgroundColorSelector, ueLayers, ueLayerSelection, ueColorPalettes};
const TUiUpdateElementsSet fullRefresh{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                       ueBackgroundColorSelector, ueDimensions, ueAnimationSettings,
                                       ueOpacitySelector, ueQuickSigns, uePixelSelectionChanged, ueLayers,
                                       uePlaneEditModeChanged, ueColorPalettes, ueProjectAttributes,
                                       ueBrushContainer, ueTileLibrary};

const QString bmpMimeType = QStringLiteral("image/bmp");

void dispatchUpdate(TUiUpdateElementsSet elements)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TUiUpdateEvent>(elements));
}

// Decimal digits read from the line at a fixed position (from 1) while the position is below the
// line's length. A value past 32 bits counts as out of range for every command.
struct TDigits {
    bool any = false;
    bool overflow = false;
    int64_t value = 0;
    int32_t end = 0; // the position after the last digit
    QString text;    // the digits as written, for echoing an oversized value
};

TDigits readDigits(const QString &upper, int32_t position)
{
    // Positions count from 1, so the character at p is upper[p - 1]. The loop stops before the
    // last character, normally the closing parenthesis: "GOTOFRAME(12)" has length 13, digits are
    // read at 11 and 12, and end is 13.
    TDigits digits;
    const int32_t length = int32_t(upper.size());
    int32_t p = position;
    // isDigit also accepts the digits of other scripts; the limit of 128 leaves only 0 to 9, for
    // which subtracting '0' gives the value.
    while (p < length && upper[p - 1].isDigit() && upper[p - 1].unicode() < 128) {
        digits.any = true;
        digits.text.append(upper[p - 1]);
        // Once the value has passed 32 bits it is no longer multiplied, so the 64-bit number
        // cannot overflow however many digits follow. The text goes on collecting them.
        if (!digits.overflow) {
            digits.value = digits.value * 10 + (upper[p - 1].unicode() - '0');
            if (digits.value > std::numeric_limits<int32_t>::max())
                digits.overflow = true;
        }
        ++p;
    }
    digits.end = p;
    return digits;
}

// The number or the default; out of range (past 32 bits) gives outOfRange.
int64_t digitsValue(const TDigits &digits, int64_t none, int64_t outOfRange)
{
    // Callers pass different values for "no digits" and "too large" where the two must be told
    // apart, and choose both outside their valid range where both are to be refused.
    if (!digits.any)
        return none;
    return digits.overflow ? outOfRange : digits.value;
}

// The first argument as a decimal integer (leading spaces allowed), else the default.
int32_t firstArgument(const QStringList &arguments, int32_t defaultValue)
{
    if (arguments.isEmpty())
        return defaultValue;
    QString text = arguments.first();
    while (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    if (text.isEmpty())
        return defaultValue;
    // Only ASCII digits are accepted, with one sign allowed in front. Because just the leading
    // spaces were removed, "3 " gives the default.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!(text[i].isDigit() && text[i].unicode() < 128) && !(i == 0 && (text[i] == u'-' || text[i] == u'+')))
            return defaultValue;
    // The conversion can still fail here, for a sign without digits or a number beyond 32 bits;
    // both give the default.
    bool ok = false;
    const int32_t value = text.toInt(&ok);
    return ok ? value : defaultValue;
}

// Upper case one code unit at a time, so that positions in the line stay those of the original.
QString upperCaseLine(const QString &line)
{
    // QString::toUpper may lengthen a text, as when "ß" becomes "SS", and would shift every
    // position after it. Here such a character stays one unit.
    QString upper = line;
    for (QChar &c : upper)
        c = c.toUpper();
    return upper;
}

QClipboard *systemClipboard()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

// Puts the frame on the clipboard as an 8-bit BMP; false when no bitmap could be built.
bool putFrameOnClipboard(const TFrame &frame)
{
    const QByteArray dib = TBitmapUtils::createDib(frame, nullptr, -1);
    if (dib.isEmpty())
        return false;
    const QByteArray file = TFrameClipboard::bmpFileFromDib(dib);
    if (file.isEmpty())
        return false;
    // The result speaks of the conversion only: without a clipboard the frame still counts as
    // sent.
    if (QClipboard *clipboard = systemClipboard()) {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(bmpMimeType, file);
        // QClipboard takes ownership of the data object, hence the release.
        clipboard->setMimeData(mime.release(), QClipboard::Clipboard);
    }
    return true;
}

// The clipboard's image read as the frame clipboard imports it, with the image's palette; false
// when there is no usable image. A frame of the given size is required unless it is 0 x 0.
bool readClipboardIntoFrame(TFrame &work, int32_t width, int32_t height)
{
    TFrameClipboard *clipboard = frameClipboard();
    // The import reads nothing for an origin beyond the frame: the work frame needs a size.
    if (!clipboard || !work.resize(std::max(1, width), std::max(1, height)))
        return false;
    if (!clipboard->getImageDataFromWindowsClipboard(work, nullptr, 0, 0, cimReplace, -1))
        return false;
    // The size is compared after the import. A caller that wants only the palette passes 0 x 0 and
    // accepts an image of any size.
    return (width == 0 && height == 0) || (work.width() == width && work.height() == height);
}

} // namespace

// Splits the text between the parentheses at commas that are not inside quotes: X("a,b",2) gives
// the two arguments a,b and 2. Spaces are kept, and firstArgument removes leading ones itself.
QStringList TDdeCommandInterface::parseMacroArguments(const QString &line)
{
    QStringList arguments;
    const qsizetype open = line.indexOf(QLatin1Char('('));
    // A line without "(" or one that ends with it has no arguments.
    if (open < 0 || open == line.size() - 1)
        return arguments;
    const qsizetype close = line.indexOf(QLatin1Char(')'), open + 1);
    // The first ")" ends the list, also when it stands inside quotes. When there is none, the last
    // character of the line is dropped in its place.
    const QString text = close >= 0 ? line.mid(open + 1, close - open - 1) : line.mid(open + 1, line.size() - open - 2);
    // Empty parentheses mean no argument at all rather than one empty argument, which matters to
    // commands that test for exactly one.
    if (text.isEmpty())
        return arguments;
    qsizetype i = 0;
    while (true) {
        QString piece;
        if (i < text.size() && text[i] == u'"') {
            ++i;
            while (i < text.size()) {
                // A doubled quote inside a quoted piece stands for one quote character, so "a""b"
                // is read as a"b. A single one ends the quoted part.
                if (text[i] == u'"') {
                    if (i + 1 < text.size() && text[i + 1] == u'"') {
                        piece.append(u'"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                piece.append(text[i++]);
            }
            // Whatever follows the closing quote up to the comma belongs to the piece.
            while (i < text.size() && text[i] != u',')
                piece.append(text[i++]);
        } else {
            while (i < text.size() && text[i] != u',')
                piece.append(text[i++]);
        }
        arguments.append(piece);
        if (i >= text.size())
            break;
        ++i; // the comma; one at the end yields a final empty argument
        if (i == text.size()) {
            arguments.append(QString());
            break;
        }
    }
    return arguments;
}

QString TDdeCommandInterface::executeMacro(const QString &macro)
{
    // EXIT is the answer whenever there is no project to work on, or the application is still
    // starting or already closing; no line is looked at then.
    TProject *project = currentProject;
    if (!project || !applicationReady || applicationClosing)
        return QStringLiteral("EXIT");
    // The number is left from an earlier call, and frames may have been deleted or the project
    // changed since then.
    if (currentDDEFrame < 1 || currentDDEFrame > project->getFrameCount())
        currentDDEFrame = 1;

    // The two-character break stands first in the pattern so that it is taken as one break and not
    // as two with an empty line between them.
    QStringList lines = macro.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // A final line break ends the last line; it does not start another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    bool handled = false;
    QString reply;
    QString lastName;
    QString lastUpper;
    for (const QString &line : std::as_const(lines)) {
        const QString upper = upperCaseLine(line);
        const qsizetype open = upper.indexOf(QLatin1Char('('));
        // Name and line are kept for the message below, which therefore quotes the last line that
        // was looked at.
        lastName = open < 0 ? upper : upper.left(open);
        lastUpper = upper;
        // A command may switch the current project.
        TProject *current = currentProject;
        if (!current)
            break;
        QString lineReply;
        if (executeLine(*current, line, upper, lineReply)) {
            // One recognised line is enough for the macro to count as handled. Later replies
            // replace earlier ones, and an unknown line in between changes nothing.
            handled = true;
            reply = lineReply;
        }
    }
    if (!handled)
        reply = QStringLiteral("unhandled: \"%1\" (full command: \"%2\")").arg(lastName, lastUpper);
    return reply;
}

// The result tells only whether the line was recognised. A command that was recognised but could
// not be carried out still returns true and says so in its reply, mostly with -1, false or an
// empty text.
bool TDdeCommandInterface::executeLine(TProject &project, const QString &line, const QString &upper, QString &reply)
{
    const int32_t length = int32_t(upper.size());
    const qsizetype open = upper.indexOf(QLatin1Char('('));
    const QString name = open < 0 ? upper : upper.left(open);
    const QStringList arguments = parseMacroArguments(upper);
    // A whole match allows nothing after the keyword, so "GETFRAMECOUNT()" is not recognised,
    // while a command tested with named may come with or without parentheses.
    const auto whole = [&upper](const char *keyword) { return upper == QLatin1String(keyword); };
    const auto named = [&name](const char *keyword) { return name == QLatin1String(keyword); };
    // A named command whose "(" is at that position (from 1) and whose line is longer than minLength.
    const auto namedAt = [&](const char *keyword, int32_t minLength, int32_t parenPosition) {
        // A line that is too short matches no branch and ends as unhandled, not as a failed
        // command: "NEW(" has length 4, which is not more than 4.
        return named(keyword) && length > minLength && length >= parenPosition && upper[parenPosition - 1] == u'(';
    };
    TProjectLayerStack &stack = project.getLayerStack();
    const int32_t frameCount = project.getFrameCount();
    // Taken once on entry. A command that changes the number of frames is seen by the next line,
    // which computes both values afresh.
    const bool frameExists = currentDDEFrame >= 1 && currentDDEFrame <= frameCount;
    const auto number = [](int64_t value) { return QString::number(value); };
    // A change to a frame that is not the displayed one needs no refresh, so the backup and the
    // update are made only when the two numbers agree.
    const auto refreshIfShown = [&] {
        if (currentDDEFrame == project.getActiveFrameIndex()) {
            project.backupActiveFrameData();
            dispatchUpdate(frameRefresh);
        }
    };
    // The frame of the current layer that a frame command addresses; null when the DDE frame or
    // the plane no longer exists.
    const auto ddeFrame = [&](TFrameContainerType plane) -> TFrame * {
        // Every caller must be ready for null: besides a missing frame, the layer may have no
        // planes, lack the plane asked for, or hold fewer frames than the project.
        if (!frameExists)
            return nullptr;
        TFramePlanes *planes = project.getCurrentLayerPlanes();
        if (!planes || !planes->contains(plane) || currentDDEFrame > planes->frameCount())
            return nullptr;
        return planes->getFrame(plane, currentDDEFrame);
    };

    if (whole("GETFRAMECOUNT")) {
        reply = number(frameCount);
    } else if (whole("GETFRAMEWIDTH")) {
        reply = number(project.getWidth(false));
    } else if (whole("GETFRAMEHEIGHT")) {
        reply = number(project.getHeight(false));
    } else if (whole("GOTOFIRSTFRAME")) {
        currentDDEFrame = 1;
        reply = QStringLiteral("OK");
    } else if (whole("GETFIRSTSELECTEDFRAME")) {
        reply = number(project.timeLine()->playbackStartFrame());
    } else if (whole("GETLASTSELECTEDFRAME")) {
        reply = number(project.timeLine()->playbackEndFrame());
    } else if (whole("GETCURRENTFRAMENUMBER")) {
        reply = number(currentDDEFrame);
    } else if (whole("GETDISPLAYFRAMENUMBER")) {
        reply = number(project.getActiveFrameIndex());
    } else if (named("SETDISPLAYFRAMENUMBER")) {
        // Anything but exactly one argument becomes -1 and so fails the range test below.
        const int32_t n = arguments.size() == 1 ? firstArgument(arguments, -1) : -1;
        if (n >= 1 && n <= frameCount) {
            project.setActiveFrameIndex(n);
            dispatchUpdate(frameRefresh);
            reply = number(n);
        } else {
            reply = QStringLiteral("-1");
        }
    } else if (whole("GETCURRENTDELAY")) {
        // The delays are indexed by the frame number itself, which starts at 1.
        reply = frameExists ? number(project.delays[size_t(currentDDEFrame)]) : QStringLiteral("-1");
    } else if (namedAt("SETCURRENTDELAY", 15, 16)) {
        // Zero is a valid delay, so missing digits must give -1 here rather than 0. The upper
        // limit of 65535 is what the 16-bit entry can hold.
        const int64_t d = digitsValue(readDigits(upper, 17), -1, -1);
        if (d >= 0 && d <= 65535 && frameExists) {
            project.delays[size_t(currentDDEFrame)] = uint16_t(d);
            project.setUnsavedChanges(true);
            reply = number(d);
        } else {
            reply = QStringLiteral("-1");
        }
    } else if (whole("GOTONEXTFRAME")) {
        // Stepping wraps around: after the last frame comes 1, and before frame 1 comes the last.
        currentDDEFrame = currentDDEFrame >= frameCount ? 1 : currentDDEFrame + 1;
        reply = number(currentDDEFrame);
    } else if (whole("GOTOPREVIOUSFRAME")) {
        currentDDEFrame = currentDDEFrame <= 1 ? frameCount : currentDDEFrame - 1;
        reply = number(currentDDEFrame);
    } else if (whole("PALETTESEQUAL")) {
        // With fewer than two frames the answer is true without asking the layers.
        reply = (frameCount < 2 || stack.isLayerColorPalettesEqual()) ? QStringLiteral("true")
                                                                      : QStringLiteral("false");
    } else if (whole("SENDFRAME")) {
        const TFrame *frame = ddeFrame(FPluginPlane);
        reply = frame && putFrameOnClipboard(*frame) ? number(currentDDEFrame) : QStringLiteral("-1");
    } else if (whole("RECEIVEFRAME")) {
        TFrame *frame = ddeFrame(FPluginPlane);
        TFrame work;
        // The image is read into a separate frame and must have exactly the size of the target.
        // Only then is it assigned, so an unusable clipboard leaves the project's frame as it was.
        if (frame && readClipboardIntoFrame(work, frame->width(), frame->height()) && frame->assign(work)) {
            project.setUnsavedChanges(true);
            refreshIfShown();
            reply = QStringLiteral("OK");
        } else {
            reply = QString();
        }
    } else if (namedAt("NEW", 4, 4)) {
        // Each number starts one character after the end of the one before, whatever the separator
        // is. In "NEW(3,64,48)" the digits are read at 5, at 7 to 8 and at 10 to 11, giving 3
        // frames of 64 x 48.
        const TDigits frames = readDigits(upper, 5);
        int32_t next = frames.end < length ? frames.end + 1 : frames.end;
        const TDigits width = readDigits(upper, next);
        next = width.end < length ? width.end + 1 : width.end;
        const TDigits height = readDigits(upper, next);
        // A missing number becomes 0 and an oversized one -1; both lie below the lower limit of 1,
        // so one range test refuses either.
        const int64_t f = digitsValue(frames, 0, -1);
        const int64_t w = digitsValue(width, 0, -1);
        const int64_t h = digitsValue(height, 0, -1);
        TProject *created = nullptr;
        if (w >= 1 && w <= 32768 && h >= 1 && h <= 32768 && f >= 1 && f <= 9999 && projectManager())
            created = projectManager()->createNewProject(int32_t(w), int32_t(h), int32_t(f), false, false);
        if (created) {
            // The old frame number belonged to the previous project. It is reset before the host
            // switches to the new one.
            currentDDEFrame = 1;
            if (FHost.switchProject)
                FHost.switchProject(created);
            // Project numbers in this interface start at 1, while the project manager counts from
            // 0.
            reply = number(projectManager()->indexOf(created) + 1);
        } else {
            reply = QStringLiteral("-1");
        }
    } else if (namedAt("SETFRAMECOUNT", 13, 14)) {
        const int64_t n = digitsValue(readDigits(upper, 15), 0, -1);
        bool set = false;
        // The memory test applies only when frames are added, and counts them for every layer: 20
        // frames in 3 layers are tested as 60.
        if (n >= 1 && n < TProject::delayCount &&
            (n <= frameCount || TProjectManager::hasEnoughMemoryFor(project.getWidth(false), project.getHeight(false),
                                                                    int32_t(n) * std::max(1, stack.count()),
                                                                    project.isAlphaEnabled()))) {
            // Recorded like the number-of-frames command, so that the history matches the frames.
            const int32_t oldCount = frameCount;
            const int32_t newCount = int32_t(n);
            TProcessingUtil::cancelAnyTooling(&project, true, false, false);
            TOperationHistory *history = project.operationHistory();
            if (newCount < oldCount) {
                // The record covers the frames that will go: from 10 down to 7 it starts at frame
                // 8 and spans 3. It must be stored before setFrameCount, while their contents
                // still exist.
                auto operation = std::make_unique<TMultiLayerOperation>(history, QString(), newCount + 1,
                                                                        oldCount - newCount, mlotDeleteFrame);
                if (operation->store()) {
                    history->append(std::move(operation));
                    set = project.setFrameCount(newCount);
                }
            } else if (newCount > oldCount) {
                auto operation = std::make_unique<TMultiLayerOperation>(history, QString(), oldCount + 1,
                                                                        newCount - oldCount, mlotInsertFrame);
                // Stored before the frames come, so that undo brings back the old time line.
                if (operation->store() && project.setFrameCount(newCount)) {
                    set = true;
                    // Appended only after the frames have really been added, so a failed
                    // setFrameCount leaves no step in the history. From 10 to 12 frames the step
                    // starts at 11 and spans 2.
                    history->append(std::move(operation));
                    for (int32_t f = oldCount + 1; f <= project.getFrameCount(); ++f)
                        stack.clearFrame(f, false);
                }
            } else {
                // Asking for the present count succeeds without a history step and without marking
                // the project as changed.
                set = true;
            }
            history->closeCombinedOperation();
            if (set && newCount != oldCount) {
                project.setUnsavedChanges(true);
                project.backupActiveFrameData();
            }
        }
        dispatchUpdate(frameRefresh);
        TOperationUtil::refreshCursor(false);
        // currentDDEFrame is not adjusted here. If it now lies past the end, later lines of the
        // same macro find no such frame, and the next macro starts it again at 1.
        reply = set ? number(n) : QStringLiteral("-1");
    } else if (namedAt("GOTOFRAME", 10, 10)) {
        const int64_t n = digitsValue(readDigits(upper, 11), 0, -1);
        if (n >= 1 && n <= frameCount) {
            currentDDEFrame = int32_t(n);
            reply = number(n);
        } else {
            reply = QStringLiteral("-1");
        }
    } else if (whole("GETCURRENTFILENAME")) {
        const TFrameSettings *settings = project.getActiveFrameSettings();
        const bool hasImageFile = settings && settings->hasImageFile();
        QString result;
        // The animation's name comes first, unless the active frame has an image file of its own.
        // If neither gives a name, the answer is "none".
        if (!project.animationFileName.isEmpty() && !hasImageFile)
            result = project.animationFileName;
        else if (settings)
            result = settings->imageFileName;
        reply = result.isEmpty() ? QStringLiteral("none") : result;
    } else if (namedAt("SETCURRENTFILENAME", 20, 19)) {
        // Taken from the line as written: file names keep their case.
        const qsizetype close = line.indexOf(QLatin1Char(')'), 19);
        const QString fileName = close >= 0 ? line.mid(19, close - 19) : line.mid(19, length - 20);
        // The name goes to the active frame and to the animation alike, so GETCURRENTFILENAME
        // returns it whichever of the two it picks.
        if (TFrameSettings *settings = project.getActiveFrameSettings())
            settings->imageFileName = fileName;
        project.animationFileName = fileName;
        project.setUnsavedChanges(true);
        if (isAppEventQueueInitialized())
            appEventQueue().process(
                std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectFileNamingChanged}, &project));
        reply = QStringLiteral("OK");
    } else if (whole("GETCURRENTBGCOLOR")) {
        reply = number(sharedGlobalUIValues ? sharedGlobalUIValues->getBackgroundDrawingColor() : 0);
    } else if (whole("GETCURRENTFGCOLOR")) {
        reply = number(sharedGlobalUIValues ? sharedGlobalUIValues->getForegroundDrawingColor() : 0);
    } else if (whole("GETCURRENTPROJECT")) {
        reply = number(projectManager() ? projectManager()->indexOf(&project) + 1 : 0);
    } else if (namedAt("SETCURRENTPROJECT", 19, 18)) {
        const TDigits digits = readDigits(upper, 19);
        const int64_t n = digitsValue(digits, 0, -1);
        // The number counts from 1 and is lowered by one for the manager. Nothing is switched when
        // it is out of range or the host has set no switchProject.
        if (n >= 1 && projectManager() && n <= projectManager()->getCount() && FHost.switchProject)
            FHost.switchProject(projectManager()->getProject(int32_t(n - 1)));
        // The frame goes back to 1 even when no switch took place.
        currentDDEFrame = 1;
        // The reply repeats the number asked for, whether or not the project was switched. An
        // oversized one was not kept as a value, so its digits are returned without leading zeros:
        // "0099999999999" comes back as "99999999999".
        if (digits.overflow) {
            QString echoed = digits.text;
            while (echoed.size() > 1 && echoed.startsWith(u'0'))
                echoed.remove(0, 1);
            reply = echoed;
        } else {
            reply = number(n);
        }
    } else if (whole("GETFREEPROJECT")) {
        reply = number(projectManager() ? projectManager()->getCount() + 1 : 1);
    } else if (whole("SELECTALPHALAYER")) {
        if (project.isAlphaEnabled()) {
            // This choice stays in force for later SENDFRAME and RECEIVEFRAME commands, also in
            // other macros, until one of the two select commands changes it.
            FPluginPlane = fctAlpha;
            reply = QStringLiteral("OK");
        } else {
            reply = QStringLiteral("false");
        }
    } else if (whole("SELECTCOLORLAYER")) {
        FPluginPlane = fctIndexedColor;
        reply = QStringLiteral("OK");
    } else if (whole("GETACTIVELAYERNUMBER")) {
        reply = number(stack.getLayerPosition(stack.getActiveLayer()));
    } else if (named("ADDANIMATIONLAYER") || named("ADDIMAGELAYER")) {
        const auto type = named("ADDANIMATIONLAYER") ? TProjectLayer::ltMultiFrame : TProjectLayer::ltSingleFrame;
        if (TProjectLayer *layer = stack.appendLayer(type)) {
            if (arguments.size() == 1)
                layer->setCaption(arguments.first());
            project.setUnsavedChanges(true);
            dispatchUpdate(layerRefresh);
            // The new layer is the last one. Layer numbers start at 0, unlike the frame and
            // project numbers.
            reply = number(stack.count() - 1);
        } else {
            reply = QStringLiteral("-1");
        }
    } else if (named("GETNUMBEROFLAYERS")) {
        reply = number(stack.count());
    } else if (named("GETTRANSPARENTCOLOR")) {
        const TProjectLayer *active = stack.getActiveLayer();
        // -1 stands for no transparent colour, which is also the answer while the project has an
        // alpha channel.
        reply = project.isAlphaEnabled() || !active ? QStringLiteral("-1") : number(active->transparentColor());
    } else if (named("SELECTLAYER")) {
        const int32_t i = arguments.size() == 1 ? firstArgument(arguments, -1) : -1;
        // A negative number never reaches layerAt, and a null result covers numbers past the last
        // layer.
        if (TProjectLayer *layer = i >= 0 ? stack.layerAt(i) : nullptr) {
            stack.setActiveLayer(layer, true);
            dispatchUpdate(layerRefresh);
            reply = number(i);
        } else {
            reply = QStringLiteral("-1");
        }
    } else if (named("GETLAYERTYPE")) {
        const int32_t i = arguments.size() == 1 ? firstArgument(arguments, -1) : -1;
        const TProjectLayer *layer = i >= 0 ? stack.layerAt(i) : nullptr;
        if (!layer)
            reply = QStringLiteral("false");
        else if (layer->layerType() == TProjectLayer::ltMultiFrame)
            reply = QStringLiteral("animation");
        else if (layer->layerType() == TProjectLayer::ltSingleFrame)
            reply = QStringLiteral("image");
        else
            reply = QStringLiteral("group");
    } else if (named("GETLAYERNAME")) {
        // Unlike the commands around it, this one takes the first argument even when several are
        // given.
        const int32_t i = firstArgument(arguments, -1);
        const TProjectLayer *layer = i >= 0 ? stack.layerAt(i) : nullptr;
        reply = layer ? layer->caption() : QStringLiteral("-1");
    } else if (named("GETLAYERVISIBILITY")) {
        const int32_t i = arguments.size() == 1 ? firstArgument(arguments, -1) : -1;
        const TProjectLayer *layer = i >= 0 ? stack.layerAt(i) : nullptr;
        reply = layer && layer->isVisible() ? QStringLiteral("true") : QStringLiteral("false");
    } else if (named("ENABLEALPHA")) {
        // The default of 8 applies to a single argument that is not a number. No argument, or more
        // than one, gives -1 and is refused below.
        const int32_t bits = arguments.size() == 1 ? firstArgument(arguments, 8) : -1;
        // Bit depths outside 1..8 would make planes no one can show.
        if (bits < 1 || bits > 8) {
            reply = QStringLiteral("false");
        } else if (project.isAlphaEnabled()) {
            // Existing alpha planes are not converted: asking again succeeds only with the depth
            // they already have.
            reply = project.projectSettings()->channels().alphaBits == bits ? QStringLiteral("OK")
                                                                            : QStringLiteral("false");
        } else if (project.enableAlpha(true, bits) && project.isAlphaEnabled()) {
            project.setUnsavedChanges(true);
            project.backupActiveFrameData();
            dispatchUpdate(fullRefresh);
            reply = QStringLiteral("OK");
        } else {
            reply = QStringLiteral("false");
        }
    } else if (whole("ALPHABITS")) {
        reply = project.isAlphaEnabled() ? number(project.projectSettings()->channels().alphaBits)
                                         : QStringLiteral("0");
    } else if (whole("SENDPALETTE")) {
        const TFrameContainerType plane = stack.getMainEditPlane();
        if (const TFrame *source = project.getSelectedFramePlane(plane)) {
            // The palette travels as the colour table of a 1 x 1 image whose only pixel is index
            // 0, so the same BMP path serves for frames and palettes.
            TFrame carrier;
            if (carrier.resize(1, 1)) {
                carrier.fill(0);
                carrier.setPalette(source->getRgbTablePtr(), fpsOverrideBackup);
                putFrameOnClipboard(carrier);
            }
        }
        // The answer is OK even when there was no frame to take a palette from.
        reply = QStringLiteral("OK");
    } else if (whole("RECEIVEPALETTE")) {
        TFrame *frame = ddeFrame(stack.getMainEditPlane());
        TFrame work;
        if (frame && readClipboardIntoFrame(work, 0, 0)) {
            // Only the colour table of the read image is used. The frame's pixels keep their
            // indices and so take on the new colours.
            frame->setPalette(work.getRgbTablePtr(), fpsOverrideBackup);
            project.setUnsavedChanges(true);
            refreshIfShown();
            reply = QStringLiteral("OK");
        } else {
            reply = QString();
        }
    } else if (whole("GETIMAGEFILEPATH")) {
        const TFrameSettings *settings = project.getActiveFrameSettings();
        reply = settings && settings->hasImageFile() ? settings->imageFileName : QStringLiteral("none");
    } else if (whole("GETANIMATIONFILEPATH")) {
        reply = project.animationFileName.isEmpty() ? QStringLiteral("none") : project.animationFileName;
    } else if (whole("GETPROJECTFILEPATH")) {
        reply = project.hasProjectFile() ? project.fileName() : QStringLiteral("none");
    } else {
        // Lets executeMacro go on without taking a reply from this line.
        return false;
    }
    return true;
}
