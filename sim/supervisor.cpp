/*
 * Runs a simulated radio as a series of child processes, one per boot, and decides after each
 * whether and how the next one starts. RAM lives in a file that is cleared once at power-on and
 * kept across restarts. A start through the boot loader first writes an argument block at the
 * beginning of that file, and after a reboot the reasons are read back from the same place. A
 * child reports its end twice, as a text line on a pipe and as its exit code, and the launcher
 * accepts it only when both agree. A stop signal sets a shared flag and is passed on to the
 * running child.
 */
#include "sim/supervisor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "sim/boot_loader.h"
#include "sim/gps.h"

namespace sim {
namespace {

// memcpy allows any alignment and uses the host's byte order. There is no bounds check: the caller
// must make sure that offset + 4 lies within the span.
uint32_t LoadU32(std::span<const uint8_t> bytes, uint32_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

void StoreU32(ArgBlockBytes& bytes, uint32_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// "16.384 s"
std::string FormatSeconds(uint64_t us) {
    // Cuts to whole milliseconds rather than rounding: 16384999 us gives "16.384 s".
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%llu.%03llu s", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000 / 1000));
    return buffer;
}

std::string Quoted(const std::vector<std::string>& strings) {
    std::string out;
    for (const auto& s : strings) {
        if (!out.empty()) out += ' ';
        out += '"' + s + '"';
    }
    // Only an empty list gives "none"; a list holding one empty string gives a pair of quotes.
    return out.empty() ? "none" : out;
}

const char* EndText(BootEnd end) {
    switch (end) {
        case BootEnd::kTimeLimit: return "virtual time limit";
        case BootEnd::kStopped: return "stopped on request";
        case BootEnd::kDeadlock: return "deadlock (every thread waits and nothing is due)";
        case BootEnd::kResetEntry: return "fatal stop, restart through the reset entry";
        case BootEnd::kBootLoader: return "reboot through the boot loader";
        case BootEnd::kWatchdog: return "watchdog reset";
        case BootEnd::kRunaway: return "runaway thread";
        case BootEnd::kCrashed: return "child crashed";
    }
    return "?";
}

std::string Hex(uint32_t v, int width = 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", width, v);
    return buffer;
}

// "0 1 3", or "none".
std::string DatabaseList(uint8_t mask, bool loaded) {
    std::string out;
    for (unsigned db = 0; db < 4; ++db) {
        // Skips the databases whose bit differs from the state asked for. With mask 0b1011, loaded
        // gives "0 1 3" and not loaded gives "2".
        if (((mask >> db) & 1) != (loaded ? 1 : 0)) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(db);
    }
    return out.empty() ? "none" : out;
}

// Ends a run whose boots stop at one place again and again.
void LogRepeatedStop(std::ostream& log, const std::vector<unsigned>& boots, const FatalStopSite& stop,
                     const std::string& data_dir, bool damaged_files) {
    std::string list;
    for (size_t i = 0; i < boots.size(); ++i) {
        // The last separator is " and ", the others are commas: "1, 2 and 3".
        if (i != 0) list += i + 1 == boots.size() ? " and " : ", ";
        list += std::to_string(boots[i]);
    }
    // The address was reported by the child but is looked up in the supervisor's own executable,
    // so the name fits only when both run the same binary. An empty name drops the " in ..." part.
    const std::string function = FunctionNameAt(stop.caller);
    log << "radio-sim: boots " << list << " stopped at the same place: fatal stop code " << Hex(stop.code)
        << ", info " << Hex(stop.info) << ", at " << Hex(stop.caller, 8)
        << (function.empty() ? "" : " in " + function) << "; the radio would restart without end" << std::endl;
    log << "radio-sim: configuration databases loaded: " << DatabaseList(stop.databases, true)
        << "; not loaded: " << DatabaseList(stop.databases, false) << std::endl;
    const std::string rewrite = "radio-sim --data " + data_dir +
                                " --codeplug FILE (tools/codeplug/default.cfg, or `codeplug default > FILE`)";
    // A damaged flash file is named, with its own remedy, as the run ends.
    if (damaged_files) return;
    // At least one of the four databases is missing, so rewriting them is the only advice given.
    // With all four loaded the cause may lie elsewhere on the flash, and a new data folder is
    // offered as well.
    if (stop.databases != 0b1111) {
        log << "radio-sim: to recover, rewrite the configuration databases: " << rewrite << std::endl;
    } else {
        log << "radio-sim: a fault that stays on the flash stops every start; to recover, rewrite the "
               "configuration databases ("
            << rewrite << ") or start on a new data folder" << std::endl;
    }
}

}  // namespace

// ---- fatal stops

std::string StopStatusLine(const FatalStopSite& stop) {
    char line[96];
    // The first three numbers are hexadecimal and the mask is decimal; ParseStopStatusLine
    // switches base at the same place, so the two must change together.
    std::snprintf(line, sizeof line, "STOP %X %X %X %u\n", stop.code, stop.info, stop.caller,
                  static_cast<unsigned>(stop.databases));
    return line;
}

// Accepts exactly the tag and four numbers, for example "STOP 1A 0 8001234 15", and gives nullopt
// for everything else, so ParseEndLine can try it on lines of another kind. The numbers are read
// into a wider type first, so that values beyond 32 bits are refused instead of cut, and the mask
// may only use its four low bits.
std::optional<FatalStopSite> ParseStopStatusLine(const std::string& line) {
    std::istringstream words(line);
    std::string tag, rest;
    unsigned long code = 0, info = 0, caller = 0, databases = 0;
    if (!(words >> tag >> std::hex >> code >> info >> caller >> std::dec >> databases) || tag != "STOP" ||
        (words >> rest) || code > UINT32_MAX || info > UINT32_MAX || caller > UINT32_MAX || databases > 15) {
        return std::nullopt;
    }
    return FatalStopSite{static_cast<uint32_t>(code), static_cast<uint32_t>(info), static_cast<uint32_t>(caller),
                         static_cast<uint8_t>(databases)};
}

// Walks the section headers of the running program's own ELF file to its symbol table and returns
// the first function whose range holds the address. The address is compared with the symbol values
// directly, without a load offset, so it must be an address as linked. A stripped program, an
// unreadable file or an address in no function gives an empty string.
std::string FunctionNameAt(uint64_t address) {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    const auto read_at = [&in](uint64_t offset, void* out, size_t bytes) {
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(static_cast<char*>(out), static_cast<std::streamsize>(bytes));
        // A file that did not open, a failed seek and a short read all end in a smaller gcount, so
        // this one test covers them.
        return static_cast<size_t>(in.gcount()) == bytes;
    };
    Elf64_Ehdr eh{};
    // The headers are read straight into the 64-bit structs, so the file's class and section
    // header size must match them before anything else is used.
    if (!read_at(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) {
        return "";
    }
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!read_at(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return "";
    for (const Elf64_Shdr& sh : sections) {
        // For a symbol table sh_link is the index of its string table; checking it here keeps the
        // later sections[sh.sh_link] in range.
        if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size()) continue;
        std::vector<Elf64_Sym> symbols(sh.sh_size / sizeof(Elf64_Sym));
        if (!read_at(sh.sh_offset, symbols.data(), symbols.size() * sizeof(Elf64_Sym))) continue;
        for (const Elf64_Sym& sym : symbols) {
            // Only functions defined in a section of this program: a linker may
            // leave an undefined (weak) function with a value of 0 and a size.
            if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF ||
                sym.st_shndx >= SHN_LORESERVE || sym.st_value == 0 || address < sym.st_value ||
                address >= sym.st_value + sym.st_size) {
                continue;
            }
            const Elf64_Shdr& strings = sections[sh.sh_link];
            if (sym.st_name >= strings.sh_size) return "";
            std::string name(256, '\0');
            // Reads at most 256 bytes and not past the end of the string table. The buffer is
            // zero-filled, so the strlen below finds the end of a short name, and a longer one is
            // cut to 256 characters.
            const size_t room = std::min<uint64_t>(name.size(), strings.sh_size - sym.st_name);
            if (!read_at(strings.sh_offset + sym.st_name, name.data(), room)) return "";
            name.resize(std::strlen(name.c_str()));
            int status = 0;
            // __cxa_demangle returns memory from malloc, hence std::free as the deleter. A name
            // that is not a mangled C++ name, such as a C function's, makes it fail and is
            // returned as it stands.
            std::unique_ptr<char, void (*)(void*)> demangled(
                abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
            return status == 0 && demangled ? std::string(demangled.get()) : name;
        }
    }
    return "";
}
// ---- argument block

ArgBlockBytes BuildArgBlock(const std::vector<std::string>& args) {
    // The block starts all zero, which also supplies the zero byte after each string. Pointers
    // stored in it are addresses in the radio's RAM, kRamBase plus the offset in the block, not
    // host addresses.
    ArgBlockBytes b{};
    StoreU32(b, kArgArrayPtr, kRamBase + kArgPointers);
    StoreU32(b, kArgStringsPtr, kRamBase + kArgPointers + 4 * (kMaxArgs + 1));
    uint32_t count = 0;
    uint32_t at = kArgStrings;
    for (const auto& s : args) {
        // Stops at the first argument that does not fit rather than skipping it, so the stored
        // ones are always an unbroken leading part of the list. at + s.size() is where the
        // terminating zero goes, so it has to lie below kArgAreaEnd. A string with a zero inside
        // would be read back shortened, so it ends the list too.
        if (count == kMaxArgs || s.find('\0') != std::string::npos || at + s.size() >= kArgAreaEnd) {
            break;
        }
        std::memcpy(b.data() + at, s.data(), s.size());
        StoreU32(b, kArgPointers + 4 * count, kRamBase + at);
        at += static_cast<uint32_t>(s.size()) + 1;
        ++count;
    }
    // Written last, with the number of arguments actually stored, which may be less than
    // args.size().
    StoreU32(b, kArgCount, count);
    return b;
}

// Reads a block that the radio's program may have written, so the count is capped at kMaxArgs and
// each pointer is checked before use. A bad entry becomes "<bad>" instead of being left out, which
// keeps the positions LoaderLetter relies on. A span shorter than a block gives an empty list.
std::vector<std::string> ParseArgBlock(std::span<const uint8_t> block) {
    std::vector<std::string> out;
    if (block.size() < kArgBlockBytes) {
        return out;
    }
    uint32_t count = LoadU32(block, kArgCount);
    if (count > kMaxArgs) {
        count = kMaxArgs;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = LoadU32(block, kArgPointers + 4 * i);
        // The pointer must fall in the string part of the block; this also keeps the subtraction
        // of kRamBase below from wrapping.
        if (p < kRamBase + kArgStrings || p >= kRamBase + kArgBlockBytes) {
            out.emplace_back("<bad>");
            continue;
        }
        const uint32_t start = p - kRamBase;
        uint32_t end = start;
        while (end < kArgBlockBytes && block[end] != 0) {
            ++end;
        }
        // No zero byte was found before the end of the block, so the string has no known end.
        if (end == kArgBlockBytes) {
            out.emplace_back("<bad>");
            continue;
        }
        out.emplace_back(reinterpret_cast<const char*>(block.data() + start), end - start);
    }
    return out;
}

std::string RamFilePath(const std::string& data_dir) {
    return (std::filesystem::path(data_dir) / kRamFileName).string();
}

bool PowerOnRam(const std::string& data_dir, std::string& error) {
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(data_dir, ec);
    if (ec) {
        error = "cannot create " + data_dir + ": " + ec.message();
        return false;
    }
    const std::string path = RamFilePath(data_dir);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = Errno("cannot open " + path);
        return false;
    }
    // Dropping the contents and extending again gives all-zero (sparse) RAM.
    const bool ok = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(kRamBytes)) == 0;
    if (!ok) {
        // The message is built before the close, which could change errno.
        error = Errno("cannot clear " + path);
    }
    ::close(fd);
    return ok;
}

namespace {

// RADIO_SIM_TEAR_SEED (a test setting, like --power-cut-at): a number mixed
// into the seed of a tear at power-on, so that a power-cut sweep can try
// other torn-bit patterns of the same cut; unset or 0, the image alone
// decides.
uint64_t TearSalt() {
    const char* s = std::getenv("RADIO_SIM_TEAR_SEED");
    // Base 0 takes decimal, 0x hexadecimal and octal with a leading 0. Text that is no number
    // gives 0, the same as leaving the variable unset.
    return s == nullptr ? 0 : std::strtoull(s, nullptr, 0);
}

}  // namespace

// Settles what a power loss left in the NOR image, then goes on to the serial flash. RunBoots
// powers on only the RAM, so this is a separate step for the caller.
bool PowerOnFlash(const std::string& data_dir, std::ostream& log, std::string& error) {
    const std::string path = (std::filesystem::path(data_dir) / kNorFileName).string();
    std::error_code ec;
    // A missing image is no error, and the serial flash still gets its turn.
    if (!std::filesystem::exists(path, ec)) return PowerOnSerialFlash(data_dir, log, error);
    plat::NorFlash nor{plat::NorFlash::NoStore{}};
    if (!nor.OpenImage(path)) {
        error = "cannot open " + path;
        return false;
    }
    // A bad trailer is only logged; the power-on carries on and can still succeed.
    if (!nor.trailer_fault().empty()) {
        log << "power-on: NOR flash: impossible device state (" << nor.trailer_fault() << "): reset" << std::endl;
    }
    for (const std::string& op : nor.PowerOnAfterCut(TearSalt())) {
        log << "power-on: NOR flash: " << op << " cut short by the power loss" << std::endl;
    }
    return PowerOnSerialFlash(data_dir, log, error);
}

bool PowerOnSerialFlash(const std::string& data_dir, std::ostream& log, std::string& error) {
    const std::string path = (std::filesystem::path(data_dir) / kSerialFlashFileName).string();
    std::error_code ec;
    // With no image there is no interrupted operation to settle, so this counts as success.
    if (!std::filesystem::exists(path, ec)) return true;
    plat::SerialFlash sflash{plat::SerialFlash::NoStore{}};
    if (!sflash.OpenImage(path)) {
        error = "cannot open " + path;
        return false;
    }
    if (!sflash.trailer_fault().empty()) {
        log << "power-on: serial flash: impossible device state (" << sflash.trailer_fault() << "): reset"
            << std::endl;
    }
    for (const std::string& op : sflash.PowerOnAfterCut(TearSalt())) {
        log << "power-on: serial flash: " << op << " cut short by the power loss" << std::endl;
    }
    return true;
}

bool ReadArgBlockFile(const std::string& ram_path, ArgBlockBytes& out, std::string& error) {
    const int fd = ::open(ram_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Errno("cannot open " + ram_path);
        return false;
    }
    // File offset 0 corresponds to kRamBase, where the argument block begins. Anything less than a
    // whole block is an error, so out is meaningful only on true.
    const ssize_t n = ::pread(fd, out.data(), out.size(), 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(out.size())) {
        error = n < 0 ? Errno("cannot read " + ram_path) : "short RAM file " + ram_path;
        return false;
    }
    return true;
}

bool WriteArgBlockFile(const std::string& ram_path, const ArgBlockBytes& block, std::string& error) {
    // Opened without O_CREAT or O_TRUNC: PowerOnRam must have created the file, and the RAM behind
    // the block keeps its contents for the next boot.
    const int fd = ::open(ram_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Errno("cannot open " + ram_path);
        return false;
    }
    const ssize_t n = ::pwrite(fd, block.data(), block.size(), 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(block.size())) {
        error = n < 0 ? Errno("cannot write " + ram_path) : "short write to " + ram_path;
        return false;
    }
    return true;
}

// ---- loader policy

bool IsWarmLetter(char c) {
    return c == 'S' || c == 'm' || c == 'n' || c == 'q';
}

// A fixed letter in the policy wins over whatever the radio left. Otherwise {"VeroF", "m12"} gives
// 'm', while {"VeroF", "x"}, a list of one string or an empty list gives 'S'.
char LoaderLetter(const LoaderPolicy& policy, const std::vector<std::string>& reasons) {
    if (policy.letter == LoaderPolicy::Letter::kFixed) {
        return policy.fixed_letter;
    }
    // A reboot block: "VeroF", then the reason letter leading the second string.
    if (reasons.size() >= 2 && reasons[0] == "VeroF" && !reasons[1].empty() && IsWarmLetter(reasons[1][0])) {
        return reasons[1][0];
    }
    return 'S';
}

// The loader's eight arguments in their fixed order. The braces around '-' and the code build a
// string of two characters; with parentheses '-' would be taken as a repeat count.
std::vector<std::string> LoaderArguments(const LoaderPolicy& policy, char letter) {
    return {policy.first, std::string(1, letter), policy.flags, policy.fourth, std::string{'-', policy.code},
            "-", "-", policy.marks};
}

// ---- boot ends

const char* BootEndName(BootEnd end) {
    // These words are also what the child's END line carries, since BootEndFromName compares
    // against them.
    switch (end) {
        case BootEnd::kTimeLimit: return "time-limit";
        case BootEnd::kStopped: return "stopped";
        case BootEnd::kDeadlock: return "deadlock";
        case BootEnd::kResetEntry: return "reset-entry";
        case BootEnd::kBootLoader: return "boot-loader";
        case BootEnd::kWatchdog: return "watchdog";
        case BootEnd::kRunaway: return "runaway";
        case BootEnd::kCrashed: return "crashed";
    }
    return "?";
}

// The inverse of BootEndName, except that "crashed" is left out: that verdict belongs to the
// supervisor, and a child claiming it is treated as having sent no valid end.
std::optional<BootEnd> BootEndFromName(std::string_view name) {
    for (BootEnd e : {BootEnd::kTimeLimit, BootEnd::kStopped, BootEnd::kDeadlock, BootEnd::kResetEntry,
                      BootEnd::kBootLoader, BootEnd::kWatchdog, BootEnd::kRunaway}) {
        if (name == BootEndName(e)) return e;
    }
    return std::nullopt;
}

// The exit code LaunchBootChild expects beside each reported end. A time limit and a requested
// stop share one code, so only the END line tells them apart. The -1 for a crash can match no real
// exit status, which is never negative.
int ChildExitCode(BootEnd end) {
    switch (end) {
        case BootEnd::kTimeLimit:
        case BootEnd::kStopped: return kChildExitClean;
        case BootEnd::kResetEntry: return kChildExitResetEntry;
        case BootEnd::kBootLoader: return kChildExitBootLoader;
        case BootEnd::kWatchdog: return kChildExitWatchdog;
        case BootEnd::kDeadlock: return kChildExitDeadlock;
        case BootEnd::kRunaway: return kChildExitRunaway;
        case BootEnd::kCrashed: return -1;
    }
    return -1;
}

// ---- the run

namespace {
int RunBoots(const SupervisorConfig& config, const Launcher& launch, std::ostream& log);
}  // namespace

int RunSupervisor(const SupervisorConfig& config, const Launcher& launch, std::ostream& log) {
    const int code = RunBoots(config, launch, log);
    if (code != 0) {
        // Named after everything else, so the remedy stands at the end of the log, and only when
        // the run failed.
        for (const DamagedFile& file : config.damaged) {
            log << DamagedFileLine(file) << std::endl << DamagedFileRemedy(file) << std::endl;
        }
    }
    return code;
}

namespace {
int RunBoots(const SupervisorConfig& config, const Launcher& launch, std::ostream& log) {
    const RunOptions& run = config.run;
    // The flag may be absent. It is read afresh on each call because a signal handler can set it
    // between boots.
    const auto stop_requested = [&] { return config.stop != nullptr && *config.stop != 0; };
    std::string error;

    // The only place in the run that clears RAM; every later start finds what the previous boot
    // left there.
    if (!PowerOnRam(run.data_dir, error)) {
        log << "radio-sim: " << error << std::endl;
        return 1;
    }
    if (!run.trace_file.empty()) {
        // Emptied once for the whole run, not per boot; a path that cannot be created ends the run
        // before the first boot.
        std::FILE* f = std::fopen(run.trace_file.c_str(), "w");
        if (f == nullptr) {
            log << "radio-sim: " << Errno("cannot create " + run.trace_file) << std::endl;
            return 1;
        }
        std::fclose(f);
    }
    const std::string ram = RamFilePath(run.data_dir);

    BootRequest request;
    request.child.data_dir = run.data_dir;
    request.child.fast = run.fast;
    request.child.ratio = run.ratio;
    request.child.trace_file = run.trace_file;
    request.child.display_file = run.display_file;
    for (unsigned p = 0; p < 3; ++p) request.child.serial_fd[p] = run.serial_fd[p];
    request.child.keys_fd = run.keys_fd;
    request.child.key_script = run.key_script;
    request.child.air_file = run.air_file;
    request.child.otap_server = run.otap_server;
    request.child.bt_peers = run.bt_peers;
    request.child.bt_peer_fds = run.bt_peer_fds;
    request.child.bt_controller = run.bt_controller;
    // Other kinds of GPS source are not passed on; the child's option then keeps its default.
    if (IsGpsModelSource(run.gps)) request.child.gps = run.gps;
    request.start = BootStart::kPowerOn;
    // The first boot uses this letter whatever the policy says, since LoaderLetter is asked only
    // after a boot has ended.
    request.letter = 'H';
    uint64_t used_us = 0;
    std::string start_text = "power-on";
    std::vector<unsigned> stop_row;  // boots whose fatal stops were at one place, in a row
    FatalStopSite row_stop;

    for (unsigned boot = 1;; ++boot) {
        if (stop_requested()) {
            log << "radio-sim: stopped after " << boot - 1 << " boots" << std::endl;
            return 0;
        }
        // A start through the reset entry bypasses the loader, so the argument block in RAM stays
        // as the stopped boot left it.
        if (request.start != BootStart::kResetEntry) {
            // The boot loader: the bank marker rules, then its argument block.
            if (!ApplyBootLoaderRules(run.data_dir, log, error)) {
                log << "radio-sim: " << error << std::endl;
                return 1;
            }
            const ArgBlockBytes block = BuildArgBlock(LoaderArguments(config.policy, request.letter));
            if (!WriteArgBlockFile(ram, block, error)) {
                log << "radio-sim: " << error << std::endl;
                return 1;
            }
            start_text += std::string(", boot loader code '") + request.letter + "'";
        }
        request.child.boot_index = boot;
        // Read again for each boot, and after the bank marker rules above have been applied.
        request.child.boot_bank = ReadBootBank(run.data_dir);
        request.child.air_offset_us = used_us;  // air time runs on across boots
        // The time left for this boot: with a limit of 60 s and 16.384 s used, 43.616 s. It cannot
        // wrap, because the check at the end of the loop leaves as soon as used_us reaches the
        // limit. UINT64_MAX means no limit.
        request.child.until_us = run.seconds_us == UINT64_MAX ? UINT64_MAX : run.seconds_us - used_us;
        log << "boot " << boot << ": " << start_text << std::endl;

        const BootResult result = launch(request);

        if (result.end == BootEnd::kCrashed) {
            log << "boot " << boot << " ended: " << EndText(result.end)
                << (result.detail.empty() ? "" : " (" + result.detail + ")") << std::endl;
            log << "radio-sim: boot " << boot << " failed" << std::endl;
            return 1;
        }
        // Stays at UINT64_MAX instead of wrapping to a small number, which would give the run time
        // back.
        used_us = result.virtual_us > UINT64_MAX - used_us ? UINT64_MAX : used_us + result.virtual_us;

        std::vector<std::string> reasons;
        if (result.end == BootEnd::kBootLoader) {
            // The reasons have to be fetched now: the next pass writes the loader's own block over
            // them.
            ArgBlockBytes block{};
            if (!ReadArgBlockFile(ram, block, error)) {
                log << "radio-sim: " << error << std::endl;
                return 1;
            }
            reasons = ParseArgBlock(block);
        }
        log << "boot " << boot << " ended: " << EndText(result.end) << " at " << FormatSeconds(result.virtual_us);
        if (result.end == BootEnd::kBootLoader) {
            log << ", reasons " << Quoted(reasons);
        }
        log << std::endl;

        if (result.end == BootEnd::kResetEntry) {
            // Two stops count as the same place when code and caller agree; info may differ. Stops
            // at A, A, B leave a row holding only the third boot. A reset entry without stop
            // details empties the row, while reboots and watchdog resets in between leave it
            // alone.
            const bool same = result.stop && !stop_row.empty() && result.stop->code == row_stop.code &&
                              result.stop->caller == row_stop.caller;
            if (!same) stop_row.clear();
            if (result.stop) {
                stop_row.push_back(boot);
                row_stop = *result.stop;
            }
            if (stop_row.size() >= kRepeatedStopLimit) {
                LogRepeatedStop(log, stop_row, row_stop, run.data_dir, !config.damaged.empty());
                return 1;
            }
        } else if (result.end != BootEnd::kBootLoader && result.end != BootEnd::kWatchdog) {
            stop_row.clear();
        }

        switch (result.end) {
            case BootEnd::kDeadlock:
            case BootEnd::kRunaway:
            case BootEnd::kCrashed:
                log << "radio-sim: boot " << boot << " failed" << std::endl;
                return 1;
            case BootEnd::kTimeLimit:
            case BootEnd::kStopped:
                log << "radio-sim: run ended after " << boot << " boots" << std::endl;
                return 0;
            case BootEnd::kResetEntry:
                request.start = BootStart::kResetEntry;
                // Not used: a reset entry writes no loader block.
                request.letter = 0;
                start_text = "reset entry after a fatal stop, RAM kept";
                break;
            case BootEnd::kBootLoader:
                request.start = BootStart::kBootLoader;
                // reasons was read from RAM above, before the next block replaces it.
                request.letter = LoaderLetter(config.policy, reasons);
                start_text = "restart after a reboot";
                break;
            case BootEnd::kWatchdog:
                request.start = BootStart::kBootLoader;
                // No reasons are read after a watchdog reset, so the empty list gives the policy's
                // fixed letter or 'S'.
                request.letter = LoaderLetter(config.policy, {});
                start_text = "restart after a watchdog reset";
                break;
        }
        // Tested after the switch, so a last permitted boot that fails still returns 1. A limit of
        // 0 means no limit.
        if (run.boots != 0 && boot >= run.boots) {
            log << "radio-sim: stopped after " << boot << " boots" << std::endl;
            return 0;
        }
        if (run.seconds_us != UINT64_MAX && used_us >= run.seconds_us) {
            log << "radio-sim: virtual time used up after " << boot << " boots" << std::endl;
            return 0;
        }
    }
}
}  // namespace

// ---- the real launcher

namespace {

// sig_atomic_t and volatile, because the signal handler shares both variables with the normal
// flow.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_child = 0;  // pid of the running boot child, 0 = none

void OnStopSignal(int) {
    g_stop = 1;
    // One copy, so the test and the kill use the same value. The test matters: kill with pid 0
    // would signal the supervisor's whole process group.
    const pid_t child = g_child;
    if (child > 0) {
        ::kill(child, SIGINT);
    }
}

// The last "END <reason> <us>" line of the status text, and its first STOP
// line.
bool ParseEndLine(const std::string& text, BootEnd& end, uint64_t& us, std::optional<FatalStopSite>& stop) {
    std::istringstream in(text);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        // Keeps the first stop that parses, while for END lines below a later one replaces an
        // earlier one.
        if (!stop) stop = ParseStopStatusLine(line);
        std::istringstream words(line);
        std::string tag, reason;
        unsigned long long value = 0;
        std::string rest;
        // Exactly three words are required. Other lines are passed over, and end and us stay
        // untouched when no line fits.
        if (!(words >> tag >> reason >> value) || tag != "END" || (words >> rest)) {
            continue;
        }
        const auto e = BootEndFromName(reason);
        if (!e) {
            continue;
        }
        end = *e;
        us = value;
        found = true;
    }
    return found;
}

}  // namespace

// The handler only sets the flag and signals the child; RunBoots acts on the flag between boots,
// given the returned pointer as config.stop.
const volatile std::sig_atomic_t* InstallStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: waits return EINTR and look again
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    return &g_stop;
}

// Starts one boot as a child process, collects its status text until the pipe closes, reaps it and
// checks the two reports against each other. The returns on failure carry a detail text and leave
// result.end at its default.
BootResult LaunchBootChild(const BootRequest& request, const std::string& exe) {
    BootResult result;
    int fds[2];
    // Both ends close on exec by default, so that no other program started from here inherits
    // them; the child lifts this for the write end alone.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.detail = Errno("pipe");
        return result;
    }
    BootChildOptions child = request.child;
    child.status_fd = fds[1];
    std::vector<std::string> args = BootChildArguments(child);
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so exe is inserted first and args must not
    // change until the exec.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A stop signal arriving around the fork is held until the child's pid is
    // known, so that it is passed on rather than taken by the child's copy of
    // our handler before the exec.
    sigset_t stop_signals;
    sigset_t old_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stop_signals, &old_mask);

    // Puts out text still buffered here before the child starts writing to the same outputs.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        // The status pipe's write end stays open across exec; the read end closes.
        ::fcntl(fds[1], F_SETFD, 0);
        ::execv(exe.c_str(), argv.data());
        // Reached only when execv fails. write and _exit avoid the stdio buffers and exit handlers
        // copied from the parent, which then sees exit code 127 without a status line.
        static const char msg[] = "radio-sim: cannot start the boot child\n";
        [[maybe_unused]] auto n = ::write(STDERR_FILENO, msg, sizeof msg - 1);
        ::_exit(127);
    }
    if (pid < 0) {
        result.detail = Errno("fork");
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    // Set while the stop signals are still blocked, so a handler run by the unblocking below
    // already finds the pid.
    g_child = pid;
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    // Covers a stop that arrived before the signals were blocked, when the handler had no child to
    // pass it to.
    if (g_stop) {
        ::kill(pid, SIGINT);
    }
    ::close(fds[1]);

    std::string status;
    char buffer[256];
    // Reads until end of file, which comes only when no write end is open any more; that is why
    // the parent closes its own copy first. Draining the pipe before waitpid keeps a child with
    // much to report from blocking on a full pipe. A read broken off by a signal is tried again.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            status.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);

    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be given to another process, which the handler must not signal.
    g_child = 0;

    if (WIFSIGNALED(wstatus)) {
        const int sig = WTERMSIG(wstatus);
        // A SIGINT death counts as a requested stop only when this process was asked to stop;
        // otherwise it is reported like other fatal signals.
        if (sig == SIGINT && g_stop) {
            // Interrupted before the child could take the signal itself.
            result.end = BootEnd::kStopped;
            return result;
        }
        result.detail = "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
        return result;
    }
    const int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    BootEnd end = BootEnd::kCrashed;
    uint64_t us = 0;
    std::optional<FatalStopSite> stop;
    if (!ParseEndLine(status, end, us, stop)) {
        result.detail = "exit code " + std::to_string(code) + " without a status line";
        return result;
    }
    // A child that wrote its END line but then failed on the way out shows a different exit code,
    // and its report is refused.
    if (ChildExitCode(end) != code) {
        result.detail = "exit code " + std::to_string(code) + " does not match its status \"" +
                        BootEndName(end) + "\"";
        return result;
    }
    result.end = end;
    result.virtual_us = us;
    // Stop details are kept only for the end they belong to; a STOP line before another kind of
    // end is dropped.
    if (end == BootEnd::kResetEntry) result.stop = stop;
    return result;
}

}  // namespace sim
