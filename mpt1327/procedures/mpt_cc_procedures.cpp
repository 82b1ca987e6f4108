// Placeholder bodies: each entry records its call until the module is built.
#include "mpt1327/procedures/mpt_cc_procedures.h"

#include "system/util_standin_log.h"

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

MPT_UnpackedAddress MPT_GetAhyqSender(void) {
    STANDIN_Call("MPT_GetAhyqSender", nullptr);
    return {};
}

void MPT_AnswerStatusMessage(uint32_t individual, uint32_t r) {
    STANDIN_Call("MPT_AnswerStatusMessage", nullptr, static_cast<uint32_t>(individual), static_cast<uint32_t>(r));
}

uint32_t MPT_IsProcTimerARunning(void) {
    STANDIN_Call("MPT_IsProcTimerARunning", nullptr);
    return {};
}

void MPT_StartGtcDwell(void) {
    STANDIN_Call("MPT_StartGtcDwell", nullptr);
}

void MPT_StartDwellTimer(uint32_t seconds) {
    STANDIN_Call("MPT_StartDwellTimer", nullptr, static_cast<uint32_t>(seconds));
}

void MPT_OnDwellTimer(void) {
    STANDIN_Call("MPT_OnDwellTimer", nullptr);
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

const MPT_DwellRecord* MPT_GetDwellRecord(void) {
    STANDIN_Call("MPT_GetDwellRecord", nullptr);
    return {};
}

uint32_t MPT_GetLastHeadResult(void) {
    STANDIN_Call("MPT_GetLastHeadResult", nullptr);
    return {};
}

}
