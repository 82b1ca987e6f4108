// Stand-in: the operations emergency mode calls, recorded, answering what a
// test has set; the preset dial list's text slots.
#include "trunked_app/standin_trkapp_emergency_ops.h"

#include <cstring>

#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/util_standin_log.h"

namespace {

constexpr DB_ParamId kDialText = 0x018100;
constexpr DB_ParamId kProfileKey = 0x018108;
constexpr uint16_t kNoEntry = 0xFFFF;

void RecordTransmit(uint32_t stop);

struct State {
    char slots[TRKAPP_DIAL_TEXT_SLOTS][TRKAPP_DIAL_TEXT_BYTES];
    bool loaded;
    TRKAPP_EmergencyOpsAnswers answers;
    TRKAPP_TransmitOperation* transmit;
    uint32_t transmit_requests;
    uint32_t last_transmit;
};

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

uint32_t Slot(uint32_t index) { return index < TRKAPP_DIAL_TEXT_SLOTS ? index : TRKAPP_DIAL_TEXT_SLOTS - 1; }

void EnsureLoaded() {
    if (!g.loaded) TRKAPP_LoadDialTexts();
}

}  // namespace

extern "C" {

void TRKAPP_LoadDialTexts(void) {
    std::memset(g.slots, 0, sizeof g.slots);
    if (DB_IsLoaded(1)) {
        const uint16_t entry = DB_FindEntryForSelection(kProfileKey, 0);
        if (entry != kNoEntry && DB_ParamExists(nullptr, kDialText, entry)) {
            const uint32_t n = DB_ReadBytes(nullptr, kDialText, entry, TRKAPP_DIAL_TEXT_BYTES - 1, 0,
                                            reinterpret_cast<uint8_t*>(g.slots[0]), 0);
            g.slots[0][n < TRKAPP_DIAL_TEXT_BYTES ? n : TRKAPP_DIAL_TEXT_BYTES - 1] = '\0';
        }
    }
    std::strcpy(g.slots[1], "*9#");
    g.loaded = true;
}

bool TRKAPP_HasDialText(uint32_t index) {
    EnsureLoaded();
    return g.slots[Slot(index)][0] != '\0';
}

const char* TRKAPP_GetDialText(uint32_t index) {
    EnsureLoaded();
    return g.slots[Slot(index)];
}

bool TRKAPP_IsPresetEntryValid(uint32_t index) { return TRKAPP_HasDialText(index); }

bool TRKAPP_RequestTransmit(const uint32_t* stop) {
    STANDIN_Call("TRKAPP_RequestTransmit", nullptr, *stop, g.transmit != nullptr ? 1 : 0);
    if (g.transmit == nullptr) return false;
    g.transmit(*stop);
    return true;
}

void TRKAPP_RegisterTransmitOperation(TRKAPP_TransmitOperation* operation) { g.transmit = operation; }

bool TRKAPP_IsCallProcedureBusy(void) { return g.answers.call_procedure_busy; }

bool TRKAPP_CancelPhase1(uint32_t* arg) {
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

void TRKAPP_SetEmergencyOpsForTest(const TRKAPP_EmergencyOpsAnswers* answers) { g.answers = *answers; }

void TRKAPP_SetDialTextForTest(uint32_t index, const char* text) {
    EnsureLoaded();
    char* slot = g.slots[Slot(index)];
    std::memset(slot, 0, TRKAPP_DIAL_TEXT_BYTES);
    if (text != nullptr) std::strncpy(slot, text, TRKAPP_DIAL_TEXT_BYTES - 1);
}

uint32_t TRKAPP_TransmitRequestsForTest(uint32_t* last) {
    if (last != nullptr) *last = g.last_transmit;
    return g.transmit_requests;
}

void TRKAPP_OpsEmergencyResetForTest(void) { g = Initial(); }
}
