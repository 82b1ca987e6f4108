// The PERS host's 3-entry value mapping (used for 0x011548 and 0x01156E).
// A stand-in until the host builds it: see pers/standin_i33a.cpp.
#pragma once

#include <cstdint>

extern "C" uint8_t PERS_MapValue3(uint32_t value);
