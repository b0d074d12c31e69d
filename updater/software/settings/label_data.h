#pragma once

#include <QDebug>
#include <QJsonObject>
#include <QPoint>
#include <QString>

namespace Settings {

// One label entry of the settings file: where and how the window shows a text.
struct LabelData {
    QString id;
    QPoint position{-1, -1}; // used only when both coordinates are positive
    int size = -1;           // font size, used only when positive
    QString font;            // font family, used only when not empty
    QString text;            // may be rich text with "%1", "%2"
    bool create = true;      // false: only a text for later use, no widget
    bool white = true;       // light text, else black

    operator QString() const;
};

// Keys that are absent keep the defaults above; present keys of the wrong type give 0, an
// empty text or false.
LabelData LabelData_factory(QJsonObject object);

QDebug operator<<(QDebug debug, LabelData data);

} // namespace Settings
