// Model of the board's SPI serial flash and the one-register SPI master in
// front of it at 0x80000200.
//
// Master register (32 bits):
//   write 0x100 | b  queue byte b for transmission (selects the chip when it
//                    is the first byte of a transfer)
//   write 0x200      reception: from now on each received byte that is read
//                    clocks one dummy byte out, so the bytes in flight stay
//                    as many, until 0 is written
//   write 0          end of the transfer: only the bytes in flight complete,
//                    then the chip is deselected and the command takes effect
//   read             bit 8 set when a received byte is there, bits 0-7 that
//                    byte; a read with bit 8 set consumes it
// Every transmitted byte yields one received byte; bytes move at once (the
// master holds at most kMaxInFlight of them: more is a protocol fault, as is
// a new transfer that starts while bytes of the last one wait unread).
//
// Device: 3-byte addresses, 256-byte pages, 64 KiB sectors. Commands: 0x03
// read, 0x02 page program (the address wraps inside its page), 0xD8 sector
// erase, 0x06 write enable (whatever padding follows it), 0x04 write
// disable, 0x05 read status (repeated for every byte clocked after it), 0x01
// write status (the first byte after the command), 0x5A read SFDP (3-byte
// address, one dummy byte). Status: bit 0 busy, bit 1 write-enable latch,
// bits 2-4 block protect, bit 7 status-register protect; bits 2-7 are kept
// across power cycles. Block protect n (1..6) guards the top size >> (7 - n)
// bytes, 7 the whole device; program and erase there are ignored. While busy
// only 0x05 is taken. Program, erase and status write need the latch and
// clear it. Addresses wrap at the device size.
//
// SFDP: a header and one basic parameter table whose second word is the
// density in bits minus one: 16 MiB by default. A device without SFDP
// answers 0xFF to 0x5A and is 2 MiB.
//
// Busy times are virtual time (1.024 MHz counts) and are judged from the
// clock read at each byte clocked, so polling works before the kernel runs
// (interrupts masked, no model events). A read of the master register
// advances virtual time by one count while an operation is in flight.
//
// Image file (DATA/sflash.bin of radio-sim): 16 MiB of array, then 4096
// bytes of device state, little-endian: "SFLSTATE", u32 format 1, u8 status
// at 12, then the operation in flight at 16 (see SaveOp in the source). A
// new file is erased. A warm reset or a new process on the same file keeps
// an operation running; PowerOnAfterCut ends it torn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flash_image.h"
#include "plat/board.h"

namespace plat {

// One program, erase or status write the device started (test log).
struct SflashOpRecord {
    char kind;         // 'P' page program, 'E' sector erase, 'S' status write
    uint32_t address;  // first byte programmed, or the sector base; 0 for 'S'
    uint32_t count;    // data bytes of a program; the value written for 'S'
    bool operator==(const SflashOpRecord&) const = default;
};

struct SflashTiming {
    uint64_t page_program = 720;          // ~0.7 ms
    uint64_t sector_erase = 150 * 1024;   // 150 ms
    uint64_t status_write = 10 * 1024;    // 10 ms
};

class SerialFlash final : public Device {
public:
    static constexpr uint32_t kRegister = 0x80000200;
    static constexpr uint32_t kMaxSize = 0x1000000;  // 16 MiB
    static constexpr uint32_t kNoSfdpSize = 0x200000;
    static constexpr uint32_t kPageBytes = 256;
    static constexpr uint32_t kSectorBytes = 0x10000;
    static constexpr uint32_t kTrailerBytes = 4096;
    static constexpr uint32_t kImageBytes = kMaxSize + kTrailerBytes;
    static constexpr uint32_t kMaxInFlight = 7;
    static constexpr uint32_t kSfdpTable = 0x30;  // where the parameter table lies

    SerialFlash();
    // Without a backing store yet: OpenImage comes next (saves building the
    // 16 MiB memory image only to drop it).
    struct NoStore {};
    explicit SerialFlash(NoStore);
    ~SerialFlash() override;
    SerialFlash(const SerialFlash&) = delete;
    SerialFlash& operator=(const SerialFlash&) = delete;

    // Backing store: an image file mapped shared (created erased when
    // missing or short), or process memory (erased, status 0, 16 MiB).
    bool OpenImage(const std::string& path);
    void UseMemoryImage();
    // What was impossible in the file's operation record at OpenImage (it
    // was dropped), or "".
    const std::string& trailer_fault() const { return trailer_fault_; }

    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    bool ReadAdvancesTime(uint32_t address) const override;

    // A new boot: the master idle, the device deselected; an operation in
    // flight keeps running from the next access.
    void WarmReset();
    // Power-on after the supply was off: the operation in flight ends torn
    // (seeded from a hash of the image, a non-zero `salt` mixed in); one
    // line per torn operation.
    std::vector<std::string> PowerOnAfterCut(uint64_t salt = 0);

    void SetTiming(const SflashTiming& t) { timing_ = t; }
    const SflashTiming& timing() const { return timing_; }
    void SetClock(std::function<uint64_t()> clock) { clock_ = std::move(clock); }

    // ---- test settings and hooks
    // Without SFDP the device answers 0xFF to 0x5A and is 2 MiB; with it,
    // the size given (a power of two) is in the density word.
    void SetNoSfdp();
    void SetSfdpSize(uint32_t bytes);
    // Raw SFDP bytes (the density word is at kSfdpTable + 4..7).
    void PokeSfdp(uint32_t offset, uint8_t value) { sfdp_.at(offset) = value; }
    void SetDensityWord(uint32_t bits_minus_one);
    uint32_t size() const { return size_; }
    uint8_t status();
    void SetStatus(uint8_t value);  // bits 2-7 as stored; clears busy and latch
    bool Busy();
    uint8_t PeekByte(uint32_t address) const { return mem_[address % kMaxSize]; }
    void PokeBytes(uint32_t address, const void* src, uint32_t count);
    void PeekBytes(uint32_t address, void* dst, uint32_t count) const;
    void FillErased();
    bool Blank() const;  // array all 0xFF
    // Power cut during the operation that starts after 'ops' further ones:
    // it ends torn (a program clears a random part of its bits, an erase
    // erases up to a random byte, then a band of random bytes), the device
    // is dead (reads 0xFF) until PowerOn, and the handler runs (default:
    // plat::RequestStop).
    void ArmPowerCutAfterOps(unsigned ops);
    void DisarmPowerCut() { cut_armed_ = false; }
    void SetPowerCutHandler(std::function<void()> handler) { on_cut_ = std::move(handler); }
    bool power_cut_happened() const { return cut_happened_; }
    void PowerOn();
    void SetOperationLog(std::vector<SflashOpRecord>* log) { op_log_ = log; }
    // Protocol faults of the master seen so far (see above) and the last.
    uint32_t protocol_faults() const { return faults_; }
    const std::string& last_fault() const { return last_fault_; }
    uint64_t bytes_clocked() const { return clocked_; }

private:
    enum class Phase : uint8_t { kIdle, kTransmit, kReceive };
    enum class OpKind : uint8_t { kNone = 0, kProgram = 1, kErase = 2, kStatus = 3 };
    struct Op {
        OpKind kind = OpKind::kNone;
        uint32_t address = 0;  // page base, sector base
        uint8_t value = 0;     // status write
        uint64_t deadline = 0;
        uint64_t remaining = 0;  // before the rebase after a new boot
        std::array<uint8_t, kPageBytes> page{};  // program: AND image of the page
    };

    uint64_t ClockNow() const;
    void Update();
    uint8_t Clock(uint8_t out);
    void Deselect();
    void StartOp(Op op, char kind, uint32_t address, uint32_t count);
    void Complete();
    void Tear();
    void SaveOp();
    std::string LoadOp();
    void Fault(const char* what);
    bool Protected(uint32_t address) const;
    uint64_t NextRandom();
    void BuildSfdp(uint32_t bytes);
    uint8_t StoredStatus() const;
    void SetStoredStatus(uint8_t v);

    FlashImage image_;
    uint8_t* mem_ = nullptr;  // image_.data()
    std::string trailer_fault_;
    SflashTiming timing_;
    std::function<uint64_t()> clock_;

    uint32_t size_ = kMaxSize;
    bool sfdp_present_ = true;
    std::array<uint8_t, 0x100> sfdp_{};

    // master
    Phase phase_ = Phase::kIdle;
    std::vector<uint8_t> rx_;  // received bytes not yet read (in flight)
    // transfer
    uint32_t index_ = 0;       // bytes clocked in this transfer
    uint8_t command_ = 0;
    uint32_t address_ = 0;
    uint32_t data_count_ = 0;  // program data bytes, status write value seen
    uint8_t status_value_ = 0;
    std::array<uint8_t, kPageBytes> page_{};
    bool ignore_ = false;      // the transfer started while busy
    // device
    bool wel_ = false;
    Op op_;
    bool rebase_pending_ = false;
    uint64_t last_now_ = 0;
    bool powered_ = true;

    // hooks
    bool cut_armed_ = false;
    unsigned cut_after_ = 0;
    bool cut_happened_ = false;
    std::function<void()> on_cut_;
    uint64_t rng_ = 0x9E3779B97F4A7C15ull;
    std::vector<SflashOpRecord>* op_log_ = nullptr;
    uint32_t faults_ = 0;
    std::string last_fault_;
    uint64_t clocked_ = 0;
};

// The board's serial flash on the bus at 0x80000200, backed by an image file
// (radio-sim: <data folder>/sflash.bin) or by process memory (tests). Each
// call replaces the previous device; null when the file cannot be used.
SerialFlash* MapSerialFlashImage(const char* path);
SerialFlash* MapSerialFlashMemory();
void UnmapSerialFlash();
SerialFlash* MappedSerialFlash();

// Called in every device of this process as a program, erase or status write
// starts and is recorded as running (null: none). radio-sim's power-cut test
// option ends the process here.
void SetSerialFlashOperationStartHook(std::function<void(const SflashOpRecord&)> hook);

}  // namespace plat

// Called by the serial-flash driver's start-up: maps an erased in-memory
// device when none is mapped.
extern "C" void PLAT_SerialFlashBoardSetUp(void);
