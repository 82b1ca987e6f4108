// The fatal stop and the crash record.
//
// SYSERR_Fatal (system/syserr.h) and processor traps record the processor
// state in the crash record, which lies in the persistent RAM section that
// survives a restart, and restart the firmware at once through the reset
// entry. At the next start the record is rendered as a JSON document and
// saved as the file "err/1"; the radio then stays in its error mode.
// The fatal stop and the trap handler fill the record from any task or
// context; start-up checks it (cyg_user_start, the init thread) and the
// "FS_CLIENT task" init saves it.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>

inline constexpr uint32_t SYSERR_CRASH_BACKTRACE = 15;
inline constexpr uint32_t SYSERR_CRASH_DUMP_WORDS = 60;
inline constexpr uint32_t SYSERR_CRASH_JSON_BYTES = 3072;
inline constexpr uint8_t SYSERR_CRASH_KIND_ERROR = 0;
inline constexpr uint8_t SYSERR_CRASH_KIND_TRAP = 1;
// Trap types (the processor's numbering).
inline constexpr uint32_t SYSERR_TRAP_INSTRUCTION_ACCESS = 0x01;
inline constexpr uint32_t SYSERR_TRAP_ILLEGAL_INSTRUCTION = 0x02;
inline constexpr uint32_t SYSERR_TRAP_MISALIGNED = 0x07;
inline constexpr uint32_t SYSERR_TRAP_FP_EXCEPTION = 0x08;
inline constexpr uint32_t SYSERR_TRAP_DATA_ACCESS = 0x09;
inline constexpr uint32_t SYSERR_TRAP_DIVISION_BY_ZERO = 0x2A;
inline constexpr uint32_t SYSERR_TRAP_SOFTWARE_BASE = 0x80;
inline constexpr uint32_t SYSERR_TRAP_BOUNDS = 0x85;  // software trap 5: bounds check

// Host meaning of the register windows (the host has none):
// - error: o6 = the stack pointer at the fatal call, o7 = the return address
//   into the code that called SYSERR_Fatal; i6 = that code's frame pointer,
//   i7 = its own return address; l and g are zero.
// - trap: g0..g7 = the first eight general registers of the signal context
//   (rax, rbx, rcx, rdx, rsi, rdi, r8, r9 on x86-64), o0..o5 = the next six
//   (r10..r15), o6 = the stack pointer, o7 = 0; i6 = the frame pointer,
//   i7 = the return address found in that frame; l is zero. pc is the
//   trapped instruction's address. Every value is its low 32 bits.
struct SYSERR_CrashRecord {
    uint32_t count;  // fatal stops since the record was last saved; non-zero = pending
    uint8_t written;
    uint8_t kind;    // SYSERR_CRASH_KIND_*
    uint16_t unused;
    uint32_t pc;
    uint32_t code;
    uint32_t info;
    uint32_t thread;
    uint64_t time;   // microseconds since reset
    uint32_t l[8];
    uint32_t i[8];
    uint32_t g[8];
    uint32_t o[8];
    uint32_t back_trace[SYSERR_CRASH_BACKTRACE];
    uint32_t back_trace_count;
    uint32_t dump[SYSERR_CRASH_DUMP_WORDS];
};
static_assert(sizeof(SYSERR_CrashRecord) == 464);

// The persistent section: the crash record, then a small block of indicator
// state. It lies in board RAM after the boot-loader argument block and is
// not cleared at start unless the validity byte says so.
inline constexpr uint32_t OS_PERSIST_SECTION_ADDRESS = 0x40000400;
inline constexpr uint32_t OS_PERSIST_SECTION_BYTES = 468;
inline constexpr uint32_t OS_PERSIST_INDICATOR_BYTES =
    OS_PERSIST_SECTION_BYTES - sizeof(SYSERR_CrashRecord);
static_assert(OS_PERSIST_INDICATOR_BYTES == 4);

// One dump range: words of module state copied into the crash record.
struct OS_DumpRange {
    uint32_t base;
    uint16_t words;
};
inline constexpr uint32_t OS_DUMP_RANGE_COUNT = 24;

// Texts of the crash document's identity members.
struct SYSERR_CrashTexts {
    const char* platform;
    const char* version;
    const char* deliverable;
};

// Where a rendered crash document goes: the file "err/1". Returns true when
// the document has been stored.
typedef bool SYSERR_CrashFileWriter(const char* text, uint32_t length);

extern "C" {
SYSERR_CrashRecord* SYSERR_GetCrashRecord(void);
// The indicator-state block of the persistent section.
uint8_t* OS_GetPersistIndicatorState(void);
// Zeroes the persistent section (start-up, when it is not valid).
void OS_ClearPersistSection(void);

// Exception handler of the kernel's trap vectors 16..26, and the start-up
// step that installs it (and the host signal handlers that stand for the
// processor's traps).
void SYSERR_TrapHandler(cyg_addrword_t data, cyg_code_t exception_number, cyg_addrword_t info);
void SYSERR_InstallTrapHandlers(void);
// A bounds violation: software trap 5.
[[noreturn]] void SYSERR_BoundsTrap(void);

bool SYSERR_CrashPending(void);
uint32_t SYSERR_CrashPc(void);
uint8_t SYSERR_HaveCrashRecord(void);
void SYSERR_SaveCrashRecord(void);

// Renders a record as the crash document into buffer (at most size - 1
// characters and a terminator); returns the length.
uint32_t SYSERR_RenderCrashJson(const SYSERR_CrashRecord* record, const SYSERR_CrashTexts* texts,
                                char* buffer, uint32_t size);
// The crash-file seam: until the file system takes the document, the last
// saved document is kept in RAM.
void SYSERR_SetCrashFileWriter(SYSERR_CrashFileWriter* writer);
const char* SYSERR_LastSavedCrashJson(void);

// The identity texts of the crash document and the node table: the board
// identity text, the firmware version text and the deliverable text. The
// board-identity module sets them once it has read them.
const SYSERR_CrashTexts* SYSERR_GetIdentityTexts(void);
void SYSERR_SetIdentityTexts(const char* platform, const char* version, const char* deliverable);

// The dump range table (24 entries, fixed order).
const OS_DumpRange* const* SYSERR_DumpRanges(void);
}
