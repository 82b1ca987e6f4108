// Key socket of radio-sim.
#include "sim/keys.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "plat/hooks.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "sim/panel_lines.h"
#include "sim/serial.h"
#include "system/os_heap.h"

namespace sim {
namespace {

// Copies each client's bytes to the boots' end, one client at a time.
void Relay(int listener, int inner) {
    char buf[256];
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        for (;;) {
            const ssize_t n = ::read(client, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || ::write(inner, buf, static_cast<size_t>(n)) != n) break;
        }
        ::close(client);
    }
}

}  // namespace

bool OpenKeySocket(unsigned port, int* fd, std::ostream& out, std::string& error) {
    const int listener = ListenLoopback(port, error);
    if (listener < 0) {
        error = "--keys: " + error;
        return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    std::thread(Relay, listener, pair[0]).detach();
    out << "keys: tcp 127.0.0.1:" << BoundPort(listener) << std::endl;
    *fd = pair[1];
    return true;
}

std::string HeadLineAsPanelLine(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
    std::string op;
    if (b < e && (text[b] == '+' || text[b] == '-')) op = text.substr(b++, 1);
    if (b == e || e - b > 2) return "";
    unsigned key = 0;
    for (size_t i = b; i < e; ++i) {
        if (text[i] < '0' || text[i] > '9') return "";
        key = key * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (key > 15) return "";
    return op + "p" + std::to_string(key + 1);
}

namespace {
bool g_head_model = false;  // the boot's key lines go to the control head model

// One key line: a panel line drives the board's own inputs; the others are
// the control head model's keys (without the model, the panel's).
void FeedLine(const std::string& line, bool model) {
    if (line == "heap") {
        // A probe of the key script: the checked heap's figures in the boot log.
        OS_HeapStats s{};
        OS_HeapGetStats(&s);
        char text[96];
        std::snprintf(text, sizeof text, "heap: %u bytes live in %u blocks", static_cast<unsigned>(s.live_bytes),
                      static_cast<unsigned>(s.live_count));
        PLAT_BootLog(text);
        return;
    }
    if (PanelLine(line)) return;
    if (model) {
        plat::Board().head.KeyLine(line);
    } else if (const std::string panel = HeadLineAsPanelLine(line); !panel.empty()) {
        PanelLine(panel);
    }
}

// Key lines are played in order as one hand types them: a line that comes
// while an earlier tap ("N", "pK", "ptt") is still held waits for that tap's
// release. Taps sent back to back then never overlap: the head reports one
// key at a time, and an overlap released the earlier key under the later
// one, so the key after it could be lost.
uint64_t g_lines_free_at = 0;  // virtual time the last tap line's key is released
constexpr uint64_t kTapCounts = 100 * plat::kCountsPerMs;  // both models hold a tap 100 ms

// A tap line ("N", "pK", "ptt") trimmed; "" for any other line.
std::string TapKey(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
    if (b == e || !((text[b] >= '0' && text[b] <= '9') || text[b] == 'p')) return "";
    return text.substr(b, e - b);
}

void FeedAt(uint64_t at, const std::string& line, bool model) {
    if (at == plat::Now()) {
        FeedLine(line, model);
    } else {
        plat::ScheduleEvent(at, [line, model] { FeedLine(line, model); });
    }
}

void PlayLine(const std::string& line, bool model) {
    const uint64_t now = plat::Now();
    if (line == "heap") {  // a probe, not a key: read at its own time
        FeedLine(line, model);
        return;
    }
    const uint64_t at = g_lines_free_at > now ? g_lines_free_at : now;
    const std::string tap = TapKey(line);
    if (tap.empty()) {
        FeedAt(at, line, model);
        return;
    }
    // A tap is its press and its release, both planned now: a line that
    // comes later is planned after the release, also at the same time.
    g_lines_free_at = at + kTapCounts;
    FeedAt(at, "+" + tap, model);
    plat::ScheduleEvent(g_lines_free_at, [release = "-" + tap, model] { FeedLine(release, model); });
}
}  // namespace

bool ReadKeyScript(const std::string& path, std::vector<KeyScriptLine>* lines, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    lines->clear();
    std::string text;
    uint64_t last = 0;
    for (unsigned number = 1; std::getline(in, text); ++number) {
        if (const size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
        size_t b = 0;
        while (b < text.size() && (text[b] == ' ' || text[b] == '\t')) ++b;
        size_t e = text.size();
        while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
        if (b == e) continue;
        size_t d = b;
        uint64_t ms = 0;
        while (d < e && text[d] >= '0' && text[d] <= '9' && ms < (uint64_t{1} << 40)) ms = ms * 10 + (text[d++] - '0');
        size_t k = d;
        while (k < e && (text[k] == ' ' || text[k] == '\t')) ++k;
        if (d == b || k == d || k == e || ms < last || ms >= (uint64_t{1} << 40)) {
            *error = path + ":" + std::to_string(number) + ": not MS LINE with MS not falling: " + text;
            return false;
        }
        last = ms;
        lines->push_back(KeyScriptLine{ms * 1000, text.substr(k, e - k)});
    }
    return true;
}

void ScheduleKeyScript(const std::vector<KeyScriptLine>& lines, uint64_t offset_us) {
    const bool model = g_head_model;
    for (const KeyScriptLine& l : lines) {
        if (l.at_us < offset_us) continue;
        plat::ScheduleEvent(plat::UsToCounts(l.at_us - offset_us), [line = l.line, model] { PlayLine(line, model); });
    }
}

void StartControlHead(int port2_serial_fd, bool gps, int keys_fd) {
    const bool model = port2_serial_fd < 0 && !gps;
    g_head_model = model;
    if (model) plat::Board().head.Attach();
    if (keys_fd < 0) return;
    ::fcntl(keys_fd, F_SETFD, FD_CLOEXEC);
    std::thread([keys_fd, model] {
        std::string line;
        char buf[256];
        for (;;) {
            const ssize_t n = ::read(keys_fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    if (line.size() < 64) line.push_back(buf[i]);
                    continue;
                }
                // Panel lines drive the board's own inputs; the others are the
                // control head model's keys (without the model, the panel's).
                plat::PostFromHost([line, model] { PlayLine(line, model); });
                line.clear();
            }
        }
    }).detach();
}

}  // namespace sim
