// Fuzzes the GUI settings decoder with any text. The value must always be valid; its lists must
// follow the JSON arrays element by element by the key rules written out here; its text forms
// must hold every text verbatim; label lookups must find the first label of an id.

#include "fuzz_support.h"
#include "settings/gui.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

using fuzz::require;

namespace {

// A number without fractional part within the signed 32-bit range; others read as fallback.
int whole_or(QJsonValue const& value, int fallback) {
    // QJsonValue holds every JSON number as a double; strings, booleans, null, arrays and objects
    // give the fallback.
    if (!value.isDouble())
        return fallback;
    double const number = value.toDouble();
    // The range test keeps int(number) defined. For example, 3.0 gives 3, 3.5 gives the fallback,
    // 2147483648 gives the fallback, and -2147483648 is kept.
    bool const whole =
        std::floor(number) == number && number >= -2147483648.0 && number <= 2147483647.0;
    return whole ? int(number) : fallback;
}

// A non-string value is not converted: 5, true or null all give the empty string.
QString text_or_empty(QJsonValue const& value) {
    return value.isString() ? value.toString() : QString();
}

// --- Labels: a key that is present is read, a mistyped one gives 0, empty or false ---

int label_coordinate(QJsonObject const& position, QString const& key) {
    // An absent key gives -1, and a present key that is not a whole number gives 0. So {} gives
    // -1, while {"x": "5"} gives 0.
    return position.contains(key) ? whole_or(position.value(key), 0) : -1;
}

QPoint label_position(QJsonObject const& label) {
    QJsonValue const position = label.value(QStringLiteral("position"));
    // A missing or non-object "position" gives (-1,-1), the same as an object with neither key.
    if (!position.isObject())
        return QPoint(-1, -1);
    return QPoint(label_coordinate(position.toObject(), QStringLiteral("x")),
                  label_coordinate(position.toObject(), QStringLiteral("y")));
}

bool label_flag(QJsonObject const& label, QString const& key) {
    // An absent flag means true. A present flag is true only for JSON true, so "create": 1 or
    // "create": "true" gives false.
    if (!label.contains(key))
        return true;
    QJsonValue const value = label.value(key);
    return value.isBool() && value.toBool();
}

// A flag is named only when it is false, "not-white" before "no-create"; with both true the braces
// stay empty.
QString flags_text(Settings::LabelData const& label) {
    QStringList flags;
    if (!label.white)
        flags << QStringLiteral("not-white");
    if (!label.create)
        flags << QStringLiteral("no-create");
    return flags.join(QLatin1Char(' '));
}

// Strings are put in unescaped, so a quote inside id, font or text appears as it is.
QString expected_text(Settings::LabelData const& label) {
    return QStringLiteral("Label '") + label.id + QStringLiteral("': (") +
           QString::number(label.position.x()) + QLatin1Char(',') +
           QString::number(label.position.y()) + QStringLiteral(") {") + flags_text(label) +
           QStringLiteral("} font='") + label.font + QStringLiteral("':") +
           QString::number(label.size) + QStringLiteral(": '") + label.text + QLatin1Char('\'');
}

// A non-object array element arrives as an empty object. Every field then takes its absent value:
// id "", position (-1,-1), size -1 and both flags true.
void check_label(Settings::LabelData const& label, QJsonObject const& object) {
    QString const state = QString(label);
    require(label.id == text_or_empty(object.value(QStringLiteral("id"))), "label id", state);
    require(label.text == text_or_empty(object.value(QStringLiteral("text"))), "label text", state);
    require(label.font == text_or_empty(object.value(QStringLiteral("font"))), "label font", state);
    require(label.position == label_position(object), "label position", state);
    int const size = object.contains(QStringLiteral("size"))
                         ? whole_or(object.value(QStringLiteral("size")), 0)
                         : -1;
    require(label.size == size, "label size", state);
    require(label.create == label_flag(object, QStringLiteral("create")), "label create", state);
    require(label.white == label_flag(object, QStringLiteral("white")), "label white", state);
    // state is the label's own text form, so a mismatch prints the very text under test.
    require(state == expected_text(label), "label text form holds every field verbatim", state);
}

// --- Circles: every key is read, an absent or mistyped one gives the default ---

QColor circle_color(QJsonValue const& value) {
    // Only a name QColor accepts gives that colour; anything else, an absent key included, gives a
    // default-constructed QColor.
    QString const name = text_or_empty(value);
    return QColor::isValidColor(name) ? QColor(name) : QColor();
}

// rgba() is printed as eight lowercase hex digits, zero-padded, with alpha first: opaque red gives
// #ffff0000.
QString argb_text(QColor const& color) {
    return QLatin1Char('#') + QString::number(color.rgba(), 16).rightJustified(8, QLatin1Char('0'));
}

QString expected_text(Settings::CircleData const& circle) {
    return QStringLiteral("Circle '") + circle.name + QStringLiteral("': (") +
           QString::number(circle.center.x()) + QLatin1Char(',') +
           QString::number(circle.center.y()) + QStringLiteral("), r=") +
           QString::number(circle.radius) + QStringLiteral(", w=") +
           QString::number(circle.pen_width) + QStringLiteral(", color=") + argb_text(circle.color);
}

// Unlike labels, an absent and a mistyped key give the same default here.
void check_circle(Settings::CircleData const& circle, QJsonObject const& object) {
    QString const state = QString(circle);
    // toObject on a missing or non-object "center" gives an empty object, so the center reads
    // (0,0).
    QJsonObject const center = object.value(QStringLiteral("center")).toObject();
    require(circle.name == text_or_empty(object.value(QStringLiteral("name"))), "circle name",
            state);
    require(circle.center == QPoint(whole_or(center.value(QStringLiteral("x")), 0),
                                    whole_or(center.value(QStringLiteral("y")), 0)),
            "circle center", state);
    require(circle.radius == whole_or(object.value(QStringLiteral("radius")), 0), "circle radius",
            state);
    require(circle.pen_width == whole_or(object.value(QStringLiteral("pen_width")), 0),
            "circle pen width", state);
    require(circle.color == circle_color(object.value(QStringLiteral("color"))), "circle color",
            state);
    require(state == expected_text(circle), "circle text form holds every field verbatim", state);
}

// --- The whole value ---

// A missing key or a non-array gives no entries; a non-object element gives the defaults.
QJsonArray list_in(QJsonObject const& top, QString const& key) {
    return top.value(key).toArray();
}

void check_lookups(Settings::GUI const& gui) {
    constexpr std::size_t most_lookups = 8; // each lookup walks the list
    // Only the first eight labels are looked up, which bounds the work to eight passes over the
    // list.
    for (std::size_t i = 0; i < std::min(gui.labels.size(), most_lookups); ++i) {
        QString const& id = gui.labels[i].id;
        // The search starts at the front and always stops at or before label i, which has this id.
        // With ids [a, b, a], both a labels must map to labels[0].
        auto const first = std::find_if(gui.labels.begin(), gui.labels.end(),
                                        [&id](Settings::LabelData const& l) { return l.id == id; });
        // This compares addresses, so label() must point into gui.labels, not at a copy.
        require(gui.label(id) == &*first, "a lookup finds the first label of its id", id);
        require(gui.text(id) == first->text, "a text lookup gives the first label's text", id);
    }
}

// Circles come before labels, each tab-indented and newline-terminated; empty lists give only the
// header line.
QString expected_text(Settings::GUI const& gui) {
    QString text = QStringLiteral("GUI settings:\n");
    for (Settings::CircleData const& circle : gui.circles)
        text += QLatin1Char('\t') + QString(circle) + QLatin1Char('\n');
    for (Settings::LabelData const& label : gui.labels)
        text += QLatin1Char('\t') + QString(label) + QLatin1Char('\n');
    return text;
}

void check_settings_text(QString const& text) {
    Settings::GUI const gui(text);
    // Valid is required even for text that is not JSON at all.
    require(gui.valid, "a value made from any text is valid");
    // Unparsable text or a top-level array gives an empty object, so both lists are then expected
    // to be empty.
    QJsonObject const top = QJsonDocument::fromJson(text.toUtf8()).object();
    QJsonArray const circles = list_in(top, QStringLiteral("circles"));
    QJsonArray const labels = list_in(top, QStringLiteral("labels"));
    // The counts are checked before the loops below index gui.circles and gui.labels by the JSON
    // positions.
    require(int(gui.circles.size()) == circles.size(), "one circle per element of \"circles\"");
    require(int(gui.labels.size()) == labels.size(), "one label per element of \"labels\"");
    for (int i = 0; i < circles.size(); ++i)
        check_circle(gui.circles[i], circles[i].toObject());
    for (int i = 0; i < labels.size(); ++i)
        check_label(gui.labels[i], labels[i].toObject());
    check_lookups(gui);
    // The whole text form is checked last, after each entry's own form has matched.
    require(QString(gui) == expected_text(gui), "settings text form lists every entry");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_messages();
    return 0;
}

// Invalid UTF-8 becomes replacement characters. The JSON reading above re-encodes this same
// QString, so both sides see the same text.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    check_settings_text(QString::fromUtf8(fuzz::bytes_of(data, size)));
    return 0;
}
