// Call processing's services to the radio side in their first form: the
// power limiter's notices (posted to the "CP task") and what the radio data
// services' request sources ask of call processing. The transmitting byte
// and the transmit-on callback are the transmitter machine's and the
// radio-user adapter's (included here for their users).
#pragma once

#include <cstdint>

#include "callproc/transmit/tx_user.h"

extern "C" {
// Copy the u32 band into a call-message for the "CP task".
void CP_NotifyTemperatureBand(const uint32_t* band);  // 0..3
void CP_NotifySupplyWarning(const uint32_t* band);    // 1 or 2

// ---- the radio data services' request sources
// Answers of CP_RequestChannelAccess.
inline constexpr uint32_t CP_ACCESS_NOW = 0;
inline constexpr uint32_t CP_ACCESS_BUSY = 1;
typedef void CP_AccessCallback(uint32_t result);
// 0 when the current channel may be used now, 1 while it is busy or a
// channel change is pending (no callback follows). No access is ever left
// pending here, so the callback is not called.
uint32_t CP_RequestChannelAccess(CP_AccessCallback* callback);
// Configuration value 0x010534 of the channel (its signalling class); 2 when
// the channel is not valid.
uint8_t CP_GetChannelSignalClass(uint16_t channel);
// Posts to the "CP task" the route of a latched source's audio (the slot's
// audio mode) and its end. Least form: the route is kept in the record.
void CP_PostAudioRoute(uint32_t mode);
void CP_PostAudioRouteEnd(void);
// Call processing's source switch (any task).
void CP_SetSourceSwitch(uint32_t on);
uint8_t CP_GetSourceSwitch(void);
// The source mode events 0x1829 (on) and 0x1828 (off) and the source
// release flag depend on status bytes that no module of call processing
// keeps; they are never all in the state that allows them, so nothing is
// posted or set. Least form: the calls are counted.
void CP_PostSourceModeOn(void);
void CP_PostSourceModeOff(void);
void CP_NoteSourceRelease(void);
// The status entry value of a received system-kind-4 indication: posted as
// a call-message to the "PERS task", where it becomes the received message
// store's visibility mask.
void CP_NoteStatusEntry(uint16_t entry);

// ---- what the "CP task" received and the tests' controls
struct CP_RadioServicesRecord {
    uint32_t temperature_band;   // last band posted
    uint32_t temperature_notices;
    uint32_t supply_band;        // last supply band posted
    uint32_t supply_notices;
    // The latched source's audio route: its mode, whether it is on, and
    // the routes and ends received.
    uint32_t route_mode;
    uint8_t route_on;
    uint32_t routes, route_ends;
    uint32_t source_mode_on_calls, source_mode_off_calls, source_releases;
};
const CP_RadioServicesRecord* CP_GetRadioServicesRecord(void);
void CP_RadioServicesResetForTest(void);
}
