// Placeholder bodies: each entry records its call until the module is built.
#include "mpt1327/procedures/mpt_protocol_ops.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_category_allowed = 1;
uint16_t g_sample_code = 0;
}  // namespace

extern "C" {
void MPT_SetCategoryAllowedForTest(uint32_t answer) { g_category_allowed = answer; }
void MPT_SetSampleSystemCodeForTest(uint16_t code) { g_sample_code = code; }

void MPT_OpSampleChannelLevel(const TRK_ChannelPair* pair) {
    STANDIN_Call("MPT_OpSampleChannelLevel", nullptr);
    (void)pair;
}

void MPT_OpSampleChannelSync(const TRK_ChannelPair* pair) {
    STANDIN_Call("MPT_OpSampleChannelSync", nullptr);
    (void)pair;
}

void MPT_OpSampleChannelSystem(const TRK_ChannelPair* pair) {
    STANDIN_Call("MPT_OpSampleChannelSystem", nullptr);
    (void)pair;
}

TRK_ChannelClass MPT_OpClassifyChannel(uint16_t code) {
    STANDIN_Call("MPT_OpClassifyChannel", nullptr, static_cast<uint32_t>(code));
    return {};
}

uint32_t MPT_OpChannelHasSlot(uint16_t code) {
    STANDIN_Call("MPT_OpChannelHasSlot", nullptr, static_cast<uint32_t>(code));
    return {};
}

uint32_t MPT_OpResponseTimeMs(uint32_t kind, uint32_t n) {
    STANDIN_Call("MPT_OpResponseTimeMs", nullptr, static_cast<uint32_t>(kind), static_cast<uint32_t>(n));
    return {};
}

uint32_t MPT_OpCompareChannels(uint32_t a, uint32_t b) {
    STANDIN_Call("MPT_OpCompareChannels", nullptr, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    return {};
}

uint32_t MPT_OpSpare8(void) {
    STANDIN_Call("MPT_OpSpare8", nullptr);
    return {};
}

void MPT_OpOnStopRequested(void) {
    STANDIN_Call("MPT_OpOnStopRequested", nullptr);
}

void MPT_OpSuspendBackgroundHunt(void) {
    STANDIN_Call("MPT_OpSuspendBackgroundHunt", nullptr);
}

void MPT_OpAbortRegistration(void) {
    STANDIN_Call("MPT_OpAbortRegistration", nullptr);
}

void MPT_OpResumeBackgroundHunt(void) {
    STANDIN_Call("MPT_OpResumeBackgroundHunt", nullptr);
}

void MPT_OpEnableCcProcedures(void) {
    STANDIN_Call("MPT_OpEnableCcProcedures", nullptr);
}

void MPT_OpDisableCcProcedures(void) {
    STANDIN_Call("MPT_OpDisableCcProcedures", nullptr);
}

void MPT_OpSpare15(TRK_ChannelWord channel, uint32_t arg2, uint32_t arg3, uint32_t arg4, uint32_t mode, uint32_t arg6, TRK_ChannelCheckCallback* callback) {
    STANDIN_Call("MPT_OpSpare15", nullptr, static_cast<uint32_t>(channel), static_cast<uint32_t>(arg2));
    (void)callback;
    (void)arg3;
    (void)arg4;
    (void)mode;
    (void)arg6;
}

uint32_t MPT_OpProtocolQuery(void) {
    STANDIN_Call("MPT_OpProtocolQuery", nullptr);
    return {};
}

void MPT_OpStartRegistration(uint32_t kind, uint32_t value, TRK_RegistrationDoneCallback* done) {
    STANDIN_Call("MPT_OpStartRegistration", nullptr, static_cast<uint32_t>(kind), static_cast<uint32_t>(value));
    (void)done;
}

uint32_t MPT_OpSpare18(uint32_t flag) {
    STANDIN_Call("MPT_OpSpare18", nullptr, static_cast<uint32_t>(flag));
    return {};
}

void MPT_OpEnterService(void) {
    STANDIN_Call("MPT_OpEnterService", nullptr);
}

void MPT_RunSampleLevel(void* payload) {
    STANDIN_Call("MPT_RunSampleLevel", nullptr);
    (void)payload;
}

void MPT_RunSampleSync(void* payload) {
    STANDIN_Call("MPT_RunSampleSync", nullptr);
    (void)payload;
}

void MPT_RunSampleSystem(void* payload) {
    STANDIN_Call("MPT_RunSampleSystem", nullptr);
    (void)payload;
}

void MPT_RunSuspendBackgroundHunt(void* payload) {
    STANDIN_Call("MPT_RunSuspendBackgroundHunt", nullptr);
    (void)payload;
}

void MPT_RunResumeBackgroundHunt(void* payload) {
    STANDIN_Call("MPT_RunResumeBackgroundHunt", nullptr);
    (void)payload;
}

void MPT_RunRegistrationRequest(void* payload) {
    STANDIN_Call("MPT_RunRegistrationRequest", nullptr);
    (void)payload;
}

void MPT_RunStopRegistration(void* payload) {
    STANDIN_Call("MPT_RunStopRegistration", nullptr);
    (void)payload;
}

void MPT_RunCcProceduresOn(void* payload) {
    STANDIN_Call("MPT_RunCcProceduresOn", nullptr);
    (void)payload;
}

void MPT_RunCcProceduresOff(void* payload) {
    STANDIN_Call("MPT_RunCcProceduresOff", nullptr);
    (void)payload;
}

void MPT_RunLevelCheck(void* payload) {
    STANDIN_Call("MPT_RunLevelCheck", nullptr);
    (void)payload;
}

void MPT_RunNothing(void* payload) {
    STANDIN_Call("MPT_RunNothing", nullptr);
    (void)payload;
}

void MPT_StartSample(const TRK_ChannelPair* pair, uint8_t level, uint8_t identity, uint8_t reception) {
    STANDIN_Call("MPT_StartSample", nullptr, static_cast<uint32_t>(level), static_cast<uint32_t>(identity));
    (void)pair;
    (void)reception;
}

uint32_t MPT_ClassifyChannelState(const OS_Message* msg) {
    STANDIN_Call("MPT_ClassifyChannelState", msg);
    return {};
}

void MPT_FilterSampleMessage(OS_Message* msg) {
    STANDIN_Call("MPT_FilterSampleMessage", msg);
}

void MPT_StartSampleIdentityCheck(void) {
    STANDIN_Call("MPT_StartSampleIdentityCheck", nullptr);
}

void MPT_OnSampleIdentityResult(const TRK_ChannelClass* result) {
    STANDIN_Call("MPT_OnSampleIdentityResult", nullptr);
    (void)result;
}

void MPT_OnSampleReceptionResult(uint32_t result) {
    STANDIN_Call("MPT_OnSampleReceptionResult", nullptr, static_cast<uint32_t>(result));
}

void MPT_FinishSample(void) {
    STANDIN_Call("MPT_FinishSample", nullptr);
}

const MPT_SampleRecord* MPT_GetSampleRecord(void) {
    STANDIN_Call("MPT_GetSampleRecord", nullptr);
    return {};
}

uint16_t MPT_GetSampleSystemCode(void) {
    STANDIN_Call("MPT_GetSampleSystemCode", nullptr);
    return g_sample_code;
}

void MPT_StartLevelCheck(const MPT_LevelCheckPayload* payload) {
    STANDIN_Call("MPT_StartLevelCheck", nullptr);
    (void)payload;
}

void MPT_OnLevelCheckMessage(OS_Message* msg) {
    STANDIN_Call("MPT_OnLevelCheckMessage", msg);
}

uint8_t MPT_GetBackgroundHuntMark(void) {
    STANDIN_Call("MPT_GetBackgroundHuntMark", nullptr);
    return {};
}

void MPT_SetCcProceduresOn(void) {
    STANDIN_Call("MPT_SetCcProceduresOn", nullptr);
}

void MPT_SetCcProceduresOff(void) {
    STANDIN_Call("MPT_SetCcProceduresOff", nullptr);
}

uint32_t MPT_IsSystemAcceptable(uint16_t code) {
    STANDIN_Call("MPT_IsSystemAcceptable", nullptr, static_cast<uint32_t>(code));
    return {};
}

uint32_t MPT_IsCategoryAllowed(uint16_t code) {
    STANDIN_Call("MPT_IsCategoryAllowed", nullptr, code);
    return g_category_allowed;
}

uint16_t MPT_ExtractSystemField(uint16_t code, uint8_t length) {
    STANDIN_Call("MPT_ExtractSystemField", nullptr, static_cast<uint32_t>(code), static_cast<uint32_t>(length));
    return {};
}

void MPT_SplitSystemCode(uint16_t code, uint16_t fields[3]) {
    STANDIN_Call("MPT_SplitSystemCode", nullptr, code);
    fields[0] = fields[1] = fields[2] = 0;
}

uint32_t MPT_IsForeignRegionalCode(uint16_t code) {
    STANDIN_Call("MPT_IsForeignRegionalCode", nullptr, static_cast<uint32_t>(code));
    return {};
}

void MPT_StartProtocolOps(void) {
    STANDIN_Call("MPT_StartProtocolOps", nullptr);
}

void MPT_ResetProtocolOps(void) {
    STANDIN_Call("MPT_ResetProtocolOps", nullptr);
}

}
