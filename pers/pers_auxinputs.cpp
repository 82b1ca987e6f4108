// The accessory's auxiliary inputs (see the header): plain reads of the
// input records the accessory start filled and of the inputs' lines.
#include "pers/pers_auxinputs.h"

#include "drivers/io_lines.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/accessory/acc_selector.h"

namespace {

constexpr uint32_t kHookA = 2;  // input function of input A (auxiliary input 2)
constexpr uint32_t kHookB = 1;  // input function of input B (auxiliary input 3)

bool Configured(uint32_t function) {
    uint16_t p1 = 0;
    uint32_t line = IO_NO_LINE;
    return PERS_AccFindInputFunction(function, &p1, &line) != 0;
}

bool Active(uint32_t function) {
    uint16_t p1 = 0;
    uint32_t line = IO_NO_LINE;
    if (PERS_AccFindInputFunction(function, &p1, &line) == 0) return false;
    return line < IO_NO_LINE && IO_ReadDigitalLine(static_cast<IO_LineId>(line)) == 1;
}

}  // namespace

extern "C" {

bool PERS_AuxInput1Configured(void) { return PERS_AccLinkConfigured(); }
bool PERS_AuxInput1Active(void) { return PERS_AccLinkLineActive(); }
bool PERS_AuxInput2Configured(void) { return Configured(kHookA); }
bool PERS_AuxInput2Active(void) { return Active(kHookA); }
bool PERS_AuxInput3Configured(void) { return Configured(kHookB); }
bool PERS_AuxInput3Active(void) { return Active(kHookB); }

bool PERS_IsInputAConfigured(void) { return Configured(kHookA); }
bool PERS_IsInputAActive(void) { return Active(kHookA); }
bool PERS_IsInputBConfigured(void) { return Configured(kHookB); }
bool PERS_IsInputBActive(void) { return Active(kHookB); }

}  // extern "C"
