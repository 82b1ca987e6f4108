// The zone controller's saved state (settings item 22) as the start-up
// reads it back: a damaged or foreign image must give either no saved
// position or a point on the globe that the unit conversion and the
// "still" test (the difference to the next fix) take without overflow.
//
// Input: the item's bytes (cut or padded with zeros to 320).
// Findings: undefined behaviour (UndefinedBehaviorSanitizer), a usable
// position outside +-180 / +-90 degrees.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "location/zones/loc_zones.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 * LOC_SAVED_STATE_BYTES) return -1;
    uint8_t image[LOC_SAVED_STATE_BYTES] = {};
    std::memcpy(image, data, std::min<size_t>(size, sizeof image));
    LOC_CoordinateRecord lon{}, lat{};
    if (!LOC_DecodeSavedPositionForTest(image, &lon, &lat)) return 0;
    const int32_t x = LOC_ToUnits(&lon);
    const int32_t y = LOC_ToUnits(&lat);
    if (std::abs(x) > 180 * 600000 || std::abs(y) > 90 * 600000) fuzz::Finding("a saved position off the globe");
    // The next fix at 1 degree east, 1 degree south: the "still" test's differences.
    const volatile int32_t dx = std::abs(x - 600000);
    const volatile int32_t dy = std::abs(y + 600000);
    (void)dx;
    (void)dy;
    return 0;
}
