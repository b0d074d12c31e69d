/*
 * Both scales are read from the primary screen; without one, window_scale() gives 1.0.
 */
#include "window_scale.h"

#include "files/platform.h"

#include <QGuiApplication>
#include <QScreen>

namespace support {

namespace {
QScreen* screen() {
    return QGuiApplication::primaryScreen();
}
} // namespace

double window_scale() {
    if (support_misc::compiled_for_platform(support_misc::macOS) || !screen())
        return 1.0;
    return screen()->logicalDotsPerInchX() / 96.0;
}

double font_factor() {
    // Cached after the first call that finds a screen; until one exists it stays 0.0, is returned
    // as such and is tried again.
    static double factor = 0.0;
    if (factor == 0.0 && screen()) {
        factor = screen()->physicalDotsPerInch() / 110.0;
        if (support_misc::compiled_for_platform(support_misc::windows))
            factor *= 1.3;
    }
    return factor;
}

} // namespace support
