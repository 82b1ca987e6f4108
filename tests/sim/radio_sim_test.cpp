// radio-sim as a whole: the real binary with the real firmware.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/storage/db_image_patch.h"

namespace radio_sim_test {

namespace {

struct Result {
    int exit_code;
    std::string out;
};

// Runs a command line; its exit code and its output (both streams).
Result RunCommand(const std::string& command) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

Result RunSim(const std::string& args) { return RunCommand(std::string(RADIO_SIM_PATH) + " " + args); }

std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string TempDir(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     (std::string("radio-sim-test-") + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    return dir.string();
}

// The boot counter of the error log's first version record, as the flash
// image holds it (region 4 at 0x8000: the 8-byte header, then the version
// record with its counter at bytes 4 and 5); -1 when there is none.
int BootCounter(const std::string& dir) {
    std::ifstream f(dir + "/nor.bin", std::ios::binary);
    unsigned char rec[16] = {};
    f.seekg(0x8000);
    if (!f.read(reinterpret_cast<char*>(rec), sizeof rec) || rec[8] != 2) return -1;
    return rec[12] << 8 | rec[13];
}

// Two runs from the same power-on state deliver the same messages at the same
// virtual times, and print the same boot log.
TEST(RadioSim, SameRunTwiceGivesTheSameTraceAndLog) {
    std::string traces[2], logs[2];
    for (int i = 0; i < 2; ++i) {
        const std::string dir = TempDir(i == 0 ? "a" : "b");
        const Result r = RunSim("--data " + dir + " --fast --seconds 12 --trace " + dir + "/trace.txt");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        traces[i] = Slurp(dir + "/trace.txt");
        logs[i] = r.out;
        std::filesystem::remove_all(dir);
    }
    EXPECT_NE(logs[0].find("boot 1: power-on"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("DATABASE task"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("virtual time limit at 12.000 s"), std::string::npos) << logs[0];
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    // Trace lines: virtual time in microseconds, sender, receiver, number.
    unsigned long long us;
    unsigned sender, receiver, number;
    ASSERT_EQ(std::sscanf(traces[0].c_str(), "%llu %u %u 0x%x", &us, &sender, &receiver, &number), 4);
}

// A new data folder: the provisioning pass writes the factory contents and
// the built-in default configuration before the first boot, which then
// loads all four databases without an error report. A later run keeps the
// databases; a configuration text with a fault stops the run before any
// boot, naming the line and the parameter.
TEST(RadioSim, NewFlashGetsTheDefaultConfigurationAndBootsWithIt) {
    const std::string dir = TempDir("provision");
    Result r = RunSim("--data " + dir + " --fast --seconds 3");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("configuration databases written from the built-in default configuration"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("configuration databases loaded: 0 1 2 3"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    // The error log counts the boot, not the provisioning pass: one start.
    EXPECT_EQ(BootCounter(dir), 0xFFFF);

    r = RunSim("--data " + dir + " --fast --seconds 1");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("configuration databases written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("configuration databases loaded: 0 1 2 3"), std::string::npos) << r.out;
    EXPECT_EQ(BootCounter(dir), 0xFFFE);  // two starts

    const std::string bad = dir + "/bad.cfg";
    std::ofstream(bad) << "# comment\n0x010922 = 1\n0x010922 = 2\n";
    r = RunSim("--data " + dir + " --fast --seconds 1 --codeplug " + bad);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("line 3: 0x010922[0]: assigned twice (line 2)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("boot 1"), std::string::npos) << r.out;

    // The trunked text replaces the databases; the default comes back the same way.
    const std::string trunked = dir + "/trunked.cfg";
    std::ofstream(trunked) << Slurp(std::string(CODEPLUG_SOURCE_DIR) + "/trunked.cfg");
    r = RunSim("--data " + dir + " --fast --seconds 1 --codeplug " + trunked);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("configuration databases written from " + trunked), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("configuration databases loaded: 0 1 2 3"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

// The codeplug tool: build, dump, and a faulty text writes no image.
TEST(CodeplugTool, BuildDumpAndRefusal) {
    const std::string dir = TempDir("codeplug");
    std::filesystem::create_directories(dir);
    const std::string tool = CODEPLUG_PATH;
    const std::string text = dir + "/a.cfg";
    const std::string base = Slurp(std::string(CODEPLUG_SOURCE_DIR) + "/default.cfg");
    std::ofstream(text) << base;
    const std::string cmd = tool + " build " + text + " " + dir + "/img 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string dumped = dir + "/dump.cfg";
    ASSERT_EQ(std::system((tool + " dump " + dir + "/img > " + dumped).c_str()), 0);
    const std::string out = Slurp(dumped);
    EXPECT_NE(out.find("0x010922 = 1\n"), std::string::npos) << out;
    // The dump is the canonical text: it builds the same images.
    ASSERT_EQ(std::system((tool + " build " + dumped + " " + dir + "/again 2>&1").c_str()), 0);
    for (const char* f : {"/db0.bin", "/db1.bin", "/db2.bin", "/db3.bin"}) {
        EXPECT_EQ(Slurp(dir + "/img" + f), Slurp(dir + "/again" + f)) << f;
    }

    std::ofstream(text) << base << "0x01FFFF = 1\n";
    const Result r = RunCommand(tool + " build " + text + " " + dir + "/img2");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(": 0x01FFFF: not in the schema"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/img2/db0.bin"));
    std::filesystem::remove_all(dir);
}

// codeplug dump of an image whose structure is damaged (checksum right): a
// message naming the database and status 1, not a fatal stop.
TEST(CodeplugTool, DumpOfADamagedImageEndsWithAMessage) {
    const std::string dir = TempDir("codeplug-damaged");
    std::filesystem::create_directories(dir);
    const struct {
        const char* name;
        void (*damage)(dbpatch::Bytes&);
    } cases[] = {
        {"slot 0x7FFFFFFF", [](dbpatch::Bytes& b) { dbpatch::SetSlot(b, 47, 0x7FFFFFFF); }},
        {"field of 40 bits", [](dbpatch::Bytes& b) { dbpatch::SetDescriptor(b, 47, 0, 40, 1, 0, 0); }},
    };
    for (const auto& c : cases) {
        codeplug::ImageBuilder b(0);
        b.AddIdentity();
        dbpatch::Bytes image = b.Build();
        c.damage(image);
        dbpatch::Resum(image);
        std::ofstream(dir + "/db0.bin", std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                                static_cast<std::streamsize>(image.size()));
        for (const char* f : {"/db1.bin", "/db2.bin", "/db3.bin"}) std::ofstream(dir + f, std::ios::binary);
        const Result r = RunCommand(std::string(CODEPLUG_PATH) + " dump " + dir);
        EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.out;
        EXPECT_NE(r.out.find("codeplug: database 0: not loadable"), std::string::npos) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << c.name << ": " << r.out;
    }
    std::filesystem::remove_all(dir);
}

TEST(RadioSim, HelpListsTheOptions) {
    const Result r = RunSim("--help");
    EXPECT_EQ(r.exit_code, 0);
    for (const char* o : {"--data", "--seconds", "--fast", "--realtime", "--boots", "--trace", "--codeplug"}) {
        EXPECT_NE(r.out.find(o), std::string::npos) << o;
    }
    // An option error stands alone with a pointer to --help, not above a
    // screenful of usage.
    const Result bad = RunSim("--no-such-option");
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.out, "radio-sim: unknown option --no-such-option\nradio-sim: radio-sim --help lists the options\n");
}

}  // namespace

}  // namespace radio_sim_test
