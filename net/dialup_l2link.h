// DMR layer 2's names for the external link (the serial port service of
// function code 5): DMR layer 2 (implementation B) registers its receive
// function and sends records (kinds 1, 2, 4, 5, 8); the link hands it the
// records it decodes from the hex lines of its port (kinds 3, 6, 7, 9),
// posted to the "CP task" as {kind, heap body} (the receiver frees the body).
// Each name is the external link's own call.
#pragma once

#include <cstdint>

#include "net/xlink.h"

// Record kinds (the external link's message types).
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

// A record handed to the link: its kind and the heap record (the link
// frees it).
using DIALUP_L2SendRecord = XLINK_SendRecord;
// A record the link received: its kind and the heap body.
using DIALUP_L2Received = XLINK_Received;
using DIALUP_L2Receive = XLINK_ClientFn;

// Byte sizes of the record images by kind (0: no record of that kind).
inline uint32_t DIALUP_L2RecordBytes(uint32_t kind) { return XLINK_RecordBytes(kind); }

// Posts the registration of the receive function to the "CP task".
inline void DIALUP_L2LinkOpen(DIALUP_L2Receive* receive) { XLINK_PostRegister(receive); }
// Posts the sending of one record; the record is freed once sent.
inline void DIALUP_L2LinkSend(const DIALUP_L2SendRecord* record) {
    if (record != nullptr) XLINK_PostSend(record->type, record->record.get());
}
// Posts the removal of the receive function.
inline void DIALUP_L2LinkClose(void) { XLINK_PostUnregister(); }
