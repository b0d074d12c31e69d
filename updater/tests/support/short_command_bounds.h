#pragma once

#include "dfu/command_bounds.h"

// While it exists, dfu-util runs are held to bounds of a few hundred milliseconds in place of
// 30 s, so that a hung run is ended within the test. Made while no command runs.
struct ShortCommandBounds {
    static constexpr DFU::CommandBounds bounds{std::chrono::milliseconds(300),
                                               std::chrono::milliseconds(400),
                                               std::chrono::milliseconds(300)};

    ShortCommandBounds() { DFU::command_bounds = bounds; }
    ~ShortCommandBounds() { DFU::command_bounds = saved; }
    ShortCommandBounds(ShortCommandBounds const&) = delete;
    ShortCommandBounds& operator=(ShortCommandBounds const&) = delete;

    DFU::CommandBounds const saved = DFU::command_bounds;
};
