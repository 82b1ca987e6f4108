// Location data over short data: on channels whose location network is
// enabled the location service's messages go out as short data 0x180A
// (payload kind 3) once call processing grants the channel, and received
// short data of content kind 2 goes to the location service. One outgoing
// message is held at a time. Runs in the "PERS task".
#pragma once

#include <cstdint>

struct LOC_SendRecord;

inline constexpr uint32_t RDS_LOCATION_PAYLOAD_KIND = 3;
inline constexpr uint32_t RDS_LOCATION_SHORT_DATA_VALUE = 8;

// The serial command interface's 16-byte location message (destination,
// group, data pointer, length; never a no-answer flag).
struct RDS_LocationMessage {
    uint8_t* data;  // heap; the job owns it from the call on
    uint16_t length;
    uint32_t destination;
    uint8_t group;
    uint8_t no_answer;
};

struct RDS_LocationView {
    uint32_t network;  // the bound location network (0 unbound)
    uint8_t job_held;
    uint32_t destination;
    uint8_t group;
    uint16_t flags;
    uint16_t length;
};

// The record through which the serial command interface sends location
// messages while a location network is bound: the record's version (1), the
// send, and three slots for functions of the location service, which stay
// empty (no function is named for them).
struct RDS_LocationCommandHooks {
    uint32_t version;
    void (*send)(const RDS_LocationMessage* message);
    void (*location[3])(void);
};
inline constexpr uint32_t RDS_LOCATION_HOOKS_VERSION = 1;

extern "C" {
void RDS_BindLocation(uint16_t channel);
void RDS_UnbindLocation(void);
// The location service's sender: 0, the message is taken (its outcome comes
// back as a location event).
uint32_t RDS_LocationSendFromService(const LOC_SendRecord* record);
void RDS_LocationSendFromCommand(const RDS_LocationMessage* message);
// The serial command interface's record while bound, else null.
const RDS_LocationCommandHooks* RDS_GetLocationCommandHooks(void);
// ---- tests
void RDS_GetLocationView(RDS_LocationView* out);
void RDS_ResetLocationSd(void);
}
