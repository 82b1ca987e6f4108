/*
 * Emulates a NOR flash chip on the bus: command sequences, block locks, timed programs and erases,
 * suspension, and power cuts that leave work half done. A powered access first runs Update, which
 * brings the device to the present time and finishes what is due; a write then goes to Command,
 * which may begin an operation through StartOp. The memory changes only at the end, in Complete,
 * or partly in Tear. The array and a trailer share one image, and SaveOps copies both operation
 * slots into the trailer so that LoadOps can resume them in another process.
 */
#include "board/nor_flash.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

#include "board/flash_image.h"
#include "plat/kernel.h"

namespace plat {
namespace {

constexpr uint32_t kSmallBlocks = 8;
constexpr uint32_t kSmallBlockSize = 0x2000;
constexpr uint32_t kLargeBlockSize = 0x10000;
// Eight blocks of 0x2000 bytes make 0x10000, exactly one large block, so the large blocks behind
// them start at multiples of their own size.
constexpr uint32_t kSmallArea = kSmallBlocks * kSmallBlockSize;

constexpr uint16_t kReady = 1u << 7;
constexpr uint16_t kEraseSuspended = 1u << 6;
constexpr uint16_t kEraseError = 1u << 5;
constexpr uint16_t kProgramError = 1u << 4;
constexpr uint16_t kProgramSuspended = 1u << 2;
constexpr uint16_t kLockedError = 1u << 1;
// A broken command sequence is reported as both error bits together, which tells it apart from a
// failed erase or a failed program.
constexpr uint16_t kSequenceError = kEraseError | kProgramError;
// Bits 1, 3, 4 and 5: what the clear-status command wipes, and the only bits a stored forced error
// may contain.
constexpr uint16_t kErrorBits = 0x3A;

// First address past the protection words, which take two bytes each.
constexpr uint32_t kProtectionEnd = NorFlash::kProtectionBase + 2 * NorFlash::kProtectionWords;
constexpr uint32_t kFactoryFirst = 0x102;
constexpr uint32_t kUserFirst = 0x10A;

// Trailer layout (offsets within the trailer; integers little-endian).
constexpr char kMagic[8] = {'N', 'O', 'R', 'S', 'T', 'A', 'T', 'E'};
constexpr uint32_t kTrailerFormat = 1;
constexpr uint32_t kTrailerProtection = 16;  // 26 bytes, bus byte order
constexpr uint32_t kTrailerOps = 64;         // two operation records of 24 bytes
constexpr uint32_t kOpRecordBytes = 24;

std::function<void(const NorOpRecord&)> g_start_hook;

[[noreturn]] void Misaligned(uint32_t address, unsigned size) {
    std::fprintf(stderr, "nor flash: misaligned %u-byte access at %#010x\n", size, address);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

// Goes through the other constructor and then adds a memory image. MapNorFlashImage uses the
// NoStore form directly, since OpenImage supplies the storage itself.
NorFlash::NorFlash() : NorFlash(NoStore{}) { UseMemoryImage(); }

NorFlash::NorFlash(NoStore) : image_(kSize, kTrailerBytes, kMagic, kTrailerFormat) {}

NorFlash::~NorFlash() = default;

void NorFlash::UseMemoryImage() {
    image_.UseMemory();
    // mem_ has to be set before PowerOn, which writes the operation records through it.
    mem_ = image_.data();
    // All ones is the unprogrammed state of the protection words. It also leaves both protection
    // areas open, as a lock bit takes effect when it is 0.
    std::memset(mem_ + kSize + kTrailerProtection, 0xFF, 2 * kProtectionWords);
    PowerOn();
}

// Unlike PowerOn this keeps the operations found in the trailer. On failure it returns before mem_
// or any operation state is touched.
bool NorFlash::OpenImage(const std::string& path) {
    const FlashImage::Opened opened = image_.OpenFile(path, &trailer_fault_);
    if (opened == FlashImage::Opened::kFailed) return false;
    mem_ = image_.data();
    if (opened == FlashImage::Opened::kNewTrailer) {
        std::memset(mem_ + kSize + kTrailerProtection, 0xFF, 2 * kProtectionWords);
    }
    // The device powers up with every block locked, in array mode; an
    // operation left running or suspended by the previous process continues.
    powered_ = true;
    mode_ = Mode::kArray;
    setup_ = Setup::kNone;
    errors_ = 0;
    locked_.fill(true);
    const std::string fault = LoadOps();
    // A fault already reported for the image itself takes precedence over one found in the
    // operation records.
    if (trailer_fault_.empty()) trailer_fault_ = fault;
    return true;
}

// ---------------------------------------------------------------- geometry

uint32_t NorFlash::BlockOf(uint32_t address) {
    // The mask wraps addresses into the device and relies on kSize being a power of two. For
    // example 0x5000 lies in block 2, and 0x25000 in block 8 + 0x15000 / 0x10000 = 9, whose base
    // is 0x20000.
    address &= kSize - 1;
    if (address < kSmallArea) return address / kSmallBlockSize;
    return kSmallBlocks + (address - kSmallArea) / kLargeBlockSize;
}

uint32_t NorFlash::BlockBase(uint32_t block) {
    if (block < kSmallBlocks) return block * kSmallBlockSize;
    return kSmallArea + (block - kSmallBlocks) * kLargeBlockSize;
}

uint32_t NorFlash::BlockSize(uint32_t block) {
    return block < kSmallBlocks ? kSmallBlockSize : kLargeBlockSize;
}

// ---------------------------------------------------------------- storage

uint16_t NorFlash::Word(uint32_t word_index) const {
    // Words are stored high byte first, whatever the byte order of the host, so an image reads the
    // same everywhere.
    const uint8_t* p = mem_ + 2 * word_index;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void NorFlash::SetWord(uint32_t word_index, uint16_t value) {
    uint8_t* p = mem_ + 2 * word_index;
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

// The peek and poke functions go straight to the memory, past commands, locks and busy times. A
// poke can therefore turn 0 bits back into 1, which a program operation cannot.
uint16_t NorFlash::PeekWord(uint32_t address) const { return Word((address & (kSize - 1)) >> 1); }
void NorFlash::PokeWord(uint32_t address, uint16_t value) {
    SetWord((address & (kSize - 1)) >> 1, value);
}
uint8_t NorFlash::PeekByte(uint32_t address) const { return mem_[address & (kSize - 1)]; }
void NorFlash::PokeBytes(uint32_t address, const void* src, uint32_t count) {
    // Compares count with the space left instead of adding it to address, as the sum could
    // overflow 32 bits and pass.
    if (address >= kSize || count > kSize - address) {
        std::fprintf(stderr, "nor flash: poke beyond the device\n");
        std::abort();
    }
    std::memcpy(mem_ + address, src, count);
}
void NorFlash::FillErased() { std::memset(mem_, 0xFF, kSize); }

uint16_t NorFlash::PeekProtection(uint32_t address) const {
    // Outside the protection words a read gives the erased value, and PokeProtection ignores the
    // write.
    if (address < kProtectionBase || address >= kProtectionEnd) return 0xFFFF;
    const uint8_t* p = mem_ + kSize + kTrailerProtection + ((address - kProtectionBase) & ~1u);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void NorFlash::PokeProtection(uint32_t address, uint16_t value) {
    if (address < kProtectionBase || address >= kProtectionEnd) return;
    uint8_t* p = mem_ + kSize + kTrailerProtection + ((address - kProtectionBase) & ~1u);
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void NorFlash::FlipBit(uint32_t address, unsigned bit) {
    mem_[address & (kSize - 1)] ^= static_cast<uint8_t>(1u << (bit & 7));
}

// Operation records in the trailer, so that a new process on the same image
// finds what the device was doing: kind u8, state u8, suspend pending u8,
// pad u8, address u32, data u16, forced error u16, remaining counts u64,
// counts until a pending suspend takes effect u32.
void NorFlash::SaveOps() {
    // The time of the last Update, not a fresh clock reading, so that it belongs to the same time
    // line as the stored deadlines.
    const uint64_t now = last_now_;
    const Op* ops[2] = {&erase_, &program_};
    for (unsigned i = 0; i < 2; ++i) {
        const Op& op = *ops[i];
        uint8_t* r = mem_ + kSize + kTrailerOps + i * kOpRecordBytes;
        std::memset(r, 0, kOpRecordBytes);
        r[0] = static_cast<uint8_t>(op.kind);
        r[1] = static_cast<uint8_t>(op.state);
        r[2] = op.suspend_pending ? 1 : 0;
        PutLe(r + 4, op.address, 4);
        PutLe(r + 8, op.data, 2);
        PutLe(r + 10, op.forced_error, 2);
        uint64_t remaining = op.remaining;
        uint64_t suspend_in = 0;
        // Absolute times mean nothing to another process, so they are stored as counts left: a
        // deadline of 1500 at time 1200 becomes 300. An overdue one becomes 0 and completes at the
        // next access.
        if (op.state == OpState::kRunning && !rebase_pending_) {
            remaining = op.deadline > now ? op.deadline - now : 0;
            suspend_in = op.suspend_at > now ? op.suspend_at - now : 0;
        } else if (op.state == OpState::kRunning) {
            // While a rebase is pending, remaining and suspend_at are already relative and are
            // stored unchanged.
            suspend_in = op.suspend_at;
        }
        PutLe(r + 12, remaining, 8);
        PutLe(r + 20, suspend_in, 4);
    }
}

namespace {

// Longest busy time a device could have recorded for an operation: the
// longer of this device's timing and the default one.
uint64_t BusyLimit(const NorTiming& t, uint8_t kind) {
    const NorTiming d;
    switch (kind) {
        case 1: return std::max(t.program_word, d.program_word);
        case 2: return std::max({t.erase_small, t.erase_large, d.erase_small, d.erase_large});
        default: return std::max(t.program_otp, d.program_otp);
    }
}

}  // namespace

// Reads the operation records back. A record no device could have written
// is impossible state (a damaged file): both records are dropped, the
// device is idle, and the text says what was wrong.
std::string NorFlash::LoadOps() {
    static const char* const kSlot[2] = {"erase record", "program record"};
    Op loaded[2];
    std::string fault;
    for (unsigned i = 0; i < 2 && fault.empty(); ++i) {
        const uint8_t* r = mem_ + kSize + kTrailerOps + i * kOpRecordBytes;
        const uint8_t kind = r[0];
        const uint8_t state = r[1];
        const auto address = static_cast<uint32_t>(GetLe(r + 4, 4));
        const auto data = static_cast<uint16_t>(GetLe(r + 8, 2));
        const auto forced = static_cast<uint16_t>(GetLe(r + 10, 2));
        const uint64_t remaining = GetLe(r + 12, 8);
        const uint64_t suspend_in = GetLe(r + 20, 4);
        // The first slot takes only erases (kind 2), the second word programs (1) and protection
        // programs (3).
        const bool kind_fits = i == 0 ? kind == 2 : kind == 1 || kind == 3;
        // An idle slot must be zero throughout; leftover fields mean that the record was damaged.
        if (kind == 0 && state == 0) {
            bool blank = true;
            for (unsigned b = 2; b < kOpRecordBytes; ++b) blank = blank && r[b] == 0;
            if (!blank) fault = Printf("%s: idle with operation fields set", kSlot[i]);
            continue;
        }
        // Comes first in the chain, so that the later tests and BusyLimit see only kinds 1 to 3.
        if (!kind_fits || state == 0 || state > 2 || r[2] > 1 || r[3] != 0) {
            fault = Printf("%s: kind %u, state %u, flags %u/%u", kSlot[i], kind, state, r[2], r[3]);
        } else if (kind == 2 && (address >= kSize || BlockBase(BlockOf(address)) != address || data != 0xFFFF)) {
            fault = Printf("%s: erase at %#x", kSlot[i], address);
        } else if (kind == 1 && (address >= kSize || (address & 1))) {
            fault = Printf("%s: program at %#x", kSlot[i], address);
        } else if (kind == 3 && (address < kProtectionBase || address >= kProtectionEnd || (address & 1))) {
            fault = Printf("%s: protection program at %#x", kSlot[i], address);
        } else if (remaining > BusyLimit(timing_, kind)) {
            fault = Printf("%s: %llu counts left", kSlot[i], static_cast<unsigned long long>(remaining));
        } else if (suspend_in > std::max(timing_.suspend_latency, NorTiming{}.suspend_latency) ||
                   (r[2] != 0 && state != 1)) {
            fault = Printf("%s: suspend due in %llu counts", kSlot[i],
                           static_cast<unsigned long long>(suspend_in));
        } else if ((forced & ~kErrorBits) != 0) {
            fault = Printf("%s: error bits %#x", kSlot[i], forced);
        }
        // Filled in even when a fault was found; both copies are then discarded below, before they
        // reach the device.
        Op& op = loaded[i];
        op.kind = static_cast<OpKind>(kind);
        op.state = static_cast<OpState>(state);
        op.suspend_pending = r[2] != 0;
        op.address = address;
        op.data = data;
        op.forced_error = forced;
        op.remaining = remaining;
        op.suspend_at = suspend_in;  // relative until the rebase
    }
    // Together: a running erase leaves no room for a program; a program
    // inside an erase suspension is never in the erasing block.
    const Op& e = loaded[0];
    const Op& p = loaded[1];
    if (fault.empty() && e.state == OpState::kRunning && p.state != OpState::kIdle) {
        fault = "a program beside a running erase";
    } else if (fault.empty() && e.state == OpState::kSuspended && p.kind == OpKind::kProgram &&
               BlockOf(p.address) == BlockOf(e.address)) {
        fault = "a program into the block of the suspended erase";
    } else if (fault.empty() && e.state != OpState::kIdle && p.kind == OpKind::kOtp) {
        fault = "a protection program beside an erase";
    }
    // Either record could be the damaged one, so neither is kept.
    if (!fault.empty()) loaded[0] = loaded[1] = Op{};
    erase_ = loaded[0];
    program_ = loaded[1];
    // The loaded times are relative, and the next Update anchors them to the clock.
    rebase_pending_ = true;
    // Overwrites the bad records with idle ones, so the same fault does not come up again at the
    // next opening.
    if (!fault.empty()) SaveOps();
    return fault;
}

namespace {

std::string OpText(uint8_t kind, uint32_t address) {
    if (kind == 2) return Printf("erase of block %#08x", address);
    if (kind == 3) return Printf("protection register program at %#x", address);
    return Printf("program of word %#08x", address);
}

}  // namespace

// Every operation in flight, running or suspended, ends torn when the supply
// goes. A program inside an erase suspension goes first, as it started last.
std::vector<std::string> NorFlash::TearInFlight() {
    // Changes the memory only. The caller has to empty both slots afterwards, as PowerOn and Cut
    // do, or a torn operation would still run to its end.
    std::vector<std::string> torn;
    for (const Op* op : {&program_, &erase_}) {
        if (op->kind == OpKind::kNone) continue;
        Tear(*op);
        torn.push_back(OpText(static_cast<uint8_t>(op->kind), op->address));
    }
    return torn;
}

std::vector<std::string> NorFlash::PowerOnAfterCut(uint64_t salt) {
    // The tear's random source comes from the image; with nothing in flight
    // there is nothing to tear (and no need to hash megabytes).
    if (program_.kind != OpKind::kNone || erase_.kind != OpKind::kNone) SetSeed(image_.Hash() ^ salt);
    // Must come before PowerOn, which empties the slots and with them the knowledge of what was in
    // flight. The same image and salt give the same damage.
    std::vector<std::string> torn = TearInFlight();
    PowerOn();
    return torn;
}

// ---------------------------------------------------------------- time

uint64_t NorFlash::ClockNow() const { return clock_ ? clock_() : plat::Now(); }

// Busy times continue in the time line of the current boot: after a warm
// reset (or when the clock went backwards, which is a new boot of the kernel)
// a running operation's remaining time starts again from the next access.
void NorFlash::Rebase() {
    const uint64_t now = ClockNow();
    for (Op* op : {&erase_, &program_}) {
        // A suspended operation has no deadline and keeps its remaining time until it is resumed.
        if (op->state != OpState::kRunning) continue;
        // With 300 counts remaining and the clock at 50, the new deadline is 350. Converting twice
        // would add the clock twice to suspend_at, so the flag is cleared below.
        op->deadline = now + op->remaining;
        op->suspend_at = now + op->suspend_at;
    }
    rebase_pending_ = false;
}

void NorFlash::WarmReset() {
    // Finishes whatever was due before the reset and settles any earlier rebase, so the times
    // below are absolute. Mode, locks and error bits are left alone.
    Update();
    for (Op* op : {&erase_, &program_}) {
        if (op->state != OpState::kRunning) continue;
        op->remaining = op->deadline > last_now_ ? op->deadline - last_now_ : 0;
        op->suspend_at = op->suspend_at > last_now_ ? op->suspend_at - last_now_ : 0;
    }
    rebase_pending_ = true;
    SaveOps();
}

// At most one operation runs at a time: an erase starts only when both slots are idle, and a
// program only when no erase is running.
NorFlash::Op* NorFlash::Running() {
    if (program_.state == OpState::kRunning) return &program_;
    if (erase_.state == OpState::kRunning) return &erase_;
    return nullptr;
}

void NorFlash::Update() {
    const uint64_t now = ClockNow();
    // The flag test keeps times that are already relative from being converted again.
    if (!rebase_pending_ && now < last_now_) {
        for (Op* op : {&erase_, &program_}) {
            if (op->state != OpState::kRunning) continue;
            // Measured from the last time seen on the old time line. With deadline 5000, last
            // access 4800 and a clock now at 10, 200 counts remain and Rebase sets the deadline to
            // 210.
            op->remaining = op->deadline > last_now_ ? op->deadline - last_now_ : 0;
            op->suspend_at = op->suspend_at > last_now_ ? op->suspend_at - last_now_ : 0;
        }
        rebase_pending_ = true;
    }
    if (rebase_pending_) Rebase();
    last_now_ = now;
    Op* op = Running();
    if (op == nullptr) return;
    // A suspension that would fall on or after the deadline is passed over, and the operation
    // simply completes.
    if (op->suspend_pending && op->suspend_at < op->deadline) {
        if (now >= op->suspend_at) {
            // Counted from the moment the suspension took effect, as the access that notices it
            // may come later. With deadline 1000, suspension at 400 and an access at 700, 600
            // counts remain, not 300.
            op->remaining = op->deadline - op->suspend_at;
            op->state = OpState::kSuspended;
            op->suspend_pending = false;
            SaveOps();
        }
        // Also taken when the suspension is not yet due; the deadline lies later still, so there
        // is nothing to complete.
        return;
    }
    if (now >= op->deadline) Complete(*op);
}

bool NorFlash::Busy() {
    Update();
    return Running() != nullptr;
}
bool NorFlash::EraseSuspended() {
    Update();
    return erase_.state == OpState::kSuspended;
}
bool NorFlash::ProgramSuspended() {
    Update();
    return program_.state == OpState::kSuspended;
}

// ---------------------------------------------------------------- operations

uint16_t NorFlash::StatusNow() const {
    // Only the error bits are stored, and they stay until cleared. The others follow from the two
    // slots, so a suspended operation shows ready together with its suspend bit.
    uint16_t s = errors_;
    if (program_.state != OpState::kRunning && erase_.state != OpState::kRunning) s |= kReady;
    if (erase_.state == OpState::kSuspended) s |= kEraseSuspended;
    if (program_.state == OpState::kSuspended) s |= kProgramSuspended;
    return s;
}

uint16_t NorFlash::Status() {
    Update();
    return StatusNow();
}

// The state must not be zero, since shifts and xors would keep it there and each result would be
// 0.
uint64_t NorFlash::NextRandom() {
    // xorshift64*: deterministic for a given seed.
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return rng_ * 0x2545F4914F6CDD1Dull;
}

// Expects the caller to have checked locks and slots and to have run Update. The counters and the
// log include operations that a power cut then tears.
void NorFlash::StartOp(OpKind kind, uint32_t address, uint16_t data) {
    ++ops_started_;
    const NorOpRecord record{kind == OpKind::kErase ? 'E' : kind == OpKind::kOtp ? 'O' : 'P', address, data};
    if (op_log_ != nullptr) op_log_->push_back(record);
    Op op;
    op.kind = kind;
    op.state = OpState::kRunning;
    op.address = address;
    op.data = data;
    // The error sticks to one operation and shows when it completes. A skip of 2 lets two
    // operations pass and marks the third, after which the trap is disarmed.
    if (forced_armed_) {
        if (forced_skip_ > 0) {
            --forced_skip_;
        } else {
            op.forced_error = forced_bits_;
            forced_armed_ = false;
        }
    }
    const uint32_t block = BlockOf(address);
    if (kind == OpKind::kErase) {
        ++erase_count_[block];
    } else if (kind == OpKind::kProgram) {
        ++program_count_[block];
    }
    bool cut = false;
    // An armed count of 0 tears the very next operation; a count of 2 lets two run and tears the
    // third.
    if (cut_after_armed_) {
        if (cut_after_ == 0) {
            cut = true;
        } else {
            --cut_after_;
        }
    }
    // Protection programs are left out because their addresses are numbered separately and could
    // match an array address by chance. An erase matches anywhere in its block, a program only on
    // its exact word.
    if (cut_at_armed_ && kind != OpKind::kOtp) {
        if (kind == OpKind::kErase ? BlockOf(cut_at_) == block : (cut_at_ & ~1u) == address) cut = true;
    }
    // The operation has to be in its slot first, because TearInFlight looks only there. A cut
    // operation gets no deadline and does not reach the start hook.
    if (cut) {
        // The cut also ends a suspended erase the new program runs inside.
        (kind == OpKind::kErase ? erase_ : program_) = op;
        TearInFlight();
        Cut();
        return;
    }
    uint64_t busy = timing_.program_word;
    if (kind == OpKind::kOtp) busy = timing_.program_otp;
    if (kind == OpKind::kErase) busy = block < kSmallBlocks ? timing_.erase_small : timing_.erase_large;
    // last_now_ was set by the Update of this same bus access.
    op.deadline = last_now_ + busy;
    (kind == OpKind::kErase ? erase_ : program_) = op;
    SaveOps();
    // Called after the record is saved, so a hook that inspects the image finds the operation in
    // it.
    if (g_start_hook) g_start_hook(record);
}

void NorFlash::Complete(Op& op) {
    // A forced error replaces the effect: the bits go into the status and the memory stays as it
    // was.
    if (op.forced_error != 0) {
        errors_ |= op.forced_error;
    } else {
        switch (op.kind) {
            case OpKind::kProgram: {
                const uint32_t w = op.address >> 1;
                // Programming can only clear bits, hence the AND: 0xF0F0 programmed with 0x3C3C
                // becomes 0x3030.
                SetWord(w, Word(w) & op.data);
                break;
            }
            case OpKind::kOtp:
                PokeProtection(op.address, PeekProtection(op.address) & op.data);
                break;
            case OpKind::kErase: {
                const uint32_t block = BlockOf(op.address);
                std::memset(mem_ + BlockBase(block), 0xFF, BlockSize(block));
                break;
            }
            case OpKind::kNone: break;
        }
    }
    // op refers to erase_ or program_ itself, so this frees the slot. It must follow the switch,
    // which still needs the address and data.
    op = Op{};
    SaveOps();
}

void NorFlash::Tear(const Op& op) {
    switch (op.kind) {
        case OpKind::kProgram: {
            const uint32_t w = op.address >> 1;
            const uint16_t old = Word(w);
            // Picks a random part of the bits that the program would have cleared. With old 0xFF0F
            // and data 0x0F0F the candidates are 0xF000; if 0x5000 is drawn, the word ends as
            // 0xAF0F.
            const auto cleared = static_cast<uint16_t>(old & ~op.data & NextRandom());
            SetWord(w, static_cast<uint16_t>(old & ~cleared));
            break;
        }
        case OpKind::kOtp: {
            const uint16_t old = PeekProtection(op.address);
            const auto cleared = static_cast<uint16_t>(old & ~op.data & NextRandom());
            PokeProtection(op.address, static_cast<uint16_t>(old & ~cleared));
            break;
        }
        case OpKind::kErase: {
            const uint32_t block = BlockOf(op.address);
            const uint32_t first = BlockBase(block) / 2;
            const uint32_t words = BlockSize(block) / 2;
            // Anything from no word to the whole block may count as erased. The band of random
            // words behind it is at most 64 long and is clipped at the block's end: with 4090 of
            // 4096 words erased, at most 6 follow. Words past the band keep their old contents.
            const auto erased = static_cast<uint32_t>(NextRandom() % (words + 1));
            const uint32_t band_max = std::min<uint32_t>(64, words - erased);
            const auto band = static_cast<uint32_t>(NextRandom() % (band_max + 1));
            for (uint32_t i = 0; i < erased; ++i) SetWord(first + i, 0xFFFF);
            for (uint32_t i = erased; i < erased + band; ++i) {
                SetWord(first + i, static_cast<uint16_t>(NextRandom()));
            }
            break;
        }
        case OpKind::kNone: break;
    }
}

// Expects the memory to be torn already. Disarming both triggers makes the cut happen once, and
// saving empty slots keeps a later process from resuming an operation that is over.
void NorFlash::Cut() {
    cut_happened_ = true;
    cut_after_armed_ = false;
    cut_at_armed_ = false;
    // From here reads return all ones and writes are dropped, until PowerOn or OpenImage restores
    // the supply.
    powered_ = false;
    erase_ = Op{};
    program_ = Op{};
    setup_ = Setup::kNone;
    mode_ = Mode::kArray;
    SaveOps();
    if (on_cut_) {
        on_cut_();
    } else {
        plat::RequestStop();
    }
}

// Drops operations in flight without any effect on the memory, so PowerOnAfterCut tears them
// beforehand. Needs mem_ to be set, as it ends by writing the trailer.
void NorFlash::PowerOn() {
    powered_ = true;
    mode_ = Mode::kArray;
    setup_ = Setup::kNone;
    errors_ = 0;
    erase_ = Op{};
    program_ = Op{};
    locked_.fill(true);
    rebase_pending_ = false;
    // Zero also keeps the first Update from taking the new clock for one that ran backwards.
    last_now_ = 0;  // the clock is read at the next access
    SaveOps();
}

void NorFlash::ForceErrorBits(uint16_t bits, unsigned skip) {
    forced_bits_ = bits;
    forced_skip_ = skip;
    // Passing no bits disarms a trap set earlier.
    forced_armed_ = bits != 0;
}

void NorFlash::ArmPowerCutAfterOps(unsigned ops) {
    cut_after_armed_ = true;
    cut_after_ = ops;
}

void NorFlash::ArmPowerCutAtAddress(uint32_t address) {
    cut_at_armed_ = true;
    cut_at_ = address & (kSize - 1);
}

void NorFlash::DisarmPowerCut() {
    cut_after_armed_ = false;
    cut_at_armed_ = false;
}

void NorFlash::ResetCounters() {
    erase_count_.fill(0);
    program_count_.fill(0);
    ops_started_ = 0;
}

// ---------------------------------------------------------------- bus

uint16_t NorFlash::IdWord(uint32_t address) const {
    address &= ~1u;
    // Tested first, because these addresses also fall inside block 0 and would otherwise be
    // answered by the block rules below.
    if (address >= kProtectionBase && address < kProtectionEnd) return PeekProtection(address);
    if (address == 0) return kManufacturer;
    if (address == 2) return kDeviceCode;
    const uint32_t block = BlockOf(address);
    // The lock state appears 4 bytes into each block, so block 1 shows it at 0x2004.
    if (address - BlockBase(block) == 4) return locked_[block] ? 1 : 0;
    return 0;
}

uint16_t NorFlash::ReadWordAt(uint32_t address) {
    // A running operation hides the array and the identifiers whatever the mode. mode_ itself is
    // not changed, so it decides again once the operation is over.
    if (Running() != nullptr) return StatusNow();
    switch (mode_) {
        case Mode::kArray: return Word(address >> 1);
        case Mode::kStatus: return StatusNow();
        case Mode::kId: return IdWord(address);
    }
    return 0xFFFF;
}

uint32_t NorFlash::Read(uint32_t address, unsigned size) {
    if ((size == 2 && (address & 1)) || (size == 4 && (address & 3))) Misaligned(address, size);
    address &= kSize - 1;
    if (!powered_) return size == 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu;
    Update();
    // Remembers the times of the last two reads during a program or protection program, from which
    // PollStep works out the polling rhythm. Any other read starts the record afresh.
    if (const Op* run = Running(); run != nullptr && run->kind != OpKind::kErase) {
        poll_reads_[0] = poll_reads_[1];
        poll_reads_[1] = last_now_;
        if (poll_read_count_ < 2) ++poll_read_count_;
    } else {
        poll_read_count_ = 0;
    }
    if (size == 4) {
        // The word at the lower address forms the upper half, matching the high-byte-first
        // storage. Likewise a byte read at an even address takes the upper byte.
        return (static_cast<uint32_t>(ReadWordAt(address)) << 16) | ReadWordAt(address + 2);
    }
    const uint16_t w = ReadWordAt(address & ~1u);
    if (size == 1) return (address & 1) ? (w & 0xFFu) : (w >> 8);
    return w;
}

bool NorFlash::ReadAdvancesTime(uint32_t /*address*/) const {
    // Judges by the state of the last Update, as a const method cannot bring the device up to
    // date.
    if (!powered_) return false;
    return mode_ == Mode::kStatus || program_.state == OpState::kRunning ||
           erase_.state == OpState::kRunning;
}

// Only a program (its busy time is short and its waiter does nothing but
// poll): an erase's waiter gives the processor away after a count of polls,
// which passing polls would move. Not before the operation's times are in
// the current time line.
uint64_t NorFlash::PollStep(uint64_t next_read) const {
    if (!powered_ || rebase_pending_ || program_.state != OpState::kRunning) return 0;
    // Two reads at different times are needed before there is a distance to speak of.
    if (poll_read_count_ < 2 || poll_reads_[1] <= poll_reads_[0]) return 0;
    const uint64_t step = poll_reads_[1] - poll_reads_[0];
    // Reads at 100 and 140 give a step of 40, which is confirmed only if the next read falls at
    // 180; otherwise the answer is 0.
    return next_read - poll_reads_[1] == step ? step : 0;
}

uint64_t NorFlash::ReadSteadyUntil(uint32_t /*address*/) const {
    if (PollStep(ClockNow() + 1) == 0) return 0;
    // The status changes when the program completes or a pending suspension
    // takes effect, whichever comes first.
    if (program_.suspend_pending && program_.suspend_at < program_.deadline) return program_.suspend_at;
    return program_.deadline;
}

uint64_t NorFlash::ReadPollStep(uint32_t /*address*/) const { return PollStep(ClockNow() + 1); }

void NorFlash::Write(uint32_t address, uint32_t value, unsigned size) {
    if ((size == 2 && (address & 1)) || (size == 4 && (address & 3))) Misaligned(address, size);
    address &= kSize - 1;
    if (!powered_) return;
    Update();
    // A write breaks the polling rhythm, so two new reads are needed before PollStep answers
    // again.
    poll_read_count_ = 0;
    Command(address & ~1u, static_cast<uint16_t>(value));
}

void NorFlash::Command(uint32_t address, uint16_t value) {
    const uint64_t now = last_now_;
    if (Op* run = Running(); run != nullptr) {
        // Busy: only read status and suspend are taken.
        if (value == 0x70) {
            mode_ = Mode::kStatus;
        } else if (value == 0xB0) {
            mode_ = Mode::kStatus;
            // A repeated suspend command must not push the moment back. The operation runs on
            // until Update finds that suspend_at has passed.
            if (!run->suspend_pending) {
                run->suspend_pending = true;
                run->suspend_at = now + timing_.suspend_latency;
                SaveOps();
            }
        }
        return;
    }
    const Setup setup = setup_;
    // Cleared before the second cycle is judged, so a wrong confirmation ends the sequence. That
    // value is not taken as a command either: 0x20 followed by 0xFF is a sequence error, not a
    // return to array mode.
    setup_ = Setup::kNone;
    const uint32_t block = BlockOf(address);
    switch (setup) {
        case Setup::kLock:
            mode_ = Mode::kStatus;
            if (value == 0xD0) {
                locked_[block] = false;
            } else if (value == 0x01) {
                locked_[block] = true;
            } else {
                errors_ |= kSequenceError;
            }
            return;
        case Setup::kErase:
            mode_ = Mode::kStatus;
            // An erase needs both slots idle, so it cannot start even while another operation is
            // merely suspended.
            if (value != 0xD0 || erase_.state != OpState::kIdle ||
                program_.state != OpState::kIdle) {
                errors_ |= kSequenceError;
            } else if (locked_[block]) {
                errors_ |= kEraseError | kLockedError;
            } else {
                StartOp(OpKind::kErase, BlockBase(block), 0xFFFF);
            }
            return;
        case Setup::kProgram:
            mode_ = Mode::kStatus;
            // A suspended erase does not prevent a program, provided that the target lies in
            // another block; that is tested further down.
            if (program_.state != OpState::kIdle) {
                errors_ |= kSequenceError;
            } else if (locked_[block]) {
                errors_ |= kProgramError | kLockedError;
            } else if (erase_.state == OpState::kSuspended && BlockOf(erase_.address) == block) {
                errors_ |= kProgramError;
            } else {
                StartOp(OpKind::kProgram, address, value);
            }
            return;
        case Setup::kOtp: {
            mode_ = Mode::kStatus;
            // A 0 bit locks: bit 0 guards the words from kFactoryFirst, bit 1 those from
            // kUserFirst. A lock word of 0xFFFD thus refuses user words but still takes factory
            // ones. As programming only clears bits, these commands cannot undo a lock.
            const uint16_t lock = PeekProtection(kProtectionBase);
            if (program_.state != OpState::kIdle || erase_.state != OpState::kIdle) {
                errors_ |= kSequenceError;
            } else if (address < kProtectionBase || address >= kProtectionEnd) {
                errors_ |= kProgramError;
            } else if ((address >= kFactoryFirst && address < kUserFirst && !(lock & 1)) ||
                       (address >= kUserFirst && !(lock & 2))) {
                errors_ |= kProgramError | kLockedError;
            } else {
                StartOp(OpKind::kOtp, address, value);
            }
            return;
        }
        case Setup::kNone: break;
    }
    switch (value) {
        case 0xFF:
        case 0xFFFF: mode_ = Mode::kArray; return;
        case 0x70: mode_ = Mode::kStatus; return;
        case 0x90: mode_ = Mode::kId; return;
        // Error bits pile up over several operations until this command or a power-up clears them.
        case 0x50: errors_ &= static_cast<uint16_t>(~kErrorBits); return;
        case 0x60: setup_ = Setup::kLock; return;
        case 0x20: setup_ = Setup::kErase; return;
        case 0x10: setup_ = Setup::kProgram; return;
        case 0xC0: setup_ = Setup::kOtp; return;
        case 0xB0: mode_ = Mode::kStatus; return;  // nothing running to suspend
        case 0xD0: {
            mode_ = Mode::kStatus;
            // The program goes first, as it may sit inside a suspended erase. The erase needs a
            // second resume command, so it never runs beside an unfinished program, a pairing
            // LoadOps rejects.
            Op* op = program_.state == OpState::kSuspended ? &program_
                     : erase_.state == OpState::kSuspended ? &erase_
                                                            : nullptr;
            if (op != nullptr) {
                op->state = OpState::kRunning;
                // With 600 counts left and a resume at 2000, the operation ends at 2600. While it
                // runs, the deadline alone counts.
                op->deadline = now + op->remaining;
                op->remaining = 0;
                SaveOps();
            }
            return;
        }
        default: return;  // not a command of this device: ignored
    }
}

// ---------------------------------------------------------------- mapping

namespace {
std::unique_ptr<NorFlash> g_nor;
}

NorFlash* MapNorFlashImage(const char* path) {
    auto dev = std::make_unique<NorFlash>(NorFlash::NoStore{});
    // Fails before the old device is unmapped, so a bad path leaves the current mapping in place.
    if (!dev->OpenImage(path)) return nullptr;
    if (!dev->trailer_fault().empty()) {
        std::fprintf(stderr, "nor flash: %s: impossible device state (%s): reset\n", path,
                     dev->trailer_fault().c_str());
    }
    // The old device has to leave the bus before g_nor is reassigned, which destroys it.
    UnmapNorFlash();
    g_nor = std::move(dev);
    // The bus is given a plain pointer while g_nor keeps ownership, so pointers returned here are
    // valid only until the next mapping or unmapping.
    MapDevice(NorFlash::kBase, NorFlash::kSize, g_nor.get());
    return g_nor.get();
}

NorFlash* MapNorFlashMemory() {
    UnmapNorFlash();
    g_nor = std::make_unique<NorFlash>();
    MapDevice(NorFlash::kBase, NorFlash::kSize, g_nor.get());
    return g_nor.get();
}

void UnmapNorFlash() {
    if (g_nor) {
        // Taken off the bus before it is destroyed, so the bus is not left with a dangling
        // pointer.
        UnmapDevice(g_nor.get());
        g_nor.reset();
    }
}

NorFlash* MappedNorFlash() { return g_nor.get(); }

// The hook belongs to no single device and stays set when another image is mapped; an empty
// function turns it off.
void SetNorOperationStartHook(std::function<void(const NorOpRecord&)> hook) { g_start_hook = std::move(hook); }

}  // namespace plat

// The board set-up of the host platform for the flash: a program that links
// the flash driver has an erased in-memory device on the bus from the start
// (radio-sim replaces it with its image file).
extern "C" void PLAT_NorFlashBoardSetUp(void) {
    // Does nothing when a device is already mapped, so a later call cannot replace an image file
    // in use.
    if (plat::MappedNorFlash() == nullptr) plat::MapNorFlashMemory();
}

namespace {
// The initialiser runs the set-up during static initialisation, before main, and the comma
// expression only supplies a value. g_nor is defined above it in the same file and is therefore
// ready by then.
[[maybe_unused]] const bool g_mapped_at_start = (PLAT_NorFlashBoardSetUp(), true);
}  // namespace
