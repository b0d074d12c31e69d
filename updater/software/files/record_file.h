#pragma once

#include <QByteArray>
#include <QString>

// A file that lines are only ever appended to, each in one write and on disk before append()
// returns, so that several processes may append to it at once without tearing a line, and a
// line that was told is not lost with a crash. Only whole lines stay: a line written in part
// (a full disk) is taken back, and a last line that an earlier run left unended is ended.
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(RecordFile const&) = delete;
    RecordFile& operator=(RecordFile const&) = delete;

    // Opens (or creates) the file for appending; false, with error(), when it cannot be or is
    // not a regular file (a FIFO is refused at once, not waited on for a reader).
    bool open(QString const& path);
    bool is_open() const { return descriptor >= 0; }
    // Whether open() found the file ending inside a line and added the newline that ends it.
    bool repaired_last_line() const { return last_line_repaired; }
    // One whole line; false, with error(), when it was not written whole or not synced.
    bool append(QByteArray const& line);

    QString path() const { return file_path; }
    QString error() const { return last_error; }

private:
    bool end_last_line();

    int descriptor = -1;
    QString file_path;
    QString last_error;
    bool last_line_repaired = false;
};
