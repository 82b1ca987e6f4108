// Model of the board's parallel NOR flash: 4 MiB of 16-bit words on the
// LEON2 PROM bus, mapped at CPU address 0x00000000 (the device offset of a
// byte is also its CPU address; the window is 0x00000000..0x003FFFFF).
//
// Block layout: eight 8 KiB parameter blocks at 0x000000..0x00FFFF, then
// sixty-three 64 KiB blocks up to 0x3FFFFF.
//
// The device is big-endian on the bus: the word at an even address a holds
// byte a in bits 15..8 and byte a + 1 in bits 7..0. A 32-bit read returns the
// word at a in bits 31..16 and the word at a + 2 in bits 15..0.
//
// Command set (16-bit writes to an address inside the block concerned):
//   0x50 clear status            0x70 read status       0xFF/0xFFFF read array
//   0x90 read identifier space   0x60,0xD0 unlock block 0x60,0x01 lock block
//   0x20,0xD0 erase block        0x10,data program word 0xC0,data program a
//   0xB0 suspend                 0xD0 resume            protection word
// Status bits: 7 ready, 6 erase suspended, 5 erase error, 4 program error,
// 3 supply-voltage error, 2 program suspended, 1 block locked. Errors stay
// until 0x50. A bad second cycle sets bits 4 and 5.
//
// While an operation runs every read returns the status (bit 7 clear) and
// only 0x70 and 0xB0 are taken; other writes are ignored. Programming only
// clears bits (new = old AND data). An erase can be suspended and a program
// run inside the suspension (not into the erasing block, which reads its old
// contents meanwhile); that program can be suspended in turn. 0xD0 resumes
// the innermost suspended operation. A suspend takes effect after a short
// latency; an operation whose busy time ends first just completes.
//
// Identifier space (after 0x90), by byte address: 0x000 manufacturer code,
// 0x002 device code, block base + 4 the block's lock state (bit 0), and the
// protection register at 0x100..0x119: 0x100 lock word (bit 0 locks the
// factory words, bit 1 the user words), 0x102..0x109 factory unique id,
// 0x10A..0x119 user one-time-programmable words. 0xC0 programs a word of
// the protection register (AND) unless its lock bit is 0.
//
// Every block is locked at power-on. A warm reset (a software restart of the
// processor) does not touch the device: a running operation keeps running
// and a suspended one stays suspended. So does a new process opening the
// image file (the next boot of one radio-sim run); a power-on after the
// supply was off (PowerOnAfterCut, a new start of radio-sim) ends the
// operations in flight torn.
//
// Busy times are virtual time (counts of the 1.024 MHz time base). Status
// reads advance virtual time by one count each (ReadAdvancesTime).
//
// Image file layout (DATA/nor.bin of radio-sim): bytes 0..0x3FFFFF are the
// array in bus byte order; 4096 bytes follow with the device's other state,
// little-endian: "NORSTATE" magic, u32 format 1, then the protection register
// as 26 bytes in bus byte order (device bytes 0x100..0x119) at trailer offset
// 16, then the running and suspended operations (see SaveOps in the source).
// A new image file is erased (all 0xFF, protection register included).
// Operation records that no device could have written (an unknown kind, a
// busy time longer than the operation takes, ...) are dropped on open
// (trailer_fault says what was found).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flash_image.h"
#include "plat/board.h"

namespace plat {

// One program/erase operation the device started (test log).
struct NorOpRecord {
    char kind;         // 'P' word program, 'E' block erase, 'O' protection word program
    uint32_t address;  // word address, or the block base
    uint16_t data;
    bool operator==(const NorOpRecord&) const = default;
};

struct NorTiming {
    uint64_t program_word = 20;         // ~20 us
    uint64_t program_otp = 40;
    uint64_t erase_small = 400 * 1024;  // 8 KiB block: 400 ms
    uint64_t erase_large = 800 * 1024;  // 64 KiB block: 800 ms
    uint64_t suspend_latency = 25;
};

class NorFlash final : public Device {
public:
    static constexpr uint32_t kBase = 0x00000000;
    static constexpr uint32_t kSize = 0x00400000;
    static constexpr uint32_t kWords = kSize / 2;
    static constexpr uint32_t kBlocks = 71;
    static constexpr uint32_t kTrailerBytes = 4096;
    static constexpr uint32_t kImageBytes = kSize + kTrailerBytes;
    static constexpr uint32_t kProtectionBase = 0x100;  // byte address in the identifier space
    static constexpr uint32_t kProtectionWords = 13;    // 0x100..0x119
    static constexpr uint16_t kManufacturer = 0x0089;
    static constexpr uint16_t kDeviceCode = 0x8817;

    NorFlash();
    // Without a backing store yet: OpenImage comes next.
    struct NoStore {};
    explicit NorFlash(NoStore);
    ~NorFlash() override;
    NorFlash(const NorFlash&) = delete;
    NorFlash& operator=(const NorFlash&) = delete;

    // Backing store: an image file mapped shared (created erased when
    // missing or short), or process memory (erased).
    bool OpenImage(const std::string& path);
    void UseMemoryImage();
    // What was impossible in the image's operation records at the last
    // OpenImage (they were reset to no operation), or "" when they were sound.
    const std::string& trailer_fault() const { return trailer_fault_; }

    // Bus side.
    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    bool ReadAdvancesTime(uint32_t address) const override;
    // While a program runs, its status reads busy until it completes (or a
    // suspension takes effect); a loop that re-reads it at a fixed step
    // passes the reads that would have answered busy in one go.
    uint64_t ReadSteadyUntil(uint32_t address) const override;
    uint64_t ReadPollStep(uint32_t address) const override;

    // Board events. A warm reset keeps the device as it is (operations keep
    // running or stay suspended); busy times continue from the next access.
    // Power-on after a cut: array mode, all blocks locked, no operation,
    // status cleared.
    void WarmReset();
    void PowerOn();
    // Power-on after the supply was off with the device as the image holds
    // it: each operation in flight (running or suspended) ends torn as a
    // power cut during it tears it (see ArmPowerCutAfterOps), with the random
    // source seeded from a hash of the whole image, so that the same image
    // always tears the same way; then as PowerOn. Returns one line per torn
    // operation ("program of word 0x012344", "erase of block 0x020000").
    // A non-zero `salt` is mixed into the seed: another tear of the same image.
    std::vector<std::string> PowerOnAfterCut(uint64_t salt = 0);
    bool powered() const { return powered_; }

    // Timing and the clock (default: the kernel's virtual time).
    void SetTiming(const NorTiming& t) { timing_ = t; }
    const NorTiming& timing() const { return timing_; }
    void SetClock(std::function<uint64_t()> clock) { clock_ = std::move(clock); }

    // ---- test hooks
    // Direct array access (no commands, no counters).
    uint16_t PeekWord(uint32_t address) const;
    void PokeWord(uint32_t address, uint16_t value);
    uint8_t PeekByte(uint32_t address) const;
    void PokeBytes(uint32_t address, const void* src, uint32_t count);
    void FillErased();
    // Protection register words (device byte address 0x100..0x119), raw.
    uint16_t PeekProtection(uint32_t address) const;
    void PokeProtection(uint32_t address, uint16_t value);
    // Flip one bit of the array (a disturbed cell).
    void FlipBit(uint32_t address, unsigned bit);
    // The next program/erase operations end with these status bits set and
    // no change to the array; 'skip' operations run normally first.
    void ForceErrorBits(uint16_t bits, unsigned skip = 0);
    // Power cut: during the program/erase operation that starts after 'ops'
    // further operations have started, or during the first one touching
    // 'address' (the word, or the block for an erase). A torn program clears
    // a random subset of the bits it would clear; a torn erase leaves the
    // block erased up to a random word, a band of random words, then the old
    // contents. An erase suspended under the cut program is torn as well. The
    // device then stays dead (reads 0xFFFF, writes ignored)
    // until PowerOn; the handler runs at the cut (default: plat::RequestStop).
    void ArmPowerCutAfterOps(unsigned ops);
    void ArmPowerCutAtAddress(uint32_t address);
    void DisarmPowerCut();
    void SetPowerCutHandler(std::function<void()> handler) { on_cut_ = std::move(handler); }
    bool power_cut_happened() const { return cut_happened_; }
    void SetSeed(uint64_t seed) { rng_ = seed ? seed : 1; }
    // Per-block counters (block index 0..70) since the last ResetCounters.
    uint32_t EraseCount(uint32_t block) const { return erase_count_.at(block); }
    uint32_t ProgramCount(uint32_t block) const { return program_count_.at(block); }
    uint32_t OperationsStarted() const { return ops_started_; }
    void ResetCounters();
    // Appends every started operation to 'log' (null: no log).
    void SetOperationLog(std::vector<NorOpRecord>* log) { op_log_ = log; }
    // Device state.
    uint16_t Status();
    bool Busy();
    bool EraseSuspended();
    bool ProgramSuspended();
    bool BlockLocked(uint32_t block) const { return locked_.at(block); }
    // Block index of a device address and a block's base and size.
    static uint32_t BlockOf(uint32_t address);
    static uint32_t BlockBase(uint32_t block);
    static uint32_t BlockSize(uint32_t block);

private:
    enum class Mode : uint8_t { kArray, kStatus, kId };
    enum class Setup : uint8_t { kNone, kLock, kErase, kProgram, kOtp };
    enum class OpKind : uint8_t { kNone = 0, kProgram = 1, kErase = 2, kOtp = 3 };
    enum class OpState : uint8_t { kIdle = 0, kRunning = 1, kSuspended = 2 };

    struct Op {
        OpKind kind = OpKind::kNone;
        OpState state = OpState::kIdle;
        uint32_t address = 0;       // word's byte address, or block base
        uint16_t data = 0;
        uint64_t deadline = 0;      // while running
        uint64_t remaining = 0;     // while suspended, or before a rebase
        uint64_t suspend_at = 0;    // a pending suspend takes effect here
        bool suspend_pending = false;
        uint16_t forced_error = 0;  // status bits applied at completion
    };

    uint64_t ClockNow() const;
    void Update();
    void Rebase();
    void Complete(Op& op);
    void StartOp(OpKind kind, uint32_t address, uint16_t data);
    void Tear(const Op& op);
    std::vector<std::string> TearInFlight();
    void Cut();
    uint16_t StatusNow() const;
    Op* Running();
    uint16_t ReadWordAt(uint32_t address);
    uint16_t IdWord(uint32_t address) const;
    void Command(uint32_t address, uint16_t value);
    uint64_t NextRandom();
    uint16_t Word(uint32_t word_index) const;
    void SetWord(uint32_t word_index, uint16_t value);
    void SaveOps();
    std::string LoadOps();

    FlashImage image_;
    uint8_t* mem_ = nullptr;  // image_.data(), kImageBytes: array then trailer

    NorTiming timing_;
    std::function<uint64_t()> clock_;
    Mode mode_ = Mode::kArray;
    Setup setup_ = Setup::kNone;
    uint16_t errors_ = 0;
    Op erase_;    // an erase (running or suspended)
    Op program_;  // a program or protection program (running or suspended)
    std::array<bool, kBlocks> locked_{};
    bool rebase_pending_ = false;
    uint64_t last_now_ = 0;
    bool powered_ = true;
    // The times of the last two reads while a program ran, with no write
    // since (a polling loop's step is their distance).
    uint64_t poll_reads_[2] = {0, 0};
    unsigned poll_read_count_ = 0;
    // The step of a polling loop that reads next at 'next_read', or 0.
    uint64_t PollStep(uint64_t next_read) const;
    std::string trailer_fault_;

    // test hooks
    uint16_t forced_bits_ = 0;
    unsigned forced_skip_ = 0;
    bool forced_armed_ = false;
    bool cut_after_armed_ = false;
    unsigned cut_after_ = 0;
    bool cut_at_armed_ = false;
    uint32_t cut_at_ = 0;
    bool cut_happened_ = false;
    std::function<void()> on_cut_;
    uint64_t rng_ = 0x9E3779B97F4A7C15ull;
    std::array<uint32_t, kBlocks> erase_count_{};
    std::array<uint32_t, kBlocks> program_count_{};
    uint32_t ops_started_ = 0;
    std::vector<NorOpRecord>* op_log_ = nullptr;
};

// The board's NOR flash on the bus at 0x00000000, backed by an image file
// (radio-sim: <data folder>/nor.bin) or by process memory (tests). Each call
// replaces the previous device. Returns null when the file cannot be used.
NorFlash* MapNorFlashImage(const char* path);
NorFlash* MapNorFlashMemory();
void UnmapNorFlash();
// The mapped device, or null.
NorFlash* MappedNorFlash();

// Called in every device of this process as a program or erase operation
// starts, after the image records it as running (null: none). radio-sim's
// power-cut test option ends the process here.
void SetNorOperationStartHook(std::function<void(const NorOpRecord&)> hook);

}  // namespace plat

// Called by the flash driver's start-up: maps an erased in-memory device when
// none is mapped. Programs linking the model also get that device at start.
extern "C" void PLAT_NorFlashBoardSetUp(void);
