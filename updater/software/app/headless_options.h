#pragma once

// The command line's choices for running without a window.
struct HeadlessOptions {
    bool headless = false; // --headless: no window, report on standard output
    bool install = false;  // --install: write whenever the flow offers the upgrade
    bool once = false;     // --once: end after the first unit's outcome
    int wait_seconds = -1; // --wait: how long to wait for a unit; negative: no limit
    bool parallel = false; // --parallel: every attached unit at once
};
