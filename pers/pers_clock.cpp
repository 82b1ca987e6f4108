// Clock service and settings flags of the "PERS task". Requests and answers
// carry big-endian fields after the node address block (the clock messages
// through the MMI clock's codecs, one per message); the clock answers
// go to own node sub-address 0 from own node and own sub-address.
#include "pers/pers_clock.h"

#include <cstring>

#include "callproc/core/cp_task_msgs.h"
#include "callproc/core/cp_services.h"
#include "data_services/rds_services.h"
#include "drivers/rtc.h"
#include "drivers/rtc.h"
#include "location/geo_clock.h"
#include "location/standin_clock_lists.h"
#include "pers/pers_features.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/standin_features.h"
#include "trunked_app/trkapp_alerts.h"

namespace {

// Body offsets below count from kBody, which is 12: the message header of 8 bytes, then the 4-byte
// node address block.
constexpr uint32_t kAddress = sizeof(OS_Message);
constexpr uint32_t kBody = kAddress + 4;
constexpr uint32_t kConventional = 1;
constexpr uint32_t kTrunked = 2;
constexpr uint32_t kDataSwitchKey = 11;
constexpr uint32_t kFeatureFlagsAlways = 0x08 | 0x10 | 0x20;
constexpr uint32_t kProfileValues = 5;

struct State {
    // Working copy of settings item 36. PERS_SetItem36 and PERS_ClearItem36 change only the stored
    // item, so the copy follows them at the next PERS_LoadItem36; the clock start sets it to 1
    // without storing anything.
    uint8_t item36_cache;
    uint8_t start_flag;
} g{};

// A heap message addressed to own node sub-address 0 from own node and
// sub-address 0; the body is zeroed.
uint8_t* NewOwnMessage(uint32_t length, uint16_t number) {
    const uint8_t own = OS_GetLocalNodeId();
    return PERS_NewHeapRequest(length, number, PERS_NodeAddress{own, 0, own, 0});
}

// Last step of each answer built here: the message's own number is used for the forward, so the
// number given to NewOwnMessage decides where it is dispatched. Callers do not touch the buffer
// afterwards.
void Forward(uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

// The clock driver's fields as the messages' time and date (years 0..99).
GEO_Time ToMessageTime(const PERS_RtcTime& time) { return GEO_Time{time.hours, time.minutes, time.seconds}; }
GEO_Date ToMessageDate(const PERS_RtcDate& date) { return GEO_Date{date.day, date.month, date.year, date.weekday}; }

// Passes on only the two source values 1 and 2; anything else, such as 3, is reported as 0.
uint32_t Source(uint32_t quality) { return quality == 1 || quality == 2 ? quality : 0; }

// 0x1D03 {time, date, u32 source, u8 valid}.
void PostClockAnswer(const PERS_RtcDate& date, const PERS_RtcTime& time, uint32_t quality, bool valid) {
    uint8_t* p = NewOwnMessage(PERS_CLOCK_ANSWER_BYTES, PERS_MSG_CLOCK_ANSWER);
    const GEO_ClockAnswerBody body{ToMessageTime(time), ToMessageDate(date), Source(quality),
                                   static_cast<uint8_t>(valid ? 1 : 0)};
    GEO_EncodeClockAnswer(&body, p);
    Forward(p);
}

// Has the signature of the clock driver's callbacks, so an immediate read, a deferred read, a time
// change and PERS_ClockSetTime all end in the same 0x1D03 answer.
void ClockAnswer(const struct tm* now, uint32_t quality, bool valid) {
    PERS_RtcDate date{};
    PERS_RtcTime time{};
    PERS_TimeToRtcFields(now, &date, &time);
    PostClockAnswer(date, time, quality, valid);
}

// When no storage transaction can be opened, the write is skipped and the caller is not told.
void WriteByteItem(uint32_t item, uint8_t value) {
    if (!NV_Begin()) return;
    NV_WriteItem(item, &value, 1);
    NV_Commit(nullptr);
}

uint8_t ReadByteItem(uint32_t item) {
    // Starts at 0 so that a read which stores nothing yields 0.
    uint8_t v = 0;
    NV_ReadItem(item, &v, 1);
    return v;
}

void WriteProfileRow(int16_t row) {
    if (!NV_Begin()) return;
    uint8_t b[2];
    // Stored big-endian to match PERS_GetProfileRow; row -1 becomes the bytes FF FF.
    be::Put16(b, static_cast<uint16_t>(row));
    NV_WriteItem(PERS_ITEM_PROFILE_ROW, b, sizeof b);
    NV_Commit(nullptr);
}

// The data service switch's request to call processing: key word 0, on word 4.
void PostDataSwitch(uint32_t on) {
    // The two words are in native byte order, unlike the big-endian bodies of the node-addressed
    // messages.
    struct {
        OS_Message header;
        uint32_t key;
        uint32_t on;
    } m{{sizeof m, CP_MSG_AUDIO_MUTE_CONDITION, 0}, kDataSwitchKey, on};
    OS_PostMessage(OS_TASK_CP, &m.header);
}

// Follows parameter `first` of the row, then 0x010518, to the 16-bit
// 0x01153D and reports whether it is 1 (database 1 must be loaded).
void ReportChain(uint32_t first, uint16_t row) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(first, row, SYSERR_CALLER());
    // Each value read is the row index of the next read, so the order of the three reads is fixed.
    // Only a final value of exactly 1 is reported as 1.
    const uint32_t a = DB_ReadParam(nullptr, first, row, 0, 0, 0, 0);
    const uint32_t b = DB_ReadParam(nullptr, 0x010518, a, 0, 0, 0, 0);
    const uint32_t v = DB_ReadParam(nullptr, 0x01153D, b, 0, 16, 0, 0);
    PERS_SendMsg1C0C(v == 1 ? 1 : 0);
}

// The payload of a deferred call: the function, then its word. Only this
// module writes and reads it, in one process.
struct ClockCall {
    PERS_ClockCallFunction* function;
    uint32_t word;
};

void RunClockCall(void* payload) {
    ClockCall call;
    // The payload arrives as raw bytes, so it is copied into a typed object before its function
    // pointer is used.
    std::memcpy(&call, payload, sizeof call);
    if (call.function != nullptr) call.function(call.word);
}

}  // namespace

extern "C" {

// ---- conversions

int64_t PERS_RtcToUnixTime(const PERS_RtcDate* date, const PERS_RtcTime* time, struct tm* out) {
    std::memset(out, 0, sizeof *out);
    // Driver years count from 2000 and tm years from 1900; driver months start at 1 and tm months
    // at 0. March 2024 goes from 24 and 3 to 124 and 2.
    out->tm_year = date->year + 100;
    out->tm_mon = date->month - 1;
    out->tm_mday = date->day;
    out->tm_hour = time->hours;
    out->tm_min = time->minutes;
    out->tm_sec = time->seconds;
    out->tm_isdst = -1;
    // Year 9900 gives 10000 and still passes; 9901 is refused. A refusal returns before the
    // conversion, so out then holds the fields as set above, not normalised.
    if (out->tm_year > 10000 || out->tm_year < -10000) return -1;
    return IO_TimeFromCalendar(out);
}

void PERS_TimeToRtcFields(const struct tm* time, PERS_RtcDate* date, PERS_RtcTime* clock) {
    date->day = static_cast<uint8_t>(time->tm_mday);
    date->month = static_cast<uint8_t>(time->tm_mon + 1);
    // Reverses the offset of PERS_RtcToUnixTime: 124 gives 24. The field is unsigned, so a year
    // before 2000 wraps, 99 giving 65535.
    date->year = static_cast<uint16_t>(time->tm_year - 100);
    date->weekday = static_cast<uint32_t>(time->tm_wday);
    clock->hours = static_cast<uint8_t>(time->tm_hour);
    clock->minutes = static_cast<uint8_t>(time->tm_min);
    clock->seconds = static_cast<uint8_t>(time->tm_sec);
}

bool PERS_GetClockTime(PERS_RtcDate* date, PERS_RtcTime* time) {
    struct tm now;
    // Cleared first so that the fields converted below are defined even when the read fails; the
    // caller has to look at the result to know whether they mean anything.
    std::memset(&now, 0, sizeof now);
    const bool valid = IO_GetTime(&now) != -1;
    PERS_TimeToRtcFields(&now, date, time);
    return valid;
}

// ---- clock handlers

void PERS_HandleClockRead(const OS_Message* msg) {
    GEO_ClockRequestBody request{};
    // A request that cannot be decoded is treated like mode 0 and answered at once from the
    // current clock. Any other mode leaves the answer to the callback, so nothing is posted here.
    if (GEO_DecodeClockRequest(msg, &request) && request.mode != 0) {
        IO_DeferredTimeRead(request.seconds, &ClockAnswer);
        return;
    }
    PERS_RtcDate date{};
    PERS_RtcTime time{};
    const bool valid = PERS_GetClockTime(&date, &time);
    const uint32_t quality = IO_GetTimeQuality();
    PostClockAnswer(date, time, quality, valid);
    if (!valid && quality == 1) IO_SetTimeListener(&ClockAnswer);  // answered again when the time changes
}

void PERS_HandleClockSet(const OS_Message* msg) {
    GEO_ClockSetBody request{};
    // An undecodable request is dropped without an answer.
    if (!GEO_DecodeClockSet(msg, &request)) return;
    const uint32_t what = request.kind;
    PERS_RtcDate date{request.date.day, request.date.month, request.date.year, request.date.weekday};
    PERS_RtcTime time{request.time.hour, request.time.minute, request.time.second};
    PERS_RtcDate clock_date{};
    PERS_RtcTime clock_time{};
    (void)PERS_GetClockTime(&clock_date, &clock_time);
    // Kind 0 sets only the time and keeps the clock's date; kind 1 sets only the date and keeps
    // the clock's time; any other kind takes both from the request. The clock must therefore be
    // read before this point.
    if (what == 0) date = clock_date;
    if (what == 1) time = clock_time;
    struct tm t;
    const int64_t seconds = PERS_RtcToUnixTime(&date, &time, &t);
    // The clock is written only if the conversion succeeded; either failure makes the answer carry
    // 0.
    const bool set = seconds != -1 && IO_SetTime(&t) != -1;
    GPS_TakeClockTime(static_cast<uint32_t>(seconds));
    uint8_t* answer = NewOwnMessage(PERS_CLOCK_SET_ANSWER_BYTES, PERS_MSG_CLOCK_SET_ANSWER);
    GEO_EncodeClockSetAnswer(set ? 1 : 0, answer);
    Forward(answer);
    IO_SetTimeSynchronised(0);
}

void PERS_ClockSetTime(const struct tm* time, uint32_t quality, bool valid) { ClockAnswer(time, quality, valid); }

void PERS_HandleClockRefresh(const OS_Message*) {
    uint8_t* reply = NewOwnMessage(PERS_CLOCK_REFRESHED_BYTES, PERS_MSG_CLOCK_REFRESHED);
    GEO_EncodeClockCheckReply(1, 0, reply);
    Forward(reply);
    PERS_PostSelectionReport();
}

// ---- settings item 35

void PERS_PostCpEvent(uint16_t number) {
    const OS_Message m{sizeof(OS_Message), number, 0};
    OS_PostMessage(OS_TASK_CP, &m);
}

// On stores 0 and Off stores 1, so the stored item has the opposite sense to the name. With write
// 0 the change is announced but not stored. Note that b goes into the notice before a.
void PERS_SetMode35On(uint32_t write, uint32_t a, uint32_t b) {
    if (write != 0) WriteByteItem(PERS_ITEM_MODE_35, 0);
    PERS_PostSystemNotice(12, 1, static_cast<uint8_t>(b), static_cast<uint8_t>(a));
    PERS_PostCpEvent(PERS_EVT_MODE35_ON_A);
    PERS_PostCpEvent(PERS_EVT_MODE35_ON_B);
}

void PERS_SetMode35Off(uint32_t write, uint32_t a, uint32_t b) {
    if (write != 0) WriteByteItem(PERS_ITEM_MODE_35, 1);
    PERS_PostSystemNotice(12, 0, static_cast<uint8_t>(b), static_cast<uint8_t>(a));
    PERS_PostCpEvent(PERS_EVT_MODE35_OFF_A);
    PERS_PostCpEvent(PERS_EVT_MODE35_OFF_B);
}

void PERS_RestoreMode35(void) {
    // Write is 0 because the item already holds 1. Any other stored value announces nothing.
    if (PERS_ReadMode35() == 1) PERS_SetMode35Off(0, 1, 0);
}

uint32_t PERS_ToggleMode35(void) {
    // Only a stored 1 counts as off; every other value, including the 0 of an empty read, switches
    // to off.
    if (PERS_ReadMode35() == 1) PERS_SetMode35On(1, 1, 1);
    else PERS_SetMode35Off(1, 1, 1);
    return 0;
}

uint8_t PERS_ReadMode35(void) { return ReadByteItem(PERS_ITEM_MODE_35); }

// ---- settings item 36 and the start flag

void PERS_SetItem36(void) { WriteByteItem(PERS_ITEM_ITEM_36, 1); }
void PERS_ClearItem36(void) { WriteByteItem(PERS_ITEM_ITEM_36, 0); }

uint8_t PERS_LoadItem36(void) {
    g.item36_cache = ReadByteItem(PERS_ITEM_ITEM_36);
    return g.item36_cache;
}

uint8_t PERS_GetItem36Flag(void) { return g.item36_cache; }
void PERS_SetClockStartFlag(void) { g.start_flag = 1; }

void PERS_HandleClockStart(const OS_Message*) {
    if (g.start_flag != 0 && g.item36_cache == 0) {
        // Set before the refresh so that anything reading PERS_GetItem36Flag during it already
        // sees 1.
        g.item36_cache = 1;
        if (PERS_GetAppState() == kConventional) CP_ClockStartRefresh();
    }
    // Also set when the start flag is clear, so a later start request with the flag set does not
    // refresh unless PERS_LoadItem36 has put the copy back to 0.
    g.item36_cache = 1;
}

// ---- reports

uint32_t PERS_PostFeatureFlags(uint32_t flags) {
    const uint32_t sent = flags | kFeatureFlagsAlways;
    PERS_SendMsg1CCE(sent);
    return sent;
}

void PERS_ReportLinkedFlag(uint16_t row) { ReportChain(0x010701, row); }
void PERS_ReportRowFlag(uint16_t row) { ReportChain(0x019B0B, row); }

void PERS_HandleConfirm1C0A(const OS_Message* msg) {
    // Two 32-bit words must follow the address block, so at least 20 bytes are needed. The first
    // word must be 1; the second switches on when it is 1 and off for any other value.
    if (msg->length < kBody + 8) return;
    const uint8_t* p = Bytes(msg);
    if (be::Get32(p + kBody) != 1) return;
    const uint8_t node = p[kAddress];
    const uint8_t sub_address = p[kAddress + 1];
    const bool trunked = PERS_GetAppState() == kTrunked;
    if (be::Get32(p + kBody + 4) == 1) {
        // With a data service already active, the switch-on ends here: no flag is changed and no
        // confirmation is sent.
        if (RDS_IsServiceActive()) return;
        DB_SetCachedFlag(1);
        PostDataSwitch(1);
        if (trunked) TRKAPP_SetIndicationBit2(1, 0);
        PERS_SendMsg1C0B(node, sub_address, 1, 1, 1);
        return;
    }
    DB_SetCachedFlag(0);
    // On a fully stunned radio call processing is not sent the off request, but the cached flag is
    // still cleared and the confirmation still goes out.
    if (!SIG_IsFullyStunned()) PostDataSwitch(0);
    if (trunked) TRKAPP_SetIndicationBit2(0, 0);
    PERS_SendMsg1C0B(node, sub_address, 1, 2, 2);
}

// ---- settings item 37

int16_t PERS_GetProfileRow(void) {
    // Preset to FF FF so that a read which stores nothing gives -1, meaning no row.
    uint8_t b[2] = {0xFF, 0xFF};
    NV_ReadItem(PERS_ITEM_PROFILE_ROW, b, sizeof b);
    return static_cast<int16_t>(be::Get16(b));
}

void PERS_SelectProfileRow(int16_t row) {
    WriteProfileRow(row);
    PERS_PostSelectionReport();
}

void PERS_PostSelectionReport(void) {
    int16_t row = PERS_GetProfileRow();
    bool selected = row != -1;
    const bool loaded = DB_IsLoaded(1);
    const uint16_t count = loaded ? DB_GetEntryCount(nullptr, PERS_PARAM_PROFILE_ROWS) : 0;
    // A single configured row needs no choice: it is reported as selected whatever row is stored,
    // but row 0 is written only when none was stored. With database 1 not loaded the count is 0.
    if (count == 1) {
        if (!selected) WriteProfileRow(0);
        row = 0;
        selected = true;
    }
    uint8_t* p = NewOwnMessage(PERS_SELECTION_REPORT_BYTES, PERS_MSG_SELECTION_REPORT);
    uint8_t* body = p + kBody;
    if (selected) {
        uint16_t link = 0;
        uint16_t values[kProfileValues] = {};
        const auto entry = static_cast<uint16_t>(row);
        const bool first = loaded && DB_ReadArray(nullptr, PERS_PARAM_PROFILE_NAME_LINK, entry, 1, 1, &link, 0) == 1;
        if (first) {
            uint8_t name[PERS_SELECTION_NAME_BYTES] = {};
            // At most 14 bytes are asked for, so the zeroed 15-byte field keeps a final zero. The
            // field fills body bytes 3 to 17 and the five values start at 18, ending at 28; with
            // the 12 bytes before the body that is the 40-byte report.
            const uint32_t n = DB_ReadBytes(nullptr, PERS_PARAM_TEXT_POOL, link, PERS_SELECTION_NAME_BYTES - 1, 0,
                                            name, 0);
            body[2] = static_cast<uint8_t>(n);
            std::memcpy(body + 3, name, n);
        }
        const bool last =
            loaded && DB_ReadArray(nullptr, PERS_PARAM_PROFILE_VALUES, entry, kProfileValues, 1, values, 0) != 0;
        for (uint32_t i = 0; i < kProfileValues; ++i) be::Put16(body + 18 + 2 * i, values[i]);
        // If either read fails the row is reported as not selected, with the name length and first
        // value zeroed. The stored row is left alone.
        if (!first || !last) {
            body[2] = 0;
            be::Put16(body + 18, 0);
            selected = false;
        }
    }
    body[0] = static_cast<uint8_t>(count);
    // A stored row is not reported as selected while there are no rows to select from.
    body[1] = selected && count != 0 ? 1 : 0;
    Forward(p);
}

void PERS_PostClockCall(PERS_ClockCallFunction* function, uint32_t word) {
    const ClockCall call{function, word};
    // The payload is filled between allocating and sending the call, because RunClockCall reads it
    // once the call runs in the receiving task.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, RunClockCall, sizeof call);
    std::memcpy(p, &call, sizeof call);
    OS_SendCallMsg(OS_TASK_PERS);
}

void PERS_ClockResetForTest(void) { g = State{}; }

}  // extern "C"
