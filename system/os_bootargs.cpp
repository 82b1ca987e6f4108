// The boot loader's argument block: read once at start.
//
// Two forms exist. The 'B' form (the fifth character of the first argument is
// 'B') carries the reset code string in argument 2, the flag in argument 3, a
// 'P' in argument 4, the code character in argument 5 and marks in argument
// 8. The other form carries everything in the code string (argument 2).
#include <cstring>

#include "hal/hal_io.h"
#include "system/os_bootargs.h"
#include "system/os_identity.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kReportLongArgument = 182;
constexpr unsigned kLongArgument = 256;

uint32_t g_reset_letter = 'H';
uint8_t g_not_h = 0;
uint8_t g_m = 0;
uint8_t g_not_n = 1;
uint8_t g_option = 0;
uint8_t g_code = 'A';
uint8_t g_flag = 0;
uint8_t g_marks[2] = {0, 0};
uint32_t g_count = 0;

volatile uint32_t* Word(uint32_t offset) {
    return reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(bootargs::kBlock + offset));
}

volatile uint8_t* Byte(uint32_t offset) {
    return reinterpret_cast<volatile uint8_t*>(static_cast<uintptr_t>(bootargs::kBlock + offset));
}

// Argument i as a NUL-terminated string, or null when it is missing or does
// not lie (terminated) within RAM: the block comes from outside and a damaged
// one must not take the start-up down.
const char* Arg(uint32_t argc, uint32_t i) {
    if (i >= argc || i >= bootargs::kMaxArgs + 1) return nullptr;
    const uint32_t array = *Word(bootargs::kArrayPtrOffset);
    const uint32_t ram_end = leon2::kRamBase + leon2::kRamSize;
    // Compared without a sum: an array near the top of the address space
    // would wrap past 0 and pass.
    if (array < leon2::kRamBase || array > ram_end - 4 * (i + 1)) return nullptr;
    const uint32_t p = *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(array + 4 * i));
    if (p < leon2::kRamBase || p >= ram_end) return nullptr;
    const char* s = reinterpret_cast<const char*>(static_cast<uintptr_t>(p));
    if (std::memchr(s, 0, ram_end - p) == nullptr) return nullptr;
    return s;
}

// Character i of s, 0 past its end (or for a missing argument).
uint8_t Char(const char* s, size_t i) {
    if (s == nullptr) return 0;
    for (size_t k = 0; k < i; ++k) {
        if (s[k] == '\0') return 0;
    }
    return static_cast<uint8_t>(s[i]);
}

}  // namespace

extern "C" bool OS_ParseBootArgs(void) {
    const uint32_t argc = *Word(bootargs::kCountOffset);
    g_count = argc;
    // The marks are what this block says: none unless its eighth argument
    // names them.
    g_marks[0] = g_marks[1] = 0;
    if (argc == 0) return false;

    const char* first = Arg(argc, 0);
    if (Char(first, 4) == 'B') {
        if (argc <= 4) return true;
        const char* code = Arg(argc, 1);
        g_code = Char(Arg(argc, 4), 1);
        g_reset_letter = OS_FilterResetLetter(Char(code, 0));
        if (g_reset_letter == 'H') {
            g_not_h = 0;
        } else {
            g_not_h = 1;
            if (g_reset_letter != 'S') {
                g_m = (g_reset_letter == 'm');
                if (Char(code, 1) == 'N') g_not_n = 0;
                const uint8_t option = Char(code, 2);
                if (option != '-') g_option = option;
            }
        }
        g_flag = Char(Arg(argc, 2), 0);
        if (Char(Arg(argc, 3), 0) == 'P') g_m = 1;
        if (argc > 7) {
            const char* marks = Arg(argc, 7);
            for (size_t i = 0; marks != nullptr && marks[i] != '\0'; ++i) {
                if (marks[i] == 'F') g_marks[0] = 1;
                if (marks[i] == 'S') g_marks[1] = 1;
                if (i >= kLongArgument) {
                    SYSERR_Report(kReportLongArgument, SYSERR_HERE(), static_cast<uint32_t>(i), 0);
                }
            }
        }
        return true;
    }

    if (argc > 1) {
        const char* s = Arg(argc, 1);
        g_reset_letter = OS_FilterResetLetter(Char(s, 0));
        g_not_h = (g_reset_letter != 'H');
        g_m = (g_reset_letter == 'm');
        g_not_n = (Char(s, 1) != 'N');
        g_option = Char(s, 2);
        g_code = Char(s, 3);
        g_flag = Char(s, 4);
    }
    return false;
}

extern "C" uint32_t OS_GetBootArgCount(void) { return g_count; }
extern "C" uint8_t OS_GetBootArgNotH(void) { return g_not_h; }
extern "C" uint8_t OS_GetBootArgM(void) { return g_m; }
extern "C" uint8_t OS_GetBootArgNotN(void) { return g_not_n; }
extern "C" uint8_t OS_GetBootArgOption(void) { return g_option; }
extern "C" uint8_t OS_GetBootArgCode(void) { return g_code; }
extern "C" uint8_t OS_GetBootArgFlag(void) { return g_flag; }
// '-' fills a field the loader leaves empty, as in the blocks a reboot writes.
extern "C" uint8_t OS_GetBootStartFlag(void) { return g_flag != 0 && g_flag != '-' ? 1 : 0; }
extern "C" const uint8_t* OS_GetBootArgMarks(void) { return g_marks; }

extern "C" uint8_t OS_IsPersistRamValid(void) { return *Byte(bootargs::kValidityOffset); }

extern "C" void OS_SetPersistRamValid(void) { *Byte(bootargs::kValidityOffset) = 1; }

extern "C" void OS_BootArgsResetForTest(void) {
    g_reset_letter = 'H';
    g_not_h = 0;
    g_m = 0;
    g_not_n = 1;
    g_option = 0;
    g_code = 'A';
    g_flag = 0;
    g_marks[0] = g_marks[1] = 0;
    g_count = 0;
}
