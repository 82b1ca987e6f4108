// Runs the built radio-sim with the given arguments and collects its exit
// code and combined output (standard output and error).
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace simtest {

struct Result {
    int exit_code;
    std::string out;
};

// `n` bytes of a device file (flash image) from `offset`; bytes past the
// file's end read 0xFF, as erased flash does.
inline std::vector<uint8_t> ReadFileAt(const std::string& path, uint32_t offset, uint32_t n) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> v(n, 0xFF);
    f.seekg(offset);
    f.read(reinterpret_cast<char*>(v.data()), n);
    return v;
}

// The whole text of a file ("" when it cannot be read).
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline Result RunSim(const std::string& args) {
    FILE* p = popen((std::string(RADIO_SIM_PATH) + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// One delivered message of a --trace file.
struct Delivered {
    long long time_us;  // virtual time of the delivery
    int from, to;
    unsigned number;
};

// The whole lines of a file another process is still writing: a line the
// writer has only partly flushed (no newline yet) is left out, so that its
// cut number is never read as a whole one.
inline std::string CompleteLines(const std::string& path) {
    std::string text = ReadText(path);
    text.resize(text.rfind('\n') + 1);  // npos + 1 == 0: no whole line yet
    return text;
}

// The trace's lines: time, sender task, receiver task, message number.
inline std::vector<Delivered> ReadTrace(const std::string& path) {
    std::vector<Delivered> out;
    std::istringstream in(CompleteLines(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Delivered d{};
        std::string number;
        if (s >> d.time_us >> d.from >> d.to >> number) {
            d.number = static_cast<unsigned>(std::stoul(number, nullptr, 16));
            out.push_back(d);
        }
    }
    return out;
}

// The virtual time of the trace's last whole line (microseconds; 0 before
// the first).
inline uint64_t LastTraceTime(const std::string& path) {
    const std::string text = CompleteLines(path);
    if (text.empty()) return 0;
    const size_t start = text.rfind('\n', text.size() - 2);
    return std::strtoull(text.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr, 10);
}

}  // namespace simtest
