#include "dmr_tier3/standin_t3_position.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {
bool g_allowed = false;
GPS_Position g_position{};
uint8_t g_params[T3_PARAMS_BYTES]{};
}  // namespace

extern "C" {

uint8_t T3_PosDataOption(void) { return 0; }
void T3_PosStateValues(uint8_t* first, uint8_t* second) {
    if (first != nullptr) *first = 0;
    if (second != nullptr) *second = 0;
}
uint32_t T3_BuildPositionPayload(uint32_t kind, const GPS_Position*, uint8_t* out) {
    STANDIN_Call("T3_BuildPositionPayload", nullptr, kind);
    if (out == nullptr) return 0;
    std::memset(out, 0, 28);
    return 0;
}
bool T3_HasReservedEntry(void) { return false; }
bool T3_ListHoldsEntry(uint32_t, const uint8_t*) { return false; }
uint32_t T3_ListCount(void) { return 0; }

void T3_StandinSetPosAllowed(bool allowed) { g_allowed = allowed; }
void T3_StandinSetPosition(const GPS_Position* position) { g_position = position != nullptr ? *position : GPS_Position{}; }
void T3_StandinSetParams(const uint8_t* params184) {
    if (params184 != nullptr) std::memcpy(g_params, params184, sizeof g_params);
    else std::memset(g_params, 0, sizeof g_params);
}
void T3_StandinResetPosition(void) {
    g_allowed = false;
    g_position = GPS_Position{};
    std::memset(g_params, 0, sizeof g_params);
}
}
