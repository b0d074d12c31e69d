#pragma once

namespace DFU {

// Ignores SIGPIPE in the whole program: a write into a stream whose reader is gone then fails
// with EPIPE instead of ending the program. Every child started afterwards keeps it ignored, so
// that a dfu-util write runs to its end after this program has died and its output pipe with it
// (dfu-util goes on past a progress line it could not print). Safe from any thread, and more
// than once.
void ignore_broken_pipes();

} // namespace DFU
