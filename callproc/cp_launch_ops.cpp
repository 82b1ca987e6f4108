// Least form of call processing's launcher operations (see the header):
// recorded calls, answers from the test table.
#include "callproc/cp_launch_ops.h"

#include "system/util_standin_log.h"

namespace {

constexpr CP_LaunchAnswers kDefaults{false, true, 0xFFFF};
CP_LaunchAnswers g_answers = kDefaults;
CP_LaunchLast g_last{};

uint32_t Pair(uint8_t a, uint8_t b) { return uint32_t{a} << 8 | b; }

void Keep(PERS_CallRecordFn* fn, uint32_t a, uint32_t b, uint16_t channel, uint32_t value, uint32_t e) {
    g_last = CP_LaunchLast{fn, a, b, channel, value, e};
}

}  // namespace

extern "C" {

void CP_LaunchFunction7(uint8_t a, uint8_t b, uint32_t e, uint32_t zero) {
    STANDIN_Call("CP_LaunchFunction7", nullptr, Pair(a, b), e | zero << 31);
}
void CP_LaunchFunction8(uint8_t a, uint8_t b) { STANDIN_Call("CP_LaunchFunction8", nullptr, Pair(a, b)); }
void CP_LaunchFunction16(PERS_CallRecordFn* fn, uint8_t a, uint8_t b, uint16_t channel, uint32_t f) {
    Keep(fn, a, b, channel, f, 0);
    STANDIN_Call("CP_LaunchFunction16", nullptr, Pair(a, b) << 16 | channel, f);
}
bool CP_LaunchFunction17(PERS_CallRecordFn* fn, uint8_t a, uint8_t b, uint16_t channel, uint32_t f) {
    Keep(fn, a, b, channel, f, 0);
    STANDIN_Call("CP_LaunchFunction17", nullptr, Pair(a, b) << 16 | channel, f);
    return g_answers.function17_starts;
}
void CP_LaunchFunction22(PERS_CallRecordFn* fn, uint8_t a, uint8_t b, uint16_t channel, uint32_t f) {
    Keep(fn, a, b, channel, f, 0);
    STANDIN_Call("CP_LaunchFunction22", nullptr, Pair(a, b) << 16 | channel, f);
}
bool CP_IsFunction17Blocked(void) { return g_answers.function17_blocked; }
void CP_LaunchFunction48(uint8_t g, uint16_t value) { STANDIN_Call("CP_LaunchFunction48", nullptr, g, value); }
uint16_t CP_FindFunction49Value(uint8_t g) {
    STANDIN_Call("CP_FindFunction49Value", nullptr, g);
    return g_answers.function49_value;
}
void CP_LaunchChannelRequest3(PERS_CallRecordFn* fn, uint32_t a, uint32_t b, uint16_t channel, uint32_t value,
                              uint32_t e) {
    Keep(fn, a, b, channel, value, e);
    STANDIN_Call("CP_LaunchChannelRequest3", nullptr, channel, value);
}
void CP_LaunchChannelRequest5(PERS_CallRecordFn* fn, uint32_t a, uint32_t b, uint16_t channel, uint32_t value,
                              uint32_t e) {
    Keep(fn, a, b, channel, value, e);
    STANDIN_Call("CP_LaunchChannelRequest5", nullptr, channel, value);
}


void CP_SetLaunchAnswersForTest(const CP_LaunchAnswers* answers) { g_answers = *answers; }
CP_LaunchLast CP_GetLaunchLastForTest(void) { return g_last; }
void CP_LaunchStandInResetForTest(void) {
    g_answers = kDefaults;
    g_last = CP_LaunchLast{};
}
}
