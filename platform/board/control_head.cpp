// Control head model.
#include "board/control_head.h"

#include "board/board_control.h"
#include "kernel_internal.h"
#include "plat/kernel.h"

namespace plat {

// Plays the far end of a serial line: bytes from the radio arrive through the sink that Attach
// installs and end in OnByte, which records them and answers at once through Send. Key bytes start
// in Press, Release, Tap or a text line and take the same way out, so nothing is sent until Attach
// has picked a channel. Scripted answers and acknowledgement settings are used up as polls and
// commands arrive; Reset clears them but keeps the connection.
void ControlHeadModel::Attach() {
    // The old sink goes first, because the configuration may now select the other channel.
    Detach();
    const uint32_t config = BoardControl().Read(BoardControlRegister::kAddress, 4);
    channel_ = (config & BoardControlRegister::kInput11Bit) != 0 ? 2 : 1;
    uart_.SetSink(static_cast<unsigned>(channel_), [this](uint8_t b) { OnByte(b); });
}

void ControlHeadModel::Detach() {
    if (channel_ >= 0) uart_.SetSink(static_cast<unsigned>(channel_), nullptr);
    channel_ = -1;
}

void ControlHeadModel::Reset() {
    status_ = kReady;
    answers_.clear();
    drop_acks_ = 0;
    ack_override_ = -1;
    received_.clear();
    polls_ = 0;
    last_command_ = -1;
}

void ControlHeadModel::Send(const std::string& bytes) {
    if (channel_ >= 0) uart_.Inject(static_cast<unsigned>(channel_), bytes.data(), bytes.size());
}

void ControlHeadModel::Press(unsigned key) { Send(std::string(1, static_cast<char>(0xF0 | (key & 0x0F)))); }
void ControlHeadModel::Release(unsigned key) { Send(std::string(1, static_cast<char>(0xB0 | (key & 0x0F)))); }

void ControlHeadModel::Tap(unsigned key) {
    Press(key);
    ScheduleEvent(kernel::Now() + kTapMs * kCountsPerMs, [this, key] { Release(key); });
}

bool ControlHeadModel::KeyLine(const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    char op = 0;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) op = line[i++];
    // At most two digits may follow the sign, so key cannot overflow: "+12\r" presses 12, while
    // "+" and "16" return false with nothing sent.
    if (i == line.size() || line.size() - i > 2) return false;
    unsigned key = 0;
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        key = key * 10 + static_cast<unsigned>(line[i] - '0');
    }
    if (key > 15) return false;
    if (op == '+') {
        Press(key);
    } else if (op == '-') {
        Release(key);
    } else {
        Tap(key);
    }
    return true;
}

void ControlHeadModel::OnByte(uint8_t b) {
    received_.push_back(static_cast<char>(b));
    if (b == kPoll) {
        ++polls_;
        uint8_t answer = status_;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        Send(std::string(1, static_cast<char>(answer)));
    } else if ((b & 0xFC) == 0xA0) {
        last_command_ = b & 3;
        // A dropped command still shows in last_command_, and a pending override waits for the
        // next command that is acknowledged.
        if (drop_acks_ > 0) {
            --drop_acks_;
            return;
        }
        const uint8_t ack = ack_override_ >= 0 ? static_cast<uint8_t>(ack_override_) : b;
        ack_override_ = -1;
        Send(std::string(1, static_cast<char>(ack)));
    }
    // Anything else (the radio's key receipts) needs no answer.
}

}  // namespace plat
