// Network voice group lists, subscription check and talk timers (see the
// header).
#include "api/nvs_lists.h"

#include <cstring>

#include "api/api_bearers.h"
#include "api/api_peer_lists.h"
#include "api/nvs_call.h"
#include "api/nvs_control.h"
#include "api/nvs_offers.h"
#include "api/nvs_queue.h"
#include "api/nvs_select.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "trunked_app/trkapp_gas.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"

namespace {

// Relays the network's group list to the application, compares the application's groups with the
// peer's subscriptions, and limits how long a call may talk or stay without talk permission. The
// application's and the peer's lists are heap copies in g that a newer list replaces. A change of
// either leads to a comparison; a match is reported at once, a mismatch only after a timer has run
// out. The talk part is a periodic tick with two countdowns, set by the call phase and the talk
// permission of the bearer, whose events go through the job queue.
constexpr uint32_t kPeerEntry = 56;
constexpr uint32_t kMaxBearer = 3;

// Talk timer events.
constexpr uint32_t kTalkWarning = 1;
constexpr uint32_t kTalkExpired = 2;
constexpr uint32_t kIdleExpired = 3;

struct State {
    // The group list report is followed for this bearer (4 = none).
    uint32_t followed;
    // The application's list (heap, 20-byte entries).
    uint8_t* app_list;
    // Eight bits wide, which is why longer lists are cut to 255 entries.
    uint8_t app_count;
    // The peer's subscription list (heap, {u32 type, u32 id} per entry).
    uint8_t* peer_list;
    uint8_t peer_count;
    uint32_t report_mode;
    // Result of the latest comparison, valid once checked_once is set. While the check timer runs,
    // last_reported can still hold the older result.
    uint8_t in_sync;
    uint8_t last_reported;
    uint8_t reported_once;
    bool checked_once;
    OS_Timer* check_timer;
    // Talk timers.
    bool enabled;
    uint8_t talk_allowed[kMaxBearer + 1];
    // Ticks left for the current talk and, in countdown_b, for a call on a bearer without talk
    // permission. 0 means that the countdown is off.
    uint32_t countdown_a;
    uint32_t countdown_b;
    OS_Timer* tick;
};
State g{NVS_BEARER_NONE, nullptr, 0, nullptr, 0, NVS_REPORT_MODE_START, 0, 0, 0, false, nullptr, false, {}, 0, 0,
        nullptr};

// The identity type of the network's groups; none before a configuration
// is loaded (the trunked list may commit before it).
uint32_t GroupIdentityType() {
    // Type 0 makes NVS_SetGroupList post no subscriptions. Selection kinds 0 and 2 share type 1,
    // and kind 1 has type 6.
    if (!DB_IsLoaded(1)) return 0;
    const uint8_t kind = DB_GetSelectionKind();
    if (kind == 0 || kind == 2) return 1;
    if (kind == 1) return 6;
    return 0;
}

// ---- group list

void GroupListReport(uint8_t* record, uint32_t bearer) { NVS_OnGroupList(record, bearer); }

// The checks use the bytes behind the entries: 900 is the count, 901 has to be zero and 902 is the
// index of the marked entry, which must be below the count. Sixteen entries of 56 bytes from
// offset 4 end at 4 + 16 * 56 = 900.
bool ListRefused(const uint8_t* list, uint32_t count) {
    if (list[901] != 0) return true;
    if (list[902] >= count) return true;
    for (uint32_t i = 0; i < count && i < NVS_GROUP_ENTRIES; ++i) {
        const auto* name = reinterpret_cast<const char*>(list + 4 + i * kPeerEntry + 8);
        // The search stops at the 48 name bytes of an entry, so a name without a terminator cannot
        // run into the next entry and is refused as too long.
        if (strnlen(name, kPeerEntry - 8) > NVS_GROUP_NAME_CHARS) return true;
    }
    return false;
}

// ---- subscription check

void PostReport(uint8_t in_sync) {
    // The first result goes out in any case; after that, one equal to the last reported is held
    // back.
    if (g.reported_once != 0 && g.last_reported == in_sync) return;
    g.reported_once = 1;
    g.last_reported = in_sync;
    if (g.report_mode == NVS_REPORT_MODE_START) {
        for (uint32_t v = 1; v <= 3; ++v) TRKAPP_PostStatusReportResult(v, in_sync);
    } else {
        TRKAPP_PostStatusReportResult(g.report_mode, in_sync);
    }
}

void CheckExpired(void*) {
    // This runs as a call posted by the timer, so the timer may be gone by now. Nothing is
    // reported then.
    if (g.check_timer == nullptr) return;
    API_StopTimer(&g.check_timer);
    PostReport(0);
}
void CheckTimer(uint32_t*) { OS_PostCall(OS_TASK_PERS, CheckExpired); }

// Type and id both have to match. An empty peer list matches nothing.
bool Subscribed(uint32_t type, uint32_t id) {
    for (uint32_t i = 0; i < g.peer_count; ++i) {
        const uint8_t* e = g.peer_list + i * 8;
        if (be::Get32(e) == type && be::Get32(e + 4) == id) return true;
    }
    return false;
}

void FreePeerList() {
    if (g.peer_list != nullptr) OS_Free(g.peer_list);
    g.peer_list = nullptr;
    g.peer_count = 0;
}

// ---- talk timers

void TalkTimerJob(void* data, uint32_t) {
    if (data == nullptr) return;
    // The two expiries release the call with different codes, 5 after too long a talk and 6 after
    // the wait without talk permission.
    switch (be::Get32(static_cast<const uint8_t*>(data))) {
        case kTalkWarning: TRK_NotifyModeRequest(3); break;
        case kTalkExpired: NVS_ReleaseCall(5); break;
        case kIdleExpired: NVS_ReleaseCall(6); break;
        default: break;
    }
}

void SubmitTalkEvent(uint32_t event) {
    uint8_t data[4];
    be::Put32(data, event);
    NVS_SubmitJob(NVS_JOB_TALK_TIMER, TalkTimerJob, data, sizeof data);
}

void Tick(void*) {
    if (!g.enabled) return;
    // countdown_b stands still while countdown_a runs. A talk limit of 60 warns at tick 57 and
    // expires at tick 60. A limit of 3 or less expires without a warning, because the first tick
    // already takes it below 3.
    if (g.countdown_a != 0) {
        --g.countdown_a;
        if (g.countdown_a == 3) SubmitTalkEvent(kTalkWarning);
        if (g.countdown_a == 0) SubmitTalkEvent(kTalkExpired);
    } else if (g.countdown_b != 0) {
        --g.countdown_b;
        if (g.countdown_b == 0) SubmitTalkEvent(kIdleExpired);
    }
}
void TickTimer(uint32_t*) { OS_PostCall(OS_TASK_PERS, Tick); }

bool TalkAllowed(uint32_t bearer) { return bearer <= kMaxBearer && g.talk_allowed[bearer] != 0; }

void StopTicks() {
    API_StopTimer(&g.tick);
    g.countdown_a = 0;
    g.countdown_b = 0;
}

}  // namespace

extern "C" {

// Takes over the list and frees it on each path. A list from a bearer that is not current is
// dropped without an answer; the others are answered under their item number.
void NVS_OnGroupList(uint8_t* list, uint32_t bearer) {
    if (list == nullptr) return;
    if (bearer != API_GetCurrentSessionUnit()) {
        OS_Free(list);
        return;
    }
    const uint32_t item = be::Get32(list);
    const uint32_t count = list[900];
    // Handled before ListRefused, which would turn an empty list down because no index is below a
    // count of 0.
    if (count == 0) {
        TRK_NotifyTalkgroupList(nullptr, 0);
        API_PostGroupListAnswer(bearer, item, true);
        OS_Free(list);
        return;
    }
    if (ListRefused(list, count)) {
        API_PostGroupListAnswer(bearer, item, false);
        OS_Free(list);
        return;
    }
    uint8_t entries[NVS_GROUP_ENTRIES * NVS_GROUP_ENTRY_BYTES] = {};
    const uint32_t n = count < NVS_GROUP_ENTRIES ? count : NVS_GROUP_ENTRIES;
    for (uint32_t i = 0; i < n; ++i) {
        // For i = 2 the entry starts at 4 + 2 * 56 = 116, with its id at 120 and its name at 124.
        const uint8_t* in = list + 4 + i * kPeerEntry;
        uint8_t* out = entries + i * NVS_GROUP_ENTRY_BYTES;
        be::Put32(out, be::Get32(in + 4));
        std::memcpy(out + 4, in + 8, NVS_GROUP_NAME_CHARS);  // the 22nd byte stays the terminator
        out[26] = i == list[902] ? 1 : 0;
    }
    TRK_NotifyTalkgroupList(entries, n);
    API_PostGroupListAnswer(bearer, item, true);
    OS_Free(list);
}

void NVS_GroupListFollow(void) {
    const uint32_t bearer = API_GetCurrentSessionUnit();
    if (bearer < 1 || bearer > kMaxBearer || TRK_GetNetWord52() == 0) return;
    g.followed = bearer;
    API_PostGroupListReport(GroupListReport, bearer);
}

void NVS_GroupListStop(void) {
    if (g.followed == NVS_BEARER_NONE) return;
    // Ended for the remembered bearer, since the current one may have changed since the report was
    // requested.
    API_PostGroupListReport(nullptr, g.followed);
    g.followed = NVS_BEARER_NONE;
}

// Copies the list, posts its ids as the new subscriptions and then compares. If the copy cannot be
// allocated, the list stays empty and neither of the later steps runs.
void NVS_SetGroupList(const uint8_t* entries, uint32_t count) {
    if (count > 255) count = 255;
    if (g.app_list != nullptr) OS_Free(g.app_list);
    g.app_list = nullptr;
    g.app_count = 0;
    if (count > 0 && entries != nullptr) {
        g.app_list = static_cast<uint8_t*>(OS_Malloc(count * NVS_APP_GROUP_BYTES));
        if (g.app_list == nullptr) return;
        std::memcpy(g.app_list, entries, count * NVS_APP_GROUP_BYTES);
        g.app_count = static_cast<uint8_t>(count);
    }
    const uint32_t type = GroupIdentityType();
    if (type != 0) {
        // Room for at least one identity, so that an empty list is also posted, with a valid block
        // and a count of 0.
        auto* ids = static_cast<API_PeerIdentity*>(OS_Malloc((count == 0 ? 1 : count) * sizeof(API_PeerIdentity)));
        if (ids != nullptr) {
            std::memset(ids, 0, (count == 0 ? 1 : count) * sizeof(API_PeerIdentity));
            for (uint32_t i = 0; i < g.app_count; ++i) {
                ids[i].type = type;
                ids[i].id = be::Get32(g.app_list + i * NVS_APP_GROUP_BYTES + 4);
            }
            API_PostSubscriptions(g.app_count, ids);
        }
    }
    // On a new mismatch the peer list is dropped, as it dates from before these subscriptions; the
    // next report builds it again.
    NVS_CheckSubscriptions(true);
}

void API_SetFollowedList(const uint8_t* records, uint32_t count) { NVS_SetGroupList(records, count); }

// The status pointer may be null when only membership is of interest.
bool NVS_GroupMemberStatus(uint32_t group_id, uint32_t* status) {
    for (uint32_t i = 0; i < g.app_count; ++i) {
        const uint8_t* e = g.app_list + i * NVS_APP_GROUP_BYTES;
        if (be::Get32(e + 4) != group_id) continue;
        if (status != nullptr) *status = be::Get32(e + 12);
        return true;
    }
    return false;
}

void NVS_SubscriptionStart(void) {
    g.report_mode = NVS_REPORT_MODE_START;
    API_PostSubscriptionListReport(NVS_OnSubscriptionList);
}

void NVS_OnSubscriptionList(uint32_t count, const API_PeerIdentity* entries) {
    FreePeerList();
    if (count > 255) count = 255;
    if (count > 0 && entries != nullptr) {
        g.peer_list = static_cast<uint8_t*>(OS_Malloc(count * 8));
        // Without memory for the copy the count stays 0, so a non-empty application list counts as
        // not subscribed.
        if (g.peer_list != nullptr) {
            for (uint32_t i = 0; i < count; ++i) {
                be::Put32(g.peer_list + i * 8, entries[i].type);
                be::Put32(g.peer_list + i * 8 + 4, entries[i].id);
            }
            g.peer_count = static_cast<uint8_t>(count);
        }
    }
    NVS_CheckSubscriptions(false);
}

void NVS_CheckSubscriptions(bool free_on_mismatch) {
    const uint32_t type = GroupIdentityType();
    // Stays 1 for an empty application list, which therefore counts as in sync.
    uint8_t in_sync = 1;
    for (uint32_t i = 0; i < g.app_count && in_sync != 0; ++i) {
        if (!Subscribed(type, be::Get32(g.app_list + i * NVS_APP_GROUP_BYTES + 4))) in_sync = 0;
    }
    // An unchanged result ends here, so repeated mismatches do not restart the timer and put off
    // the report.
    if (g.checked_once && in_sync == g.in_sync) return;
    g.checked_once = true;
    g.in_sync = in_sync;
    if (in_sync != 0) {
        API_StopTimer(&g.check_timer);
        PostReport(1);
        return;
    }
    // Leaves the peer time to catch up. If a matching list arrives first, the timer is stopped and
    // no 0 is posted.
    API_RestartTimer(&g.check_timer, CheckTimer, 0, NVS_SUBSCRIPTION_CHECK_MS);
    if (free_on_mismatch) FreePeerList();
}

void NVS_TalkTimersStart(void) { g.enabled = true; }

void NVS_TalkTimersStop(void) {
    // Makes a tick that was already posted do nothing.
    g.enabled = false;
    StopTicks();
}

void NVS_SetTalkAllowed(uint32_t bearer, uint8_t flag) {
    if (bearer > kMaxBearer) return;
    g.talk_allowed[bearer] = flag != 0 ? 1 : 0;
    uint32_t call_bearer = NVS_BEARER_NONE;
    NVS_GetCall(&call_bearer, nullptr);
    // Losing the permission gives a running call on this bearer three more ticks; getting it back
    // cancels the countdown.
    if (NVS_IsRunningCall() && call_bearer == bearer) g.countdown_b = flag != 0 ? 0 : 3;
    if (flag != 0) NVS_ReselectOffer();
}

void NVS_OnTalkPhase(uint32_t state, uint32_t bearer) {
    switch (state) {
        case NVS_CALL_STOPPED:
        case NVS_CALL_IDLE:
        case NVS_CALL_RELEASING: StopTicks(); return;
        case NVS_CALL_SET_UP:
        case NVS_CALL_OFFERED: {
            const bool running = g.tick != nullptr && OS_TimerIsRunning(g.tick);
            // Taken before a timer is started below, as it decides how many ticks to allow.
            const uint32_t left = running ? OS_TimerRemainingMs(g.tick) : 0;
            if (!running) {
                if (g.tick == nullptr || !OS_TimerIsValid(g.tick)) g.tick = OS_TimerCreateWithArg(TickTimer, 0);
                OS_TimerStartPeriodic(g.tick, NVS_TALK_TICK_MS);
            }
            g.countdown_a = 0;
            // A countdown_b that is already running is kept, so moving between these two states
            // does not prolong it.
            if (TalkAllowed(bearer)) {
                g.countdown_b = 0;
            } else if (g.countdown_b == 0) {
                // With the timer already running, the first tick comes early. At 200 ms left, 4
                // counts last 200 ms plus three periods; at 800 ms left, 3 counts last 800 ms plus
                // two.
                g.countdown_b = running && left <= 499 ? 4 : 3;
            }
            return;
        }
        case NVS_CALL_CONNECTED:
        // Only the talk limit ends here; countdown_b goes on.
        case NVS_CALL_LISTENING: g.countdown_a = 0; return;
        // Loaded afresh for each talk. A configured 0 means no limit, since Tick skips a zero
        // count.
        case NVS_CALL_TALKING: g.countdown_a = NVS_GetConfig()->talk_timer_count; return;
        default: return;
    }
}

uint32_t NVS_TalkCountdownA(void) { return g.countdown_a; }
uint32_t NVS_TalkCountdownB(void) { return g.countdown_b; }

void NVS_ListsResetForTest(void) {
    API_StopTimer(&g.check_timer);
    API_StopTimer(&g.tick);
    if (g.app_list != nullptr) OS_Free(g.app_list);
    FreePeerList();
    g = State{NVS_BEARER_NONE, nullptr, 0, nullptr, 0, NVS_REPORT_MODE_START, 0, 0, 0, false, nullptr, false, {}, 0, 0,
              nullptr};
}
}
