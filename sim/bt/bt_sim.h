// radio-sim's Bluetooth air: the --bt-peer devices around the controller
// model. The supervisor opens each peer's port once per run (a pty or a TCP
// port on 127.0.0.1, like --serial); each boot child builds the air from the
// peers and hands it to the controller model.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

class BtAir;

// Supervisor side: fds gets one descriptor per peer (-1 = no port).
bool OpenBtPeerPorts(const std::vector<std::string>& peers, std::vector<int>& fds, std::ostream& out,
                     std::string& error);

// Child side: the air with these peers, given to the controller model; a
// serial device's received bytes go to its descriptor and the bytes read
// there go to the radio (a key accessory's likewise, as key texts).
// Null when there are no peers.
BtAir* StartBtAir(const std::vector<std::string>& peers, const std::vector<int>& fds);
void StopBtAir();

}  // namespace sim
