// Model of the remote control head on a serial channel: it answers the
// identification poll 0xC0 with its status byte (0x88: ready, type 2),
// acknowledges a command byte 0xA0|c by sending the same byte, and sends key
// bytes (press 0xF0|k, release 0xB0|k) that the radio echoes. Tests script
// busy or other-type answers and lost acknowledgements.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "uart.h"

namespace plat {

class ControlHeadModel {
public:
    static constexpr uint8_t kPoll = 0xC0;
    static constexpr uint8_t kReady = 0x88;  // status: ready, type 2
    static constexpr uint64_t kTapMs = 100;  // a key line "N": release after this

    explicit ControlHeadModel(UartModel& uart) : uart_(uart) {}

    // Connects the head to the hardware channel of UART port 2 (channel 1
    // while board control input bit 11 reads 0, else channel 2).
    void Attach();
    void Detach();
    bool attached() const { return channel_ >= 0; }
    int channel() const { return channel_; }

    // Keys, at the current virtual time.
    void Press(unsigned key);
    void Release(unsigned key);
    // Press now and release kTapMs later.
    void Tap(unsigned key);
    // One text line of the key socket: "N" (tap), "+N" (press), "-N"
    // (release), N 0..15; false for anything else.
    bool KeyLine(const std::string& line);

    // The status byte that answers each poll (after the scripted ones).
    void set_status(uint8_t status) { status_ = status; }
    // Answers for the next polls, used once each (busy bytes 0xC8, other
    // types 0x84, ...).
    void ScriptPollAnswers(std::initializer_list<uint8_t> bytes) { answers_.insert(answers_.end(), bytes); }
    // The next n command bytes are not acknowledged.
    void DropAcks(unsigned n) { drop_acks_ += n; }
    // Acknowledge the next command with this byte instead.
    void AckWith(uint8_t byte) { ack_override_ = byte; }
    // Sends raw bytes as if the head did.
    void Send(const std::string& bytes);

    const std::string& received() const { return received_; }
    void ClearReceived() { received_.clear(); }
    unsigned polls() const { return polls_; }
    int last_command() const { return last_command_; }
    void Reset();

private:
    void OnByte(uint8_t b);
    UartModel& uart_;
    int channel_ = -1;
    uint8_t status_ = kReady;
    std::deque<uint8_t> answers_;
    unsigned drop_acks_ = 0;
    int ack_override_ = -1;
    std::string received_;
    unsigned polls_ = 0;
    int last_command_ = -1;
};

}  // namespace plat
