/*
 * Builds a CircleData from one JSON object of the settings file and renders it as one line of text
 * for logs. Each key goes through a helper that falls back to a default on an absent or mistyped
 * value, so a malformed entry still yields a circle.
 */
#include "circle_data.h"

#include "json_values.h"

namespace Settings {

namespace {

QPoint point_of(QJsonValue const& value) {
    QJsonObject const object = value.toObject(); // empty for a non-object
    return QPoint(whole_number_or(object.value("x"), 0), whole_number_or(object.value("y"), 0));
}

// Qt's colour-name syntax: "#RGB" to "#RRRRGGGGBBBB", "#AARRGGBB", SVG names, "transparent".
QColor color_of(QJsonValue const& value) {
    QString const name = value.toString();
    // A non-string value reads as an empty name, which fails the test and gives an invalid colour.
    return QColor::isValidColor(name) ? QColor(name) : QColor();
}

QString argb_text(QColor const& color) {
    // rgba() holds alpha in the top byte, so padding to eight hex digits prints #AARRGGBB; opaque
    // red prints as #ffff0000.
    return QStringLiteral("#%1").arg(color.rgba(), 8, 16, QLatin1Char('0'));
}

} // namespace

CircleData CircleData_factory(QJsonObject object) {
    CircleData data;
    data.name = object.value("name").toString();
    data.center = point_of(object.value("center"));
    data.radius = whole_number_or(object.value("radius"), 0);
    data.pen_width = whole_number_or(object.value("pen_width"), 0);
    data.color = color_of(object.value("color"));
    return data;
}

CircleData::operator QString() const {
    return QStringLiteral("Circle '%1': (%2,%3), r=%4, w=%5, color=%6")
        .arg(name, QString::number(center.x()), QString::number(center.y()),
             QString::number(radius), QString::number(pen_width), argb_text(color));
}

QDebug operator<<(QDebug debug, CircleData data) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << QString(data);
    return debug;
}

} // namespace Settings
