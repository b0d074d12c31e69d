#pragma once

#include <QString>

#include <optional>

// What the window would show, as report lines: each change of the status line, of the progress
// bar's phase and of the install button's state is one line ("status: ", "phase: ", "offer: ").
// A repeated value prints nothing.
class HeadlessView {
public:
    void show_status(QString const& html);
    void show_phase(QString const& bar_text); // empty: no bar
    void show_offer(bool offered);

private:
    void print_on_change(std::optional<QString>& shown, QString const& key, QString const& value);

    std::optional<QString> status;
    std::optional<QString> phase;
    std::optional<QString> offer;
};
