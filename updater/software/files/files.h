#pragma once

#include <QString>
#include <QTemporaryDir>

#include <map>
#include <vector>

// The files the tool extracts into, or has dfu-util write into, its private temporary directory.
namespace Files {

enum ID : int {
    dfu_util = 0,
    libusb = 1,
    desired_FW_dfu = 2,
    desired_FW_bin = 3,
    uploaded_FW_bin = 4,
    uploaded_FW_info_bin = 5,
    uploaded_OTP_bin = 6,
};

extern std::map<ID, QString> basename;

extern const QString desired_FW_fileName_dfu;
extern const QString desired_FW_fileName_bin;
extern const QString uploaded_FW_fileName_bin;
extern const QString uploaded_FW_info_fileName_bin;
extern const QString uploaded_OTP_fileName_bin;
extern const QString dfu_util_executable_fileName;

// Created before main runs; removes itself and its content at process exit.
extern QTemporaryDir external_dir;

// Whether external_dir was created; if not, logs why and what the user can do about it.
bool external_dir_usable();

// Copies the resources ":resources/<name>" into external_dir, in the given order.
bool extract_resources(std::vector<ID> ids, bool all_required);

} // namespace Files
