// Placeholder bodies: the module is being built.
#include "dmr/voice/dmr_call_track.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
void DMR_CallTrkInit(void) {}
void DMR_CallTrkStop(void) {}
void DMR_CallTrkSetClientHooks(const uint32_t words[8]) {}
void DMR_CallTrkVoiceHandler(uint32_t end, UTIL_Pbuf* chain, uint16_t channel_word, uint32_t kind) {}
void DMR_CallTrkOnLc(uint8_t end, uint32_t source, uint32_t destination, uint8_t group, uint32_t priority, uint32_t kind) {}
void DMR_CallTrkPostEvents(uint32_t prev_state, uint32_t new_state, uint32_t destination, uint8_t group) {}
bool DMR_CallTrkIsOurs(uint8_t group, uint32_t address) { return false; }
uint8_t DMR_CallTrkTalkback(uint32_t* destination, uint8_t* group) { return 0; }
void DMR_CallTrkOwnTxRecord(uint32_t source, uint32_t destination, uint8_t group) {}
void DMR_CallTrkClearOwnTx(void) {}
void DMR_CallTrkClearCall(void) {}
void DMR_CallTrkTxEvent(uint32_t type, uint8_t flag) {}
void DMR_CallTrkTxEnded(uint8_t force) {}
void DMR_CallTrkTxEndedIfIdle(void) {}
uint32_t DMR_CallTrkGetTalker(void) { return 0; }
uint8_t DMR_CallTrkGetGroup(void) { return 0; }
uint32_t DMR_CallTrkGetDestination(void) { return 0; }
uint32_t DMR_CallTrkGetParty(void) { return 0; }
uint8_t DMR_CallTrkSetupAnswered(void) { return 0; }
uint8_t DMR_CallTrkInCall(void) { return 0; }
uint8_t DMR_CallTrkInHang(void) { return 0; }
uint32_t DMR_CallTrkGetState(void) { return 0; }
void DMR_CallTrkCallTxRunningHook(void) {}
void DMR_CallTrkPrepareTalkback(uint32_t destination, uint8_t answered) {}
void DMR_CallTrkPostPrepare(const uint8_t* record) {}
void DMR_CallTrkStartTalkback(uint32_t destination) {}
void DMR_CallTrkSaveRestore(uint32_t restore) {}
void DMR_CallTrkEnd(uint8_t notify) {}
void DMR_CallTrkEndNotify(void) {}
void DMR_CallTrkOnHangTimer(void) {}
void DMR_CallTrkOnPrivacy(uint32_t direction, uint32_t accepted, uint32_t z1, uint32_t z2, uint32_t z3, uint32_t z4) {}
void DMR_CallTrkOnSetupRequest(uint32_t event, uint32_t requester, uint32_t priority) {}
uint32_t DMR_CallTrkLevel(int16_t level) { return 0; }
uint32_t DMR_CallTrkOnLost(void) { return 0; }
void DMR_CallTrkGetStateForTest(DMR_CallTrkStateForTest* out) {}
void DMR_CallTrkResetForTest(void) {}
}
