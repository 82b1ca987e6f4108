// The mode step of the PERS-hosted periodic feature: a value posted as a
// call-message to the "PERS task" and handed to the feature's mode handler
// there (values 0, 1 and 2; others are ignored). Any task may post.
#pragma once

#include <cstdint>

extern "C" {
void PERS_PostModeStep(uint32_t value);
}
