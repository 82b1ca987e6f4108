// The serial command interface's command set (see the header).
#include "maintenance/sci_commands.h"

#include <cstdio>
#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_current_channel.h"
#include "data_services/rds_data_mode.h"
#include "data_services/rds_datacall.h"
#include "data_services/rds_sig_config.h"
#include "data_services/sdm_send.h"
#include "location/gps/gps_driver.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sci_datasend.h"
#include "maintenance/sci_transparent.h"
#include "maintenance/sci_extended.h"
#include "maintenance/sci_reports.h"
#include "mmi/uimmi_keys.h"
#include "maintenance/sicctm_reply.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "pers/pers_testcmd.h"
#include "radio_hw/sci_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/syserr_crashfile.h"
#include "system/syserr_log.h"
#include "system/util_text.h"

namespace {

// Body offsets below count from this head: a request's fields start at its first byte plus
// kHeadBytes, and a length passed to SCI_PostRequest includes it.
constexpr uint32_t kHeadBytes = PERS_REQUEST_HEAD_BYTES;
constexpr uint32_t kDialBytes = 200;
// 0xFFFCDF is 16776415, so the highest 800 values of the 24-bit range are no unit numbers.
// kAllUnits, 16777215, is one of them and passes only where it is tested by name, in dial kind 8.
constexpr uint32_t kHighestUnit = 0xFFFCDF;
constexpr uint32_t kAllUnits = 0xFFFFFF;
constexpr uint16_t kMsgUnitByPrefix = 0x1D26;
constexpr uint16_t kMsgCallEnd = 0x1C88;
constexpr uint16_t kMsgInputSwitch = 0x1CE0;
constexpr uint16_t kMsgCallControl2 = 0x282F;
constexpr char kVersionAnswer[] = "62103.06";
constexpr uint16_t kMsgPositionRequest = 0x2820;
constexpr uint16_t kMsgMonitor = 0x1CDB;
constexpr uint16_t kMsgSessionStart = 0x2833;
constexpr uint16_t kMsgSessionSend = 0x2834;
constexpr uint16_t kMsgSessionStop = 0x2835;
constexpr uint16_t kMsgSessionChannel = 0x2C1E;

// The payload bits of 'i' that become the input-report flags A..F (bit 2
// is not used).
constexpr uint8_t kInputBits[SCI_INPUT_FLAGS] = {0, 1, 3, 4, 5, 6};

// What the commands remember between calls, shared by the handlers and by the SCI_On... and
// SCI_Set... functions that report back. The state decides what is refused as busy: call_state for
// 'c', 'g' and 'z0', monitor_running for 'q7', session for 'z', query_busy for 'q5'. No lock
// guards it here.
struct State {
    uint32_t call_state;
    // Set from outside through SCI_SetCallState. State 1 makes 'c0' busy, state 2 makes it post a
    // call end first, and both make 'z0' busy.
    uint8_t progress;
    // Counts only together with call_state 1: at zero 'g' answers busy, at another value 'g' may
    // go on.
    uint8_t input_flags;   // bits 0..5: input-report flags A..F
    bool monitor_running;  // 'q7'
    uint32_t session;      // SCI_SESSION_*
    // Exists exactly while session is not SCI_SESSION_IDLE: 'z0' allocates it, and 'z2' or a
    // failed start (status 2) frees it and sets it to null. A change to one of the two fields must
    // change the other.
    uint8_t* session_buffer;
    uint32_t session_group;  // remembered for the channel report; 20 = none
    bool query_busy;         // a 'q5' console command runs
    uint32_t query_number;   // its typed number
    uint32_t query_command;  // its command id
};
// The initializer is positional and is repeated in SCI_CommandsResetForTest, so a field added to
// State or moved in it needs both lists changed.
State g{0, 0, 0, false, SCI_SESSION_IDLE, nullptr, SCI_NO_SESSION_GROUP, false, 0, 0};
// Kept outside State, so SCI_CommandsResetForTest leaves it alone; SCI_EventsResetForTest clears
// it. While it is null, 'p' answers as an unknown command.
SCI_WatchCallback* g_watch = nullptr;  // the supervision feature's 'p' handler

PERS_NodeAddress PersAddress() { return SCI_PersAddress(); }
void PostRequest(uint16_t number, uint32_t length, PERS_NodeAddress address, const uint8_t* body, uint32_t body_bytes) {
    SCI_PostRequest(number, length, address, body, body_bytes);
}

// Packs six body bytes, the kind in the first four and the value in the last two. 'i' sends kinds
// 0 and 1 with the new flag as value, 'c' sends kinds 2 and 3 with value 1.
void PostInputSwitch(uint32_t kind, uint16_t value) {
    uint8_t body[6];
    be::Put32(body, kind);
    be::Put16(body + 4, value);
    PostRequest(kMsgInputSwitch, kHeadBytes + sizeof body, PersAddress(), body, sizeof body);
}

// True for n = 0, so a caller that needs text must check the length itself.
bool AllOf(const char* s, uint32_t n, const char* allowed) {
    for (uint32_t i = 0; i < n; ++i) {
        // strchr also finds the terminator of the allowed set, so a zero byte in the text would
        // pass as allowed without the separate test.
        if (s[i] == '\0' || std::strchr(allowed, s[i]) == nullptr) return false;
    }
    return true;
}

// The limit of 9 digits keeps the value within 32 bits: 999999999 fits, while ten digits could
// exceed 4294967295. An empty text fails too.
bool ParseDecimal(const char* s, uint32_t n, uint32_t* out) { return n != 0 && n <= 9 && UTIL_ParseDecimalN(n, s, out); }

// A call to the unit of a decimal number, in the active list: what 'g'
// with a number and a dial request of type 5 make. False when the number
// does not parse or the call is refused.
bool CallUnitNumber(const char* s, uint32_t n) {
    uint32_t number = 0;
    return ParseDecimal(s, n, &number) && RDS_StartCallToNumber(UILIST_GetActiveListId(), number, 0, 0, 1) != 0;
}

// Zero fails, as does a number above kHighestUnit: "16776415" passes and "16776416" does not.
bool InUnitRange(const char* s, uint32_t n) {
    uint32_t v = 0;
    return ParseDecimal(s, n, &v) && v >= 1 && v <= kHighestUnit;
}

// The dial request 0x282E: u32 kind, u16 length, the string and a zero.
void PostDial(uint32_t kind, const char* text, uint32_t n) {
    // The message has kDialBytes whatever the text length, so the copy below must be held to the
    // room in it.
    uint8_t* p = PERS_NewHeapRequest(kDialBytes, SCI_MSG_DIAL, PERS_NodeAddress{3, 1, 3, 1});
    // Six bytes go to the kind and length fields and one is held back for the closing zero. A
    // longer text is cut without an error, and the length field then carries the cut length.
    constexpr uint32_t kRoom = kDialBytes - kHeadBytes - 6 - 1;
    if (n > kRoom) n = kRoom;
    be::Put32(p + kHeadBytes, kind);
    be::Put16(p + kHeadBytes + 4, static_cast<uint16_t>(n));
    std::memcpy(p + kHeadBytes + 6, text, n);
    OS_ForwardMessage(OS_TASK_PERS, SCI_MSG_DIAL, reinterpret_cast<OS_Message*>(p));
}

// Checks a kind-9 dial string before it is handed on.
bool UnitStringValid(const char* d, uint32_t n) {
    if (n < 2) return false;
    switch (d[0]) {
        case '1': case '2': case '3': case '4': return InUnitRange(d + 1, n - 1);
        case '5': return n > 2 && d[n - 1] >= '1' && d[n - 1] <= '3' && InUnitRange(d + 1, n - 2);
        case '8': {
            uint32_t extra = 0;
            // The test n > 3 comes first and leaves at least one digit for the unit number between
            // the leading '8' and the last two digits; it also keeps n - 3 from wrapping.
            return n > 3 && UTIL_ParseDecimalN(2, d + n - 2, &extra) && InUnitRange(d + 1, n - 3);
        }
        default: return false;
    }
}

// Kind 1 needs both a successful read of the entry and the permission for it; a failure of either
// gives the same refusal.
uint32_t DialKind1Allowed() {
    uint16_t entry = 0;
    if (RDS_GetFlagAndValue(&entry) == 0) return SCI_NOT_ALLOWED;
    if (RDS_ReadPermissionForType(entry)) return SCI_OK;
    return SCI_NOT_ALLOWED;
}

// The prefix is copied without its terminator and the digits follow directly. The longest prefix
// used here has 4 characters and a 32-bit value has at most 10 digits, so 24 bytes hold them.
void SendNumberFrame(SCI_Context* c, char type, const char* prefix, uint32_t value) {
    char text[24];
    const uint32_t k = static_cast<uint32_t>(std::strlen(prefix));
    std::memcpy(text, prefix, k);
    const uint32_t d = UTIL_FormatDecimal(value, text + k, sizeof text - k);
    SCI_SendFrame(c, type, k + d, text);
}

// Sends three 'v' frames, numbered "00", "01" and "02" in their first two characters, with a
// prompt after each.
uint32_t QueryVersions(SCI_Context* c) {
    char text[48];
    const char* board = OS_GetBoardInfo();
    // Both texts are cut at 31 characters, which with the two-character number makes at most 33 of
    // the 48 bytes.
    uint32_t n = static_cast<uint32_t>(strnlen(board, 31));
    text[0] = '0';
    text[1] = '0';
    std::memcpy(text + 2, board, n);
    SCI_SendFrame(c, 'v', n + 2, text);
    SCI_WritePrompt(c);
    const char* firmware = OS_GetFirmwareText();
    n = static_cast<uint32_t>(strnlen(firmware, 31));
    text[1] = '1';
    std::memcpy(text + 2, firmware, n);
    SCI_SendFrame(c, 'v', n + 2, text);
    SCI_WritePrompt(c);
    text[1] = '2';
    // The third frame has a fixed layout: "02", four digits at 2 to 5, the comma at 6 and four
    // digits at 7 to 10, which makes the 11 characters sent. Halfword 1 goes before halfword 0.
    UTIL_FormatDecimalFixed(DB_GetDescriptorHalfword(1), 4, text + 2);
    text[6] = ',';
    UTIL_FormatDecimalFixed(DB_GetDescriptorHalfword(0), 4, text + 7);
    SCI_SendFrame(c, 'v', 11, text);
    SCI_WritePrompt(c);
    return SCI_OK;
}

// Forms the count query from the table number and 0xFF in the low byte, so table 0x0107 is asked
// as 0x0107FF. An index equal to the count is already outside.
bool Indexes(uint32_t table, uint32_t index) { return index < DB_GetEntryCount(nullptr, table << 8 | 0xFF); }

// The entry kind of the stored channel; 0 when no channel is stored or its
// entry chain leads outside the tables (the query then answers code 1
// instead of reading past them).
uint8_t StoredEntryKind() {
    const uint32_t channel = CP_GetStoredValue42();
    // Each index is tested before it is used to read the next one, from 0x0107 over 0x0105 to
    // 0x0115. DB_GetEntryKindVia0518 starts again from the channel, so it may be called only after
    // all three tests.
    if (!Indexes(0x0107, channel)) return 0;
    const uint32_t link = DB_GetParam010701(channel);
    if (!Indexes(0x0105, link)) return 0;
    if (!Indexes(0x0115, DB_GetParam010518At(link))) return 0;
    return DB_GetEntryKindVia0518(channel);
}

// The 'q' sub-command 'd': the operation mode, a state digit and the
// channel-kind code.
uint32_t QueryMode(SCI_Context* c) {
    char text[8] = {'0', 'D'};
    uint8_t entry_kind = 0;
    if (c->conventional) {
        entry_kind = StoredEntryKind();
        text[2] = 'C';
        text[3] = entry_kind == 6 ? '2' : '1';
    } else {
        // Indexed by the selection kind, so the guard kind <= 3 must stay in step with its length.
        // Kind 0 gives "T2" and kind 3 gives "T0"; a higher kind is reported as "C1".
        static constexpr char kDigits[] = {'2', '1', '3', '0'};  // selection kinds 0..3
        const uint8_t kind = DB_GetSelectionKind();
        entry_kind = StoredEntryKind();
        if (kind <= 3) {
            text[2] = 'T';
            text[3] = kDigits[kind];
        } else {
            text[2] = 'C';
            text[3] = '1';
        }
    }
    static constexpr uint32_t kCodes[] = {0, 3, 2, 6, 4, 5};
    // Entry kinds 1 to 6 index the table from zero; others, including the 0 of a missing chain,
    // become 1. A conventional channel of entry kind 6 gives "0DC2" and code 5, so the frame text
    // is "0DC25".
    const uint32_t code = entry_kind >= 1 && entry_kind <= 6 ? kCodes[entry_kind - 1] : 1;
    const uint32_t d = UTIL_FormatDecimal(code, text + 4, 2);
    SCI_SendFrame(c, 'q', 4 + d, text);
    return SCI_OK;
}


// The console commands 'q5' may run.
constexpr uint32_t kQueryCommands[] = {47, 63, 64, 318, 319, 411};

// The nine body bytes match the minimum length SCI_OnQueryAnswer accepts. Going through a message
// brings the answer to that function, which has the SCI_Context needed to send frames; the reply
// hook has none.
void PostQueryAnswer(uint16_t number, uint32_t a, uint32_t b, uint8_t flag) {
    uint8_t body[9];
    be::Put32(body, a);
    be::Put32(body + 4, b);
    body[8] = flag;
    SCI_PostRequest(number, kHeadBytes + sizeof body, SCI_PersAddress(), body, sizeof body);
}

// The console's reply to the 'q5' command, taken instead of the console:
// each 32-bit result value as 0x2C0B {number, value} (at most 5), then
// 0x2C0C {number, status, status flag}; the hook then goes.
void OnQueryReply(const OS_Message* msg) {
    if (msg->length < SICCTM_REPLY_BYTES) return;
    const SICCTM_ReplyBody& r = reinterpret_cast<const SICCTM_Reply*>(msg)->body;
    if (r.continuation) SYSERR_Fatal(0, r.command, SYSERR_HERE());  // these commands never ask one
    uint32_t count = 0;
    const uint32_t* values = nullptr;
    // Results of another flavour leave the count at zero, so they send no values but still lead to
    // the closing message.
    if (r.results.flavour == sidata_FLAVOUR_INT_32S || r.results.flavour == sidata_FLAVOUR_INT_32U) {
        count = r.results.uints.count;
        values = r.results.uints.values;
    }
    // The limit holds for each reply part, not for the whole query. Surplus values are reported
    // and dropped, and the first ones are still sent.
    if (count > SCI_QUERY_VALUES) {
        SYSERR_Report(SCI_ERR_QUERY_VALUES, SYSERR_HERE(), count, g.query_number);
        count = SCI_QUERY_VALUES;
    }
    for (uint32_t i = 0; i < count; ++i) PostQueryAnswer(SCI_MSG_QUERY_VALUE, g.query_number, values[i], 0);
    // A reply may come in several parts. Until the final one the hook stays set and the query
    // stays busy.
    if (r.final_part == 0) return;
    // The flag tells SCI_OnQueryAnswer whether to send a result frame: it is 0 for
    // SICCTM_STATUS_REPLY and 1 for another status, which travels along as the value.
    PostQueryAnswer(SCI_MSG_QUERY_END, g.query_number, r.status, r.status != SICCTM_STATUS_REPLY ? 1 : 0);
    CONSOLE_SetReplyHook(nullptr);
}

uint32_t QueryConsoleCommand(uint32_t length, const char* payload) {
    uint32_t number = 0;
    // One to three digits must follow the '5', so "5411" asks for command 411.
    if (length < 2 || length > 4 || !UTIL_ParseDecimalN(length - 1, payload + 1, &number)) return SCI_BAD_PARAMETER;
    bool known = false;
    for (uint32_t n : kQueryCommands) known = known || n == number;
    if (!known) return SCI_BAD_PARAMETER;
    if (g.query_busy) return SCI_BUSY;
    char line[8];
    const uint32_t k = UTIL_FormatDecimal(number, line, sizeof line - 1);
    // The line is built again from the parsed number, so the console parser sees plain digits and
    // a terminator rather than the payload, whose end is given only by its length.
    line[k] = '\0';
    SICCTM_Request request{};
    // Must come before the state changes: a command the parser refuses leaves no hook set and no
    // busy mark that nothing would clear.
    if (CONSOLE_ParseCommandLine(line, &request) != CONSOLE_PARSE_OK) return SCI_NOT_ALLOWED;
    g.query_number = number;
    g.query_command = request.command;
    g.query_busy = true;
    // The number, the busy mark and the hook are in place before the dispatch, because a reply can
    // be matched only once they are.
    CONSOLE_SetReplyHook(OnQueryReply);
    SICCTM_DispatchPersCommand(&request);
    return SCI_OK;
}

// The third and fourth columns bound the payload length, and handlers lean on them without
// checking again: SCI_CmdDial takes length - 1, SCI_CmdGoToUnit reads payload[length - 1],
// SCI_CmdInputReports reads two digits and ignores its length. Lowering a minimum means checking
// the handler first.
constexpr SCI_CommandRow kRows[SCI_COMMAND_ROWS] = {
    {'d', 0, 2, 180, SCI_CmdDial},
    {'g', 0, 1, 7, SCI_CmdGoToUnit},
    {'c', 0, 0, 2, SCI_CmdCallControl},
    {'f', 0, 1, 9, SCI_CmdParameter},
    {'i', 0, 2, 2, SCI_CmdInputReports},
    {'q', 1, 0, 5, SCI_CmdQuery},
    {'t', 0, 1, 2, SCI_CmdTransparent},
    {'v', 0, 2, 32, SCI_CmdVirtualKey},
    {'s', 0, 10, 42, SCI_CmdSendShortData},
    {'w', 0, 4, 2056, SCI_CmdExtended},
    {'a', 0, 13, 144, SCI_CmdSendData},
    {'z', 0, 3, 131, SCI_CmdDataSession},
    {'e', 0, 1, 20, SCI_CmdEcho},
    {'b', 0, 5, 255, SCI_CmdBypass},
    {'y', 0, 0, 140, SCI_CmdRefused},
    {'p', 0, 2, 5, SCI_CmdSupervision},
    {'u', 0, 2, 8, SCI_CmdOptional},
};

}  // namespace

extern "C" {

// Uses the local node number in the third byte. Dial and data-session requests do not take this
// address but a fixed 3 in that place.
PERS_NodeAddress SCI_PersAddress(void) { return PERS_NodeAddress{3, 1, OS_GetLocalNodeId(), 1}; }

// The length counts the head and the body, and the copy is not checked against it, so it must be
// at least kHeadBytes + body_bytes. The body is copied, so callers may pass a local array; the
// message itself is handed to the PERS task and not freed here.
void SCI_PostRequest(uint16_t number, uint32_t length, PERS_NodeAddress address, const uint8_t* body,
                     uint32_t body_bytes) {
    uint8_t* p = PERS_NewHeapRequest(length, number, address);
    if (body_bytes != 0) std::memcpy(p + kHeadBytes, body, body_bytes);
    OS_ForwardMessage(OS_TASK_PERS, number, reinterpret_cast<OS_Message*>(p));
}

// Letters match exactly, so an upper-case letter finds nothing. The result points into the
// constant table and stays valid.
const SCI_CommandRow* SCI_FindCommand(char letter) {
    for (const SCI_CommandRow& r : kRows) {
        if (r.letter == letter) return &r;
    }
    return nullptr;
}

// Works in two passes: the first checks the text for its kind, the second makes the request. A
// malformed text therefore answers SCI_BAD_PARAMETER even where the mode would refuse the command
// anyway.
uint32_t SCI_CmdDial(SCI_Context* c, uint32_t length, const char* payload) {
    uint32_t kind = 0;
    if (!UTIL_ParseDecimalN(1, payload, &kind)) return SCI_BAD_PARAMETER;
    const char* d = payload + 1;
    const uint32_t n = length - 1;
    bool valid = false;
    switch (kind) {
        case 0: valid = AllOf(d, n, "-0123456789ABCDEFV"); break;
        case 1: valid = AllOf(d, n, "0123456789*#ABCD"); break;
        case 2: valid = true; break;
        case 7: valid = InUnitRange(d, n); break;
        case 8: {
            uint32_t v = 0;
            valid = ParseDecimal(d, n, &v) && ((v >= 1 && v <= kHighestUnit) || v == kAllUnits);
            break;
        }
        case 9: valid = UnitStringValid(d, n); break;
        // Kinds 4, 5 and 6 are checked but make no request.
        case 4: valid = n <= 8 && AllOf(d, n, "0123456789"); break;
        case 5: valid = n <= 5 && AllOf(d, n, "0123456789"); break;
        case 6: valid = d[0] != '0' && AllOf(d, n, "0123456789,"); break;
        default: return SCI_BAD_PARAMETER;  // 3 and others
    }
    if (!valid) return SCI_BAD_PARAMETER;
    if (!c->conventional) return SCI_NOT_ALLOWED;
    switch (kind) {
        case 0: PostDial(0, d, n); return SCI_OK;
        case 1: {
            const uint32_t r = DialKind1Allowed();
            if (r == SCI_OK) PostDial(1, d, n);
            return r;
        }
        // The kind typed is not the kind in the request: 2 is sent as 6 and 7 as 5, while 0 and 1
        // keep their numbers.
        case 2: PostDial(6, d, n); return SCI_OK;
        case 7: PostDial(5, d, n); return SCI_OK;
        case 8: return SCI_SendMsg1435Number(n, d);
        case 9: return SCI_SendMsg1435Typed(n, d);
        default: return SCI_BAD_PARAMETER;
    }
}

uint32_t SCI_CmdCallControl(SCI_Context* c, uint32_t length, const char* payload) {
    uint32_t v = 0;
    // An empty payload skips the parse and leaves v at 0, so a bare 'c' acts as 'c0'.
    if (length != 0 && (!UTIL_ParseDecimalN(length, payload, &v) || v > 3)) return SCI_BAD_PARAMETER;
    switch (v) {
        case 0:
            if (!c->conventional) return SCI_NOT_ALLOWED;
            if (g.call_state == 1) return SCI_BUSY;
            // In call state 2 the call end is posted first and the call control after it, so two
            // requests go out for one command.
            if (g.call_state == 2) {
                uint8_t body[4];
                be::Put32(body, 2);
                PostRequest(kMsgCallEnd, kHeadBytes + sizeof body, PersAddress(), body, sizeof body);
            }
            PostRequest(SCI_MSG_CALL_CONTROL, kHeadBytes, PersAddress(), nullptr, 0);
            return SCI_OK;
        case 1:
            if (!c->conventional) return SCI_NOT_ALLOWED;
            SDM_CancelWait();
            return SCI_OK;
        case 2:
            if (!c->conventional) return SCI_NOT_ALLOWED;
            PostInputSwitch(2, 1);
            PostRequest(kMsgCallControl2, kHeadBytes, PersAddress(), nullptr, 0);
            return SCI_OK;
        // Value 3, the only one left after the range check, works without the conventional mode
        // that the other three need.
        default: PostInputSwitch(3, 1); return SCI_OK;
    }
}

uint32_t SCI_CmdQuery(SCI_Context* c, uint32_t length, const char* payload) {
    // The empty payload must be handled before the switch, which reads payload[0].
    if (length == 0 || (length == 1 && payload[0] == '0')) {
        SCI_SendFrame(c, 'm', sizeof kVersionAnswer - 1, kVersionAnswer);
        return SCI_OK;
    }
    // Only the first character chooses the query. Some cases check the rest of the payload, others
    // such as '3' and '4' ignore it.
    switch (payload[0]) {
        case '2': return SCI_BAD_PARAMETER;
        case '9': return SCI_UNKNOWN;
        case '3': return QueryVersions(c);
        case '4': {
            uint32_t serial = 0;
            if (!DB_GetRadioSerialNumber(&serial)) return SCI_NOT_ALLOWED;
            SendNumberFrame(c, 'n', "", serial);
            return SCI_OK;
        }
        case '8':
            if (length != 2) return SCI_BAD_PARAMETER;
            if (payload[1] == '1') {
                SendNumberFrame(c, 'q', "0801", DB_GetParam015501Value(CP_GetCurrentChannel()));
                return SCI_OK;
            }
            if (payload[1] == '7') {
                uint8_t b[4] = {};
                char text[24] = "0807";
                uint32_t n = 4;
                // The four bytes are joined with dots, so 10, 0, 0, 1 gives "080710.0.0.1"; the
                // longest text has 4 + 15 characters. If the read yields fewer than 4 bytes, the
                // frame carries "0807" alone.
                if (DB_ReadBytes(nullptr, 0x01EC03, 0, 4, 0, b, 0) == 4) {
                    for (uint32_t i = 0; i < 4; ++i) {
                        if (i != 0) text[n++] = '.';
                        n += UTIL_FormatDecimal(b[i], text + n, 3);
                    }
                }
                SCI_SendFrame(c, 'q', n, text);
                return SCI_OK;
            }
            return SCI_UNKNOWN;
        case 'a': {
            const int32_t count = SYSERR_CountErrorRecords();
            if (count < 0) return SCI_NOT_ALLOWED;
            SendNumberFrame(c, 'c', "", static_cast<uint32_t>(count));
            return SCI_OK;
        }
        case 'b': SCI_SendFrame(c, 'f', 1, SYSERR_CrashFileExists() ? "1" : "0"); return SCI_OK;
        case 'c':
            if (length != 1) return SCI_BAD_PARAMETER;
            OS_PostEvent(OS_TASK_PERS, SCI_MSG_LIST_REFRESH, 0);
            return SCI_OK;
        case 'd': return QueryMode(c);
        case '6': {
            if (!PERS_ReadFlag1450F()) return SCI_NOT_ALLOWED;
            if (length != 1) return SCI_BAD_PARAMETER;
            if (!GPS_IsAvailable()) return SCI_NOT_ALLOWED;
            uint8_t body[4];
            be::Put32(body, 1);
            PostRequest(kMsgPositionRequest, kHeadBytes + sizeof body, PersAddress(), body, sizeof body);
            return SCI_OK;
        }
        case '7': {
            uint32_t op = 0;
            // A bare 'q7' leaves op at 0, the start request.
            if (length == 2 && !UTIL_ParseDecimalN(1, payload + 1, &op)) return SCI_BAD_PARAMETER;
            if (length > 2 || op > 2) return SCI_BAD_PARAMETER;
            if (op == 0 && g.monitor_running) return SCI_BUSY;
            uint8_t body[4];
            be::Put32(body, op);
            PostRequest(kMsgMonitor, kHeadBytes + sizeof body, PersAddress(), body, sizeof body);
            // The mark is set when the request is posted, not when the monitor reports, so a
            // second 'q70' is busy at once. Operation 1 or SCI_SetMonitorStopped clears it;
            // operation 2 is posted without touching it.
            if (op == 0) g.monitor_running = true;
            if (op == 1) g.monitor_running = false;
            return SCI_OK;
        }
        case '1': return SCI_QueryShortData(c);
        case '5': return QueryConsoleCommand(length, payload);
        default: return SCI_BAD_PARAMETER;
    }
}

uint32_t SCI_CmdGoToUnit(SCI_Context* c, uint32_t length, const char* payload) {
    if (!c->conventional) return SCI_NOT_ALLOWED;
    // Five characters fit neither form: six are a prefix and number, the other lengths up to seven
    // a plain unit number.
    if (payload[length - 1] == 'f' || length == 5) return SCI_BAD_PARAMETER;
    if ((g.call_state == 1 && g.progress == 0) || g.call_state == 2) return SCI_BUSY;
    if (length == 6) {
        uint32_t prefix = 0;
        uint32_t number = 0;
        // "120034" splits into prefix 12 and number 34.
        if (!UTIL_ParseDecimalN(2, payload, &prefix) || !UTIL_ParseDecimalN(4, payload + 2, &number)) {
            return SCI_BAD_PARAMETER;
        }
        // 0xFFFF means not found. One hit in either table is enough; only a miss in both refuses
        // the number.
        if (DB_FindEntry0107(prefix, number, 1) == 0xFFFF && DB_FindEntry0110(prefix, number) == 0xFFFF) {
            return SCI_BAD_PARAMETER;
        }
        uint8_t body[8];
        be::Put32(body, prefix);
        be::Put32(body + 4, number);
        PostRequest(kMsgUnitByPrefix, kHeadBytes + sizeof body, PersAddress(), body, sizeof body);
        return SCI_OK;
    }
    return CallUnitNumber(payload, length) ? SCI_OK : SCI_BAD_PARAMETER;
}

// Makes the same call as 'g' with a unit number, but has no command to answer, so a failure goes
// back as a radio event to the node and sub-address that asked.
void SCI_OnDialUnitRequest(uint8_t node, uint8_t sub_address, const char* text, uint32_t length) {
    if (CallUnitNumber(text, length)) return;
    const PERS_RadioEvent refused{7, 17, 0};
    PERS_SendRadioEvent(node, sub_address, &refused, 0, 0);
}

uint32_t SCI_CmdInputReports(SCI_Context*, uint32_t, const char* payload) {
    uint32_t v = 0;
    if (!UTIL_ParseHexN(2, payload, &v)) return SCI_BAD_PARAMETER;
    uint8_t flags = 0;
    for (uint32_t i = 0; i < SCI_INPUT_FLAGS; ++i) {
        // Packs scattered payload bits into adjacent flags. "2A" has bits 1, 3 and 5 set, which
        // are entries 1, 2 and 4 of kInputBits, so the flags become 0x16: B, C and E.
        if ((v >> kInputBits[i] & 1u) != 0) flags = static_cast<uint8_t>(flags | 1u << i);
    }
    // Compared with the old flags before they are overwritten, so repeating the same 'i' command
    // posts no input switch again. Only flags A and C have a switch to post.
    const uint8_t changed = static_cast<uint8_t>(flags ^ g.input_flags);
    g.input_flags = flags;
    if ((changed & 1u << SCI_INPUT_A) != 0) PostInputSwitch(0, (flags >> SCI_INPUT_A) & 1u);
    if ((changed & 1u << SCI_INPUT_C) != 0) PostInputSwitch(1, (flags >> SCI_INPUT_C) & 1u);
    // Key events are reported while flag B (keys) or flag E (values) is set.
    const bool keys = (flags & (1u << SCI_INPUT_B | 1u << SCI_INPUT_E)) != 0;
    UIMMI_SetKeyReportHook(keys ? SCI_OnKeyReport : nullptr);
    return SCI_OK;
}

// The range test comes first, so a flag number past the last one reads as not set.
bool SCI_InputFlag(uint32_t flag) { return flag < SCI_INPUT_FLAGS && (g.input_flags >> flag & 1u) != 0; }
bool SCI_IsMonitorRunning(void) { return g.monitor_running; }
void SCI_SetMonitorStopped(void) { g.monitor_running = false; }

uint32_t SCI_CmdDataSession(SCI_Context* c, uint32_t length, const char* payload) {
    const char sub = payload[0];
    uint32_t group = 0;
    if (sub == '1') {
        // The hex digits after the sub-command and two-digit group must come in pairs. The row
        // minimum of 3 keeps length - 3 from wrapping.
        if ((length - 3) % 2 != 0) return SCI_BAD_PARAMETER;
    }
    if (!c->conventional) return SCI_NOT_ALLOWED;
    if (sub != '0' && sub != '1' && sub != '2') return SCI_NOT_ALLOWED;
    if ((sub != '1' && length != 3) || !UTIL_ParseDecimalN(2, payload + 1, &group)) return SCI_BAD_PARAMETER;
    uint8_t body[8] = {};
    switch (sub) {
        case '0':
            if (g.call_state == 1 || g.call_state == 2) return SCI_BUSY;
            // A start while a session exists is no command error: the command answers SCI_OK and
            // the event frame carries status 4. 'z2' and 'z1' without a session do the same with 6
            // and 10.
            if (g.session != SCI_SESSION_IDLE) {
                SCI_SendEventFrame(0x22, group, 4);
                return SCI_OK;
            }
            g.session_buffer = static_cast<uint8_t*>(OS_Malloc(SCI_SESSION_BYTES));
            // Status 0 in SCI_OnSessionStatus moves the session on to SCI_SESSION_READY; until
            // then 'z1' answers busy.
            g.session = SCI_SESSION_STARTING;
            be::Put16(body, static_cast<uint16_t>(group));
            PostRequest(kMsgSessionStart, kHeadBytes + 4, PERS_NodeAddress{3, 1, 3, 1}, body, 2);
            return SCI_OK;
        case '2':
            if (g.session == SCI_SESSION_IDLE) {
                SCI_SendEventFrame(0x22, group, 6);
                return SCI_OK;
            }
            OS_Free(g.session_buffer);
            g.session_buffer = nullptr;
            g.session = SCI_SESSION_IDLE;
            be::Put16(body, static_cast<uint16_t>(group));
            PostRequest(kMsgSessionStop, kHeadBytes + 4, PERS_NodeAddress{3, 1, 3, 1}, body, 2);
            return SCI_OK;
        default: {
            const uint32_t count = (length - 3) / 2;
            const char* hex = payload + 3;
            // All digits are checked before the state or the buffer changes, so a bad one leaves
            // the session as it was.
            for (uint32_t i = 0; i < 2 * count; ++i) {
                if (UTIL_HexCharToNibble(hex[i]) > 15) return SCI_BAD_PARAMETER;
            }
            if (g.session == SCI_SESSION_IDLE) {
                SCI_SendEventFrame(0x22, group, 10);
                return SCI_OK;
            }
            if (g.session != SCI_SESSION_READY) return SCI_BUSY;
            g.session = SCI_SESSION_SENDING;
            // The whole buffer is filled, so bytes behind a short text hold 0xAA and not the
            // previous one. "1054869" is group 05 with count 2: 0x48, 0x69, then the filling.
            std::memset(g.session_buffer, 0xAA, SCI_SESSION_BYTES);
            for (uint32_t i = 0; i < count; ++i) {
                g.session_buffer[i] =
                    static_cast<uint8_t>(UTIL_HexCharToNibble(hex[2 * i]) << 4 | UTIL_HexCharToNibble(hex[2 * i + 1]));
            }
            // The request carries the buffer's address, not its bytes, so the buffer stays the
            // session's. SCI_SESSION_SENDING keeps another 'z1' from overwriting it until status 7
            // comes.
            be::Put32(body, OS_PtrToU32(g.session_buffer));
            be::Put16(body + 4, static_cast<uint16_t>(count));
            be::Put16(body + 6, static_cast<uint16_t>(group));
            PostRequest(kMsgSessionSend, kHeadBytes + sizeof body, PERS_NodeAddress{3, 1, 3, 1}, body, sizeof body);
            return SCI_OK;
        }
    }
}

void SCI_OnSessionStatus(uint32_t group, uint32_t status) {
    // Groups run from 0 to 19, which leaves 20 free as the mark for no group.
    if (group > 19) return;
    SCI_SendEventFrame(0x22, group, status);
    // The event frame has already gone out, so the host sees each status; the state moves only for
    // the pairs listed here. A status that does not fit the current state changes nothing.
    if (g.session == SCI_SESSION_SENDING && status == 7) {
        g.session = SCI_SESSION_READY;
    } else if (g.session == SCI_SESSION_READY && status == 11) {
        // Stored before the event is posted, so the task that handles kMsgSessionChannel finds the
        // new group through SCI_GetSessionGroup.
        g.session_group = group;
        OS_PostEvent(OS_TASK_PERS, kMsgSessionChannel, 0);
    } else if (g.session == SCI_SESSION_READY && status == 12) {
        g.session_group = SCI_NO_SESSION_GROUP;
    } else if (g.session == SCI_SESSION_STARTING && status == 0) {
        g.session = SCI_SESSION_READY;
    } else if (g.session == SCI_SESSION_STARTING && status == 2) {
        g.session = SCI_SESSION_IDLE;
        OS_Free(g.session_buffer);
        g.session_buffer = nullptr;
    }
}

uint32_t SCI_GetSessionState(void) { return g.session; }
uint32_t SCI_GetSessionGroup(void) { return g.session_group; }

uint32_t SCI_CmdVirtualKey(SCI_Context*, uint32_t length, const char* payload) {
    uint32_t op = 0;
    uint32_t value = 0;
    // Two decimal digits for the operation, then one to eight hex digits, as many as 32 bits hold.
    if (!UTIL_ParseDecimalN(2, payload, &op) || length < 3 || length - 2 > 8 ||
        !UTIL_ParseHexN(length - 2, payload + 2, &value)) {
        return SCI_BAD_PARAMETER;
    }
    if (op > 3) return SCI_BAD_PARAMETER;
    // Operations 2 and 3 are accepted and do nothing; only 0 and 1 reach the key message.
    if (op >= 2) return SCI_OK;
    struct Key {
        char c;
        uint16_t code;
    };
    static constexpr Key kKeys[] = {{' ', 23}, {'!', 24}, {'^', 25}, {'+', 15}, {'-', 16}, {'A', 17},
                                    {'B', 18}, {'C', 19}, {'D', 20}, {'E', 21}, {'F', 22}};
    // Only the low byte names the key: "002B" is operation 0 with 0x2B, the '+', and sends key
    // code 15. A character not in the table sends nothing and still answers SCI_OK.
    const char ch = static_cast<char>(value & 0xFF);
    for (const Key& k : kKeys) {
        if (k.c != ch) continue;
        constexpr uint32_t kLength = sizeof(OS_Message) + 4;
        // Four bytes behind the message head take the operation and the key code. The message is
        // passed on to the PERS task and not freed here.
        auto* p = static_cast<uint8_t*>(OS_Calloc(1, kLength));
        *reinterpret_cast<OS_Message*>(p) = OS_Message{kLength, SCI_MSG_KEY, OS_MSG_KIND_HEAP_BUILT};
        be::Put16(p + sizeof(OS_Message), static_cast<uint16_t>(op));
        be::Put16(p + sizeof(OS_Message) + 2, k.code);
        OS_ForwardMessage(OS_TASK_PERS, SCI_MSG_KEY, reinterpret_cast<OS_Message*>(p));
        break;
    }
    return SCI_OK;
}

uint32_t SCI_CmdEcho(SCI_Context*, uint32_t, const char*) { return SCI_OK; }
uint32_t SCI_CmdBypass(SCI_Context*, uint32_t, const char*) { return SCI_UNKNOWN; }
uint32_t SCI_CmdRefused(SCI_Context*, uint32_t length, const char*) {
    SYSERR_Report(SCI_ERR_REFUSED, SYSERR_HERE(), length, 0);
    return SCI_NOT_ALLOWED;
}
uint32_t SCI_CmdSupervision(SCI_Context* c, uint32_t length, const char* payload) {
    if (g_watch == nullptr) return SCI_UNKNOWN;
    if (!c->conventional) return SCI_NOT_ALLOWED;
    uint32_t op = 0;
    uint32_t value = 0;
    if (!UTIL_ParseDecimalN(1, payload, &op) || !UTIL_ParseDecimalN(length - 1, payload + 1, &value) || op > 2) {
        return SCI_BAD_PARAMETER;
    }
    // The record lives on the stack for the length of the call, so a callback that needs it later
    // must copy it.
    const SCI_KindValue record{op, value & 0xFFFF};
    g_watch(&record);
    return SCI_OK;
}

void SCI_OnQueryAnswer(SCI_Context* c, const OS_Message* msg) {
    if (msg->length < kHeadBytes + 9) return;
    const uint8_t* body = reinterpret_cast<const uint8_t*>(msg) + kHeadBytes;
    // Drops an answer that comes when no query runs or that carries another query's number, so it
    // cannot end the current one.
    if (!g.query_busy || be::Get32(body) != g.query_number) return;
    const uint32_t value = be::Get32(body + 4);
    if (msg->number == SCI_MSG_QUERY_VALUE) {
        // The number's last 3 of 4 decimal digits, then the signed value.
        char text[16];
        // Command 47 with value -5 gives "047-5". Three digits, a signed 32-bit value of up to 11
        // characters and the terminator make 15 of the 16 bytes.
        UTIL_FormatDecimalFixed(g.query_number % 1000, 3, text);
        const int n = std::snprintf(text + 3, sizeof text - 3, "%d", static_cast<int32_t>(value));
        SCI_SendFrame(c, 'j', 3 + static_cast<uint32_t>(n), text);
    } else {
        // Only the closing message frees 'q5' for the next command; a value message leaves it
        // busy.
        g.query_busy = false;
        if (body[8] != 0) SCI_SendResult(c, 2, value);
    }
    SCI_WritePrompt(c);
}

bool SCI_IsQueryBusy(void) { return g.query_busy; }

void SCI_SetWatchCallback(SCI_WatchCallback* callback) { g_watch = callback; }
SCI_WatchCallback* SCI_GetWatchCallbackForTest(void) { return g_watch; }
void SCI_EventsResetForTest(void) { g_watch = nullptr; }
uint32_t SCI_CmdOptional(SCI_Context*, uint32_t, const char*) { return SCI_UNKNOWN; }

uint32_t SCI_GetCallState(void) { return g.call_state; }
void SCI_SetCallState(uint32_t state) { g.call_state = state; }
void SCI_SetProgressFlag(uint8_t flag) { g.progress = flag; }

// The buffer belongs to the heap of the boot that made it: a new boot's
// reset forgets it.
void SCI_CommandsResetForTest(void) {
    // The hooks are taken out while the old state still tells whether they were set, so this must
    // come before g is overwritten.
    if (g.query_busy) CONSOLE_SetReplyHook(nullptr);
    if (g.input_flags != 0) UIMMI_SetKeyReportHook(nullptr);
    g = State{0, 0, 0, false, SCI_SESSION_IDLE, nullptr, SCI_NO_SESSION_GROUP, false, 0, 0};
}

}  // extern "C"
