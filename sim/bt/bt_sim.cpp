// radio-sim's Bluetooth air (see the header).
#include "sim/bt/bt_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <thread>

#include "platform/board/board_devices.h"
#include "plat/kernel.h"
#include "platform/board/bt_controller.h"
#include "sim/bt/bt_air.h"
#include "sim/serial.h"

namespace sim {

namespace {

std::unique_ptr<BtAir> g_air;

}  // namespace

BtAir* StartBtAir(const std::vector<std::string>& peers, const std::vector<int>& fds) {
    if (peers.empty()) return nullptr;
    g_air = std::make_unique<BtAir>();
    for (size_t i = 0; i < peers.size(); ++i) {
        BtPeerConfig config;
        std::string port, error;
        if (!ParseBtPeer(peers[i], config, port, error)) continue;
        BtAir::Peer& peer = g_air->AddPeer(config);
        const int fd = i < fds.size() ? fds[i] : -1;
        if (fd < 0) continue;
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        peer.sink = [fd](const uint8_t* data, size_t n) {
            pollfd w{fd, POLLOUT, 0};
            if (::poll(&w, 1, 0) == 1 && (w.revents & POLLOUT)) [[maybe_unused]] auto k = ::write(fd, data, n);
        };
        BtAir* air = g_air.get();
        std::thread([fd, air, &peer] {
            std::vector<uint8_t> buf(256);
            for (;;) {
                const ssize_t n = ::read(fd, buf.data(), buf.size());
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    ::usleep(100000);  // a pty without a terminal reads EIO: look again later
                    continue;
                }
                std::vector<uint8_t> bytes(buf.begin(), buf.begin() + n);
                plat::PostFromHost([air, &peer, bytes] { air->SendSerial(peer, bytes.data(), bytes.size()); });
            }
        }).detach();
    }
    // The peers need the controller on line 1 (nothing else takes the line
    // beside them: radio-sim refuses that).
    if (!plat::BtController().attached()) plat::BtController().Attach();
    plat::BtController().SetAir(g_air.get());
    return g_air.get();
}

void StopBtAir() {
    if (!g_air) return;
    plat::BtController().SetAir(nullptr);
    // The readers of the ports keep running until the process ends; the air
    // stays with them.
    static_cast<void>(g_air.release());
}

}  // namespace sim
