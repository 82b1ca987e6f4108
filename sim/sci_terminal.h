// A terminal on the radio's serial command interface, for tests and tools:
// builds frames (type letter, two hexadecimal length digits, payload, two
// hexadecimal digits of the checksum that makes the byte sum zero), splits
// what the radio writes into prompts "." and CR-ended frames, and drives the
// TCP end of a radio-sim serial port (or any connected descriptor).
#pragma once

#include <string>
#include <vector>

namespace sim {

class SciTerminal {
public:
    static constexpr int kGuardMs = 60000;  // against a hung run only

    SciTerminal() = default;
    ~SciTerminal();
    SciTerminal(const SciTerminal&) = delete;
    SciTerminal& operator=(const SciTerminal&) = delete;

    // The frame text without its line end.
    static std::string Frame(char type, const std::string& payload);
    // True when the frame's length and checksum hold; its type and payload.
    static bool Parse(const std::string& frame, char* type, std::string* payload);
    // What the radio wrote, as prompts "." and frames (line ends removed);
    // an unfinished frame at the end is left in `rest`.
    static std::vector<std::string> Split(const std::string& bytes, std::string* rest);

    // Connects to 127.0.0.1:port, retrying while radio-sim starts.
    bool ConnectTcp(unsigned port, int attempts = 600);
    // Uses an open descriptor (a pty master, a socket); the terminal closes it.
    void Attach(int fd) { fd_ = fd; }
    bool connected() const { return fd_ >= 0; }

    // Sends the frame with a carriage return.
    bool Send(char type, const std::string& payload);
    bool SendRaw(const std::string& bytes);
    // Reads until a frame whose text starts with `prefix` has arrived;
    // returns every item received on the way (the frame last), or an empty
    // list on timeout or end of stream.
    std::vector<std::string> WaitFor(const std::string& prefix, int timeout_ms = kGuardMs);

private:
    int fd_ = -1;
    std::string pending_;
};

}  // namespace sim
