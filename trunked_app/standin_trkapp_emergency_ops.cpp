// Stand-in: the operations emergency mode calls, recorded, answering what a
// test has set (the preset dial list's text slots are the configuration
// accessors').
#include "trunked_app/standin_trkapp_emergency_ops.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

// Gives emergency mode its operations from one State: the set answers, the transmit counters and
// the registered transmit pointer. A transmit request goes through that pointer, which starts as
// RecordTransmit, so the counters move only while that operation is registered. Dial texts are not
// held here but passed to the configuration accessors, which the reset clears as well.
void RecordTransmit(uint32_t stop);

struct State {
    TRKAPP_EmergencyOpsAnswers answers;
    TRKAPP_TransmitOperation* transmit;
    uint32_t transmit_requests;
    uint32_t last_transmit;
};

// A plain State{} would leave transmit null and make every transmit request answer false, so both
// start-up and the reset build the state here.
State Initial() {
    State s{};
    s.transmit = &RecordTransmit;
    return s;
}

State g = Initial();

void RecordTransmit(uint32_t stop) {
    ++g.transmit_requests;
    g.last_transmit = stop;
    STANDIN_Call("TRKAPP_TransmitOperation", nullptr, stop);
}

}  // namespace

extern "C" {

bool TRKAPP_IsPresetEntryValid(uint32_t index) { return TRKAPP_HasDialText(index); }

bool TRKAPP_RequestTransmit(const uint32_t* stop) {
    // Logged before the null test, so a refused request shows up too, with 0 as its second value.
    STANDIN_Call("TRKAPP_RequestTransmit", nullptr, *stop, g.transmit != nullptr ? 1 : 0);
    if (g.transmit == nullptr) return false;
    g.transmit(*stop);
    return true;
}

void TRKAPP_RegisterTransmitOperation(TRKAPP_TransmitOperation* operation) { g.transmit = operation; }

bool TRKAPP_IsCallProcedureBusy(void) { return g.answers.call_procedure_busy; }

bool TRKAPP_CancelPhase1(uint32_t* arg) {
    // A null arg is logged as 0, just like a pointer to 0; *arg is only read.
    STANDIN_Call("TRKAPP_CancelPhase1", nullptr, arg != nullptr ? *arg : 0);
    return g.answers.cancel_phase1;
}

bool TRKAPP_CancelQueuedCall(void) {
    STANDIN_Call("TRKAPP_CancelQueuedCall", nullptr);
    return g.answers.cancel_queued;
}

void TRKAPP_PostResultNotice(const uint32_t* code) { STANDIN_Call("TRKAPP_PostResultNotice", nullptr, *code); }

bool TRKAPP_IsAnnouncementOptionSet(void) { return g.answers.announcement_option; }

void TRKAPP_OnModeBitsCleared(uint32_t value) { STANDIN_Call("TRKAPP_OnModeBitsCleared", nullptr, value); }

void TRKAPP_HandleCallResult(uint32_t value) { STANDIN_Call("TRKAPP_HandleCallResult", nullptr, value); }

// Copies the whole set, so all four answers are replaced at once.
void TRKAPP_SetEmergencyOpsForTest(const TRKAPP_EmergencyOpsAnswers* answers) { g.answers = *answers; }

void TRKAPP_SetDialTextForTest(uint32_t index, const char* text) { TRKAPP_SetDialTextSlotForTest(index, text); }

uint32_t TRKAPP_TransmitRequestsForTest(uint32_t* last) {
    if (last != nullptr) *last = g.last_transmit;
    return g.transmit_requests;
}

void TRKAPP_OpsEmergencyResetForTest(void) {
    g = Initial();
    TRKAPP_ConfigAccessResetForTest();
}
}
