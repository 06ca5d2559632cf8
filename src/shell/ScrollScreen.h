#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>

class QImage;
class TFrame;

// The about box's scrolling credits. The window of the credits is a copy of the background
// (screenColor); the credits text (textColor, index 0 its background) is laid over it from row
// scrollY on, faded in and out at the window's edges by the grey values of screenAlpha.
//
// textAlpha is the text's working alpha plane (resized to the text when its size differs): the
// screen alpha picture is copied into it at row scrollY with its palette, and every text pixel of
// index 0 from row scrollY on gets alpha 0. The blended window then replaces the area of
// background at position. Parts outside a picture are left out, never read or written.
void composeScrollScreen(const TFrame &screenColor, const TFrame &screenAlpha, const TFrame &textColor,
                         TFrame &textAlpha, int32_t scrollY, QImage &background, QPoint position);

// The last scroll position of the credits: they stop once their last row reaches the bottom of
// the window (text height - window height - 1, at least 0).
int32_t lastScrollPosition(int32_t textHeight, int32_t windowHeight);

// The folder of the splash and about pictures: "intro/" in the program folder.
QString introPictureFolder();
// Reads an indexed PNG picture of that folder into frame (sized to the picture). Answers the
// error text, "" on success; a missing picture names its file.
QString loadIntroPicture(const QString &name, TFrame &frame);
// The frame's colours as a 32-bit picture (opaque).
QImage frameToImage(const TFrame &frame);
