#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

// Which help page belongs to which window, and where the pages are: HTML pages of our own in the
// program folder's "help" folder, or the same pages on the maker's web site.

// The page of a window class (its class name as Qt names it, e.g. "TDlgLayers"); the class name is
// matched without regard to case. "main.htm" for a class without a page of its own.
QString getHelpTopicForClassName(const QString &className);
// The table: lower-cased class name to page name.
const QHash<QString, QString> &helpPageTable();
// The contents page and the index page.
QString helpContentsPage();
QString helpIndexPage();

// The folder of the help pages (program folder + "help/"; with a trailing "/").
QString helpFolder();
// The local page's file.
QString helpPageFileName(const QString &topic);
// The address of a page when help is read on the web site: the web server's help path + topic;
// while no web server is set (a build setting), the local page's file address.
QUrl onlineHelpUrl(const QString &topic);
