#pragma once

#include <QColor>
#include <QDebug>
#include <QJsonObject>
#include <QPoint>
#include <QString>

namespace Settings {

// One circle marker of the settings file: a ring drawn over the background picture.
struct CircleData {
    QString name; // shown only in the text form
    QPoint center{0, 0};
    int radius = 0;
    int pen_width = 0;
    QColor color; // invalid unless the file names a colour

    operator QString() const;
};

// Every key is read; an absent or mistyped value gives the default above.
CircleData CircleData_factory(QJsonObject object);

QDebug operator<<(QDebug debug, CircleData data);

} // namespace Settings
