// Stand-in until the MPT1327 procedure modules are built: recording entries (see the header).
#include "mpt1327/procedures/standin_procedures.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_category_allowed = 1;
uint32_t g_registered_area = 1;
uint16_t g_sample_code = 0;
}  // namespace

extern "C" {
void MPT_GtcProcedure(void) {
    STANDIN_Call("MPT_GtcProcedure", nullptr);
}

void MPT_AlohaProcedure(void) {
    STANDIN_Call("MPT_AlohaProcedure", nullptr);
}

void MPT_AhyProcedure(void) {
    STANDIN_Call("MPT_AhyProcedure", nullptr);
}

void MPT_AhykProcedure(void) {
    STANDIN_Call("MPT_AhykProcedure", nullptr);
}

void MPT_AhylProcedure(void) {
    STANDIN_Call("MPT_AhylProcedure", nullptr);
}

void MPT_AhyqProcedure(void) {
    STANDIN_Call("MPT_AhyqProcedure", nullptr);
}

void MPT_AhycProcedure(void) {
    STANDIN_Call("MPT_AhycProcedure", nullptr);
}

void MPT_MoveProcedure(void) {
    STANDIN_Call("MPT_MoveProcedure", nullptr);
}

void MPT_HeadProcedure(void) {
    STANDIN_Call("MPT_HeadProcedure", nullptr);
}

void MPT_ClearDwell(void) {
    STANDIN_Call("MPT_ClearDwell", nullptr);
}

void MPT_DeleteDwellTimer(void) {
    STANDIN_Call("MPT_DeleteDwellTimer", nullptr);
}

void MPT_ResetDwell(void) {
    STANDIN_Call("MPT_ResetDwell", nullptr);
}

void MPT_IdleOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_IdleOnMessage", msg);
}

void MPT_IncomingOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_IncomingOnMessage", msg);
}

void MPT_OutgoingOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_OutgoingOnMessage", msg);
}

void MPT_PayloadOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_PayloadOnMessage", msg);
}

void MPT_AbortIncomingCall(void) {
    STANDIN_Call("MPT_AbortIncomingCall", nullptr);
}

void MPT_AbortOutgoingCall(void) {
    STANDIN_Call("MPT_AbortOutgoingCall", nullptr);
}

void MPT_StopPayload(void) {
    STANDIN_Call("MPT_StopPayload", nullptr);
}

void MPT_EndPayloadCall(void) {
    STANDIN_Call("MPT_EndPayloadCall", nullptr);
}

void MPT_RestoreHuntSlotCount(void) {
    STANDIN_Call("MPT_RestoreHuntSlotCount", nullptr);
}

void MPT_ResetPayloadStart(void) {
    STANDIN_Call("MPT_ResetPayloadStart", nullptr);
}

void MPT_ResetIdle(void) {
    STANDIN_Call("MPT_ResetIdle", nullptr);
}

void MPT_ResetIncomingCall(void) {
    STANDIN_Call("MPT_ResetIncomingCall", nullptr);
}

void MPT_ResetOutgoingCall(void) {
    STANDIN_Call("MPT_ResetOutgoingCall", nullptr);
}

void MPT_FilterSampleMessage(OS_Message* msg) {
    STANDIN_Call("MPT_FilterSampleMessage", msg);
}

void MPT_OnLevelCheckMessage(OS_Message* msg) {
    STANDIN_Call("MPT_OnLevelCheckMessage", msg);
}

void MPT_StartProtocolOps(void) {
    STANDIN_Call("MPT_StartProtocolOps", nullptr);
}

void MPT_ResetProtocolOps(void) {
    STANDIN_Call("MPT_ResetProtocolOps", nullptr);
}

uint32_t MPT_IsCategoryAllowed(uint16_t code) {
    STANDIN_Call("MPT_IsCategoryAllowed", nullptr, code);
    return g_category_allowed;
}

uint16_t MPT_GetSampleSystemCode(void) {
    STANDIN_Call("MPT_GetSampleSystemCode", nullptr);
    return g_sample_code;
}

void MPT_RegistrationTick(void) {
    STANDIN_Call("MPT_RegistrationTick", nullptr);
}

void MPT_InitRegistrationState(uint32_t value) {
    STANDIN_Call("MPT_InitRegistrationState", nullptr, value);
}

uint32_t MPT_IsRegisteredArea(uint16_t area) {
    STANDIN_Call("MPT_IsRegisteredArea", nullptr, area);
    return g_registered_area;
}

void MPT_RequestRegistration(uint32_t kind, uint16_t code) {
    STANDIN_Call("MPT_RequestRegistration", nullptr, kind, code);
}

void MPT_RegistrationOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_RegistrationOnMessage", msg);
}

void MPT_SetRememberedAreas(uint8_t n) {
    STANDIN_Call("MPT_SetRememberedAreas", nullptr, n);
}

void MPT_OnRegistrationParameters(uint16_t area, uint16_t second, uint32_t kind) {
    STANDIN_Call("MPT_OnRegistrationParameters", nullptr, area, second);
    (void)kind;
}

void MPT_StartRegistrationModule(uint32_t fresh, uint32_t keep) {
    STANDIN_Call("MPT_StartRegistrationModule", nullptr, fresh, keep);
}

void MPT_StopRegistrationModule(void) {
    STANDIN_Call("MPT_StopRegistrationModule", nullptr);
}

void MPT_ResetRegistration(void) {
    STANDIN_Call("MPT_ResetRegistration", nullptr);
}

void MPT_ResetShortData(void) {
    STANDIN_Call("MPT_ResetShortData", nullptr);
}

void MPT_ResetStandardData(void) {
    STANDIN_Call("MPT_ResetStandardData", nullptr);
}

void MPT_ResetPayload(void) {
    STANDIN_Call("MPT_ResetPayload", nullptr);
}

void MPT_ResetRequestEntry(void) {
    STANDIN_Call("MPT_ResetRequestEntry", nullptr);
}
void MPT_SetCategoryAllowedForTest(uint32_t answer) { g_category_allowed = answer; }
void MPT_SetRegisteredAreaForTest(uint32_t answer) { g_registered_area = answer; }
void MPT_SetSampleSystemCodeForTest(uint16_t code) { g_sample_code = code; }
// added for dispatch
void MPT_SplitSystemCode(uint16_t code, uint16_t fields[3]) {
    STANDIN_Call("MPT_SplitSystemCode", nullptr, code);
    fields[0] = fields[1] = fields[2] = 0;
}
}
