#include "mainwindow/ui/MainForm.h"

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Karvello"));
    resize(1024, 768);
}
