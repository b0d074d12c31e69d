#pragma once

#include "gui.h"

#include "device/fw_info.h"
#include "device/type.h"

#include <QString>

namespace Settings {

// What the window is built from: the settings file and the carried firmware's identity.
struct Settings {
    GUI gui;
    QString desired_name;
    Device::Type desired_type = Device::Invalid;
    QString desired_revision;
};

// The settings file that the program carries.
extern QString const carried_settings_path;

// The settings text at path. Throws QString "Couldn't open file: <path>" when it cannot be read.
QString load_settings_file(QString path);

// The decoded settings file at path; throws like load_settings_file.
GUI make_GUI(QString path);

// Fills target from the settings file at path and the carried firmware's block. When the file
// cannot be read, writes a message naming it to the error stream and returns false: the window
// cannot be built without its texts.
bool setup_settings(Settings& target, QString path, Device::FW_Info const& desired);

} // namespace Settings

// The process-wide settings record, filled once by start-up and only read afterwards.
extern Settings::Settings settings;
