// The trunked display's radio status per session unit. Unit 0 follows the
// trunking core's channel status; units 1..3 are set by the application
// API. Changes become radio events, the site name line (0x1C82), the
// service indication (0x1C86), quality samples and the unit line.
#include "trunked_app/trkapp_status_display.h"

#include <cstring>

#include "api/standin_api_units.h"
#include "pers/pers_requests.h"
#include "pers/pers_radio_status.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/standin_trkapp_display.h"
#include "trunked_app/trkapp_options.h"

namespace {

constexpr uint32_t kErrSignalUnit = 183;
constexpr uint32_t kErrServiceUnit = 208;
constexpr uint32_t kErrCallbackNull = 608;
constexpr uint32_t kErrCallbackSet = 609;
// One period of the refresh that keeps an API unit's line current; every refresh of the current
// unit starts it anew.
constexpr uint32_t kRefreshMs = 500;
constexpr uint16_t kQualityNone = 0xF0FF;
constexpr uint16_t kClassNone = 0xB0FF;
constexpr uint16_t kTrafficChannelsFrom = 0x4000;

// Radio events of the service.
constexpr uint32_t kEventChannel = 0;
constexpr uint32_t kEventInService = 2;
constexpr uint32_t kEventNoService = 3;

// The display counters: one for the channel status, one for the API units.
constexpr uint32_t kPathStatus = 0;
constexpr uint32_t kPathUnits = 1;

struct State {
    TRKAPP_UnitStatus units[TRKAPP_UNIT_COUNT];
    TRKAPP_SignalValidCallback* callback;
    // Validity last told to the callback, kept up to date even while no callback is set.
    uint8_t last_valid;
    // Set at start and when the shown unit differs from the announced one; it makes the next
    // status count as changed even when channel and system are the same.
    uint8_t force_refresh;
    // Unit for which the channel event was last broadcast; TRKAPP_ShowUnit compares the current
    // unit with it.
    uint32_t announced_unit;
    // Set when a changed status left unit 0 out of service; the return to service then calls
    // TRKAPP_DisplayChanged once.
    uint8_t show_pending;
    uint8_t counters[2];
    OS_Timer* refresh_timer;
};
// The records hold their start values before the application's start runs
// (the core may post a status first).
State Initial() {
    State s{};
    for (TRKAPP_UnitStatus& u : s.units) {
        u.signal_level = TRKAPP_LEVEL_AT_START;
        // Five bytes: the four letters and the terminator.
        std::memcpy(u.level_text, "RSSI", 5);
    }
    s.units[0].ident = 1;
    s.last_valid = 1;
    s.force_refresh = 1;
    return s;
}
State g = Initial();

// The mask keeps the result a valid index into the four unit records, so callers use it unchecked;
// a 5 would give unit 1.
uint32_t Current() { return API_GetCurrentSessionUnit() & 3; }

void CopyText(char* out, uint32_t size, const char* text) {
    // Up to size - 1 characters, always terminated.
    std::memset(out, 0, size);
    // A null text leaves the field empty; a 12-byte field takes at most 11 characters.
    if (text != nullptr) std::memcpy(out, text, strnlen(text, size - 1));
}

void ResetUnits() {
    std::memset(g.units, 0, sizeof g.units);
    for (TRKAPP_UnitStatus& u : g.units) {
        u.signal_level = TRKAPP_LEVEL_AT_START;
        CopyText(u.level_text, sizeof u.level_text, "RSSI");
    }
    g.units[0].ident = 1;
}

// With the options record's byte 3 set, every second pass of a path
// refreshes the trunked display.
void CountDisplay(uint32_t path) {
    const TRKAPP_OptionsRecord* o = TRKAPP_GetOptionsRecord();
    // Without the record or with the option off, the pass is not even counted.
    if (o == nullptr || o->netOptionB0 == 0) return;
    // The first pass brings the counter to 1, the second to 2, which clears it and refreshes. The
    // two paths count apart, so one pass on each refreshes nothing.
    if (++g.counters[path] >= 2) {
        g.counters[path] = 0;
        TRKAPP_RefreshTrunkedDisplay();
    }
}

// Compares the current unit's service state with the last value told, so a switch to another unit
// can change the result as well as a new status. It must run after service_state has been stored.
void TellValidity() {
    const uint8_t valid = g.units[Current()].service_state == TRKAPP_SERVICE_IN ? 1 : 0;
    if (valid == g.last_valid) return;
    // Stored before the callback check: a callback set later hears of the next change, not of the
    // present value.
    g.last_valid = valid;
    if (g.callback != nullptr) g.callback(valid);
}

void RedrawUnit(uint32_t unit) {
    const TRKAPP_UnitStatus& u = g.units[unit];
    TRKAPP_RedrawUnitLine(unit, u.ident, Current() == unit ? 1 : 0, u.signal_level, u.level_text, u.extra_value,
                          u.extra_flag, u.unit_kind);
}

void InServiceFunctions() {
    TRKAPP_DisplayInServiceA();
    TRKAPP_DisplayInServiceB();
}

void NoServiceFunctions() {
    TRKAPP_DisplayNoServiceA();
    TRKAPP_DisplayNoServiceB();
}

// The name line: the unit, its ident, the name (length and text in the
// record), the unit's last channel and a second text.
void SendNameLine(uint32_t unit, const char* name, const char* text) {
    uint8_t record[PERS_RECORD_88_BYTES] = {};
    // At most 51 characters go into the record; the rest of it stays zero.
    const uint32_t length = static_cast<uint32_t>(strnlen(name, sizeof g.units[0].name - 1));
    std::memcpy(record, name, length);
    PERS_SendMsg1C82(unit, g.units[unit].ident, static_cast<uint16_t>(length), 0, g.units[unit].last_channel, record,
                     0, 0, 0, 0, text);
}

// Sends unit 0's name line, service indication and unit line, whichever unit is current; only the
// in-service and no-service display functions depend on unit 0 being current (u is the current
// unit).
void ShowChannelStatus(uint32_t u, bool changed, uint8_t indicator) {
    TRKAPP_UnitStatus& s = g.units[0];
    // The name line goes out only for a change or a forced refresh, and only while the display is
    // free; the service indication below is sent on every pass.
    if ((g.force_refresh != 0 || changed) && TRKAPP_IsDisplayFree()) {
        char name[sizeof s.name] = {};
        DB_FormatLocalName(name, sizeof name, 0xFFFE);
        CopyText(s.name, sizeof s.name, name);
        SendNameLine(0, s.name, "");
    }
    switch (s.service_state) {
        case TRKAPP_SERVICE_KIND3:
            PERS_SendMsg1C86(0, indicator != 0 ? 9 : 10);
            s.service_indicator = indicator;
            break;
        case TRKAPP_SERVICE_NONE:
            PERS_SendMsg1C86(0, 4);
            s.service_indicator = 0;
            if (u == 0) NoServiceFunctions();
            break;
        default:
            // In service the stored indicator is the inverse of the received one: a non-zero byte
            // sends 3 and stores 0, a zero byte sends 5 and stores 1. In the KIND3 state above it
            // is stored as received.
            if (indicator != 0) {
                PERS_SendMsg1C86(0, 3);
                s.service_indicator = 0;
            } else {
                PERS_SendMsg1C86(0, 5);
                s.service_indicator = 1;
            }
            if (u == 0) InServiceFunctions();
            break;
    }
    CountDisplay(kPathStatus);
    RedrawUnit(0);
}

void OnRefreshTimer(void*) {
    // The call is queued, so a refresh may have started the timer again before it runs. This pass
    // is then dropped, because the new period brings its own.
    if (g.refresh_timer != nullptr && OS_TimerIsRunning(g.refresh_timer)) return;
    TRKAPP_RefreshUnitDisplay(Current());
}

// Unit 0 is excluded because it follows the channel status and is not set through the API.
bool ApiUnit(uint32_t unit) { return unit >= 1 && unit < TRKAPP_UNIT_COUNT; }

}  // namespace

extern "C" {

// Updates unit 0's record whichever unit is current, while radio events and signal samples go out
// only when unit 0 is the current one. The record is stored first, then samples, display and
// validity are derived from it.
void TRKAPP_OnChannelStatus(void* payload) {
    const auto* r = static_cast<const uint8_t*>(payload);
    const uint16_t channel = be::Get16(r + TRKAPP_CS_CHANNEL_AT);
    const uint32_t traffic = be::Get32(r + TRKAPP_CS_TRAFFIC_AT);
    const uint32_t kind = be::Get32(r + TRKAPP_CS_KIND_AT);
    const uint16_t system = be::Get16(r + TRKAPP_CS_SYSTEM_AT);
    const uint8_t indicator = r[TRKAPP_CS_INDICATOR_AT];
    const uint32_t u = Current();
    TRKAPP_UnitStatus& s = g.units[0];

    s.signal_level = static_cast<int16_t>(be::Get16(r + TRKAPP_CS_LEVEL_AT));
    s.quality = be::Get16(r + TRKAPP_CS_QUALITY_AT);
    s.extra_value = 0;
    s.extra_flag = 0;
    CopyText(s.level_text, sizeof s.level_text, "RSSI");

    bool changed = false;
    // On a traffic channel only the channel is taken over and the service state stays as it was. A
    // value above 2 is a fatal error.
    if (traffic != 0) {
        if (traffic > 2) SYSERR_Fatal(0, traffic, SYSERR_HERE());
        changed = channel != s.last_channel;
        s.last_channel = channel;
        // With the code cleared, the first control-channel status with a non-zero system code
        // counts as a change.
        s.last_system_code = 0;
    } else {
        // Channel 0 never counts as a change here. Worked out before force_refresh is cleared
        // below, so a forced status still gets its name line.
        changed = channel != 0 &&
                  (g.force_refresh != 0 || channel != s.last_channel || system != s.last_system_code);
        // The core gives kind 0 in service and 1 in service with the site
        // lock on; both show the radio in service.
        if (kind == 0 || kind == 1) {
            // The old state must be tested before it is overwritten, so the event marks the step
            // into service and is not repeated with each status.
            if (u == 0 && s.service_state != TRKAPP_SERVICE_IN) SIG_BroadcastRadioEvent(kEventInService);
            s.service_state = TRKAPP_SERVICE_IN;
            // Back in service on the same channel would otherwise show no change, and the pending
            // mark would not be cleared further down.
            if (g.show_pending != 0 && channel != 0) changed = true;
            // The channel event needs a real channel that differs from the last one announced, or
            // a forced refresh, which is used up here.
            if (channel != 0 && u == 0 && (channel != s.status_word_b || g.force_refresh != 0)) {
                SIG_BroadcastRadioEvent(kEventChannel);
                g.force_refresh = 0;
                g.announced_unit = 0;
            }
            s.status_word_b = channel;
            s.status_word_a = system;
        } else if (kind == 2 || kind == 3) {
            // Only leaving service raises the event; a step between kinds 2 and 3 raises none.
            if (u == 0 && s.service_state == TRKAPP_SERVICE_IN) SIG_BroadcastRadioEvent(kEventNoService);
            s.service_state = kind == 2 ? TRKAPP_SERVICE_NONE : TRKAPP_SERVICE_KIND3;
        }
        s.last_channel = channel;
        s.last_system_code = system;
    }

    if (u == 0) {
        // Channels below 0x4000 give the fixed no-quality pair: 0x3FFF does, 0x4000 passes on the
        // received quality and class.
        if (s.last_channel < kTrafficChannelsFrom) {
            PERS_AddSignalSample(kQualityNone, kClassNone);
        } else {
            PERS_AddSignalSample(s.quality, be::Get16(r + TRKAPP_CS_CLASS_AT));
        }
    }

    // With this byte zero the record, events and samples are still updated, but nothing is sent to
    // the display.
    if (r[TRKAPP_CS_SHOW_AT] != 0) ShowChannelStatus(u, changed, indicator);

    if (changed) {
        const uint8_t was = g.show_pending;
        g.show_pending = s.service_state != TRKAPP_SERVICE_IN ? 1 : 0;
        // Only the step from pending to in service tells the display; while the radio stays out of
        // service the mark just remains set.
        if (was != 0 && g.show_pending == 0) TRKAPP_DisplayChanged();
    }
    TellValidity();
}

// Stores the level of an API unit and redraws its line. For the current unit this also adds a
// quality sample and restarts the refresh period. Unit 0 and units above 3 are reported and change
// nothing.
void TRKAPP_SetUnitSignal(uint32_t unit, int16_t level, const char* text, uint16_t extra_value, uint16_t quality,
                          uint8_t unit_kind) {
    if (!ApiUnit(unit)) {
        SYSERR_Report(kErrSignalUnit, SYSERR_HERE(), unit, 0);
        return;
    }
    TRKAPP_UnitStatus& s = g.units[unit];
    s.signal_level = level;
    CopyText(s.level_text, sizeof s.level_text, text);
    s.extra_value = extra_value;
    // Marks the unit as carrying an extra value; unit 0 clears both fields with every channel
    // status.
    s.extra_flag = 1;
    s.quality = quality;
    s.unit_kind = unit_kind;
    TRKAPP_RefreshUnitDisplay(unit);
}

void TRKAPP_SetUnitService(uint32_t unit, uint32_t state, const char* name, uint32_t ident, const char* text) {
    if (!ApiUnit(unit)) {
        SYSERR_Report(kErrServiceUnit, SYSERR_HERE(), unit, 0);
        return;
    }
    TRKAPP_UnitStatus& s = g.units[unit];
    CopyText(s.name, sizeof s.name, name);
    s.ident = ident;
    // 4 is the only value that means no service. 3 and the others all store in service and differ
    // only in the indication sent below.
    s.service_state = state == 4 ? TRKAPP_SERVICE_NONE : TRKAPP_SERVICE_IN;
    const bool current = Current() == unit;
    if (current && g.force_refresh != 0) {
        SIG_BroadcastRadioEvent(kEventInService);
        SIG_BroadcastRadioEvent(kEventChannel);
        // Noted so that the next TRKAPP_ShowUnit for this unit does not force another
        // announcement.
        g.announced_unit = unit;
    }
    if (TRKAPP_IsDisplayFree()) SendNameLine(unit, s.name, text != nullptr ? text : "");
    if (state == 4) {
        PERS_SendMsg1C86(unit, 4);
        s.service_indicator = 0;
        if (current) NoServiceFunctions();
    } else {
        if (state == 3) {
            PERS_SendMsg1C86(unit, 3);
            s.service_indicator = 0;
        } else {
            PERS_SendMsg1C86(unit, 5);
            s.service_indicator = 1;
        }
        if (current) InServiceFunctions();
    }
    // Uses the state stored above, so the API hears 1 for every state except 4.
    API_SetUnitService(unit, s.service_state == TRKAPP_SERVICE_IN ? 1 : 0);
    TellValidity();
}

void TRKAPP_ShowUnit(void) {
    const uint32_t u = Current();
    // If unit 0 was announced and unit 2 is now current, the flag is set, and the next service
    // call for unit 2 broadcasts its events and notes it as announced.
    if (u != g.announced_unit) g.force_refresh = 1;
    TRKAPP_RefreshUnitDisplay(u);
}

// Redraws a unit and, for the current API unit, keeps the periodic refresh going: the timer's call
// comes back here and starts the next period. A unit that is not current is only redrawn.
void TRKAPP_RefreshUnitDisplay(uint32_t unit) {
    const bool current = Current() == unit;
    if (!ApiUnit(unit)) {
        // Unit 0 is refreshed by the channel status, so becoming current ends the timer of the API
        // units.
        if (current && g.refresh_timer != nullptr) OS_TimerDelete(&g.refresh_timer);
    } else if (current) {
        // The quality is scaled by 100 to fit the sample: 40 becomes 4000. The 16-bit result holds
        // qualities up to 655.
        PERS_AddSignalSample(static_cast<uint16_t>(100u * g.units[unit].quality), kClassNone);
        CountDisplay(kPathUnits);
        if (g.refresh_timer == nullptr) {
            // The expiry only posts a call, so the display work runs in the "PERS task", where the
            // unit records are used.
            g.refresh_timer = OS_TimerCreate([] { OS_PostCall(OS_TASK_PERS, &OnRefreshTimer); });
        }
        // Stopped first, so a full 500 ms passes after the latest refresh.
        OS_TimerStop(g.refresh_timer);
        OS_TimerStart(g.refresh_timer, kRefreshMs);
    }
    if (unit < TRKAPP_UNIT_COUNT) RedrawUnit(unit);
}

// Also drops the callback, so a callback must be set after this call. The refresh timer is left as
// it is.
void TRKAPP_InitStatusDisplay(void) {
    ResetUnits();
    g.callback = nullptr;
    g.last_valid = 1;
    g.force_refresh = 1;
}

// Takes a single callback; a null or second one is reported and the first stays. It is not called
// with the present validity here.
void TRKAPP_SetSignalValidCallback(TRKAPP_SignalValidCallback* fn) {
    if (fn == nullptr) {
        SYSERR_Report(kErrCallbackNull, SYSERR_HERE(), 0, 0);
        return;
    }
    if (g.callback != nullptr) {
        SYSERR_Report(kErrCallbackSet, SYSERR_HERE(), 0, 0);
        return;
    }
    g.callback = fn;
}

// These answers follow the unit current at the moment of the call, so two successive calls may
// speak of different units.
uint8_t TRKAPP_GetServiceIndicator(void) { return g.units[Current()].service_indicator; }
int16_t TRKAPP_GetSignalLevel(void) { return g.units[Current()].signal_level; }
bool TRKAPP_IsSignalValid(void) { return g.units[Current()].service_state == TRKAPP_SERVICE_IN; }
uint16_t TRKAPP_GetStatusWordA(void) { return g.units[Current()].status_word_a; }
uint16_t TRKAPP_GetStatusWordB(void) { return g.units[Current()].status_word_b; }
uint32_t TRKAPP_GetCurrentUnit(void) { return Current(); }
uint16_t TRKAPP_GetUnitChannel(uint32_t unit) { return unit < TRKAPP_UNIT_COUNT ? g.units[unit].last_channel : 0; }
uint16_t TRKAPP_GetUnitSystemCode(uint32_t unit) {
    return unit < TRKAPP_UNIT_COUNT ? g.units[unit].last_system_code : 0;
}
// The event value is kept in unit 0's record whichever unit is current.
void TRKAPP_SetEventValue(uint8_t value) { g.units[0].event_value = value; }
uint8_t TRKAPP_GetEventValue(void) { return g.units[0].event_value; }

bool TRKAPP_GetUnitStatusForTest(uint32_t unit, TRKAPP_UnitStatus* out) {
    if (unit >= TRKAPP_UNIT_COUNT) return false;
    *out = g.units[unit];
    return true;
}

void TRKAPP_StatusDisplayResetForTest(void) {
    // Deleted before the state is overwritten, as the fresh state holds a null pointer and the
    // timer could no longer be reached.
    if (g.refresh_timer != nullptr) OS_TimerDelete(&g.refresh_timer);
    g = Initial();
}
}
