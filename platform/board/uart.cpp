// Serial channel model.
#include "board/uart.h"

#include "kernel_internal.h"
#include "plat/kernel.h"

namespace plat {

// Runs three serial channels in virtual time. Register writes fill a transmit queue and injected
// bytes a line queue; for each direction, a chain of events moves one byte per character time and
// reschedules itself until its queue is empty. The busy flags keep a second chain from starting,
// and the generation number silences events left from before a reset. Both directions raise the
// same interrupt bit, so the status register must tell them apart.
uint64_t UartModel::CharCounts(uint32_t baud_code) {
    static constexpr uint32_t kRates[] = {1200,  2400,   4800,  9600,  14400,  19200,
                                          28800, 115200, 38400, 56000, 230400, 460800};
    // The table is not in rising order: code 7 is 115200 and code 8 is 38400. Codes above 11 fall
    // back to 1200.
    const uint32_t rate = baud_code <= 11 ? kRates[baud_code] : 1200;
    // Ten bits per character, with half the rate added to round to nearest.
    const uint64_t c = (10 * kCountsPerMs * 1000 + rate / 2) / rate;
    return c == 0 ? 1 : c;
}

void UartModel::Reset() {
    for (Channel& c : ch_) {
        auto sink = std::move(c.sink);
        c = Channel{};
        c.sink = std::move(sink);
    }
    // Pending events carry the old number and do nothing; otherwise they would step a channel
    // beside its new chain.
    ++generation_;
}

uint32_t UartModel::Read(uint32_t address, unsigned) {
    // Blocks are tested from the highest address down, so the order matters. 0x8000013C is 4 past
    // kData, hence channel 1.
    if (address >= kData) {
        Channel& c = ch_[(address - kData) / 4 % 3];
        // An empty FIFO also reads 0, so only kRxEmpty tells it from a received zero byte.
        if (c.rx.empty()) return 0;
        const uint8_t b = c.rx.front();
        c.rx.pop_front();
        return b;
    }
    if (address >= kBaud) return ch_[(address - kBaud) / 4 % 3].baud;
    const Channel& c = ch_[(address - kStatus) / 4 % 3];
    uint32_t s = 0;
    if (c.rx.empty()) s |= kRxEmpty;
    if (c.tx.empty()) s |= kTxEmpty;
    if (c.tx.size() < kTxMark) s |= kTxLow;
    return s;
}

void UartModel::Write(uint32_t address, uint32_t value, unsigned) {
    if (address >= kData) {
        const unsigned n = (address - kData) / 4 % 3;
        Channel& c = ch_[n];
        if (c.tx.size() >= kTxDepth) return;  // a full FIFO drops the byte
        c.tx.push_back(static_cast<uint8_t>(value));
        if (!c.tx_busy) {
            c.tx_busy = true;
            const unsigned g = generation_;
            ScheduleEvent(kernel::Now() + CharCounts(c.baud), [this, n, g] {
                if (g == generation_) TxStep(n);
            });
        }
        return;
    }
    // A character already scheduled keeps its old timing; the new rate counts from the next one.
    if (address >= kBaud) ch_[(address - kBaud) / 4 % 3].baud = value & 0xFF;
}

void UartModel::TxStep(unsigned n) {
    Channel& c = ch_[n];
    const size_t before = c.tx.size();
    if (before != 0) {
        const uint8_t b = c.tx.front();
        c.tx.pop_front();
        c.sent.push_back(static_cast<char>(b));
        // tx_busy is still set here, so a byte queued from the sink joins this chain instead of
        // starting another.
        if (c.sink) c.sink(b);
    }
    const uint32_t bit = 1u << n;
    // With the mark at 129, the step from 129 to 128 bytes raises the bit once; later steps stay
    // quiet until the FIFO is empty.
    if (c.tx.empty() || (before >= kTxMark && c.tx.size() < kTxMark)) irq_.Assert(bit);
    if (c.tx.empty()) {
        c.tx_busy = false;
        return;
    }
    const unsigned g = generation_;
    ScheduleEvent(kernel::Now() + CharCounts(c.baud), [this, n, g] {
        if (g == generation_) TxStep(n);
    });
}

// May take fewer bytes than offered when the line is full; the caller must offer the rest again.
// The channel must be 0 to 2.
size_t UartModel::Inject(unsigned n, const void* data, size_t length) {
    Channel& c = ch_[n];
    const auto* p = static_cast<const uint8_t*>(data);
    size_t taken = 0;
    while (taken < length && c.line.size() < kLineLimit) c.line.push_back(p[taken++]);
    if (!c.rx_busy && !c.line.empty()) {
        c.rx_busy = true;
        const unsigned g = generation_;
        ScheduleEvent(kernel::Now() + CharCounts(c.baud), [this, n, g] {
            if (g == generation_) RxStep(n);
        });
    }
    return taken;
}

void UartModel::RxStep(unsigned n) {
    Channel& c = ch_[n];
    if (!c.line.empty()) {
        if (c.rx.size() < kRxDepth) {
            c.rx.push_back(c.line.front());
        } else {
            ++c.overruns;
        }
        c.line.pop_front();
        // Raised for a lost byte too: a 33rd unread byte counts as an overrun and still
        // interrupts.
        irq_.Assert(1u << n);
    }
    if (c.line.empty()) {
        c.rx_busy = false;
        return;
    }
    const unsigned g = generation_;
    ScheduleEvent(kernel::Now() + CharCounts(c.baud), [this, n, g] {
        if (g == generation_) RxStep(n);
    });
}

void UartModel::SetSink(unsigned channel, std::function<void(uint8_t)> sink) { ch_[channel].sink = std::move(sink); }

}  // namespace plat
