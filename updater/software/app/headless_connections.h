#pragma once

// Headless mode's counterpart of add_connections: the flow's signals become report lines with
// the window's texts, and a HeadlessStation stands in for the user. Once the flow exists.
void add_headless_connections();

// A termination signal in headless mode; see HeadlessStation::end_on_signal.
void end_headless_run_on_signal(int number);
