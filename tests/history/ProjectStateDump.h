/*
 * Turns the state of a project into text, so that tests can compare it before and after an undo or
 * redo. The lines come in a fixed order: size, layers with their frames, delays, key frames,
 * playback range, selection and stencil. One function collects them and the other joins them, and
 * both only read the project.
 */
#pragma once

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string>
#include <vector>

// Everything of a project an undo or redo must give back, one line per item, so that a failing
// comparison shows the frame, plane or setting that differs.
inline std::vector<std::string> projectStateLines(const TProject &project)
{
    std::vector<std::string> lines;
    const auto add = [&lines](const QString &line) { lines.push_back(line.toStdString()); };
    add(QStringLiteral("size %1x%2, %3 frames, alpha %4")
            .arg(project.getWidth())
            .arg(project.getHeight())
            .arg(project.getFrameCount())
            .arg(project.isAlphaEnabled()));
    for (const auto &layer : project.getLayerStack().layers()) {
        add(QStringLiteral("layer ") + layer->id());
        TFramePlanes *planes = layer->framePlanes();
        // A layer without frame planes still gives its id line, so adding, removing or moving it
        // shows.
        if (!planes)
            continue;
        for (int32_t f = 1; f <= planes->frameCount(); ++f)
            for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
                const TFrame *frame = planes->getFrame(plane, f);
                // A plane that does not exist gives no line, so a plane gained or lost appears as
                // an added or missing line.
                if (!frame)
                    continue;
                QByteArray pixels;
                for (int32_t y = 0; y < frame->height(); ++y)
                    for (int32_t x = 0; x < frame->width(); ++x)
                        pixels.append(char(frame->getPixel(x, y)));
                // A checksum keeps the line short; any changed entry changes it.
                QByteArray palette;
                // Only red, green and blue enter the sum, in palette order, so two swapped entries
                // count as a change too.
                for (const TRGBTableEntry &entry : *frame->getRgbTablePtr())
                    palette.append(char(entry.red)).append(char(entry.green)).append(char(entry.blue));
                const uint16_t paletteSum = qChecksum(palette);
                // Pixels are two hex digits each, row by row from the top. The sum is padded to
                // four digits, so 255 reads 00ff.
                add(QStringLiteral("  frame %1 plane %2 %3x%4: %5 palette %6")
                        .arg(f)
                        .arg(int(plane))
                        .arg(frame->width())
                        .arg(frame->height())
                        .arg(QString::fromLatin1(pixels.toHex(' ')))
                        .arg(paletteSum, 4, 16, QLatin1Char('0')));
            }
    }
    QString delays = QStringLiteral("delays");
    QString keys = QStringLiteral("key frames");
    // Frames count from 1 and the delays are indexed by frame number, so entry 0 is left out. A
    // frame without a key gets a dash, which keeps the titles in step with the frames.
    for (int32_t f = 1; f <= project.getFrameCount(); ++f) {
        delays += QStringLiteral(" %1").arg(project.delays[size_t(f)]);
        TTimeLineKeyFrame *key = project.timeLine()->getKeyFrame(f, false);
        keys += QLatin1Char(' ') + (key ? key->title : QStringLiteral("-"));
    }
    add(delays);
    add(keys);
    add(QStringLiteral("playback %1..%2")
            .arg(project.timeLine()->playbackStartFrame())
            .arg(project.timeLine()->playbackEndFrame()));
    QString selection = QStringLiteral("selection ");
    const TPixelSelection *pixelSelection = project.pixelSelection();
    // The map may be null, so this is checked before it is used below. An active selection without
    // pixels is not "off" but rows of dots.
    if (!project.isPixelSelectionEnabled() || !pixelSelection->map()) {
        selection += QStringLiteral("off");
    } else {
        const TBooleanMap &map = *pixelSelection->map();
        for (int32_t y = 0; y < map.height(); ++y) {
            // A slash starts each row: a 3 x 2 map with only the middle pixel of the top row
            // selected reads /.#./...
            selection += QLatin1Char('/');
            for (int32_t x = 0; x < map.width(); ++x)
                selection += map.getValue(x, y) ? QLatin1Char('#') : QLatin1Char('.');
        }
    }
    add(selection);
    add(QStringLiteral("stencil ") + project.stencil()->toString());
    return lines;
}

// The lines joined, so that a failed comparison prints them as a diff.
inline std::string projectStateDump(const TProject &project)
{
    std::string text;
    for (const std::string &line : projectStateLines(project))
        text += line + '\n';
    return text;
}
