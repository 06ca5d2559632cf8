#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Catches the links the program would hand to the desktop (help pages, news, folders).
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl &url) { opened << url.toString(); }
};
