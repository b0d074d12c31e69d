#pragma once

// Stops the device worker now, as Q or Escape does: a running dfu-util gets a second to end,
// then the thread is ended. True when a write or read-back was running, which leaves the unit
// with a partial image.
bool stop_worker_at_once();
