#pragma once

namespace Settings {
struct Settings;
}

// Fills target from the carried settings file, for the carried firmware's product and revision
// (an R7 Vantix, B5), as start-up does; false when the file cannot be read.
bool setup_carried_settings(Settings::Settings& target);
