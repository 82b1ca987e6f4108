// radio-sim's key socket: text lines on 127.0.0.1:PORT press and release
// the keys of the control head model ("N" taps key N, "+N" presses, "-N"
// releases; N 0..15; without the head, panel key N + 1) and drive the panel's own inputs (panel keys, the on/off
// switch and the knobs: sim/panel_lines.h). The supervisor listens once per run and hands each
// boot one end of a socket pair, so a client stays connected across boots.
#pragma once

#include <ostream>
#include <string>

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

// A head key line ("N", "+N", "-N", N 0..15) as the panel line of the same
// MMI key ("pK", "+pK", "-pK", K = N + 1); "" when it is none.
std::string HeadLineAsPanelLine(const std::string& line);

}  // namespace sim
