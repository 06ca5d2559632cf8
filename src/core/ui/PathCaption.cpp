/*
 * Shortens a path by trying ever shorter candidates and returning the first that fits the measured
 * width.
 */
#include "core/ui/PathCaption.h"

#include <QFontMetrics>

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

} // namespace

QString minimizeFileName(const QString &fileName, const QFontMetrics &metrics, int maxWidth)
{
    const auto fits = [&](const QString &text) { return metrics.horizontalAdvance(text) <= maxWidth; };
    if (fits(fileName))
        return fileName;
    qsizetype nameStart = fileName.size();
    while (nameStart > 0 && !isSeparator(fileName.at(nameStart - 1)))
        --nameStart;
    const QString name = fileName.mid(nameStart);
    // Without a separator there are no folders to drop, so the name itself is cut.
    if (nameStart == 0)
        return metrics.elidedText(name, Qt::ElideRight, maxWidth);
    const QChar separator = fileName.at(nameStart - 1);

    // The root: leading separators, or a drive and its separator.
    qsizetype rootEnd = 0;
    if (fileName.size() > 2 && fileName.at(1) == QLatin1Char(':') && isSeparator(fileName.at(2)))
        rootEnd = 3;
    else
        while (rootEnd < nameStart && isSeparator(fileName.at(rootEnd)))
            ++rootEnd;
    const QString root = fileName.left(rootEnd);
    QString folders = fileName.mid(rootEnd, nameStart - rootEnd);
    const QString ellipsis = QStringLiteral("...") + separator;
    // The folder part ends with a separator, so each pass removes one folder together with it.
    // C:\a\b\f.txt is tried as C:\...\b\f.txt, then as C:\...\f.txt.
    while (!folders.isEmpty()) {
        qsizetype next = 0;
        while (next < folders.size() && !isSeparator(folders.at(next)))
            ++next;
        folders.remove(0, next + 1);
        const QString candidate = root + ellipsis + folders + name;
        if (fits(candidate))
            return candidate;
    }
    // Next the root goes, giving ...\f.txt. With an empty root the loop's last candidate was
    // already this text, so it is not measured again.
    if (!root.isEmpty() && fits(ellipsis + name))
        return ellipsis + name;
    if (fits(name))
        return name;
    return metrics.elidedText(name, Qt::ElideRight, maxWidth);
}
