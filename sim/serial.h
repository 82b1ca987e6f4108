// radio-sim's serial attachments: a UART port of the radio reachable as a
// pseudo-terminal or a TCP port on 127.0.0.1. The supervisor opens each once
// per run and hands the descriptor to every boot child, so a terminal stays
// connected across restarts; the child moves the bytes between the
// descriptor and the board's serial channel model.
#pragma once

#include <iosfwd>
#include <string>

namespace sim {

inline constexpr unsigned kSerialPorts = 3;

// "pty" or "tcp:PORT" (PORT 0: one the system chooses when it is opened);
// false when the text is neither.
bool ParseSerialSpec(const std::string& text, std::string& kind, unsigned& tcp_port);

// A socket listening on 127.0.0.1:port (0: a port the system chooses),
// closed on exec; -1 with `error` naming the address when it cannot be had.
int ListenLoopback(unsigned port, std::string& error);

// The port a listening socket is bound to (0 if unknown).
unsigned BoundPort(int listener);

// Supervisor side: opens one attachment of kind "pty" (prints "LABEL: path")
// or "tcp" (listens on 127.0.0.1:tcp_port, prints "LABEL: tcp
// 127.0.0.1:PORT" with the port bound and relays one client at a time). Returns the descriptor
// for the boot children, or -1 with `error` set.
int OpenHostAttachment(const std::string& kind, unsigned tcp_port, const std::string& label, std::ostream& out,
                       std::string& error);

// Supervisor side: opens the attachment of each port index with a spec
// (pty: prints its path; tcp: listens and relays one client at a time).
// fds[i] is the descriptor for the boot children (-1 = none).
bool OpenSerialAttachments(const std::string (&specs)[kSerialPorts], int (&fds)[kSerialPorts], std::ostream& out,
                           std::string& error);

// Child side: connects each descriptor to the hardware channel of its port
// index (index 1 -> channel 0, 0 -> channel 2, 2 -> channel 1). Two host
// threads per port: one posts the bytes read to the kernel, one writes the
// bytes the channel sends. The descriptors are made non-blocking.
void StartSerialBridges(const int (&fds)[kSerialPorts]);

// Child side, once the boot's run has ended and before the process exits:
// writes what the channels sent (waiting a while for a host that is slow to
// take it), then ends and joins the bridges' threads. Afterwards nothing
// reads the descriptors (bytes arriving stay there for the next boot) and
// nothing posts to the kernel. The descriptors stay open. Does nothing
// without bridges.
void StopSerialBridges();

}  // namespace sim
