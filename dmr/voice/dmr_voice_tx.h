// The conventional DMR voice transmitter: a press of the transmit key
// becomes a DMR voice transmission (talkback party or the channel's default
// group; unit-to-unit set-up first where the channel asks for it; voice LC,
// transmit privacy and its header; the wake-up transmission when needed;
// layer 2's voice transmission), and the release its end.
// Everything runs in the "CP task": call processing calls Start and Stop;
// layer 2, the channel-free wait, the wake-up service and privacy come back
// through posted call-messages or their callbacks there.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"

// Transmitter states (DMR_VoiceTxState).
inline constexpr uint32_t DMR_VTX_IDLE = 0;
inline constexpr uint32_t DMR_VTX_PREPARING = 1;
inline constexpr uint32_t DMR_VTX_WAKING = 2;
inline constexpr uint32_t DMR_VTX_TRANSMITTING = 3;
inline constexpr uint32_t DMR_VTX_STOP_REQUESTED = 4;
inline constexpr uint32_t DMR_VTX_STOPPING = 5;

// Failure types.
inline constexpr uint32_t DMR_VTX_FAIL_BUSY = 2;
inline constexpr uint32_t DMR_VTX_FAIL_SETUP_STATUS = 8;
inline constexpr uint32_t DMR_VTX_FAIL_SETUP_REFUSED = 10;
inline constexpr uint32_t DMR_VTX_FAIL_CHANNEL = 12;

extern "C" {
// Gives call processing Start and Stop as the mode's key and release hooks.
void DMR_VoiceTxRegister(void);
void DMR_VoiceTxInit(uint8_t hook_flag, uint32_t own_address, uint32_t default_destination, uint8_t l2_value,
                     uint8_t setup_mode);
void DMR_VoiceTxSetDefaultDest(uint32_t address);
void DMR_VoiceTxPostSkipSetup(void);
void DMR_VoiceTxPostAllowSetup(void);
uint8_t DMR_VoiceTxIsPreparing(void);
uint8_t DMR_VoiceTxIsBusy(void);

void DMR_VoiceTxStart(void);
void DMR_VoiceTxStop(void);
void DMR_VoiceTxChannelReady(uint8_t go);
void DMR_VoiceTxSetupDone(uint32_t result, uint32_t destination, uint32_t priority_position);
void DMR_VoiceTxBuildLc(uint32_t destination, uint8_t group, uint32_t priority_position, uint16_t channel_word);
void DMR_VoiceTxPrivacyReady(uint32_t failed, uint32_t iv);
void DMR_VoiceTxBegin(void);
void DMR_VoiceTxWakeupDone(uint32_t status);
void DMR_VoiceTxStarted(uint32_t status);
void DMR_VoiceTxStopped(void);
void DMR_VoiceTxFail(uint32_t type, uint8_t flag);
void DMR_VoiceTxOnActivity(void);
// The session's end: a transmission still being prepared (set-up, privacy
// or wake-up) fails as an abandoned channel wait, its chains freed.
void DMR_VoiceTxSessionStop(void);

// ---- tests
struct DMR_VoiceTxStateForTest {
    uint32_t state;
    uint8_t hook_flag;
    uint32_t own_address;
    uint32_t default_destination;
    uint8_t l2_value;
    uint8_t setup_mode;
    uint8_t skip_setup;
    uint8_t stop_pending;  // a stop arrived while preparing
    uint16_t channel_word;
    uint8_t lc[12];        // the LC record: pf, FLCO, FID, options, destination, source (big-endian)
    uint8_t has_lc_chain;
    uint8_t has_pi_chain;
};
void DMR_VoiceTxGetStateForTest(DMR_VoiceTxStateForTest* out);
void DMR_VoiceTxResetForTest(void);
}
