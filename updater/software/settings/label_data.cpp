/*
 * Reads one label entry of the settings file into a LabelData and renders it as one line of text
 * for logs. The factory touches only the keys that are present, so absent ones keep the struct's
 * defaults. A present key of the wrong type is converted by Qt's accessors or the local fallbacks
 * to 0, an empty text or false.
 */
#include "label_data.h"

#include "json_values.h"

namespace Settings {

namespace {

// A missing coordinate keeps its default; a present one that is not a whole number reads 0.
void read_coordinate(QJsonObject const& position, QString const& key, int& coordinate) {
    if (position.contains(key))
        coordinate = whole_number_or(position.value(key), 0);
}

void read_position(QJsonValue const& value, QPoint& position) {
    // A position that is not an object leaves both coordinates at their default of -1.
    if (!value.isObject())
        return;
    QJsonObject const object = value.toObject();
    read_coordinate(object, QStringLiteral("x"), position.rx());
    read_coordinate(object, QStringLiteral("y"), position.ry());
}

QString flags_text(LabelData const& data) {
    QString const not_white = data.white ? QString() : QStringLiteral("not-white");
    // The space is added only when both words are shown, giving "not-white no-create"; with both
    // flags true the braces stay empty.
    QString const gap = (!data.white && !data.create) ? QStringLiteral(" ") : QString();
    QString const no_create = data.create ? QString() : QStringLiteral("no-create");
    return not_white + gap + no_create;
}

} // namespace

LabelData LabelData_factory(QJsonObject object) {
    LabelData data;
    if (object.contains("id"))
        data.id = object.value("id").toString();
    if (object.contains("text"))
        data.text = object.value("text").toString();
    if (object.contains("position"))
        read_position(object.value("position"), data.position);
    if (object.contains("size"))
        data.size = whole_number_or(object.value("size"), 0);
    if (object.contains("font"))
        data.font = object.value("font").toString();
    if (object.contains("create"))
        data.create = object.value("create").toBool(false);
    if (object.contains("white"))
        data.white = object.value("white").toBool(false);
    return data;
}

LabelData::operator QString() const {
    // One multi-argument call, so that a "%n" inside a value is never filled in turn.
    return QStringLiteral("Label '%1': (%2,%3) {%4} font='%5':%6: '%7'")
        .arg(id, QString::number(position.x()), QString::number(position.y()), flags_text(*this),
             font, QString::number(size), text);
}

QDebug operator<<(QDebug debug, LabelData data) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << QString(data);
    return debug;
}

} // namespace Settings
