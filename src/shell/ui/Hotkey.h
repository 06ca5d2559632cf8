#pragma once

#include "core/ShortCut.h"

#include <QLineEdit>

// A field that takes one key combination: the key pressed with the modifiers held becomes its
// value (Space too, alone or with modifiers). Backspace or Delete alone clears it; Tab moves on as
// usual; modifier keys pressed alone change nothing.
class THotkey : public QLineEdit {
    Q_OBJECT

public:
    explicit THotkey(QWidget *parent = nullptr);

    TShortCut hotKey() const { return FHotKey; }
    // Sets the value without the changed signal.
    void setHotKey(TShortCut hotKey);

signals:
    // The user changed the value.
    void changed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showHotKey();

    TShortCut FHotKey = scNone;
};
