// The trunked application's services to the dialling code and its
// neighbours: thin answers from the modules that keep the state.
#include "trunked_app/trkapp_services.h"

#include <cstring>

#include "trunked_app/trkapp_aliases.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_requests.h"

namespace {

// The display functions asked for (tests).
struct ShownDisplays {
    // Total calls of Shown since start or the last reset; repeats of the same display count again.
    uint32_t count;
    uint32_t last;
};
// Zero-initialised, so until the first display both count and last read 0; a last of 0 has meaning
// only when count is not 0.
ShownDisplays g_shown{};

// Only records the request: the display functions below end here and draw nothing themselves.
void Shown(uint32_t which) {
    ++g_shown.count;
    g_shown.last = which;
}

// A range is configured when its bounds are set and in order.
bool Range(uint16_t low, uint16_t high, uint16_t* first, uint16_t* last) {
    // A high bound of 0 means not set, whereas a low bound of 0 is accepted: 0..99 is found as it
    // stands, while 200..100 gives false and 0, 0. Callers must go by the result, since first can
    // be 0 in a found range too.
    const bool found = high != 0 && low <= high;
    *first = found ? low : 0;
    *last = found ? high : 0;
    return found;
}

}  // namespace

extern "C" {

// ---- numbering

bool TRKAPP_GetIndividualRange(uint16_t, uint16_t* first, uint16_t* last) {
    // The unnamed argument is ignored: the answer is the same range whatever the caller passes.
    return Range(TRKAPP_GetRange1Low(), TRKAPP_GetRange1High(), first, last);
}

bool TRKAPP_GetGroupRange(uint16_t, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_GetRange2Low(), TRKAPP_GetRange2High(), first, last);
}

bool TRKAPP_GetBroadcastRange(uint16_t, uint16_t* first, uint16_t* last) {
    uint16_t low = 0;
    uint16_t high = 0;
    // Range(0, 0) is the not-configured case, used here so that both outputs are still written as
    // 0 when the lookup fails.
    if (!TRKAPP_GetRange3(TRKAPP_GetOwnAddress().ident, &low, &high)) return Range(0, 0, first, last);
    return Range(low, high, first, last);
}

// These four return the stored bounds raw, without the order check in Range; a pair that is out of
// order comes back unchanged here but as 0, 0 from the range functions above.
uint16_t TRKAPP_GetOwnIndividualFirst(void) { return TRKAPP_GetRange1Low(); }
uint16_t TRKAPP_GetOwnIndividualLast(void) { return TRKAPP_GetRange1High(); }
uint16_t TRKAPP_GetOwnGroupFirst(void) { return TRKAPP_GetRange2Low(); }
uint16_t TRKAPP_GetOwnGroupLast(void) { return TRKAPP_GetRange2High(); }

TRK_PackedAddress TRKAPP_GetEmergencyAddress(void) {
    const TRKAPP_EmergencyTarget t = TRKAPP_GetEmergencyTarget();
    // The target holds only prefix and ident, so the 24-bit format is supplied here.
    return TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_24BIT, t.prefix, t.ident});
}

// ---- starters

uint32_t TRKAPP_StartCall(TRKAPP_CallRequest* request, uint32_t) { return TRKAPP_RequestDialledCall(request); }

// Takes the same path as TRKAPP_StartCall; a change to TRKAPP_RequestDialledCall affects both, and
// TRKAPP_StartTerminalInclude as well.
uint32_t TRKAPP_StartTerminalCall(TRKAPP_CallRequest* request) { return TRKAPP_RequestDialledCall(request); }

uint32_t TRKAPP_SendTextMessage(const char* text, uint16_t length, const TRK_PackedAddress* address, uint16_t flags,
                                uint16_t value_a, uint16_t value_b, uint16_t value_c, const char* dialled,
                                uint32_t word1, uint32_t word2) {
    // Only the low byte of word1 and word2 is passed on, so 0x0100 arrives as 0.
    return TRKAPP_RequestText(reinterpret_cast<const uint8_t*>(text), length, address, flags, value_a, value_b,
                              value_c, dialled, static_cast<uint8_t>(word1), static_cast<uint8_t>(word2));
}

// The pointer refers to this function's own copy of the address and is good only until it returns.
uint32_t TRKAPP_StartPlainCall(TRK_PackedAddress address) { return TRKAPP_RequestCallTo(&address); }

uint32_t TRKAPP_StartEmergencyCall(TRKAPP_CallRequest* request, uint32_t) {
    return TRKAPP_RequestPriorityVoiceCall(request);
}

uint32_t TRKAPP_SendStatusMessage(TRKAPP_CallRequest* request, uint32_t arg) {
    // Any non-zero argument is reduced to 1.
    return TRKAPP_RequestStatus(request, arg != 0 ? 1 : 0);
}

uint32_t TRKAPP_StartTerminalInclude(TRKAPP_CallRequest* request) { return TRKAPP_RequestDialledCall(request); }

// Refuses every request without reading it.
uint32_t TRKAPP_StartListSelection(TRKAPP_CallRequest*) { return TRKAPP_REQ_NOT_POSSIBLE; }

// ---- answers of the dial grammar

uint16_t TRKAPP_ConvertFlags(uint16_t flags) {
    // The emergency bit replaces the option bits with 8; otherwise the masked option bits move up
    // one place, so 2 becomes 4.
    uint16_t out = (flags & TRKAPP_REQF_EMERGENCY) != 0
                       ? 8
                       : static_cast<uint16_t>((flags & TRKAPP_REQF_OPTION_MASK) * 2);
    // Broadcast and group are added in either case: option bits 2 with group give 0x24, emergency
    // with both gives 0x38.
    if ((flags & TRKAPP_REQF_BROADCAST) != 0) out |= 0x10;
    if ((flags & TRKAPP_REQF_GROUP) != 0) out |= 0x20;
    return out;
}

bool TRKAPP_FindDialEntry(const char* text, uint16_t* index) { return TRKAPP_FindGroupByName(text, index); }

uint8_t TRKAPP_IsConditionFormAllowed(void) { return TRKAPP_IsOption807() ? 1 : 0; }

uint8_t TRKAPP_GetListStateMask(void) { return static_cast<uint8_t>(TRKAPP_GetCallStateMask()); }

uint8_t TRKAPP_GetDialListEntryLength(uint32_t n, uint32_t* handle) {
    uint16_t entry = 0;
    *handle = 0;
    // The handle was cleared first, so a failed lookup returns length 0 and leaves no stale
    // handle.
    if (!TRKAPP_FindSelectionGroupEntry(n, &entry)) return 0;
    *handle = entry;
    return TRKAPP_GetGroupNameLength(entry);
}

bool TRKAPP_ReadDialListEntry(uint32_t handle, char* buf, uint32_t size) {
    if (buf == nullptr || size == 0) return false;
    // The handle is the 16-bit group entry number from TRKAPP_GetDialListEntryLength, so the cast
    // loses nothing. The true below says only that the buffer was usable, not that a name was
    // found.
    TRKAPP_ReadGroupName(static_cast<uint16_t>(handle), buf, size);
    return true;
}

uint16_t TRKAPP_GetMaxTextLength(void) {
    const TRKAPP_OptionsRecord* o = TRKAPP_GetOptionsRecord();
    // Whether texts may be sent at all is the dial form's own permission
    // check (0x017D00); this is only the provider's size.
    return static_cast<uint16_t>(
        TRKAPP_TextCharacterLimit(1, o->textSizeUnit, o->maxTextSize, TRKAPP_GetTextCodingIndex()));
}

bool TRKAPP_IsStatusListed(uint8_t status) {
    uint16_t entry = 0;
    // The entry number is needed only for the call and is dropped; the answer is whether a preset
    // exists.
    return TRKAPP_FindPresetEntry(status, &entry);
}

bool TRKAPP_IsStatusBarred(uint8_t status) { return !TRKAPP_IsPresetEnabled(status); }

bool TRKAPP_IsStatusReserved(const uint8_t* status) { return TRKAPP_IsReservedStatus(*status) != 0; }

bool TRKAPP_IsSelectorKnown(uint16_t value) { return TRKAPP_IsInServiceRange(value); }

bool TRKAPP_IsServiceSettingAvailable(void) { return TRKAPP_IsRestrictionClear(1) != 0; }

bool TRKAPP_IsLocalFunctionAllowed(void) { return true; }

uint8_t TRKAPP_IsFunction29Blocked(void) { return 0; }

void TRKAPP_ShowDialFailure(void) { Shown(TRKAPP_SHOWN_DIAL_FAILURE); }

void TRKAPP_ShowPlanStateFunction(uint32_t) { Shown(TRKAPP_SHOWN_PLAN_STATE); }

// Counted as the same display as TRKAPP_ShowPlanStateFunction, so the tests cannot tell the two
// apart; the value is not recorded.
void TRKAPP_ShowPlanStateDisplay(uint32_t value) { TRKAPP_ShowPlanStateFunction(value); }

void TRKAPP_ShowIdleDisplay(void) { Shown(TRKAPP_SHOWN_IDLE); }

uint32_t TRKAPP_DisplaysShownForTest(uint32_t* last) {
    if (last != nullptr) *last = g_shown.last;
    return g_shown.count;
}

void TRKAPP_ServicesResetForTest(void) { g_shown = ShownDisplays{}; }

}  // extern "C"
