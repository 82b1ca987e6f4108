// The serial bus master model and its small devices.
#include "board/spi.h"

#include <algorithm>

#include "kernel_internal.h"

namespace plat {

bool SpiMaster::IsSelected(const Slot& s, uint16_t lines) const {
    const bool high = (lines & s.mask) == s.mask;
    const bool low = (lines & s.mask) == 0;
    return s.active_high ? high : low;
}

// Takes the selection from the present line state without calling Select. The edge of 0 ranks the
// slot below any that is selected by a later write.
void SpiMaster::Attach(uint16_t mask, bool active_high, SpiDevice* device) {
    Slot s{mask, active_high, device, false, 0};
    s.selected = IsSelected(s, select_);
    slots_.push_back(s);
}

void SpiMaster::Reset() {
    select_ = 0;
    for (Slot& s : slots_) {
        // Active-low slots count as selected again once the lines are 0; the devices get no Select
        // or Deselect call for it.
        s.selected = IsSelected(s, select_);
        s.edge = 0;
    }
    control_ = 0;
    armed_ = started_ = done_ = withheld_ = false;
    tx_count_ = 0;
    rx_head_ = rx_count_ = 0;
    chunks_.clear();
}

// Exchanges the whole chunk in one go, once its shifting time is over.
void SpiMaster::Complete() {
    // The bytes go to the device selected most recently.
    Slot* target = nullptr;
    for (Slot& s : slots_) {
        // The strict comparison lets the slot attached first win when edges are equal, as they are
        // after a reset.
        if (s.selected && (target == nullptr || s.edge > target->edge)) target = &s;
    }
    const unsigned n = tx_count_;
    uint8_t in[16];
    if (target != nullptr) {
        target->device->ExchangeRun(tx_.data(), in, n);
    } else {
        std::fill_n(in, n, uint8_t{0xFF});
    }
    // With control bit 0x10 set, the received bytes are discarded and the receive count stays as
    // it was.
    if ((control_ & 0x10) == 0) {
        // One chunk after a control write: rx is empty here.
        rx_head_ = 0;
        rx_count_ = n;
        std::copy_n(in, n, rx_.begin());
    }
    // Drops the older half when the log is full, which bounds its size without shifting it for
    // each chunk.
    if (chunks_.size() >= kChunkLog) chunks_.erase(chunks_.begin(), chunks_.begin() + kChunkLog / 2);
    chunks_.push_back(n);
    tx_count_ = 0;
    done_ = true;
}

uint32_t SpiMaster::Read(uint32_t address, unsigned /*size*/) {
    switch (address) {
    case kStatus:
        // A chunk finishes when a status read finds its time over; reading the data register does
        // not trigger it. withheld_ holds completion back.
        if (tx_count_ != 0 && !done_ && !withheld_ && kernel::Now() >= done_at_) Complete();
        // Bit 1 is set while an armed block has not had its first byte, or while received bytes
        // wait.
        return (done_ ? 1u : 0u) | (((armed_ && !started_) || rx_count_ != 0) ? 2u : 0u);
    case kControl:
        return control_;
    case kSelect:
        return select_;
    case kData: {
        if (rx_count_ == 0) return 0;
        --rx_count_;
        return rx_[rx_head_++];
    }
    default:
        return 0;
    }
}

void SpiMaster::Write(uint32_t address, uint32_t value, unsigned /*size*/) {
    switch (address) {
    case kControl:
        // Every control write starts afresh: unsent and unread bytes are dropped, and a non-zero
        // value arms the block for one chunk.
        control_ = value & 0xFF;
        tx_count_ = 0;
        rx_head_ = rx_count_ = 0;
        started_ = done_ = false;
        armed_ = control_ != 0;
        break;
    case kSelect: {
        select_ = static_cast<uint16_t>(value);
        for (Slot& s : slots_) {
            const bool now = IsSelected(s, select_);
            if (now == s.selected) continue;
            s.selected = now;
            if (now) {
                // If one write selects several slots, the one attached last gets the highest edge
                // and so receives the bytes.
                s.edge = ++edges_;
                s.device->Select();
            } else {
                s.device->Deselect();
            }
        }
        break;
    }
    case kData:
        if (!armed_ || done_ || tx_count_ >= tx_.size()) break;  // the block ignores bytes it has no room for
        started_ = true;
        tx_[tx_count_++] = static_cast<uint8_t>(value);
        // Counts the whole chunk from the latest byte: a third byte at time T moves the end to T +
        // 3 * kCountsPerByte.
        done_at_ = kernel::Now() + kCountsPerByte * tx_count_;
        break;
    default:
        break;
    }
}

void SpiMaster::WriteRun(uint32_t address, const uint8_t* bytes, uint32_t count) {
    if (address != kData) {
        Device::WriteRun(address, bytes, count);
        return;
    }
    // As that many single writes: the block takes bytes while it has room,
    // and the chunk ends its shifting time after the last byte taken.
    if (!armed_ || done_ || count == 0 || tx_count_ >= tx_.size()) return;
    // With room for 4 bytes and 10 offered, the first 4 are taken and the rest ignored.
    const unsigned n = std::min<unsigned>(count, static_cast<unsigned>(tx_.size()) - tx_count_);
    started_ = true;
    std::copy_n(bytes, n, tx_.begin() + tx_count_);
    tx_count_ += n;
    done_at_ = kernel::Now() + kCountsPerByte * tx_count_;
}

void SharedSelectRouter::ExchangeRun(const uint8_t* out, uint8_t* in, unsigned count) {
    // An empty run must not reach Exchange, which would read out[0] and fix the route.
    if (count == 0) return;
    // The first byte routes a fresh exchange; the rest go to that device.
    in[0] = Exchange(out[0]);
    if (current_ != nullptr) {
        current_->ExchangeRun(out + 1, in + 1, count - 1);
    } else {
        std::fill_n(in + 1, count - 1, uint8_t{0xFF});
    }
}

uint8_t SharedSelectRouter::Exchange(uint8_t out) {
    if (!routed_) {
        routed_ = true;
        for (const Route_& r : routes_) {
            // The loop does not stop at a match, so the last matching route wins. The routing byte
            // itself is also passed on to the device below.
            if (r.first == out) current_ = r.device;
        }
        if (current_ != nullptr) current_->Select();
    }
    return current_ != nullptr ? current_->Exchange(out) : 0xFF;
}

void AdcModel::SetMillivolts(unsigned input, uint32_t mv) {
    // 1500 mV gives code 2048; 3000 mV gives 4096, which is limited to 4095.
    const uint32_t code = mv * 4096 / 3000;
    code_[input & 7] = static_cast<uint16_t>(code > 4095 ? 4095 : code);
}

// Queued samples and sources are removed, but the levels set with SetMillivolts stay.
void AdcModel::Reset() {
    bytes_ = 0;
    next_ = 0;
    out_ = 0;
    for (auto& q : queued_) q.clear();
    for (auto& f : source_) f = nullptr;
}

// Two bytes make a frame, and a frame returns the input chosen by the one before. Queued samples
// come first, then a source, then the fixed level.
uint8_t AdcModel::Exchange(uint8_t out) {
    const bool first = (bytes_++ % 2) == 0;
    if (first) {
        // The input named by the previous frame.
        if (!queued_[next_].empty()) {
            out_ = queued_[next_].front();
            queued_[next_].pop_front();
        } else if (source_[next_]) {
            out_ = source_[next_]() & 0xFFF;
        } else {
            out_ = code_[next_];
        }
        // Bits 3 to 5 name the input for the next frame: 0x18 selects input 3.
        next_ = (out >> 3) & 7;
        return static_cast<uint8_t>(out_ >> 8);
    }
    return static_cast<uint8_t>(out_ & 0xFF);
}

uint8_t LatchModel::Exchange(uint8_t out) {
    if (first_) {  // the bus's prefix byte
        first_ = false;
        return 0;
    }
    writes_.push_back(out);
    for (unsigned r = 0; r < 4; ++r) {
        // The high nibble must have exactly one bit set: 0x25 writes 5 to register 1. A byte such
        // as 0x35 is logged but changes no register.
        if ((out >> 4) == (1u << r)) reg_[r] = out & 0x0F;
    }
    if (on_write_) on_write_();
    return 0;
}

}  // namespace plat
