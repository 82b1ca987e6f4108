// The location reporting engine: profiles from the configuration, GPS
// position clients and timers that raise reason bits, the processing step
// that hands a report to the current session, send outcomes and retries,
// radio events, event reports, power-down and the LOCATION journal.
// "PERS task": every outside input arrives as a posted call-message.
#include "location/reporting/loc_engine.h"

#include <cstring>
#include <ctime>

#include "callproc/core/cp_services.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "location/gps/gps_clients.h"
#include "location/gps/gps_driver.h"
#include "location/gps/gps_ubx.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/smlog.h"
#include "system/syserr.h"
#include "system/util_interp.h"
#include "system/util_random.h"

namespace {

// Error report sites.
constexpr uint32_t kErrJournalClient = 73;
constexpr uint32_t kErrSpeedTable = 74;
constexpr uint32_t kErrRadioListener = 166;
constexpr uint32_t kErrSpeedClient = 336;
constexpr uint32_t kErrSpeedUpdate = 344;
constexpr uint32_t kErrSpeedDelta = 350;
constexpr uint32_t kErrSpeedInterval = 355;
constexpr uint32_t kErrMainClient = 374;
constexpr uint32_t kErrMainUpdate = 380;
constexpr uint32_t kErrStationary = 387;
constexpr uint32_t kErrAltitude = 394;
constexpr uint32_t kErrHeading = 401;
constexpr uint32_t kErrDistance = 872;
constexpr uint32_t kErrPeriodicRaised = 418;
constexpr uint32_t kErrAlternateRaised = 425;
constexpr uint32_t kErrValueListener = 452;

constexpr uint32_t kLogLocation = 6;
constexpr uint32_t kRetryShortMs = 2000;
constexpr uint32_t kRetryLongMs = 15000;
constexpr uint32_t kEventResendMs = 2000;
constexpr uint32_t kCheckMs = 2000;
constexpr uint32_t kDefaultEventGapMs = 5000;
// State after a start or a configuration, until a radio event sets another code.
constexpr uint32_t kStateNone = 8;
// In seconds; shorter non-zero intervals are raised to it in LOC_ConfigureReporting.
constexpr uint32_t kMinimumPeriodS = 5;

// Reasons that go out at once, however recent the last report (0x0807).
constexpr uint32_t kGapOverride = LOC_REASON_EMERGENCY | LOC_REASON_POWER_ON | LOC_REASON_START | LOC_REASON_POWER_DOWN;
// The reasons that sendWithoutFixStart lets out without a valid fix.
constexpr uint32_t kStartReasons = LOC_REASON_POWER_ON | LOC_REASON_START | LOC_REASON_POWER_DOWN;

// Database-1 fields of the profile table 0x2D and the pairs of table 0x14A.
constexpr DB_ParamId kKey = 0x012D00;
constexpr DB_ParamId kEmergency = 0x012D03;
constexpr DB_ParamId kGap = 0x012D04;
constexpr DB_ParamId kWithoutFix = 0x012D05;
constexpr DB_ParamId kPeriodic = 0x012D06;
constexpr DB_ParamId kJitter = 0x012D07;
constexpr DB_ParamId kPowerOn = 0x012D08;
constexpr DB_ParamId kStart = 0x012D09;
constexpr DB_ParamId kLostFix = 0x012D0A;
constexpr DB_ParamId kStationary = 0x012D0B;
constexpr DB_ParamId kAltitude = 0x012D0C;
constexpr DB_ParamId kHeading = 0x012D0D;
constexpr DB_ParamId kSpareA = 0x012D0E;
constexpr DB_ParamId kSpareB = 0x012D0F;
constexpr DB_ParamId kSpare = 0x012D10;
constexpr DB_ParamId kConstellation = 0x012D11;
constexpr DB_ParamId kPowerDown = 0x012D12;
constexpr DB_ParamId kAlternate = 0x012D13;
constexpr DB_ParamId kPairKey = 0x014A00;
constexpr DB_ParamId kPairSpeed = 0x014A01;
constexpr DB_ParamId kPairDistance = 0x014A02;
constexpr DB_ParamId kUnitOption = 0x01260A;

// Slot 0 is the report being sent or next to go; slot 1 gathers what happens meanwhile.
struct EventSlot {
    bool pending;
    LOC_EventReport report;
};

// All zero is the stopped engine. Reasons move from pending to inFlight when a report is handed to
// the session, and back to pending when the send fails.
struct State {
    bool active;
    bool configured;
    LOC_ReportingProfile profile;
    bool hasSession;
    LOC_Session session;
    uint32_t pending;
    // Reasons of the report whose outcome is awaited. While it is not 0, no further report is
    // handed over.
    uint32_t inFlight;
    uint32_t everSent;
    uint64_t lastReportMs;
    bool reported;  // lastReportMs is set
    uint32_t state;  // radio-state code
    bool emergency;
    bool suspended;
    // Two separate permissions, set and cleared by radio events 2 to 5; one of them is enough to
    // report.
    bool allowedA;
    bool allowedB;
    bool deliveredOnce;
    // Set by the first outcome 4 and cleared by the second or by a delivery; it tells whether the
    // long retry has been used.
    bool retryToggle;
    bool alternate;
    // Taken at the emergency or suspension event, so the report can carry where it began and not
    // just where the radio is when the report goes out.
    GPS_Position emergencyPosition;
    uint16_t mainClient;
    uint16_t speedClient;
    // Triggers of the main client without GPS_TRIG_TAKE_REFERENCES, which TakeReference adds for a
    // single update.
    uint32_t mainMask;
    bool distanceOn;
    OS_Timer* periodic;
    OS_Timer* retry;
    OS_Timer* eventResend;
    OS_Timer* check;
    uint16_t checkCount;
    // speed/distance function: 0 off, 1 constant, more a table
    uint32_t speedPoints;
    UTIL_InterpolationPoint speedTable[LOC_SPEED_PAIRS];
    uint32_t firstSpeed, lastSpeed, firstDistance, lastDistance;
    bool valueListener;
    bool radioListener;
    LOC_PowerDownDoneFn* powerDownDone;
    // Makes LOC_StopSession finish the engine stop once the power-down report has been dealt with.
    bool powerDownWaiting;
    LOC_EmergencyHookFn* emergencyHook;
    EventSlot slots[2];
    bool eventInFlight;
    // Lets SendEventReport send slot 0 again although eventInFlight is still set.
    bool eventResendAsked;
    uint64_t lastEventMs;
    bool eventSent;
    uint16_t journalClient;
    bool journalActive;
    uint32_t posted[LOC_POSTED_LOG];  // send outcomes posted, for tests
    uint32_t postedCount;
};
State g{};
bool g_powerHookAdded = false;  // the power-down table has no removal

// ---- helpers

uint32_t Read(DB_ParamId id, uint32_t entry) {
    // A missing field reads as 0, which for most profile fields means the function is off.
    if (!DB_ParamExists(nullptr, id, entry)) return 0;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

uint64_t Now() { return OS_GetTimeMs(); }

bool Snapshot(GPS_Position* p) {
    *p = GPS_Position{};
    GPS_GetPosition(p);
    // The position is filled in either way; the answer tells whether it is a valid fix from a
    // receiver that is not silent.
    return p->fix_state == GPS_FIX_VALID && p->silent == 0;
}

// Carries two 32-bit words to fn on the \"PERS task\". The payload has to be written between the
// allocation and the send.
void Post(OS_CallFunction* fn, uint32_t a, uint32_t b = 0) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, fn, 8));
    std::memcpy(p, &a, 4);
    std::memcpy(p + 4, &b, 4);
    OS_SendCallMsg(OS_TASK_PERS);
}
uint32_t Arg(const void* payload, uint32_t i) {
    uint32_t v;
    // Copied rather than read through a cast, so the payload needs no particular alignment.
    std::memcpy(&v, static_cast<const uint8_t*>(payload) + 4 * i, 4);
    return v;
}

void ProcessReasons();
void SendEventReport();

// ---- timers: expiries only post

void PeriodicCall(void*);
void RetryCall(void*) { ProcessReasons(); }
void ResendCall(void*) { SendEventReport(); }
void CheckCall(void*);
void PeriodicExpired() { OS_PostCall(OS_TASK_PERS, &PeriodicCall); }
void RetryExpired() { OS_PostCall(OS_TASK_PERS, &RetryCall); }
void ResendExpired() { OS_PostCall(OS_TASK_PERS, &ResendCall); }
void CheckExpired() { OS_PostCall(OS_TASK_PERS, &CheckCall); }

void Delete(OS_Timer** t) {
    if (*t != nullptr) OS_TimerDelete(t);
    *t = nullptr;
}
void Ensure(OS_Timer** t, OS_TimerFunction* fn) {
    if (*t == nullptr) *t = OS_TimerCreate(fn);
}
void StartUnlessRunning(OS_Timer** t, OS_TimerFunction* fn, uint32_t ms) {
    Ensure(t, fn);
    // A running timer keeps its expiry, so repeated failures do not push the retry further away.
    if (!OS_TimerIsRunning(*t)) OS_TimerStart(*t, ms);
}

void TakeReference() {
    // Passes the current mainMask along as well, which is how SpeedCall gets a changed mask to the
    // client.
    if (g.mainClient != 0) GPS_UpdateClientParam(g.mainClient, g.mainMask | GPS_TRIG_TAKE_REFERENCES);
}

void StartPeriodicTimer() {
    if (g.periodic == nullptr) return;
    OS_TimerStop(g.periodic);
    uint32_t period = g.profile.periodicInterval;
    const uint32_t alt = g.profile.alternateInterval;
    // With 60 s and an alternate of 20 s, alternate mode uses 20 and normal mode 60. An alternate
    // that is longer than the normal interval is used just when the normal one is 0.
    if ((g.alternate && alt != 0 && alt < period) || period == 0) period = alt;
    int32_t jitter = 0;
    // Taking 500 off centres the random value around zero, so a 30 s period ends about half a
    // second early or late at most.
    if (g.profile.jitter != 0) jitter = static_cast<int32_t>(UTIL_RandomBelow(1000)) - 500;
    const int64_t ms = static_cast<int64_t>(period) * 1000 + jitter;
    // The timer gets at least 1 ms, even if the sum is zero or negative.
    OS_TimerStart(g.periodic, ms > 0 ? static_cast<uint32_t>(ms) : 1);
}

void PeriodicCall(void*) {
    // A call already queued can arrive after the engine has stopped.
    if (!g.active) return;
    // With the alternate interval alone configured and alternate mode off, the timer keeps running
    // and references are renewed, but no report is raised.
    if (g.profile.periodicInterval == 0 && !g.alternate) {
        StartPeriodicTimer();
        TakeReference();
        return;
    }
    g.pending |= LOC_REASON_PERIODIC;
    ProcessReasons();
}

void CheckCall(void*) {
    // StopSession deletes the timer, but an expiry already posted still gets here.
    if (!g.hasSession || g.session.check == nullptr) return;
    GPS_Position p;
    Snapshot(&p);
    g.session.check(&p);
    if (g.checkCount > 0 && --g.checkCount > 0) OS_TimerStart(g.check, kCheckMs);
}

// ---- the speed/distance function

void BuildSpeedDistanceTable() {
    uint32_t speeds[LOC_SPEED_PAIRS], distances[LOC_SPEED_PAIRS];
    uint32_t n = 0;
    for (; n < LOC_SPEED_PAIRS; ++n) {
        const auto& p = g.profile.pairs[n];
        // The first zero distance ends the list, and a zero speed is accepted in the first pair
        // alone. The pairs 0/100, 20/300, 0/0 give two points.
        if (p.distance == 0 || (n > 0 && p.speed == 0)) break;
        speeds[n] = p.speed;
        distances[n] = p.distance;
    }
    g.speedPoints = n;
    if (n == 0) return;
    g.firstSpeed = speeds[0];
    g.lastSpeed = speeds[n - 1];
    g.firstDistance = distances[0];
    g.lastDistance = distances[n - 1];
    // One pair is a constant distance and needs no table. If the table cannot be built, zero
    // points switch the distance function off.
    if (n > 1 && !UTIL_BuildInterpolationTable(n, speeds, distances, g.speedTable)) {
        SYSERR_Report(kErrSpeedTable, SYSERR_HERE(), n, 0);
        g.speedPoints = 0;
    }
}

uint32_t DistanceForSpeed(uint32_t knots) {
    if (g.speedPoints == 0) return 0;
    // Speeds outside the table are held at its ends: with 10 knots/100 m and 30 knots/500 m, 5
    // knots gives 100 m and 40 knots gives 500 m.
    if (g.speedPoints == 1 || knots <= g.firstSpeed) return g.firstDistance;
    if (knots >= g.lastSpeed) return g.lastDistance;
    return UTIL_Interpolate(knots, g.speedPoints, g.speedTable);
}

// ---- GPS clients (their notices are posted to the "PERS task")

void MainCall(void* payload) {
    const auto* n = static_cast<const GPS_ClientNotice*>(payload);
    if (!g.active) return;
    const uint32_t r = n->reasons;
    // The validity trigger raises a lost fix just when the position that came with it is silent or
    // not valid; a regained fix raises nothing here.
    if ((r & GPS_TRIG_VALIDITY) != 0 && g.profile.lostFix != 0 &&
        (n->position.silent != 0 || n->position.fix_state != GPS_FIX_VALID)) {
        g.pending |= LOC_REASON_FIX_LOST;
    }
    if ((r & GPS_TRIG_STATIONARY) != 0) g.pending |= LOC_REASON_STATIONARY;
    if ((r & GPS_TRIG_ALTITUDE) != 0) g.pending |= LOC_REASON_ALTITUDE;
    if ((r & GPS_TRIG_HEADING) != 0) g.pending |= LOC_REASON_HEADING;
    if ((r & GPS_TRIG_DISTANCE) != 0) g.pending |= LOC_REASON_DISTANCE;
    // Called even if no reason was added, so reasons that were waiting for a fix can go out when
    // the fix comes back.
    ProcessReasons();
}

void SpeedCall(void* payload) {
    const auto* n = static_cast<const GPS_ClientNotice*>(payload);
    if (!g.active || g.mainClient == 0) return;
    const int32_t knots = n->position.speed_knots;
    // A negative speed is looked up as 0.
    const uint32_t d = DistanceForSpeed(knots > 0 ? static_cast<uint32_t>(knots) : 0);
    if (d == 0) return;
    // The distance trigger joins the main client's mask with the first speed notice, when there is
    // a speed to choose the distance by.
    if (!g.distanceOn) {
        g.mainMask |= GPS_TRIG_DISTANCE | GPS_TRIG_DISTANCE_RENEW;
        g.distanceOn = true;
    }
    // Must follow the change of mainMask, since this call hands the mask to the client.
    TakeReference();
    if (!GPS_SetClientDistance(g.mainClient, d)) SYSERR_Report(kErrDistance, SYSERR_HERE(), d, 0);
}

void JournalCall(void* payload) {
    const auto* n = static_cast<const GPS_ClientNotice*>(payload);
    if (!g.journalActive) return;
    if ((n->reasons & ~LOC_REASON_STATIONARY) != 0) LOC_WriteJournalRecord();
}

// Makes a GPS client callback out of a call function. The notice is copied whole into the message,
// so the handler does not depend on the caller's object.
template <OS_CallFunction* Fn>
void PostNotice(const GPS_ClientNotice* notice) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, Fn, sizeof(GPS_ClientNotice));
    std::memcpy(p, notice, sizeof(GPS_ClientNotice));
    OS_SendCallMsg(OS_TASK_PERS);
}

void RemoveClient(uint16_t* handle) {
    // Handle 0 means no client; clearing it makes a second removal do nothing.
    if (*handle != 0) GPS_RemovePositionClient(*handle);
    *handle = 0;
}

// ---- radio events, values, power-down (posted)

void RadioEventCall(void* p) { LOC_HandleRadioEvent(Arg(p, 0)); }
void OnRadioEvent(uint32_t code) { Post(&RadioEventCall, code); }

void ValueCall(void* p) { LOC_RecordEvent(Arg(p, 0), Arg(p, 1)); }
void OnValue(const CP_ValueNotice* n) {
    // Kind and flag share one word: kind 3 with second 1 becomes 0x0301, which LOC_RecordEvent
    // takes apart again.
    Post(&ValueCall, static_cast<uint32_t>(n->kind) << 8 | n->second, n->value);
}

void PowerDownCall(void* p) { LOC_OnPowerDown(OS_U32ToPtr<LOC_PowerDownDoneFn>(Arg(p, 0))); }
// The acknowledgement function travels as a 32-bit number and is turned back into a pointer in
// PowerDownCall.
void OnShutdown(SIG_ShutdownAck* ack) { Post(&PowerDownCall, OS_FnToU32(ack)); }

void EventCall(void* p) {
    const uint32_t code = Arg(p, 0);
    if (!g.active) return;
    // While the emergency lasts, the first outcome of its report, whatever the code, takes the
    // emergency reason out of the in-flight set. A failure therefore does not bring it back to
    // pending.
    if (g.emergency && (g.inFlight & LOC_REASON_EMERGENCY) != 0) {
        g.inFlight &= ~LOC_REASON_EMERGENCY;
        if (g.emergencyHook != nullptr) g.emergencyHook();
    }
    switch (code) {
        case 0:
            g.retryToggle = false;
            g.deliveredOnce = true;
            // Once a start report is delivered, the state code is back at 0.
            if ((g.inFlight & LOC_REASON_START) != 0) g.state = 0;
            g.inFlight = 0;
            // Reasons raised while the report was under way have been waiting for this outcome.
            if (g.pending != 0) ProcessReasons();
            return;
        case 1:
            return;
        case 3:
            // Merged with whatever was raised meanwhile, so the retry is one report with all
            // reasons.
            g.pending |= g.inFlight;
            g.inFlight = 0;
            StartUnlessRunning(&g.retry, &RetryExpired, kRetryShortMs);
            return;
        case 4:
            g.pending |= g.inFlight;
            g.inFlight = 0;
            // The first outcome 4 starts the 15 s retry. A second one in a row starts no timer:
            // the reasons stay pending until some other input calls ProcessReasons.
            if (g.retryToggle) {
                g.retryToggle = false;
                return;
            }
            g.retryToggle = true;
            StartUnlessRunning(&g.retry, &RetryExpired, kRetryLongMs);
            return;
        default:
            break;
    }
    // Any other outcome (2 is the common one: no sender, or the request
    // refused) is a failed send like 3. The in-flight set must be emptied
    // here: nothing is sent while it holds reasons, so one transient
    // failure would otherwise stop reporting until the session ends.
    g.pending |= g.inFlight;
    g.inFlight = 0;
    StartUnlessRunning(&g.retry, &RetryExpired, kRetryShortMs);
}

void EventResultCall(void* p) {
    const uint32_t code = Arg(p, 0);
    if (code == 1) return;
    // Outcome 3 keeps slot 0 and sends it again after 2 s. Outcomes other than 1 and 3 end the
    // report, delivered or not, and slot 1 moves up.
    if (code == 3) {
        g.eventResendAsked = true;
        StartUnlessRunning(&g.eventResend, &ResendExpired, kEventResendMs);
        return;
    }
    g.slots[0] = g.slots[1];
    g.slots[1] = EventSlot{};
    g.eventInFlight = false;
    SendEventReport();
}

void AddReasonsCall(void* p) {
    g.pending |= Arg(p, 0);
    ProcessReasons();
}

// ---- processing

void DropDisabled(bool valid) {
    const LOC_ReportingProfile& f = g.profile;
    uint32_t drop = 0;
    if (f.startEvent == 0) drop |= LOC_REASON_START;
    if (f.powerOn == 0) drop |= LOC_REASON_POWER_ON;
    if (f.powerDown == 0) drop |= LOC_REASON_POWER_DOWN;
    if (f.emergency == 0) drop |= LOC_REASON_EMERGENCY;
    // A fix that is back before its loss could be reported makes the reason pointless.
    if (f.lostFix == 0 || valid) drop |= LOC_REASON_FIX_LOST;
    if (f.periodicInterval == 0 && f.alternateInterval == 0) drop |= LOC_REASON_PERIODIC;
    if (f.stationaryTime == 0) drop |= LOC_REASON_STATIONARY;
    // No usable speed/distance pairs means no distance reports.
    if (g.speedPoints == 0) drop |= LOC_REASON_DISTANCE;
    g.pending &= ~drop;
}

bool MayGo(bool valid) {
    if (g.pending == 0) return false;
    if (g.profile.sendWithoutFix != 0) return true;
    if (g.profile.sendWithoutFixStart != 0 && (g.pending & kStartReasons) != 0) return true;
    // One emergency or lost-fix reason lets the whole pending set go: a periodic reason alone
    // waits for a fix, but goes out together with an emergency.
    if (!valid) return (g.pending & (LOC_REASON_EMERGENCY | LOC_REASON_FIX_LOST)) != 0;
    return g.pending != LOC_REASON_FIX_LOST;
}

void SendReportMessage(uint32_t reasons) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(LOC_REPORT_MESSAGE_BYTES));
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = LOC_REPORT_MESSAGE_BYTES;
    h->number = LOC_MSG_REPORT_SENT;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    // The reasons are written big-endian from byte 8 of the message.
    be::Put32(m + 8, reasons);
    OS_ForwardMessage(OS_TASK_PERS, LOC_MSG_REPORT_SENT, h);
}

// The one place where reports leave: disabled reasons are dropped, then permission, fix, minimum
// gap and an outstanding report are checked. A reason that fails a check stays pending for the
// next call, which a timer, a GPS notice, a radio event or an outcome brings.
void ProcessReasons() {
    if (!g.active || !g.hasSession) return;
    GPS_Position snap;
    const bool valid = Snapshot(&snap);
    DropDisabled(valid);
    if (LOC_CanReport() && MayGo(valid)) {
        const uint64_t now = Now();
        const uint64_t gap = static_cast<uint64_t>(g.profile.minimumGap) * 1000;
        // With a gap of 10 s and the last report 4 s ago, the retry timer is set to the remaining
        // 6000 ms. One overriding reason frees the whole set from the wait.
        if (gap != 0 && g.reported && now - g.lastReportMs < gap && (g.pending & kGapOverride) == 0) {
            Ensure(&g.retry, &RetryExpired);
            OS_TimerStart(g.retry, static_cast<uint32_t>(gap - (now - g.lastReportMs)));
            return;
        }
        // With a report outstanding the reasons stay pending; EventCall comes back here when the
        // outcome is known.
        if (g.inFlight == 0) {
            const uint32_t reasons = g.pending;
            SendReportMessage(reasons);
            // All bookkeeping is finished before the session is called, so an outcome finds its
            // reasons in flight.
            g.inFlight = reasons;
            g.everSent |= reasons;
            g.pending = 0;
            g.lastReportMs = now;
            g.reported = true;
            // Each report restarts the period, whatever its reason, so the next periodic one
            // follows a full period later.
            StartPeriodicTimer();
            TakeReference();
            LOC_Notice notice{reasons, g.state, snap};
            const bool urgent = g.emergency && (reasons & LOC_REASON_EMERGENCY) != 0;
            // The second position is the one saved at the emergency event; it is null for other
            // reports.
            g.session.report(&notice, urgent ? &g.emergencyPosition : nullptr);
        }
    } else if (g.emergency && (g.pending & LOC_REASON_EMERGENCY) != 0 && g.emergencyHook != nullptr) {
        // A pending emergency passes MayGo in each of its cases, so this branch means
        // LOC_CanReport refused. The reason stays pending.
        g.emergencyHook();
    }
    // The periodic reason could not leave yet; the timer is started again so that the period goes
    // on.
    if ((g.pending & LOC_REASON_PERIODIC) != 0) StartPeriodicTimer();
}

// ---- event reports

void SendEventReport() {
    if (!g.hasSession || g.session.eventReport == nullptr || !g.slots[0].pending) return;
    if (!LOC_CanReport()) return;
    // A report under way blocks the next one unless outcome 3 has asked for it to be sent again.
    if (g.eventInFlight && !g.eventResendAsked) return;
    const uint64_t now = Now();
    const uint64_t gap = g.profile.eventGap;
    // This gap is in milliseconds, unlike minimumGap. With the default 5000 and 1200 ms gone, the
    // timer waits 3800 ms.
    if (g.eventSent && now - g.lastEventMs < gap) {
        Ensure(&g.eventResend, &ResendExpired);
        OS_TimerStart(g.eventResend, static_cast<uint32_t>(gap - (now - g.lastEventMs)));
        return;
    }
    g.eventInFlight = true;
    g.eventResendAsked = false;
    g.eventSent = true;
    g.lastEventMs = now;
    g.session.eventReport(&g.slots[0].report, static_cast<uint32_t>(now));
}

void ClearEventReports() {
    g.slots[0] = EventSlot{};
    g.slots[1] = EventSlot{};
    g.eventInFlight = false;
    g.eventResendAsked = false;
    // Forgets the last send time, so the next event report is not held back by the gap.
    g.eventSent = false;
}

void RemoveValueListener() {
    if (g.valueListener) CP_RemoveValueListener(&OnValue);
    g.valueListener = false;
}

void Process() {
    ProcessReasons();
    SendEventReport();
}

}  // namespace

extern "C" {

// ---- lifecycle

void LOC_EngineStart(void) {
    // A second start must not wipe the profile and session of a running engine.
    if (g.active) return;
    g.profile = LOC_ReportingProfile{};
    g.hasSession = false;
    g.pending = g.inFlight = 0;
    ClearEventReports();
    g.active = true;
    g.state = kStateNone;
    if (!g_powerHookAdded) {
        SIG_AddShutdownListener(&OnShutdown);
        g_powerHookAdded = true;
    }
    // LOC_OnPowerDown may have removed the listener, so a later start adds it again. A failure is
    // reported and the engine still runs.
    if (!g.radioListener) {
        if (SIG_AddRadioEventListener(&OnRadioEvent) != 0) {
            g.radioListener = true;
        } else {
            SYSERR_Report(kErrRadioListener, SYSERR_HERE(), 0, 0);
        }
    }
}

void LOC_EngineStop(void) {
    g.profile = LOC_ReportingProfile{};
    g.hasSession = false;
    g.pending = g.inFlight = g.everSent = 0;
    g.emergency = g.suspended = g.alternate = false;
    RemoveClient(&g.mainClient);
    RemoveClient(&g.speedClient);
    Delete(&g.periodic);
    Delete(&g.retry);
    Delete(&g.check);
    RemoveValueListener();
    g.active = false;
    g.configured = false;
    g.powerDownWaiting = false;
    // Copied and cleared before the call, so done runs once even if it leads back into a stop. It
    // comes last, when clients and timers have been released.
    LOC_PowerDownDoneFn* done = g.powerDownDone;
    g.powerDownDone = nullptr;
    if (done != nullptr) done();
}

// ---- profiles

uint32_t LOC_LoadReportingProfile(LOC_ReportingProfile* out, uint32_t key, uint32_t with_values,
                                  uint32_t with_triggers) {
    if (out == nullptr || key == 0 || !DB_IsLoaded(1)) return 0;
    // The record is also an input: a sendWithoutFixStart already set in it loads the triggers when
    // neither part was asked for.
    const bool triggers = with_triggers != 0 || (with_values == 0 && out->sendWithoutFixStart != 0);
    if (with_values == 0 && !triggers) return 0;
    const uint32_t rows = DB_GetEntryCount(nullptr, kKey);
    uint32_t e = 0;
    while (e < rows && !(DB_ParamExists(nullptr, kKey, e) && Read(kKey, e) == key)) ++e;
    if (e == rows) return 0;
    // Parts that are not loaded keep what the caller had in them.
    if (with_values != 0) {
        out->emergency = static_cast<uint8_t>(Read(kEmergency, e));
        out->lostFix = static_cast<uint8_t>(Read(kLostFix, e));
        out->sendWithoutFix = static_cast<uint8_t>(Read(kWithoutFix, e));
        out->periodicInterval = Read(kPeriodic, e);
        out->alternateInterval = Read(kAlternate, e);
        out->jitter = static_cast<uint8_t>(Read(kJitter, e));
        out->minimumGap = Read(kGap, e);
        out->stationaryTime = Read(kStationary, e);
        out->altitudeChange = static_cast<uint16_t>(Read(kAltitude, e));
        out->headingChange = static_cast<uint16_t>(Read(kHeading, e));
        out->spare2[0] = static_cast<uint8_t>(Read(kSpareA, e));
        out->spare2[1] = static_cast<uint8_t>(Read(kSpareB, e));
        out->constellation = Read(kConstellation, e);
        // The pairs: rows of 0x14A with this key (sorted by key), at most 10.
        const bool imperial = Read(kUnitOption, 0) != 0;
        // A stored speed of 60 becomes 52 knots in the imperial case and 32 otherwise, and a
        // stored distance of 100 becomes 91 m or stays 100; the casts cut the fraction.
        const double toKnots = imperial ? 0.868976 : 0.539957;
        const double toMetres = imperial ? 0.9144 : 1.0;
        // Unused pairs must be zero, because BuildSpeedDistanceTable takes the first zero distance
        // as the end.
        std::memset(out->pairs, 0, sizeof out->pairs);
        const uint32_t pairRows = DB_GetEntryCount(nullptr, kPairKey);
        uint32_t n = 0;
        for (uint32_t r = 0; r < pairRows && n < LOC_SPEED_PAIRS; ++r) {
            if (!DB_ParamExists(nullptr, kPairKey, r) || Read(kPairKey, r) != key) continue;
            out->pairs[n].speed = static_cast<uint32_t>(Read(kPairSpeed, r) * toKnots);
            out->pairs[n].distance = static_cast<uint32_t>(Read(kPairDistance, r) * toMetres);
            ++n;
        }
    }
    if (triggers) {
        out->powerOn = static_cast<uint8_t>(Read(kPowerOn, e));
        out->powerDown = static_cast<uint8_t>(Read(kPowerDown, e));
        out->startEvent = static_cast<uint8_t>(Read(kStart, e));
    }
    out->spareFlag = static_cast<uint8_t>(Read(kSpare, e));
    return key;
}

// LOC_LoadReportingProfile leaves the event fields alone, so they get their start values here: no
// events and a gap of 5 s.
void LOC_InitEventProfile(LOC_ReportingProfile* profile) {
    profile->eventMask = 0;
    profile->eventGap = kDefaultEventGapMs;
    std::memset(profile->eventOn, 0, sizeof profile->eventOn);
    std::memset(profile->eventOff, 0, sizeof profile->eventOff);
}

bool LOC_ConfigureReporting(const LOC_ReportingProfile* profile) {
    // A stopped engine answers success during a shutdown, when there is nothing left to configure,
    // and failure at other times.
    if (!g.active) return SIG_ShutdownInProgress();
    // Null switches reporting off: clients, timers and waiting reasons go, while the session
    // stays.
    if (profile == nullptr) {
        g.profile = LOC_ReportingProfile{};
        g.pending = g.inFlight = 0;
        g.reported = false;
        g.mainMask = 0;
        g.distanceOn = false;
        ClearEventReports();
        RemoveClient(&g.mainClient);
        RemoveClient(&g.speedClient);
        Delete(&g.periodic);
        Delete(&g.retry);
        g.speedPoints = 0;
        g.state = kStateNone;
        g.configured = false;
        RemoveValueListener();
        // A new, stopped timer takes the place of the deleted one, so no earlier retry is still
        // running.
        Ensure(&g.retry, &RetryExpired);
        return true;
    }
    bool ok = true;
    g.profile = *profile;
    // Values 0 and 1 become selections 1 and 2; selection 0 would be a fatal stop. Larger values
    // leave the receiver as it is.
    if (g.profile.constellation <= 1) GPS_SelectConstellation(g.profile.constellation + 1);

    uint32_t mask = GPS_TRIG_VALIDITY;
    if (g.profile.stationaryTime != 0) mask |= GPS_TRIG_STATIONARY;
    // Altitude and heading are judged as changes, so the client is told to take references along
    // with these triggers.
    if (g.profile.altitudeChange != 0) mask |= GPS_TRIG_ALTITUDE | GPS_TRIG_TAKE_REFERENCES;
    if (g.profile.headingChange != 0) mask |= GPS_TRIG_HEADING | GPS_TRIG_TAKE_REFERENCES;
    g.distanceOn = false;

    BuildSpeedDistanceTable();
    // A non-zero answer for speed 0 means the table has at least one point, as a zero distance is
    // not accepted into it.
    if (DistanceForSpeed(0) != 0) {
        const uint32_t speedMask = GPS_TRIG_SPEED | GPS_TRIG_SPEED_RENEW | GPS_TRIG_TAKE_REFERENCES;
        // A failure is reported and makes the answer false, but the rest of the set-up goes on.
        auto fail = [&](uint32_t site) {
            SYSERR_Report(site, SYSERR_HERE(), g.speedClient, 0);
            ok = false;
        };
        // An existing client is updated, so configuring again does not add a second one.
        if (g.speedClient == 0) {
            g.speedClient = GPS_AddPositionClient(&PostNotice<&SpeedCall>, speedMask, GPS_CLIENT_NEEDS_RMC);
            if (g.speedClient == 0) fail(kErrSpeedClient);
        } else if (!GPS_UpdateClientParam(g.speedClient, speedMask)) {
            fail(kErrSpeedUpdate);
        }
        if (g.speedClient != 0) {
            if (!GPS_SetClientSpeedDelta(g.speedClient, 1)) fail(kErrSpeedDelta);
            if (!GPS_UpdateClientParams(g.speedClient, 5000, GPS_TRIG_SPEED)) fail(kErrSpeedInterval);
        }
    } else {
        RemoveClient(&g.speedClient);
    }

    // The client gets the full mask below; the stored one leaves the reference bit out, so that
    // later updates ask for it on purpose.
    g.mainMask = mask & ~GPS_TRIG_TAKE_REFERENCES;
    auto mainFail = [&](uint32_t site) {
        SYSERR_Report(site, SYSERR_HERE(), g.mainClient, 0);
        ok = false;
    };
    if (g.mainClient == 0) {
        g.mainClient = GPS_AddPositionClient(&PostNotice<&MainCall>, mask, GPS_CLIENT_NEEDS_RMC);
        if (g.mainClient == 0) mainFail(kErrMainClient);
    } else if (!GPS_UpdateClientParam(g.mainClient, mask)) {
        mainFail(kErrMainUpdate);
    }
    if (g.mainClient != 0) {
        if (!GPS_SetClientStationaryTime(g.mainClient, g.profile.stationaryTime & 0xFFFF)) mainFail(kErrStationary);
        if (!GPS_SetClientAltitudeDelta(g.mainClient, g.profile.altitudeChange)) mainFail(kErrAltitude);
        if (!GPS_SetClientHeadingDelta(g.mainClient, g.profile.headingChange)) mainFail(kErrHeading);
    }

    if (g.profile.periodicInterval == 0 && g.profile.alternateInterval == 0) {
        Delete(&g.periodic);
    } else {
        // 1 to 4 seconds are raised to 5; 0 stays 0 and means off.
        if (g.profile.periodicInterval >= 1 && g.profile.periodicInterval < kMinimumPeriodS) {
            SYSERR_Report(kErrPeriodicRaised, SYSERR_HERE(), g.profile.periodicInterval, 0);
            g.profile.periodicInterval = kMinimumPeriodS;
        }
        if (g.profile.alternateInterval >= 1 && g.profile.alternateInterval < kMinimumPeriodS) {
            SYSERR_Report(kErrAlternateRaised, SYSERR_HERE(), g.profile.alternateInterval, 0);
            g.profile.alternateInterval = kMinimumPeriodS;
        }
        Ensure(&g.periodic, &PeriodicExpired);
        TakeReference();
        StartPeriodicTimer();
    }

    if (g.profile.eventMask != 0) {
        if (!g.valueListener && CP_AddValueListener(&OnValue)) g.valueListener = true;
        if (!g.valueListener) {
            // Without the listener no event would arrive, so the mask is cleared to match and the
            // answer becomes false.
            g.profile.eventMask = 0;
            SYSERR_Report(kErrValueListener, SYSERR_HERE(), 0, 0);
            ok = false;
        } else {
            Ensure(&g.eventResend, &ResendExpired);
        }
    }
    g.state = kStateNone;
    g.configured = true;
    return ok;
}

// ---- sessions

bool LOC_StartSession(const LOC_Session* session) {
    if (!g.active || session == nullptr) return false;
    if (g.hasSession) {
        // Starting the same session again is a success; a different one is refused until
        // LOC_StopSession.
        return std::memcmp(&g.session, session, sizeof *session) == 0;
    }
    g.session = *session;
    g.hasSession = true;
    if (session->eventReport == nullptr) ClearEventReports();
    if (session->check != nullptr) Ensure(&g.check, &CheckExpired);
    // Posted, so the caller returns before its report function can be called for reasons that were
    // already pending.
    OS_PostCall(OS_TASK_PERS, [](void*) { Process(); });
    return true;
}

void LOC_StopSession(void) {
    g.hasSession = false;
    g.session = LOC_Session{};
    // Reasons without an outcome are kept for the next session.
    g.pending |= g.inFlight;
    g.inFlight = 0;
    // The next session's first report is not held back by the minimum gap.
    g.reported = false;
    g.eventSent = false;
    ClearEventReports();
    Delete(&g.check);
    g.checkCount = 0;
    // Ends a power-down that was waiting for its last report and calls the done function.
    if (g.powerDownWaiting) LOC_EngineStop();
}

void LOC_SetEmergencyHook(LOC_EmergencyHookFn* hook) { g.emergencyHook = hook; }

// ---- posted inputs

void LOC_PostEvent(uint32_t code) {
    if (g.postedCount < LOC_POSTED_LOG) g.posted[g.postedCount++] = code;
    Post(&EventCall, code);
}
void LOC_EventReportResult(uint32_t code) {
    // 0x100 marks the outcome of an event report in the log: outcome 3 is kept as 0x103.
    if (g.postedCount < LOC_POSTED_LOG) g.posted[g.postedCount++] = 0x100 | code;
    Post(&EventResultCall, code);
}
void LOC_AddReasons(uint32_t reasons) { Post(&AddReasonsCall, reasons); }

bool LOC_CanReport(void) { return g.hasSession && (g.allowedA || g.allowedB) && !g.suspended; }

// Cases that break have raised a reason or lifted a hindrance and go on to Process; those that
// return just record a state.
void LOC_HandleRadioEvent(uint32_t code) {
    if (!g.active) return;
    GPS_Position p;
    switch (code) {
        case 0:
            if (g.profile.startEvent != 0) g.pending |= LOC_REASON_START;
            // The power-on reason is raised until one report has been delivered.
            if (g.profile.powerOn != 0 && !g.deliveredOnce) g.pending |= LOC_REASON_POWER_ON;
            break;
        case 2:
            g.allowedA = true;
            break;
        case 3:
            g.allowedA = false;
            return;
        case 4:
            g.allowedB = true;
            break;
        case 5:
            g.allowedB = false;
            return;
        case 6:
            g.emergency = true;
            g.pending |= LOC_REASON_EMERGENCY;
            Snapshot(&p);
            // Saved now, because the report may leave later and from another place.
            g.emergencyPosition = p;
            break;
        case 7:
            // LOC_CanReport answers false from here until event 8 or 9.
            g.suspended = true;
            Snapshot(&p);
            g.emergencyPosition = p;
            return;
        case 8:
        case 9:
            if (!g.suspended) return;
            // If event 6 did not raise the emergency during the suspension, it is raised now that
            // sending is possible again.
            if (g.profile.emergency != 0 && !g.emergency) g.pending |= LOC_REASON_EMERGENCY;
            g.suspended = false;
            g.emergency = false;
            break;
        case 10:
            // A repeated event must not raise another periodic report.
            if (g.alternate) return;
            g.alternate = true;
            g.pending |= LOC_REASON_PERIODIC;
            break;
        case 11:
            if (!g.alternate) return;
            g.alternate = false;
            // Goes back to the normal interval at once instead of letting the alternate period run
            // out.
            StartPeriodicTimer();
            return;
        case 12:
            // Leaves a state alone that another event has already set.
            if (g.state == kStateNone) g.state = 0;
            return;
        case 13:
        case 14:
        case 15:
            // Codes 13, 14 and 15 give states 1, 2 and 3.
            g.state = code - 12;
            return;
        case 16:
        case 22:
            g.state = 7;
            return;
        case 17:
            g.state = 4;
            return;
        case 18:
        case 19:
            g.state = 5;
            return;
        case 20:
        case 21:
            g.state = 6;
            return;
        default:
            return;
    }
    Process();
}

void LOC_RecordEvent(uint32_t index_and_flag, uint32_t value) {
    // 0x0301 gives kind 3, so index 2, with the flag set.
    const uint32_t first = (index_and_flag >> 8) & 0xFF;
    const bool flag = (index_and_flag & 0xFF) != 0;
    if (first == 0 || first > LOC_EVENT_INDEXES) return;  // kind 0 names no event
    if (!g.hasSession || g.session.eventReport == nullptr) return;
    const uint32_t index = first - 1;
    // Slot 0 may be on its way already, so once it is pending, further reporting events gather in
    // slot 1.
    EventSlot* slot = g.slots[0].pending ? &g.slots[1] : &g.slots[0];
    if ((g.profile.eventMask & (1u << index)) == 0) {
        // Not a reporting event: it only joins a report already waiting.
        slot = g.slots[1].pending ? &g.slots[1] : g.slots[0].pending ? &g.slots[0] : nullptr;
        if (slot == nullptr) return;
    }
    // The first event of a report fixes its position, time and value; events that join later just
    // add entries.
    if (!slot->pending) {
        LOC_EventReport& r = slot->report;
        r = LOC_EventReport{};
        GPS_GetPosition(&r.position);
        struct tm t{};
        r.valid = GPS_GetFixDateTime(&t) ? 1 : 0;
        const int32_t cal[9] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon,
                                t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
        std::memcpy(r.calendar, cal, sizeof cal);
        // timegm reads the calendar as UTC; without a valid date the seconds are 0.
        r.seconds = r.valid != 0 ? static_cast<uint32_t>(timegm(&t)) : 0;
        r.value = static_cast<uint16_t>(value);
        r.count = 0;
        slot->pending = true;
    }
    LOC_EventReport& r = slot->report;
    const uint8_t entry = flag ? g.profile.eventOn[index] : g.profile.eventOff[index];
    // An index appears once per report: the older entry is taken out, the later ones close up, and
    // the new one goes to the end.
    for (uint32_t i = 0; i < r.count; ++i) {
        if (r.entries[i].index != index) continue;
        std::memmove(&r.entries[i], &r.entries[i + 1], (r.count - i - 1) * sizeof r.entries[0]);
        --r.count;
        break;
    }
    // A full report drops the new entry.
    if (r.count < LOC_EVENT_ENTRIES) {
        r.entries[r.count].index = static_cast<uint8_t>(index);
        r.entries[r.count].value = entry;
        ++r.count;
    }
    SendEventReport();
}

void LOC_OnPowerDown(LOC_PowerDownDoneFn* done) {
    g.powerDownDone = done;
    // With no session or no power-down report wanted, the engine stops at once, which also calls
    // done.
    if (!g.hasSession || g.profile.powerDown == 0) {
        LOC_EngineStop();
        return;
    }
    // No new radio events are taken during the wait for the last report; EngineStart adds the
    // listener again.
    if (g.radioListener) SIG_RemoveRadioEventListener(&OnRadioEvent);
    g.radioListener = false;
    g.powerDownWaiting = true;
    // This reason overrides the minimum gap. The wait ends when the session calls LOC_StopSession.
    g.pending |= LOC_REASON_POWER_DOWN;
    Process();
}

// ---- journal

void LOC_OpenJournal(void) {
    // Opening twice must leave one client, so the old one goes first.
    RemoveClient(&g.journalClient);
    g.journalClient = GPS_AddPositionClient(&PostNotice<&JournalCall>,
                                            GPS_TRIG_VALIDITY | GPS_TRIG_SILENT | GPS_TRIG_RESUMED,
                                            GPS_CLIENT_NEEDS_RMC);
    if (g.journalClient == 0) SYSERR_Report(kErrJournalClient, SYSERR_HERE(), 0, 0);
    g.journalActive = true;
}

void LOC_CloseJournal(void) {
    RemoveClient(&g.journalClient);
    g.journalActive = false;
}

void LOC_WriteJournalRecord(void) {
    uint8_t* cursor = nullptr;
    SMLOG_RecordBuffer* record = SMLOG_BeginRecord(kLogLocation, &cursor);
    // Without a buffer the record is skipped.
    if (record == nullptr) return;
    GPS_Position p;
    const bool valid = Snapshot(&p);
    // The milliseconds are cut to 32 bits and wrap after about 49.7 days. The order of the fields
    // is the layout of the record.
    SMLOG_PutU32(&cursor, static_cast<uint32_t>(Now()));
    SMLOG_PutPosition(&cursor);
    SMLOG_PutBool(&cursor, valid ? 1 : 0);
    SMLOG_PutBool(&cursor, p.silent == 0 ? 1 : 0);
    SMLOG_CommitRecord(record);
}

// ---- tests

void LOC_GetEngineStateForTest(LOC_EngineTestState* out) {
    out->active = g.active;
    out->configured = g.configured;
    out->sessionCurrent = g.hasSession;
    out->pending = g.pending;
    out->inFlight = g.inFlight;
    out->state = g.state;
    out->suspended = g.suspended;
    out->emergency = g.emergency;
    out->mainClient = g.mainClient;
    out->speedClient = g.speedClient;
    out->profile = g.profile;
}

uint32_t LOC_PostedEventsForTest(const uint32_t** codes) {
    *codes = g.posted;
    return g.postedCount;
}

void LOC_EngineResetForTest(void) {
    // Clients and listeners are released before the state is wiped, because the handles are lost
    // with it. g_powerHookAdded is kept apart, so the shutdown listener is not added twice.
    RemoveClient(&g.mainClient);
    RemoveClient(&g.speedClient);
    RemoveClient(&g.journalClient);
    RemoveValueListener();
    if (g.radioListener) SIG_RemoveRadioEventListener(&OnRadioEvent);
    g = State{};
}

}  // extern "C"
