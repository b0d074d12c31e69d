#pragma once

#include <QString>

namespace support {

// Family name of the regular program font once loaded; empty before and after a failure.
extern QString brelmor_font_name;

// Adds the font file at path to the application; its first family, or empty after a warning.
QString load_font(QString path);

// Loads the regular and bold program fonts on the first call only; the regular family.
QString load_brelmor_fonts();

// Makes family, at 11 points, the application's default font; an empty family changes nothing.
void set_default_font(QString family);

// Loads the program fonts and makes them the default; called once before any window exists.
void setup_fonts();

} // namespace support
