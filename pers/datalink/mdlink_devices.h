// Modem data-link devices: the "CP task" object behind one open modem data
// link. A device owns a 128-byte transmit ring, an 8-byte receive staging
// area, six indication flags with their functions and a 7-state machine
// driven by 15 events, some of them delayed by microseconds through the
// link's delayed-event queue. Call processing drives a device through the
// operation tables the link registers: the radio-user operations
// (CP_RegisterTxOps), the signalling-channel owner operations and the
// transmit-slot completion operations. The request handlers of 0x184E and
// 0x1850..0x1853, the turn timer (0x105F) and the status reports to the
// "PERS task" (0x0C48) live here too.
// Everything runs in the "CP task"; timers only post to it.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"
#include "system/os_task.h"

struct OS_Message;
struct MDLINK_Device;

// An indication function: fn(device, new value 0 or 1, time in microseconds).
typedef void MDLINK_IndicationFn(MDLINK_Device* device, uint32_t value, uint64_t time_us);
// A receive machine: fn(device, time in microseconds, count, bytes).
typedef void MDLINK_ReceiveMachineFn(MDLINK_Device* device, uint64_t time_us, uint32_t count, const uint8_t* bytes);
// The owner's receive function, called with every received block.
typedef void MDLINK_ReceiveFn(uint32_t count, const uint8_t* bytes);

inline constexpr uint32_t MDLINK_RING_SIZE = 128;
inline constexpr uint32_t MDLINK_STAGING_SIZE = 8;
inline constexpr uint32_t MDLINK_RX_WORDS = 6;  // words of one modem delivery
inline constexpr uint32_t MDLINK_CHANNEL_PART_SIZE = 168;
inline constexpr uint32_t MDLINK_INDICATIONS = 6;
inline constexpr uint32_t MDLINK_EVENTS = 15;
inline constexpr uint32_t MDLINK_EVENT_IGNORED = 15;
inline constexpr uint8_t MDLINK_NO_TX_SLOT = 11;
inline constexpr uint32_t MDLINK_EVENT_NODES = 10;
inline constexpr uint32_t MDLINK_IMMEDIATE_US = 100;  // a delay up to this runs at once
inline constexpr uint32_t MDLINK_SIG_OWNER_ID = 7;    // signalling-channel owner id
inline constexpr uint32_t MDLINK_TX_KIND = 14;        // transmit request kind
inline constexpr uint32_t MDLINK_AUDIO_CONDITION = 2;

// Device events.
enum MDLINK_Event : uint32_t {
    MDLINK_EV_STOP = 0,
    MDLINK_EV_START = 1,
    MDLINK_EV_END_REQUEST = 2,
    MDLINK_EV_FRAME_DONE = 3,
    MDLINK_EV_BYTES_RECEIVED = 4,
    MDLINK_EV_SEND_REQUEST = 5,
    MDLINK_EV_TX_KEYED = 6,
    MDLINK_EV_TX_SLOT = 7,
    MDLINK_EV_KEY_TIMER = 8,
    MDLINK_EV_HOLD_TIMER = 9,
    MDLINK_EV_CHANNEL = 10,
    MDLINK_EV_TAIL_A = 11,
    MDLINK_EV_DATA_QUEUED = 12,
    MDLINK_EV_TAIL_B = 13,
    MDLINK_EV_CHANNEL_RESET = 14,
};

// Messages.
inline constexpr uint16_t MDLINK_MSG_DELAYED = 0x105D;
inline constexpr uint16_t MDLINK_MSG_TURN_TIMER = 0x105F;
inline constexpr uint16_t MDLINK_MSG_OPEN = 0x184E;
inline constexpr uint16_t MDLINK_MSG_SEND = 0x1850;
inline constexpr uint16_t MDLINK_MSG_START = 0x1851;
inline constexpr uint16_t MDLINK_MSG_CLOSE = 0x1852;
inline constexpr uint16_t MDLINK_MSG_KEY = 0x1853;
inline constexpr uint16_t MDLINK_MSG_STATUS = 0x0C48;  // to the "PERS task"

// Status codes of 0x0C48.
enum MDLINK_Status : uint32_t {
    MDLINK_ST_OPENED = 0,
    MDLINK_ST_SLOT_DUE = 1,
    MDLINK_ST_REFUSED = 2,
    MDLINK_ST_TURN_ENDED = 3,
    MDLINK_ST_CLOSED = 5,
    MDLINK_ST_SENT = 6,       // seen by clients only
    MDLINK_ST_NO_DEVICE = 7,  // seen by clients only
    MDLINK_ST_LENGTH = 8,
    MDLINK_ST_INDICATION = 9,
};

// Error reports.
inline constexpr uint32_t MDLINK_ERR_FREE_NULL_CONTEXT = 142;
inline constexpr uint32_t MDLINK_ERR_CLASS = 144;
inline constexpr uint32_t MDLINK_ERR_DUE_TOO_SOON = 187;
inline constexpr uint32_t MDLINK_ERR_MODEM_TYPE_CFG = 193;
inline constexpr uint32_t MDLINK_ERR_AUDIO_PATH = 208;
inline constexpr uint32_t MDLINK_ERR_MODEM_TYPE = 251;
inline constexpr uint32_t MDLINK_ERR_AUDIO_KIND = 256;
inline constexpr uint32_t MDLINK_ERR_CHECK_NULL = 268;
inline constexpr uint32_t MDLINK_ERR_NO_CHANNEL_DEVICE = 323;
inline constexpr uint32_t MDLINK_ERR_STREAM_LENGTH = 352;  // configured L outside 1..128
inline constexpr uint32_t MDLINK_ERR_STATION_VALUE = 363;
inline constexpr uint32_t MDLINK_ERR_CLOSE_OTHER = 392;
inline constexpr uint32_t MDLINK_ERR_START_NULL = 470;
inline constexpr uint32_t MDLINK_ERR_SLOT_TURN_ACTIVE = 483;
inline constexpr uint32_t MDLINK_ERR_TURN_OTHER = 491;
inline constexpr uint32_t MDLINK_ERR_HOOK_BUSY = 510;
inline constexpr uint32_t MDLINK_ERR_KEY_OTHER = 536;
inline constexpr uint32_t MDLINK_ERR_REFUSED = 565;
inline constexpr uint32_t MDLINK_ERR_INVALID_EVENT = 661;
inline constexpr uint32_t MDLINK_ERR_REMOVE_ACTIVE = 738;
inline constexpr uint32_t MDLINK_FATAL_EVENT = 784;

// The channel part of the link configuration, copied per device (168
// bytes). Only its head carries configuration values; the rest is kept
// zero for call processing.
struct MDLINK_ChannelPart {
    uint32_t value_0;  // 0x15100
    uint32_t value_1;  // 0x15101
    uint16_t value_2;  // 0x15102
    uint16_t value_3;  // 0x15103
    uint8_t flag_5;    // 0x15105
    uint8_t flag_6;    // 0x15106
    uint8_t flag_7;    // 0x15107
    uint8_t flag_7b;   // 0x15107, second place
    uint8_t reserved[MDLINK_CHANNEL_PART_SIZE - 16];
};
static_assert(sizeof(MDLINK_ChannelPart) == MDLINK_CHANNEL_PART_SIZE);

// Built per device from a class template and the link configuration.
struct MDLINK_Descriptor {
    uint32_t mode_word;    // 2: after a start, send at once when the ring holds data
    uint32_t key_delay;    // us, delay of event 8
    uint32_t key_rule;     // 0: event 8 follows event 6; 1: follows events 5 and 8
    uint32_t hold_delay;   // us; event 9 follows event 8 after max(hold, 1000)
    uint32_t tail_mode;    // 0..5
    uint32_t tail_delay;   // us, of the tail events 11 and 13
    OS_Fn32<MDLINK_IndicationFn> indication[MDLINK_INDICATIONS];
    OS_Fn32<MDLINK_ReceiveMachineFn> receive_machine;
    uint16_t ring_size;
    uint8_t ring_rule;     // 1: each write replaces the ring's content
    uint8_t device_class;  // 0 stream, 1 slotted
    OS_Ptr32<uint8_t> ring;
    uint8_t audio_kind;    // 1: the signalling modem
    uint8_t modem_type;    // 0 or 1
    uint16_t sync_word;
    uint8_t modem_level;
    uint8_t whitening;     // non-zero: on
    uint16_t turn_limit;   // ms, 0 = none
    uint16_t config_c;     // 0x1510C
    uint16_t config_d;     // 0x1510D
    uint8_t config_e;      // 0x1510E
    uint8_t pad[3];
    OS_Ptr32<MDLINK_ChannelPart> channel;
    uint32_t request_slot;  // the "PERS task" request slot that opened it
    uint8_t reserved[12];
};
static_assert(sizeof(MDLINK_Descriptor) == 96);

struct MDLINK_Device {
    MDLINK_Descriptor d;
    uint8_t state;  // 0..6
    uint8_t ending;
    uint16_t default_level;
    uint8_t flag[MDLINK_INDICATIONS];
    uint16_t ring_read;
    uint16_t ring_write;
    uint16_t staged;
    uint8_t staging[MDLINK_STAGING_SIZE];
    uint16_t rx_words[MDLINK_RX_WORDS];  // the signalling receive buffer's words
};
static_assert(sizeof(MDLINK_Device) == 132);

// The link configuration record read from database 1 table 0x51.
struct MDLINK_LinkConfig {
    uint8_t modem_type;
    uint8_t device_class;
    uint16_t config_c;
    uint16_t config_d;
    uint8_t config_e;
    uint8_t audio_kind;  // always 1
    uint16_t turn_limit;  // always 0
    uint16_t sync_word;
    uint16_t block_length;
    uint8_t whitening;
    uint8_t pad;
    OS_Fn32<MDLINK_ReceiveFn> receive;
    MDLINK_ChannelPart channel;
};

// The context call processing creates through the radio-user operations:
// the landed operating record whose mode descriptor is filled from the
// copied channel part (value_0 -> rx_frequency, value_1 -> tx_frequency,
// value_2 -> value, value_3 -> timeout_s, flag_5 -> spur_flag, flag_6 ->
// second_flag, flag_7 -> tx_present, flag_7b -> timeout_enabled), own_ops
// the channel operations 1..7 as slots 0..6, then the device and itself.
struct CP_TxOperatingRecord;

extern "C" {
// ---- device machine
void MDLINK_Raise(MDLINK_Device* device, uint32_t event, uint32_t delay_us);
void MDLINK_RaiseStart(MDLINK_Device* device);
void MDLINK_RaiseStop(MDLINK_Device* device);
void MDLINK_RaiseFrameDone(MDLINK_Device* device);
void MDLINK_RaiseAt(MDLINK_Device* device, uint32_t send_flag, uint64_t due_us);
MDLINK_Device* MDLINK_AddDevice(const MDLINK_Descriptor* descriptor);
bool MDLINK_RemoveDevice(MDLINK_Device* device);
// Sets an indication flag; its function is called when the flag changes.
void MDLINK_SetFlag(MDLINK_Device* device, uint32_t flag, uint32_t value);

// ---- class operations
MDLINK_Device* MDLINK_StreamCreate(const MDLINK_LinkConfig* config);
MDLINK_Device* MDLINK_SlotCreate(const MDLINK_LinkConfig* config);
void MDLINK_StreamDestroy(MDLINK_Device* device);
void MDLINK_SlotDestroy(MDLINK_Device* device);
bool MDLINK_StreamSendNow(MDLINK_Device* device, uint32_t send_flag, uint64_t due_us);
bool MDLINK_StreamSendLater(MDLINK_Device* device, uint32_t send_flag, uint64_t due_us);

// ---- request handlers (CP task)
void MDLINK_HandleOpen(const OS_Message* msg);   // 0x184E
void MDLINK_HandleSend(const OS_Message* msg);   // 0x1850
void MDLINK_HandleStart(uint32_t device);        // 0x1851, body word 0
void MDLINK_HandleClose(const OS_Message* msg);  // 0x1852
void MDLINK_HandleKey(const OS_Message* msg);    // 0x1853
void MDLINK_HandleTurnTimer(const OS_Message* msg);  // 0x105F
void MDLINK_ProcessDelayed(const OS_Message* msg);   // 0x105D
void MDLINK_TurnEnded(MDLINK_Device* device, uint32_t value, uint64_t time_us);
void MDLINK_PostStatus(uint32_t status, MDLINK_Device* device, uint32_t slot);
// The device holding the link turn, or null.
MDLINK_Device* MDLINK_GetActiveDevice(void);
// True when `device` is a linked device (message words are checked with it).
bool MDLINK_IsDevice(const MDLINK_Device* device);
// Reads the link configuration of `entry`; false when the entry is not in
// table 0x51 or database 1 is not loaded.
bool MDLINK_ReadLinkConfig(uint16_t entry, MDLINK_LinkConfig* out);

// ---- tests
struct MDLINK_DevicesInfo {
    MDLINK_Device* registered;
    MDLINK_Device* active;
    MDLINK_Device* channel;
    uint8_t tx_slot;
    uint32_t device_count;
    uint32_t queued_events;
};
void MDLINK_GetDevicesInfoForTest(MDLINK_DevicesInfo* out);
void MDLINK_DevicesResetForTest(void);
}
