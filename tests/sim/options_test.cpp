/*
 * Checks which command lines radio-sim accepts, what they parse to, and that the argument lists
 * built for boot children and provisioning parse back to the options they came from. Most tests
 * are tables whose rows go through ParseCommandLine; the kind of the Command it returns tells
 * whether run, child or provision holds the result, or error the reason for a refusal. The help
 * text is compared with the options and with the air examples on disk, and key scripts are read
 * from temporary files. The tests share no state.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sim/keys.h"
#include "sim/options.h"

namespace sim {
namespace options_test {
namespace {

using Args = std::vector<std::string>;

struct ValidCase {
    Args args;
    RunOptions expected;
};

// Starts from the defaults, so a row names only the fields its option changes. The loop compares
// the other fields too, and an option that disturbs a second one fails.
RunOptions With(auto change) {
    RunOptions o;
    change(o);
    return o;
}

TEST(OptionsTest, ValidCommandLines) {
    // Seconds may be fractions and are kept in microseconds: 0.5 becomes 500000. Clock times are
    // read as UTC and turned into Unix seconds. The 2040 and 2099 rows lie above 2147483647, the
    // largest signed 32-bit value, so narrowing the field would break them.
    const ValidCase cases[] = {
        {{}, RunOptions{}},
        {{"--data", "/tmp/d"}, With([](RunOptions& o) { o.data_dir = "/tmp/d"; })},
        {{"--data=/tmp/e"}, With([](RunOptions& o) { o.data_dir = "/tmp/e"; })},
        {{"--seconds", "60"}, With([](RunOptions& o) { o.seconds_us = 60'000'000; })},
        {{"--seconds=0.5"}, With([](RunOptions& o) { o.seconds_us = 500'000; })},
        {{"--fast"}, With([](RunOptions& o) { o.fast = true; })},
        {{"--realtime"}, RunOptions{}},
        {{"--realtime=2.5"}, With([](RunOptions& o) { o.ratio = 2.5; })},
        {{"--boots", "3"}, With([](RunOptions& o) { o.boots = 3; })},
        {{"--trace", "t.txt"}, With([](RunOptions& o) { o.trace_file = "t.txt"; })},
        {{"--display", "p.png"}, With([](RunOptions& o) { o.display_file = "p.png"; })},
        {{"--codeplug", "radio.cfg"}, With([](RunOptions& o) { o.codeplug_file = "radio.cfg"; })},
        {{"--test-mode"}, With([](RunOptions& o) { o.test_mode = true; })},
        {{"--air", "cc.air"}, With([](RunOptions& o) { o.air_file = "cc.air"; })},
        {{"--otap-server", "reg.otap"}, With([](RunOptions& o) { o.otap_server = "reg.otap"; })},
        {{"--power-cut-at", "0:127"}, With([](RunOptions& o) { o.power_cut_op = 127; })},
        {{"--power-cut-at=2:1"}, With([](RunOptions& o) {
             // The boot stands before the colon and the operation after it. The row above sets
             // only the operation for "0:127", which makes boot 0 the default.
             o.power_cut_boot = 2;
             o.power_cut_op = 1;
         })},
        {{"--rtc-time", "2024-05-06T07:08:09"}, With([](RunOptions& o) { o.rtc_time = 1714979289; })},
        {{"--rtc-time=2037-12-31T23:59:59"}, With([](RunOptions& o) { o.rtc_time = 2145916799; })},
        {{"--rtc-time=2040-06-01T09:00:00"}, With([](RunOptions& o) { o.rtc_time = 2222154000; })},
        {{"--rtc-time=2099-12-31T23:59:59"}, With([](RunOptions& o) { o.rtc_time = 4102444799; })},
        {{"--fast", "--seconds", "10", "--boots", "2", "--data", "x", "--trace", "y"}, With([](RunOptions& o) {
             o.fast = true;
             o.seconds_us = 10'000'000;
             o.boots = 2;
             o.data_dir = "x";
             o.trace_file = "y";
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Command cmd = ParseCommandLine(c.args);
        // A wrong kind ends the test here, with the parser's own message, since the run options
        // mean nothing for a refused line.
        ASSERT_EQ(cmd.kind, Command::Kind::kRun) << cmd.error;
        EXPECT_EQ(cmd.run.data_dir, c.expected.data_dir);
        EXPECT_EQ(cmd.run.seconds_us, c.expected.seconds_us);
        EXPECT_EQ(cmd.run.fast, c.expected.fast);
        EXPECT_DOUBLE_EQ(cmd.run.ratio, c.expected.ratio);
        EXPECT_EQ(cmd.run.boots, c.expected.boots);
        EXPECT_EQ(cmd.run.trace_file, c.expected.trace_file);
        EXPECT_EQ(cmd.run.display_file, c.expected.display_file);
        EXPECT_EQ(cmd.run.codeplug_file, c.expected.codeplug_file);
        EXPECT_EQ(cmd.run.test_mode, c.expected.test_mode);
        EXPECT_EQ(cmd.run.power_cut_boot, c.expected.power_cut_boot);
        EXPECT_EQ(cmd.run.power_cut_op, c.expected.power_cut_op);
        EXPECT_EQ(cmd.run.rtc_time, c.expected.rtc_time);
        EXPECT_EQ(cmd.run.air_file, c.expected.air_file);
        EXPECT_EQ(cmd.run.otap_server, c.expected.otap_server);
    }
}

TEST(OptionsTest, InvalidCommandLines) {
    // Some rows are refused for less obvious reasons. "--realtime 2" fails because a ratio is
    // taken only after an equals sign, which leaves the 2 as a stray word. 1e400 is too large for
    // a double, and nan compares false with every bound. February 30 has the right form but is no
    // calendar day. "--gps pty" needs UART port 2 and "--otap-server" port 1, so each clashes with
    // another option that claims the same port.
    const Args cases[] = {
        {"--seconds"},           {"--seconds", "0"},     {"--seconds", "-1"},  {"--seconds", "abc"},
        {"--seconds", "1e400"},  {"--seconds", "nan"},   {"--boots", "0"},     {"--boots", "2.5"},
        {"--boots", "-1"},       {"--boots"},            {"--realtime=0"},     {"--realtime=x"},
        {"--realtime", "2"},     {"--fast", "--realtime"}, {"--fast=1"},       {"--data"},
        {"--data="},             {"--trace", ""},        {"--bogus"},          {"stray"},
        {"--help=1"},            {"--fast", "--boot-child"}, {"--codeplug"},  {"--fast", "--provision"}, {"--test-mode=1"},
        {"--power-cut-at", "1"}, {"--power-cut-at", "1:0"},  {"--power-cut-at", ":5"}, {"--power-cut-at", "1:x"},
        {"--rtc-time"}, {"--rtc-time", "1999-12-31T23:59:59"}, {"--rtc-time", "2100-01-01T00:00:00"},
        {"--rtc-time", "2024-02-30T00:00:00"}, {"--rtc-time", "2024-05-06 07:08:09"}, {"--rtc-time", "2024-5-6T7:8:9"},
        {"--serial"}, {"--serial", "3=pty"}, {"--serial", "0=tty"}, {"--serial", "0=tcp:"}, {"--serial", "0=tcp:70000"},
        {"--serial", "pty"}, {"--serial", "0=pty", "--serial", "0=pty"}, {"--serial", "1=pty", "--serial", "1=tcp:0"},
        {"--keys"}, {"--keys", "-1"}, {"--keys", "65536"},
        {"--gps"}, {"--gps", "fixed:91,0"}, {"--gps", "fixed:51.5"}, {"--gps", "track:"}, {"--gps", "replay:"},
        {"--gps", "moon"}, {"--gps", "pty", "--serial", "2=pty"},
        {"--gps", "fixed:1,2", "--serial", "2=tcp:4000"}, {"--otap-server"},
        {"--otap-server", "reg.otap", "--serial", "1=pty"},
        {"--otap-server", "reg.otap", "--bt-controller", "B"},
        {"--otap-server", "reg.otap", "--bt-peer", "headset:name=HS-1,addr=00:11:22:33:44:55,pin=1234"},
    };
    for (const auto& args : cases) {
        const Command cmd = ParseCommandLine(args);
        EXPECT_EQ(cmd.kind, Command::Kind::kError) << testing::PrintToString(args);
        // A refusal has to come with a message, whatever its wording.
        EXPECT_FALSE(cmd.error.empty());
    }
}

// A port named twice is refused with both names, as the other conflicts
// over one line are.
TEST(OptionsTest, APortNamedTwiceIsNamedInTheError) {
    // The option between the two shows that the clash is found even when they are not neighbours.
    // The whole text is compared, so a change of wording has to be made here as well.
    const Command cmd = ParseCommandLine({"--serial", "1=pty", "--fast", "--serial", "1=tcp:5600"});
    ASSERT_EQ(cmd.kind, Command::Kind::kError);
    EXPECT_EQ(cmd.error, "--serial 1=pty and --serial 1=tcp:5600 both take UART port index 1's line (one far end per line)");
}

TEST(OptionsTest, HelpWinsAndListsEveryOption) {
    // Help wins over other valid options on the line, but it takes no value: "--help=1" stands
    // among the invalid lines.
    EXPECT_EQ(ParseCommandLine({"--fast", "--help"}).kind, Command::Kind::kHelp);
    EXPECT_EQ(ParseCommandLine({"-h"}).kind, Command::Kind::kHelp);
    const std::string usage = UsageText();
    // This list is kept by hand, so a new option has to be added to it. The search is for a plain
    // substring; a longer option that begins with the same letters would satisfy it too.
    for (const char* option :
         {"--data", "--seconds", "--fast", "--realtime", "--boots", "--trace", "--codeplug", "--test-mode", "--rtc-time",
          "--serial", "--keys", "--key-script", "--display", "--otap-server", "--help", "--start-char", "--air", "--gps",
          "--bt-controller", "--bt-peer", "--standins", "--ready-file"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

// Every option the help text explains also stands in its opening synopsis.
TEST(OptionsTest, SynopsisNamesEveryExplainedOption) {
    const std::string usage = UsageText();
    // The synopsis is everything before the first blank line. That blank line has to stay in the
    // help, or the search below would find each option in its own explanation.
    const std::string synopsis = usage.substr(0, usage.find("\n\n"));
    size_t pos = 0;
    int explained = 0;
    while ((pos = usage.find("\n  --", pos)) != std::string::npos) {
        // Skips the newline and the two spaces, to stand on the first dash. It also moves past
        // this match, so the next search goes forward.
        pos += 3;
        // The name ends at a space, an equals sign, a bracket or the line's end, so
        // "--realtime[=N]" would give "--realtime".
        const size_t end = usage.find_first_of(" =[\n", pos);
        const std::string option = usage.substr(pos, end - pos);
        ++explained;
        bool named = false;
        // Only a whole name counts. A match followed by a dash or a lowercase letter is the start
        // of a longer option: "--key" would not be found in "--keys" or "--key-script". At the
        // very end of the synopsis a space stands in for the next character.
        for (size_t at = synopsis.find(option); at != std::string::npos && !named; at = synopsis.find(option, at + 1)) {
            const char next = at + option.size() < synopsis.size() ? synopsis[at + option.size()] : ' ';
            named = next != '-' && (next < 'a' || next > 'z');
        }
        if (option != "--help") {
            EXPECT_TRUE(named) << option;
        }
    }
    // Without this, a new help layout that the search pattern no longer matches would pass with
    // nothing checked.
    EXPECT_GT(explained, 10);
}

// The help's list of air examples is the folder's: every example file is
// named, and every file named is there.
TEST(OptionsTest, HelpNamesEveryAirExample) {
    const std::string usage = UsageText();
    const std::filesystem::path dir = std::filesystem::path(RADIO_TESTS_DIR) / "../../sim/air/examples";
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".air") files.insert(entry.path().filename().string());
    }
    // Guards against a nearly empty folder, for which the loop below would prove little.
    EXPECT_GT(files.size(), 5u);
    // The space in front keeps a name from being found as the tail of a longer one, as "b.air" in
    // "a-b.air". The help therefore has to put a space before each name.
    for (const std::string& name : files) EXPECT_NE(usage.find(" " + name), std::string::npos) << name;
    // Matches each word in the help that ends in .air, so a made-up file name in a usage example
    // would fail here unless the folder has it.
    const std::regex named(R"([A-Za-z0-9_-]+\.air)");
    for (std::sregex_iterator it(usage.begin(), usage.end(), named), end; it != end; ++it) {
        EXPECT_TRUE(files.count(it->str())) << it->str() << " is in --help but not in sim/air/examples";
    }
}

TEST(OptionsTest, BootChildArgumentsRoundTrip) {
    // The values with spaces show that each argument stays one list element and needs no shell
    // quoting. Serial port 1 is left unset between 0 and 2, so the descriptors have to come back
    // under their own port numbers.
    BootChildOptions a;
    a.data_dir = "some dir";
    a.fast = true;
    a.boot_index = 7;
    a.until_us = 123456789;
    a.trace_file = "trace file";
    a.display_file = "panel picture.png";
    a.status_fd = 5;
    a.serial_fd[0] = 9;
    a.serial_fd[2] = 11;
    a.keys_fd = 12;
    a.air_offset_us = 98765432;
    a.air_file = "the air.air";
    a.gps = "track:/some where/walk.track";
    a.otap_server = "/some where/reg.otap";
    a.key_script = "/some where/keys.txt";

    BootChildOptions b;  // defaults: realtime, unlimited, no trace, no status
    b.data_dir = "d";
    b.ratio = 0.1;

    // The first set changes many fields and the second leaves most at their defaults, so a default
    // has to survive the trip too, whether or not it is written out. A new child option needs a
    // line among the comparisons below, or its loss would go unnoticed.
    for (const BootChildOptions& o : {a, b}) {
        const Args args = BootChildArguments(o);
        SCOPED_TRACE(testing::PrintToString(args));
        const Command cmd = ParseCommandLine(args);
        ASSERT_EQ(cmd.kind, Command::Kind::kBootChild) << cmd.error;
        EXPECT_EQ(cmd.child.data_dir, o.data_dir);
        EXPECT_EQ(cmd.child.fast, o.fast);
        EXPECT_EQ(cmd.child.ratio, o.ratio);  // exact: printed with full precision
        EXPECT_EQ(cmd.child.until_us, o.until_us);
        EXPECT_EQ(cmd.child.boot_index, o.boot_index);
        EXPECT_EQ(cmd.child.trace_file, o.trace_file);
        EXPECT_EQ(cmd.child.display_file, o.display_file);
        EXPECT_EQ(cmd.child.status_fd, o.status_fd);
        for (unsigned p = 0; p < 3; ++p) EXPECT_EQ(cmd.child.serial_fd[p], o.serial_fd[p]) << p;
        EXPECT_EQ(cmd.child.keys_fd, o.keys_fd);
        EXPECT_EQ(cmd.child.air_offset_us, o.air_offset_us);
        EXPECT_EQ(cmd.child.air_file, o.air_file);
        EXPECT_EQ(cmd.child.gps, o.gps);
        EXPECT_EQ(cmd.child.otap_server, o.otap_server);
        EXPECT_EQ(cmd.child.key_script, o.key_script);
    }
}

// A key script: "MS LINE" lines with times that never fall, comments and
// blank lines ignored; a malformed line or a missing file is refused by
// name, and radio-sim refuses the option with it.
TEST(OptionsTest, KeyScripts) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("options-key-script-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Times are given in milliseconds and kept in microseconds: "5300 3" becomes 5300000 and "3".
    // Two lines may share a time, as at 6120; only a falling one is refused. Extra spaces, a
    // comment after the key and a carriage return are all stripped. An empty file is a valid
    // script without lines.
    struct Case {
        const char* text;
        bool ok;
        std::vector<KeyScriptLine> lines;
    } const cases[] = {
        {"# keys\n5300 3\n\n6120   13  # the send key\n6120 +ptt\r\n9000 heap\n", true,
         {{5300000, "3"}, {6120000, "13"}, {6120000, "+ptt"}, {9000000, "heap"}}},
        {"", true, {}},
        {"6000 3\n5000 4\n", false, {}},  // a falling time
        {"3\n", false, {}},               // no line after the time
        {"x 3\n", false, {}},
        {"5000\t\n", false, {}},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / "keys.txt").string();
        {
            // The temporary stream closes with the statement, so the text is on disk before it is
            // read. Opening the file again empties it of the previous case.
            std::ofstream(path) << c.text;
        }
        std::vector<KeyScriptLine> lines;
        std::string error;
        EXPECT_EQ(ReadKeyScript(path, &lines, &error), c.ok) << c.text;
        // The parser reads the script while it handles the option, so the file has to exist by
        // then and a bad one is refused before any boot.
        EXPECT_EQ(ParseCommandLine({"--key-script", path}).kind, c.ok ? Command::Kind::kRun : Command::Kind::kError)
            << c.text;
        if (!c.ok) {
            // The message has to give the file name followed by a colon. A refused script has no
            // lines to compare, so the case ends here.
            EXPECT_NE(error.find("keys.txt:"), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].at_us, c.lines[i].at_us) << c.text;
            EXPECT_EQ(lines[i].line, c.lines[i].line) << c.text;
        }
    }
    std::vector<KeyScriptLine> lines;
    std::string error;
    EXPECT_FALSE(ReadKeyScript((dir / "none.txt").string(), &lines, &error));
    EXPECT_NE(error.find("none.txt"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(OptionsTest, SerialAttachments) {
    // The number before the equals sign picks the UART port and the rest is kept as text. Port 1
    // is not named and stays empty, which stands for nothing attached.
    const Command cmd = ParseCommandLine({"--serial", "0=pty", "--serial", "2=tcp:4001"});
    ASSERT_EQ(cmd.kind, Command::Kind::kRun) << cmd.error;
    EXPECT_EQ(cmd.run.serial[0], "pty");
    EXPECT_EQ(cmd.run.serial[1], "");
    EXPECT_EQ(cmd.run.serial[2], "tcp:4001");
    EXPECT_EQ(ParseCommandLine({"--keys", "5700"}).run.keys_port, 5700);
    // Without the option the port is -1. That has to stay distinct from 0, which is a valid
    // request.
    EXPECT_EQ(ParseCommandLine({}).run.keys_port, -1);
    // Port 0: one the system chooses, given on the line the port opens with.
    EXPECT_EQ(ParseCommandLine({"--keys", "0"}).run.keys_port, 0);
    EXPECT_EQ(ParseCommandLine({"--serial", "1=tcp:0"}).run.serial[1], "tcp:0");
}

TEST(OptionsTest, GpsSources) {
    // Only "pty" and "tcp:" also fill serial port 2. The fixed, track and replay sources leave it
    // empty, yet they still refuse a "--serial 2" beside them, as the check after the loop shows.
    const struct {
        Args args;
        const char* gps;
        const char* serial2;
    } cases[] = {
        {{"--gps", "fixed:51.5,-0.12"}, "fixed:51.5,-0.12", ""},
        {{"--gps=fixed:-33.9,151.2,58"}, "fixed:-33.9,151.2,58", ""},
        {{"--gps", "track:walk.track"}, "track:walk.track", ""},
        {{"--gps", "replay:drive.nmea", "--serial", "0=pty"}, "replay:drive.nmea", ""},
        {{"--gps", "pty"}, "pty", "pty"},  // the raw line is port 2's attachment
        {{"--gps", "tcp:5990"}, "tcp:5990", "tcp:5990"},
    };
    for (const auto& c : cases) {
        const Command cmd = ParseCommandLine(c.args);
        ASSERT_EQ(cmd.kind, Command::Kind::kRun) << cmd.error;
        EXPECT_EQ(cmd.run.gps, c.gps);
        EXPECT_EQ(cmd.run.serial[2], c.serial2);
    }
    const Command both = ParseCommandLine({"--gps", "fixed:1,2", "--serial", "2=pty"});
    EXPECT_NE(both.error.find("--serial 2=pty"), std::string::npos) << both.error;
    EXPECT_NE(UsageText().find("--gps"), std::string::npos);
}

TEST(OptionsTest, BluetoothControllerFamily) {
    // The controller sits on UART port 1, so an attachment to port 0 may stand beside it while one
    // to port 1 is refused.
    const struct {
        Args args;
        const char* family;  // "" = refused
    } cases[] = {
        {{"--bt-controller", "A"}, "A"},
        {{"--bt-controller=B", "--serial", "0=pty"}, "B"},
        {{"--bt-controller", "C"}, ""},
        {{"--bt-controller", "B", "--serial", "1=pty"}, ""},  // one far end per line
    };
    for (const auto& c : cases) {
        const Command cmd = ParseCommandLine(c.args);
        if (*c.family == '\0') {
            EXPECT_EQ(cmd.kind, Command::Kind::kError);
            continue;
        }
        ASSERT_EQ(cmd.kind, Command::Kind::kRun) << cmd.error;
        EXPECT_EQ(cmd.run.bt_controller, c.family);
    }
    // The family reaches the boot child.
    BootChildOptions o;
    // A boot child's command line is refused without a data directory, so one is set although only
    // the family is checked.
    o.data_dir = "d";
    o.bt_controller = "B";
    std::vector<std::string> args = BootChildArguments(o);
    const Command child = ParseCommandLine(args);
    ASSERT_EQ(child.kind, Command::Kind::kBootChild) << child.error;
    EXPECT_EQ(child.child.bt_controller, "B");
    EXPECT_NE(UsageText().find("--bt-controller"), std::string::npos);
}

TEST(OptionsTest, HeadKeyLinesWithoutTheHeadArePanelKeys) {
    // Head keys count from 0 and panel keys from 1, so 0 becomes p1 and 15 becomes p16; 16 is past
    // the last. A sign stays in front of the p, and blanks and a carriage return around the key
    // are dropped. The result is empty for a line that is not a plain head key, such as "p3",
    // which already names a panel key, a sign alone, or "1x".
    const struct {
        const char* line;
        const char* panel;
    } cases[] = {{"0", "p1"}, {"11", "p12"}, {"+12", "+p13"}, {"-15", "-p16"}, {" 3\r", "p4"},
                 {"16", ""},  {"p3", ""},    {"", ""},        {"+", ""},      {"1x", ""}};
    for (const auto& c : cases) EXPECT_EQ(HeadLineAsPanelLine(c.line), c.panel) << '"' << c.line << '"';
}

TEST(OptionsTest, ProvisionArgumentsRoundTrip) {
    // The first set has no codeplug file and has to come back with an empty name; the second has a
    // space in its name, which must not split it.
    for (const ProvisionOptions& o :
         {ProvisionOptions{"some dir", "", false}, ProvisionOptions{"d", "my radio.cfg", true}}) {
        const Command cmd = ParseCommandLine(ProvisionArguments(o));
        ASSERT_EQ(cmd.kind, Command::Kind::kProvision) << cmd.error;
        EXPECT_EQ(cmd.provision.data_dir, o.data_dir);
        EXPECT_EQ(cmd.provision.codeplug_file, o.codeplug_file);
        EXPECT_EQ(cmd.provision.gps, o.gps);
    }
    // Provisioning needs a data directory and takes no run options. The invalid lines above hold
    // "--fast" ahead of "--provision", so the order makes no difference.
    EXPECT_EQ(ParseCommandLine({"--provision"}).kind, Command::Kind::kError);
    EXPECT_EQ(ParseCommandLine({"--provision", "--data", "d", "--fast"}).kind, Command::Kind::kError);
}

TEST(OptionsTest, InvalidBootChildCommandLines) {
    // A boot child needs both a data directory and a boot index, and the index counts from 1. The
    // later rows are complete except for one bad value or option, so that alone causes the
    // refusal. "--seconds" belongs to a whole run; a child is given its limit as "--until-us".
    const Args cases[] = {
        {"--boot-child"},                                           // no data, no index
        {"--boot-child", "--data", "d"},                            // no index
        {"--boot-child", "--data", "d", "--boot-index", "0"},
        {"--boot-child", "--data", "d", "--boot-index", "1", "--until-us", "x"},
        {"--boot-child", "--data", "d", "--boot-index", "1", "--status-fd", "-1"},
        {"--boot-child", "--data", "d", "--boot-index", "1", "--seconds", "3"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(ParseCommandLine(args).kind, Command::Kind::kError) << testing::PrintToString(args);
    }
}

}  // namespace
}  // namespace options_test
}  // namespace sim
