// The board's three asynchronous serial channels: status, baud-rate and
// data registers, a receive FIFO filled from the line at the baud rate in
// virtual time, and a transmit FIFO drained at the baud rate. Each channel
// raises its bit of the board interrupt block when a byte arrives, when its
// transmit FIFO empties and when it falls below its refill mark.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "gpio.h"
#include "plat/board.h"

namespace plat {

class UartModel final : public Device {
public:
    static constexpr uint32_t kStatus = 0x80000104;  // + 4c
    static constexpr uint32_t kBaud = 0x8000012C;    // + 4c
    static constexpr uint32_t kData = 0x80000138;    // + 4c
    static constexpr uint32_t kRxEmpty = 0x02;
    static constexpr uint32_t kTxEmpty = 0x08;
    static constexpr uint32_t kTxLow = 0x20;
    static constexpr unsigned kRxDepth = 32;
    static constexpr unsigned kTxDepth = 256;
    static constexpr unsigned kTxMark = kTxDepth - 127;  // "below the mark": fewer than this
    static constexpr size_t kLineLimit = 65536;          // bytes waiting on the line from outside
    static constexpr uint32_t kResetBaud = 5;

    explicit UartModel(BoardInterruptBlock& irq) : irq_(irq) {}
    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    bool ReadAdvancesTime(uint32_t address) const override { return address < kBaud; }

    // Bytes arriving on the line of a hardware channel (from a test, a pty or
    // a TCP peer): they enter the receive FIFO one per character time; a byte
    // that finds the FIFO full is lost (overrun). Returns the bytes taken (the
    // line keeps at most kLineLimit waiting).
    size_t Inject(unsigned channel, const void* data, size_t length);
    // Every byte the channel sends goes to the sink (and to sent()).
    void SetSink(unsigned channel, std::function<void(uint8_t)> sink);
    const std::string& sent(unsigned channel) const { return ch_[channel].sent; }
    void ClearSent(unsigned channel) { ch_[channel].sent.clear(); }
    uint32_t baud(unsigned channel) const { return ch_[channel].baud; }
    unsigned overruns(unsigned channel) const { return ch_[channel].overruns; }
    size_t tx_fifo(unsigned channel) const { return ch_[channel].tx.size(); }
    void Reset();

    // Virtual-time counts of one character (10 bits) at a baud-rate code.
    static uint64_t CharCounts(uint32_t baud_code);

private:
    struct Channel {
        uint32_t baud = kResetBaud;
        std::deque<uint8_t> line, rx, tx;
        bool rx_busy = false, tx_busy = false;
        unsigned overruns = 0;
        std::string sent;
        std::function<void(uint8_t)> sink;
    };
    void RxStep(unsigned c);
    void TxStep(unsigned c);
    BoardInterruptBlock& irq_;
    Channel ch_[3];
    unsigned generation_ = 0;  // events of an earlier power-on are ignored
};

}  // namespace plat
