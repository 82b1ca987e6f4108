// Reboot through the boot loader, with reason strings written into the
// argument block, and the final jump to a fixed entry.
#include <cstring>

#include "drivers/hal_monitor.h"
#include "hal/hal_cpu.h"
#include "hal/hal_io.h"
#include "storage/flash.h"
#include "system/os_bootargs.h"
#include "system/os_time.h"

namespace {

constexpr uint32_t kWatchdogReload = 0x190000;
constexpr uint32_t kCacheFlushAll = 0x610003;  // flush both, instruction cache on, data off
// Two bits, 14 and 15; the jump waits until both read zero.
constexpr uint32_t kCacheFlushPending = 0xC000;

uint8_t g_reset_letter = 'E';   // 'N' once the start-up went normally
uint8_t g_code_letter = 'A';
// Zero means no argument is set, so OS_Reboot then goes on to g_reason_m.
uint32_t g_reboot_arg = 0;
bool g_reason_m = false;

uint8_t* Block() { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(bootargs::kBlock)); }

// Copying the bytes makes no demand on the alignment of the offset.
uint32_t ReadWord(uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, Block() + offset, 4);
    return v;
}

void WriteWord(uint32_t offset, uint32_t v) { std::memcpy(Block() + offset, &v, 4); }

// Appends one string when there is room: at most 10 strings, each ending
// before offset 0x1FF. Otherwise it is dropped.
class ArgWriter {
public:
    // Starting a writer discards the previous argument list: the count goes to zero, and the
    // pointer array and string area are wiped up to and including the limit offset.
    ArgWriter() {
        WriteWord(bootargs::kCountOffset, 0);
        WriteWord(bootargs::kArrayPtrOffset, bootargs::kArrayAddress);
        WriteWord(bootargs::kStringPtrOffset, bootargs::kStringAreaAddress);
        std::memset(Block() + bootargs::kArrayOffset, 0, bootargs::kStringsLimit + 1 - bootargs::kArrayOffset);
    }
    void Add(const char* s) {
        const uint32_t count = ReadWord(bootargs::kCountOffset);
        const uint32_t len = static_cast<uint32_t>(std::strlen(s));
        // pos_ + len is where the terminating zero would land. With the limit at 0x1FF and pos_ at
        // 0x1FC, two characters fit (zero at 0x1FE) and three are dropped.
        if (count >= bootargs::kMaxArgs || pos_ + len >= bootargs::kStringsLimit) return;
        std::memcpy(Block() + pos_, s, len + 1);
        // The array holds absolute addresses, not offsets into the block. The count is raised
        // last, once the string and its entry are in place.
        WriteWord(bootargs::kArrayOffset + 4 * count, bootargs::kBlock + pos_);
        WriteWord(bootargs::kCountOffset, count + 1);
        pos_ += len + 1;
    }
    // A zero byte gives an empty string, which still uses up an array entry.
    void AddChar(uint8_t c) {
        const char s[2] = {static_cast<char>(c), '\0'};
        Add(s);
    }

private:
    uint32_t pos_ = bootargs::kStringsOffset;
};

}  // namespace

extern "C" void OS_SetResetCodeNormal(void) { g_reset_letter = 'N'; }
extern "C" void OS_SetResetCodeB(uint8_t letter) { g_code_letter = letter; }
extern "C" void OS_SetRebootArg(uint32_t arg) { g_reboot_arg = arg; }
extern "C" void OS_SetRebootReasonM(void) { g_reason_m = true; }
// Only the count is zeroed; the strings and their pointers stay in the block.
extern "C" void OS_ClearBootArgWord(void) { WriteWord(bootargs::kCountOffset, 0); }

extern "C" void OS_Reboot(void) {
    HAL_PrepareShutdown();
    // The order sets the priority, since each call ends in the jump: a non-zero argument wins over
    // g_reason_m, and plain 'n' is what remains.
    if (g_reboot_arg != 0) OS_RebootToLoader('n', g_reboot_arg);
    if (g_reason_m) OS_RebootToLoader('m', 0);
    OS_RebootToLoader('n', 0);
}

extern "C" void OS_RebootNow(void) { OS_Reboot(); }

extern "C" void OS_RebootResetForTest(void) {
    g_reset_letter = 'E';
    g_code_letter = 'A';
    g_reboot_arg = 0;
    g_reason_m = false;
}

extern "C" uint32_t OS_RebootArgForTest(void) { return g_reboot_arg; }

extern "C" void OS_EnterHaltLoop(uint8_t flag) {
    if (flag != 0) HAL_RunBoardMonitorMode2();
    HAL_RunBoardMonitorMode1();
}

extern "C" void OS_RebootToLoader(uint8_t reason, uint32_t arg) {
    (void)HAL_DisableInterrupts();
    ArgWriter args;
    args.Add("VeroF");
    // Reason 'n' with the initial reset letter gives "nE~" for argument 2 and "nE-" for any other.
    const char code[4] = {static_cast<char>(reason), static_cast<char>(g_reset_letter),
                          arg == 2 ? '~' : '-', '\0'};
    args.Add(code);
    // Each branch adds two strings, so the list always has four entries, well below the limit of
    // ten.
    if (arg != 0) {
        args.AddChar(g_code_letter);
        static constexpr char kArgMark[] = {'!', '#', '%', '$'};
        if (arg >= 1 && arg <= 4) {
            // Argument 3 gives "C-%"; values above 4 carry no mark.
            const char c[4] = {'C', '-', kArgMark[arg - 1], '\0'};
            args.Add(c);
        } else {
            args.Add("C-");
        }
    } else if (reason == 'm') {
        args.Add("U");
        args.Add("F");
    } else {
        args.AddChar(g_code_letter);
        args.Add("L");
    }
    OS_JumpToEntry(leon2::kBootLoaderEntry);
}

extern "C" void OS_JumpToEntry(uint32_t address) {
    (void)HAL_DisableInterrupts();
    // Leaving for the boot loader (not a restart of this firmware): the flash
    // operations under way are completed first.
    if (address != leon2::kResetEntry) FLASH_WaitIdleRam();
    // Timers and interrupt sources are shut off before the jump, so nothing started here can
    // interrupt the code at the new entry.
    HAL_Write32(leon2::kTimer1Control, 0);
    HAL_Write32(leon2::kTimer2Control, 0);
    HAL_Write32(leon2::kIrqMask, 0);
    HAL_Write32(leon2::kWatchdog, kWatchdogReload);
    HAL_Write32(leon2::kCacheCtrl, kCacheFlushAll);
    while ((HAL_Read32(leon2::kCacheCtrl) & kCacheFlushPending) != 0) {
    }
    HAL_JumpTo(address);
}
