// Channel selection and scan-list test commands (see the header).
#include "maintenance/cctm_channels.h"

#include <cstdio>

#include "callproc/transmit/tx_machine.h"
#include "maintenance/cctm_common.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kIdZone = 163;
constexpr uint32_t kIdScan = 164;
constexpr uint32_t kZoneField = 0x010700;
constexpr uint32_t kChannelNumberField = 0x010704;
constexpr uint32_t kScanIdField = 0x011001;
constexpr uint32_t kScanModeField = 0x011002;
constexpr uint16_t kNoLink = 0xFFFF;

// What one command leaves for the next: CCTM_ZoneKey sets zone for CCTM_SelectChannel, which
// stores the link that CCTM_ScanLists sends along when it starts a test. The link stays 0 until a
// selection succeeds.
struct State {
    uint16_t zone = CCTM_ZONE_KEY_START;
    uint16_t link = 0;
    uint8_t scan_running = 0;
};
State g;

// Only a null pointer stops the command. A request with a foreign id is reported and still carried
// out, and two null pointers give two reports.
bool Check(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_CHANNELS_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        SYSERR_Report(CCTM_CHANNELS_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_CHANNELS_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}

bool IsNone(const SICCTM_Request* r) { return r->params.flavour == sidata_FLAVOUR_NONE; }
// One value 0..65535.
bool OneWord(const SICCTM_Request* r, uint16_t* out) {
    // The flavour is tested first, so the count and the value are read only from a list that holds
    // integers.
    if (r->params.flavour != sidata_FLAVOUR_INT_32S || sidata_GetInt32sCount(&r->params) != 1) return false;
    const int32_t v = sidata_GetInt32s(&r->params, 0);
    // The range is checked before the cast, which would otherwise turn 65536 into 0 and -1 into
    // 65535.
    if (v < 0 || v > 0xFFFF) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

bool DatabasesReady() { return DB_IsLoaded(1) && DB_IsLoaded(0) && CP_GetTxState() == 0; }

// A 12-byte message to the "CP task": two 16-bit words.
void PostWords(uint16_t number, uint16_t a, uint16_t b) {
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{};
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    be::Put16(m.body, a);
    be::Put16(m.body + 2, b);
    OS_PostMessage(OS_TASK_CP, &m.header);
}

// Posts the stop message only if a test was started and not yet stopped, so callers may use it
// unconditionally.
void StopScanTest() {
    if (g.scan_running == 0) return;
    g.scan_running = 0;
    const OS_Message m{sizeof(OS_Message), CCTM_MSG_STOP_SCAN_TEST, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_CP, &m);
}

}  // namespace

extern "C" {

void CCTM_SelectChannel(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_SELECT_CHANNEL_ID)) return;
    uint16_t number = 0;
    // Set in advance, so that each early return below answers "refused".
    reply->status = CCTM_STATUS_REFUSED;
    if (!OneWord(request, &number) || !DatabasesReady()) return;
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, kZoneField);
    // The two lookups share one row range. It starts as the whole table, 0 up to the entry count,
    // is narrowed to the rows of g.zone, and the channel number is then searched within those rows
    // alone. Swapping the calls would search the number across zones.
    if (!DB_FindKeyRange(nullptr, kZoneField, g.zone, &first, &end)) return;
    if (!DB_FindKeyRange(nullptr, kChannelNumberField, number, &first, &end)) return;
    const uint16_t link = DB_GetParam010701(first);
    if (link == kNoLink) return;
    // Done only once the lookup has succeeded, so a refused request leaves a running test alone.
    // The stop is posted ahead of the selection to the same task.
    StopScanTest();
    // Set before the message goes out, so the outcome cannot arrive while no command is awaited.
    SICCTM_SetAwaitedCommand(CCTM_SELECT_CHANNEL_ID);
    g.link = link;
    PostWords(CCTM_MSG_SELECT_CHANNEL, link, 0);
    reply->status = SICCTM_STATUS_REPLY;
    // Leaves the answer open; the outcome of the selection closes it.
    reply->final_part = 0;
}

void CCTM_ZoneKey(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdZone)) return;
    if (IsNone(request)) {
        // Room for the longest key, "65535", and its terminator.
        char text[8];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(g.zone));
        SICCTM_SendTextReply(kIdZone, text);
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    uint16_t key = 0;
    if (!OneWord(request, &key) || !DatabasesReady()) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    // Stored without a lookup: a zone with no entries shows up as a refusal in CCTM_SelectChannel.
    g.zone = key;
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_ScanLists(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdScan)) return;
    reply->status = CCTM_STATUS_REFUSED;
    if (IsNone(request)) {
        // Listing needs just this database, while starting a test below also needs the other one
        // and transmit state 0.
        if (!DB_IsLoaded(1)) return;
        const uint16_t count = DB_GetEntryCount(nullptr, kScanIdField);
        for (uint16_t i = 0; i < count; ++i) {
            const auto id = static_cast<int32_t>(DB_ReadParam(nullptr, kScanIdField, i, 0, 0, 0, 0));
            const uint32_t mode = DB_ReadParam(nullptr, kScanModeField, i, 0, 0, 0, 0);
            char text[24];
            // The longest line, "ID(-2147483648) SCAN", has 20 characters and fits.
            std::snprintf(text, sizeof text, mode == 0 ? "ID(%d) SCAN" : "ID(%d) VOTE", static_cast<int>(id));
            SICCTM_SendTextReply(kIdScan, text);
        }
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    uint16_t id = 0;
    if (!OneWord(request, &id) || !DatabasesReady()) return;
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, kScanIdField);
    if (!DB_FindKeyRange(nullptr, kScanIdField, id, &first, &end)) return;
    StopScanTest();
    // The message carries the list's row index, not the id typed at the console, and the link of
    // the last selected channel.
    PostWords(CCTM_MSG_START_SCAN_TEST, first, g.link);
    g.scan_running = 1;
    reply->status = SICCTM_STATUS_REPLY;
}

uint16_t CCTM_GetZoneKey(void) { return g.zone; }
uint8_t CCTM_ScanTestRunning(void) { return g.scan_running; }
void CCTM_SetScanTestRunningForTest(uint8_t running) { g.scan_running = running; }
// Clears the flag without posting a stop message.
void CCTM_ChannelsResetForTest(void) { g = State{}; }

}  // extern "C"
