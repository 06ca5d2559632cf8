#pragma once

#include <QString>

class QFontMetrics;

// A file name shortened to fit maxWidth pixels the way paths are shortened in menus: inner
// folders give way to "..." one at a time from the root's side, so that the root and the file's
// own name stay readable; only a name that does not fit by itself is cut, at its end.
QString minimizeFileName(const QString &fileName, const QFontMetrics &metrics, int maxWidth);
