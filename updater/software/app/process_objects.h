#pragma once

// Objects through which the program's parts reach each other; set once by start-up.

// The "use-log-window" option was given.
extern bool use_log_window;
