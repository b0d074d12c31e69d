#pragma once

#include <QByteArray>
#include <QString>

// A file that lines are only ever appended to, each in one write and on disk before append()
// returns, so that several processes may append to it at once without tearing a line, and a
// line that was told is not lost with a crash. It is never truncated.
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(RecordFile const&) = delete;
    RecordFile& operator=(RecordFile const&) = delete;

    // Opens (or creates) the file for appending; false, with error(), when it cannot be.
    bool open(QString const& path);
    bool is_open() const { return descriptor >= 0; }
    // One whole line; false, with error(), when it was not written whole or not synced.
    bool append(QByteArray const& line);

    QString path() const { return file_path; }
    QString error() const { return last_error; }

private:
    int descriptor = -1;
    QString file_path;
    QString last_error;
};
