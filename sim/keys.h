// radio-sim's key socket: text lines on 127.0.0.1:PORT press and release
// the keys of the control head model ("N" taps key N, "+N" presses, "-N"
// releases; N 0..15; without the head, panel key N + 1) and drive the panel's own inputs (panel keys, the on/off
// switch and the knobs: sim/panel_lines.h). The supervisor listens once per run and hands each
// boot one end of a socket pair, so a client stays connected across boots.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

// Supervisor side: listens on 127.0.0.1:port and relays every client's bytes
// into *fd (the boots' end). False with a message when the port is taken.
bool OpenKeySocket(unsigned port, int* fd, std::ostream& out, std::string& error);

// Boot side: connects the control head model to UART port 2's channel unless
// that port has a serial attachment (which then carries the raw byte
// protocol) or a GPS receiver (gps), and feeds the lines read from keys_fd
// (-1: none) to the panel and to the head model; without the head model a
// head key line N (+N, -N) is panel key N + 1 (the head's key c is the
// MMI's key c + 1).
void StartControlHead(int port2_serial_fd, bool gps, int keys_fd);

// One line of a key script (--key-script): a key line as the socket takes
// it, due at a time of the run's virtual time.
struct KeyScriptLine {
    uint64_t at_us;
    std::string line;
};

// Reads a key script: lines "MS LINE" (MS milliseconds since the run began,
// never falling), blank lines and lines from "#" on ignored. The line
// "heap" is a probe: the checked heap's live bytes and blocks go to the boot
// log ("heap: N bytes live in M blocks"). False with a
// message naming the line when malformed or unreadable.
bool ReadKeyScript(const std::string& path, std::vector<KeyScriptLine>* lines, std::string* error);

// Boot side, from the kernel's start (after StartControlHead): each line
// due at run time offset_us or later is fed as the key socket feeds it, at
// its time (run time minus offset_us in this boot's virtual time). Lines
// due earlier belonged to an earlier boot.
void ScheduleKeyScript(const std::vector<KeyScriptLine>& lines, uint64_t offset_us);

// A head key line ("N", "+N", "-N", N 0..15) as the panel line of the same
// MMI key ("pK", "+pK", "-pK", K = N + 1); "" when it is none.
std::string HeadLineAsPanelLine(const std::string& line);

}  // namespace sim
