// Services the "PERS task" host gives its neighbours beside its request
// builders: the status notices of the trunked application, the air monitor
// and channel-level notices of the DMR layer, the network module's step, the
// group state of a party, the application's call record, the entry names
// the list selection queues and the second handler of 0x1CCB. Several are
// least forms, each said so below: the host keeps what it is handed.
//
// The posting entries run in their caller's task; the state they keep is
// single words and short texts read without a lock.
#pragma once

#include <cstdint>

inline constexpr uint32_t PERS_QUEUED_NAME_CHARS = 47;

struct PERS_ServicesState {
    // Entry names of the list selection (PERS_QueueMsg1C86): the last two
    // texts and the number of requests.
    uint32_t name_requests;
    char name[PERS_QUEUED_NAME_CHARS + 1];
    char linked_name[PERS_QUEUED_NAME_CHARS + 1];
    // The last {channel word, level} notice that reached the "PERS task".
    uint32_t level_notices;
    uint16_t level_channel_word;
    int16_t level;
    // The network module's entry (0xFFFF: none handed yet) and its steps.
    uint16_t network_entry;
    uint32_t network_steps;
    // The second handler of 0x1CCB: its calls and last argument.
    uint32_t launch_requests;
    uint8_t last_launch_kind3;
    // The data mode machine's evaluations the host was told of.
    uint32_t data_mode_notices;
};

extern "C" {
// A status notice of a kind (the trunked application sends 2, 9, 31, 32 and
// 33) to a node: the result report 0x1C4A {u32 kind} addressed to the node
// and sub-address, forwarded to the "PERS task".
void PERS_SendStatusNotice(uint32_t kind, uint8_t node, uint8_t sub);

// The air monitor of the DMR layer ("CP task"): a burst the MAC adapter saw
// becomes a monitor event of the serial command interface (pers_requests.h)
// whose index is the burst's data-type code (0..11), whose on flag is the
// direction (1 sent, 0 received) and whose data are the burst's bytes.
void PERS_PostAirMonitor(uint32_t direction, const uint8_t* bytes, uint32_t length, uint32_t data_type);

// The DMR services' {channel word, level} notice: posted to the "PERS task",
// where the last one is kept. Nothing there is described to use it.
void PERS_PostChannelLevel(uint16_t channel_word, int16_t level);

// The group state 0, 1 or 2 of a party row; `second` chooses the second
// variant. Least form: the host keeps no group state for any party, so every
// row answers 2, what a party without one gives.
uint8_t PERS_GetGroupState(uint16_t row, uint8_t second);

// The network module's step after each network information record: the
// trunked network entry of the current selection. Least form: it is kept;
// no module of the host reads it.
void PERS_SetNetworkEntry(uint16_t entry);
uint16_t PERS_GetNetworkEntry(void);

// The application's call record of the hosted services. Least form: the DMR
// call tracking asks only whether one exists, and no module of the host or
// of the application interface keeps or hands over such a record, so there
// is none (null) unless a test sets one.
const void* PERS_GetAppRecord(void);
void PERS_SetAppRecordForTest(const void* record);

// The 0x1C86 request with the two name texts of a channel entry (its name
// and its linked name) and its companion. Least form: no layout of 0x1C86
// with texts is given, so nothing is posted; the texts are kept, the
// requests counted.
void PERS_QueueMsg1C86(const char* name, const char* linked_name);

// The second handler of 0x1CCB, run once the key actions accepted a request
// (1 when the announcement's word is 3). Least form: nothing is given for it
// to do; the call is counted and its argument kept.
void PERS_HandleLaunchRequest(uint8_t kind3);

// The host's hook told after each data mode evaluation. Least form: nothing
// of the host is given to react; the notices are counted.
void PERS_NotifyDataMode(void);

const PERS_ServicesState* PERS_ServicesGetState(void);
void PERS_ServicesResetForTest(void);
}
