// A device's FIFO data register that takes a run of writes at once. The bus
// hands it a run only when the device is the one mapped at that address;
// other devices and addresses get one Write per value.
#pragma once

#include <cstdint>

#include "plat/board.h"

namespace plat {

class FifoRegister {
public:
    virtual ~FifoRegister() = default;
    // count writes of bytes[i] (null: zeros) to address, as count Writes
    // would take them; such writes raise no interrupt and wake nothing.
    virtual void WriteRun(uint32_t address, const uint8_t* bytes, uint32_t count) = 0;
};

// Runs of writes to address go to fifo while device is mapped there.
void MapFifoRegister(uint32_t address, Device* device, FifoRegister* fifo);

}  // namespace plat
