#include "place_beside.h"

#include <algorithm>

namespace support {

namespace {

// The start of a span of the given length, moved into [screen_start, screen_start + screen_length)
// as little as possible; the screen's start when the span does not fit at all.
int clamped_start(int wanted, int length, int screen_start, int screen_length) {
    if (length > screen_length)
        return screen_start;
    return std::clamp(wanted, screen_start, screen_start + screen_length - length);
}

// The dialog with its top-left wanted at corner, moved onto the screen.
QRect kept_on_screen(QPoint corner, QSize dialog, QRect screen) {
    int const x = clamped_start(corner.x(), dialog.width(), screen.left(), screen.width());
    int const y = clamped_start(corner.y(), dialog.height(), screen.top(), screen.height());
    return QRect(QPoint(x, y), dialog);
}

} // namespace

QRect place_beside(QRect main_window, QSize dialog, QRect screen) {
    // Moved onto the screen, a place that keeps its start past the main window's edge still
    // leaves the main window uncovered.
    QRect const beside = kept_on_screen(main_window.topRight(), dialog, screen);
    if (beside.left() >= main_window.right())
        return beside;
    QRect const below = kept_on_screen(main_window.bottomLeft(), dialog, screen);
    if (below.top() >= main_window.bottom())
        return below;
    return beside;
}

} // namespace support
