#include "simulator.h"

#include "command.h"
#include "files/program_relative_path.h"
#include "run_command.h"

#include <QDebug>

#include <utility>

namespace simulator {

bool use = false;

namespace {

// Both are fixed at build time; an installed package gives them relative to the program.
QString simulator_dir() {
    return Files::relative_to_program(QStringLiteral(UPDATER_SIMULATOR_DIR));
}

QByteArray simulator_images_dir() {
    return Files::relative_to_program(QStringLiteral(UPDATER_SIMULATOR_IMAGES_DIR)).toLocal8Bit();
}

// In the order the table is rewritten, with the command name the script understands.
std::pair<DFU::CmdID, char const*> const script_commands[] = {
    {DFU::list, "list"},
    {DFU::version, "version"},
    {DFU::upload_OTP, "upload_OTP"},
    {DFU::upload_FW_info, "upload_FW"},
    {DFU::upload_FW, "upload_FW"},
    {DFU::download_FW, "download_FW"},
    {DFU::setup_prepared_config, "setup_prepared_config"},
};

} // namespace

QString dfu_util_path(QString file_name) {
    return simulator_dir() + QStringLiteral("/") + file_name;
}

void setup_for_simulated_dfu_util(Setup option) {
    // The script's firmware images are made by the build, not kept beside the script.
    qputenv("DFU_UTIL_SIMULATOR_IMAGES", simulator_images_dir());
    for (auto const& [id, script_command] : script_commands) {
        DFU::Command& command = DFU::commands[id];
        QStringList args{QStringLiteral("--dfu-util-command"), QString::fromLatin1(script_command)};
        if (option & fast_progress)
            args << QStringLiteral("--fast-progress");
        command.program = dfu_util_path(QStringLiteral("dfu-util_simulator.sh"));
        command.args = args + command.args;
    }
}

int sim_setup_prepared_config(QString name) {
    int const exit_code = DFU::run_command(DFU::setup_prepared_config, {name}).exit_code;
    if (exit_code != 0)
        qInfo() << "Failed to setup simulation config " << name << "with code" << exit_code;
    return exit_code;
}

} // namespace simulator
