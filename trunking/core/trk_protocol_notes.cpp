#include "trunking/core/trk_protocol_notes.h"

#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_error_check.h"

#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"

namespace {

struct Notes {
    uint32_t handoff = TRK_HANDOFF_NONE;
    bool aloha_option = false;
    bool move_option = false;
    uint32_t link_code = 0;
    uint32_t link_flag = 0;
    bool running = false;
    TRK_CallRecord call{};
    uint8_t loss_marker = 0;
};

Notes g;

}  // namespace

extern "C" {

void TRK_CheckHandOff(uint16_t value) {
    g.handoff = value;
    TRK_CheckSystemCode(value);
}

void TRK_ClearHandOff(void) { g.handoff = TRK_HANDOFF_NONE; }
uint32_t TRK_GetHandOffValue(void) { return g.handoff; }

void TRK_SetAlohaOption(bool on) { g.aloha_option = on; }
bool TRK_GetAlohaOption(void) { return g.aloha_option; }
void TRK_SetMoveOption(bool on) { g.move_option = on; }
bool TRK_GetMoveOption(void) { return g.move_option; }

// A DMR Tier III burst on the control channel, good (2) or bad (1), is one
// sample of the windowed error check in service, as an MPT1327 codeword is:
// without them the check would time out on a channel that is heard well.
void TRK_NoteLinkCode(uint32_t code) {
    g.link_code = code;
    if (code == 1 || code == 2) TRK_ErrorCheckSample(code);
}
void TRK_NoteLinkFlag(uint32_t flag) { g.link_flag = flag; }
uint32_t TRK_GetLinkCode(void) { return g.link_code; }
uint32_t TRK_GetLinkFlag(void) { return g.link_flag; }

// The protocol has set up its side: acquisition starts from the hunt the
// protocol prepared, as the MPT1327 start does after its hunt set-up.
void TRK_NotifyProtocolRunning(void) {
    g.running = true;
    TRK_PostStartTrunking();
}
bool TRK_IsProtocolRunning(void) { return g.running; }
void TRK_ClearProtocolRunning(void) { g.running = false; }

void TRK_NoteCallChannel(void) {
    TRK_CallRecord& r = g.call;
    if (r.phase == TRK_CALL_RECORD_ACTIVE) return;
    for (uint8_t& f : r.flags) f = 0;
    r.channel = TRK_GetControlChannel12();
    if (r.state == 2) r.state = 1;
}

void TRK_ClearCallRecord(void) { g.call = TRK_CallRecord{}; }
TRK_CallRecord TRK_GetCallRecord(void) { return g.call; }
void TRK_SetCallRecordPhase(uint32_t phase) { g.call.phase = phase; }
void TRK_SetCallRecordState(uint32_t state) { g.call.state = state; }
void TRK_SetCallRecordFlag(uint8_t index, uint8_t value) {
    if (index < TRK_CALL_FLAG_COUNT) g.call.flags[index] = value;
}

void TRK_SetLossMarker(uint8_t value) { g.loss_marker = value; }
uint8_t TRK_GetLossMarker(void) { return g.loss_marker; }

bool TRK_IsAudioPermitted(void) { return true; }

void TRK_ProtocolNotesResetForTest(void) { g = Notes{}; }
}
