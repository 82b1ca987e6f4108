// The Bluetooth test console (see the header).
#include "Bluetooth/bt_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Bluetooth/bt_links.h"
#include "Bluetooth/bt_requests.h"
#include "maintenance/sicctm_reply.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs typed and remote Bluetooth commands and turns the request interface's callbacks into
// replies. Both entry points fill a Command and call Execute, which either completes the reply or
// leaves it unfinished for a callback that ends in Report. They share g: the found and paired
// tables, the flag that picks sentences or hexadecimal codes, and the open command that decides
// which report ends the exchange. The entry point used last sets the mode, so a late report goes
// out in the mode of the newest command. The enumerators index kKeywords and come in as plain
// numbers from remote requests, so their order must not change.
enum Keyword : uint32_t {
    kAvailable, kStart, kStop, kDiscoverable, kScan, kStopScan, kPair, kUnpair, kUnpairAll, kConnect,
    kDisconnect, kList, kNotify, kPincode, kBdaddr, kSppTx, kSppRx, kDiscover,
};

// Holds the 18 keywords in the order of Keyword, then the closing null pointer. A new last keyword
// also needs a larger BT_CONSOLE_KEYWORDS and a new upper bound in Execute, which now treats
// anything above kDiscover as unknown.
const char* const kKeywords[BT_CONSOLE_KEYWORDS + 1] = {
    "available", "start",   "stop",  "discoverable", "scan",   "stop_scan", "pair",  "unpair",   "unpair_all",
    "connect",   "disconnect", "list", "notify",     "pincode", "bdaddr",  "spptx", "spprx", "discover", nullptr};

constexpr char kHelp[] =
    "BT commands:\ravailable\rstart\rstop\rdiscoverable\rscan\rstop_scan\rpair <device_index>\r"
    "unpair <device_index>\runpair_all\r"
    "connect <device_index> <profile (opt) 1 - HSP, 2 - SPP, 3 - HFP. default 1>\r"
    "disconnect <device_index> <profile (opt) 1 - HSP, 2 - SPP, 3 - HFP. default  1>\r"
    "list\rnotify <register=1/unregister=0>\rpincode <pincode_string>\rbdaddr\r"
    "spptx  <device_index> <data>\rspprx <register=1/unregister=0> <device_index>\rdiscover <device_index>";
// Help passes BT_CONSOLE_HELP_BYTES as the length of the text, so an edited help text must change
// that constant too.
static_assert(sizeof kHelp - 1 == BT_CONSOLE_HELP_BYTES);

constexpr uint32_t kStatusHelp = 2;
constexpr uint32_t kStatusRefused = SICCTM_STATUS_BAD_PARAMS;
constexpr uint32_t kFormatMax = 341;
// No console command waits for its report.
constexpr uint32_t kNoCommand = 0xFFFFFFFF;

struct PairedEntry {
    uint8_t valid;
    BT_FoundRecord record;
    uint8_t connected;
};

// Lives on the stack of the handler, so a callback can't reach it; what a later report needs has
// to be in g. count is the number of arguments, 0 to 2, and an argument that was not given is an
// empty string.
struct Command {
    uint32_t index;
    SICCTM_ReplyBody* reply;
    uint16_t count;
    char arg1[BT_CONSOLE_ARG_MAX + 1];
    char arg2[BT_CONSOLE_ARG_MAX + 1];
};

// What outlives a single command. The device index a user types selects from found for "pair" and
// from paired for the other commands, so clearing or replacing a table changes what a typed index
// means.
struct State {
    bool activated;
    uint32_t found_count;
    BT_FoundRecord found[BT_SCAN_MAX];
    uint32_t paired_count;
    PairedEntry paired[BT_PAIRED_MAX];
    // Set while the stack waits for a PIN. It decides whether "pincode" ends its exchange at once
    // or leaves it open for the pairing report.
    bool pin_awaited;
    uint32_t last;
    bool remote;
    BT_RemoteCallback* callback;
    // Help hands on the address of this record for the continued reply, so it has to outlive the
    // handler.
    SICCTM_LongText help;
    // The command whose console exchange stays open until its report
    // (kNoCommand: none); a report of another command must not end it.
    uint32_t open = kNoCommand;
};

State g;

// ---- texts

struct Text {
    char s[kFormatMax + 1];
};

Text Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Returns the text by value, so nested calls such as an address formatted inside a sentence don't
// overwrite each other. A result longer than kFormatMax is a fatal stop and not a cut, so names of
// unknown length must be limited before they come here.
Text Format(const char* format, ...) {
    Text t;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(t.s, sizeof t.s, format, ap);
    va_end(ap);
    if (n < 0 || static_cast<uint32_t>(n) > kFormatMax) SYSERR_Fatal(0, static_cast<uint32_t>(n), SYSERR_HERE());
    return t;
}

void SetText(Command& c, const char* text) {
    uint32_t length;
    sidata_SetString(&c.reply->results, text, &length);
}

// The answer of a command: the sentence in text mode, the code in remote
// mode.
void Answer(Command& c, const Text& text, const Text& code) { SetText(c, g.remote ? code.s : text.s); }
// The code is the keyword index, 00 and the result: "discoverable", index 3, with result 0 gives
// "030000", and an empty "list", index 11, with result 1 gives "0b0001".
void Answer(Command& c, const char* text, uint32_t r) {
    Answer(c, Format("%s", text), Format("%02x00%02x", c.index, r));
}

// Status 0 without a final part says that a report will follow, and BT_ConsoleCommand then leaves
// the exchange open. A command finished that way must have a callback that reports under its
// keyword, or the exchange is not closed by a report of its own.
void Finish(Command& c, uint32_t status, bool final_part) {
    c.reply->status = status;
    c.reply->final_part = final_part ? 1 : 0;
}

// Copies at most size - 1 characters and terminates.
void CopyText(char* out, size_t size, const char* in) {
    // strnlen stops after size - 1 characters, so the input needs no terminator within that
    // length. A size of 0 would wrap around and is not allowed.
    const size_t n = strnlen(in, size - 1);
    std::memcpy(out, in, n);
    out[n] = '\0';
}

// ---- replies and reports

void SendRemote(void* p) {
    const auto* r = static_cast<const BT_ConsoleResponse*>(p);
    // The callback is read when the message runs and not when it was posted. A text command
    // handled in between has cleared it, and the response is then dropped.
    if (g.callback != nullptr) g.callback(r);
}

// Goes through the Bluetooth task's queue instead of calling back directly, so a report made while
// a remote command runs in that task follows the command's own answer.
void PostRemote(uint32_t status, uint8_t final_part, const char* text) {
    BT_ConsoleResponse r{};
    r.status = status;
    r.final_part = final_part;
    CopyText(r.text, sizeof r.text, text);
    void* p = OS_AllocCallMsg(OS_TASK_BLUETOOTH_MAIN, SendRemote, sizeof r);
    std::memcpy(p, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_BLUETOOTH_MAIN);
}

// An intermediate line.
void ConsoleReply(const char* text) {
    if (!g.remote) {
        SICCTM_SendTextReply(BT_CONSOLE_COMMAND_ID, text);
        return;
    }
    if (g.callback == nullptr) return;
    // Remote mode has no partial lines: each line is a response of its own, marked final and
    // delivered before this call returns. The lines of "list" therefore arrive ahead of the answer
    // to the command.
    BT_ConsoleResponse r{};
    r.final_part = 1;
    CopyText(r.text, sizeof r.text, text);
    g.callback(&r);
}

// A reply of its own, after the command's answer: final when it is the
// report of the command whose exchange is open, or when none is open (an
// event of its own, the console is waiting for nothing); while another
// command waits for its report it is an intermediate line, and that wait
// goes on.
void ConsoleReport(const char* text, uint32_t status, uint32_t owner, uint32_t owner2 = kNoCommand) {
    if (g.remote) {
        PostRemote(status, 1, text);
        return;
    }
    // With "pair" open, the end of a scan (owner kStopScan) is sent as an intermediate line and
    // "pair" stays open; the pairing report then matches its owner and ends the exchange.
    const bool final_part = g.open == kNoCommand || g.open == owner || g.open == owner2;
    // Closed before the sleeps below, so a command typed during them can open its own exchange
    // without having it closed here.
    if (final_part) g.open = kNoCommand;
    SICCTM_Reply* reply = SICCTM_AllocReply(BT_CONSOLE_COMMAND_ID);
    uint32_t length;
    sidata_SetString(&reply->body.results, text, &length);
    reply->body.status = status;
    reply->body.final_part = final_part ? 1 : 0;
    // Each text report holds the calling task for twice this wait, 400 ms in all. Callbacks that
    // produce many reports are slowed by that much each time.
    OS_SleepMs(BT_CONSOLE_REPORT_WAIT_MS);
    SICCTM_PostReply(reply);
    OS_SleepMs(BT_CONSOLE_REPORT_WAIT_MS);
}

// The report of the command `owner` (or `owner2`); kNoCommand for events
// no command asked for.
void Report(const Text& text, const Text& code, uint32_t owner, uint32_t owner2 = kNoCommand) {
    // The status is 0 even for a failed operation; the failure shows in the sentence or in the
    // middle byte of the code.
    ConsoleReport(g.remote ? code.s : text.s, 0, owner, owner2);
}
// Each value takes at least two digits: 6, 1, 3 gives "060103". A value above 0xFF widens the code
// instead of being cut.
Text Code3(uint32_t a, uint32_t b, uint32_t c) { return Format("%02x%02x%02x", a, b, c); }

// Also answers wrong arguments. Remote mode posts a code built from the last keyword, so a bad
// "pair", index 6, gives "06FF02,27f", and the reply body stays as the caller prepared it. Text
// mode starts the long help text as a continued reply.
void Help(Command& c) {
    if (g.remote) {
        ConsoleReport(Format("%02xFF%02x,%02x", g.last, kStatusHelp, 639u).s, kStatusHelp, g.last);
        return;
    }
    g.help = SICCTM_LongText{kHelp, 0, BT_CONSOLE_HELP_BYTES, 0};
    c.reply->final_part = 1;
    SICCTM_ContinueLongText(c.reply, OS_PtrToU32(&g.help));
}

// ---- numbers and entries

uint32_t Number(const char* text) {
    // Reads leading digits only: "12ab" gives 12, while "" and "abc" give 0. Callers that accept 0
    // as a value must look at the first character as well. Large numbers wrap at 32 bits.
    uint32_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<uint32_t>(*text - '0');
    return v;
}

bool ValidEntry(uint32_t index) {
    // PairedListener clears valid but leaves old records in their slots, so the flag is what keeps
    // a dropped device from being addressed. The range check has to come first.
    return index < BT_PAIRED_MAX && g.paired_count != 0 && g.paired[index].valid != 0;
}

// The first console paired entry holding the address; BT_PAIRED_MAX when none.
uint32_t EntryOf(uint64_t address) {
    for (uint32_t i = 0; i < g.paired_count && i < BT_PAIRED_MAX; ++i) {
        if (g.paired[i].record.address == address) return i;
    }
    return BT_PAIRED_MAX;
}

// ---- reports from the request interface (task 14)

void StartReport(uint32_t result) {
    g.paired_count = 0;
    for (PairedEntry& e : g.paired) e = PairedEntry{};
    // A start that fails also withdraws an earlier activation, so the commands from kStop on are
    // refused again until a start succeeds. The paired table is emptied in both cases and filled
    // by the paired listener.
    g.activated = result == BT_START_OK;
    if (result == BT_START_OK) {
        Report(Format("BLUETOOTH ACTIVATED SUCCESSFULLY\n"), Code3(1, 0, 1), kStart);
    } else {
        Report(Format("BLUETOOTH ACTIVATION FAILED %d\n", static_cast<int>(result)), Code3(1, 1, 1), kStart);
    }
}

// Takes over the list and frees it after copying. A null list is accepted with a count of 0;
// entries beyond BT_PAIRED_MAX are dropped.
void PairedListener(uint32_t count, BT_FoundRecord* list) {
    for (PairedEntry& e : g.paired) e.valid = 0;
    g.paired_count = 0;
    for (uint32_t i = 0; i < count && i < BT_PAIRED_MAX; ++i) {
        g.paired[i].record = list[i];
        g.paired[i].valid = 1;
        g.paired_count = i + 1;
    }
    if (list != nullptr) OS_Free(list);
}

void FoundReport(const BT_FoundRecord* record) {
    if (g.found_count >= BT_SCAN_MAX) return;
    // Taken before the count grows, because the printed DEVICE_ID is what "pair" expects: the
    // first device prints 0, the count becomes 1, and "pair 0" passes the range check. Devices
    // beyond BT_SCAN_MAX get no index and no line.
    const uint32_t index = g.found_count;
    g.found[g.found_count++] = *record;
    char address[18];
    BT_FormatAddress(record->address, address);
    const Text text = Format("\nBLUETOOTH DEVICE FOUND: %s DEVADDR: %s  DEVICE_ID: %d\r\n", record->name, address,
                             static_cast<int>(index));
    const Text code = Format("%02x00%02x,%02x,%s,%s", 4u, 2u, index, address, record->name);
    ConsoleReply(g.remote ? code.s : text.s);
}

// Serves a scan that ran out as well as "stop_scan". "scan" has already ended its own exchange, so
// kStopScan is the only possible owner. Three devices give the code "0c0002,03", none gives
// "0c0102".
void ScanCompleteReport() {
    constexpr const char* kPrefix = "\nBLUETOOTH EVENT: SCANNING COMPLETED\r\n";
    if (g.found_count == 0) {
        Report(Format("%sBLUETOOTH SCAN: No Devices Found.", kPrefix), Format("%02x01%02x", 12u, 2u), kStopScan);
    } else {
        Report(Format("%sBLUETOOTH SCAN: Number of Devices Found: %d", kPrefix, static_cast<int>(g.found_count)),
               Format("%02x00%02x,%02x", 12u, 2u, g.found_count), kStopScan);
    }
}

void PairReport(uint64_t address, bool ok) {
    // The pairing is over (the request layer runs one at a time, a later
    // "pair" replacing an earlier one): a "pincode" typed now has no pairing
    // report to wait for and must answer at once.
    g.pin_awaited = false;
    // The stack's paired list follows the report after a controller round
    // trip; until it comes, the device just paired is entered from the scan
    // so that a "connect" typed on the report finds it (the list, when it
    // arrives, replaces the table as always).
    if (ok && EntryOf(address) == BT_PAIRED_MAX && g.paired_count < BT_PAIRED_MAX) {
        for (uint32_t i = 0; i < g.found_count; ++i) {
            // An address that the last scan did not find gets no provisional entry; it has to wait
            // for the stack's list.
            if (g.found[i].address != address) continue;
            g.paired[g.paired_count] = PairedEntry{};
            g.paired[g.paired_count].record = g.found[i];
            g.paired[g.paired_count].valid = 1;
            ++g.paired_count;
            break;
        }
    }
    // Two owners, because a PIN request ends the exchange of "pair". "pincode" then opens the next
    // one, and the result has to close that instead.
    Report(Format(ok ? "BLUETOOTH PAIRING COMPLETED SUCCESSFULLY\n" : "BLUETOOTH PAIRING FAILED\n"),
           Code3(6, ok ? 0 : 1, 3), kPair, kPincode);
}

void PinRequestReport(uint64_t) {
    // Set before the report, which sleeps: a "pincode" typed as soon as the prompt appears must
    // already find it.
    g.pin_awaited = true;
    Report(Format("BLUETOOTH EVENT: PINCODE REQUEST.\r\n Please enter pincode:\n"), Code3(12, 0, 3), kPair);
}

// The paired table is left alone here; the entry goes when PairedListener receives the next list.
void UnpairReport(uint64_t, bool ok) {
    Report(Format(ok ? "BLUETOOTH UNPAIRING COMPLETED SUCCESSFULLY\n" : "BLUETOOTH UNPAIRING FAILED\n"),
           Code3(7, ok ? 0 : 1, 2), kUnpair);
}

void UnpairAllReport(bool ok) {
    Report(Format(ok ? "BLUETOOTH UNPAIR ALL SUCCESS\n" : "BLUETOOTH UNPAIR ALL FAILURE\n"), Code3(8, ok ? 0 : 1, 2), kUnpairAll);
}

void ConnectReport(uint64_t address, bool ok) {
    const uint32_t entry = EntryOf(address);
    if (entry < BT_PAIRED_MAX) g.paired[entry].connected = ok ? 1 : 0;
    const Text code = Code3(9, ok ? 0 : 1, 1);
    if (ok) {
        Report(Format("BLUETOOTH CONNECTED SUCCESSFULLY\n"), code, kConnect);
    } else if (entry < BT_PAIRED_MAX) {
        Report(Format("BLUETOOTH CONNECTION FAILED to device %u using authentication %d\n", entry, 0), code, kConnect);
    } else {
        // The device is not in the table and there is nothing to name, but the empty report still
        // has to go out to end the exchange of "connect".
        Report(Format("%s", ""), code, kConnect);
    }
}

void DisconnectReport(uint64_t address, bool ok) {
    const uint32_t entry = EntryOf(address);
    // A failed disconnect marks the device as connected, since its link is taken to be still up.
    if (entry < BT_PAIRED_MAX) g.paired[entry].connected = ok ? 0 : 1;
    Report(Format(ok ? "BLUETOOTH DEVICE DISCONNECTED\n" : "BLUETOOTH DISCONNECT FAILED\n"), Code3(10, ok ? 0 : 1, 0), kDisconnect);
}

void DisconnectedReport(uint64_t address) {
    const uint32_t entry = EntryOf(address);
    if (entry < BT_PAIRED_MAX) g.paired[entry].connected = 0;
    Report(Format("\nBLUETOOTH EVENT: DEVICE DISCONNECTED\n"), Code3(12, 0, 0), kNoCommand);
}

void DataReport(uint64_t address, uint8_t* buffer, uint32_t length) {
    uint8_t b[4] = {};
    // Shows at most the first four bytes; with two bytes received the other two print as 00. The
    // buffer belongs to this callback, which frees it after the copy. A device missing from the
    // table is shown with the number BT_PAIRED_MAX.
    if (buffer != nullptr) std::memcpy(b, buffer, length < 4 ? length : 4);
    if (buffer != nullptr) OS_FreeAnyHeap(buffer);
    const uint32_t entry = EntryOf(address);
    Report(Format("\nBLUETOOTH RX DATA. DEVICE ID:%u LEN:%u \n< %02x %02x %02x %02x ...\n", entry, length, b[0], b[1],
                  b[2], b[3]),
           Format("%02x0000,%02u,%02u,%02x%02x%02x%02x", 16u, entry, length, b[0], b[1], b[2], b[3]), kNoCommand);
}

void SendReport(uint64_t, bool ok) {
    Report(Format("\nBLUETOOTH TX DONE:%s\n", ok ? "SUCCESS" : "FAILED"), Format("%02x00%02x", 15u, ok ? 0u : 1u), kSppTx);
}

// "discover" has ended its exchange when the request went out, so its result makes no report.
void DiscoverDone(uint64_t, uint32_t) {}

// ---- commands

void WrongCount(Command& c) {
    Answer(c, "Invalid Number of Arguments\n", 1);
    Finish(c, kStatusRefused, true);
}

// Runs one command in the caller's task. Checks that hold for several commands come first, then
// the case sends its request and completes the reply through Finish. A case that finishes without
// a final part relies on the callback it passed to the request interface.
void Execute(Command& c) {
    g.last = c.index;
    if (c.index == kList && !g.activated && !g.remote) {
        // Nothing is paired before a start fills the list: the console says
        // so rather than refusing (the remote mode keeps its refusal code).
        Answer(c, "BLUETOOTH: No paired devices. Not started.\n", 1);
        Finish(c, 0, true);
        return;
    }
    // Before a start only "available" and "start" pass. An unknown keyword has an index above
    // kDiscover and is refused here too, so it brings up the help only after activation.
    if (c.index >= kStop && !g.activated) {
        Finish(c, kStatusRefused, false);
        return;
    }
    if (c.index > kDiscover) {
        Help(c);
        return;
    }
    const uint32_t n1 = Number(c.arg1);
    const uint32_t n2 = Number(c.arg2);
    // The commands that use this take the low 8 bits, so 256 reads as 0. "spptx" and "discover"
    // keep 16 bits.
    const uint32_t index8 = n1 & 0xFF;
    switch (static_cast<Keyword>(c.index)) {
        case kAvailable:
            SetText(c, "BLUETOOTH AVAILABLE");
            Finish(c, 0, true);
            return;
        case kStart:
            BT_ReqStart(1, StartReport);
            BT_ReqSetPairedListener(PairedListener);
            Finish(c, 0, false);
            return;
        case kStop:
            Answer(c, "STOP SERVICE\n", 0);
            Finish(c, kStatusRefused, false);
            return;
        case kDiscoverable:
            BT_PostSetDiscoverable();
            Answer(c, "BLUETOOTH: NOW DISCOVERABLE\n", 0);
            Finish(c, 0, true);
            return;
        case kScan:
            // Emptied before the request, so the new results number from 0 again and an index from
            // the previous scan is no longer accepted.
            g.found_count = 0;
            BT_ReqScan(FoundReport, ScanCompleteReport);
            Answer(c, "BLUETOOTH: SCAN STARTED\n", 0);
            Finish(c, 0, true);
            return;
        case kStopScan:
            BT_ReqStopScan(ScanCompleteReport);
            Finish(c, 0, false);
            return;
        case kPair:
            // "pair" selects from the scan results, unlike the commands after it, which select
            // from the paired table.
            if (c.count == 0 || index8 >= g.found_count) return Help(c);
            BT_ReqPair(g.found[index8].address, PairReport, PinRequestReport);
            Finish(c, 0, false);
            return;
        case kUnpair:
            if (c.count != 1 || !ValidEntry(index8)) return Help(c);
            BT_ReqUnpair(g.paired[index8].record.address, UnpairReport);
            Finish(c, 0, false);
            return;
        case kUnpairAll:
            BT_ReqUnpairAll(UnpairAllReport);
            Finish(c, 0, false);
            return;
        case kConnect: {
            if (c.count == 0 || !ValidEntry(index8)) return Help(c);
            // Without a second argument the profile is 1. Text that is no number reads as 0 and is
            // refused along with other values outside 1 to 3.
            const uint32_t profile = c.count == 2 ? n2 : 1;
            if (profile < 1 || profile > 3) return Finish(c, kStatusRefused, true);
            BT_ReqConnect(g.paired[index8].record.address, profile, DataReport, DisconnectedReport, ConnectReport);
            Finish(c, 0, false);
            return;
        }
        case kDisconnect:
            if (c.count == 2 && (n2 < 1 || n2 > 3)) return Help(c);
            if (c.count == 0 || !ValidEntry(index8)) return Help(c);
            BT_ReqDisconnect(g.paired[index8].record.address, DisconnectReport);
            Finish(c, 0, false);
            return;
        case kList:
            for (uint32_t i = 0; i < g.paired_count && i < BT_PAIRED_MAX; ++i) {
                char name[40];
                // Cut to 39 characters, which keeps the line well below the length at which Format
                // stops the system.
                CopyText(name, sizeof name, g.paired[i].record.name);
                const bool on = g.paired[i].connected != 0;
                const Text text = Format(on ? "%d : %s  Connected" : "%d : %s  Disconnected", static_cast<int>(i), name);
                const Text code = Format(on ? "%02x0000,%02u,%s" : "%02x0001,%02u,%s", 11u, i, name);
                ConsoleReply(g.remote ? code.s : text.s);
            }
            if (g.paired_count == 0) Answer(c, "BLUETOOTH: No paired devices.\n", 1);
            Finish(c, 0, true);
            return;
        case kNotify:
            if (c.count != 1) return WrongCount(c);
            if (n1 == 1 && c.arg1[0] != '\0') {
                BT_ReqSetPairedListener(nullptr);
                Answer(c, "Notify Events Registered\n", 0);
            } else if (n1 == 0 && c.arg1[0] == '0') {
                Answer(c, "Notify Events Unregistered\n", 0);
                BT_ReqClearPairedListener();
            } else {
                Answer(c, "Invalid Flag Value\n", 1);
                return Finish(c, kStatusRefused, true);
            }
            Finish(c, 0, true);
            return;
        case kPincode: {
            if (c.count != 1) return WrongCount(c);
            uint8_t pin[BT_PIN_RECORD_BYTES] = {};
            // Byte 0 stays 0, where the device manager's PinReply writes 1 to refuse. The PIN
            // follows from byte 1, at most 16 characters.
            std::memcpy(pin + 1, c.arg1, strnlen(c.arg1, 16));
            BT_ReqPinReply(pin);
            const bool awaited = g.pin_awaited;
            g.pin_awaited = false;
            // If a PIN was awaited, the exchange stays open for PairReport; if not, nothing would
            // ever end it, so it ends here.
            Finish(c, 0, !awaited);
            return;
        }
        case kBdaddr: {
            uint8_t a[OS_BLUETOOTH_ADDRESS_BYTES] = {};
            OS_GetBluetoothAddress(a);
            bool any = false;
            // Six zero bytes count as no address.
            for (uint8_t b : a) any = any || b != 0;
            if (!any) {
                Answer(c, "\nFAILED TO RETRIEVE BLUETOOTH DEVICE ADDRESS\n", 1);
            } else {
                const Text addr = Format("%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
                Answer(c, Format("\nLOCAL BLUETOOTH DEVICE ADDRESS: %s", addr.s), Format("%02x0000,%s", 14u, addr.s));
            }
            Finish(c, 0, true);
            return;
        }
        case kSppTx: {
            const uint32_t index16 = n1 & 0xFFFF;
            if (c.count != 2 || !ValidEntry(index16)) return WrongCount(c);
            const uint32_t length = static_cast<uint32_t>(std::strlen(c.arg2));
            // The argument lives on the handler's stack and the request outlasts it, so the
            // request gets a heap copy. The terminator is copied but not included in the length.
            auto* copy = static_cast<uint8_t*>(OS_Malloc(length + 1));
            std::memcpy(copy, c.arg2, length + 1);
            BT_ReqSppSend(g.paired[index16].record.address, copy, length, SendReport);
            Answer(c, "SPP TX Command\n", 0);
            Finish(c, 0, false);
            return;
        }
        case kSppRx:
            if (c.count == 0) return WrongCount(c);
            if (n1 == 1 && c.count == 2 && ValidEntry(n2 & 0xFF)) {
                Answer(c, Format("SPP RX Registered\n"), Code3(16, 0, 1));
            } else if (n1 == 0 && c.arg1[0] == '0') {
                Answer(c, Format("SPP RX Unegistered\n"), Code3(16, 0, 0));
            } else {
                Answer(c, "Invalid Flag Value\n", 1);
                return Finish(c, kStatusRefused, true);
            }
            Finish(c, 0, true);
            return;
        case kDiscover: {
            const uint32_t index16 = n1 & 0xFFFF;
            if (c.count != 1 || !ValidEntry(index16)) return WrongCount(c);
            BT_ReqDiscover(g.paired[index16].record.address, DiscoverDone);
            Answer(c, Format("Discover Device %d\n", static_cast<int>(index16)), Code3(17, 0, index16));
            Finish(c, 0, true);
            return;
        }
    }
}

void CopyArg(char* out, const char* in) {
    // Cuts to 19 characters; the target must hold BT_CONSOLE_ARG_MAX + 1 bytes. A missing argument
    // becomes an empty string.
    CopyText(out, BT_CONSOLE_ARG_MAX + 1, in != nullptr ? in : "");
}

void RemoteCall(void* p) { BT_RemoteCommand(static_cast<const BT_RemoteRequest*>(p)); }

}  // namespace

extern "C" {

void BT_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    g.remote = false;
    // Back to text mode: remote responses still in the queue find no callback and are dropped.
    g.callback = nullptr;
    reply->status = 0;
    reply->final_part = 0;
    sidata_Init(&reply->results, sidata_FLAVOUR_STRING);
    Command c{};
    c.reply = reply;
    const sidata_ParamList* params = &request->params;
    // The keyword is the first token, so "connect 0 2" has three tokens and yields two arguments,
    // "0" and "2".
    const uint32_t tokens =
        sidata_GetFlavour(params) == sidata_FLAVOUR_COMMAND_LINE ? sidata_GetArgCount(params) : 0;
    if (tokens == 0) {
        g.open = kNoCommand;
        Help(c);
        return;
    }
    c.index = static_cast<uint32_t>(sidata_MatchKeyword(params, kKeywords));
    if (tokens >= 2) {
        CopyArg(c.arg1, sidata_GetArg(params, 1));
        c.count = 1;
    }
    if (tokens == 3) {
        CopyArg(c.arg2, sidata_GetArg(params, 2));
        c.count = 2;
    } else if (tokens > 3) {
        // With too many arguments the second one stays empty. "connect 0 1 x" therefore reads
        // profile 0 and is refused.
        c.count = 2;
    }
    // The exchange is marked open before the command runs: its report
    // comes from the Bluetooth manager's task and may be made before this
    // handler returns.
    g.open = c.index;
    Execute(c);
    const bool waits = reply->status == 0 && reply->final_part == 0 && !reply->continuation;
    // Withdraws the mark only if it is still this command's own; a report may have closed the
    // exchange already.
    if (!waits && g.open == c.index) g.open = kNoCommand;
}

void BT_PostRemoteCommand(const BT_RemoteRequest* request) {
    void* p = OS_AllocCallMsg(OS_TASK_BLUETOOTH_MAIN, RemoteCall, sizeof *request);
    std::memcpy(p, request, sizeof *request);
    OS_SendCallMsg(OS_TASK_BLUETOOTH_MAIN);
}

// Needs a callback and stops the system without one. The reply body is local: Execute fills it, it
// becomes one response here, and later reports travel through PostRemote without it.
void BT_RemoteCommand(const BT_RemoteRequest* request) {
    BT_RemoteCallback* callback = request != nullptr ? request->callback.get() : nullptr;
    if (callback == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g.remote = true;
    g.callback = callback;
    SICCTM_ReplyBody body;
    SICCTM_InitReplyBody(&body, BT_CONSOLE_COMMAND_ID);
    body.final_part = 0;
    Command c{};
    c.reply = &body;
    c.index = request->keyword;
    c.count = request->count > 2 ? 2 : request->count;
    char arg[21];
    // The 20-byte fields need not be terminated, so they pass through a 21-byte buffer. CopyArg
    // then keeps 19 characters.
    std::memcpy(arg, request->arg1, 20);
    arg[20] = '\0';
    if (c.count >= 1) CopyArg(c.arg1, arg);
    std::memcpy(arg, request->arg2, 20);
    arg[20] = '\0';
    if (c.count == 2) CopyArg(c.arg2, arg);
    Execute(c);
    BT_ConsoleResponse r{};
    r.status = body.status;
    r.final_part = body.final_part;
    if (sidata_GetFlavour(&body.results) == sidata_FLAVOUR_STRING) {
        CopyText(r.text, sizeof r.text, sidata_GetString(&body.results));
    } else {
        // A command that set no text still needs an answer: an accepted "unpair", index 7, with
        // status 0 and no final part, gives "070000".
        std::snprintf(r.text, sizeof r.text, "%02x%02x%02x", c.index, body.status, body.final_part);
    }
    // The response is on this stack, so the callback must copy what it wants to keep.
    callback(&r);
}

const char* BT_ConsoleHelpText(void) { return kHelp; }
bool BT_ConsoleActivated(void) { return g.activated; }
void BT_ConsoleSetStateForTest(bool activated, const BT_FoundRecord* found, uint32_t found_count,
                               const BT_FoundRecord* paired, uint32_t paired_count) {
    g.activated = activated;
    g.found_count = found_count < BT_SCAN_MAX ? found_count : BT_SCAN_MAX;
    for (uint32_t i = 0; i < g.found_count; ++i) g.found[i] = found[i];
    g.paired_count = paired_count < BT_PAIRED_MAX ? paired_count : BT_PAIRED_MAX;
    for (uint32_t i = 0; i < BT_PAIRED_MAX; ++i) {
        g.paired[i] = PairedEntry{};
        if (i < g.paired_count) {
            g.paired[i].record = paired[i];
            g.paired[i].valid = 1;
        }
    }
}

void BT_ConsoleResetForTest(void) { g = State{}; }

}  // extern "C"
