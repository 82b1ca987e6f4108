// Diagnostics, logs and file commands of the "PERS task" table, and the
// console lines that other modules send to the "PERS task".
#include "maintenance/cctm_diag.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>

#include "drivers/rtc.h"
#include "maintenance/cctm_common.h"
#include "maintenance/sicctm_reply.h"
#include "storage/fs_api.h"
#include "storage/fs_console.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_stackmon.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/smlog.h"
#include "system/syserr.h"
#include "system/syserr_crashfile.h"
#include "system/syserr_log.h"

namespace {

constexpr uint32_t kIdErrorStore = 61;
constexpr uint32_t kIdDiagnostics = 62;
constexpr uint32_t kIdSettingsReset = 63;
constexpr uint32_t kIdFileVolume = 195;
constexpr uint32_t kIdFileConsole = 196;
constexpr uint32_t kIdEventLogging = 198;
constexpr uint32_t kIdMmiValue = 258;
constexpr uint32_t kIdConsoleLine = 266;
constexpr uint32_t kLineChars = 127;
// The journal's log types, in table order.
constexpr uint32_t kLogTypes[] = {7, 1, 5, 6, 3};

constexpr char kHelp[] =
    "\r204 args...\r6 - Dump assert event journal\r7 - Index out of bounds\r8 - Enter infinite loop to test "
    "watchdog\r9 - Block interrupts and loop to test hardware watchdog\r10 - Load at watchpoint\r13 - Store at "
    "watchpoint\r14 - Force a data access exception\r15 - Invoke error report\r16 - Generate many event journal "
    "events\r17 - Generate a single sampling profile point\r18 - Generate a profile point into isrProfHash\r19 - "
    "Dump sampling profile as JSON\r20 - Reformat Generic Sampling Table\r21 - Sampling all threads\r22 - "
    "Reformat Threads Sampling Table\r23 - Dump Siggen-Free Sampling Profile as Json\r24 - Test reading from "
    "NULL\r25 - Test writing to NULL\r50 - Dump logging File\r51 - Delete logging File\r";
// Pins the length of the help text without its terminator. An edit that changes the length does
// not compile until this number is changed too.
static_assert(sizeof kHelp - 1 == 690);

// The order matters: CCTM_EventLogging switches on the index of the matched word, so a new word
// goes before the null and needs its own case. The null ends the loop that prints the list.
constexpr const char* kLoggingKeywords[] = {"autostarton", "autostartoff", "status", "setclientautostart",
                                           "ls",          "rm",           "cat",    nullptr};

// The help text, the settings record and the delete request live here rather than on a handler's
// stack because they are handed over by address and used after the handler has returned.
struct State {
    SICCTM_LongText help{};
    uint32_t json_state = 0;
    NV_ChangeRecord settings_record{};
    FS_Request delete_request{};
    uint32_t file_command = kIdFileConsole;  // whose answer the file console's later replies are
    bool sink_installed = false;
};
State g;

bool BadParams(SICCTM_ReplyBody* reply) {
    reply->status = SICCTM_STATUS_BAD_PARAMS;
    return true;
}

// ---- parts of the crash dump ("err/1")

// Fills one part of the dump from the offset; a full part asks for the next.
void CrashDumpPart(SICCTM_ReplyBody* reply, uint32_t offset) {
    // The dump lives in the file system; before it is mounted the read would
    // be a fatal stop.
    if (!FS_IsMounted()) {
        CCTM_SetText(reply, "No file system mounted");
        return;
    }
    // One character more than a part, and zeroed, so the text is terminated however little is
    // read.
    char text[CCTM_PART_CHARS + 1] = {};
    const uint32_t n = SYSERR_ReadCrashDump(text, offset, sizeof text);
    reply->status = SICCTM_STATUS_REPLY;
    sidata_SetStringOrFail(&reply->results, text);
    if (n >= CCTM_PART_CHARS) SICCTM_SetReplyContinuation(reply, &CrashDumpPart, offset + CCTM_PART_CHARS);
}

// The reply of CCTM_ErrorStore has already gone out as an open part, so the dump needs a fresh
// one. Longer dumps go on from here through the continuation that CrashDumpPart sets.
void PostCrashDump(void*) {
    SICCTM_Reply* reply = SICCTM_AllocReply(kIdErrorStore);
    CrashDumpPart(&reply->body, 0);
    SICCTM_PostReply(reply);
}

// The crash file is gone (file-system task): the answer is built in the
// "PERS task", where its further parts run.
void CrashFileDeleted() { OS_PostCall(OS_TASK_PERS, &PostCrashDump); }

// ---- the error log as JSON

void JsonPart(SICCTM_ReplyBody* reply, uint32_t /*unused*/) {
    char text[CCTM_PART_CHARS + 1] = {};
    // The renderer keeps its position in g.json_state between parts, which is why the offset is
    // unused and the continuation passes 0. Whoever starts a dump must zero that state first, or
    // it goes on where the last one stopped.
    const bool more = SYSERR_RenderLogJson(&g.json_state, text, sizeof text);
    reply->status = SICCTM_STATUS_REPLY;
    sidata_SetStringOrFail(&reply->results, text);
    if (more) SICCTM_SetReplyContinuation(reply, &JsonPart, 0);
}

// ---- the event logging file

void EventLogPart(SICCTM_ReplyBody* reply, uint32_t offset) {
    // The file is opened and closed again for each part, so no handle stays open while the console
    // asks for the next one.
    FS_FileHandle* file = nullptr;
    reply->status = SICCTM_STATUS_REPLY;
    if (FS_Open(&file, CCTM_EVENT_LOG_FILE) != 0) {
        sidata_SetStringOrFail(&reply->results, "Error: file not found");
        return;
    }
    const uint32_t size = FS_Size(file);
    // Guards the unsigned subtraction in case the file has shrunk between parts: with offset 600
    // and size 500 the rest is 0 instead of a huge number.
    const uint32_t remaining = size > offset ? size - offset : 0;
    const uint32_t n = remaining < CCTM_PART_CHARS ? remaining : CCTM_PART_CHARS;
    char text[CCTM_PART_CHARS + 1] = {};
    // With nothing left the read is skipped and counts as a success, so an empty file gives an
    // empty text.
    const uint32_t read = n > 0 ? FS_Read(file, offset, n, text) : FS_RESULT_OK;
    // A damaged file is an expected outcome and is answered as text; the remaining read errors are
    // fatal.
    if (read == FS_RESULT_DAMAGED) {
        FS_Close(&file);
        sidata_SetStringOrFail(&reply->results, "Error: file damaged");
        return;
    }
    if (read != FS_RESULT_OK) SYSERR_Fatal(CCTM_FATAL_EVENT_LOG_READ, offset, SYSERR_HERE());
    FS_Close(&file);
    sidata_SetStringOrFail(&reply->results, text);
    // Strictly greater, so a file of exactly two parts ends with the second: at offset 0 two parts
    // remain and another is asked for, then just one remains and the chain stops without an empty
    // part.
    if (remaining > CCTM_PART_CHARS) SICCTM_SetReplyContinuation(reply, &EventLogPart, offset + CCTM_PART_CHARS);
}

// Completion of the delete posted by CCTM_Diagnostics. It closes the answer left open there, and
// goes through the deferred route so that it cannot overtake that first reply.
void EventLogDeleted(uint32_t code, FS_Request*, uint32_t) {
    CCTM_PostAnswerLater(kIdDiagnostics, SICCTM_STATUS_REPLY, code == 0 ? "will erase on reboot" : "erase failed", 1);
}

// Error reports made as fast as they go: the time they take.
void TimeErrorReports(SICCTM_ReplyBody* reply) {
    const uint64_t start = OS_GetTimeUs();
    for (uint32_t round = 0; round < CCTM_TIMING_ROUNDS; ++round) {
        // The two conditions overlap: rounds 0 to 5 make 0, 2, 1, 1, 1 and 2 reports, seven in six
        // rounds, and the pattern then repeats.
        if (round % 2 == 1) SYSERR_Report(0, SYSERR_HERE(), round, 0);
        if (round % 3 != 0) SYSERR_Report(0, SYSERR_HERE(), round, 0);
    }
    const uint64_t stop = OS_GetTimeUs();
    // The mean is the one 64-bit division; the rest are 32-bit figures.
    reply->status = SICCTM_STATUS_REPLY;
    // Start and stop are shown as their low 32 bits. The total is subtracted in 32 bits as well,
    // so it stays right when the low word wraps in between: from 0xFFFFFF00 to 0x00000100 gives
    // 0x200, that is 512. The mean uses the full 64-bit times and is per round.
    sidata_FormatString(&reply->results,
                        "Start Tick Count(us): %lu\r\nStop Tick Count(us): %lu\r\nTotal Tick Count(us): "
                        "%lu\r\nAverage Time per Assert log(us): %lu",
                        static_cast<unsigned long>(static_cast<uint32_t>(start)),
                        static_cast<unsigned long>(static_cast<uint32_t>(stop)),
                        static_cast<unsigned long>(static_cast<uint32_t>(stop) - static_cast<uint32_t>(start)),
                        static_cast<unsigned long>((stop - start) / CCTM_TIMING_ROUNDS));
}

// Runs when the commit is through and sends the final part after the "Erasing" of
// CCTM_SettingsReset.
void SettingsWritten(NV_ChangeRecord*, uint32_t) {
    CCTM_PostAnswerLater(kIdSettingsReset, SICCTM_STATUS_REPLY, "Erase done", 1);
}

// ---- the file console's later replies

void FileReply(const char* text, bool last) {
    // The command id is looked up when the text arrives, so the reply belongs to whichever command
    // last called UseFileConsole.
    CCTM_PostAnswerLater(g.file_command, SICCTM_STATUS_REPLY, text, last ? 1 : 0);
}

// Must come before the file operation starts, since a reply from it may need both the sink and the
// id. The sink is installed once, on first use.
void UseFileConsole(uint32_t command) {
    if (!g.sink_installed) {
        FS_ConsoleSetReplySink(&FileReply);
        g.sink_installed = true;
    }
    g.file_command = command;
}

// Runs a file operation and answers from what it gave.
void RunFileCommand(uint32_t command, const char* word, const char* a1, const char* a2, SICCTM_ReplyBody* reply) {
    UseFileConsole(command);
    bool now = true;
    uint32_t status = 0;
    // The operation either finishes here, with its text and status, or clears now. In that case
    // the answer stays open and FileReply brings the rest.
    const char* text = FS_ConsoleFileCommand(word, a1, a2, &now, &status);
    reply->status = status;
    if (text != nullptr) sidata_SetStringOrFail(&reply->results, text);
    if (!now) reply->final_part = 0;
}

// Compares the prefix without its terminator, so longer names match too. A null name, from a
// missing argument, is no journal name.
bool IsJournalName(const char* name) {
    return name != nullptr && std::strncmp(name, CCTM_SMLOG_PREFIX, sizeof CCTM_SMLOG_PREFIX - 1) == 0;
}

void LoggingStatus(SICCTM_ReplyBody* reply) {
    char line[kLineChars + 1];
    std::snprintf(line, sizeof line, "Log Engine Auto-Start: %s",
                  SMLOG_GetEnabledSetting() != 0 ? "Enabled" : "Disabled");
    // The lines go out as replies of their own; the handler's reply is kept for the closing text,
    // which depends on how many types were shown.
    SICCTM_SendTextReply(kIdEventLogging, line);
    uint32_t shown = 0;
    for (uint32_t type : kLogTypes) {
        const SMLOG_LogType* t = SMLOG_GetLogType(type);
        // A type without an entry in the journal is left out and not counted.
        if (t == nullptr) continue;
        std::snprintf(line, sizeof line, " %d\t%s\t%s", static_cast<int>(t->type),
                      SMLOG_IsTypeEnabled(type) ? "E" : "D", t->name != nullptr ? t->name : "");
        SICCTM_SendTextReply(kIdEventLogging, line);
        ++shown;
    }
    CCTM_SetText(reply, shown != 0 ? "End of list" : "No Clients available");
}

void LoggingSetClient(const sidata_ParamList* p, SICCTM_ReplyBody* reply) {
    reply->status = SICCTM_STATUS_REPLY;
    const char* number = sidata_GetArg(p, 1);
    const char* mode = sidata_GetArg(p, 2);
    char line[kLineChars + 1];
    if (number == nullptr || mode == nullptr) {
        SICCTM_SendTextReply(kIdEventLogging, "Missing parameters");
        return;
    }
    // Only the first letter counts, and its case matters: "Enable" works like "E", while "e" is
    // rejected.
    if (mode[0] != 'E' && mode[0] != 'D') {
        std::snprintf(line, sizeof line, "Invalid param %s", mode);
        SICCTM_SendTextReply(kIdEventLogging, line);
        return;
    }
    char* end = nullptr;
    // Base 0 accepts decimal, hexadecimal and octal: "10" is 10, "0x10" is 16 and "010" is 8.
    const long type = strtol(number, &end, 0);
    // The whole argument must be a number: "7x" stops at the x and an empty argument leaves end at
    // the start, so both are refused. Negative numbers are sorted out before the cast to unsigned.
    const SMLOG_LogType* t = (end != number && *end == '\0' && type >= 0) ? SMLOG_GetLogType(static_cast<uint32_t>(type))
                                                                          : nullptr;
    if (t == nullptr) {
        SICCTM_SendTextReply(kIdEventLogging, "Invalid Client ID");
        return;
    }
    const bool on = mode[0] == 'E';
    SMLOG_SetTypeEnabled(t->type, on);
    std::snprintf(line, sizeof line, "%s %s Client", on ? "Enabled" : "Disabled", t->name != nullptr ? t->name : "");
    SICCTM_SendTextReply(kIdEventLogging, line);
}

}  // namespace

extern "C" {

// No value counts as 0: the crash file is deleted and the dump is sent afterwards. 1 formats the
// error store and stops there. 2 formats the store and then goes on as 0 does.
void CCTM_ErrorStore(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdErrorStore)) return;
    int32_t value = 0;
    // A single value outside 0 to 2, such as 3, fails here and ends in the branch below as bad
    // parameters, since the request does carry something.
    if (CCTM_HasInts(request, 1) && sidata_IsInt32sInRange(&request->params, 0, 0, 2)) {
        value = sidata_GetInt32s(&request->params, 0);
    } else if (!CCTM_IsNone(request)) {
        BadParams(reply);
        return;
    }
    if (value == 1 || value == 2) {
        SYSERR_FormatStore();
        const int64_t clock = IO_GetTime(nullptr);
        // The clock reference is set again after the format, pairing the uptime with the clock
        // time of the same moment. Without a valid clock, -1, it is left alone.
        if (clock != -1) {
            const uint64_t uptime = OS_GetTimeUs();
            // The 64-bit uptime is passed as its high and low words: 0x100000005 becomes 1 and 5.
            SYSERR_SetClockReference(static_cast<uint32_t>(uptime >> 32), static_cast<uint32_t>(uptime),
                                     static_cast<uint32_t>(clock));
        }
        if (value == 1) {
            reply->status = SICCTM_STATUS_REPLY;
            return;
        }
    }
    // Without a mounted file system the delete could not be placed: the
    // answer comes at once.
    if (!FS_IsMounted()) {
        CrashDumpPart(reply, 0);
        return;
    }
    // The answer stays open while the delete runs. CrashFileDeleted then hands over to
    // PostCrashDump, which sends the dump from offset 0.
    SYSERR_DeleteCrashFile(&CrashFileDeleted);
    reply->status = SICCTM_STATUS_REPLY;
    reply->final_part = 0;
}

void CCTM_Diagnostics(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdDiagnostics)) return;
    if (CCTM_IsNone(request)) {
        CrashDumpPart(reply, 0);
        return;
    }
    if (!CCTM_HasInts(request, 1)) {
        BadParams(reply);
        return;
    }
    const int32_t value = sidata_GetInt32s(&request->params, 0);
    // Set in advance for the branches below; those that add nothing, such as 17 to 23, answer with
    // an empty reply.
    reply->status = SICCTM_STATUS_REPLY;
    if (value == 6) {
        // Starts the dump from the beginning, even if an earlier one stopped halfway.
        g.json_state = 0;
        JsonPart(reply, 0);
    } else if (value == 16) {
        TimeErrorReports(reply);
    } else if (value >= 17 && value <= 23) {
        // The sampling profiler is not part of this system.
    } else if (value == 50) {
        EventLogPart(reply, 0);
    } else if (value == 51) {
        // Cleared first, so no field of an earlier delete is carried over.
        std::memset(&g.delete_request, 0, sizeof g.delete_request);
        g.delete_request.operand1 = OS_PtrToU32(CCTM_EVENT_LOG_FILE);
        // The completion is passed as a 32-bit value like the path, so the function must keep the
        // exact type FS_RequestCompletion.
        g.delete_request.completion = OS_FnToU32<FS_RequestCompletion>(&EventLogDeleted);
        // If the request cannot be placed, no completion will follow, so this answer is final.
        // Otherwise it stays open until EventLogDeleted closes it.
        if (FS_PostDelete(&g.delete_request) != 0) {
            sidata_SetStringOrFail(&reply->results, "ERASE FAIL");
        } else {
            reply->final_part = 0;
        }
    } else {
        // The fault injections (7-10, 13-15, 24, 25) are not carried.
        g.help = SICCTM_LongText{kHelp, 0, sizeof kHelp - 1, 0};
        // Only the address of g.help is handed on, and later parts read through it; a local
        // variable would be gone by then.
        SICCTM_ContinueLongText(reply, OS_PtrToU32(&g.help));
    }
}

void CCTM_SettingsReset(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdSettingsReset)) return;
    if (!CCTM_IsNone(request)) {
        BadParams(reply);
        return;
    }
    // Nothing has been changed yet at this point, so a refusal leaves the settings as they were.
    if (!NV_Begin()) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    NV_ResetVolatileItems();
    g.settings_record = NV_ChangeRecord{};
    // The callback has to be in the record before the commit, which may complete at once.
    g.settings_record.function = &SettingsWritten;
    NV_Commit(&g.settings_record);
    // Filled after the commit has started. The order of the two answers still holds, because
    // SettingsWritten posts through the deferred route.
    CCTM_SetText(reply, "Erasing");
    reply->final_part = 0;
}

// Serves two command ids: 65 clears the measurements and then lists them, 64 just lists them.
void CCTM_StackStatistics(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // A null request or one with another id is checked as 64, so the report names 64 as the
    // expected command.
    const uint32_t command = request != nullptr && request->command == 65 ? 65 : 64;
    if (!CCTM_CheckRequest(request, reply, command)) return;
    if (!CCTM_IsNone(request)) {
        BadParams(reply);
        return;
    }
    // Cleared before the table is fetched, so the rows show the figures after the clearing.
    if (command == 65) OS_StackMonitorClear();
    const OS_StackMonitorEntry* table = nullptr;
    uint32_t rows = 0;
    OS_StackMonitorGet(&table, &rows);
    if (table == nullptr || rows == 0) {
        SICCTM_SendTextReply(command, "Stack/Heap Measurement Statistics aren't compiled in.");
    }
    for (uint32_t i = 0; table != nullptr && i < rows; ++i) {
        const OS_StackMonitorEntry& e = table[i];
        // Half the size is added to round to the nearest percent: 2 of 3 bytes gives (200 + 1) / 3
        // = 67, where plain division would give 66. A size of 0 shows 0% instead of dividing by
        // zero.
        const uint32_t percent = e.size == 0 ? 0 : (e.used * 100 + e.size / 2) / e.size;
        const char* name = e.name.get();
        char line[kLineChars + 1];
        // At most ten characters of the name are printed, so a long name does not crowd the line.
        std::snprintf(line, sizeof line, "Id: %d, %05d / %05d bytes (%02d%%) %-.10s", static_cast<int>(e.thread_id),
                      static_cast<int>(e.used), static_cast<int>(e.size), static_cast<int>(percent),
                      name != nullptr ? name : "----");
        SICCTM_SendTextReply(command, line);
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_FileVolume(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdFileVolume)) return;
    const bool line = request->params.flavour == sidata_FLAVOUR_COMMAND_LINE;
    if (!line && !CCTM_IsNone(request)) {
        BadParams(reply);
        return;
    }
    // Done after the parameter check, so a rejected request does not redirect replies still due to
    // another file command.
    UseFileConsole(kIdFileVolume);
    bool now = true;
    uint32_t status = 0;
    const char* argument = line ? sidata_GetArg(&request->params, 0) : nullptr;
    const char* text = FS_ConsoleVolumeCommand(argument, &now, &status);
    reply->status = status;
    // The order of the tests matters: a failed command is answered by its status alone, a pending
    // one stays open for FileReply, and only a finished one gets a text here. A null text then
    // means that no volume is mounted.
    if (status != SICCTM_STATUS_REPLY) return;
    if (!now) {
        reply->final_part = 0;
        return;
    }
    sidata_SetStringOrFail(&reply->results, text != nullptr ? text : "No file system mounted");
}

void CCTM_FileConsole(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdFileConsole)) return;
    const sidata_ParamList* p = &request->params;
    const bool line = p->flavour == sidata_FLAVOUR_COMMAND_LINE;
    if (!line && !CCTM_IsNone(request)) {
        BadParams(reply);
        return;
    }
    // Without a command line the three words are null, and the file console decides what that
    // means.
    RunFileCommand(kIdFileConsole, line ? sidata_GetArg(p, 0) : nullptr, line ? sidata_GetArg(p, 1) : nullptr,
                   line ? sidata_GetArg(p, 2) : nullptr, reply);
}

void CCTM_EventLogging(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdEventLogging)) return;
    const sidata_ParamList* p = &request->params;
    // A bare command and an empty command line both get the list of words.
    if (CCTM_IsNone(request) || (p->flavour == sidata_FLAVOUR_COMMAND_LINE && sidata_GetArgCount(p) == 0)) {
        char text[256] = "SysMan Event Logging Commands:\n ";
        for (const char* const* k = kLoggingKeywords; *k != nullptr; ++k) {
            const size_t used = std::strlen(text);
            // Each word is appended at the current end and limited to the space left. The present
            // list takes 101 of the 255 characters, and a longer one would be cut, not overrun the
            // buffer.
            std::snprintf(text + used, sizeof text - used, "  %s", *k);
        }
        const size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, "\n");
        CCTM_SetText(reply, text);
        return;
    }
    if (p->flavour != sidata_FLAVOUR_COMMAND_LINE) {
        BadParams(reply);
        return;
    }
    reply->status = SICCTM_STATUS_REPLY;
    // The case numbers are positions in kLoggingKeywords: 0 is "autostarton" and 6 is "cat".
    switch (sidata_MatchKeyword(p, kLoggingKeywords)) {
        case 0:
            SMLOG_SetEnabledSetting(1);
            CCTM_SetText(reply, "Logging is now Enabled (in user mode only)");
            return;
        case 1:
            SMLOG_SetEnabledSetting(0);
            CCTM_SetText(reply, "Logging is now Disabled");
            return;
        case 2: LoggingStatus(reply); return;
        case 3: LoggingSetClient(p, reply); return;
        // The listing always gets the journal prefix; an argument typed after "ls" is not used.
        case 4: RunFileCommand(kIdEventLogging, "ls", CCTM_SMLOG_PREFIX, nullptr, reply); return;
        case 5:
        case 6: {
            const char* name = sidata_GetArg(p, 1);
            // Keeps "rm" and "cat" under this command to names with the journal prefix.
            // CCTM_FileConsole has no such limit.
            if (!IsJournalName(name)) {
                BadParams(reply);
                return;
            }
            // Both words share this case, so the typed word itself is passed on to tell them
            // apart.
            RunFileCommand(kIdEventLogging, sidata_GetArg(p, 0), name, sidata_GetArg(p, 2), reply);
            return;
        }
        default: BadParams(reply); return;
    }
}

void CCTM_OnSystemErrorRecord(OS_Message* msg) {
    if (msg == nullptr) return;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    // A record too short to hold the fields is treated like code 0, so the reads below happen only
    // when the full length is there.
    const uint32_t code = msg->length >= CCTM_SYSERR_RECORD_BYTES ? be::Get32(b + CCTM_SYSERR_CODE_AT) : 0;
    if (code == 0) {
        SICCTM_SendTextReply(kIdConsoleLine, "CH: No System Errors Dumped");
    } else {
        char file[CCTM_SYSERR_FILE_CHARS];
        std::memcpy(file, b + CCTM_SYSERR_FILE_AT, sizeof file);
        // The file name may fill its field without a terminator, so the last character of the copy
        // is given up for one.
        file[sizeof file - 1] = '\0';
        const uint8_t task = b[CCTM_SYSERR_TASK_AT];
        const char* task_name = OS_GetTaskName(task);
        char line[kLineChars + 1];
        SICCTM_SendTextReply(kIdConsoleLine, "CH: System Error Dump");
        std::snprintf(line, sizeof line, "System Error:  0x%08lX", static_cast<unsigned long>(code));
        SICCTM_SendTextReply(kIdConsoleLine, line);
        std::snprintf(line, sizeof line, " - in File:    %s", file);
        SICCTM_SendTextReply(kIdConsoleLine, line);
        std::snprintf(line, sizeof line, " - in Line:    %ld", static_cast<long>(be::Get16(b + CCTM_SYSERR_LINE_AT)));
        SICCTM_SendTextReply(kIdConsoleLine, line);
        std::snprintf(line, sizeof line, " - aux. Info:  0x%08lX 0x%08lX",
                      static_cast<unsigned long>(be::Get32(b + CCTM_SYSERR_AUX1_AT)),
                      static_cast<unsigned long>(be::Get32(b + CCTM_SYSERR_AUX2_AT)));
        SICCTM_SendTextReply(kIdConsoleLine, line);
        std::snprintf(line, sizeof line, "ActiveTask Id: %ld %s", static_cast<long>(task),
                      task_name != nullptr ? task_name : "");
        SICCTM_SendTextReply(kIdConsoleLine, line);
    }
    // The lines above went out one by one; this empty final reply ends the command.
    CCTM_PostAnswer(kIdConsoleLine, SICCTM_STATUS_REPLY, nullptr, 1);
}

void CCTM_OnMmiValue(OS_Message* msg) {
    if (msg == nullptr) return;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    SICCTM_Reply* reply = SICCTM_AllocReply(kIdMmiValue);
    sidata_Init(&reply->body.results, sidata_FLAVOUR_INT_32S);
    // The value is a single byte of the message, so the answer lies between 0 and 255.
    sidata_AddInt32s(&reply->body.results, b[CCTM_MMI_VALUE_AT]);
    SICCTM_PostReply(reply);
}

namespace {
// A part that only keeps the console waiting for the module's next line.
void AwaitNextLine(SICCTM_ReplyBody* reply, uint32_t) { reply->final_part = 0; }
}  // namespace

void CCTM_OnConsoleLine(OS_Message* msg) {
    if (msg == nullptr) return;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    // The bytes that really follow the text offset. A message shorter than that gives 0 instead of
    // wrapping below zero.
    const uint32_t room = msg->length > CCTM_LINE_TEXT_AT ? msg->length - CCTM_LINE_TEXT_AT : 0;
    uint32_t count = be::Get16(b + CCTM_LINE_COUNT_AT);
    // The count claimed by the message is limited twice, by the bytes present and by the size of a
    // part. A claim of 300 with 120 bytes present copies 120, so neither the message nor the
    // buffer is overrun.
    if (count > room) count = room;
    if (count > CCTM_PART_CHARS) count = CCTM_PART_CHARS;
    char text[CCTM_PART_CHARS + 1];
    std::memcpy(text, b + CCTM_LINE_TEXT_AT, count);
    text[count] = '\0';
    SICCTM_Reply* reply = SICCTM_AllocReply(kIdConsoleLine);
    sidata_SetStringOrFail(&reply->body.results, text);
    // A line not marked as final gets a continuation that adds no text, so the console keeps
    // waiting until a final line arrives.
    if (b[CCTM_LINE_FINAL_AT] == 0) SICCTM_SetReplyContinuation(&reply->body, &AwaitNextLine, 0);
    SICCTM_PostReply(reply);
}

void SICCTM_OnTest1CF1(OS_Message* msg) { CCTM_OnSystemErrorRecord(msg); }
void SICCTM_OnTest1CF3(OS_Message* msg) { CCTM_OnMmiValue(msg); }
void SICCTM_OnTest1D4D(OS_Message* msg) { CCTM_OnConsoleLine(msg); }

const char* CCTM_DiagnosticsHelp(void) { return kHelp; }

void CCTM_DiagResetForTest(void) {
    // Must come before g is replaced, because sink_installed is the only record that the sink was
    // set.
    if (g.sink_installed) FS_ConsoleSetReplySink(nullptr);
    g = State{};
}

}  // extern "C"
