#include "read_device_info.h"

#include "build_switches.h"
#include "command_bounds.h"
#include "files/file_support.h"
#include "files/files.h"
#include "read_back_file.h"
#include "run_command.h"

#include <QDebug>

namespace DFU {

namespace {

QString folder_of(QString const& work_dir) {
    return work_dir.isEmpty() ? Files::external_dir.path() : work_dir;
}

QString working_file(QString const& work_dir, QString const& name) {
    return folder_of(work_dir) + QStringLiteral("/") + name;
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

// Reads the firmware information block into *block; left invalid when the read failed.
CommandResult read_FW_block(DeviceItem const* item, Device::FW_Info* block,
                            QString const& work_dir) {
    QString const path = working_file(work_dir, Files::uploaded_FW_info_fileName_bin);
    support_misc::ensure_file_is_deleted(path);
    CommandResult const result = run_command(upload_FW_info, {path}, serial_of(item));
    *block = result.exit_code == 0 ? Device::make_FW_Info(path) : Device::FW_Info();
    return result;
}

// A read the runner ended says nothing about the unit, unlike one dfu-util failed: the whole
// reading fails, with the cause for the user in place of dfu-util's partial output.
bool ended_by_runner(CommandResult const& result) {
    return result.timed_out || result.aborted;
}

CommandResult cut_short(CommandResult result, CmdID id, QString const& what) {
    result.output = QStringLiteral("Reading the unit's %1 %2.").arg(what, why_ended(id, result));
    return result;
}

// The larger of the two reads: the firmware information block.
constexpr qint64 largest_read_bytes = 2048;

CommandResult host_fault(QString const& work_dir, QString const& cause) {
    CommandResult result;
    result.host_fault = true;
    result.output = QStringLiteral("This computer could not store what was read from the unit in "
                                   "%1: %2")
                        .arg(folder_of(work_dir), cause);
    qInfo().noquote() << result.output;
    return result;
}

// What dfu-util said of a file it could not write, or, for a failed read, the proof that the
// folder takes no file.
QString storage_fault_of(CommandResult const& read, QString const& work_dir) {
    QString const reported = file_fault_reported(read);
    if (!reported.isEmpty() || read.exit_code == 0)
        return reported;
    return reads_storage_fault(work_dir);
}

void take_OTP(QString const& path, QString const& read_output, DeviceInfo* info) {
    info->OTP_info = Device::make_OTP_Info(path);
    info->device_type = info->OTP_info.product_info.type;
    info->valid = true;
    if (info->OTP_info.blank)
        qInfo().noquote() << read_output << "OTP is blank.\n";
    qInfo().noquote() << QString(info->OTP_info);
}

// The block's revision counts only when the block belongs to the product the OTP names.
void judge_firmware(CommandResult& result, DeviceInfo* info) {
    if (firmware_belongs_to_unit(*info)) {
        info->FW_revision = info->FW_info.revision;
        qInfo().noquote() << QString(*info) << info->FW_info;
    } else {
        reject_firmware(result, info);
    }
}

} // namespace

QString reads_storage_fault(QString const& work_dir) {
    return storage_fault(working_file(work_dir, Files::uploaded_OTP_fileName_bin),
                         largest_read_bytes);
}

Device::FW_Info read_FW_Info(DeviceItem const* item, QString const& work_dir) {
    Device::FW_Info block;
    read_FW_block(item, &block, work_dir);
    return block;
}

CommandResult read_device_info(DeviceItem const* item, DeviceInfo* info, QString const& work_dir) {
    QString const path = working_file(work_dir, Files::uploaded_OTP_fileName_bin);
    // A folder that takes no file would make the unit look unreadable.
    if (QString const fault = reads_storage_fault(work_dir); !fault.isEmpty())
        return host_fault(work_dir, fault);
    support_misc::ensure_file_is_deleted(path);
    CommandResult result = run_command(upload_OTP, {path}, serial_of(item));
    if (ended_by_runner(result))
        return cut_short(result, upload_OTP, QStringLiteral("OTP"));
    if (QString const fault = storage_fault_of(result, work_dir); !fault.isEmpty())
        return host_fault(work_dir, fault);
    if (result.exit_code != 0)
        return result;

    DeviceInfo read = *info; // *info stays untouched unless both reads end
    take_OTP(path, result.output, &read);
    CommandResult const block = read_FW_block(item, &read.FW_info, work_dir);
    if (ended_by_runner(block))
        return cut_short(block, upload_FW_info, QStringLiteral("firmware information"));
    if (QString const fault = storage_fault_of(block, work_dir); !fault.isEmpty())
        return host_fault(work_dir, fault);
    judge_firmware(result, &read);
    *info = read;
    return result;
}

} // namespace DFU
