#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>

// Sends what the process writes to a standard stream (stdout or stderr) into a file while it
// exists, so that a test can read it back.
class StreamCapture {
public:
    explicit StreamCapture(std::FILE* stream);
    ~StreamCapture();
    StreamCapture(StreamCapture const&) = delete;
    StreamCapture& operator=(StreamCapture const&) = delete;

    QString text();
    QStringList lines() { return text().split('\n', Qt::SkipEmptyParts); }

private:
    std::FILE* stream;
    int descriptor;
    int saved = -1;
    QTemporaryFile sink;
};
