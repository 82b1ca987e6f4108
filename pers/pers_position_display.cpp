// Position display and position requests.
#include "pers/pers_position_display.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "location/gps/gps_driver.h"
#include "location/loc_report.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint16_t kRequestLength = 16;   // 0x2406
constexpr uint16_t kStateLength = 20;     // 0x1C74
constexpr uint16_t kDisplayLength = 92;   // 0x1C75
constexpr uint16_t kFormattedLength = 32; // 0x2C38
constexpr uint16_t kCpFlagLength = 12;    // 0x1833
constexpr uint16_t kTextLength = 48;      // 0x2C42
// Ends up in bytes 9 and 11 of the address block that Address writes.
constexpr uint8_t kIndicationSubAddress = 2;
constexpr uint32_t kSummaryOffset = 272;  // the 64-byte position summary of a record
constexpr uint32_t kSummaryBytes = 64;
constexpr uint32_t kTimeWordOffset = 344;
constexpr uint32_t kKindWordOffset = 8;
constexpr uint32_t kKindFive = 5;

// One instance, g, is shared by the handlers and the refresh. Zero means display off, no display
// message sent, no one-shot request waiting and no timer.
struct Display {
    uint8_t on;
    // Reset by a switch from off to on, not by switching on a display that is already on.
    uint8_t first_sent;
    uint8_t busy;  // a one-shot request waits for its result
    // Null is how PERS_PositionDisplayRefresh recognises that the display has been switched off.
    OS_Timer* timer;
};
Display g{};

// Without database 1 there is no GPS option to read: no location service.
bool LocationAvailable() { return DB_IsLoaded(1) && GPS_IsAvailable(); }

// The buffer is cleared before the header goes in, so every byte the caller leaves unset is sent
// as 0. m must hold at least length bytes.
uint8_t* Head(uint8_t* m, uint16_t length, uint16_t number) {
    std::memset(m, 0, length);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{length, number, OS_MSG_KIND_QUEUED};
    return m;
}

void Post(const uint8_t* m, uint32_t task = OS_TASK_PERS) {
    OS_PostMessage(task, reinterpret_cast<const OS_Message*>(m));
}

// Node id, 2, node id, 2: the indication's address block.
void Address(uint8_t* m) {
    m[8] = OS_GetLocalNodeId();
    m[9] = kIndicationSubAddress;
    m[10] = OS_GetLocalNodeId();
    m[11] = kIndicationSubAddress;
}

// For the display kind, byte 8 is the on/off flag; for a one-shot request it is byte 8 of the
// incoming message. Bytes 9 to 11 stay 0.
void PostRequest(uint8_t byte, uint32_t kind) {
    uint8_t m[kRequestLength];
    Head(m, kRequestLength, PERS_MSG_POSITION_REQUEST);
    m[8] = byte;
    be::Put32(m + 12, kind);
    Post(m);
}

// Called before the request is posted, so the callback is in place when the position arrives.
void InstallCallback() { LOC_PostSetPositionCallback(PERS_PostPositionResult); }

// Reads in the processor's own byte order and from any alignment; callers that put the word in a
// message convert it with be::Put32.
uint32_t Word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

void RefreshCall(void*) { PERS_PositionDisplayRefresh(); }
// Timer context: the refresh runs in the "PERS task".
void RefreshExpired() { OS_PostCall(OS_TASK_PERS, RefreshCall); }

// The payload is copied into a local record first, so the handler reads a properly typed and
// aligned object.
void ResultCall(void* payload) {
    LOC_PositionRecord r;
    std::memcpy(&r, payload, sizeof r);
    PERS_HandlePositionResult(&r);
}

}  // namespace

extern "C" {

// Any nonzero value means on. Switching on again while on posts another request and restarts the
// refresh interval, but does not make the next display message a first one.
void PERS_PositionDisplaySet(uint32_t on) {
    if (!LocationAvailable()) {
        PERS_PostPositionDisplayState(0, 0);
        return;
    }
    InstallCallback();
    const uint8_t flag = on != 0 ? 1 : 0;
    // Switching off posts a request too, with byte 8 set to 0.
    PostRequest(flag, PERS_POSITION_DISPLAY);
    if (flag != 0) {
        if (g.timer == nullptr) g.timer = OS_TimerCreate(RefreshExpired);
        OS_TimerStart(g.timer, PERS_DISPLAY_REFRESH_MS);
        // Needs the old value of g.on, which is why that field is written last.
        if (g.on == 0) g.first_sent = 0;
    } else {
        if (g.timer != nullptr) OS_TimerDelete(&g.timer);
        g.first_sent = 0;
    }
    g.on = flag;
}

// Switching off first posts a display state of 0 and then the off request. Switching on posts no
// state message when the service is available.
void PERS_PositionDisplayToggle(void) {
    if (!LocationAvailable()) {
        PERS_PostPositionDisplayState(0, 0);
        return;
    }
    if (g.on != 0) PERS_PostPositionDisplayState(0, 0);
    PERS_PositionDisplaySet(g.on != 0 ? 0 : 1);
}

void PERS_PositionDisplayRefresh(void) {
    if (g.timer == nullptr) return;  // switched off while the expiry was on its way
    PostRequest(1, PERS_POSITION_DISPLAY);
    // The timer is armed again from the task, so the next interval counts from this handling and
    // not from the expiry.
    OS_TimerStart(g.timer, PERS_DISPLAY_REFRESH_MS);
}

// The record is copied into the call message, so the caller may reuse its own record after the
// return.
void PERS_PostPositionResult(const LOC_PositionRecord* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, ResultCall, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_PERS);
}

// The first word of the record selects the answer: 1 or 4 gives a formatted position, 0 a display
// message.
void PERS_HandlePositionResult(const LOC_PositionRecord* record) {
    const uint32_t code = record->first;
    if (code == PERS_POSITION_SHORT || code == PERS_POSITION_FULL) {
        uint8_t m[kFormattedLength];
        // The formatted bytes start at 10 in a 32-byte message, which leaves 22 bytes: enough for
        // the longer form of 21.
        Head(m, kFormattedLength, PERS_MSG_FORMATTED_POSITION);
        uint32_t length = GPSLINK_SHORT_BYTES;
        if (code == PERS_POSITION_SHORT) {
            GPSLINK_FormatPosition(record, m + 10, &length, CP_GetCurrentChannel());
        } else {
            GPSLINK_FormatPosition21(record, m + 10, &length, CP_GetCurrentChannel());
        }
        // Stored after formatting, because the formatter is given the address of length.
        be::Put16(m + 8, static_cast<uint16_t>(length));
        Post(m);
    } else if (code == PERS_POSITION_DISPLAY) {
        PERS_PositionDisplayUpdate(record);
    }
    g.busy = 0;
}

void PERS_PositionDisplayUpdate(const LOC_PositionRecord* record) {
    // A result may still arrive after the display was switched off; it is dropped.
    if (g.on == 0) {
        g.first_sent = 0;
        return;
    }
    if (!LocationAvailable()) return;
    const auto* r = reinterpret_cast<const uint8_t*>(record);
    uint8_t m[kDisplayLength];
    Head(m, kDisplayLength, PERS_MSG_DISPLAY_POSITION);
    Address(m);
    // 1 in the first display message after switching on, 0 in the following ones.
    m[12] = g.first_sent == 0 ? 1 : 0;
    m[13] = r[12];
    // The summary is copied byte for byte and fills 16 to 79, right up to the word at 80.
    std::memcpy(m + 16, r + kSummaryOffset, kSummaryBytes);
    be::Put32(m + 80, Word(r + kKindWordOffset) == kKindFive ? 1 : 0);
    m[84] = r[14];
    m[85] = r[15];
    be::Put32(m + 88, Word(r + kTimeWordOffset));
    Post(m);
    g.first_sent = 1;
}

void PERS_HandlePositionRequest(OS_Message* msg) {
    if (msg->length < kRequestLength) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t kind = be::Get32(b + 12);
    // Other kinds are ignored without an answer, so kind 0 cannot enter the display path from
    // here.
    if (kind != PERS_POSITION_SHORT && kind != PERS_POSITION_FULL) return;
    // Requests are not queued: a second one during the wait gets only the busy event.
    if (g.busy != 0) {
        OS_PostEvent(OS_TASK_PERS, PERS_EVT_POSITION_BUSY, 0);
        return;
    }
    g.busy = 1;
    InstallCallback();
    PostRequest(b[8], kind);
}

void PERS_HandleDisplayRequest(OS_Message* msg) {
    // The words at 12 and 16 need 20 bytes; shorter messages are dropped.
    if (msg->length < 20) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t word = be::Get32(b + 12);
    if (word != 0) {
        SYSERR_Report(PERS_ERR_DISPLAY_REQUEST, SYSERR_HERE(), word, 0);
        return;
    }
    PERS_PositionDisplaySet(be::Get32(b + 16));
}

void PERS_PostPositionDisplayState(uint32_t value, uint8_t byte) {
    uint8_t m[kStateLength];
    Head(m, kStateLength, PERS_MSG_DISPLAY_STATE);
    Address(m);
    be::Put32(m + 12, value);
    m[16] = byte;
    Post(m);
}

void PERS_HandleCpFlag1431(OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    uint8_t m[kCpFlagLength];
    Head(m, kCpFlagLength, PERS_MSG_CP_FLAG_1833);
    // The length is tested first, so a short message is never read past its end and gives 0. Only
    // the value 1 gives 1; a 2 gives 0.
    be::Put32(m + 8, msg->length >= 12 && be::Get32(b + 8) == 1 ? 1 : 0);
    Post(m, OS_TASK_CP);
}

void PERS_RelayText1432(OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    uint8_t m[kTextLength];
    Head(m, kTextLength, PERS_MSG_RELAYED_TEXT);
    // A message of 8 bytes or less has no text; without the test the subtraction would wrap.
    // Length 20 leaves room for 12 characters, length 60 leaves 52 and is cut to 39.
    const uint32_t room = msg->length > 8 ? msg->length - 8u : 0;
    const uint32_t limit = room < PERS_RELAY_TEXT_MAX ? room : PERS_RELAY_TEXT_MAX;
    uint32_t n = 0;
    while (n < limit && b[8 + n] != 0) ++n;
    // At most 39 of the 40 text bytes are filled, so the cleared buffer always supplies the
    // closing zero.
    std::memcpy(m + 8, b + 8, n);
    Post(m);
}

// ---- tests

bool PERS_IsPositionDisplayOnForTest(void) { return g.on != 0; }
bool PERS_IsFirstReportSentForTest(void) { return g.first_sent != 0; }
bool PERS_IsPositionRequestBusyForTest(void) { return g.busy != 0; }

// The timer belonged to an earlier boot's heap: forgotten, not deleted.
void PERS_PositionDisplayResetForTest(void) { g = Display{}; }
}
