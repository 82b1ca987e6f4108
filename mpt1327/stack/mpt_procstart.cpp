// Placeholder bodies; the module is being built.
#include "mpt1327/stack/mpt_procstart.h"

extern "C" {
void MPT_StartProcedures(const MPT_StartBlock* block) {
    (void)block;
}

void MPT_RequestStop(uint32_t kind) {
    (void)kind;
}

void MPT_StopStage1(uint32_t kind) {
    (void)kind;
}

void MPT_StopStage2(void) {
}

void MPT_PostStopStage2(uint8_t argument) {
    (void)argument;
}

uint32_t MPT_GetCallState(void) {
    return {};
}

void MPT_SetCallState(uint32_t state) {
    (void)state;
}

void MPT_EndCall(uint16_t reason) {
    (void)reason;
}

void MPT_ResetProcedures(void) {
}

void MPT_HandleCommonMessage(OS_Message* msg) {
    (void)msg;
}

void MPT_RearmReceiver(void) {
}

void MPT_StartCodewordCountdown(uint8_t n) {
    (void)n;
}

void MPT_StopCodewordCountdown(void) {
}

void MPT_CodewordCountdownStep(void) {
}

uint32_t MPT_IsCodewordCountEven(void) {
    return {};
}

uint32_t MPT_IsCodewordCountOdd(void) {
    return {};
}

uint32_t MPT_HasCarrier(void) {
    return {};
}

void MPT_SetModemCarrier(uint8_t on) {
    (void)on;
}

uint32_t MPT_LastTuneFailed(void) {
    return {};
}

uint8_t MPT_GetTuneOutcome(void) {
    return {};
}

void MPT_SetTuneOutcome(uint8_t mark) {
    (void)mark;
}

uint8_t MPT_GetTransactionFlags(void) {
    return {};
}

void MPT_SetTransactionFlags(uint8_t flags) {
    (void)flags;
}

void MPT_ClearShortDataReception(void) {
}

void MPT_DeleteProcTimers(void) {
}

void MPT_ResetStartState(void) {
}
}
