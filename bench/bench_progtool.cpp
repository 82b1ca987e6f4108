// progtool dump of the default databases against radio-sim in fast virtual
// time: radio-sim started in programming mode (start character '&') with
// UART port index 0 on a TCP port, progtool asks for 115200 bit/s ("g")
// and reads every table of the four databases. The figures are the wall
// seconds of the dump and the streamed blocks per wall second. Both
// programs are taken from the folder of this one (the build folder).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_run.h"
#include "tests/sim/host_process.h"

namespace {

using Clock = std::chrono::steady_clock;

using simtest::Capture;

void BM_ProgtoolDump115200(benchmark::State& state) {
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string sim = (here / "radio-sim").string();
    const std::string tool = (here / "progtool").string();
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("bench_progtool_" + std::to_string(getpid()))).string();
    double seconds = 0;
    double blocks = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        const std::string log = dir + ".log";
        std::filesystem::remove(log);
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string args =
                sim + " --fast --start-char '&' --data " + dir + " --serial 0=tcp:0 >" + log + " 2>&1";
            execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
            _exit(127);
        }
        const unsigned port = simtest::AwaitPort(log, "serial port 0", pid);
        const bool up = port != 0;
        const std::string connect = tool + " --connect tcp:127.0.0.1:" + std::to_string(port);
        std::string info;
        for (int attempt = 0; up && attempt < 20 && info.find("build") == std::string::npos; ++attempt) {
            info = Capture(connect + " info 2>/dev/null");
        }
        const auto t0 = Clock::now();
        const std::string out = up ? Capture(connect + " --baud 115200 dump " + dir + "/dump 2>&1") : "";
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        std::filesystem::remove_all(dir);
        std::filesystem::remove(log);
        unsigned tables = 0;
        unsigned long n = 0;
        if (std::sscanf(out.c_str(), "%u tables written to %*s (%lu blocks)", &tables, &n) != 2 || tables == 0) {
            bench::Fail(state, "the dump did not complete: " + (up ? out : std::string("radio-sim not reachable")));
            break;
        }
        blocks = static_cast<double>(n);
    }
    state.counters["wall_s"] = seconds;
    state.counters["blocks"] = blocks;
    state.counters["blocks_per_s"] = seconds > 0 ? blocks / seconds : 0;
}
BENCHMARK(BM_ProgtoolDump115200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
