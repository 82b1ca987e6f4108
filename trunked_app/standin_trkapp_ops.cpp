// Stand-in: the trunked application's operations that dialling calls,
// recorded, answering what a test has set.
#include "trunked_app/standin_trkapp_ops.h"

#include <cstring>

#include "system/util_standin_log.h"

// ---- numbering

namespace {

struct Numbering {
    TRKAPP_RangeAnswer ranges[3];
    uint16_t last_prefix;
    uint16_t own[4];  // individual first, last, group first, last
    TRK_PackedAddress emergency;
};
Numbering g_numbering;

bool Range(uint32_t which, const char* name, uint16_t prefix, uint16_t* first, uint16_t* last) {
    g_numbering.last_prefix = prefix;
    const TRKAPP_RangeAnswer& a = g_numbering.ranges[which];
    *first = a.found ? a.first : 0;
    *last = a.found ? a.last : 0;
    STANDIN_Call(name, nullptr, prefix, a.found ? 1 : 0);
    return a.found;
}

}  // namespace

extern "C" {

bool TRKAPP_GetIndividualRange(uint16_t prefix, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_RANGE_INDIVIDUAL, "TRKAPP_GetIndividualRange", prefix, first, last);
}

bool TRKAPP_GetGroupRange(uint16_t prefix, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_RANGE_GROUP, "TRKAPP_GetGroupRange", prefix, first, last);
}

bool TRKAPP_GetBroadcastRange(uint16_t prefix, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_RANGE_BROADCAST, "TRKAPP_GetBroadcastRange", prefix, first, last);
}

uint16_t TRKAPP_GetOwnIndividualFirst(void) { return g_numbering.own[0]; }
uint16_t TRKAPP_GetOwnIndividualLast(void) { return g_numbering.own[1]; }
uint16_t TRKAPP_GetOwnGroupFirst(void) { return g_numbering.own[2]; }
uint16_t TRKAPP_GetOwnGroupLast(void) { return g_numbering.own[3]; }

TRK_PackedAddress TRKAPP_GetEmergencyAddress(void) {
    STANDIN_Call("TRKAPP_GetEmergencyAddress", nullptr);
    return g_numbering.emergency;
}

void TRKAPP_EmergencyUpdate(uint32_t value) { STANDIN_Call("TRKAPP_EmergencyUpdate", nullptr, value); }

void TRKAPP_SetRangeForTest(uint32_t which, TRKAPP_RangeAnswer answer) {
    if (which < 3) g_numbering.ranges[which] = answer;
}

uint16_t TRKAPP_LastRangePrefixForTest(void) { return g_numbering.last_prefix; }

void TRKAPP_SetOwnRangesForTest(uint16_t individual_first, uint16_t individual_last, uint16_t group_first,
                                uint16_t group_last) {
    g_numbering.own[0] = individual_first;
    g_numbering.own[1] = individual_last;
    g_numbering.own[2] = group_first;
    g_numbering.own[3] = group_last;
}

void TRKAPP_SetEmergencyAddressForTest(TRK_PackedAddress address) { g_numbering.emergency = address; }

void TRKAPP_OpsNumberingResetForTest(void) { g_numbering = Numbering{}; }

}  // extern "C"

// ---- dial strings

namespace {

TRKAPP_DialOpsAnswers g_dial_ops;
uint32_t g_mode_set;
uint32_t g_mode_clear;

}  // namespace

extern "C" {

void TRKAPP_ShowPlanStateFunction(uint32_t arg) { STANDIN_Call("TRKAPP_ShowPlanStateFunction", nullptr, arg); }

bool TRKAPP_IsStatusListed(uint8_t status) {
    STANDIN_Call("TRKAPP_IsStatusListed", nullptr, status);
    return g_dial_ops.status_listed;
}

bool TRKAPP_IsStatusBarred(uint8_t status) {
    STANDIN_Call("TRKAPP_IsStatusBarred", nullptr, status);
    return g_dial_ops.status_barred;
}

bool TRKAPP_IsStatusReserved(const uint8_t* status) {
    STANDIN_Call("TRKAPP_IsStatusReserved", nullptr, *status);
    return g_dial_ops.status_reserved;
}

uint16_t TRKAPP_GetMaxTextLength(void) { return g_dial_ops.max_text; }

bool TRKAPP_ModeStart(uint32_t arg) {
    STANDIN_Call("TRKAPP_ModeStart", nullptr, arg);
    return g_dial_ops.mode_start;
}

bool TRKAPP_ModeStop(uint32_t arg) {
    STANDIN_Call("TRKAPP_ModeStop", nullptr, arg);
    return g_dial_ops.mode_stop;
}

void TRKAPP_ModeSetBits(uint32_t arg, uint32_t bits) {
    g_mode_set = (arg << 8) | bits;
    STANDIN_Call("TRKAPP_ModeSetBits", nullptr, arg, bits);
}

void TRKAPP_ModeClearBits(uint32_t arg, uint32_t bits) {
    g_mode_clear = (arg << 8) | bits;
    STANDIN_Call("TRKAPP_ModeClearBits", nullptr, arg, bits);
}

bool TRKAPP_IsLocalFunctionAllowed(void) { return g_dial_ops.local_function_allowed; }
void TRKAPP_PostModeSwitchRequest(uint8_t a, uint8_t b) { STANDIN_Call("TRKAPP_PostModeSwitchRequest", nullptr, a, b); }
bool TRKAPP_HasSelectionId(uint8_t id) { return id < 4 && g_dial_ops.selection_ids[id]; }
uint8_t TRKAPP_GetListStateMask(void) { return g_dial_ops.list_state_mask; }

bool TRKAPP_GetCurrentCallParty(TRK_PackedAddress* party, uint8_t* session) {
    *party = g_dial_ops.call_party ? g_dial_ops.party : TRK_PackedAddress{};
    *session = g_dial_ops.call_party ? g_dial_ops.party_session : 0;
    return g_dial_ops.call_party;
}

bool TRKAPP_IsPositionAvailable(void) { return g_dial_ops.position_available; }

uint32_t TRKAPP_FillStatusReport(uint8_t* report) {
    report[0] = 0x5A;  // a mark a test can see
    STANDIN_Call("TRKAPP_FillStatusReport", nullptr);
    return g_dial_ops.report_state;
}

bool TRKAPP_GetDefaultReportDestination(uint8_t* group) {
    *group = g_dial_ops.report_default_group;
    return g_dial_ops.report_default;
}

bool TRKAPP_IsSelectorKnown(uint16_t value) {
    STANDIN_Call("TRKAPP_IsSelectorKnown", nullptr, value);
    return g_dial_ops.selector_known;
}

uint8_t TRKAPP_IsFunction29Blocked(void) { return g_dial_ops.function29_blocked; }
uint8_t TRKAPP_IsConditionFormAllowed(void) { return g_dial_ops.condition_allowed; }

bool TRKAPP_GetTableFirstIndex(uint32_t table, uint16_t* first) {
    *first = g_dial_ops.first_index;
    return table != 0x019C || g_dial_ops.zone_table;
}

uint8_t TRKAPP_FindZoneEntry(uint16_t index, uint16_t zone, uint16_t* found_zone) {
    STANDIN_Call("TRKAPP_FindZoneEntry", nullptr, index, zone);
    *found_zone = g_dial_ops.zone_entry == 1 ? zone : g_dial_ops.zone_found;
    return g_dial_ops.zone_entry;
}

bool TRKAPP_IsRecordUsable(uint16_t index) {
    STANDIN_Call("TRKAPP_IsRecordUsable", nullptr, index);
    return g_dial_ops.record_usable;
}

uint16_t TRKAPP_GetDefaultRecord(uint32_t, uint32_t) { return g_dial_ops.default_record; }
uint16_t TRKAPP_GetCurrentZone(uint32_t, uint32_t) { return g_dial_ops.current_zone; }

bool TRKAPP_FindQuickRecord(uint16_t index, uint16_t zone, TRKAPP_QuickRecord* out) {
    STANDIN_Call("TRKAPP_FindQuickRecord", nullptr, index, zone);
    *out = g_dial_ops.quick_record;
    return g_dial_ops.quick_record_found;
}

uint8_t TRKAPP_GetDialListEntryLength(uint32_t n, uint32_t* handle) {
    *handle = n;
    STANDIN_Call("TRKAPP_GetDialListEntryLength", nullptr, n);
    if (n >= 4 || g_dial_ops.dial_list[n] == nullptr) return 0;
    const size_t length = std::strlen(g_dial_ops.dial_list[n]);
    return static_cast<uint8_t>(length > 255 ? 255 : length);
}

bool TRKAPP_ReadDialListEntry(uint32_t handle, char* buf, uint32_t size) {
    if (size == 0 || handle >= 4 || g_dial_ops.dial_list[handle] == nullptr) return false;
    std::strncpy(buf, g_dial_ops.dial_list[handle], size - 1);
    buf[size - 1] = '\0';
    return true;
}

void TRKAPP_SetDialOpsForTest(const TRKAPP_DialOpsAnswers* answers) { g_dial_ops = *answers; }

uint32_t TRKAPP_ModeBitsForTest(uint32_t* set, uint32_t* clear) {
    *set = g_mode_set;
    *clear = g_mode_clear;
    return 0;
}

void TRKAPP_OpsDialResetForTest(void) {
    g_dial_ops = TRKAPP_DialOpsAnswers{};
    g_mode_set = 0;
    g_mode_clear = 0;
}

}  // extern "C"


// ---- front end and display
