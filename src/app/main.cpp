#include <QApplication>

#include "mainwindow/ui/MainForm.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationName(QStringLiteral("Karvello 8"));

    TMainForm mainForm;
    mainForm.show();
    return app.exec();
}
