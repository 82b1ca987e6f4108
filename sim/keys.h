// radio-sim's key socket: text lines on 127.0.0.1:PORT press and release
// the keys of the control head model ("N" taps key N, "+N" presses, "-N"
// releases; N 0..15) and drive the panel's own inputs (panel keys, the on/off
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
// protocol), and feeds the lines read from keys_fd (-1: none) to the panel
// and, unless the port has a serial attachment, to the head model.
void StartControlHead(int port2_serial_fd, int keys_fd);

}  // namespace sim
