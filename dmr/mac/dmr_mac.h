// The DMR MAC adapter: the lowest DMR layer of the host, between layer 2
// and the DSP. It turns layer 2's requests into DSP messages and radio
// hardware requests (burst payloads as big-endian 16-bit words, timeslots
// as the DSP's codes), supervises the DSP's answers with a 500 ms timer,
// tunes the radio for a channel session, and turns the DSP's indications
// into layer-2 calls (and, while the MAC test harness is open, into its
// events), tracing every burst on the test console when asked.
// Everything runs in the "CP task"; answers of the radio hardware and the
// supervision's expiry are posted there.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_types.h"

inline constexpr uint32_t DMR_MAC_SUPERVISION_MS = 500;
inline constexpr uint32_t DMR_MAC_TRACE_LINE = 94;
inline constexpr uint32_t DMR_MAC_TRACE_COMMAND = 203;
inline constexpr uint32_t DMR_MAC_HARNESS_BAUD_CODE = 7;

// Supervised operations (the info of the fatal stop when the DSP does not
// answer in time).
enum : uint32_t {
    DMR_MAC_SUP_NONE = 0,
    DMR_MAC_SUP_CHANNEL_STOP = 1,
    DMR_MAC_SUP_VOICE_START = 2,
    DMR_MAC_SUP_VOICE_STOP = 3,
    DMR_MAC_SUP_BURST = 4,
};

// A channel completion: 0 done, 2 failed.
typedef void DMR_MacCompletion(uint32_t result);

// Air-monitor data-type codes.
enum : uint32_t {
    DMR_MAC_AIR_VOICE_LC = 0,
    DMR_MAC_AIR_TERMINATOR = 3,
    DMR_MAC_AIR_DATA_HEADER = 4,
    DMR_MAC_AIR_DATA_BLOCK = 5,
    DMR_MAC_AIR_OTHER_BLOCK = 6,
    DMR_MAC_AIR_CONTROL = 7,
    DMR_MAC_AIR_EMBEDDED = 8,
    DMR_MAC_AIR_SHORT_LC = 9,
    DMR_MAC_AIR_IDLE = 10,
    DMR_MAC_AIR_UNKNOWN = 11,
};

// What tests read of the adapter.
struct DMR_MacState {
    uint32_t trace_mode;
    uint32_t harness_setting;
    uint32_t supervision;        // DMR_MAC_SUP_*
    uint32_t pending_type;       // DMR_L2_BURST_NONE: none
    uint32_t tune_step;          // 0 idle, 1..3 the step awaited
    uint32_t tune_sequence;
    uint16_t reference;
    int16_t timing[8];
    uint8_t data_follows[2];     // per direction: 0 received, 1 sent
};

extern "C" {
// ---- timeslots and burst numbers
uint16_t DMR_MacSlotCode(uint16_t channel_word);
uint16_t DMR_MacChannelBits(uint16_t slot_code);
void DMR_MacBurstTime(uint16_t burst_number, DMR_L2BurstTime* out);
uint16_t DMR_MacBurstNumber(const DMR_L2BurstTime* time);

// ---- layer-2 side
uint32_t DMR_MacSetTimingBlock(const int16_t block[8]);
void DMR_MacStartChannel(DMR_MacCompletion* completion);
void DMR_MacStopChannel(DMR_MacCompletion* completion);
void DMR_MacActivateSlots(uint16_t channel_word, const uint16_t values[5]);
void DMR_MacDeactivateSlots(uint16_t channel_word);
void DMR_MacStartVoice(uint16_t channel_word, uint16_t value1, uint16_t value2);
void DMR_MacStopVoice(uint16_t channel_word);
void DMR_MacSendBurst(uint16_t channel_word, uint16_t option, const DMR_L2BurstTime* time, uint16_t value1,
                      uint16_t value2, uint16_t value3, const DMR_L2Burst* burst);
void DMR_MacSendEmbeddedLc(uint16_t channel_word, const DMR_L2Burst* lc, const DMR_L2Burst* en);
// values: the four tune values; the completion is kept for the radio
// set-up's second step. Returns 1.
uint32_t DMR_MacTune(uint32_t sequence_id, uint16_t bandwidth, const uint32_t values[4], uint8_t option,
                     DMR_MacCompletion* completion);
void DMR_MacTuneDone(uint32_t kind, uint32_t error_code);
void DMR_MacForget(void);
void DMR_MacSetReference(uint16_t burst_number);
// 0 at the reference, 1 up to 10 bursts away, 2 further.
uint32_t DMR_MacBurstDistance(const DMR_L2BurstTime* time);

// ---- DSP side
void DMR_MacOnChannelIdle(uint16_t slot);
void DMR_MacOnChannelState(uint16_t slot, uint16_t kind, uint16_t reception_state, uint16_t burst_counter);
void DMR_MacOnVoiceStarted(uint16_t slot, uint16_t result);
void DMR_MacOnVoiceEnded(uint16_t slot);
void DMR_MacOnBurstSent(uint16_t slot, uint16_t result);
void DMR_MacOnLcRequest(uint16_t slot, uint16_t burst_number);
void DMR_MacOnBurst(uint16_t slot, uint16_t burst_number, const uint16_t words[14], uint16_t dsp_type, uint16_t value);
void DMR_MacOnEmbeddedLc(uint16_t slot, uint16_t burst_number, const uint16_t words[5]);
void DMR_MacOnShortLc(uint16_t slot, const uint16_t words[3]);
void DMR_MacOnReverseChannel(uint16_t slot, uint16_t burst_number, uint16_t word);
void DMR_MacOnLevel(uint16_t slot, int16_t level, uint16_t value1, uint16_t value2);
void DMR_MacRelease(void);
// One DSP indication (ids 59..72) with its big-endian payload.
void DMR_MacOnDspMessage(uint32_t id, const void* payload);

// ---- supervision, audio path, trace
void DMR_MacStartSupervision(uint32_t code);
void DMR_MacStopSupervision(void);
void DMR_MacAudioRx(void);
void DMR_MacAudioIdle(void);
// Mode 0 off, 1 on, 2 on with the console port at the harness speed.
void DMR_MacSetTraceMode(uint32_t mode);
void DMR_MacSetHarnessSetting(uint32_t value);
void DMR_MacTrace(uint32_t sent, const DMR_L2Burst* burst);
// Data header classification: sets *data_follows by the packet format.
void DMR_MacCsbkInfo(const DMR_L2Burst* burst, uint8_t* data_follows);

const DMR_MacState* DMR_MacGetState(void);
void DMR_MacResetForTest(void);
}
