/*
 * Produces the byte images that tests load into emulated units: the carried firmware read from the
 * program's resource bundle, images built on demand by the external make_firmware tool, and OTP
 * areas assembled from byte fixtures. made_by is the shared path for built images. It adds one
 * output option per requested format, pointing into a temporary directory, runs the tool, and
 * reads each file back before the directory goes away. When an image cannot be made or read, the
 * whole test program ends through qFatal instead of the caller getting an empty array.
 */
#include "firmware_images.h"

#include "byte_fixtures.h"
#include "files/resource_bundles.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

namespace fixtures {

namespace {

// Upper bound for one make_firmware run; a run still going after this counts as a failure and ends
// the test program.
constexpr int make_firmware_ms = 30000;

// A test cannot go on without its image, and a helper cannot fail the test function that
// called it: the test program ends, with the reason.
[[noreturn]] void cannot_make(QStringList const& args, QString const& reason) {
    qFatal("make_firmware %s failed: %s", qPrintable(args.join(' ')), qPrintable(reason));
}

// Returns an empty string only when the tool ended normally with exit code 0 within
// make_firmware_ms. Otherwise it returns a reason: the timeout with the process error, a crash, or
// the nonzero code with the tool's trimmed error output.
QString failure_of(QProcess& make) {
    if (!make.waitForFinished(make_firmware_ms))
        return QStringLiteral("did not end: ") + make.errorString();
    if (make.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("crashed");
    if (make.exitCode() != 0)
        return QStringLiteral("exit code %1: %2")
            .arg(make.exitCode())
            .arg(QString::fromLocal8Bit(make.readAllStandardError()).trimmed());
    return QString();
}

QByteArray contents_of(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs make_firmware with these arguments plus its outputs; the files it made, by option.
QMap<QString, QByteArray> made_by(QStringList args, QStringList const& outputs) {
    QTemporaryDir dir;
    // Each format becomes "--<format> <dir>/image.<format>", e.g. "bin" adds "--bin
    // <dir>/image.bin", so the tool writes one file per format into the temporary directory.
    for (QString const& output : outputs)
        args << "--" + output << dir.filePath("image." + output);
    QProcess make;
    make.start(QStringLiteral(MAKE_FIRMWARE), args);
    QString const failure = failure_of(make);
    if (!failure.isEmpty())
        cannot_make(args, failure);
    QMap<QString, QByteArray> made;
    for (QString const& output : outputs) {
        // The files are read while dir still exists, because its destructor deletes them when
        // made_by returns; an empty file is treated like a missing one.
        made[output] = contents_of(dir.filePath("image." + output));
        if (made[output].isEmpty())
            cannot_make(args, QStringLiteral("no ") + output + " in " + dir.path());
    }
    return made;
}

} // namespace

QByteArray carried_image() {
    // Registering the bundles first makes the ":resources/..." path resolvable; without it the
    // read comes back empty and the test program ends.
    Files::register_resource_bundles();
    QByteArray const image = contents_of(QStringLiteral(":resources/firmware.bin"));
    if (image.isEmpty())
        qFatal("The carried firmware image :resources/firmware.bin cannot be read");
    return image;
}

QByteArray image(int type, char const* revision) {
    QStringList const args = {"--type", QString::number(type), "--revision", revision, "--name",
                              "Unit"};
    return made_by(args, {"bin"})["bin"];
}

ImageFiles carried_product_image_of_size(int bytes) {
    QStringList const args = {"--type", "43",        "--revision", "B5",
                              "--name", "R7 Vantix", "--size",     QString::number(bytes)};
    // Both formats come from one run of the tool, so the bin and dfu files describe the same
    // build.
    auto const made = made_by(args, {"bin", "dfu"});
    return {made["bin"], made["dfu"]};
}

QByteArray otp_of(int type) {
    // The type is narrowed to uint8_t, so only its low eight bits reach the record, e.g. 300
    // becomes 44.
    return otp_block({{0, otp_record(uint8_t(type))}});
}

} // namespace fixtures
