// progtool against radio-sim started in programming mode (start character
// '&', UART port index 0 on a TCP port): the information records, and a
// table of database 1 read, decoded with the radio's own field list, equal
// to the default configuration's image; its CRC from the radio matches in
// both command forms; the dump of the four databases is a configuration text
// that builds back into the images of the default configuration.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tests/sim/host_process.h"
#include "tests/storage/default_config_image.h"
#include "tests/test_paths.h"

namespace radio_sim_progtool_test {

namespace {

using simtest::Capture;

// Table `table` of database 1 as progtool prints it, from the image.
std::string Expected(const std::vector<uint8_t>& image, uint32_t table) {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_Version* v = DB_OpenInstance(1, 0);
    std::ostringstream out;
    DB_TableInfo info{};
    if (v != nullptr && DB_GetTableInfo(v, table, &info)) {
        for (uint32_t r = 0; r < info.entry_count; ++r) {
            for (uint32_t f = 0; f < info.field_count; ++f) {
                DB_FieldInfo fi{};
                if (DB_GetFieldInfo(v, table, f, &fi) != 0) continue;
                const DB_ParamId id = DB_MakeId(1, table, f);
                const uint32_t used = fi.prefix_bytes != 0 ? DB_GetParamLength(v, id, r) : fi.max_count;
                out << r << "." << f << ":";
                for (uint32_t e = 0; e < used; ++e) out << " " << DB_ReadParam(v, id, r, e, fi.width, 0, 0);
                out << "\n";
            }
        }
    }
    DB_ReleaseRef(&v);
    DB_SetClassAccess(nullptr);
    DB_MemReset();
    return out.str();
}

// Text lines typed to the protocol on the port, each answered up to its
// prompt ">" (at most 10 s per line); the answers in order.
std::vector<std::string> TypeLines(unsigned port, const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    const int s = simtest::ConnectLoopback(port);
    if (s < 0) return out;
    timeval tv{1, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (const std::string& line : lines) {
        const std::string typed = line + "\r";
        if (::send(s, typed.data(), typed.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(typed.size())) break;
        std::string answer;
        for (int waited = 0; waited < 10 && (answer.empty() || answer.back() != '>');) {
            char buf[512];
            const ssize_t n = ::recv(s, buf, sizeof buf, 0);
            if (n > 0) {
                answer.append(buf, static_cast<size_t>(n));
            } else {
                ++waited;
            }
        }
        out.push_back(answer);
    }
    close(s);
    return out;
}

TEST(RadioSimProgtool, ReadsTheDefaultDatabaseBack) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_progtool_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    const size_t from = simtest::FileSize(dir + ".log");
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string args = std::string(RADIO_SIM_PATH) + " --fast --start-char '&' --data " + dir +
                                 " --serial 0=tcp:0 >>" + dir + ".log 2>&1";
        execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
        _exit(127);
    }
    const unsigned port = simtest::AwaitPort(dir + ".log", "serial port 0", pid, from);
    const bool up = port != 0;
    std::string info, table, crc_binary, crc_text, dump;
    std::vector<std::string> typed;
    if (up) {
        const std::string tool = std::string(PROGTOOL_PATH) + " --connect tcp:127.0.0.1:" + std::to_string(port);
        // Bytes that come before the start-up binds the protocol to the port
        // are not read: the first answer may take a few tries.
        for (int attempt = 0; attempt < 20 && info.find("build") == std::string::npos; ++attempt) {
            info = Capture(tool + " info 2>/dev/null");
        }
        // A range refused after the table list, then a continued read: once
        // a fatal stop (the read went on past table 0x20 from the list's
        // position); the radio answers and the reads below still work.
        typed = TypeLines(port, {"l", "x200000FFFFFFFF", "rs"});
        table = Capture(tool + " read 1 4");
        crc_binary = Capture(tool + " crc 1 4");
        crc_text = Capture(tool + " --text crc 1 4");
        dump = Capture(tool + " dump " + dir + "/dump 2>&1");
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // The dumped text is accepted and gives the default configuration's
    // values (both compared in the codeplug tool's canonical form).
    const std::string cp = CODEPLUG_PATH;
    const std::string check = Capture(cp + " check " + dir + "/dump/radio.cfg 2>&1; echo rc=$?");
    const std::string from_dump = Capture(cp + " build " + dir + "/dump/radio.cfg " + dir + "/back >/dev/null 2>&1 && " +
                                          cp + " dump " + dir + "/back");
    const std::string from_default = Capture(cp + " build " + std::string(CODEPLUG_SOURCE_DIR) + "/default.cfg " +
                                             dir + "/default >/dev/null 2>&1 && " + cp + " dump " + dir + "/default");
    const std::string log = Capture("cat " + dir + ".log");
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
    ASSERT_TRUE(up);
    EXPECT_EQ(log.find("fatal stop"), std::string::npos) << log;

    ASSERT_EQ(typed.size(), 3u);
    EXPECT_EQ(typed[1], "{C12}\r>");
    ASSERT_FALSE(typed[2].empty());
    EXPECT_EQ(typed[2].back(), '>');
    EXPECT_NE(info.find("build D        _"), std::string::npos) << info;
    EXPECT_NE(info.find("hardware QMAC40\n"), std::string::npos) << info;
    EXPECT_NE(info.find("ports 020200EF\n"), std::string::npos) << info;
    const std::string expected = Expected(dbtest::DefaultConfigImage(1), 4);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(table, expected);
    EXPECT_EQ(crc_binary.size(), 9u) << crc_binary;
    EXPECT_EQ(crc_binary, crc_text);
    EXPECT_NE(dump.find("tables written"), std::string::npos) << dump;
    EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
    ASSERT_FALSE(from_default.empty());
    EXPECT_EQ(from_dump, from_default);
}

// radio-sim in programming mode on a TCP port over a data folder, until
// the object ends.
class ProgrammingRadio {
public:
    explicit ProgrammingRadio(const std::string& dir) {
        const size_t from = simtest::FileSize(dir + ".log");
        pid_ = fork();
        if (pid_ == 0) {
            const std::string args = std::string(RADIO_SIM_PATH) + " --fast --start-char '&' --data " + dir +
                                     " --serial 0=tcp:0 >>" + dir + ".log 2>&1";
            execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
            _exit(127);
        }
        port_ = simtest::AwaitPort(dir + ".log", "serial port 0", pid_, from);
        up_ = port_ != 0;
        // The first answer may take a few tries (bytes before the binding are not read).
        std::string info;
        for (int attempt = 0; up_ && attempt < 20 && info.find("build") == std::string::npos; ++attempt) {
            info = Capture(Tool() + " info 2>/dev/null");
        }
    }
    ~ProgrammingRadio() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool up() const { return up_; }
    std::string Tool() const { return std::string(PROGTOOL_PATH) + " --connect tcp:127.0.0.1:" + std::to_string(port_); }

private:
    unsigned port_ = 0;
    pid_t pid_ = -1;
    bool up_ = false;
};

// A table written from its configuration text with one value changed is
// read back with that value, the others unchanged, and still so after the
// radio restarts on the same flash.
TEST(RadioSimProgtool, WrittenTableIsReadBackAndKeptOverARestart) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_progtool_w_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::string before, by_name, written, after, restarted;
    {
        ProgrammingRadio radio(dir);
        ASSERT_TRUE(radio.up());
        before = Capture(radio.Tool() + " read 1 4");
        // The table's name as the dump writes it reads the same table.
        by_name = Capture(radio.Tool() + " read 0x0104");
        Capture(radio.Tool() + " dump " + dir + "/dump");
        // The table's lines of the dump, key row 1's key code 14 made 15.
        Capture("awk '/^table 0x0104/{p=1} /^table /&&!/^table 0x0104/{p=0} p' " + dir +
                "/dump/radio.cfg | sed 's/^0x010404\\[1\\] = 14$/0x010404[1] = 15/' > " + dir + "/t4.cfg");
        written = Capture(radio.Tool() + " write 1 0x0104 " + dir + "/t4.cfg 2>&1");
        after = Capture(radio.Tool() + " read 1 4");
    }
    {
        ProgrammingRadio radio(dir);
        ASSERT_TRUE(radio.up());
        restarted = Capture(radio.Tool() + " read 1 4");
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");

    EXPECT_NE(written.find("bytes written to table 0x0104\n"), std::string::npos) << written;
    EXPECT_EQ(by_name, before);
    ASSERT_NE(before.find("\n1.4: 14\n"), std::string::npos) << before;
    std::string expected = before;
    expected.replace(expected.find("\n1.4: 14\n"), 9, "\n1.4: 15\n");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(restarted, expected);
}

// What the radio refuses is said in the tool's words: a table or database
// the radio does not have, a negative value (written as all ones before).
TEST(RadioSimProgtool, RefusalsAreSaidInWords) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_progtool_e_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir + "/minus.cfg") << "0x01F301 = -1\n";
    }
    const struct {
        std::string args;
        const char* said;
    } cases[] = {
        {"crc 1 0x99", "progtool: database 1 has no table 0x0199\nexit=1\n"},
        {"read 1 0x99", "progtool: database 1 has no table 0x0199\nexit=1\n"},
        {"tables 7", "progtool: the radio has no database 7 (databases 0 to 3)\nexit=1\n"},
        {"fields 200", "progtool: the radio has no database 200 (databases 0 to 3)\nexit=1\n"},
        {"write 0x01F3 " + dir + "/minus.cfg", "line 1: value -1 does not fit 8 bits\nexit=1\n"},
    };
    std::vector<std::string> said;
    std::string after;
    {
        ProgrammingRadio radio(dir + "/data");
        ASSERT_TRUE(radio.up());
        for (const auto& c : cases) said.push_back(Capture(radio.Tool() + " " + c.args + " 2>&1; echo exit=$?"));
        after = Capture(radio.Tool() + " read 0x01F3");
    }
    std::filesystem::remove_all(dir);
    for (size_t i = 0; i < said.size(); ++i) {
        const std::string& out = said[i];
        const std::string want = cases[i].said;
        EXPECT_TRUE(out.size() >= want.size() && out.compare(out.size() - want.size(), want.size(), want) == 0)
            << cases[i].args << ": " << out;
    }
    EXPECT_EQ(after.find("0.1: 255\n"), std::string::npos) << after;
}

}  // namespace

}  // namespace radio_sim_progtool_test
