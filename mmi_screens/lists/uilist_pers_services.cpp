// User-interface services of the "PERS task" besides the lists.
#include "mmi_screens/lists/uilist_pers_services.h"

#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "mmi_screens/lists/uilist_kinds.h"

#include <cstdio>
#include <cstring>

#include "data_services/rds_channel.h"
#include "drivers/panel_head.h"
#include "location/gps/gps_driver.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_models.h"
#include "pers/pers_auxinputs.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "trunked_app/trkapp_lists.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Serves user-interface requests by reading the database or system data and posting big-endian
// replies, each taken from UILIST_NewRequest, filled at fixed offsets and handed to
// UILIST_PostRequest. It also runs a two-step reminder: setting the period starts the timer, the
// timer callback posts an event, and the expiry step does the work in the task, with g carrying
// the phase between them. The remaining functions route replies, pass on changes of the trunked
// list and give the services second names.
constexpr uint32_t kHead = 12;
// The text limits keep each field clear of the next one in its message. For example, 31 characters
// at offset 18 end before the serial at 84, and 34 at offset 81 end at byte 115 of the 116-byte
// result.
constexpr uint32_t kInfoTextMax = 31;
constexpr uint32_t kInfoText11Max = 10;
constexpr uint32_t kResultNameMax = 44;
constexpr uint32_t kResultTextMax = 34;
constexpr uint32_t kEntryTextChars = 8;
constexpr uint32_t kMessageTextMax = 128;
constexpr uint32_t kReminderLeadMs = 10000;
constexpr uint32_t kMinuteMs = 60000;
constexpr uint32_t kSystemNoticeBytes = 24;
constexpr uint32_t kReminderBytes = 20;
constexpr uint32_t kSelectorModeIdle = 2;

// 0x1C7C reply layout.
constexpr uint32_t kInfoItem = 12;
constexpr uint32_t kInfoFlag = 16;
constexpr uint32_t kInfoLength = 17;
constexpr uint32_t kInfoText = 18;
constexpr uint32_t kInfoSerial = 84;

// 0x1D54 request and the 0x2828 it posts.
constexpr uint32_t kEntryIndex = 12;
constexpr uint32_t kEntryDestKind = 16;
constexpr uint32_t kEntryValue = 20;
constexpr uint32_t kEntryMessageText = 28;
// Follows the message text at 28 after 128 characters and one more byte (28 + 129 = 157); the
// posted message has the same spacing from 33 to 162.
constexpr uint32_t kEntryShortText = 157;
constexpr uint32_t kSendEntry = 12;
constexpr uint32_t kSendValue = 20;
constexpr uint32_t kSendShortText = 24;
constexpr uint32_t kSendText = 33;
constexpr uint32_t kSendFlag = 162;

// 0x1C48 layout.
constexpr uint32_t kResultKind = 16;
constexpr uint32_t kResultStatus = 20;
constexpr uint32_t kResultNameLength = 28;
constexpr uint32_t kResultName = 29;
constexpr uint32_t kResultValue = 76;
constexpr uint32_t kResultTextLength = 80;
constexpr uint32_t kResultText = 81;

struct Reminder {
    uint32_t period_ms;  // 0 = off
    OS_Timer* timer;     // created at the first start and kept
    uint8_t phase;       // 0 after each start, 1 after the first expiry
};
Reminder g{};

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// Must pass for the end of a field before that field is read; a null message fails it too.
bool Has(const OS_Message* msg, uint32_t bytes) { return msg != nullptr && msg->length >= bytes; }

// A heap message addressed to node/sub with the local node as the source.
// Copies at most max characters of text (stopped at its end) to out; the count.
uint32_t PutText(uint8_t* out, const char* text, uint32_t max) {
    // No terminator is written. The count goes into the length byte where the layout has one.
    uint32_t n = 0;
    while (n < max && text[n] != '\0') {
        out[n] = static_cast<uint8_t>(text[n]);
        ++n;
    }
    return n;
}

// A text parameter of database 1 (entry 0), at most max characters.
void ReadTextParam(DB_ParamId id, char* out, uint32_t max) {
    // out needs room for max + 1 bytes. n starts at 0, so a read that delivers nothing leaves an
    // empty text.
    uint32_t n = 0;
    DB_ReadParamIfLoaded(id, 0, max, reinterpret_cast<uint8_t*>(out), &n);
    out[n] = '\0';
}

// ---- the reminder

// Timer context: the expiry goes on as an event of the "PERS task".
void ReminderTimerExpired() { OS_PostEvent(OS_TASK_PERS, UILIST_EVT_REMINDER, 0); }

// The reminder runs with a non-zero period, the selector in its idle mode and no configured input
// active. The state of an input that is not configured does not matter.
bool ReminderMayRun() {
    if (g.period_ms == 0 || UILIST_GetSelectorMode() != kSelectorModeIdle) return false;
    if (PERS_IsInputAConfigured() && PERS_IsInputAActive()) return false;
    if (PERS_IsInputBConfigured() && PERS_IsInputBActive()) return false;
    return true;
}

void ArmReminder(uint32_t ms) {
    // Created once and then reused, so restarting the reminder does not use up a timer each time.
    if (g.timer == nullptr) g.timer = OS_TimerCreate(ReminderTimerExpired);
    OS_TimerStart(g.timer, ms);
}

}  // namespace

extern "C" {

void UILIST_HandleRadioInfoRequest(const OS_Message* msg) {
    if (!Has(msg, kHead + 4)) return;
    const uint8_t* q = Bytes(msg);
    // The composer writes the item as a u32 (its low byte is the item).
    const uint32_t item = be::Get32(q + kHead);
    const bool from_local = q[8] == OS_GetLocalNodeId();
    // The local node gets answers for items 4 to 11 only; the cases for 0 to 3 and 12 below serve
    // requests from other nodes.
    if (from_local && (item <= 3 || item >= 12)) return;
    uint8_t flag = 0;
    char text[kInfoTextMax + 1] = "";
    uint32_t serial = 0;
    switch (item) {
        case 0: UTIL_StrCopyBounded(text, OS_GetBoardInfo(), sizeof text); break;
        case 3: UTIL_StrCopyBounded(text, OS_GetFirmwareText(), sizeof text); break;
        case 5: ReadTextParam(0x012212, text, kInfoTextMax); break;
        case 11: ReadTextParam(0x01220B, text, kInfoText11Max); break;
        // These items carry no text or number; the flag alone is the answer.
        case 1:
        case 2:
        case 12: flag = 1; break;
        case 4:
            // A failed read still gets a reply, with serial 0.
            if (!DB_GetRadioSerialNumber(&serial)) serial = 0;
            break;
        case 9: {
            uint16_t value = 0;
            // With the RDS flag at 0 the request gets no reply at all. The value read here is not
            // sent.
            if (RDS_GetFlagAndValue(&value) == 0) return;
            break;
        }
        // An item without a case is still answered, with flag 0, empty text and serial 0.
        default: break;
    }
    uint8_t* r = UILIST_NewRequest(UILIST_MSG_RADIO_INFO_REPLY, UILIST_RADIO_INFO_REPLY_BYTES, q[8], q[9]);
    r[11] = q[9];
    be::Put32(r + kInfoItem, item);
    const uint32_t length = PutText(r + kInfoText, text, kInfoTextMax);
    // For the text items the flag therefore tells whether there was any text; item 4 keeps flag 0
    // even when a serial is sent.
    if (length != 0) flag = 1;
    r[kInfoFlag] = flag;
    r[kInfoLength] = static_cast<uint8_t>(length);
    be::Put32(r + kInfoSerial, serial);
    UILIST_PostRequest(r);
}

// Builds two texts for the result: the shown text, which is the number or else the given text, and
// a name for it. A flag of 1 leaves the name empty.
void UILIST_BuildResult1C48(uint32_t kind, uint32_t status, uint32_t value, uint16_t entry, uint8_t flag,
                            const char* text, uint8_t node, uint8_t sub) {
    uint8_t* r = UILIST_NewRequest(UILIST_MSG_SEND_RESULT, UILIST_SEND_RESULT_BYTES, node, sub);
    be::Put32(r + kHead, 1);
    be::Put32(r + kResultKind, kind);
    be::Put32(r + kResultStatus, status);
    char shown[kResultTextMax + 1] = "";
    // A non-zero number wins over the text: value 1234 with text "abc" shows "1234".
    if (value != 0) {
        std::snprintf(shown, sizeof shown, "%u", static_cast<unsigned>(value));
    } else if (text != nullptr) {
        UTIL_StrCopyBounded(shown, text, sizeof shown);
    }
    char name[kResultNameMax + 1] = "";
    if (flag != 1) {
        uint32_t n = 0;
        if (value != 0 && DB_IsLoaded(1)) UILIST_FormatPartyName(value, entry, name, sizeof name, &n, nullptr);
        // Without a party name the shown text stands in, so 1234 with no name found is sent as
        // "1234" in both fields.
        if (n == 0) UTIL_StrCopyBounded(name, shown, sizeof name);
    }
    r[kResultNameLength] = static_cast<uint8_t>(PutText(r + kResultName, name, kResultNameMax));
    be::Put32(r + kResultValue, value);
    r[kResultTextLength] = static_cast<uint8_t>(PutText(r + kResultText, shown, kResultTextMax));
    UILIST_PostRequest(r);
}

// Resolves the directory entry, works out the destination from the kind at offset 16, posts the
// send request and then a result to the same requester.
void UILIST_HandleEntryMessage(const OS_Message* msg) {
    // Only the entry index is required. The later fields are optional, and each is checked against
    // the message length before it is read.
    if (!Has(msg, kEntryIndex + 2)) return;
    const uint8_t* q = Bytes(msg);
    const uint8_t node = q[8];
    const uint8_t sub = q[9];
    uint16_t linked = 0xFFFF;
    if (!DB_IsLoaded(1) || !DB_LookupEntry0105(be::Get16(q + kEntryIndex), &linked)) {
        // Without a loaded database or a linked entry the requester gets kind 5 with status 6, and
        // nothing is sent.
        UILIST_BuildResult1C48(5, 6, 0, 0xFFFF, 0, nullptr, node, sub);
        return;
    }
    // The destination kind is the u32 at 16 (the composer's and the API's image).
    const uint32_t dest = Has(msg, kEntryDestKind + 4) ? be::Get32(q + kEntryDestKind) : 0;
    const uint32_t given = Has(msg, kEntryValue + 4) ? be::Get32(q + kEntryValue) : 0;
    char short_text[kEntryTextChars + 1] = "";
    if (Has(msg, kEntryShortText + 1)) {
        // Takes what the message holds, up to 8 characters: a message of 160 bytes gives 3. The
        // zeroed ninth byte keeps the text terminated.
        const uint32_t n = msg->length - kEntryShortText < kEntryTextChars ? msg->length - kEntryShortText
                                                                          : kEntryTextChars;
        std::memcpy(short_text, q + kEntryShortText, n);
    }
    uint32_t value = 0;
    uint8_t flag = 0;
    switch (dest) {
        case 0: flag = 1; break;
        // The destination comes from the directory entry itself: kinds 5 and 6 hold a number, the
        // others a short text that replaces the one from the message.
        case 1: {
            const uint8_t kind = DB_GetEntryKind(linked);
            if (kind == 5 || kind == 6) {
                value = DB_ReadParam(nullptr, 0x01156F, linked, 0, 0, 0, 0);
            } else {
                uint32_t n = 0;
                DB_ReadParamIfLoaded(0x011571, linked, kEntryTextChars, reinterpret_cast<uint8_t*>(short_text), &n);
                short_text[n] = '\0';
            }
            break;
        }
        case 2:
        case 3: value = given; break;
        // Uses the given number as 2 and 3 do, but flag 1 also goes into the request and keeps the
        // name out of the result.
        case 4:
            flag = 1;
            value = given;
            break;
        default: break;
    }
    uint8_t* s = UILIST_NewRequest(UILIST_MSG_SEND_TO_ENTRY, UILIST_SEND_TO_ENTRY_BYTES, node, sub);
    be::Put16(s + kSendEntry, linked);
    be::Put32(s + kSendValue, value);
    PutText(s + kSendShortText, short_text, kEntryTextChars);
    if (Has(msg, kEntryMessageText + 1)) {
        const uint32_t room = msg->length - kEntryMessageText;
        // Stops the copy before the short text at 157, since 28 + 128 is 156. A 100-byte message
        // leaves room for 72 characters.
        const uint32_t max = room < kMessageTextMax ? room : kMessageTextMax;
        uint32_t n = 0;
        while (n < max && q[kEntryMessageText + n] != 0) {
            s[kSendText + n] = q[kEntryMessageText + n];
            ++n;
        }
    }
    s[kSendFlag] = flag;
    UILIST_PostRequest(s);
    // Posted right after the request without waiting for an answer, so status 0 does not confirm a
    // delivery.
    UILIST_BuildResult1C48(1, 0, value, linked, flag, short_text, node, sub);
}

void UILIST_ReminderSetPeriod(void) {
    // The period cannot be read without database 1, so this must be called after it is loaded;
    // otherwise the system error is raised.
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0x01220D, SYSERR_HERE());
    const uint32_t minutes = DB_ReadParam(nullptr, 0x01220D, 0, 0, 0, 0, 0);
    // A stored 0 gives period 0, which turns the reminder off.
    g.period_ms = minutes * kMinuteMs;
    UILIST_ReminderStart();
}

void UILIST_ReminderStart(void) {
    // Each start begins a new cycle at the first step, even if the second step was pending.
    g.phase = 0;
    if (ReminderMayRun()) {
        // The first step comes 10 seconds before the period ends: 5 minutes arm 290000 ms, and the
        // second step adds 10000. The period must not be shorter than the lead, or the unsigned
        // subtraction wraps; whole minutes from the database meet this.
        ArmReminder(g.period_ms - kReminderLeadMs);
    } else if (g.timer != nullptr) {
        OS_TimerStop(g.timer);
    }
}

bool UILIST_ReminderIsOn(void) { return g.period_ms != 0; }

// The first expiry posts 0x1C68 to the local node and arms the lead time; the second posts the
// closing notice. The timer is not armed again after that, so another cycle needs
// UILIST_ReminderStart.
void UILIST_ReminderExpired(void) {
    if (g.phase == 0) {
        const uint8_t node = OS_GetLocalNodeId();
        const uint8_t sub = OS_GetLocalSubAddress();
        uint8_t* m = UILIST_NewRequest(UILIST_MSG_REMINDER, kReminderBytes, node, sub);
        be::Put32(m + kHead, 1);
        m[16] = 1;
        UILIST_PostRequest(m);
        g.phase = 1;
        // Armed directly, without asking ReminderMayRun again; a condition that changes in these
        // 10 seconds takes effect through a call of UILIST_ReminderStart.
        ArmReminder(kReminderLeadMs);
        return;
    }
    // The notice carries 3 only when input A is configured and inactive; an input that is not
    // configured gives 0.
    const bool a_idle = PERS_IsInputAConfigured() && !PERS_IsInputAActive();
    PERS_PostLocalNotice1C66(a_idle ? 3 : 0);
}

// Routes by message number alone; 0x2401 to 0x2404 share one handler, and numbers without a case
// are dropped.
void UILIST_DispatchReply24xx(OS_Message* msg) {
    switch (msg->number) {
        case 0x2401:
        case 0x2402:
        case 0x2403:
        case 0x2404: HEAD_HandleMessage(msg); return;
        case 0x2405: LOC_HandlePositionForSlot(msg); return;
        case 0x2406: LOC_HandlePositionRequest(msg); return;
        case 0x2407: LOC_HandleQuery(msg); return;
        case 0x2408: GPS_CancelNmeaCopy(); return;
        default: return;  // the serial command interface's replies come with it
    }
}

void UILIST_PostSystemNotice11(uint8_t node) {
    uint8_t* m = UILIST_NewRequest(UILIST_MSG_SYSTEM_NOTICE, kSystemNoticeBytes, node, 0);
    be::Put32(m + kHead, 11);
    m[21] = 1;
    UILIST_PostRequest(m);
}

void UILIST_HandleReplyFamily(OS_Message* msg) { UILIST_DispatchReply24xx(msg); }
void UILIST_LoadIdleTimer(void) { UILIST_ReminderSetPeriod(); }
void UILIST_RestartIdleTimer(void) { UILIST_ReminderStart(); }
bool UILIST_IsIdleTimerEnabled(void) { return UILIST_ReminderIsOn(); }
void UILIST_OnIdleTimeout(void) { UILIST_ReminderExpired(); }
void UILIST_PostNoticeKind11(uint8_t node) { UILIST_PostSystemNotice11(node); }
void UILIST_ReloadListModel(void) { UILIST_DirRebuildIndex(); }

void UILIST_ReloadOnDisplayText(const OS_Message*) {
    if (UILIST_GetModelState() <= 5) UILIST_ReloadListModel();
}

namespace {
// Keeps the figures of the last message taken and a running count, which the test query reads
// back.
struct TrunkedListTaken {
    uint32_t taken;
    uint8_t count;
    uint8_t stored_count;
    uint8_t entry_byte;
};
TrunkedListTaken g_trunked_list{};
}  // namespace

// Takes over the entry copy that the message points to, but does not free the message itself. A
// null or short message is ignored.
void UILIST_TakeTrunkedList(const OS_Message* msg) {
    if (msg == nullptr || msg->length < sizeof(TRKAPP_ListChangedMsg)) return;
    TRKAPP_ListChangedMsg m;
    std::memcpy(&m, msg, sizeof m);
    ++g_trunked_list.taken;
    g_trunked_list.count = m.header.count;
    g_trunked_list.stored_count = m.stored_count;
    g_trunked_list.entry_byte = m.entry_byte;
    // Must come before the free below, because the contexts receive the message while its entry
    // pointer is still valid.
    UILIST_NotifyAll(msg);
    if (m.header.entries) OS_Free(m.header.entries.get());
}

uint32_t UILIST_TrunkedListsForTest(uint8_t* count, uint8_t* stored_count, uint8_t* entry_byte) {
    if (count != nullptr) *count = g_trunked_list.count;
    if (stored_count != nullptr) *stored_count = g_trunked_list.stored_count;
    if (entry_byte != nullptr) *entry_byte = g_trunked_list.entry_byte;
    return g_trunked_list.taken;
}

void UILIST_TrunkedListResetForTest(void) { g_trunked_list = TrunkedListTaken{}; }

uint32_t UILIST_LaunchFunction31(uint8_t, uint8_t, uint32_t) { return 0; }
void UILIST_ReadChainLevel(uint32_t, uint8_t*) {}
void UILIST_ReadSelectorLevel(uint32_t, uint8_t*) {}

uint32_t UILIST_ReminderPeriodMsForTest(void) { return g.period_ms; }
uint8_t UILIST_ReminderPhaseForTest(void) { return g.phase; }
// Takes effect at the next UILIST_ReminderStart; a value below 10000, other than 0, would wrap in
// the subtraction there.
void UILIST_SetReminderPeriodForTest(uint32_t ms) { g.period_ms = ms; }
// The timer belongs to the boot that created it: the next boot creates its own.
void UILIST_PersServicesResetForTest(void) { g = Reminder{}; }
}
