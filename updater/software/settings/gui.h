#pragma once

#include "circle_data.h"
#include "label_data.h"

#include <QDebug>
#include <QString>

#include <vector>

namespace Settings {

// The decoded settings file: labels and circle markers in file order.
struct GUI {
    bool valid = false; // true once made from a settings text, whatever it held
    std::vector<CircleData> circles;
    std::vector<LabelData> labels;

    GUI() = default;
    // A text that is not JSON, or lacks the lists, gives a valid value with empty lists.
    explicit GUI(QString text);

    // The first label with this id (case-sensitive), or null after a warning.
    LabelData const* label(QString const& id) const;
    // The text of label(id), or an empty text.
    QString text(QString const& id) const;

    operator QString() const;
};

QDebug operator<<(QDebug debug, GUI const& gui);

} // namespace Settings
