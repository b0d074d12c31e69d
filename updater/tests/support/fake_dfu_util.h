#pragma once

#include "dfu/command.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>

// Installs fixtures/fake_dfu_util.sh as the program of every dfu-util command while it exists,
// with a unit whose listing, OTP area and flash the test sets.
class FakeDfuUtil {
public:
    FakeDfuUtil();
    ~FakeDfuUtil();
    FakeDfuUtil(FakeDfuUtil const&) = delete;
    FakeDfuUtil& operator=(FakeDfuUtil const&) = delete;

    // The listing dfu-util prints for these units (four lines each); none: no unit.
    void attach(QStringList const& serials);
    // What the listing prints on standard error.
    void set_list_stderr(QString const& text);
    void set_otp(QByteArray const& bytes);
    void set_flash(QByteArray const& bytes);
    QByteArray flash() const;
    // Exit code of a command: "list_exit", "otp_exit", "upload_exit" or "download_exit".
    void set_exit(QString const& name, int code, QByteArray const& message = {});

    // While held, the next listing waits; held() tells that a listing is waiting.
    void hold();
    bool held() const;
    void release();

    // Any other file of the script's state (see fixtures/fake_dfu_util.sh).
    void put(QString const& name, QByteArray const& bytes) const { write(name, bytes); }
    void remove(QString const& name) const;

    // The argument lists of every run so far, one line each.
    QStringList calls() const;
    // The process id of every run so far; each led a process group of its own.
    QList<qint64> pids() const;
    QString path(QString const& name) const { return state.filePath(name); }

    static QString unit_listing(QString const& serial, int lines = 4);

private:
    void write(QString const& name, QByteArray const& bytes) const;

    QTemporaryDir state;
    std::map<DFU::CmdID, DFU::Command> saved_commands;
    QString saved_path;
};
