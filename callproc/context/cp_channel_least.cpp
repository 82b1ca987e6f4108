// The least forms of the current-channel, channel-change, list-change and
// indication calls that the channel contexts and activities make, until
// those modules exist (see the header).
#include "callproc/context/cp_channel_least.h"

#include "callproc/context/cp_activity.h"
#include "storage/db_accessors.h"
#include "system/syserr.h"

namespace {

// Null until CP_SetLeastCallHook sets it; while it is null, Note drops the call.
CP_LeastCallHook* g_hook = nullptr;

// Arguments a caller leaves out reach the hook as 0, so the hook cannot tell them from real zeros.
void Note(const char* name, uint32_t a = 0, uint32_t b = 0) {
    if (g_hook != nullptr) g_hook(name, a, b);
}

// Looked up afresh on each call; the result can be null, so callers test it before use.
const CP_Activity* HeadActivity() { return CP_GetActivity(CP_GetHeadHandle()); }

}  // namespace

extern "C" {

// The start answer for the activity that awaits it; a channel activity
// also notes its channel as selected.
void CP_HandleChannelReady(const OS_Message* /*msg*/) {
    const CP_Activity* a = CP_GetActivity(CP_GetAwaitedHandle());
    // Copied before CP_ActivityEvent runs, so the completion below does not read the activity
    // again. With no awaited activity, 0xFFFF is reported.
    const uint16_t channel = a != nullptr ? a->channel : 0xFFFF;
    if (a != nullptr && a->kind == CP_ACT_KIND_CHANNEL) CP_ChannelSelected(channel, channel, a->base);
    CP_ActivityEvent();
    CP_CompleteChannelChange(0, channel);
}

// The completion is never called: the answer comes only as the return value, and CP_CHANGE_PENDING
// is not among the answers.
uint32_t CP_RequestChannelChange(uint16_t channel, CP_ChannelChangeCompletion* /*completion*/, uint8_t accept_on_4) {
    Note("CP_RequestChannelChange", channel, accept_on_4);
    uint16_t wanted = 0xFFFF;
    DB_CheckIndex0105(channel, &wanted);  // 0xFFFF when invalid
    const CP_Activity* head = HeadActivity();
    if (head == nullptr) SYSERR_Fatal(0, channel, SYSERR_CALLER());
    if (CP_IsChannelChangeLocked() != 0 || head->channel == 0xFFFF) return CP_CHANGE_IMPOSSIBLE;
    if (head->state != CP_ACT_RUNNING || head->kind == CP_ACT_KIND_SCAN) return CP_CHANGE_IMPOSSIBLE;
    // With the head on channel 5, a wanted value of 5 gives 0 and 7 gives 1; an invalid request
    // leaves 0xFFFF and also gives 0.
    return wanted == 0xFFFF || wanted == head->channel ? CP_CHANGE_SAME : CP_CHANGE_OTHER;
}

// Without a head activity it returns false and leaves the caller's structure untouched.
bool CP_GetChannelInfo(CP_ChannelInfo* info) {
    Note("CP_GetChannelInfo");
    const CP_Activity* head = HeadActivity();
    if (head == nullptr) return false;
    *info = CP_ChannelInfo{};
    info->scanning = head->kind == CP_ACT_KIND_SCAN ? 1 : 0;
    info->channel = info->scanning != 0 ? 0xFFFF : head->channel;
    // A scan head on channel 7 gives mode 2, channel 0xFFFF and scan_channel 7; any other head on
    // 7 gives mode 0, channel 7 and scan_channel 0.
    info->mode = info->scanning != 0 ? 2 : head->channel == 0xFFFF ? 1 : 0;
    info->scan_channel = info->scanning != 0 ? head->channel : 0;
    info->owner1 = head->owner1;
    info->owner2 = head->owner2;
    info->level = static_cast<uint8_t>(head->level);
    return true;
}

bool CP_CompleteChannelChange(uint32_t result, uint16_t channel) {
    Note("CP_CompleteChannelChange", result, channel);
    return true;
}

void CP_CheckAndNotifyContext(void) { Note("CP_CheckAndNotifyContext"); }
// The hook has room for two values: the channel and the flag are passed on, the default channel is
// not.
void CP_ChannelSelected(uint16_t channel, uint16_t /*default_channel*/, uint32_t flag) {
    Note("CP_ChannelSelected", channel, flag);
}
bool CP_IsChannelBusy(uint16_t /*channel*/) { return false; }
bool CP_RestoreChannelAtStart(void) {
    Note("CP_RestoreChannelAtStart");
    return false;
}
void CP_AnnounceChannelList(void) { Note("CP_AnnounceChannelList"); }
void CP_ClearChannelChangeLock(void) { Note("CP_ClearChannelChangeLock"); }
// The constant 0 means the lock test in CP_RequestChannelChange never refuses; this query is not
// passed to the hook.
uint8_t CP_IsChannelChangeLocked(void) { return 0; }
uint8_t CP_GetPendingChannelWord(void) { return 0; }
uint8_t CP_GetScanChannelConfirmed(void) { return 0; }
bool CP_IsPendingListActive(void) { return false; }
uint16_t CP_GetPendingListChannel(void) { return 0xFFFF; }
void CP_ClearListChangePending(void) { Note("CP_ClearListChangePending"); }
void CP_SetCurrentListEntry(uint16_t entry) { Note("CP_SetCurrentListEntry", entry); }
void CP_RecordScanStartMember(uint16_t member) { Note("CP_RecordScanStartMember", member); }

// Replaces any earlier hook; null turns recording off.
void CP_SetLeastCallHook(CP_LeastCallHook* hook) { g_hook = hook; }

}  // extern "C"
