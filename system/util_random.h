// Uniform random numbers over the standard library's generator (rand, whose
// draws cover 0..0x7FFFFFFF). Not locked: the generator's state is shared.
#pragma once

#include <cstdint>

extern "C" {
// Seeds the standard library's generator (srand).
void UTIL_SeedRandom(uint32_t seed);
// A uniform value in [0, n); 0 when n is 0. Draws that would bias the
// result towards small values are rejected and drawn again.
uint32_t UTIL_RandomBelow(uint32_t n);
// A uniform value in [lo, hi] (lo when hi < lo).
int32_t UTIL_RandomRange(int32_t lo, int32_t hi);
// The low 16 bits of one draw, sign-extended.
int32_t UTIL_Random16(void);
}
