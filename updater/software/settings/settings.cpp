/*
 * Reads the settings text through the file support helpers, decodes it into a GUI and fills a
 * Settings record with it and with the carried firmware's name, type and revision.
 */
#include "settings.h"

#include "files/file_support.h"

#include <cstdio>

Settings::Settings settings;

namespace Settings {

QString const carried_settings_path = QStringLiteral(":resources/settings_GUI.json");

QString load_settings_file(QString path) {
    return support_misc::load_text_file(support_misc::maybe_use_file_instead_of_resource(path));
}

GUI make_GUI(QString path) {
    return GUI(load_settings_file(path));
}

bool setup_settings(Settings& target, QString path, Device::FW_Info const& desired) {
    try {
        // Only a thrown QString is caught; when it is, the firmware fields of target are left as
        // they were.
        target.gui = make_GUI(path);
    } catch (QString const& error) {
        std::fprintf(stderr, "Cannot read the settings file '%s' (%s); the program ends.\n",
                     qPrintable(path), qPrintable(error));
        return false;
    }
    target.desired_name = desired.name;
    target.desired_type = desired.product_info.type;
    target.desired_revision = desired.revision;
    return true;
}

} // namespace Settings
