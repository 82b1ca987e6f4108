// Placeholder bodies: each entry records its call until the module is built.
#include "mpt1327/procedures/mpt_registration.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_registered_area = 1;
}  // namespace

extern "C" {
void MPT_SetRegisteredAreaForTest(uint32_t answer) { g_registered_area = answer; }

void MPT_StartRegistration(uint32_t kind, uint16_t code, TRK_RegistrationDoneCallback* done) {
    STANDIN_Call("MPT_StartRegistration", nullptr, static_cast<uint32_t>(kind), static_cast<uint32_t>(code));
    (void)done;
}

void MPT_RequestRegistration(uint32_t kind, uint16_t code) {
    STANDIN_Call("MPT_RequestRegistration", nullptr, static_cast<uint32_t>(kind), static_cast<uint32_t>(code));
}

void MPT_StopRegistration(void) {
    STANDIN_Call("MPT_StopRegistration", nullptr);
}

void MPT_RegistrationOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_RegistrationOnMessage", msg);
}

void MPT_RegistrationTick(void) {
    STANDIN_Call("MPT_RegistrationTick", nullptr);
}

void MPT_InitRegistrationState(uint32_t value) {
    STANDIN_Call("MPT_InitRegistrationState", nullptr, static_cast<uint32_t>(value));
}

void MPT_StartRegistrationModule(uint32_t fresh, uint32_t keep) {
    STANDIN_Call("MPT_StartRegistrationModule", nullptr, static_cast<uint32_t>(fresh), static_cast<uint32_t>(keep));
}

void MPT_StopRegistrationModule(void) {
    STANDIN_Call("MPT_StopRegistrationModule", nullptr);
}

void MPT_ResetRegistration(void) {
    STANDIN_Call("MPT_ResetRegistration", nullptr);
}

void MPT_SetRememberedAreas(uint8_t n) {
    STANDIN_Call("MPT_SetRememberedAreas", nullptr, static_cast<uint32_t>(n));
}

void MPT_OnRegistrationParameters(uint16_t area, uint16_t second, uint32_t kind) {
    STANDIN_Call("MPT_OnRegistrationParameters", nullptr, static_cast<uint32_t>(area), static_cast<uint32_t>(second));
    (void)kind;
}

void MPT_ForgetArea(uint16_t area) {
    STANDIN_Call("MPT_ForgetArea", nullptr, static_cast<uint32_t>(area));
}

void MPT_PushCurrentPair(void) {
    STANDIN_Call("MPT_PushCurrentPair", nullptr);
}

void MPT_MarkAreaPending(uint16_t area) {
    STANDIN_Call("MPT_MarkAreaPending", nullptr, static_cast<uint32_t>(area));
}

uint32_t MPT_IsPairPendingFor(uint16_t area) {
    STANDIN_Call("MPT_IsPairPendingFor", nullptr, static_cast<uint32_t>(area));
    return {};
}

void MPT_ChangeArea(uint16_t area) {
    STANDIN_Call("MPT_ChangeArea", nullptr, static_cast<uint32_t>(area));
}

void MPT_SetConfirmedArea(uint16_t area) {
    STANDIN_Call("MPT_SetConfirmedArea", nullptr, static_cast<uint32_t>(area));
}

uint32_t MPT_IsRegisteredArea(uint16_t area) {
    STANDIN_Call("MPT_IsRegisteredArea", nullptr, area);
    return g_registered_area;
}

uint32_t MPT_IsRefusedSystem(uint16_t area) {
    STANDIN_Call("MPT_IsRefusedSystem", nullptr, static_cast<uint32_t>(area));
    return {};
}

uint16_t MPT_GetRegistrationArea(void) {
    STANDIN_Call("MPT_GetRegistrationArea", nullptr);
    return {};
}

void MPT_ReportRegistration(uint32_t result) {
    STANDIN_Call("MPT_ReportRegistration", nullptr, static_cast<uint32_t>(result));
}

uint32_t MPT_GetLastRegistrationResult(void) {
    STANDIN_Call("MPT_GetLastRegistrationResult", nullptr);
    return {};
}

}
