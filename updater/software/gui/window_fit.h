#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where the main window goes and how large it is drawn, so that it fits on its screen.
namespace window_fit {

// The window as designed, for a 96 DPI screen, and the scale the screen's DPI asks for.
struct Wanted {
    double scale = 1.0;
    QSize base_size;        // the window without its frame, at scale 1
    int downward_shift = 0; // below the top of the screen, at scale 1
};

struct Fit {
    double scale = 1.0;
    QRect geometry; // the window without its frame, in screen coordinates
};

// Below it the window could no longer be read; only a degenerate screen asks for less.
constexpr double smallest_scale = 0.2;

// The largest scale up to wanted.scale at which the window and its frame fit into available;
// the window at the top centre of available, shifted down as far as wanted and the room left
// allow, and below the frame's top. An empty available area leaves the wanted scale, at the
// origin.
Fit fit(Wanted const& wanted, QMargins const& frame, QRect const& available);

} // namespace window_fit
