#pragma once

#include <QMainWindow>

// The program's main window. For now an empty frame titled "Karvello".
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
};
