// The monochrome panel controller model.
#include "board/panel.h"

#include <algorithm>
#include <cstring>

namespace plat {

// The first byte after a select only picks the mode: 0x06 means data, and any other value makes
// the rest commands. The mode holds until the next select.
uint8_t PanelModel::Exchange(uint8_t out) {
    if (first_) {
        first_ = false;
        data_ = out == 0x06;
        return 0;
    }
    if (data_) {
        ++data_bytes_;
        if (column_ < kColumns) {
            // Only this thread writes the memory, so it may compare without
            // the lock; most pushes repeat what the panel already shows.
            uint8_t& cell = memory_[page_ * kColumns + column_];
            if (cell != out) {
                std::lock_guard<std::mutex> lock(mutex_);
                cell = out;
                Changed();
            }
        }
        // The column moves on even past the last one, where bytes are counted but not stored. It
        // neither wraps nor changes the page.
        ++column_;
        return 0;
    }
    Command(out);
    return 0;
}

// Has the same effect as calling Exchange for each byte, with one lock for the data. The input
// buffer is zeroed before the output is read, so the two must not overlap.
void PanelModel::ExchangeRun(const uint8_t* out, uint8_t* in, unsigned count) {
    if (count == 0) return;
    std::fill_n(in, count, uint8_t{0});
    unsigned i = 0;
    if (first_) Exchange(out[i++]);
    if (!data_) {
        for (; i < count; ++i) Command(out[i]);
        return;
    }
    // A run of display data: the bytes that land inside the page, compared
    // first as in Exchange, then written under the lock at once.
    const unsigned bytes = count - i;
    data_bytes_ += bytes;
    if (column_ < kColumns) {
        // With column_ at 120 and 20 bytes left, 8 are stored and column_ ends at 140.
        const unsigned n = std::min(bytes, kColumns - column_);
        uint8_t* cells = &memory_[page_ * kColumns + column_];
        if (std::memcmp(cells, out + i, n) != 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            for (unsigned j = 0; j < n; ++j) {
                if (cells[j] != out[i + j]) {
                    cells[j] = out[i + j];
                    Changed();
                }
            }
        }
    }
    column_ += bytes;
}

void PanelModel::Command(uint8_t c) {
    // At 4096 entries the older 2048 go at once, so the shift is not repeated for each command.
    if (commands_.size() >= kCommandLog) commands_.erase(commands_.begin(), commands_.begin() + kCommandLog / 2);
    commands_.push_back(c);
    // This byte is the contrast value whatever its code, even if it arrives after a new select.
    if (contrast_next_) {
        contrast_next_ = false;
        contrast_ = c & 0x3F;
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const bool was_on = on_, was_all = all_on_;
    if (c <= 0x0F) {
        // Each nibble is set separately: 0x12 then 0x05 gives column 0x25. Masking also drops any
        // overrun above 255.
        column_ = (column_ & 0xF0) | (c & 0x0F);
    } else if (c <= 0x1F) {
        column_ = ((c & 0x0F) << 4) | (column_ & 0x0F);
    } else if (c >= 0xB0 && c <= 0xB7) {
        page_ = c & 0x07;
    } else if (c == 0x81) {
        contrast_next_ = true;
    } else if (c == 0xAE || c == 0xAF) {
        on_ = c == 0xAF;
    } else if (c == 0xA4 || c == 0xA5) {
        all_on_ = c == 0xA5;
    } else if (c == 0xA0 || c == 0xA1) {
        seg_dir_ = c;
    } else if (c == 0xC0 || c == 0xC8) {
        com_dir_ = c;
    } else if (c == 0xE2) {
        Registers();
    }
    if (on_ != was_on || all_on_ != was_all) Changed();
}

// The caller must hold mutex_, which is not recursive. The exchange mode stays, so bytes after a
// 0xE2 are still commands.
void PanelModel::Registers() {
    on_ = false;
    all_on_ = false;
    contrast_next_ = false;
    contrast_ = 0x20;
    seg_dir_ = 0xA0;
    com_dir_ = 0xC0;
    column_ = 0;
    page_ = 0;
}

void PanelModel::ResetPulse() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read before Registers() turns the display off, so a pulse on a dark panel counts no change.
    const bool visible = on_;
    Registers();
    ++resets_;
    if (visible) Changed();
}

void PanelModel::PowerOn() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        memory_.fill(0);
        Registers();
        first_ = true;
        data_ = false;
        resets_ = 0;
    }
    ClearLogs();
    Changed();
}

// Off takes precedence over all-on. The copy is made under the lock, so it never mixes in a
// half-finished run.
bool PanelModel::Picture(Frame* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!on_) {
        out->fill(0);
        return false;
    }
    if (all_on_) {
        out->fill(0xFF);
    } else {
        *out = memory_;
    }
    return true;
}

PanelModel::Frame PanelModel::memory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return memory_;
}

}  // namespace plat
