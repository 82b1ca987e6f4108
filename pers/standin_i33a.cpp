#include "pers/standin_i33a.h"

// Stand-in until the PERS host's value mapping is built: values 1..3 map to
// themselves, every other value to 0.
#include <cstdint>

extern "C" uint8_t PERS_MapValue3(uint32_t value) { return value >= 1 && value <= 3 ? static_cast<uint8_t>(value) : 0; }
