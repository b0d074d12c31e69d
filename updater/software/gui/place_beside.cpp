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

} // namespace

QRect place_beside(QRect main_window, QSize dialog, QRect screen) {
    int const x = clamped_start(main_window.right(), dialog.width(), screen.left(), screen.width());
    int const y = clamped_start(main_window.top(), dialog.height(), screen.top(), screen.height());
    return QRect(QPoint(x, y), dialog);
}

} // namespace support
