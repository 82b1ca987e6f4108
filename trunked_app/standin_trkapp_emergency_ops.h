// Stand-in until the trunked-mode application's core and its call
// procedures are built: the operations emergency mode calls. The preset dial
// list keeps its dial text slots (slot 0 the configured text 0x018100, slot 1
// "*9#", slots 2 and 3 empty); the transmit operation is registered by the
// stand-in itself and records each request; the other operations are
// recorded in the stand-ins' call log and answer what a test has set
// (false until then). "PERS task".
#pragma once

#include <cstdint>

#include "trunked_app/trkapp_config_access.h"

// The call procedure's transmit operation: start (0) or stop (1).
typedef void TRKAPP_TransmitOperation(uint32_t stop);

// What the recorded operations answer (all false at the reset).
struct TRKAPP_EmergencyOpsAnswers {
    bool announcement_option;  // TRKAPP_IsAnnouncementOptionSet
    bool call_procedure_busy;  // TRKAPP_IsCallProcedureBusy
    bool cancel_phase1;        // TRKAPP_CancelPhase1
    bool cancel_queued;        // TRKAPP_CancelQueuedCall
};

extern "C" {
// ---- the preset dial list (its slots: trkapp_config_access.h)
// The preset dial entry has a dial string.
bool TRKAPP_IsPresetEntryValid(uint32_t index);

// ---- the call procedure
// Asks the registered operation to start (*stop 0) or stop (*stop 1)
// transmitting; false only when no operation is registered.
bool TRKAPP_RequestTransmit(const uint32_t* stop);
void TRKAPP_RegisterTransmitOperation(TRKAPP_TransmitOperation* operation);
bool TRKAPP_IsCallProcedureBusy(void);
bool TRKAPP_CancelPhase1(uint32_t* arg);
bool TRKAPP_CancelQueuedCall(void);
// A result notice (23: emergency ended while idle).
void TRKAPP_PostResultNotice(const uint32_t* code);
// The emergency announcement modes apply.
bool TRKAPP_IsAnnouncementOptionSet(void);
// Told the result of clearing the mode bits.
void TRKAPP_OnModeBitsCleared(uint32_t value);
// The application's handler of a session call's result value.
void TRKAPP_HandleCallResult(uint32_t value);

// ---- tests
void TRKAPP_SetEmergencyOpsForTest(const TRKAPP_EmergencyOpsAnswers* answers);
// Replaces a slot's text (null: empty) after loading the slots.
void TRKAPP_SetDialTextForTest(uint32_t index, const char* text);
// Transmit requests the stand-in's own operation saw; the last one (0
// start, 1 stop).
uint32_t TRKAPP_TransmitRequestsForTest(uint32_t* last);
// Forgets the slots and the answers; the stand-in's recording transmit
// operation is registered again.
void TRKAPP_OpsEmergencyResetForTest(void);
}
