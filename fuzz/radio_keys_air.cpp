// A whole running radio with keys and the simulated air together: the input
// picks one of three sites (an MPT1327 control channel calling the radio, a
// DMR Tier III site, a DMR peer on a direct channel) and gives key lines and
// the waits between them in virtual time. Each input is one radio-sim run in
// fast virtual time on a new data folder (the build's radio-sim, beside this
// program's folder; the configurations and air files are read from the
// source tree, the working folder of the fuzz and test commands), with the
// keys as a key script: the same input gives the same run.
//
// Input: a site byte (modulo 3), then steps of two bytes: the wait before
// the step in 20 ms units, and the action modulo 20: 0..15 taps that head
// key, 16 and 17 press and release the push-to-talk key, 18 and 19 wait
// only. Steps after 30 s of virtual time are not taken; the run lasts 8 s
// past the last step (a pre-emption is given up after 6 s), at least 12 s
// and at most 40 s.
//
// Findings: a fatal stop, any other end of the boot than its time limit (a
// deadlock, the watchdog, a runaway), a sanitizer report, a tap after the
// start-up that the radio's key handling never logs (a radio that stopped
// answering keys), and a heap that grew by more than 96 KB between the
// start-up and the end of the run (the live bytes of the checked heap, read
// by the key script's heap probe).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

struct Site {
    const char* codeplug;
    const char* air;
};
constexpr Site kSites[] = {
    {"sim/air/examples/mpt-site.cfg", "sim/air/examples/mpt-incoming.air"},
    {"tools/codeplug/tier3.cfg", "sim/air/examples/t3-site.air"},
    {"sim/air/examples/dmr-direct.cfg", "sim/air/examples/dmr-peer.air"},
};

constexpr uint64_t kStartMs = 4000;       // the radio takes keys from here on (the heap's first probe)
constexpr uint64_t kLastStepMs = 30000;
constexpr uint64_t kAfterMs = 8000;
constexpr uint64_t kMinRunMs = 12000;
constexpr uint64_t kMaxRunMs = 40000;
constexpr uint64_t kTapGapMs = 150;       // a tap this close after another may merge with it: not counted
constexpr long kHeapGrowthLimit = 96 * 1024;

std::string g_radio_sim;

std::string RadioSimPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "radio-sim").string();
}

// The run's output, read to its end, and its exit status.
int Run(const std::string& command, std::string* out) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) fuzz::Finding("cannot start radio-sim");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    return pclose(p);
}

// The value after `key` on the boot log's last line holding it; -1 when none.
long LastValue(const std::string& log, const std::string& key, size_t from = 0) {
    const size_t at = log.rfind(key);
    if (at == std::string::npos || at < from) return -1;
    return std::strtol(log.c_str() + at + key.size(), nullptr, 10);
}

// The virtual time (ms) of a boot log line "boot 1 [   5.304197] ...".
long LineTimeMs(const std::string& log, size_t line_start) {
    const size_t open = log.find('[', line_start);
    if (open == std::string::npos) return -1;
    return static_cast<long>(std::strtod(log.c_str() + open + 1, nullptr) * 1000.0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_radio_sim = RadioSimPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return -1;
    fuzz::Input in(data, size);
    const Site& site = kSites[in.U8() % 3];
    if (!fs::exists(site.codeplug) || !fs::exists(site.air)) {
        fuzz::Finding("the configurations are read from the source tree: run from its top folder");
    }
    std::string script = std::to_string(kStartMs) + " heap\n";
    uint64_t at = kStartMs;
    uint64_t last_tap = 0;
    unsigned counted_taps = 0;
    while (in.left() >= 2) {
        const uint64_t wait = uint64_t{in.U8()} * 20;
        const uint8_t action = static_cast<uint8_t>(in.U8() % 20);
        if (at + wait > kLastStepMs) break;
        at += wait;
        std::string line;
        if (action < 16) {
            line = std::to_string(action);
            if (at >= last_tap + kTapGapMs) ++counted_taps;
            last_tap = at;
        } else if (action == 16) {
            line = "+ptt";
        } else if (action == 17) {
            line = "-ptt";
        }
        if (!line.empty()) script += std::to_string(at) + " " + line + "\n";
    }
    uint64_t run_ms = at + kAfterMs;
    if (run_ms < kMinRunMs) run_ms = kMinRunMs;
    if (run_ms > kMaxRunMs) run_ms = kMaxRunMs;
    script += std::to_string(run_ms - 100) + " -ptt\n";
    script += std::to_string(run_ms - 50) + " heap\n";

    char dir_template[] = "/tmp/fuzz-radio-keys-air-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) fuzz::Finding("cannot make a data folder");
    const std::string script_path = std::string(dir) + "/keys.txt";
    std::ofstream(script_path) << script;
    std::string log;
    const int status = Run(g_radio_sim + " --fast --rtc-time 2026-01-01T09:00:00 --seconds " +
                               std::to_string(run_ms / 1000.0) + " --data " + dir + "/data --codeplug " +
                               site.codeplug + " --air " + site.air + " --key-script " + script_path,
                           &log);
    std::error_code ec;
    fs::remove_all(dir, ec);

    const auto finding = [&](const char* what) {
        std::fprintf(stderr, "%s\n==fuzz== key script:\n%s", log.c_str(), script.c_str());
        fuzz::Finding(what);
    };
    if (log.find("runtime error:") != std::string::npos || log.find("Sanitizer") != std::string::npos) {
        finding("a sanitizer report");
    }
    if (log.find("fatal stop") != std::string::npos) finding("a fatal stop");
    if (log.find("boot 1 ended: virtual time limit") == std::string::npos || log.find("boot 2") != std::string::npos) {
        finding("the boot ended otherwise than at its time limit");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) finding("radio-sim did not end cleanly");
    // Every tap after the start-up is logged by the radio's key handling.
    unsigned logged = 0;
    for (size_t p = log.find("] key "); p != std::string::npos; p = log.find("] key ", p + 1)) {
        const size_t line = log.rfind('\n', p);
        const size_t start = line == std::string::npos ? 0 : line + 1;
        const size_t end = log.find('\n', p);
        const std::string text = log.substr(p, end - p);
        if (text.size() > 6 && text.find(" press") != std::string::npos && text.find("short") == std::string::npos &&
            text.find("long") == std::string::npos && text.find("key 24 ") == std::string::npos &&
            LineTimeMs(log, start) >= static_cast<long>(kStartMs)) {
            ++logged;
        }
    }
    if (logged < counted_taps) finding("a tap the radio's key handling never logged");
    const size_t first_probe = log.find("heap: ");
    const long before = first_probe == std::string::npos ? -1 : std::strtol(log.c_str() + first_probe + 6, nullptr, 10);
    const long after = LastValue(log, "heap: ", first_probe + 1);
    if (before < 0 || after < 0) finding("the heap probes are missing");
    if (after - before > kHeapGrowthLimit) finding("the heap grew");
    return 0;
}
