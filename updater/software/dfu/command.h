#pragma once

#include <QDebug>
#include <QString>
#include <QStringList>

#include <map>

namespace DFU {

enum CmdID : int {
    version = 0,
    list = 1,
    upload_OTP = 2,
    upload_FW_info = 3,
    upload_FW = 4,
    download_FW = 5,
    setup_prepared_config = 6,
};

// One entry of the command table: the program and its fixed arguments.
struct Command {
    QString program = QStringLiteral("dfu-util");
    QStringList args;

    // Directory put in front of every program; empty when programs are absolute paths.
    static QString path;

    operator QString() const;
};

QDebug operator<<(QDebug debug, Command const& command);

// Written only during start-up (the simulator rewrites it), read by the runner afterwards.
extern std::map<CmdID, Command> commands;

} // namespace DFU
