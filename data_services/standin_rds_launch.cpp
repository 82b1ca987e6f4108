// Stand-in (least forms): the launcher operations (see the header).
#include "data_services/standin_rds_launch.h"

#include "system/util_standin_log.h"

namespace {
// Records the launcher's calls and answers functions 2, 5 and 12 from one table; functions 3 and
// 11 are only recorded. A test replaces the whole table at once, and its answers hold until the
// reset puts these defaults back.
constexpr RDS_LaunchAnswers kDefaults{0, 0, true};
RDS_LaunchAnswers g = kDefaults;
// Packs two bytes into one log value with a on top: a = 2, b = 5 gives 0x0205.
uint32_t Pair(uint8_t a, uint8_t b) { return uint32_t{a} << 8 | b; }
}  // namespace

extern "C" {
uint32_t RDS_LaunchFunction2(uint32_t e, uint8_t a, uint8_t b, uint32_t /*f*/, uint32_t /*one*/) {
    STANDIN_Call("RDS_LaunchFunction2", nullptr, e, Pair(a, b));
    return g.function2;
}
void RDS_LaunchFunction3(uint32_t e, uint8_t a, uint8_t b, uint32_t /*f*/, uint32_t /*one*/) {
    STANDIN_Call("RDS_LaunchFunction3", nullptr, e, Pair(a, b));
}
uint32_t RDS_LaunchFunction5(uint32_t e, uint8_t a, uint8_t b, uint32_t /*f*/, uint32_t /*one*/) {
    STANDIN_Call("RDS_LaunchFunction5", nullptr, e, Pair(a, b));
    return g.function5;
}
void RDS_LaunchFunction11(uint32_t e, uint8_t a, uint8_t b, uint32_t /*f*/, uint32_t /*one*/) {
    STANDIN_Call("RDS_LaunchFunction11", nullptr, e, Pair(a, b));
}
bool RDS_LaunchFunction12(uint32_t e, uint8_t a, uint8_t b, uint32_t f, uint32_t one) {
    // Also logs the low bytes of f and one: a = 1, b = 2, f = 3, one = 1 gives 0x01020301.
    STANDIN_Call("RDS_LaunchFunction12", nullptr, e, Pair(a, b) << 16 | (f & 0xFF) << 8 | (one & 0xFF));
    return g.function12;
}
// Copies the table, so the pointer must not be null but need not stay valid afterwards.
void RDS_SetLaunchAnswersForTest(const RDS_LaunchAnswers* answers) { g = *answers; }
void RDS_LaunchStandInResetForTest(void) { g = kDefaults; }
}
