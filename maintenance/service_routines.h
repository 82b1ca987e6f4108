// Small services other tasks call: the DSP configuration switch sent when
// the "CP task" starts its radio side.
#pragma once

#include <cstdint>

#include "storage/db_image.h"

inline constexpr DB_ParamId CP_DSP_CONFIG_SWITCH = 0x012623;
inline constexpr uint32_t CP_DSP_CONFIG_MESSAGE = 119;

extern "C" {
// "CP task", once per start of the radio side: with every database loaded,
// DSP message 119 carries 1 when the switch 0x012623 is set, else 0.
void CP_SendDspConfigFlag(void);
}
