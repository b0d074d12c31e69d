/*
 * Holds the dfu-util command table and renders a command as text for the log. Every entry runs
 * dfu-util with vendor id 0483. The -U and -D entries end without a file, so the caller appends
 * one. upload_FW carries no -s range, so its caller supplies both the range and the file.
 */
#include "command.h"

namespace DFU {

QString Command::path;

Command::operator QString() const {
    // Example: the version entry renders as "dfu-util(-V)". Command::path does not appear in this
    // text.
    return program + QStringLiteral("(") + args.join(QStringLiteral(",")) + QStringLiteral(")");
}

QDebug operator<<(QDebug debug, Command const& command) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << QString(command);
    return debug;
}

namespace {
Command dfu_util_with(QStringList args) {
    return Command{QStringLiteral("dfu-util"), args};
}
} // namespace

std::map<CmdID, Command> commands = {
    {version, dfu_util_with({"-V"})},
    {list, dfu_util_with({"-d", "0483", "-l"})},
    {upload_OTP, dfu_util_with({"-d", "0483", "-a", "2", "-s", "0x1FFF7800:512", "-U"})},
    {upload_FW_info, dfu_util_with({"-d", "0483", "-a", "0", "-s", "0x08000000:2048", "-U"})},
    {upload_FW, dfu_util_with({"-d", "0483", "-a", "0"})},
    {download_FW, dfu_util_with({"-d", "0483", "-a", "0", "-s", "0x08000000:leave", "-D"})},
    {setup_prepared_config, dfu_util_with({})},
};

} // namespace DFU
