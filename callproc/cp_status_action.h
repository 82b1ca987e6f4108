// Call processing's side of a received status whose status-list entry asks
// for an action (2: act only, 3: announce and act): the data services hand
// over the channel, the entry's value, the action, the status number, the
// source and the destination word. Call processing keeps the last hand-over
// and a count of them for the modules that act on it.
#pragma once

#include <cstdint>

struct CP_StatusAction {
    uint16_t channel;
    uint32_t value;
    uint32_t action;
    uint32_t status;
    uint32_t source;
    uint32_t word;
};

extern "C" {
// (channel, value, action, status, source, destination word).
void CP_OnStatusAction(uint16_t channel, uint32_t value, uint32_t action, uint32_t status, uint32_t source,
                       uint32_t word);
// The last hand-over; false when none came since the reset.
bool CP_GetLastStatusAction(CP_StatusAction* out);
uint32_t CP_StatusActionCount(void);
// The channel module's mark that received service commands set (2 on the
// DMR services' indication 9, 0 on 10); 0 at start.
void CP_SetChannelMark(uint32_t value);
uint32_t CP_GetChannelMark(void);
void CP_StatusActionResetForTest(void);
}
