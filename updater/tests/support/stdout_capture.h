#pragma once

#include <QStringList>
#include <QTemporaryFile>

// Sends the process's standard output into a file while it exists; lines() reads it back.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(StdoutCapture const&) = delete;
    StdoutCapture& operator=(StdoutCapture const&) = delete;

    QStringList lines();

private:
    QTemporaryFile file;
    int saved_stdout = -1;
};
