// DMR layer-2 session and channel access (implementation A).
//
// One channel session at a time: configure starts it, end session ends it,
// add/remove timeslot change its timeslots. The session machine (15 states
// x 11 events) tunes the radio, measures the channel level, starts the
// channel at the DSP, activates timeslots and decides when the data link
// may transmit (states 8 and 11). Every layer-2 observation reaches the
// caller through the session's event callback.
// Everything runs in the "CP task"; every event reaches the machine as a
// call-message carrying its number.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"

// The session parameters; their address is the session handle.
struct DMR_L2SessionParams {
    uint32_t values[4];              // radio set-up values; [0] receive frequency
    uint8_t bytes[2];                // radio set-up bytes
    uint16_t channel_word;
    uint32_t channel_mode;           // 0 repeater, 1, 2, 3 direct mode
    uint16_t channel_code;
    uint16_t link_type;              // 0, 1, 2
    uint16_t burst_counter;          // 0xFFFF at start
    uint16_t reception_state;        // 1 at start
    OS_Fn32<DMR_L2EventCallback> callback;
    uint32_t last_bits;              // bits of the last event reported
    uint8_t radio_value;
    uint8_t pad;
    uint16_t handle_counter;
    int16_t timing[8];
};

inline constexpr uint32_t DMR_L2_MODE_DIRECT = 3;
inline constexpr uint32_t DMR_L2_LEVEL_TIMEOUT_MS = 150;

// Session events.
enum : uint32_t {
    DMR_L2_SE_START = 0,
    DMR_L2_SE_STOP = 1,
    DMR_L2_SE_TUNED = 2,
    DMR_L2_SE_TUNE_FAILED = 3,
    DMR_L2_SE_DSP_OK = 4,
    DMR_L2_SE_DSP_FAILED = 5,
    DMR_L2_SE_DSP_STOPPED = 6,
    DMR_L2_SE_CHANNEL_STATE = 7,
    DMR_L2_SE_REQUESTS_WAITING = 8,
    DMR_L2_SE_QUEUE_EMPTY = 9,
    DMR_L2_SE_TIMESLOTS = 10,
};

// Session states.
enum : uint32_t {
    DMR_L2_SS_IDLE = 0,
    DMR_L2_SS_TUNING = 1,
    DMR_L2_SS_TUNING_RESTART = 2,
    DMR_L2_SS_TUNING_STOP = 3,
    DMR_L2_SS_STARTING = 4,
    DMR_L2_SS_STARTING_RESTART = 5,
    DMR_L2_SS_STARTING_STOP = 6,
    DMR_L2_SS_ACTIVATING = 7,
    DMR_L2_SS_ACTIVE = 8,
    DMR_L2_SS_RESTARTING = 9,
    DMR_L2_SS_STOPPING = 10,
    DMR_L2_SS_ACTIVE_QUEUED = 11,
    DMR_L2_SS_SLOTS_WAIT = 12,
    DMR_L2_SS_RESTART_AFTER_QUEUE = 13,
    DMR_L2_SS_STOP_AFTER_QUEUE = 14,
};

// Event bits of the event callback.
enum : uint32_t {
    DMR_L2_EV_STOPPED = 0x1,
    DMR_L2_EV_LEVEL_BUSY = 0x2,
    DMR_L2_EV_LEVEL_FREE = 0x4,
    DMR_L2_EV_DATA_SYNC = 0x10,
    DMR_L2_EV_VOICE_SYNC = 0x20,
    DMR_L2_EV_IDLE = 0x40,
    DMR_L2_EV_GOOD_BURST = 0x80,
    DMR_L2_EV_BAD_BURST = 0x100,
    DMR_L2_EV_START_FAILED = 0x200,
    DMR_L2_EV_LEVEL = 0x400,
    DMR_L2_EV_VOICE_RX_START = 0x800,
    DMR_L2_EV_VOICE_RX_END = 0x1000,
    DMR_L2_EV_TX_STARTED = 0x2000,
    DMR_L2_EV_CHANNEL_IDLE = 0x4000,
    DMR_L2_EV_TX_FAILED = 0x8000,
    DMR_L2_EV_NO_TIMESLOT = 0x10000,
};

// Channel activity seen (used by the preamble sequence).
typedef void DMR_L2ChannelActivity(void);

// What tests read of the session.
struct DMR_L2SessionState {
    uint32_t state;                  // DMR_L2_SS_*
    uint32_t sequence;
    int16_t level;
    uint8_t level_known;
    uint8_t radio_ready;
    uint8_t level_above;
    uint8_t voice_reception;
    uint16_t pending_bits;
    uint8_t pending_add;
};

extern "C" {
// ---- operations of implementation A (slots 2-5 and the close support)
void* DMR_L2SessionConfigure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1,
                             uint8_t byte2, uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code,
                             uint32_t link_type, uint8_t radio_value, DMR_L2EventCallback* callback);
void DMR_L2SessionEnd(void* session);
void DMR_L2SessionAddTimeslot(uint16_t bits);
void DMR_L2SessionRemoveTimeslot(uint16_t bits);
// Remembers the close-done function; calls it (posted) at once when no
// session runs, else ends the session and calls it on its stop.
void DMR_L2SessionClose(DMR_L2CloseDone* done);
// Open: state 0 without a report; the timing block is kept for the DSP.
void DMR_L2SessionReset(const int16_t timing[8]);

// ---- entries from the MAC adapter and the receiver
void DMR_L2OnRadioSetup(uint32_t sequence_id, uint32_t failed);
void DMR_L2OnChannelState(uint16_t bits, uint16_t kind, uint16_t reception_state, uint16_t burst_counter);
void DMR_L2OnBurstLevel(uint16_t bits, int16_t level, uint16_t value1, uint16_t value2);
// A received burst (lost flag non-zero: lost); short LC bursts go to the
// short-LC receiver.
void DMR_L2OnBurst(uint16_t bits, const DMR_L2BurstTime* time, const DMR_L2Burst* burst, uint16_t lost);
// The same with the burst time by value (frame, timeslot index), and with
// a burst number.
void DMR_L2OnBurstAt(uint16_t bits, uint16_t frame, uint32_t slot, const DMR_L2Burst* burst, uint16_t lost);
void DMR_L2OnBurstNumbered(uint16_t bits, uint16_t burst_number, const DMR_L2Burst* burst, uint16_t lost);
void DMR_L2OnShortLcBurst(const DMR_L2BurstTime* time, const DMR_L2Burst* burst, uint16_t lost);

// ---- events and reports
void DMR_L2PostSessionEvent(uint32_t event);
void DMR_L2PostSessionEventAt(const uint32_t* event);
void DMR_L2ReportEvent(uint16_t channel_word, uint32_t bits, uint32_t argument);
// Voice reception flag: a change reports 0x800 (set, argument 2) or
// 0x1000 (cleared, argument 0).
void DMR_L2SetVoiceReception(uint8_t on);
void DMR_L2SetChannelActivity(DMR_L2ChannelActivity* function);
void DMR_L2ClearChannelActivity(void);

// ---- queries
uint32_t DMR_L2GetSessionState(void);
uint32_t DMR_L2GetSequence(void);
uint32_t DMR_L2GetRxFrequency(void);
uint32_t DMR_L2GetChannelValue(uint32_t index);  // 0..3
bool DMR_L2IsDirectMode(void);                   // mode 3
bool DMR_L2IsNotMode2(void);
uint32_t DMR_L2GetChannelMode(void);
uint16_t DMR_L2GetChannelCode(void);
uint16_t DMR_L2GetLinkType(void);
uint16_t DMR_L2GetChannelWord(void);
uint16_t DMR_L2ChannelWordForSlots(uint16_t bits);
uint16_t DMR_L2GetTimeslotBits(void);
uint16_t DMR_L2MissingTimeslots(void);
bool DMR_L2IsDirectOrState2(void);
uint16_t DMR_L2GetReceptionState(void);
// True in the transmit-capable states 8 and 11.
bool DMR_L2SessionCanTransmit(void);
const DMR_L2SessionParams* DMR_L2GetSessionParams(void);

// ---- tests
const DMR_L2SessionState* DMR_L2GetSessionStateForTest(void);
void DMR_L2SetSessionStateForTest(uint32_t state);
void DMR_L2SessionResetForTest(void);
// A tap on the entries the MAC adapter calls: (entry name, channel bits,
// first value, burst time and burst or null). Tests of the adapter set it.
typedef void DMR_L2InputTap(const char* entry, uint16_t bits, uint32_t value, const DMR_L2BurstTime* time,
                            const DMR_L2Burst* burst);
void DMR_L2SetInputTapForTest(DMR_L2InputTap* tap);
void DMR_L2TapInput(const char* entry, uint16_t bits, uint32_t value, const DMR_L2BurstTime* time,
                    const DMR_L2Burst* burst);
}
