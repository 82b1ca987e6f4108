// The clock chip and accelerometer models.
#include "board/spi_chips.h"

#include <cstdio>
#include <ctime>

#include "kernel_internal.h"

namespace plat {
namespace {

// Models a real-time clock and an accelerometer as register files on the serial bus. In both, the
// first byte after a select sets direction and register, and each later byte moves one register
// on. The clock never ticks: its time is a base second plus the virtual time elapsed since, turned
// into registers when they are read and folded back when written ones are released. The
// accelerometer instead loads its data registers from queued samples as a read begins.
constexpr uint64_t kCountsPerSecond = 1024000;

// Holds for 0 to 99: 45 gives 0x45, and FromBcd turns that back into 4 * 10 + 5.
uint8_t Bcd(unsigned v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
unsigned FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

}  // namespace

// ---- PCF2123

int64_t Pcf2123Model::Time() const {
    if (!Running()) return base_;
    // The division drops the part second, so 2560000 counts after the base still add 2.
    return base_ + static_cast<int64_t>((kernel::Now() - base_at_) / kCountsPerSecond);
}

void Pcf2123Model::Refresh() {
    // While stopped, the registers keep what was last written, so they can be set without being
    // overwritten here.
    if (!Running()) return;
    const time_t t = static_cast<time_t>(Time());
    std::tm tm{};
    gmtime_r(&t, &tm);
    regs_[2] = Bcd(static_cast<unsigned>(tm.tm_sec));
    regs_[3] = Bcd(static_cast<unsigned>(tm.tm_min));
    if (regs_[0] & 0x04) {
        // Midnight and noon both show as 12 and differ only in the 0x20 flag: hour 0 gives 0x12,
        // hour 12 gives 0x32, hour 13 gives 0x21.
        const unsigned h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        regs_[4] = static_cast<uint8_t>(Bcd(h12) | (tm.tm_hour >= 12 ? 0x20 : 0));
    } else {
        regs_[4] = Bcd(static_cast<unsigned>(tm.tm_hour));
    }
    regs_[5] = Bcd(static_cast<unsigned>(tm.tm_mday));
    regs_[6] = static_cast<uint8_t>(tm.tm_wday);
    regs_[7] = Bcd(static_cast<unsigned>(tm.tm_mon + 1));
    regs_[8] = Bcd(static_cast<unsigned>(tm.tm_year - 100) % 100);
}

void Pcf2123Model::Recompose() {
    std::tm tm{};
    tm.tm_sec = static_cast<int>(FromBcd(regs_[2] & 0x7F));
    tm.tm_min = static_cast<int>(FromBcd(regs_[3] & 0x7F));
    if (regs_[0] & 0x04) {
        // The remainder turns 12 into 0 before the afternoon flag adds 12, so 0x32 is noon and
        // 0x12 midnight.
        const int h = static_cast<int>(FromBcd(regs_[4] & 0x1F)) % 12;
        tm.tm_hour = h + ((regs_[4] & 0x20) ? 12 : 0);
    } else {
        tm.tm_hour = static_cast<int>(FromBcd(regs_[4] & 0x3F));
    }
    tm.tm_mday = static_cast<int>(FromBcd(regs_[5] & 0x3F));
    tm.tm_mon = static_cast<int>(FromBcd(regs_[7] & 0x1F)) - 1;
    // Two digits always count from 2000: 0x24 becomes 124, which is 2024. The weekday register
    // plays no part, as timegm ignores it.
    tm.tm_year = static_cast<int>(FromBcd(regs_[8])) + 100;
    base_ = static_cast<int64_t>(timegm(&tm));
    base_at_ = kernel::Now();
}

void Pcf2123Model::SetTime(int64_t seconds) {
    regs_[0] = 0;
    os_ = false;
    base_ = seconds;
    base_at_ = kernel::Now();
    Refresh();
}

void Pcf2123Model::SetTwelveHour(bool on) {
    Refresh();
    const int64_t t = Time();
    regs_[0] = static_cast<uint8_t>(on ? (regs_[0] | 0x04) : (regs_[0] & ~0x04));
    base_ = t;
    Refresh();
}

void Pcf2123Model::SoftwareReset() {
    ++resets_;
    for (uint8_t& r : regs_) r = 0;
    // Day and month start at 1 because zero is no valid date; this matches the base below,
    // 2000-01-01.
    regs_[5] = 1;
    regs_[7] = 1;
    os_ = true;
    base_ = 946684800;
    base_at_ = kernel::Now();
}

uint8_t Pcf2123Model::reg(unsigned r) {
    Refresh();
    r &= 15;
    // The oscillator flag lives outside regs_, as Refresh rewrites the seconds register and would
    // lose it.
    return r == 2 ? static_cast<uint8_t>(regs_[2] | (os_ ? 0x80 : 0)) : regs_[r];
}

uint8_t Pcf2123Model::Exchange(uint8_t out) {
    if (pos_ < 0) {  // the command byte
        read_ = (out & 0x80) != 0;
        // A command of 0x92 means read from register 2. The refresh here also gives a partial
        // write current values in the fields it leaves alone.
        pos_ = out & 0x0F;
        Refresh();
        return 0;
    }
    const unsigned r = static_cast<unsigned>(pos_) & 15;
    pos_ = static_cast<int>((r + 1) & 15);
    if (read_) {
        ++reads_[r];
        return reg(r);
    }
    if (r == 0) {
        if (out == 0x58) {
            SoftwareReset();
            return 0;
        }
        const bool was_running = Running();
        if (was_running && (out & 0x20)) {  // stopping: the time freezes
            // Must come before regs_[0] changes: once the stop bit is stored, Time returns base_
            // alone and the elapsed seconds would be lost.
            base_ = Time();
        }
        regs_[0] = out;
        if (!was_running && Running()) Recompose();  // seconds restart now
        return 0;
    }
    if (r == 2) {
        if (refuse_seconds_) return 0;
        // Bit 7 is the oscillator flag, not part of the seconds: writing 0x30 clears it, 0xB0 sets
        // it, and both store 0x30.
        os_ = (out & 0x80) != 0;
        out &= 0x7F;
    }
    regs_[r] = out;
    // Only marked here; converting after each byte would build dates from half-written fields.
    if (r >= 2 && r <= 8) wrote_time_ = true;
    return 0;
}

void Pcf2123Model::Deselect() {
    if (wrote_time_) {  // the written time holds from now (frozen while stopped)
        wrote_time_ = false;
        Recompose();
    }
    pos_ = -1;
    Save();
}

// Accepts only a full 32-byte image: the mark, 16 registers, then seconds and microseconds, high
// byte first. On false the model is unchanged. Time between runs is not added.
bool Pcf2123Model::Load() {
    if (file_.empty()) return false;
    FILE* f = std::fopen(file_.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t b[32] = {};
    const size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    if (n != sizeof b || b[0] != 'P' || b[1] != 'C' || b[2] != 'F' || b[3] != '1') return false;
    for (unsigned i = 0; i < 16; ++i) regs_[i] = b[4 + i];
    os_ = (regs_[2] & 0x80) != 0;
    regs_[2] &= 0x7F;
    uint64_t t = 0;
    for (unsigned i = 0; i < 8; ++i) t = (t << 8) | b[20 + i];
    uint32_t sub_us = 0;
    for (unsigned i = 0; i < 4; ++i) sub_us = (sub_us << 8) | b[28 + i];
    base_ = static_cast<int64_t>(t);
    const uint64_t sub = sub_us * kCountsPerSecond / 1000000;
    const uint64_t now = kernel::Now();
    // Back-dating the base restores the part second: 250000 us is 256000 counts. If virtual time
    // is younger than that, the base is held at 0 rather than wrapping.
    base_at_ = now >= sub ? now - sub : 0;
    return true;
}

void Pcf2123Model::Save() const {
    if (file_.empty()) return;
    // Refresh changes registers, so it runs on a copy and this method stays const.
    Pcf2123Model copy = *this;
    copy.Refresh();
    uint8_t b[32] = {'P', 'C', 'F', '1'};
    for (unsigned i = 0; i < 16; ++i) b[4 + i] = copy.regs_[i];
    if (os_) b[4 + 2] |= 0x80;
    const uint64_t t = static_cast<uint64_t>(Time());
    for (unsigned i = 0; i < 8; ++i) b[20 + i] = static_cast<uint8_t>(t >> (56 - 8 * i));
    const uint32_t sub_us =
        Running() ? static_cast<uint32_t>(((kernel::Now() - base_at_) % kCountsPerSecond) * 1000000 / kCountsPerSecond) : 0;
    for (unsigned i = 0; i < 4; ++i) b[28 + i] = static_cast<uint8_t>(sub_us >> (24 - 8 * i));
    // Written beside the real file and renamed only once fwrite has taken all 32 bytes, so a short
    // write keeps the previous state. Failures are silent.
    const std::string tmp = file_ + ".new";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) return;
    const bool ok = std::fwrite(b, 1, sizeof b, f) == sizeof b;
    std::fclose(f);
    if (ok) std::rename(tmp.c_str(), file_.c_str());
}

// ---- ADXL345

uint8_t Adxl345Model::Exchange(uint8_t out) {
    if (pos_ < 0) {
        read_ = (out & 0x80) != 0;
        pos_ = out & 0x3F;
        count_ = 0;
        log_.push_back(Access{static_cast<uint8_t>(pos_), read_, 0});
        // The sample is taken at the command byte, so all six data bytes of a burst come from one
        // sample. It is used up even if no data byte follows.
        if (read_ && pos_ == 0x32 && (!fifo_.empty() || resting_)) {  // reading the data pops the oldest entry
            const Sample s = fifo_.empty() ? rest_ : fifo_.front();
            if (!fifo_.empty()) fifo_.pop_front();
            const int16_t v[3] = {s.x, s.y, s.z};
            for (unsigned i = 0; i < 3; ++i) {
                // Low byte first: -2 is 0xFFFE and reads as 0xFE, then 0xFF.
                regs_[0x32 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(v[i]) & 0xFF);
                regs_[0x33 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(v[i]) >> 8);
            }
        }
        // Counted after the pop, so it tells what is still waiting; a resting device with an empty
        // queue reports 1.
        const size_t entries = fifo_.empty() && resting_ ? 1 : fifo_.size();
        regs_[0x39] = static_cast<uint8_t>(entries & 0x3F);
        if (!read_) writes_.push_back(out);
        return 0;
    }
    const unsigned r = static_cast<unsigned>(pos_) & 0x3F;
    pos_ = static_cast<int>((r + 1) & 0x3F);
    ++count_;
    log_.back().count = count_;
    if (read_) return regs_[r];
    writes_.push_back(out);
    // Writes to these two registers are logged but not stored, since the model itself sets their
    // values.
    if (r != 0x39 && r != 0x30) regs_[r] = out;
    return 0;
}

void Adxl345Model::Deselect() { pos_ = -1; }

}  // namespace plat
