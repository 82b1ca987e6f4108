// Registers whose writes raise no interrupt and wake nothing (a FIFO's data
// register): the bus may take a run of writes to one of them with one safe
// point for the run instead of one per write. Only the bus and the board's
// set-up use this header.
#pragma once

#include <cstdint>

#include "plat/board.h"

namespace plat {

// Runs of writes to address are quiet while device is mapped there.
void MapQuietRegister(uint32_t address, Device* device);

}  // namespace plat
