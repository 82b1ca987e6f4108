// Runs the built radio-sim with the given arguments and collects its exit
// code and combined output (standard output and error).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace simtest {

struct Result {
    int exit_code;
    std::string out;
};

inline Result RunSim(const std::string& args) {
    FILE* p = popen((std::string(RADIO_SIM_PATH) + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace simtest
