#pragma once

namespace support {

// Scale of the window's pixel measures: 1.0 on macOS, else the screen's logical DPI / 96.
double window_scale();

// Factor of label font sizes, computed once: the screen's physical DPI / 110 (x 1.3 on Windows).
double font_factor();

} // namespace support
