// map27-peer: a MAP27 data terminal on a radio-sim serial attachment.
//
//   map27-peer /dev/pts/N      the pseudo-terminal radio-sim printed
//   map27-peer tcp:PORT        radio-sim's TCP attachment on 127.0.0.1
//
// It brings the link up (LR every second until the radio answers), sends
// each line of standard input as one block (hex bytes, spaces allowed), and
// prints every block the radio sends as "rx N: hex". Link events go to
// standard error. At the end of standard input it waits until its blocks
// are acknowledged, then exits (0; 1 when the attachment fails or closes).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tool_help.h"
#include "sim/map27_peer.h"

namespace {

// The steady clock does not jump when the host's time of day is set, so the peer's retry timers
// keep their spacing. Its starting point is arbitrary; only differences between two readings mean
// anything.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Yields a connected socket or an open terminal, told apart by the tcp: prefix, or -1 on failure.
// The caller owns the descriptor and uses both kinds alike through read, write and poll.
int OpenAttachment(const std::string& where) {
    if (where.rfind("tcp:", 0) == 0) {
        const int port = std::atoi(where.c_str() + 4);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // O_NOCTTY keeps the opened terminal from becoming this process's controlling terminal, so its
    // hangup or control characters do not signal the program.
    const int fd = ::open(where.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    // Frames are binary, so the terminal must be raw: otherwise it could echo bytes, translate
    // line ends or act on control values. A path that is not a terminal fails tcgetattr and is
    // used as it is.
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// "01 02 0a" or "01020a": the bytes; false on anything else.
bool ParseHex(const std::string& line, std::vector<uint8_t>* out) {
    out->clear();
    // The first digit of a byte still waiting for its second, or -1 when none waits.
    int high = -1;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        if (high < 0) {
            high = v;
        } else {
            // For "0a", high is 0 and v is 10, which gives 0x0a. Blanks are skipped without
            // closing a byte, so "0 a" gives the same.
            out->push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // An odd number of digits leaves one waiting and fails. A blank line succeeds with no bytes,
    // so the caller has to check for an empty block itself.
    return high < 0;
}

// One write may take only part of the bytes, so it goes on from where the last one stopped. With
// nothing to send it returns true without touching fd, which lets the main loop call it on every
// pass.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

constexpr char kHelp[] =
    "usage: map27-peer /dev/pts/N | tcp:PORT\n"
    "A MAP27 data terminal on a radio-sim serial attachment: brings the link up, sends each line of\n"
    "standard input as one block (hex bytes, spaces allowed), prints every block the radio sends as\n"
    "\"rx N: hex\"; link events go to standard error. Exit 0 once its blocks are acknowledged at the\n"
    "end of standard input, 1 when the attachment fails or closes.\n"
    "  /dev/pts/N           the pseudo-terminal radio-sim printed for the port\n"
    "  tcp:PORT             radio-sim's TCP attachment on 127.0.0.1\n"
    "  --help, -h           this text\n";

int main(int argc, char** argv) {
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    static const char* const kFlags[] = {"--help", "-h", nullptr};
    static const char* const kValued[] = {nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("map27-peer", bad);
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: map27-peer /dev/pts/N | tcp:PORT\n");
        return 2;
    }
    const int fd = OpenAttachment(argv[1]);
    if (fd < 0) {
        std::fprintf(stderr, "map27-peer: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    sim::Map27Peer peer;
    unsigned received = 0;
    peer.OnLog([](const std::string& line) { std::fprintf(stderr, "map27-peer: %s\n", line.c_str()); });
    peer.OnBlock([&received](const std::vector<uint8_t>& block) {
        std::printf("rx %u:", received++);
        for (uint8_t b : block) std::printf(" %02x", b);
        std::printf("\n");
        // When standard output is a pipe or file it is buffered in large pieces; the flush lets a
        // reader see each block as it arrives.
        std::fflush(stdout);
    });
    bool input_open = true;
    std::string pending;
    for (;;) {
        // The 10 ms timeout lets peer.Poll run its retries while both sides are silent. After the
        // end of input the second descriptor is -1, which poll ignores; a closed input would
        // otherwise wake the loop at once on each pass.
        pollfd fds[2] = {{fd, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
        ::poll(fds, 2, 10);
        // A hangup or error is also followed by a read, whose result of 0 or less ends the run.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            uint8_t buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                std::fprintf(stderr, "map27-peer: the attachment closed\n");
                return 1;
            }
            peer.OnBytes(NowUs(), buf, static_cast<size_t>(n));
        }
        if (input_open && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buf[4096];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                input_open = false;
            } else {
                pending.append(buf, static_cast<size_t>(n));
                size_t eol;
                // One read can bring several lines or only part of one; the unfinished rest stays
                // in pending for the next read.
                while ((eol = pending.find('\n')) != std::string::npos) {
                    const std::string line = pending.substr(0, eol);
                    pending.erase(0, eol + 1);
                    std::vector<uint8_t> block;
                    if (!ParseHex(line, &block) || block.empty()) {
                        if (!line.empty()) std::fprintf(stderr, "map27-peer: not hex bytes: %s\n", line.c_str());
                        continue;
                    }
                    peer.Send(std::move(block));
                }
            }
        }
        // Polling comes after both reads, so answers to the bytes just received can leave in the
        // same pass.
        if (!WriteAll(fd, peer.Poll(NowUs()))) {
            std::fprintf(stderr, "map27-peer: the attachment closed\n");
            return 1;
        }
        // Even with no blocks to send, the program waits for the link to come up before it ends.
        // idle() also covers the block sent but not yet acknowledged.
        if (!input_open && peer.connected() && peer.idle()) return 0;
    }
}
