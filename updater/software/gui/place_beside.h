#pragma once

#include <QRect>
#include <QSize>

namespace support {

// Where a dialog of the given size goes beside main_window: its top-left on the main window's
// right edge and top, moved the least distance that keeps it fully on screen (the screen's
// available geometry). Along an axis where the dialog is larger than the screen, it starts at
// the screen's edge.
QRect place_beside(QRect main_window, QSize dialog, QRect screen);

} // namespace support
