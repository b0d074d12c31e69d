#include "read_device_info.h"

#include "build_switches.h"
#include "files/file_support.h"
#include "files/files.h"
#include "run_command.h"

#include <QDebug>

namespace DFU {

namespace {

QString working_file(QString const& name) {
    return Files::external_dir.path() + QStringLiteral("/") + name;
}

bool firmware_belongs_to_unit(DeviceInfo const& info) {
    return info.FW_info.product_info == info.OTP_info.product_info ||
           (info.OTP_info.blank && have_service_build());
}

void reject_firmware(CommandResult& result, DeviceInfo* info) {
    result.output += QStringLiteral("FW assumed invalid because of product type mismatch.") +
                     QStringLiteral("\nOTP contains") + QString(info->OTP_info.product_info) +
                     QStringLiteral("\nwhereas FW contains\n") + QString(info->FW_info);
    qInfo().noquote() << result.output;
    info->FW_info.valid = false;
}

QString serial_of(DeviceItem const* item) {
    return item ? item->serial : QString();
}

} // namespace

Device::FW_Info read_FW_Info(DeviceItem const* item) {
    QString const path = working_file(Files::uploaded_FW_info_fileName_bin);
    support_misc::ensure_file_is_deleted(path);
    if (run_command(upload_FW_info, {path}, serial_of(item)).exit_code != 0)
        return Device::FW_Info();
    return Device::make_FW_Info(path);
}

CommandResult read_device_info(DeviceItem const* item, DeviceInfo* info) {
    QString const path = working_file(Files::uploaded_OTP_fileName_bin);
    support_misc::ensure_file_is_deleted(path);
    CommandResult result = run_command(upload_OTP, {path}, serial_of(item));
    if (result.exit_code != 0)
        return result;

    info->OTP_info = Device::make_OTP_Info(path);
    if (info->OTP_info.blank)
        qInfo().noquote() << result.output << "OTP is blank.\n";
    info->device_type = info->OTP_info.product_info.type;
    info->valid = true;
    qInfo() << QString(info->OTP_info);

    info->FW_info = read_FW_Info(item);
    if (firmware_belongs_to_unit(*info)) {
        info->FW_revision = info->FW_info.revision;
        qInfo().noquote() << QString(*info) << info->FW_info;
    } else {
        reject_firmware(result, info);
    }
    return result;
}

} // namespace DFU
