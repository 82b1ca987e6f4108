/*
 * Bytes written to the master register go through Write to Clock, which decodes a command by byte
 * position and puts the reply in rx_, where Read fetches it. Writing 0 ends the transfer in
 * Deselect, which hands a program, erase or status write to StartOp. Nothing runs in the
 * background: Update compares the clock with the deadline at each access and lets Complete change
 * the array. mem_ covers the array and the trailer behind it, where SaveOp and LoadOp keep the
 * running operation, so a backing store must be set before any other use.
 */
#include "board/serial_flash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "board/flash_image.h"
#include "plat/kernel.h"

namespace plat {
namespace {

constexpr char kMagic[8] = {'S', 'F', 'L', 'S', 'T', 'A', 'T', 'E'};
constexpr uint32_t kFormat = 1;
// Trailer offsets.
constexpr uint32_t kTrailerStatus = 12;
// The running operation: one byte each for kind and value, 4 for the address, 8 for the time left.
// The page image fills bytes 64 to 319; SaveOp leaves the gaps between fields untouched.
constexpr uint32_t kTrailerKind = 16;
constexpr uint32_t kTrailerValue = 17;
constexpr uint32_t kTrailerAddress = 20;
constexpr uint32_t kTrailerRemaining = 24;
constexpr uint32_t kTrailerPage = 64;

constexpr uint8_t kStatusBusy = 0x01;
constexpr uint8_t kStatusLatch = 0x02;
// Busy and latch are derived from op_ and wel_ when the status is read, so this mask keeps them
// out of the trailer.
constexpr uint8_t kStatusKept = 0xFC;

std::function<void(const SflashOpRecord&)> g_start_hook;

}  // namespace

SerialFlash::SerialFlash() : SerialFlash(NoStore{}) { UseMemoryImage(); }

// mem_ is still null after this constructor; reading the status or the array before a store is
// chosen would dereference it.
SerialFlash::SerialFlash(NoStore) : image_(kMaxSize, kTrailerBytes, kMagic, kFormat) { BuildSfdp(kMaxSize); }

SerialFlash::~SerialFlash() = default;

void SerialFlash::UseMemoryImage() {
    image_.UseMemory();
    // mem_ has to be set before PowerOn, which writes the empty operation record through it.
    mem_ = image_.data();
    PowerOn();
}

bool SerialFlash::OpenImage(const std::string& path) {
    // On failure nothing but the fault text can have changed: mem_ and the operation state are
    // still the old ones.
    if (image_.OpenFile(path, &trailer_fault_) == FlashImage::Opened::kFailed) return false;
    mem_ = image_.data();
    powered_ = true;
    phase_ = Phase::kIdle;
    rx_.clear();
    index_ = 0;
    wel_ = false;
    const std::string fault = LoadOp();
    // A fault reported while opening the file takes precedence over one found in the operation
    // record.
    if (trailer_fault_.empty()) trailer_fault_ = fault;
    return true;
}

// ---------------------------------------------------------------- SFDP

void SerialFlash::BuildSfdp(uint32_t bytes) {
    sfdp_.fill(0xFF);
    const uint8_t header[16] = {'S', 'F', 'D', 'P', 6, 1, 0, 0xFF,          // signature, 1.6, one header
                                0x00, 6, 1, 16, kSfdpTable, 0, 0, 0xFF};  // basic table 1.6, 16 words
    std::memcpy(sfdp_.data(), header, sizeof header);
    const uint8_t first_word[4] = {0xE5, 0x20, 0xF1, 0xFF};
    std::memcpy(sfdp_.data() + kSfdpTable, first_word, sizeof first_word);
    size_ = bytes;
    // For 16 MiB this is 0x1000000 * 8 - 1 = 0x07FFFFFF.
    SetDensityWord(bytes * 8 - 1);
}

// Changes the advertised density alone; size_, which governs address wrap and block protection,
// stays as it was.
void SerialFlash::SetDensityWord(uint32_t bits_minus_one) {
    PutLe(sfdp_.data() + kSfdpTable + 4, bits_minus_one, 4);
}

void SerialFlash::SetNoSfdp() {
    sfdp_present_ = false;
    size_ = kNoSfdpSize;
}

// Rebuilds the whole table, so bytes set earlier with PokeSfdp or SetDensityWord are lost.
void SerialFlash::SetSfdpSize(uint32_t bytes) {
    sfdp_present_ = true;
    BuildSfdp(bytes);
}

// ---------------------------------------------------------------- state

uint8_t SerialFlash::StoredStatus() const { return mem_[kMaxSize + kTrailerStatus] & kStatusKept; }
void SerialFlash::SetStoredStatus(uint8_t v) { mem_[kMaxSize + kTrailerStatus] = v & kStatusKept; }

void SerialFlash::SetStatus(uint8_t value) {
    SetStoredStatus(value);
    wel_ = false;
}

// Update comes first so that an operation whose time is over no longer shows as busy. With 0x1C
// stored and a program running the result is 0x1F, because the latch stays set until Complete.
uint8_t SerialFlash::status() {
    Update();
    return static_cast<uint8_t>(StoredStatus() | (wel_ ? kStatusLatch : 0) |
                                (op_.kind != OpKind::kNone ? kStatusBusy : 0));
}

bool SerialFlash::Busy() {
    Update();
    return op_.kind != OpKind::kNone;
}

void SerialFlash::PokeBytes(uint32_t address, const void* src, uint32_t count) {
    // Comparing count with the space left avoids the wrap that address + count could suffer in 32
    // bits. An address equal to kMaxSize is refused even for a count of zero.
    if (address >= kMaxSize || count > kMaxSize - address) {
        std::fprintf(stderr, "serial flash: poke beyond the device\n");
        std::abort();
    }
    if (count != 0) std::memcpy(mem_ + address, src, count);
}

void SerialFlash::PeekBytes(uint32_t address, void* dst, uint32_t count) const {
    if (address >= kMaxSize || count > kMaxSize - address) {
        std::fprintf(stderr, "serial flash: peek beyond the device\n");
        std::abort();
    }
    if (count != 0) std::memcpy(dst, mem_ + address, count);
}

// Stops at the end of the array, so the stored status and the operation record behind it survive.
void SerialFlash::FillErased() { std::memset(mem_, 0xFF, kMaxSize); }

bool SerialFlash::Blank() const {
    for (uint32_t i = 0; i < kMaxSize; i += 8) {
        uint64_t w;
        std::memcpy(&w, mem_ + i, sizeof w);
        if (w != UINT64_MAX) return false;
    }
    return true;
}

// Expects an address already reduced modulo size_. With 16 MiB and block protect 1 the guarded
// part is 16 MiB >> 6 = 256 KiB, so protection starts at 0xFC0000.
bool SerialFlash::Protected(uint32_t address) const {
    const uint32_t bp = (StoredStatus() >> 2) & 7;
    if (bp == 0) return false;
    if (bp == 7) return true;
    return address >= size_ - (size_ >> (7 - bp));
}

// The operation in flight, so that a new process on the same image finds
// it: kind, status value, address, counts left, and a program's page image.
void SerialFlash::SaveOp() {
    uint8_t* t = mem_ + kMaxSize;
    t[kTrailerKind] = static_cast<uint8_t>(op_.kind);
    t[kTrailerValue] = op_.value;
    PutLe(t + kTrailerAddress, op_.address, 4);
    uint64_t remaining = op_.remaining;
    // Time left is stored instead of the deadline, since a later process may have a clock that
    // starts elsewhere: deadline 1720 at time 1000 is saved as 720. While a rebase is pending
    // op_.remaining already holds that figure. Update does not refresh the record as time passes,
    // so a new process resumes with the time left at the last save.
    if (!rebase_pending_) remaining = op_.deadline > last_now_ ? op_.deadline - last_now_ : 0;
    if (op_.kind == OpKind::kNone) remaining = 0;
    PutLe(t + kTrailerRemaining, remaining, 8);
    std::memcpy(t + kTrailerPage, op_.page.data(), kPageBytes);
}

// Builds the operation in a local copy and installs it only after the checks; a rejected record
// becomes an empty operation, and its description is returned.
std::string SerialFlash::LoadOp() {
    const uint8_t* t = mem_ + kMaxSize;
    Op op;
    const uint8_t kind = t[kTrailerKind];
    op.value = t[kTrailerValue];
    op.address = static_cast<uint32_t>(GetLe(t + kTrailerAddress, 4));
    op.remaining = GetLe(t + kTrailerRemaining, 8);
    std::memcpy(op.page.data(), t + kTrailerPage, kPageBytes);
    const SflashTiming d;
    std::string fault;
    switch (kind) {
        case 0: break;
        case 1:
            // Complete and Tear write a whole page or sector at this address without checking, so
            // a bad base must be stopped here.
            if (op.address >= kMaxSize || op.address % kPageBytes != 0) fault = Printf("program at %#x", op.address);
            // The limit is the larger of default and current timing, so a record saved under the
            // default times still loads after shorter ones are set.
            if (op.remaining > std::max(d.page_program, timing_.page_program)) fault = "program time";
            break;
        case 2:
            if (op.address >= kMaxSize || op.address % kSectorBytes != 0) fault = Printf("erase at %#x", op.address);
            if (op.remaining > std::max(d.sector_erase, timing_.sector_erase)) fault = "erase time";
            break;
        case 3:
            if (op.remaining > std::max(d.status_write, timing_.status_write)) fault = "status write time";
            break;
        default: fault = Printf("operation kind %u", kind); break;
    }
    op.kind = fault.empty() ? static_cast<OpKind>(kind) : OpKind::kNone;
    if (op.kind == OpKind::kNone) op = Op{};
    op_ = op;
    // The deadline is unknown until the clock is read; the next Update computes it from the time
    // left.
    rebase_pending_ = true;
    // Overwrites the rejected record, so the next opening does not meet it again.
    if (!fault.empty()) SaveOp();
    return fault;
}

uint64_t SerialFlash::ClockNow() const { return clock_ ? clock_() : plat::Now(); }

// Busy times continue in the time line of the current boot: after a new
// boot (the clock went backwards, or a new process) the time left starts
// again from the next access.
void SerialFlash::Update() {
    const uint64_t now = ClockNow();
    // A clock that went backwards means a new boot. With deadline 5000, last reading 4000 and now
    // 10, 1000 counts are left and the new deadline is 1010.
    if (!rebase_pending_ && now < last_now_) {
        op_.remaining = op_.deadline > last_now_ ? op_.deadline - last_now_ : 0;
        rebase_pending_ = true;
    }
    if (rebase_pending_) {
        op_.deadline = now + op_.remaining;
        op_.remaining = 0;
        rebase_pending_ = false;
    }
    last_now_ = now;
    if (op_.kind != OpKind::kNone && now >= op_.deadline) Complete();
}

// Drops the transfer without calling Deselect, so a command that was still being clocked has no
// effect. The write-enable latch is left as it is.
void SerialFlash::WarmReset() {
    Update();
    phase_ = Phase::kIdle;
    rx_.clear();
    index_ = 0;
    // Update has just refreshed last_now_, so this is the time left in the old time line.
    op_.remaining = op_.deadline > last_now_ ? op_.deadline - last_now_ : 0;
    rebase_pending_ = true;
    SaveOp();
}

// Discards a running operation without finishing or tearing it; PowerOnAfterCut calls Tear
// beforehand for that reason. The stored status bits stay.
void SerialFlash::PowerOn() {
    powered_ = true;
    phase_ = Phase::kIdle;
    rx_.clear();
    index_ = 0;
    wel_ = false;
    op_ = Op{};
    rebase_pending_ = false;
    // Zero keeps the first clock reading after power-on from looking like a step backwards.
    last_now_ = 0;
    SaveOp();
}

// An xorshift64* generator. Its state must not be zero, because zero would only ever produce zero.
uint64_t SerialFlash::NextRandom() {
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return rng_ * 0x2545F4914F6CDD1Dull;
}

void SerialFlash::Complete() {
    switch (op_.kind) {
        case OpKind::kProgram:
            // Programming can clear bits but not set them: 0xF0 programmed with 0x3C becomes 0x30.
            // Bytes that were not sent are 0xFF in the page image and change nothing.
            for (uint32_t j = 0; j < kPageBytes; ++j) mem_[op_.address + j] &= op_.page[j];
            break;
        case OpKind::kErase: std::memset(mem_ + op_.address, 0xFF, kSectorBytes); break;
        case OpKind::kStatus: SetStoredStatus(op_.value); break;
        case OpKind::kNone: break;
    }
    wel_ = false;
    op_ = Op{};
    SaveOp();
}

// Applies part of the operation but leaves op_ in place; both callers clear it afterwards.
void SerialFlash::Tear() {
    switch (op_.kind) {
        case OpKind::kProgram:
            for (uint32_t j = 0; j < kPageBytes; ++j) {
                uint8_t& b = mem_[op_.address + j];
                // Picks at random among the bits the program would clear. For an old byte 0xFF,
                // data 0x0F and random bits 0xA5, 0xA0 is cleared and 0x5F remains.
                const auto cleared = static_cast<uint8_t>(b & ~op_.page[j] & NextRandom());
                b = static_cast<uint8_t>(b & ~cleared);
            }
            break;
        case OpKind::kErase: {
            const auto erased = static_cast<uint32_t>(NextRandom() % (kSectorBytes + 1));
            // Limits the random band to the sector: with 65500 bytes erased it is at most 36 bytes
            // long. Bytes after the band keep their old contents.
            const uint32_t band_max = std::min<uint32_t>(256, kSectorBytes - erased);
            const auto band = static_cast<uint32_t>(NextRandom() % (band_max + 1));
            std::memset(mem_ + op_.address, 0xFF, erased);
            for (uint32_t i = erased; i < erased + band; ++i) mem_[op_.address + i] = static_cast<uint8_t>(NextRandom());
            break;
        }
        case OpKind::kStatus:
            if (NextRandom() & 1) SetStoredStatus(op_.value);
            break;
        case OpKind::kNone: break;
    }
}

std::vector<std::string> SerialFlash::PowerOnAfterCut(uint64_t salt) {
    if (op_.kind != OpKind::kNone) {  // only a tear draws on the random source
        // Seeding from the contents makes a tear repeatable: the same image, operation and salt
        // end the same way.
        const uint64_t h = image_.Hash() ^ salt;
        rng_ = h ? h : 1;
    }
    // The lines are built before PowerOn empties op_. After an armed cut StartOp has already torn
    // and cleared the operation, so the list is empty and nothing is torn twice.
    std::vector<std::string> torn;
    if (op_.kind == OpKind::kProgram) torn.push_back(Printf("program of page %#08x", op_.address));
    if (op_.kind == OpKind::kErase) torn.push_back(Printf("erase of sector %#08x", op_.address));
    if (op_.kind == OpKind::kStatus) torn.push_back("status register write");
    Tear();
    PowerOn();
    return torn;
}

// With 0 the next operation is torn; with 2, two start normally and the third is torn.
void SerialFlash::ArmPowerCutAfterOps(unsigned ops) {
    cut_armed_ = true;
    cut_after_ = ops;
}

void SerialFlash::StartOp(Op op, char kind, uint32_t address, uint32_t count) {
    const SflashOpRecord record{kind, address, count};
    // Logged before the cut is considered, so a torn operation appears in the log too.
    if (op_log_ != nullptr) op_log_->push_back(record);
    const uint64_t busy = op.kind == OpKind::kProgram ? timing_.page_program
                          : op.kind == OpKind::kErase ? timing_.sector_erase
                                                      : timing_.status_write;
    // Relies on Deselect having called Update just before, which makes last_now_ the current time.
    op.deadline = last_now_ + busy;
    op_ = op;
    if (cut_armed_ && cut_after_-- == 0) {
        cut_armed_ = false;
        cut_happened_ = true;
        Tear();
        // Cleared and then saved, so that reopening the image does not resume an operation that
        // was already torn.
        op_ = Op{};
        powered_ = false;
        phase_ = Phase::kIdle;
        rx_.clear();
        SaveOp();
        // Runs last, when the device state and trailer are final; the return below skips the start
        // hook.
        if (on_cut_) {
            on_cut_();
        } else {
            plat::RequestStop();
        }
        return;
    }
    SaveOp();
    if (g_start_hook) g_start_hook(record);
}

// ---------------------------------------------------------------- SPI

void SerialFlash::Fault(const char* what) {
    ++faults_;
    last_fault_ = what;
}

// One byte clocked: the byte the device puts out for 'out'.
uint8_t SerialFlash::Clock(uint8_t out) {
    ++clocked_;
    const uint32_t i = index_++;
    if (!powered_) return 0xFF;
    if (i == 0) {
        Update();
        command_ = out;
        address_ = 0;
        data_count_ = 0;
        page_.fill(0xFF);
        // Decided at the command byte and kept for the whole transfer, even if the operation ends
        // before the chip is deselected.
        ignore_ = op_.kind != OpKind::kNone && out != 0x05;
        return 0xFF;
    }
    if (ignore_) return 0xFF;
    switch (command_) {
        case 0x05: return status();
        case 0x01:
            if (i == 1) {
                status_value_ = out;
                data_count_ = 1;
            }
            return 0xFF;
        case 0x03:
        case 0x02:
        case 0xD8:
        case 0x5A:
            if (i <= 3) {
                // Address bytes arrive high byte first: 0x12, 0x34, 0x56 give 0x123456.
                address_ = (address_ << 8) | out;
                return 0xFF;
            }
            break;
        default: return 0xFF;
    }
    // Byte 0 is the command and 1 to 3 the address, so data starts at index 4.
    if (command_ == 0x03) return mem_[(address_ + (i - 4)) % size_];
    if (command_ == 0x5A) {
        if (i == 4 || !sfdp_present_) return 0xFF;  // the dummy byte
        const uint32_t at = address_ + (i - 5);
        return at < sfdp_.size() ? sfdp_[at] : 0xFF;
    }
    if (command_ == 0x02) {
        // From address 0x1FE the third data byte lands at offset 0 of the same page, not in the
        // next one.
        page_[(address_ + (i - 4)) % kPageBytes] &= out;
        ++data_count_;
    }
    return 0xFF;
}

// The chip is deselected: the command takes effect.
void SerialFlash::Deselect() {
    const uint32_t bytes = index_;
    index_ = 0;
    if (bytes == 0 || !powered_ || ignore_) return;
    // May finish an operation that is due, and gives StartOp a current last_now_.
    Update();
    const uint32_t address = address_ % size_;
    switch (command_) {
        case 0x06: wel_ = true; return;
        case 0x04: wel_ = false; return;
        case 0x01:
            if (!wel_ || data_count_ == 0) return;
            {
                Op op;
                op.kind = OpKind::kStatus;
                op.value = status_value_;
                StartOp(op, 'S', 0, status_value_);
            }
            return;
        case 0x02:
            // Five bytes are the command, the address and at least one data byte.
            if (!wel_ || bytes < 5) return;
            // A refused program drops the latch but starts nothing, so it is neither logged nor
            // counted towards an armed cut.
            if (Protected(address)) {
                wel_ = false;
                return;
            }
            {
                Op op;
                op.kind = OpKind::kProgram;
                // Address 0x1234 gives page base 0x1200, while the log record keeps 0x1234.
                op.address = address - address % kPageBytes;
                op.page = page_;
                StartOp(op, 'P', address, data_count_);
            }
            return;
        case 0xD8:
            if (!wel_ || bytes < 4) return;
            if (Protected(address)) {
                wel_ = false;
                return;
            }
            {
                Op op;
                op.kind = OpKind::kErase;
                op.address = address - address % kSectorBytes;
                StartOp(op, 'E', op.address, 0);
            }
            return;
        default: return;
    }
}

uint32_t SerialFlash::Read(uint32_t /*address*/, unsigned /*size*/) {
    if (rx_.empty()) return 0;
    const uint8_t b = rx_.front();
    rx_.erase(rx_.begin());
    // The oldest byte is removed before another is clocked, so rx_ keeps its length and cannot
    // outgrow the limit.
    if (phase_ == Phase::kReceive) rx_.push_back(Clock(0xFF));  // a dummy byte keeps the count in flight
    return 0x100u | b;
}

bool SerialFlash::ReadAdvancesTime(uint32_t /*address*/) const { return powered_ && op_.kind != OpKind::kNone; }

void SerialFlash::Write(uint32_t /*address*/, uint32_t value, unsigned /*size*/) {
    if (value == 0) {
        if (phase_ != Phase::kIdle) Deselect();
        phase_ = Phase::kIdle;
        return;
    }
    if (value == 0x200) {
        if (phase_ == Phase::kIdle) {
            Fault("reception without a transfer");
        } else {
            phase_ = Phase::kReceive;
        }
        return;
    }
    if ((value & ~0xFFu) != 0x100) {
        Fault("unknown master word");
        return;
    }
    // Counted as a fault, yet the byte is still clocked below.
    if (phase_ == Phase::kReceive) Fault("a byte queued during reception");
    if (phase_ == Phase::kIdle) {
        if (!rx_.empty()) {
            Fault("a new transfer with received bytes unread");
            rx_.clear();
        }
        phase_ = Phase::kTransmit;
        index_ = 0;
    }
    if (rx_.size() >= kMaxInFlight) {
        // The byte is dropped before Clock sees it, so the device's position in the transfer does
        // not advance.
        Fault("more bytes in flight than the master holds");
        return;
    }
    rx_.push_back(Clock(static_cast<uint8_t>(value)));
}

// ---------------------------------------------------------------- mapping

namespace {
std::unique_ptr<SerialFlash> g_sflash;
}

SerialFlash* MapSerialFlashImage(const char* path) {
    auto dev = std::make_unique<SerialFlash>(SerialFlash::NoStore{});
    // The new device is opened before the old one is unmapped, so a failure leaves the current
    // mapping in place.
    if (!dev->OpenImage(path)) return nullptr;
    if (!dev->trailer_fault().empty()) {
        std::fprintf(stderr, "serial flash: %s: impossible device state (%s): reset\n", path,
                     dev->trailer_fault().c_str());
    }
    UnmapSerialFlash();
    g_sflash = std::move(dev);
    MapDevice(SerialFlash::kRegister, 4, g_sflash.get());
    return g_sflash.get();
}

SerialFlash* MapSerialFlashMemory() {
    UnmapSerialFlash();
    g_sflash = std::make_unique<SerialFlash>();
    MapDevice(SerialFlash::kRegister, 4, g_sflash.get());
    return g_sflash.get();
}

void UnmapSerialFlash() {
    if (g_sflash) {
        // The bus holds a raw pointer to the device, so it is unmapped before it is destroyed.
        UnmapDevice(g_sflash.get());
        g_sflash.reset();
    }
}

SerialFlash* MappedSerialFlash() { return g_sflash.get(); }

void SetSerialFlashOperationStartHook(std::function<void(const SflashOpRecord&)> hook) {
    g_start_hook = std::move(hook);
}

}  // namespace plat

extern "C" void PLAT_SerialFlashBoardSetUp(void) {
    if (plat::MappedSerialFlash() == nullptr) plat::MapSerialFlashMemory();
}
