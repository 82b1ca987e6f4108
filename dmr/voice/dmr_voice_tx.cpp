// Placeholder bodies: the module is being built.
#include "dmr/voice/dmr_voice_tx.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
void DMR_VoiceTxRegister(void) {}
void DMR_VoiceTxInit(uint8_t hook_flag, uint32_t own_address, uint32_t default_destination, uint8_t l2_value, uint8_t setup_mode) {}
void DMR_VoiceTxSetDefaultDest(uint32_t address) {}
void DMR_VoiceTxPostSkipSetup(void) {}
void DMR_VoiceTxPostAllowSetup(void) {}
uint8_t DMR_VoiceTxIsPreparing(void) { return 0; }
uint8_t DMR_VoiceTxIsBusy(void) { return 0; }
void DMR_VoiceTxStart(void) {}
void DMR_VoiceTxStop(void) {}
void DMR_VoiceTxChannelReady(uint8_t go) {}
void DMR_VoiceTxSetupDone(uint32_t result, uint32_t destination, uint32_t priority_position) {}
void DMR_VoiceTxBuildLc(uint32_t destination, uint8_t group, uint32_t priority_position, uint16_t channel_word) {}
void DMR_VoiceTxPrivacyReady(uint32_t failed, uint32_t iv) {}
void DMR_VoiceTxBegin(void) {}
void DMR_VoiceTxWakeupDone(uint32_t status) {}
void DMR_VoiceTxStarted(uint32_t status) {}
void DMR_VoiceTxStopped(void) {}
void DMR_VoiceTxFail(uint32_t type, uint8_t flag) {}
void DMR_VoiceTxOnActivity(void) {}
void DMR_VoiceTxGetStateForTest(DMR_VoiceTxStateForTest* out) {}
void DMR_VoiceTxResetForTest(void) {}
}
