#pragma once

#include <QRect>
#include <QSize>

namespace support {

// Where a dialog of the given size goes next to main_window, so that it covers the main window
// only when the screen (its available geometry) has no room for it elsewhere:
// - beside: its top-left on the main window's right edge and top, when it fits there between
//   that edge and the screen's right edge;
// - else below: its top-left on the main window's left edge and bottom, when it fits there
//   between that edge and the screen's bottom;
// - else over the main window: at the place beside it.
// In each case it is moved the least distance that keeps it fully on screen; along an axis where
// the dialog is larger than the screen, it starts at the screen's edge.
QRect place_beside(QRect main_window, QSize dialog, QRect screen);

} // namespace support
