// The external link's layer-2 records: DMR layer 2 (implementation B)
// registers its receive function and sends records (kinds 1, 2, 4, 5, 8);
// the link hands it the records it decodes (kinds 3, 6, 7, 9), posted to
// the "CP task" as {kind, heap body} (the receiver frees the body).
// Until the serial-port and IP subsystem carries the records on a port, the
// far end is one registered hook (the simulated equipment behind the link).
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

// Record kinds.
enum : uint32_t {
    DIALUP_L2_CONFIGURE = 1,
    DIALUP_L2_END = 2,
    DIALUP_L2_STATUS = 3,
    DIALUP_L2_VOICE_START = 4,
    DIALUP_L2_VOICE_STOP = 5,
    DIALUP_L2_VOICE_RECEIVED = 6,
    DIALUP_L2_VOICE_ENDED = 7,
    DIALUP_L2_BLOCK = 8,
    DIALUP_L2_DATA = 9,
};

// Byte sizes of the records sent, by kind (0: not a record the radio sends).
uint32_t DIALUP_L2RecordBytes(uint32_t kind);

// A record handed to the link: its kind and the heap record (the link
// frees it).
struct DIALUP_L2SendRecord {
    uint32_t kind;
    OS_Ptr32<uint8_t> record;
};
static_assert(sizeof(DIALUP_L2SendRecord) == 8);

// A record the link received: its kind and the heap body.
struct DIALUP_L2Received {
    uint8_t kind;
    uint8_t pad[3];
    OS_Ptr32<uint8_t> body;
};
static_assert(sizeof(DIALUP_L2Received) == 8);

typedef void DIALUP_L2Receive(const DIALUP_L2Received* record);

// The far end: takes each record sent (kind, bytes, length).
typedef void DIALUP_L2FarEnd(uint32_t kind, const uint8_t* record, uint32_t length);

extern "C" {
// Posts the registration of the receive function to the "CP task".
void DIALUP_L2LinkOpen(DIALUP_L2Receive* receive);
// Posts the sending of one record; the record is freed once sent.
void DIALUP_L2LinkSend(const DIALUP_L2SendRecord* record);
// Posts the removal of the receive function.
void DIALUP_L2LinkClose(void);

// ---- the far end (host)
void DIALUP_L2LinkSetFarEnd(DIALUP_L2FarEnd* far_end);
// A record from the far end: a heap copy of the body goes, posted to the
// "CP task", to the registered receive function (dropped without one).
void DIALUP_L2LinkDeliver(uint8_t kind, const uint8_t* body, uint32_t length);
// True while a receive function is registered.
bool DIALUP_L2LinkIsOpen(void);
void DIALUP_L2LinkResetForTest(void);
}
