#include "gui.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Settings {

namespace {

// A missing key or a non-array gives an empty array; a non-object element an empty object.
template <typename Data, typename Factory>
std::vector<Data> read_list(QJsonObject const& top, QString const& key, Factory factory) {
    std::vector<Data> list;
    for (QJsonValue const element : top.value(key).toArray())
        list.push_back(factory(element.toObject()));
    return list;
}

} // namespace

GUI::GUI(QString text) {
    // Qt's reader keeps raw line feeds inside strings, which the carried file relies on.
    QJsonObject const top = QJsonDocument::fromJson(text.toUtf8()).object();
    circles = read_list<CircleData>(top, QStringLiteral("circles"), CircleData_factory);
    labels = read_list<LabelData>(top, QStringLiteral("labels"), LabelData_factory);
    valid = true;
}

LabelData const* GUI::label(QString const& id) const {
    for (LabelData const& candidate : labels)
        if (candidate.id == id)
            return &candidate;
    qWarning() << "No matching label with id" << id << "found";
    return nullptr;
}

QString GUI::text(QString const& id) const {
    LabelData const* found = label(id);
    return found ? found->text : QString();
}

GUI::operator QString() const {
    QString out = QStringLiteral("GUI settings:\n");
    if (!valid)
        return out + QStringLiteral("\tInvalid\n");
    for (CircleData const& circle : circles)
        out += QLatin1Char('\t') + QString(circle) + QLatin1Char('\n');
    for (LabelData const& label : labels)
        out += QLatin1Char('\t') + QString(label) + QLatin1Char('\n');
    return out;
}

QDebug operator<<(QDebug debug, GUI const& gui) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << QString(gui);
    return debug;
}

} // namespace Settings
