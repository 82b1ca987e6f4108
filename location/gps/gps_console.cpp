// The GPS console commands 342, 343, 344 and 409 and the console link on
// port 2.
#include "location/gps/gps_console.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "drivers/board_ctrl.h"
#include "drivers/latch.h"
#include "drivers/port.h"
#include "drivers/rtc.h"
#include "location/gps/gps_aiding.h"
#include "location/gps/gps_driver.h"
#include "location/gps/gps_ubx.h"
#include "maintenance/sicctm_reply.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// ---------------------------------------------------------------- tables

// The receiver commands of 344, each as sent (checksums included).
constexpr uint8_t kRow0[] = {
    0xB5, 0x62, 0x02, 0x41, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4B, 0x33, 0xB5,
    0x62, 0x02, 0x41, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x4D, 0x3B};
constexpr uint8_t kRow1[] = {
    0xB5, 0x62, 0x02, 0x41, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4B, 0x33};
constexpr uint8_t kRow2[] = {
    0xB5, 0x62, 0x06, 0x11, 0x02, 0x00, 0x00, 0x01, 0x1A, 0x82, 0xB5, 0x62, 0x06, 0x09, 0x0D, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x21, 0xAF};
constexpr uint8_t kRow3[] = {
    0xB5, 0x62, 0x06, 0x11, 0x02, 0x00, 0x00, 0x00, 0x19, 0x81};
constexpr uint8_t kRow4[] = {
    0xB5, 0x62, 0x06, 0x11, 0x02, 0x00, 0x00, 0x04, 0x1D, 0x85, 0xB5, 0x62, 0x06, 0x09, 0x0D, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x21, 0xAF};
constexpr uint8_t kRow5[] = {
    0xB5, 0x62, 0x06, 0x04, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0F, 0x66};
constexpr uint8_t kRow6[] = {
    0xB5, 0x62, 0x06, 0x04, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00, 0x10, 0x6A};
constexpr uint8_t kRow7[] = {
    0xB5, 0x62, 0x06, 0x04, 0x04, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x0D, 0x5F};
constexpr uint8_t kRow8[] = {
    0xB5, 0x62, 0x06, 0x32, 0x18, 0x00, 0x00, 0x06, 0x00, 0x00, 0x04, 0x90, 0x00, 0x00, 0x10, 0x27, 0x00,
    0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x5A, 0xA6};
constexpr uint8_t kRow9[] = {
    0xB5, 0x62, 0x06, 0x32, 0x18, 0x00, 0x00, 0x06, 0x00, 0x00, 0x04, 0x90, 0x00, 0x00, 0xE8, 0x03, 0x00,
    0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0E, 0x0A};
constexpr uint8_t kRow10[] = {
    0xB5, 0x62, 0x06, 0x3B, 0x2C, 0x00, 0x01, 0x06, 0x00, 0x00, 0x00, 0x90, 0x03, 0x00, 0x10, 0x27, 0x00,
    0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00,
    0x4F, 0xC1, 0x03, 0x00, 0x86, 0x02, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x64, 0x40, 0x01, 0x00, 0xE1, 0x5F};
constexpr uint8_t kRow11[] = {
    0xB5, 0x62, 0x06, 0x3B, 0x2C, 0x00, 0x01, 0x06, 0x00, 0x00, 0x00, 0x90, 0x01, 0x00, 0x20, 0x4E, 0x00,
    0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00,
    0x4F, 0xC1, 0x03, 0x00, 0x86, 0x02, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x64, 0x40, 0x01, 0x00, 0x16, 0xA8};
constexpr uint8_t kRow12[] = {
    0xB5, 0x62, 0x06, 0x01, 0x03, 0x00, 0x01, 0x06, 0x01, 0x12, 0x4F};
constexpr uint8_t kRow13[] = {
    0xB5, 0x62, 0x06, 0x24, 0x00, 0x00, 0x2A, 0x84};
constexpr uint8_t kRow14[] = {
    0xB5, 0x62, 0x06, 0x24, 0x24, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x8C, 0xB5, 0x62, 0x06, 0x23, 0x28, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x4D};
constexpr uint8_t kRow15[] = {
    0xB5, 0x62, 0x0B, 0x01, 0x00, 0x00, 0x0C, 0x2F};
constexpr uint8_t kRow16[] = {
    0xB5, 0x62, 0x06, 0x41, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x1F, 0x51, 0x6D, 0x61, 0x49, 0xFF, 0x7F, 0xEB,
    0xFF, 0x45, 0x90};
constexpr uint8_t kRow17[] = {
    0xB5, 0x62, 0x0A, 0x09, 0x00, 0x00, 0x13, 0x43};

// Takes the length from the array itself, so the two can't drift apart when a row is edited;
// GPS_ROW(3) gives kRow3 and its 10 bytes.
#define GPS_ROW(n) GPS_ReceiverCommand{kRow##n, sizeof kRow##n}

// The numbers are plain text: the line at position i has to describe row i of
// GPS_ReceiverCommandFrame, because 344 uses the typed number as the index.
const char* const kReceiverHelp[GPS_RECEIVER_COMMANDS] = {
    "0   Power Off (Backup) ",
    "1   Power On",
    "2   Power Save Mode",
    "3   Max Performance",
    "4   Eco Mode",
    "5   Hot Start",
    "6   Warm Start",
    "7   Cold Start",
    "8   Update Period = 10 Secs",
    "9   Update Period = 1 Sec (Default)",
    "10  Set 10 Sec Cyclic (PM2 Reg)",
    "11  Set 20 Sec On/Off (PM2 Reg)",
    "12  Enable NAV-SOL output periodically",
    "13  Read CFG-NAV settings",
    "14  Send default set up commands",
    "15  Poll AID-INI message",
    "16  Send QXDB3 Ublox set up commands",
    "17  Read MON_HW values for Ublox 7 (NoisePerMS, AgcCnt & JamInd)",
};

// The option numbers here must follow the switch in GPS_CctmStoreCommand; a new option also needs
// a wider range in its OneInt call.
const char* const kStoreHelp[] = {
    "409 <option>",
    " ",
    " 0  Output saved position",
    " 1  Output saved ephemeris data",
    " 2  Output saved almanac data",
    " 3  Output saved HUI data",
    " 4  Display RTC time",
    " 5  Erase stored position",
    " 6  Erase stored almanac/ephemeris/HUI",
    " 7  Simulate a warm start (erases EPH)",
    " 8  Simulate a cold start (erases POS/EPH/ALM/HUI)",
    " 9  Write test position 1 (51.5007 N, 0.1246 W)",
    "10  Write test position 2 (48.8584 N, 2.2945 E)",
};

const char* const kPortHelp[] = {
    "343 <option>",
    " ",
    "0   Switch GPS com port to original application. ",
    "1   Switch GPS com port to CCTM console. ",
    "2   Switch GPS com port to CCTM console with ublox only. ",
    " ",
};

const char* const kNav5Help[] = {
    "342 [Parameter Index] [Value]", "0 report", "1 mask", "2 dynModel", "3 fixMode",
    "4 fixedAlt", "5 fixedAltVar", "6 minElev", "7 drLimit", "8 pDop",
    "9 tDop", "10 pAcc", "11 tAcc", "12 StaticHoldThresh", "13 dgpsTimeOut",
};

// Test positions of 409: two fixed points, accuracy 1 m.
constexpr GPS_SignedPosition kTestPositions[2] = {{515007000, -1246000, 1500, 100},
                                                  {488584000, 22945000, 3500, 100}};

// ---------------------------------------------------------------- state

constexpr uint32_t kInternalPort = 2;
constexpr uint32_t kTextMax = sidata_STRING_MAX;
// The test is "greater than", so a part leaves with 128 items unless its frame ends or its text is
// full before that.
constexpr uint32_t kPartMax = 127;  // a part is posted once its count passes this
// Must stay above 51, the highest offset PostMonHwLines reads; UbxByte also takes the low length
// byte of a frame from offset 4 of this buffer.
constexpr uint32_t kMonHwBytes = 78;
// Must be at least GPS_NAV5_FRAME_BYTES, since GPS_Nav5SetField copies that many bytes out of the
// capture.
constexpr uint32_t kCaptureBytes = 64;
constexpr uint32_t kFatalForeignCommand = 0;

// There is one of everything: one pending command, one open reply part, one frame being read and
// one dump. The handlers answer BUSY rather than overwrite a pending command or an unfinished
// dump.
struct State {
    // the pending receiver command
    uint8_t pending;
    // Not owned: points to a constant row, to raw or to nav5_frame, all of which outlive the wait
    // for room in the port.
    const uint8_t* bytes;
    uint16_t length;
    // Copy of the bytes given to 344; the write happens after the handler has returned, so the
    // request itself can't be relied on by then.
    uint8_t raw[sidata_BYTES_MAX];
    // Final flag for the reply GPS_ConsoleWriteCommand posts: 0 for the poll of 342, whose results
    // follow later, 1 where the write ends the exchange.
    uint8_t write_final;
    // the link
    PORT_Port* port;
    // Read from the port in GPS_ConsoleOpen before the console changes it, and put back by 343 0.
    PORT_Settings saved_settings;
    uint32_t saved_function;
    // Meaningful only while saved_function is not PORTMGR_NO_FUNCTION.
    PORTMGR_ServiceRecord saved_ops;
    bool ubx_only;
    // CFG-NAV5 capture and follow-ups
    bool capture_armed;
    uint8_t capture[kCaptureBytes];
    bool print_after;
    bool set_after;
    uint8_t set_index;
    uint32_t set_value;
    uint8_t nav5_frame[GPS_NAV5_FRAME_BYTES];
    // the reader
    bool in_frame;
    bool text_frame;
    // The previous byte outside a frame was GPS_UBX_SYNC1; a frame starts only if GPS_UBX_SYNC2
    // comes next.
    bool first_sync;
    // Items in the open part, not in the frame: it starts again at 0 when a long frame is split
    // over several parts.
    uint16_t count;
    // Owned here from StartPart until PostPart hands it over; null means that no part is open.
    SICCTM_Reply* part;
    uint8_t cls;
    uint8_t id;
    uint32_t frame_index;
    // Total frame size, header and checksum included; 0xFFFFFFFF until both length bytes have
    // arrived.
    uint32_t frame_end;
    uint8_t mon_hw[kMonHwBytes];
    // a long dump of 409 being sent
    char* dump;
    uint32_t dump_at;
    uint32_t dump_length;
};
// Idle is not all zeros: 0 is a valid row number in pending, so "no command" needs its own value,
// and so does "no saved function".
constexpr State Initial() {
    State s{};
    s.pending = GPS_PENDING_NONE;
    s.saved_function = PORTMGR_NO_FUNCTION;
    return s;
}
State g = Initial();

// ---------------------------------------------------------------- replies

void PostText(uint32_t id, const char* text, uint8_t final_part, uint32_t status = GPS_CCTM_OK) {
    // A null text leaves the results as the allocated reply has them, which is how PostStatus
    // sends a bare status. Text goes through "%s", so a percent sign in it is not taken as a
    // format.
    SICCTM_Reply* r = SICCTM_AllocReply(id);
    r->body.status = status;
    if (text != nullptr) sidata_FormatString(&r->body.results, "%s", text);
    r->body.final_part = final_part;
    SICCTM_PostReply(r);
}

void PostStatus(uint32_t id, uint32_t status, uint8_t final_part) { PostText(id, nullptr, final_part, status); }

// Help lines as a list reply, each line ending in CR: full parts are
// posted ahead, the last part is the handler's own reply.
void ReplyLines(SICCTM_ReplyBody* reply, uint32_t id, const char* const* lines, uint32_t n) {
    char part[kTextMax + 1] = "";
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The extra one is the CR that snprintf adds below.
        const uint32_t len = static_cast<uint32_t>(std::strlen(lines[i])) + 1;
        // Lines are not split: when the next one no longer fits, the text so far is posted as a
        // non-final part and the line opens a new one. This needs every line, with its CR, to fit
        // into kTextMax by itself.
        if (used + len > kTextMax) {
            PostText(id, part, 0);
            part[0] = '\0';
            used = 0;
        }
        std::snprintf(part + used, sizeof part - used, "%s\r", lines[i]);
        used += len;
    }
    sidata_FormatString(&reply->results, "%s", part);
    reply->status = GPS_CCTM_OK;
}

void CheckRequest(const SICCTM_Request* request, SICCTM_ReplyBody* reply, uint32_t command, uint32_t error,
                  bool* ok) {
    *ok = false;
    // With either pointer null nothing is written to the reply; ok stays false and the handler
    // returns at once.
    if (request == nullptr || reply == nullptr) {
        SYSERR_Report(error, SYSERR_HERE(), command, 0);
        return;
    }
    if (request->command != command) SYSERR_Fatal(kFatalForeignCommand, request->command, SYSERR_CALLER());
    *ok = true;
}

bool NoParameters(const SICCTM_Request* request) { return sidata_IsFlavour(&request->params, sidata_FLAVOUR_NONE); }

// One integer in [min, max].
bool OneInt(const SICCTM_Request* request, int32_t min, int32_t max, int32_t* out) {
    // The flavour is tested first, then the count, then the range, so the later calls see only a
    // list of one integer. The result is written on success alone, which lets callers pass an
    // uninitialised variable.
    if (!sidata_IsFlavour(&request->params, sidata_FLAVOUR_INT_32S) || sidata_GetInt32sCount(&request->params) != 1 ||
        !sidata_IsInt32sInRange(&request->params, 0, min, max)) {
        return false;
    }
    *out = sidata_GetInt32s(&request->params, 0);
    return true;
}

// Asks the port manager, not the state here. The binding is posted and g.port is set only in
// GPS_ConsoleOpen, so code that needs the port checks both.
bool LinkBound() { return PORTMGR_IsPortFunction(GPS_PORT_FUNCTION_CONSOLE, kInternalPort); }

// Ends the busy state that 342 and 344 test; every path that gives up or finishes a command has to
// come through here, or both would keep answering BUSY.
void ClearPending() {
    g.pending = GPS_PENDING_NONE;
    g.bytes = nullptr;
    g.length = 0;
}

// ---------------------------------------------------------------- posted work

void WriteCall(void* payload) {
    uint32_t id;
    std::memcpy(&id, payload, sizeof id);
    GPS_ConsoleWriteCommand(id);
}
// Port callback: it only passes the port number to the "PERS task", where WriteCall does the
// writing. The payload has to be filled in between the allocation and the send.
void TxSpace(uint32_t port_id) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &WriteCall, sizeof port_id);
    std::memcpy(p, &port_id, sizeof port_id);
    OS_SendCallMsg(OS_TASK_PERS);
}
void ReadCall(void* payload) {
    uint32_t id;
    std::memcpy(&id, payload, sizeof id);
    GPS_ConsoleRead(id);
}
// Same hand-over as TxSpace, for received bytes; the reader's frame state is thus advanced in the
// "PERS task".
void RxAvailable(uint32_t port_id) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &ReadCall, sizeof port_id);
    std::memcpy(p, &port_id, sizeof port_id);
    OS_SendCallMsg(OS_TASK_PERS);
}
void PrintCall(void*) { GPS_PrintNav5Settings(); }
void SetFieldCall(void*) { GPS_Nav5SetField(); }

// Armed when the link opens and again at the end of each completed GPS_ConsoleRead.
void ArmRead(PORT_Port* port) {
    PORT_NotifyRxAvailable(port, GPS_CONSOLE_NOTIFY_BYTES, GPS_CONSOLE_NOTIFY_MS, &RxAvailable);
}

// The pending command leaves once the port has room for it; without the
// link the user is told to open it and nothing is queued.
void SendPending(SICCTM_ReplyBody* reply) {
    if (!LinkBound() || g.port == nullptr) {
        // The caller has already filled in the pending command; leaving it there would block later
        // ones. GPS_CctmNav5Command also recognises this case by the cleared pending value.
        ClearPending();
        sidata_FormatString(&reply->results, "%s", "Use '343 <1 | 2>' to switch GPS to CCTM console.");
        reply->status = GPS_CCTM_OK;
        return;
    }
    // Asks for room for the whole command, so that one PORT_Write can take it; the path from here
    // is TxSpace, WriteCall, GPS_ConsoleWriteCommand.
    PORT_NotifyTxSpace(g.port, g.length, &TxSpace);
    // Not the last part: GPS_ConsoleWriteCommand posts the outcome.
    reply->final_part = 0;
    reply->status = GPS_CCTM_OK;
}

// ---------------------------------------------------------------- reader

void StartPart(bool bytes) {
    // Opens a part if there is none and makes sure it has the wanted flavour. A new part starts as
    // a string, so a UBX part is switched to bytes just below; each sidata_Init restarts the list,
    // hence the count going back to 0.
    if (g.part == nullptr) {
        g.part = SICCTM_AllocReply(GPS_REPLY_PORT);
        g.part->body.final_part = 0;
        sidata_Init(&g.part->body.results, sidata_FLAVOUR_STRING);
        g.count = 0;
    }
    if (bytes && !sidata_IsFlavour(&g.part->body.results, sidata_FLAVOUR_BYTES)) {
        sidata_Init(&g.part->body.results, sidata_FLAVOUR_BYTES);
        g.count = 0;
    } else if (!bytes && !sidata_IsFlavour(&g.part->body.results, sidata_FLAVOUR_STRING)) {
        sidata_Init(&g.part->body.results, sidata_FLAVOUR_STRING);
        g.count = 0;
    }
}

// Dropping the pointer after the post makes the next StartPart allocate a new reply instead of
// writing into one already handed over.
void PostPart() {
    if (g.part == nullptr) return;
    SICCTM_PostReply(g.part);
    g.part = nullptr;
    g.count = 0;
}

// Low byte first: 0x34 0x12 gives 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void PostMonHwLines() {
    char line[64];
    // The 6 skips the frame header, the second number is the payload offset: the bytes used are 22
    // and 23 here, 24 and 25 for agc, and 51 for jam.
    const uint16_t noise = Le16(g.mon_hw + 6 + 16);
    const uint16_t agc = Le16(g.mon_hw + 6 + 18);
    const uint8_t jam = g.mon_hw[6 + 45];
    std::snprintf(line, sizeof line, "NoisePerMS:%12u    0x%04x", unsigned{noise}, unsigned{noise});
    PostText(GPS_REPLY_RECEIVER, line, 0);
    std::snprintf(line, sizeof line, "AgcCnt:    %12u    0x%04x", unsigned{agc}, unsigned{agc});
    PostText(GPS_REPLY_RECEIVER, line, 0);
    std::snprintf(line, sizeof line, "JamInd:    %12u    0x%04x", unsigned{jam}, unsigned{jam});
    PostText(GPS_REPLY_RECEIVER, line, 1);
}

// Takes one byte of a UBX frame, sync bytes included; needs a bytes part opened by StartPart. The
// frame is passed on raw, while its class, id, length and first bytes are noted on the way.
void UbxByte(uint8_t b) {
    sidata_AddByte(&g.part->body.results, b);
    ++g.count;
    const uint32_t i = g.frame_index++;
    if (i == 2) g.cls = b;
    if (i == 3) g.id = b;
    // The low length byte was stored in mon_hw[4] one call earlier. Payload length 36 gives 6 + 36
    // + 2 = 44 bytes in all, the 2 being the checksum.
    if (i == 5) g.frame_end = GPS_UBX_HEADER_BYTES + (g.mon_hw[4] | uint32_t{b} << 8) + 2;
    if (g.capture_armed && i < kCaptureBytes) g.capture[i] = b;
    if (i < kMonHwBytes) g.mon_hw[i] = b;  // kept for a MON-HW frame
    // i counts from 0: an empty payload makes frame_end 8, and the byte with i = 7 is the last
    // because 7 + 1 is no longer below 8.
    if (i < GPS_UBX_HEADER_BYTES || i + 1 < g.frame_end) return;
    // The frame's last byte.
    g.in_frame = false;
    const bool mon_hw = g.cls == GPS_UBX_CLASS_MON && g.id == GPS_UBX_ID_MON_HW;
    if (g.capture_armed) {
        g.capture_armed = false;
        // The follow-ups are posted, not called, so they run after the current read is done. Each
        // flag is cleared first, so one 342 command triggers one follow-up.
        if (g.set_after) {
            g.set_after = false;
            OS_PostCall(OS_TASK_PERS, &SetFieldCall);
        } else if (g.print_after) {
            g.print_after = false;
            OS_PostCall(OS_TASK_PERS, &PrintCall);
        }
    }
    // The raw bytes go out first, the decoded lines after them.
    PostPart();
    if (mon_hw) PostMonHwLines();
}

// A text frame runs from '$' to CR. The CR is not stored, and a line feed after it reaches
// OutsideByte, which drops it.
void TextByte(uint8_t b) {
    if (b == '\r') {
        g.in_frame = false;
        PostPart();
        return;
    }
    // This must stay behind the CR test: with UBX only, text is discarded, but its end still has
    // to be seen or the reader would never leave the text frame.
    if (g.ubx_only) return;
    const char c[2] = {static_cast<char>(b), '\0'};
    // The part is full before the byte limit in GPS_ConsoleRead was reached: post it and put this
    // character into a fresh one, so none is lost.
    if (std::strlen(sidata_GetString(&g.part->body.results)) >= kTextMax) {
        SYSERR_Report(GPS_ERR_CONSOLE_TEXT_FULL, SYSERR_HERE(), 0, 0);
        PostPart();
        StartPart(false);
    }
    sidata_AppendString(&g.part->body.results, c);
    ++g.count;
}

void OutsideByte(uint8_t b) {
    if (b == '$') {
        g.first_sync = false;
        g.in_frame = true;
        g.text_frame = true;
        StartPart(false);
        TextByte(b);
        return;
    }
    // The first sync byte was held back until the second confirmed it. It is replayed below so
    // that frame_index counts from the real start of the frame and the header offsets in UbxByte
    // hold.
    if (g.first_sync && b == GPS_UBX_SYNC2) {
        g.first_sync = false;
        g.in_frame = true;
        g.text_frame = false;
        StartPart(true);
        // Both must be reset before the first UbxByte call; a frame_end left from the previous
        // frame could end this one too early.
        g.frame_index = 0;
        g.frame_end = 0xFFFFFFFF;
        UbxByte(GPS_UBX_SYNC1);
        UbxByte(b);
        return;
    }
    // Evaluated for each byte that starts nothing, so a repeated first sync byte still works:
    // after B5 B5, a 62 starts a frame.
    g.first_sync = b == GPS_UBX_SYNC1;
}

// ---------------------------------------------------------------- 409

void ContinueDump(SICCTM_ReplyBody* reply, uint32_t) {
    char part[kTextMax + 1];
    // Whatever is left, but at most kTextMax characters; parts may therefore break in the middle
    // of a line.
    const uint32_t n = g.dump_length - g.dump_at < kTextMax ? g.dump_length - g.dump_at : kTextMax;
    std::memcpy(part, g.dump + g.dump_at, n);
    part[n] = '\0';
    g.dump_at += n;
    sidata_Init(&reply->results, sidata_FLAVOUR_STRING);
    sidata_SetStringOrFail(&reply->results, part);
    reply->status = GPS_CCTM_OK;
    // A length that is an exact multiple of kTextMax ends with its last full part; no empty one
    // follows.
    if (g.dump_at < g.dump_length) {
        SICCTM_SetReplyContinuation(reply, &ContinueDump, 0);
        return;
    }
    reply->final_part = 1;
    // Clearing the pointer after the free lets options 1 and 2 of 409 start a new dump.
    OS_Free(g.dump);
    g.dump = nullptr;
}

int Append(char* buffer, uint32_t size, uint32_t* at, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int Append(char* buffer, uint32_t size, uint32_t* at, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + *at, size - *at, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote. The position is held at size - 1,
    // so size - *at never wraps below 1: with size 100, position 95 and 10 characters it becomes
    // 99, and later calls add nothing.
    if (n > 0) *at = *at + static_cast<uint32_t>(n) < size ? *at + static_cast<uint32_t>(n) : size - 1;
    return n;
}

void StartDump(SICCTM_ReplyBody* reply, bool ephemerides) {
    // Static, so the store takes no stack; it is loaded anew on each call.
    static GPS_AidingStore store;
    if (!GPS_LoadAidingStore(&store)) {
        sidata_FormatString(&reply->results, "%s", "No data stored");
        return;
    }
    const uint32_t size = ephemerides ? GPS_DUMP_EPHEMERIS_BYTES : GPS_DUMP_ALMANAC_BYTES;
    char* text = static_cast<char*>(OS_Malloc(size));
    uint32_t at = 0;
    text[0] = '\0';
    for (uint32_t i = 0; i < GPS_AIDING_SATELLITES; ++i) {
        if (ephemerides) {
            const GPS_Ephemeris& e = store.ephemerides[i];
            Append(text, size, &at, "%02d: SV%02ld: HOW=%08lx\n", static_cast<int>(i), static_cast<long>(e.sv),
                   static_cast<unsigned long>(e.how));
            // A zero how prints the header line only; otherwise 24 words follow in six lines of
            // four.
            for (uint32_t w = 0; e.how != 0 && w < 24; w += 4) {
                Append(text, size, &at, "- sf[%02d]: %08lx - sf[%02d]: %08lx - sf[%02d]: %08lx - sf[%02d]: %08lx\n",
                       static_cast<int>(w), static_cast<unsigned long>(e.words[w]), static_cast<int>(w + 1),
                       static_cast<unsigned long>(e.words[w + 1]), static_cast<int>(w + 2),
                       static_cast<unsigned long>(e.words[w + 2]), static_cast<int>(w + 3),
                       static_cast<unsigned long>(e.words[w + 3]));
            }
        } else {
            const GPS_Almanac& a = store.almanacs[i];
            Append(text, size, &at, "%02d: SV%02ld: week=%ld\n", static_cast<int>(i), static_cast<long>(a.sv),
                   static_cast<long>(a.week));
            // Same scheme for almanacs: week 0 prints no words, any other week prints eight in two
            // lines.
            for (uint32_t w = 0; a.week != 0 && w < 8; w += 4) {
                Append(text, size, &at, "- w[%d]: %08lx - w[%d]: %08lx - w[%d]: %08lx - w[%d]: %08lx\n",
                       static_cast<int>(w), static_cast<unsigned long>(a.words[w]), static_cast<int>(w + 1),
                       static_cast<unsigned long>(a.words[w + 1]), static_cast<int>(w + 2),
                       static_cast<unsigned long>(a.words[w + 2]), static_cast<int>(w + 3),
                       static_cast<unsigned long>(a.words[w + 3]));
            }
        }
    }
    // From here the buffer belongs to the state, and ContinueDump frees it with the last part. The
    // first part goes out in the handler's own reply.
    g.dump = text;
    g.dump_at = 0;
    g.dump_length = at;
    ContinueDump(reply, 0);
}

void ShowHui(SICCTM_ReplyBody* reply) {
    static GPS_AidingStore store;
    if (!GPS_LoadAidingStore(&store)) {
        sidata_FormatString(&reply->results, "%s", "No data stored");
        return;
    }
    // Each pass reads eight bytes, so GPS_AID_HUI_BYTES has to be a multiple of 8.
    for (uint32_t at = 0; at < GPS_AID_HUI_BYTES; at += 8) {
        const uint8_t* b = store.hui + at;
        char line[64];
        std::snprintf(line, sizeof line, "hui[%d]: %02x %02x %02x %02x %02x %02x %02x %02x", static_cast<int>(at),
                      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
        PostText(GPS_REPLY_STORE, line, 0);
    }
    // The handler's own reply is the empty final one.
}

void ShowClock(SICCTM_ReplyBody* reply) {
    struct tm t{};
    if (IO_GetTime(&t) == -1) {
        sidata_FormatString(&reply->results, "%s", "No date time set");
        return;
    }
    char line[64];
    // struct tm counts months from 0 and years from 1900: tm_mon 0 prints as 01 and tm_year 125 as
    // 25. The date is posted ahead as its own part; the time goes into the handler's reply.
    std::snprintf(line, sizeof line, " RTC Date: %02d-%02d-%02d (dd-mm-yy), weekday=%d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year % 100, t.tm_wday);
    PostText(GPS_REPLY_STORE, line, 0);
    sidata_FormatString(&reply->results, " RTC Time: %02d:%02d:%02d (24h)", t.tm_hour, t.tm_min, t.tm_sec);
}

void ShowPosition(SICCTM_ReplyBody* reply) {
    GPS_SignedPosition p;
    if (!GPS_ReadStoredPosition(&p)) {
        sidata_FormatString(&reply->results, "%s", "No position data stored");
        return;
    }
    // Prints the stored integers unscaled: latitude 51.5007 N of test position 1 appears as
    // 515007000.
    sidata_FormatString(&reply->results, "Lat %ld, Long %ld, Alt %ld, accuracy %lu", static_cast<long>(p.latitude),
                        static_cast<long>(p.longitude), static_cast<long>(p.altitude),
                        static_cast<unsigned long>(static_cast<uint32_t>(p.accuracy)));
}

}  // namespace

extern "C" {

// The position is the number typed after 344, and GPS_COMMAND_READ_NAV5 indexes the same table for
// 342, so reordering rows changes both commands.
const GPS_ReceiverCommand GPS_ReceiverCommandFrame[GPS_RECEIVER_COMMANDS] = {
    GPS_ROW(0),  GPS_ROW(1),  GPS_ROW(2),  GPS_ROW(3),  GPS_ROW(4),  GPS_ROW(5),
    GPS_ROW(6),  GPS_ROW(7),  GPS_ROW(8),  GPS_ROW(9),  GPS_ROW(10), GPS_ROW(11),
    GPS_ROW(12), GPS_ROW(13), GPS_ROW(14), GPS_ROW(15), GPS_ROW(16), GPS_ROW(17),
};

// Columns are name, size in bytes, offset, index typed by the user, and signedness. Offsets count
// from the first sync byte, header included, and the fields lie back to back: fixedAlt, 4 bytes at
// 10, is followed by fixedAltVar at 14.
const GPS_Nav5Field GPS_Nav5FieldTable[GPS_NAV5_FIELDS] = {
    {"1 mask", 2, 6, 1, 0},       {"2 dynModel", 1, 8, 2, 0},     {"3 fixMode", 1, 9, 3, 0},
    {"4 fixedAlt", 4, 10, 4, 1},  {"5 fixedAltVar", 4, 14, 5, 0}, {"6 minElev", 1, 18, 6, 1},
    {"7 drLimit", 1, 19, 7, 0},   {"8 pDop", 2, 20, 8, 0},        {"9 tDop", 2, 22, 9, 0},
    {"10 pAcc", 2, 24, 10, 0},    {"11 tAcc", 2, 26, 11, 0},      {"12 StaticHoldThresh", 1, 28, 12, 0},
    {"13 dgpsTimeOut", 1, 29, 13, 0},
};

// Each handler checks that it got its own number through CheckRequest and treats any other as
// fatal, so a row must pair the number with the matching handler.
const GPS_CctmCommandRow GPS_CctmCommandRows[4] = {
    {GPS_CMD_NAV5, &GPS_CctmNav5Command},
    {GPS_CMD_PORT, &GPS_CctmPortCommand},
    {GPS_CMD_RECEIVER, &GPS_CctmReceiverCommand},
    {GPS_CMD_STORE, &GPS_CctmStoreCommand},
};

const PORTMGR_ServiceRecord GPS_ConsoleServiceOps{&GPS_ConsoleOpen, &GPS_ConsoleClose};

// ---------------------------------------------------------------- 409

void GPS_CctmStoreCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    bool ok;
    CheckRequest(request, reply, GPS_CMD_STORE, GPS_ERR_CCTM_STORE_ARGS, &ok);
    if (!ok) return;
    if (NoParameters(request)) {
        ReplyLines(reply, GPS_REPLY_STORE, kStoreHelp, sizeof kStoreHelp / sizeof kStoreHelp[0]);
        return;
    }
    int32_t option;
    if (!OneInt(request, 0, 10, &option)) {
        reply->status = GPS_CCTM_BAD_PARAMS;
        return;
    }
    reply->status = GPS_CCTM_OK;
    switch (option) {
        case 0: ShowPosition(reply); break;
        case 1:
        case 2:
            // StartDump overwrites g.dump, so a running dump has to finish first or its buffer
            // would be lost.
            if (g.dump != nullptr) {
                reply->status = GPS_CCTM_BUSY;  // one long dump at a time
                return;
            }
            StartDump(reply, option == 1);
            break;
        case 3: ShowHui(reply); break;
        case 4: ShowClock(reply); break;
        case 5: GPS_EraseStoredPosition(); break;
        case 6: GPS_EraseAidingStore(); break;
        case 7: GPS_EraseEphemerides(); break;
        case 8:
            GPS_EraseStoredPosition();
            GPS_EraseAidingStore();
            break;
        // Only 9 and 10 get here, because OneInt has limited the option to 0..10; they select test
        // positions 0 and 1.
        default: GPS_WriteStoredPosition(&kTestPositions[option - 9]); break;
    }
}

// ---------------------------------------------------------------- 343

void GPS_CctmPortCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    bool ok;
    CheckRequest(request, reply, GPS_CMD_PORT, GPS_ERR_CCTM_PORT_ARGS, &ok);
    if (!ok) return;
    if (NoParameters(request)) {
        ReplyLines(reply, GPS_REPLY_PORT, kPortHelp, sizeof kPortHelp / sizeof kPortHelp[0]);
        return;
    }
    int32_t option;
    if (!OneInt(request, 0, 2, &option)) {
        SYSERR_Report(GPS_ERR_CCTM_PORT_OPTION, SYSERR_HERE(), 0, 0);
        reply->status = GPS_CCTM_BAD_PARAMS;
        return;
    }
    reply->status = GPS_CCTM_OK;
    sidata_FormatString(&reply->results, "%s", "FWD GPS ");
    // The switch is only posted here; GPS_ConsoleOpen or GPS_ConsoleClose posts the status that
    // follows.
    reply->final_part = 0;
    const bool on = option != 0;
    // Options 1 and 2 both count as on. With the link already bound nothing changes, not even the
    // UBX-only choice, so going from one to the other takes a 343 0 in between.
    if (LinkBound() == on) {
        sidata_AppendString(&reply->results, "ALRDY ");
        reply->final_part = 1;
        sidata_AppendString(&reply->results, on ? "ENA" : "DIS");
        return;
    }
    if (on) {
        // The port's present user is remembered before it is unbound, so that 343 0 can bind it
        // again; if there was none, nothing is unbound now or restored later.
        g.saved_function = PORTMGR_GetPortFunction(kInternalPort);
        if (g.saved_function != PORTMGR_NO_FUNCTION) {
            PORTMGR_GetServiceOps(kInternalPort, &g.saved_ops);
            PORTMGR_PostUnbindPort(kInternalPort);
        }
        PORTMGR_PostBindService(kInternalPort, GPS_PORT_FUNCTION_CONSOLE, &GPS_ConsoleServiceOps);
        sidata_AppendString(&reply->results, "ENA");
        g.ubx_only = option == 2;
        return;
    }
    // Kept in a local because GPS_ConsoleClose sets g.port to null, while the settings still have
    // to be restored below.
    PORT_Port* port = g.port;
    // Cancelled before the unbind, so that no further read is requested for a link that is going
    // away.
    if (port != nullptr) PORT_CancelRxNotify(port);
    ClearPending();
    PORTMGR_PostUnbindPort(kInternalPort);
    if (port != nullptr) {
        PORT_SetSettings(port, &g.saved_settings);
        PORT_FlushRx(port);
    }
    // Posted after the console's own unbind, so the port is given up before its earlier user gets
    // it back.
    if (g.saved_function != PORTMGR_NO_FUNCTION) {
        PORTMGR_PostBindService(kInternalPort, g.saved_function, &g.saved_ops);
    }
    g.saved_function = PORTMGR_NO_FUNCTION;
    sidata_AppendString(&reply->results, "DIS");
    g.ubx_only = false;
}

// ---------------------------------------------------------------- 344

void GPS_CctmReceiverCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    bool ok;
    CheckRequest(request, reply, GPS_CMD_RECEIVER, GPS_ERR_CCTM_RECEIVER_ARGS, &ok);
    if (!ok) return;
    if (NoParameters(request)) {
        // Two lines ahead of the commands and a blank one after them: 18 commands make 21 lines.
        const char* lines[GPS_RECEIVER_COMMANDS + 3];
        lines[0] = "344 <u-blox command>";
        lines[1] = " ";
        for (uint32_t i = 0; i < GPS_RECEIVER_COMMANDS; ++i) lines[2 + i] = kReceiverHelp[i];
        lines[GPS_RECEIVER_COMMANDS + 2] = " ";
        ReplyLines(reply, GPS_REPLY_RECEIVER, lines, GPS_RECEIVER_COMMANDS + 3);
        return;
    }
    // Checked after the help, which therefore works while a command is waiting.
    if (g.pending != GPS_PENDING_NONE) {
        reply->status = GPS_CCTM_BUSY;
        return;
    }
    int32_t row;
    const sidata_ParamList& p = request->params;
    // A single integer in range picks a table row, a byte list is sent as given, and everything
    // else, including an integer out of range, is refused.
    if (OneInt(request, 0, GPS_RECEIVER_COMMANDS - 1, &row)) {
        g.pending = static_cast<uint8_t>(row);
        g.bytes = GPS_ReceiverCommandFrame[row].frames;
        g.length = GPS_ReceiverCommandFrame[row].length;
    } else if (sidata_IsFlavour(&p, sidata_FLAVOUR_BYTES)) {
        const uint32_t n = sidata_GetBytesCount(&p);
        for (uint32_t i = 0; i < n && i < sidata_BYTES_MAX; ++i) g.raw[i] = sidata_GetByte(&p, i);
        g.pending = GPS_PENDING_RAW;
        g.bytes = g.raw;
        g.length = static_cast<uint16_t>(n);
    } else {
        reply->status = GPS_CCTM_BAD_PARAMS;
        return;
    }
    // Catches an empty byte list. pending was set above, so it has to be cleared again before
    // refusing.
    if (g.bytes == nullptr || g.length == 0) {
        SYSERR_Report(GPS_ERR_RECEIVER_NO_FRAME, SYSERR_HERE(), g.pending, 0);
        ClearPending();
        reply->status = GPS_CCTM_BAD_PARAMS;
        return;
    }
    g.write_final = 1;
    SendPending(reply);
}

// ---------------------------------------------------------------- 342

void GPS_CctmNav5Command(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    bool ok;
    CheckRequest(request, reply, GPS_CMD_NAV5, GPS_ERR_CCTM_NAV5_ARGS, &ok);
    if (!ok) return;
    if (NoParameters(request)) {
        ReplyLines(reply, GPS_REPLY_NAV5, kNav5Help, sizeof kNav5Help / sizeof kNav5Help[0]);
        return;
    }
    const sidata_ParamList& p = request->params;
    // Any other flavour is given the count 3, so the test below rejects it together with lists
    // that are too long.
    const uint32_t n = sidata_IsFlavour(&p, sidata_FLAVOUR_INT_32S) ? sidata_GetInt32sCount(&p) : 3;
    // Two values name a field 1..13 (index 0, "report", names none).
    if (n > 2 || (n == 2 && !sidata_IsInt32sInRange(&p, 0, 1, GPS_NAV5_FIELDS))) {
        reply->status = GPS_CCTM_BAD_PARAMS;
        return;
    }
    if (g.pending != GPS_PENDING_NONE) {
        reply->status = GPS_CCTM_BUSY;
        return;
    }
    // Changing a field also starts with this poll: the current settings are read first, and
    // GPS_Nav5SetField patches the captured answer.
    const GPS_ReceiverCommand& poll = GPS_ReceiverCommandFrame[GPS_COMMAND_READ_NAV5];
    g.pending = GPS_COMMAND_READ_NAV5;
    g.bytes = poll.frames;
    g.length = poll.length;
    if (g.bytes == nullptr || g.length == 0) {
        SYSERR_Report(GPS_ERR_NAV5_NO_FRAME, SYSERR_HERE(), 0, 0);
        ClearPending();
        reply->status = GPS_CCTM_BAD_PARAMS;
        return;
    }
    g.write_final = 0;
    SendPending(reply);
    // Arming the capture without a queued poll would make it take some later, unrelated frame.
    if (g.pending == GPS_PENDING_NONE) return;  // no link: nothing queued
    g.capture_armed = true;
    // One value asks for the report, two for a change; they exclude each other, so UbxByte posts
    // at most one follow-up.
    g.print_after = n == 1;
    g.set_after = n == 2;
    if (n == 2) {
        g.set_index = static_cast<uint8_t>(sidata_GetInt32s(&p, 0));
        // Kept until the answer to the poll is in. The cast keeps the bit pattern of a negative
        // value: -5 becomes 0xFFFFFFFB, and its low bytes go into the frame.
        g.set_value = static_cast<uint32_t>(sidata_GetInt32s(&p, 1));
    }
}

// ---------------------------------------------------------------- the link

uint32_t GPS_ConsoleOpen(PORT_Port* port) {
    if (port == nullptr) {
        SYSERR_Report(GPS_ERR_LINK_OPEN, SYSERR_HERE(), 0, 0);
        PostStatus(GPS_REPLY_PORT, GPS_CCTM_BUSY, 1);
        return 0;
    }
    g.port = port;
    // The request comes before the latch is switched on; GPS_ConsoleClose undoes the two in
    // reverse order.
    PWR_GpsRequest();
    LATCH_GpsPowerOn();
    // Must come before PORT_SetSettings below, or 343 0 would restore the console's settings
    // instead of the earlier ones.
    PORT_GetSettings(port, &g.saved_settings);
    PORT_Settings s = g.saved_settings;
    s.baud_code = PORT_BAUD_9600;
    s.flow_mode = 0;
    PORT_SetSettings(port, &s);
    // Drops what was received under the old settings, before the first read is armed.
    PORT_FlushRx(port);
    ArmRead(port);
    uint8_t final_part = 1;
    // A command may have been left waiting while no port was open, as GPS_Nav5SetField can do. It
    // is sent now, and its reply, not this status, ends the exchange.
    if (g.pending != GPS_PENDING_NONE) {
        PORT_NotifyTxSpace(port, g.length, &TxSpace);
        final_part = 0;
    }
    PostStatus(GPS_REPLY_PORT, GPS_CCTM_OK, final_part);
    return 0;
}

void GPS_ConsoleClose(PORT_Port* port) {
    // Only the port that was opened here may be closed; any other leaves the power and the state
    // as they are.
    if (g.port == nullptr || port != g.port) {
        SYSERR_Report(GPS_ERR_LINK_CLOSE, SYSERR_HERE(), 0, 0);
        PostStatus(GPS_REPLY_PORT, GPS_CCTM_BUSY, 1);
        return;
    }
    g.port = nullptr;
    LATCH_GpsPowerOff();
    PWR_GpsRelease();
    PostStatus(GPS_REPLY_PORT, GPS_CCTM_OK, 1);
}

void GPS_ConsoleWriteCommand(uint32_t port_id) {
    // Everything is tested again because this runs as posted work: the link may have been closed
    // or the command cleared since room was asked for.
    if (port_id == kInternalPort && LinkBound() && g.port != nullptr && g.pending != GPS_PENDING_NONE) {
        const uint16_t n = PORT_Write(g.port, g.bytes, g.length);
        if (n < g.length) SYSERR_Report(GPS_ERR_COMMAND_SHORT, SYSERR_HERE(), n, g.length);
        PostStatus(GPS_REPLY_RECEIVER, GPS_CCTM_OK, g.write_final);
    } else {
        PostStatus(GPS_REPLY_RECEIVER, GPS_CCTM_BUSY, 1);
    }
    // Done on both paths: a command is tried once, and the next one is accepted whatever the
    // outcome.
    ClearPending();
}

void GPS_ConsoleRead(uint32_t port_id) {
    if (port_id != kInternalPort || !LinkBound()) {
        SYSERR_Report(GPS_ERR_LINK_READ_UNBOUND, SYSERR_HERE(), port_id, 0);
        return;
    }
    if (g.port == nullptr) {
        SYSERR_Report(GPS_ERR_LINK_READ_NO_PORT, SYSERR_HERE(), port_id, 0);
        return;
    }
    // Empties the port. The frame state lives in g, so a frame may begin in one call and end in a
    // later one.
    while (PORT_GetRxCount(g.port) > 0) {
        uint8_t b;
        if (PORT_Read(g.port, &b, 1) != 1) break;
        if (!g.in_frame) {
            OutsideByte(b);
        } else if (g.text_frame) {
            TextByte(b);
        } else {
            UbxByte(b);
        }
        // A long frame is cut into parts of the same flavour; frame_index and frame_end are left
        // alone, so its end is still found. If the byte just taken ended the frame, the count is
        // already 0.
        if (g.count > kPartMax) {
            PostPart();
            if (g.in_frame) StartPart(!g.text_frame);
        }
    }
    // Asks for the next notification; without it reading would stop after this call. The early
    // returns above skip it, and GPS_ConsoleOpen arms a new link.
    ArmRead(g.port);
}

void GPS_PrintNav5Settings(void) {
    for (const GPS_Nav5Field& f : GPS_Nav5FieldTable) {
        uint32_t v = 0;
        // Assembles the value low byte first: E8 03 in a two-byte field gives 1000.
        for (uint32_t i = 0; i < f.size; ++i) v |= uint32_t{g.capture[f.offset + i]} << (8 * i);
        SICCTM_Reply* r = SICCTM_AllocReply(GPS_REPLY_NAV5);
        r->body.final_part = 0;
        if (f.size == 4) {
            if (f.is_signed != 0) {
                sidata_FormatString(&r->body.results, "%s: %ld", f.name, static_cast<long>(static_cast<int32_t>(v)));
            } else {
                sidata_FormatString(&r->body.results, "%s: %lu", f.name, static_cast<unsigned long>(v));
            }
        } else if (f.is_signed != 0) {
            sidata_FormatString(&r->body.results, "%s: %d", f.name, static_cast<int>(static_cast<int16_t>(v)));
        } else {
            sidata_FormatString(&r->body.results, "%s: %u", f.name, static_cast<unsigned>(v));
        }
        SICCTM_PostReply(r);
    }
    // The field lines are all non-final; this empty reply ends the list.
    PostStatus(GPS_REPLY_NAV5, GPS_CCTM_OK, 1);
}

void GPS_Nav5SetField(void) {
    // Starts from the receiver's own answer, so the fields that are not being changed keep their
    // current values.
    std::memcpy(g.nav5_frame, g.capture, GPS_NAV5_FRAME_BYTES);
    for (const GPS_Nav5Field& f : GPS_Nav5FieldTable) {
        if (f.index != g.set_index) continue;
        // Low byte first and cut to the field's size: 250 for pDop writes FA 00 at offsets 20 and
        // 21, while 300 in a one-byte field leaves 0x2C, which is 44.
        for (uint32_t i = 0; i < f.size; ++i) g.nav5_frame[f.offset + i] = static_cast<uint8_t>(g.set_value >> (8 * i));
    }
    // Has to follow the patch, since the checksum covers the changed bytes.
    GPS_UbxPutChecksum(g.nav5_frame, GPS_NAV5_FRAME_BYTES);
    // The row number only marks the command slot as taken; what is sent is nav5_frame, not that
    // table row.
    g.pending = GPS_COMMAND_READ_NAV5;
    g.bytes = g.nav5_frame;
    g.length = GPS_NAV5_FRAME_BYTES;
    g.write_final = 1;
    // Without a port the command stays pending, and GPS_ConsoleOpen asks for the room instead.
    if (g.port != nullptr) PORT_NotifyTxSpace(g.port, GPS_NAV5_FRAME_BYTES, &TxSpace);
    // Shows the user the frame as built; the final part comes from GPS_ConsoleWriteCommand.
    SICCTM_Reply* r = SICCTM_AllocReply(GPS_REPLY_NAV5);
    r->body.final_part = 0;
    sidata_Init(&r->body.results, sidata_FLAVOUR_BYTES);
    for (uint8_t b : g.nav5_frame) sidata_AddByte(&r->body.results, b);
    SICCTM_PostReply(r);
}

uint8_t GPS_ConsolePendingForTest(void) { return g.pending; }

void GPS_ConsoleResetForTest(void) {
    // Both are heap memory held only through g, so they have to be freed before the state is
    // overwritten.
    if (g.dump != nullptr) OS_Free(g.dump);
    if (g.part != nullptr) OS_Free(g.part);
    g = Initial();
}

}  // extern "C"
