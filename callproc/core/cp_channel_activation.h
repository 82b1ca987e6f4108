// Channel activation of the "CP task": answers the application side's
// channel requests (0x1800 a channel, 0x1801 no channel) by registering as
// the radio user with the radio-user adapter. When the transceiver opens the
// run, the channel operating record is built from the channel's
// configuration and the signalling modules' loaders (or copied from a cache
// of 50 records), completed, and the active channel, network and channel
// word are published. Also here: the record's transmit-key check with its
// 500 ms timer, the per-channel signalling overrides (settings item 13) and
// the transmit gate (0x1000).
#pragma once

#include <cstdint>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/scan/cp_scan_records.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_user.h"
#include "radio_hw/txrx_ctrl.h"

struct OS_Message;

// The requester's callbacks (slots in order); either may be null. `stop`
// answers as the radio user's stop does (0: later, through `done`).
struct CP_ChannelCallbacks {
    void (*done)(void);
    uint8_t (*stop)(IOTXRX_ClientDone* done);
};

inline constexpr uint32_t CP_SIBT_CONFIG_BYTES = 28;
inline constexpr uint32_t CP_REQUEST_TIMING_BYTES = 16;
inline constexpr uint32_t CP_TYPE_BLOCK_BYTES = 64;
inline constexpr uint32_t CP_FFSK_VARIANT_BYTES = 16;
inline constexpr uint32_t CP_DMR_BLOCK_BYTES = 224;  // the DMR services' channel block

// One run's channel operating record (heap). Its head is the operating
// record every radio user has, which the radio-user adapter reads: the
// controller's mode descriptor (kind = receive mode, value = the unused
// word, spur/second flags = the two receive options, value_c = the transmit
// option, timeout_enabled/timeout_s/lockout_s = the hold option, hold time
// and follow-on time, hook_a/hook_b = the key and dekey operations as 32-bit
// code addresses), then the adapter's settings: audio_flag_1 = receive mode
// 0, audio_flag_2 = audio mode on, gain/alt_gain = the front-end and the
// alternative gain flags, rx_mode = the B signalling type (receive-mode
// selector), audio_option/route_option = the front-end and audio route
// options, tracker_input = the RF state tracker's configuration,
// audio_config = the B part of `signalling` as audio path A takes it,
// own_ops = the record's own step operations. This module's fields follow.
struct CP_ChannelOperatingRecord {
    CP_TxOperatingRecord base;
    CP_ChannelSignalling signalling;
    CP_ScanRxOverride rx_override;  // follows `signalling` directly
    uint16_t network;
    uint8_t request_timing[CP_REQUEST_TIMING_BYTES];
    // signalling_type, network_audio_flag and type_block are the parameter
    // record of the signalling switchboard's loader
    uint32_t signalling_type;
    uint8_t network_audio_flag;
    uint8_t reserved[3];  // the loader finds the type block 8 bytes after the type
    uint8_t type_block[CP_TYPE_BLOCK_BYTES];
    uint8_t ffsk_variant[CP_FFSK_VARIANT_BYTES];
    uint16_t channel;  // the cache key
    uint8_t sibt[CP_SIBT_CONFIG_BYTES];  // byte 0: SIBT in use; byte 26: report a detected tone
    CP_ScanRxSetup rx_setup;
    uint8_t dmr_block[CP_DMR_BLOCK_BYTES];
};

// One signalling override (persisted, 10 bytes, big-endian).
struct CP_SignallingOverride {
    uint16_t channel;  // CP_OVERRIDE_FREE = free
    uint16_t a_type, a_value, b_type, b_value;
};

inline constexpr uint32_t CP_RECORD_CACHE_SIZE = 50;
inline constexpr uint32_t CP_OVERRIDE_ENTRIES = 10;
inline constexpr uint16_t CP_OVERRIDE_FREE = 0xFFFF;
inline constexpr uint32_t CP_NV_ITEM_OVERRIDES = 13;
inline constexpr uint32_t CP_OVERRIDES_BYTES = 100;
inline constexpr uint32_t CP_KEY_TIMER_MS = 500;
inline constexpr uint16_t CP_EVT_KEY_TIMEOUT = 0x1016;
inline constexpr uint16_t CP_EVT_CHANNEL_CLOSED = 0x0C10;
inline constexpr uint16_t CP_EVT_CHANNEL_ACCEPTED = 0x0C11;
inline constexpr uint16_t CP_EVT_CHANNEL_REFUSED = 0x0C12;
inline constexpr uint16_t CP_EVT_SCAN_REFUSED = 0x1028;
inline constexpr uint16_t CP_EVT_SCAN_CLOSED = 0x1029;

// Answers of a request, and of a key check.
inline constexpr uint32_t CP_ACTIVATE_ACCEPTED = 0;
inline constexpr uint32_t CP_ACTIVATE_BUSY = 1;
inline constexpr uint32_t CP_ACTIVATE_REFUSED = 2;
inline constexpr uint32_t CP_ACTIVATE_IDLE_REFUSED = 3;
inline constexpr uint32_t CP_KEY_GO = 0;
inline constexpr uint32_t CP_KEY_TIMED_OUT = 5;
inline constexpr uint32_t CP_KEY_LATER = 6;

// Error report codes.
inline constexpr uint32_t CP_ERR_KEY_PENDING = 196;
inline constexpr uint32_t CP_ERR_KEY_REFERENCE = 681;
inline constexpr uint32_t CP_ERR_RELEASE_NO_SELF = 856;

extern "C" {
// ---- requests ("CP task")
void CP_HandleChannelRequest(const OS_Message* msg);     // 0x1800
void CP_HandleNoChannelRequest(const OS_Message* msg);   // 0x1801
uint32_t CP_RequestChannel(uint16_t channel, uint8_t flag);
uint32_t CP_ActivateChannel(uint16_t channel, uint8_t flag, const CP_ChannelCallbacks* callbacks);

// ---- the radio user's operations
CP_TxOperatingRecord* CP_CreateOperatingRecord(void);
void CP_OnChannelStarted(CP_TxOperatingRecord* record);
void CP_OnChannelClosed(CP_TxOperatingRecord* record);
uint8_t CP_OnChannelStop(CP_TxOperatingRecord* record, IOTXRX_ClientDone* done);
void CP_OnChannelReleased(CP_TxOperatingRecord* record);
extern const CP_RadioUserOps CP_ChannelUserOps;

// ---- active channel
uint16_t CP_GetActiveChannel(void);
uint16_t CP_GetActiveNetwork(void);
uint32_t CP_GetActiveChannelWord(void);
uint8_t CP_GetActiveNetworkKind(void);
uint16_t CP_GetRequestedChannel(void);
void CP_ClearRecordCache(void);
uint32_t CP_GetRecordCacheCount(void);

// ---- start sequence
void CP_StartChannelActivation(void);

// ---- signalling overrides (settings item 13)
void CP_LoadSignallingOverrides(void);
bool CP_GetSignallingOverride(uint16_t channel, CP_SignallingOverride* out);
bool CP_SetSignallingOverride(uint16_t channel, const CP_SignallingOverride* entry);
bool CP_ClearSignallingOverride(uint16_t channel);
void CP_ResetSignallingOverrides(void);

// ---- transmit-key check
uint32_t CP_CheckTxKey(const CP_TxKeyRequest* request);
void CP_CancelTxKeyCheck(void);
uint32_t CP_CheckTxKeyNow(void);
// A key check waits for its answer.
uint8_t CP_TxKeyCheckPending(void);
void CP_OnTxKeyTimeout(const OS_Message* msg);  // 0x1016
uint32_t CP_OnRfFirstReport(uint32_t value);
void CP_OnDmrKeyReady(void);
void CP_OnAudioPathAChange(void);

// ---- transmit gate (0x1000: a transmitter step waits for it)
void CP_HandleTxGate(const OS_Message* msg);
void CP_TxGateDeferred(uint32_t arg);

// No pending key check, no key timer (start sequence).
void CP_ResetTxKeyCheck(void);

// ---- tests
// Forgets the module state and the timers of an earlier boot.
void CP_ChannelActivationResetForTest(void);
void CP_TxKeyCheckForgetForTest(void);
// The request an accepted activation leaves (benchmarks of the record path).
void CP_SetRequestedChannelForTest(uint16_t channel, uint8_t flag);
}
