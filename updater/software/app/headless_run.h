#pragma once

class QCoreApplication;

// The program without a window, in an application object that needs no display: the same
// start-up, flow and shutdown as with a window, reporting on standard output. Returns the exit
// status (headless_exit::Status).
int run_headless(QCoreApplication& app);
