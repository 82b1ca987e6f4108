// The emergency alarm sender (see the header).
#include "data_services/rds_emg_alarm.h"

#include <cstring>

#include "callproc/context/cp_data_requests.h"
#include "callproc/context/cp_list_reports.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_emergency.h"
#include "data_services/rds_emg_switch.h"
#include "data_services/rds_starters.h"
#include "data_services/rds_dispatch.h"
#include "location/gps/gps_driver.h"
#include "location/reporting/loc_engine.h"
#include "pers/pers_host.h"
#include "pers/pers_revert_reports.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Sends the emergency alarm on the chosen channel and repeats it until a limit or a stop ends it.
// RDS_AlarmStart configures from the emergency record and its profile, then sends; the result
// returns through a call-message to RDS_AlarmOnResult, which leads to a wait, and the interval
// timer starts the next send. A position request may sit between a successful transfer and the
// wait. The steps share g and the emergency record, and g.state decides whether an event counts or
// is dropped. A stop ends in Stopped, which hands control back to the controller.
constexpr uint32_t kModeNone = 0;
constexpr uint32_t kModeLimited = 2;
constexpr uint8_t kLevelNone = 100;
constexpr uint32_t kLookupKind = 5;
constexpr uint32_t kPositionKind = 3;

struct Alarm {
    uint32_t state = RDS_ALARM_IDLE;
    uint32_t attempts = 0;
    uint32_t transfers = 0;
    uint32_t transfer_word = 0;
    // Set from the start of a transfer until its result is handled; Cancel reads it to decide
    // whether a result is still to come.
    uint8_t sending = 0;
    // Means that remaining_ms holds an unfinished wait. A pause entered with no timer running
    // leaves it as it was.
    uint8_t paused = 0;
    uint32_t remaining_ms = 0;
    // Becomes 1 at the first Wait, so it is still 0 while the first transfer is under way.
    uint8_t active = 0;
    uint32_t limit = 0;
    uint32_t interval_ms = 0;
    uint32_t mode = 0;
    uint8_t location = 0;
    OS_Timer* timer = nullptr;
};

Alarm g;
uint8_t g_data[RDS_ALARM_DATA_BYTES] = {100, 0};

// A parameter that does not exist reads as 0, so callers cannot tell it from a stored 0.
uint32_t Read(uint32_t id, uint32_t entry) {
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

RDS_EmergencyRecord& Rec() { return *RDS_GetEmergencyRecord(); }

// Without a profile each field reads as 0; the mode is then kModeNone and Configure stops the
// alarm.
uint32_t Profile(uint32_t id) { return Rec().profile != 0xFFFF ? Read(id, Rec().profile) : 0; }

void ReportState() { SYSERR_Report(RDS_ERR_ALARM_STATE, SYSERR_HERE(), g.state, g.mode); }

// Follows channel, personality record, key and reporting profile in turn; a break at any link
// gives 0, which means no position request after a transfer.
uint8_t LocationFlag(uint16_t channel) {
    // The location entry hangs off the channel's personality record.
    uint16_t record = 0xFFFF;
    if (!DB_LookupEntry0105(channel, &record) || record == 0xFFFF) return 0;
    const uint8_t key = DB_GetParam011555IfEnabled(record);
    if (key == 0) return 0;
    LOC_ReportingProfile p{};
    if (LOC_LoadReportingProfile(&p, key, 1, 0) == 0) return 0;
    return p.emergency;
}

void Stopped() {
    // Idle is set before the controller is called, so a call back into this module finds the alarm
    // already stopped.
    g.state = RDS_ALARM_IDLE;
    g.active = 0;
    RDS_SetAlarmBusy(0);
    RDS_EmergencyOnAlarmStopped();
    RDS_EmergencyStopStep3();
}

void Pause() {
    g.state = RDS_ALARM_PAUSED;
    // The rest of the interval is read before the timer is stopped. With 12000 ms left of 30000,
    // the next wait runs 12000 ms and the one after it the full 30000.
    if (g.timer != nullptr && OS_TimerIsRunning(g.timer)) {
        g.remaining_ms = OS_TimerRemainingMs(g.timer);
        g.paused = 1;
        OS_TimerStop(g.timer);
    }
}

void Wait() {
    g.state = RDS_ALARM_WAITING;
    g.sending = 0;
    RDS_SetAlarmBusy(0);
    g.active = 1;
    // Checked again on resume: if the channel or a slot is still in use, the alarm pauses once
    // more and keeps the saved remaining time.
    if (CP_GetChannelFlag() || PERS_HasUsedSlot()) {
        Pause();
        return;
    }
    uint32_t ms = g.interval_ms;
    if (g.paused != 0) {
        ms = g.remaining_ms;
        g.paused = 0;
    }
    if (g.timer != nullptr) OS_TimerStart(g.timer, ms);
}

void ResultCall(void* payload) {
    uint32_t result = 0;
    std::memcpy(&result, payload, sizeof result);
    RDS_AlarmOnResult(result);
}

void Send() {
    g.state = RDS_ALARM_SENDING;
    // The channel is chosen anew for each attempt, since the current channel may have changed. If
    // none is allowed, 0xFFFF goes into the record and into the transfer.
    uint16_t channel = Rec().channel;
    if (!RDS_EmergencyChooseChannel(&channel)) channel = 0xFFFF;
    Rec().channel = channel;
    // Tested before sending: with a limit of 3, attempts 0, 1 and 2 send and the fourth call
    // stops, one interval after the third attempt. A limit of 0 stops without a transfer.
    if (g.mode == kModeLimited && g.attempts >= g.limit) {
        RDS_AlarmStop(0);
        return;
    }
    g.sending = 1;
    ++g.transfers;
    RDS_SetAlarmBusy(1);
    RDS_StartDataTransfer(RDS_AlarmTransferDone, Rec().requester_node, Rec().requester_sub, channel, g_data,
                          g.transfer_word);
}

// Runs after a successful transfer, and from Cancel when there is no result to wait for; in the
// stopping state it just finishes the stop.
void AttemptDone() {
    if (g.state == RDS_ALARM_STOPPING) {
        Stopped();
        return;
    }
    g.state = RDS_ALARM_ATTEMPT_DONE;
    if (g.mode == kModeLimited) ++g.attempts;
    g.sending = 0;
    if (g.location != 0 && GPS_IsAvailable() && PERS_ReadFlag1450F()) {
        // The state stays ATTEMPT_DONE until RDS_AlarmAfterPosition starts the wait.
        PERS_StartRequest(RDS_AlarmAfterPosition, kPositionKind, 0, 0, nullptr);
    } else {
        Wait();
    }
}

void Cancel(uint8_t marker) {
    g.state = RDS_ALARM_STOPPING;
    RDS_EmergencyRecord& r = Rec();
    // Bit 7 is cleared in one case: the channel wants a marker and the caller passed 0, as the
    // attempt limit does. Otherwise it is set.
    const bool on = (r.flags & RDS_EMG_FLAG_WANTS_MARKER) == 0 || marker != 0;
    r.flags = static_cast<uint16_t>(on ? (r.flags | RDS_EMG_FLAG_ALARM_CANCELLED)
                                       : (r.flags & ~RDS_EMG_FLAG_ALARM_CANCELLED));
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g.timer = nullptr;
    // The transfer's call goes out through the one call request: while it
    // holds a request slot, that slot is cancelled and the transfer's result
    // finishes the stop; without a slot in use the stop finishes at once.
    if (g.sending != 0 && RDS_IsCallRequestBusy()) {
        PERS_SlotPostRequest(RDS_GetCallRequestSlot());
        return;
    }
    AttemptDone();
}

void Configure() {
    RDS_EmergencyRecord& r = Rec();
    const uint16_t channel = r.channel;
    g.mode = Profile(RDS_PARAM_ALARM_MODE) & 0xFFFF;
    if (g.mode == kModeNone || DB_GetLinkedKind(channel) == 7) RDS_AlarmStop(1);
    uint16_t personality = 0xFFFF;
    const bool valid = DB_LookupEntry0105(channel, &personality);
    if (!valid) {
        SYSERR_Report(RDS_ERR_ALARM_CHANNEL, SYSERR_HERE(), channel, 0);
        RDS_AlarmStop(0);
    }
    g.limit = Profile(RDS_PARAM_ALARM_LIMIT) & 0xFFFF;
    g.interval_ms = Profile(RDS_PARAM_ALARM_INTERVAL) & 0xFFFF;
    const uint8_t kind = DB_GetLinkedKind(channel);
    g.location = kind != 6 ? LocationFlag(channel) : 0;
    if (g.timer == nullptr) g.timer = OS_TimerCreateEventForTask(RDS_MSG_ALARM_TIMER, OS_TASK_PERS);
    std::memset(g_data, 0, sizeof g_data);
    be::Put32(g_data, RDS_ALARM_DATA_WORD);
    // Byte 18 is inverted against the flag: 0x80 when the profile option is off, 0 when it is on.
    g_data[18] = (r.flags & RDS_EMG_FLAG_ALARM_DATA) != 0 ? 0 : 0x80;
    be::Put16(g_data + 4, static_cast<uint16_t>(valid ? Read(RDS_PARAM_ALARM_CHANNEL_VALUE, channel) : 0));
    g_data[16] = kLevelNone;
    g_data[17] = 0;
    g.transfer_word = 0;
    // Kinds 4 and 6 skip the lookup and keep 100 in byte 16, 0 in byte 17 and a transfer word of
    // 0.
    if (kind != 4 && kind != 6) {
        g.transfer_word = CP_LookupChannelData(channel, &g_data[16], &g_data[17], be::Get16(g_data + 4), kLevelNone,
                                               kLookupKind);
    }
    bool marker = false;
    if (valid && personality != 0xFFFF) {
        if (kind == 1) marker = Read(RDS_PARAM_MARKER_KIND1, personality) != 0;
        if (kind == 4) marker = Read(RDS_PARAM_MARKER_KIND4, personality) != 0;
    }
    if (kind == 6) marker = true;
    // Cancel reads this flag later, so it is written both ways to drop a value left from an
    // earlier channel.
    r.flags = static_cast<uint16_t>(marker ? (r.flags | RDS_EMG_FLAG_WANTS_MARKER)
                                           : (r.flags & ~RDS_EMG_FLAG_WANTS_MARKER));
}

}  // namespace

extern "C" {

void RDS_AlarmStart(void) {
    if (g.state != RDS_ALARM_IDLE) {
        ReportState();
        return;
    }
    g.state = RDS_ALARM_CONFIGURING;
    g.attempts = 0;
    g.sending = 0;
    g.paused = 0;
    g.active = 0;
    Configure();
    // Configure may already have stopped the alarm; sending then would restart it.
    if (g.state == RDS_ALARM_CONFIGURING) Send();
}

void RDS_AlarmStop(uint8_t marker) {
    if (g.state == RDS_ALARM_IDLE) {
        // Even with no alarm running, the controller is told, so that its stop sequence can go on
        // to the voice stage.
        Stopped();
    } else if (g.state != RDS_ALARM_STOPPING) {
        Cancel(marker);
    }
}

void RDS_AlarmOnTimer(void) {
    // An interval event that arrives in another state, such as paused or stopping, is dropped.
    if (g.state == RDS_ALARM_WAITING) Send();
}

void RDS_AlarmPauseIfWaiting(void) {
    if (g.state == RDS_ALARM_WAITING) Pause();
}

void RDS_AlarmResume(void) {
    if (g.state == RDS_ALARM_PAUSED) Wait();
}

void RDS_AlarmAbort(void) {
    // Unlike RDS_AlarmStop, this does nothing when idle and so does not advance the stop sequence.
    if (g.state >= RDS_ALARM_CONFIGURING && g.state <= RDS_ALARM_PAUSED) Cancel(1);
}

bool RDS_AlarmAttemptsLeft(void) {
    // Compares with the limit whatever the mode is; a limit of 0 gives false.
    return g.state >= RDS_ALARM_CONFIGURING && g.state <= RDS_ALARM_PAUSED && g.attempts < g.limit;
}

uint8_t RDS_IsAlarmActive(void) { return g.active; }

void RDS_AlarmReset(void) {
    // Drops the alarm without telling the controller; the transfer count, which RDS_AlarmStart
    // keeps, is cleared too.
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = Alarm{};
    std::memset(g_data, 0, sizeof g_data);
    g_data[16] = kLevelNone;
}

void RDS_AlarmTransferDone(const RDS_StarterResult* result, uint32_t) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, ResultCall, sizeof(uint32_t));
    // A null result counts as failure 1. The word is copied because the result is handled later,
    // in another call.
    const uint32_t word = result != nullptr ? result->result : 1;
    std::memcpy(p, &word, sizeof word);
    OS_SendCallMsg(OS_TASK_PERS);
}

void RDS_AlarmOnResult(uint32_t result) {
    if (result == 0) {
        // A success finishes an attempt (or the stop); idle, a late one is
        // dropped quietly, as nothing waits for it.
        if (g.state == RDS_ALARM_SENDING || g.state == RDS_ALARM_STOPPING) {
            AttemptDone();
        } else if (g.state != RDS_ALARM_IDLE) {
            ReportState();
        }
        return;
    }
    g.sending = 0;
    switch (g.state) {
        case RDS_ALARM_SENDING:
            // A failure counts in all modes, while a success counts just in limited mode. Both are
            // followed by the interval, but a failure skips the position request.
            ++g.attempts;
            Wait();
            break;
        // A cancelled transfer's slot answers with a failure: that result
        // is the one the cancel waits for, so it finishes the stop as a
        // success would (without it the alarm would stay stopping for good).
        case RDS_ALARM_STOPPING: Stopped(); break;
        case RDS_ALARM_CONFIGURING:
        case RDS_ALARM_ATTEMPT_DONE:
        case RDS_ALARM_WAITING:
        case RDS_ALARM_PAUSED: ReportState(); break;
        default: break;
    }
}

void RDS_AlarmAfterPosition(uint8_t) {
    if (g.state == RDS_ALARM_ATTEMPT_DONE) Wait();
}

void RDS_SetAlarmActiveForTest(bool active) {
    if (!active) {
        RDS_AlarmReset();
        return;
    }
    g.state = RDS_ALARM_WAITING;
    g.active = 1;
}

void RDS_GetAlarmView(RDS_AlarmView* out) {
    out->state = g.state;
    out->attempts = g.attempts;
    out->transfers = g.transfers;
    out->sending = g.sending;
    out->paused = g.paused;
    out->remaining_ms = g.remaining_ms;
    out->mode = g.mode;
    out->limit = g.limit;
    out->interval_ms = g.interval_ms;
    std::memcpy(out->data, g_data, sizeof g_data);
}

}  // extern "C"
