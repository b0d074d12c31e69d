#include "headless_view.h"

#include "report_line.h"
#include "settings/plain_line.h"

void HeadlessView::show_status(QString const& html) {
    print_on_change(status, QStringLiteral("status"), Settings::plain_line(html));
}

void HeadlessView::show_phase(QString const& bar_text) {
    print_on_change(phase, QStringLiteral("phase"),
                    bar_text.isEmpty() ? QStringLiteral("none") : bar_text);
}

void HeadlessView::show_offer(bool offered) {
    print_on_change(offer, QStringLiteral("offer"),
                    offered ? QStringLiteral("yes") : QStringLiteral("no"));
}

void HeadlessView::print_on_change(std::optional<QString>& shown, QString const& key,
                                   QString const& value) {
    if (shown == value)
        return;
    shown = value;
    print_report_line(key + QStringLiteral(": ") + value);
}
