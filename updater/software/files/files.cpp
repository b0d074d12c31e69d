#include "files.h"

#include "resource_bundles.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace Files {

namespace {
// The carried dfu-util needs the platform's own libusb file name beside it.
#if defined(Q_OS_MACOS)
const char* const libusb_fileName = "libusb-1.0.0.dylib";
#else
const char* const libusb_fileName = "libusb-1.0.so.0";
#endif
} // namespace

const QString desired_FW_fileName_dfu = QStringLiteral("firmware.dfu");
const QString desired_FW_fileName_bin = QStringLiteral("firmware.bin");
const QString uploaded_FW_fileName_bin = QStringLiteral("uploaded_FW.bin");
const QString uploaded_FW_info_fileName_bin = QStringLiteral("uploaded_FW_info.bin");
const QString uploaded_OTP_fileName_bin = QStringLiteral("uploaded_OTP.bin");
const QString dfu_util_executable_fileName = QStringLiteral("dfu-util");

std::map<ID, QString> basename = {
    {dfu_util, QStringLiteral("dfu-util")},
    {libusb, QString::fromLatin1(libusb_fileName)},
    {desired_FW_dfu, QStringLiteral("firmware.dfu")},
    {desired_FW_bin, QStringLiteral("firmware.bin")},
    {uploaded_FW_bin, QStringLiteral("uploaded_FW.bin")},
    {uploaded_FW_info_bin, QStringLiteral("uploaded_FW_info.bin")},
    {uploaded_OTP_bin, QStringLiteral("uploaded_OTP.bin")},
};

// Before main runs: the bundles are registered by the time anything reads from them.
[[maybe_unused]] bool const resource_bundles_registered = register_resource_bundles();

namespace {
// QDir::tempPath() is empty when TMPDIR names a missing directory: the private directory would
// then be made at the root (or fail with an unhelpful reason). Use the place that TMPDIR names.
QString temporary_files_path() {
    QString const path = QDir::tempPath();
    if (!path.isEmpty())
        return path;
    QString const named = qEnvironmentVariable("TMPDIR");
    return QDir::cleanPath(named.isEmpty() ? QStringLiteral("/tmp") : named);
}
} // namespace

QTemporaryDir external_dir(temporary_files_path() + QStringLiteral("/upgrade_XXXXXX"));

namespace {
QString name_of(ID id) {
    auto const found = basename.find(id);
    return found == basename.end() ? QString() : found->second;
}

bool extract_one(QString const& name) {
    QString const source = QStringLiteral(":resources/") + name;
    QString const target = external_dir.path() + QStringLiteral("/") + name;
    if (!QFile::copy(source, target)) {
        qInfo() << "Failed to extract" << name;
        return false;
    }
    qDebug() << "Extracted" << name;
    return true;
}
} // namespace

bool external_dir_usable() {
    if (external_dir.isValid())
        return true;
    qInfo().noquote() << QStringLiteral("Cannot create a private temporary directory in %1: %2. "
                                        "Set TMPDIR to a writable directory.")
                             .arg(temporary_files_path(), external_dir.errorString());
    return false;
}

bool extract_resources(std::vector<ID> ids, bool all_required) {
    if (!external_dir.isValid()) {
        qInfo() << "Failed to create temporary directory:" << external_dir.errorString();
        return false;
    }
    bool all_extracted = true;
    for (ID const id : ids) {
        if (!extract_one(name_of(id)))
            all_extracted = false;
    }
    return all_extracted || !all_required;
}

} // namespace Files
