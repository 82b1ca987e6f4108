/*
 * Sends scan requests and events to the vote scan while one exists and to the conventional machine
 * otherwise; start requests go by the stored type of the list instead. The posters carry a value
 * into the "CP task" as a call-message, and the choice of scan is made there, when the call runs.
 * The rest is one shared set of records: setters fill it, and each take copies a record out and
 * puts starting values back.
 */
#include "callproc/scan/cp_scan_support.h"

#include <cstring>

#include "callproc/scan/cp_scan_machine.h"
#include "callproc/scan/cp_scan_notify.h"
#include "callproc/scan/cp_scan_timers.h"
#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/transmit/tx_access.h"
#include "pers/pers_host.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Values follow the field order of CP_ScanRxSetup: slot2_reports 1, key_check 1, rule 2,
// path_a_check 1, the rest 0. A field inserted there shifts the values after it.
constexpr CP_ScanRxSetup kRxDefaults{1, 1, 2, 1, 0, 0, 0, 0, 0};

struct Records {
    CP_ScanActivationSetup setup;
    CP_ScanRxSetup rx;
    CP_ScanRxOverride override;
    uint8_t landing;
};
Records g{CP_ScanActivationSetup{}, kRxDefaults, CP_ScanRxOverride{}, 0};

bool Vote() { return CP_VoteScanExists(); }

// A u16 of the body, most significant byte first, as the channel modules and
// the test console send their scan requests.
uint16_t U16(const OS_Message* msg, uint32_t offset) {
    // The offset counts from the end of the header, not from the message start as in Note: offset
    // 2 is the second u16 of the body.
    return be::Get16(reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message) + offset);
}

// Serves both start requests, with scanFirst 1 for 0x1822 and 0 for 0x1823. A held scan is refused
// before the database is consulted, and an unloaded database is a fatal stop.
void RouteStart(const OS_Message* msg, uint8_t scanFirst) {
    const uint16_t list = U16(msg, 0);
    const uint16_t start = U16(msg, 2);
    if (CP_ScanIsHeld()) return CP_ScanNotifyStartFailed(list, CP_SCAN_FAIL_HELD);
    if (!DB_IsLoaded(1)) SYSERR_Fatal(msg->number, list, SYSERR_HERE());
    uint32_t type = 0;
    // Only a successful read with 1 in its low 16 bits selects the vote scan. A failed read falls
    // through to the conventional machine, the only branch that uses start.
    if (DB_ReadArray(nullptr, 0x011002, list, 1, 3, &type, 0) == 1 && (type & 0xFFFFu) == 1) {
        if (scanFirst != 0) return CP_VoteStart(list);
        return CP_VoteStartAtReturn(list);
    }
    CP_ScanRequestStart(scanFirst, list, start);
}

// The payload types here must match what the posters hand to PostToCp: uint16_t for a member,
// uint32_t for the hold value.
void UserChannelInCp(void* payload) { CP_ScanRouteUserChannel(*static_cast<const uint16_t*>(payload)); }
void UserSelectInCp(void* payload) { CP_ScanRouteUserSelect(*static_cast<const uint16_t*>(payload)); }
void ReceiveHoldInCp(void* payload) { CP_ScanRouteReceiveHold(*static_cast<const uint32_t*>(payload)); }

// The event module's receive-hold listener: 1 taken, 0 released.
void OnReceiveHold(const uint32_t* hold) { CP_ScanOnReceiveHold(*hold); }

template <typename T>
void PostToCp(OS_CallFunction* fn, T value) {
    // The value is copied into the message, so the caller's own copy may be gone before fn runs. T
    // has to be trivially copyable, as memcpy moves it.
    void* p = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

void CP_ScanSetupReset(void) { g.setup = CP_ScanActivationSetup{}; }

void CP_ScanSetupResetForScan(void) {
    g.setup = CP_ScanActivationSetup{};
    g.setup.scan_tune = 1;
}

void CP_ScanSetupPut(const CP_ScanActivationSetup* record) { g.setup = *record; }

void CP_ScanSetupTake(CP_ScanActivationSetup* destination) {
    *destination = g.setup;
    // The next take therefore finds scan_tune 1, not an all-zero record, unless a setter or
    // CP_ScanSetupReset ran in between.
    CP_ScanSetupResetForScan();
}

void CP_ScanSetupSetScanTune(uint8_t value) { g.setup.scan_tune = value; }

void CP_ScanSetupSetLanded(uint32_t value) {
    g.setup.landed_mark = 1;
    g.setup.landed_value = value;
}

// Lowers only the mark; landed_value stays as last set. The two override clears below treat their
// values the same way.
void CP_ScanSetupClearLanded(void) { g.setup.landed_mark = 0; }

void CP_ScanRxSetupDefaults(void) { g.rx = kRxDefaults; }
void CP_ScanRxSetupPut(const CP_ScanRxSetup* record) { g.rx = *record; }

void CP_ScanRxSetupTake(CP_ScanRxSetup* destination) {
    *destination = g.rx;
    g.rx = kRxDefaults;
}

void CP_ScanOverrideReset(void) { g.override = CP_ScanRxOverride{}; }

void CP_ScanOverrideSetA(uint32_t value) {
    g.override.a_set = 1;
    g.override.a_value = value;
}

void CP_ScanOverrideClearA(void) { g.override.a_set = 0; }

void CP_ScanOverrideSetB(uint32_t value) {
    g.override.b_set = 1;
    g.override.b_value = value;
}

void CP_ScanOverrideClearB(void) { g.override.b_set = 0; }

void CP_ScanOverrideTake(CP_ScanRxOverride* destination) {
    *destination = g.override;
    g.override = CP_ScanRxOverride{};
}

void CP_ScanSetLandingFlag(uint8_t value) { g.landing = value; }

// One-shot: a second call with no CP_ScanSetLandingFlag in between returns 0.
uint8_t CP_ScanTakeLandingFlag(void) {
    const uint8_t v = g.landing;
    g.landing = 0;
    return v;
}

void CP_ScanSupportReset(void) {
    CP_ScanOverrideReset();
    CP_ScanSetupResetForScan();
    CP_ScanRxSetupDefaults();
    g.landing = 0;
}

void CP_ScanSupportStart(void) {
    CP_ScanSupportReset();
    // Has to follow CP_ScanSupportReset, which leaves scan_tune at 1; this puts it back to 0 for
    // the time until a scan sets it.
    CP_ScanSetupReset();
    CP_ScanInit();
    PERS_PostToCpTask(OnReceiveHold);
    CP_TxSetIdleHook(CP_ScanRouteTransmit);
}

// A vote scan counts as active for as long as it exists, even while paused.
bool CP_ScanAnyActive(void) { return CP_ScanIsActive() || Vote(); }
bool CP_ScanAnyPaused(void) { return CP_ScanIsPaused() || CP_VoteScanIsPaused(); }
bool CP_ScanAnyLanded(void) { return CP_ScanHasLanded() || CP_VoteScanIsHolding(); }

void CP_ScanPostUserChannel(uint16_t member) { PostToCp(UserChannelInCp, member); }
void CP_ScanPostUserSelect(uint16_t member) { PostToCp(UserSelectInCp, member); }
void CP_ScanOnReceiveHold(uint32_t value) { PostToCp(ReceiveHoldInCp, value); }

void CP_ScanEventRouter(const OS_Message* msg) {
    const bool vote = Vote();
    switch (msg->number) {
        case 0x1013: return vote ? CP_VoteOnActivity(msg) : CP_ScanOnActivity();
        case 0x1014: return vote ? CP_VoteOnNoActivity(msg) : CP_ScanOnNoActivity();
        case 0x1017: return vote ? CP_VoteOnResumeExpiry(msg) : CP_ScanOnResumeExpiry();
        case 0x1028: return vote ? CP_VoteOnReactivate(msg) : CP_ScanMarkReactivate(msg);
        case 0x1029: return vote ? CP_VoteOnTuned(msg) : CP_ScanOnTuned();
        case 0x1820: return vote ? CP_VoteHoldBlock(msg) : CP_ScanBlockResume();
        case 0x1821: return vote ? CP_VoteHoldUnblock(msg) : CP_ScanUnblockResume();
        case 0x1822: return RouteStart(msg, 1);
        case 0x1823: return RouteStart(msg, 0);
        case 0x1824: return vote ? CP_VoteRequestStop() : CP_ScanRequestStop(nullptr);
        case 0x1825:
            // Dropped while a vote scan exists; only the conventional machine takes a select
            // request.
            if (!vote) CP_ScanRequestSelect(U16(msg, 0));
            return;
        case 0x1827: return vote ? CP_VoteRequestDelete(msg) : CP_ScanRequestDelete();
        case 0x1828: return vote ? CP_VoteRequestReturn(msg) : CP_ScanRequestReturn();
        case 0x1829: return vote ? CP_VoteReleaseHold(msg) : CP_ScanReleaseHold(0);
        case 0x182A: return vote ? CP_VoteReleaseHold(msg) : CP_ScanReleaseHold(1);
        case 0x182B: return vote ? CP_VoteRequestPause(msg) : CP_ScanRequestPause();
        case 0x182C: return vote ? CP_VoteRequestResume(msg) : CP_ScanRequestResume();
        case 0x182D: return vote ? CP_VoteHoldRelease(msg) : CP_ScanRequestHoldRelease();
        default: return;
    }
}

// Goes to the conventional machine without checking for a vote scan, unlike the routes below.
void CP_ScanOnSampleDueMsg(const OS_Message* /*msg*/) { CP_ScanOnSampleDue(); }

void CP_ScanRouteTransmit(void) { Vote() ? CP_VoteOnTransmit() : CP_ScanOnTransmit(); }
void CP_ScanRouteUserChannel(uint16_t member) {
    Vote() ? CP_VoteOnUserChannel(member) : CP_ScanOnUserChannel(member);
}
void CP_ScanRouteUserSelect(uint16_t member) { Vote() ? CP_VoteOnUserSelect(member) : CP_ScanOnUserSelect(member); }

void CP_ScanRouteReceiveHold(uint32_t value) {
    // 1 stops the resume wait and 0 restarts it; any other value, such as 2, changes nothing.
    if (value == 1) {
        Vote() ? CP_VoteHoldStop() : CP_ScanStopResumeTimer();
    } else if (value == 0) {
        Vote() ? CP_VoteHoldRestart() : CP_ScanRestartResumeTimer();
    }
}

void CP_ScanSupportResetForTest(void) { g = Records{CP_ScanActivationSetup{}, kRxDefaults, CP_ScanRxOverride{}, 0}; }

}  // extern "C"
