// radio-sim on the default configuration serves the serial command
// interface on UART port index 0: a terminal on its TCP end or its
// pseudo-terminal sees the start report and gets answers to its frames, and
// in transparent mode its bytes go over the simulated air and come back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/sci_terminal.h"
#include "tests/sim/host_process.h"
#include "tests/sim/key_radio.h"
#include "tests/sim/run_sim.h"
#include "tests/test_paths.h"

namespace radio_sim_sci_terminal_test {

namespace {

TEST(SciTerminal, FramesAreBuiltAndSplit) {
    EXPECT_EQ(sim::SciTerminal::Frame('q', ""), "q002F");
    EXPECT_EQ(sim::SciTerminal::Frame('q', "0"), "q010FE");
    char type = 0;
    std::string payload;
    EXPECT_TRUE(sim::SciTerminal::Parse("m0862103.069B", &type, &payload));
    EXPECT_EQ(type, 'm');
    EXPECT_EQ(payload, "62103.06");
    EXPECT_FALSE(sim::SciTerminal::Parse("m0862103.069C", &type, &payload));  // checksum
    EXPECT_FALSE(sim::SciTerminal::Parse("m0962103.069B", &type, &payload));  // length
    std::string rest;
    EXPECT_EQ(sim::SciTerminal::Split(".m0862103.069B\r.e03", &rest),
              (std::vector<std::string>{".", "m0862103.069B", "."}));
    EXPECT_EQ(rest, "e03");
}

TEST(SciTerminal, RadioSimAnswersOnItsSerialPort) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_sci_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    const size_t from = simtest::FileSize(dir + ".log");
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string args =
            std::string(RADIO_SIM_PATH) + " --fast --data " + dir + " --serial 0=tcp:0 >>" + dir + ".log 2>&1";
        execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
        _exit(127);
    }
    {
        sim::SciTerminal t;
        ASSERT_TRUE(t.ConnectTcp(simtest::AwaitPort(dir + ".log", "serial port 0", pid, from)));
        // The start report: event 0x1F with mode 0.
        EXPECT_FALSE(t.WaitFor("p031F086").empty());
        // The mode query.
        ASSERT_TRUE(t.Send('q', ""));
        std::vector<std::string> got = t.WaitFor("m");
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), "m0862103.069B");
        // 'q4': the radio serial number.
        ASSERT_TRUE(t.Send('q', "4"));
        got = t.WaitFor("n");
        ASSERT_FALSE(got.empty());
        char type = 0;
        std::string serial;
        EXPECT_TRUE(sim::SciTerminal::Parse(got.back(), &type, &serial));
        EXPECT_EQ(serial, "4711001");
        // A wrong checksum answers result 2.
        ASSERT_TRUE(t.SendRaw("q0000\r"));
        got = t.WaitFor("e");
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), "e03002A6");
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
}


// A radio-sim run in the background: its log in `log`, stopped (switched
// off in order, so its trace is complete) when the object goes.
class Sim {
public:
    Sim(const std::string& name, const std::string& args) {
        dir_ = (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        log = dir_ + "/log.txt";
        trace = dir_ + "/trace.txt";
        pid_ = fork();
        if (pid_ == 0) {
            const std::string command = std::string(RADIO_SIM_PATH) + " --fast --data " + dir_ + "/data --trace " +
                                        trace + " " + args + " >" + log + " 2>&1";
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
            _exit(127);
        }
    }
    ~Sim() {
        Stop();
        std::filesystem::remove_all(dir_);
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // The TCP port radio-sim chose for UART port index 0 (0 when the run
    // ended without one).
    unsigned TcpPort() { return simtest::AwaitPort(log, "serial port 0", pid_); }
    // The pseudo-terminal radio-sim printed for the port ("" when none
    // came within the guard time).
    std::string PtyOf(unsigned port) {
        const std::string label = "serial port " + std::to_string(port) + ": /dev/";
        for (int i = 0; i < 600; ++i) {
            std::ifstream in(log);
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind(label, 0) == 0) return line.substr(label.size() - 5);
            }
            usleep(100000);
        }
        return "";
    }
    std::string log;
    std::string trace;

private:
    std::string dir_;
    pid_t pid_ = -1;
};

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The scenario on the default configuration, the terminal on the port's
// pseudo-terminal: the start report, the serial number, call control in
// call state 0 (request 0x2830 to the "PERS task", once) and the firmware
// version.
TEST(SciTerminal, ScenarioOnThePseudoTerminal) {
    Sim sim("radio_sim_sci_pty", "--serial 0=pty");
    const std::string pty = sim.PtyOf(0);
    ASSERT_FALSE(pty.empty()) << Contents(sim.log);
    const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << pty;
    termios raw{};
    ASSERT_EQ(tcgetattr(fd, &raw), 0);
    cfmakeraw(&raw);  // CR stays CR both ways
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &raw), 0);
    sim::SciTerminal t;
    t.Attach(fd);
    EXPECT_FALSE(t.WaitFor("p031F086").empty());
    ASSERT_TRUE(t.Send('q', "4"));
    std::vector<std::string> got = t.WaitFor("n");
    ASSERT_FALSE(got.empty());
    char type = 0;
    std::string payload;
    EXPECT_TRUE(sim::SciTerminal::Parse(got.back(), &type, &payload));
    EXPECT_EQ(payload, "4711001");
    // 'c' answers with its prompt only; "fv" then shows it was taken.
    ASSERT_TRUE(t.Send('c', ""));
    ASSERT_TRUE(t.SendRaw("fv\r"));
    got = t.WaitFor(" ");
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(sim::SciTerminal::Parse(got.back(), &type, &payload)) << got.back();
    EXPECT_FALSE(payload.empty());
    for (const std::string& item : got) EXPECT_EQ(item.rfind('e', 0), std::string::npos) << item;
    sim.Stop();
    constexpr unsigned kPersTask = 13;
    unsigned starts = 0;
    unsigned requests = 0;
    for (const simtest::Delivered& d : simtest::ReadTrace(sim.trace)) {
        if (d.to == kPersTask && d.number == 0x2C2E) ++starts;
        if (d.to == kPersTask && d.number == 0x2830) ++requests;
    }
    EXPECT_EQ(starts, 1u);  // the start message the start report follows
    EXPECT_EQ(requests, 1u);
    // The version text is the one the boot log names.
    EXPECT_NE(Contents(sim.log).find("firmware " + payload + ","), std::string::npos) << payload;
    // The request reaches the data services' incoming data-call service,
    // which has no call to proceed with in state 0 and reports it (state 0,
    // operation 3); nothing else is reported.
    const std::string log = Contents(sim.log);
    const auto count = [&log](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("error report 1008 (0, 3)"), 1u) << log;
    EXPECT_EQ(count("error report"), 1u) << log;
}

// Transparent mode on the default configuration with the echoing far end of
// sim/air/examples/ffsk-modem.air: the bytes typed on the port go over the
// air and come back from it to the port.
TEST(SciTerminal, TransparentBytesComeBackFromTheAir) {
    Sim sim("radio_sim_sci_modem", "--serial 0=tcp:0 --air " +
                                       std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/ffsk-modem.air");
    sim::SciTerminal t;
    ASSERT_TRUE(t.ConnectTcp(sim.TcpPort()));
    EXPECT_FALSE(t.WaitFor("p031F086").empty());
    ASSERT_TRUE(t.Send('t', "+"));
    ASSERT_TRUE(t.SendRaw("hello\r"));
    EXPECT_FALSE(t.WaitFor("hello").empty()) << Contents(sim.log);
    const std::string log = Contents(sim.log);
    EXPECT_NE(log.find("sends echo 6 bytes \"hello.\""), std::string::npos) << log;
    EXPECT_EQ(log.find("error report"), std::string::npos) << log;
}

// A talkback from the serial command interface on DMR direct, beside
// sim/air/examples/dmr-peer.air: 'g' with a unit's number starts a data
// call to it (its call record 0x1C13 announced in the "PERS task"), and the
// DMR services plan a talkback to that unit for the individual hang time
// (3 s on dmr-direct.cfg); the pressel pressed within it calls the unit,
// and the peer hears an individual call from 1001 to 1002 (FLCO 3), its
// voice LC header and, after the release, its terminator.
TEST(SciTerminal, CallToAUnitMakesTheNextDmrTransmissionTalkToIt) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_sci_talkback_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    {
        // Two virtual seconds per wall second: the hang time is 1.5 s of
        // wall time, room enough on a loaded machine; the run's length
        // bounds every wait.
        keyradio::KeyRadio radio(dir, examples + "dmr-direct.cfg",
                                 "--realtime=2 --seconds 40 --serial 0=tcp:0 --air " + examples + "dmr-peer.air");
        sim::SciTerminal t;
        ASSERT_TRUE(t.ConnectTcp(radio.PortOf("serial port 0")));
        EXPECT_FALSE(t.WaitFor("p031F086").empty());
        // The peer's script is over (its radio check answered, its idle burst
        // sent): the channel is free.
        ASSERT_TRUE(radio.WaitFor("send burst 200")) << radio.log();
        ASSERT_TRUE(t.Send('g', "1002"));
        long long announced = -1;
        ASSERT_TRUE(radio.Until([&] {
            for (const simtest::Delivered& d : simtest::ReadTrace(dir + "/trace.txt")) {
                if (d.number == 0x1C13) {
                    announced = d.time_us;
                    return true;
                }
            }
            return false;
        })) << radio.log();
        // The data call restarts the channel's session; once it runs again
        // (well within the hang time) the pressel talks to the unit.
        ASSERT_TRUE(radio.Until([&] { return radio.Now() >= static_cast<uint64_t>(announced) + 1500000; }));
        ASSERT_TRUE(radio.Send("+ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 press")) << radio.log();
        ASSERT_TRUE(radio.WaitFor("decoded voice LC header LC 0300000003EA0003E9 to 1002 from 1001 fid"))
            << radio.log();
        ASSERT_TRUE(radio.Send("-ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 release")) << radio.log();
        ASSERT_TRUE(radio.WaitFor("decoded terminator LC 0300000003EA0003E9 to 1002 from 1001 fid")) << radio.log();
        EXPECT_EQ(radio.log().find("(group)"), std::string::npos) << radio.log();
    }
    std::filesystem::remove_all(dir);
}

// 'd' dial frames on DMR direct, beside sim/air/examples/dmr-peer.air: kind
// 8 makes a group the channel's talkgroup (the next transmission calls
// group 5), kind 7 calls a unit as 'g' does (the next transmission within
// the hang time talks to unit 1002), kind 2 places a call to a dial string
// (the channel's data call carries the string to the station). What each
// makes is heard on the air.
TEST(SciTerminal, DialFramesReachTheAir) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_sci_dial_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    {
        keyradio::KeyRadio radio(dir, examples + "dmr-direct.cfg",
                                 "--realtime=2 --seconds 60 --serial 0=tcp:0 --air " + examples + "dmr-peer.air");
        sim::SciTerminal t;
        ASSERT_TRUE(t.ConnectTcp(radio.PortOf("serial port 0")));
        EXPECT_FALSE(t.WaitFor("p031F086").empty());
        ASSERT_TRUE(radio.WaitFor("send burst 200")) << radio.log();
        // A press once the request has run (a second of virtual time), held
        // a second; true once the station heard its header with `header`.
        const auto talk = [&](const std::string& header) {
            const uint64_t asked = radio.Now();
            if (!radio.Until([&] { return radio.Now() >= asked + 1000000; })) return false;
            if (!radio.Send("+ptt") || !radio.WaitFor("key 23 press")) return false;
            const bool heard = radio.WaitFor(header);
            const uint64_t pressed = radio.Now();
            radio.Until([&] { return radio.Now() >= pressed + 1000000; });
            return radio.Send("-ptt") && radio.WaitFor("key 23 release") && heard &&
                   radio.WaitFor("decoded terminator LC");
        };
        // Kind 8, group 5.
        ASSERT_TRUE(t.Send('d', "85"));
        EXPECT_TRUE(talk("decoded voice LC header LC 0000000000050003E9 to 5 from 1001 (group)")) << radio.log();
        // Kind 7, unit 1002: within the individual hang time (3 s).
        ASSERT_TRUE(t.Send('d', "71002"));
        EXPECT_TRUE(talk("decoded voice LC header LC 0300000003EA0003E9 to 1002 from 1001 fid")) << radio.log();
        // Kind 2, once the unit's call is over (its hang time and the data
        // call's end), with the data-request token that the call left: the
        // dial string "1002" goes to the station as the dial-string call's
        // short data.
        const uint64_t talked = radio.Now();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() >= talked + 4000000; }));
        ASSERT_TRUE(t.Send('d', "21002"));
        EXPECT_TRUE(radio.WaitFor("defined short data DD 1 from 1001 to 2001 delivered, 2 bytes 1002")) << radio.log();
    }
    std::filesystem::remove_all(dir);
}

// 'd' kind 9, the unit requests, on the DMR channel of dmr-status.cfg
// (status and service requests permitted) beside tests/e2e/status_peer.air
// (radio 2001): selector '8' sends status 5 to unit 2001 as DMR status short
// data, selector '1' a call alert to it. Before, the request reached the
// radio data services in the wrong byte order: its kind read as 0x05000000
// (error report 846) and nothing went out.
TEST(SciTerminal, UnitRequestsOfDialFramesReachTheStation) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_sci_units_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string source = std::string(CODEPLUG_SOURCE_DIR) + "/../../";
    {
        keyradio::KeyRadio radio(dir, source + "sim/air/examples/dmr-status.cfg",
                                 "--seconds 60 --serial 0=tcp:0 --air " + source + "tests/e2e/status_peer.air");
        sim::SciTerminal t;
        ASSERT_TRUE(t.ConnectTcp(radio.PortOf("serial port 0")));
        EXPECT_FALSE(t.WaitFor("p031F086").empty());
        ASSERT_TRUE(t.Send('d', "9820010" "5"));
        EXPECT_TRUE(radio.WaitFor("status short data 5 from 1001 to 2001")) << radio.log();
        ASSERT_TRUE(t.Send('d', "912001"));
        EXPECT_TRUE(radio.WaitFor("decoded CSBK opcode 0x1F fid 16 data 00000007D10003E9")) << radio.log();
        EXPECT_EQ(radio.log().find("error report 846"), std::string::npos) << radio.log();
    }
    std::filesystem::remove_all(dir);
}

// The text of sim/air/examples/ffsk-text.air on tools/codeplug/messaging.cfg
// reaches the serial command interface: its short-data query ("q1")
// answers the received frame's "s" text (payload length, payload and the
// check sum) once, then the empty answer. The queries are repeated until
// the text has arrived (the radio runs in --fast time).
TEST(SciTerminal, ReceivedTextIsAnsweredByTheShortDataQuery) {
    const std::string source = std::string(CODEPLUG_SOURCE_DIR) + "/../../";
    Sim sim("radio_sim_sci_text", "--serial 0=tcp:0 --codeplug " + source +
                                      "tools/codeplug/messaging.cfg --air " + source +
                                      "sim/air/examples/ffsk-text.air");
    sim::SciTerminal t;
    ASSERT_TRUE(t.ConnectTcp(sim.TcpPort()));
    EXPECT_FALSE(t.WaitFor("p031F086").empty());
    std::string answer;
    for (int i = 0; i < 400 && answer.empty(); ++i) {
        ASSERT_TRUE(t.Send('q', "1"));
        const std::vector<std::string> got = t.WaitFor("s");
        ASSERT_FALSE(got.empty()) << Contents(sim.log);
        if (got.back().rfind("s002D", 0) != 0) answer = got.back();
    }
    EXPECT_EQ(answer.rfind("s0DHello from 42", 0), 0u) << answer;
    ASSERT_TRUE(t.Send('q', "1"));
    const std::vector<std::string> after = t.WaitFor("s");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().rfind("s002D", 0), 0u) << after.back();
    const std::string log = Contents(sim.log);
    EXPECT_NE(log.find("sends message to 00001001 \"Hello from 42\""), std::string::npos) << log;
    EXPECT_EQ(log.find("error report"), std::string::npos) << log;
}

// 'i' with flag B on the serial port: a head key pressed through the key
// socket comes back as frame 'i' "02" + the engine's key number; with the
// flags cleared the same press gives no frame. Each 'q' answer ('m') shows
// the commands before it have run.
TEST(SciTerminal, InputReportsTellKeyPresses) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_sci_keys_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    {
        keyradio::KeyRadio radio(dir, examples + "dmr-direct.cfg", "--realtime=2 --seconds 60 --serial 0=tcp:0");
        sim::SciTerminal t;
        ASSERT_TRUE(t.ConnectTcp(radio.PortOf("serial port 0")));
        EXPECT_FALSE(t.WaitFor("p031F086").empty());
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();  // keys reach the engine
        ASSERT_TRUE(t.Send('i', "02"));
        ASSERT_TRUE(t.Send('q', ""));
        ASSERT_FALSE(t.WaitFor("m").empty());
        ASSERT_TRUE(radio.Press(4)) << radio.log();  // engine key 5
        std::vector<std::string> got = t.WaitFor("i");
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), sim::SciTerminal::Frame('i', "0205"));
        ASSERT_TRUE(t.Send('i', "00"));
        ASSERT_TRUE(t.Send('q', ""));
        ASSERT_FALSE(t.WaitFor("m").empty());
        ASSERT_TRUE(radio.Press(4)) << radio.log();
        ASSERT_TRUE(t.Send('q', ""));
        got = t.WaitFor("m");
        ASSERT_FALSE(got.empty());
        for (const std::string& item : got) EXPECT_NE(item.rfind('i', 0), 0u) << item;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_sci_terminal_test
