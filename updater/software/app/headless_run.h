#pragma once

class QCoreApplication;

// The program without a window, in an application object that needs no display: the same
// start-up and flow as with a window, reporting on standard output. Returns the exit status
// (headless_exit::Status).
int run_headless(QCoreApplication& app);

// Headless mode's counterpart of add_connections: the presenter's changes become report lines,
// and a HeadlessStation stands in for the user. Once the flow and the presenter exist.
void add_headless_connections();

class ParallelStation;
// With --parallel the station serves every unit in place of the one worker and flow; it ends
// with the application object.
void use_parallel_station(ParallelStation* station);

// A termination signal in headless mode; see HeadlessStation::end_on_signal.
void end_headless_run_on_signal(int number);
