// The run command of tools/setup.sh builds every host program the README and
// its docs/ pages send a user to: each executable the top-level
// CMakeLists.txt defines by a plain name, when the documentation names it in
// backticks (`progtool ...`, `build/release/ppp-peer`), is on the run
// command's build line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/sim/run_sim.h"

namespace run_command_tools_test {

namespace {

namespace fs = std::filesystem;

const fs::path kTop = fs::path(RADIO_TESTS_DIR).parent_path().parent_path();

using simtest::ReadText;

// The README and every page of docs/, one text.
std::string ReadDocs() {
    std::string text = ReadText(kTop / "README.md");
    for (const auto& page : fs::directory_iterator(kTop / "docs")) {
        if (page.path().extension() == ".md") text += ReadText(page.path());
    }
    return text;
}

// The targets of the run command's build line: the quoted list after
// "build build/release" in the run) case.
std::set<std::string> RunCommandTargets() {
    const std::string setup = ReadText(kTop / "tools/setup.sh");
    const size_t run = setup.find("\nrun)");
    EXPECT_NE(run, std::string::npos);
    const size_t line = setup.find("build build/release \"", run);
    EXPECT_NE(line, std::string::npos);
    const size_t open = setup.find('"', line);
    const size_t close = setup.find('"', open + 1);
    std::istringstream list(setup.substr(open + 1, close - open - 1));
    std::set<std::string> targets;
    for (std::string t; list >> t;) targets.insert(t);
    return targets;
}

TEST(RunCommandToolsTest, BuildsEveryHostProgramTheReadmeNames) {
    const std::string cmake = ReadText(kTop / "CMakeLists.txt");
    const std::string readme = ReadDocs();
    const std::set<std::string> built = RunCommandTargets();
    const std::regex executable(R"(\nadd_executable\(([A-Za-z0-9_-]+) )");
    int named = 0;
    for (std::sregex_iterator it(cmake.begin(), cmake.end(), executable), end; it != end; ++it) {
        const std::string name = (*it)[1];
        const bool in_readme = readme.find("`" + name + " ") != std::string::npos ||
                               readme.find("`" + name + "`") != std::string::npos ||
                               readme.find("build/release/" + name) != std::string::npos;
        if (!in_readme) continue;
        ++named;
        EXPECT_TRUE(built.count(name)) << name << " is in the README but not built by tools/setup.sh run";
    }
    EXPECT_GT(named, 3);
}

// The programs the README's examples type into radio-sim's ports with are
// among the packages tools/setup.sh installs.
TEST(RunCommandToolsTest, InstallsThePortClientsOfTheExamples) {
    const std::string setup = ReadText(kTop / "tools/setup.sh");
    const std::string readme = ReadDocs();
    const std::string packages = setup.substr(0, setup.find("install_deps()"));
    const struct {
        const char* use;
        const char* package;
    } clients[] = {{"| nc ", "netcat-openbsd"}, {"`picocom ", "picocom"}};
    for (const auto& c : clients) {
        if (readme.find(c.use) == std::string::npos) continue;
        EXPECT_NE(packages.find(std::string(" ") + c.package), std::string::npos) << c.package;
    }
}

// A command's output (standard output and error) and exit code.
std::pair<int, std::string> RunTool(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return {-1, "(popen)"};
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// lwIP's source comes from the archive the machine's apt names, and only
// from it: the script names no host; an apt configuration without an
// archive stops the fetch with what to configure; one with an archive is
// the one fetched from (here a folder that holds none: the fetch fails
// there). The apt configuration is the test's own (APT_CONFIG).
TEST(RunCommandToolsTest, LwipSourceOnlyFromTheArchiveAptNames) {
    const std::string setup = ReadText(kTop / "tools/setup.sh");
    const std::regex host(R"([a-z]+://[A-Za-z0-9.-]+)");
    std::smatch named;
    EXPECT_FALSE(std::regex_search(setup, named, host)) << named.str();

    const fs::path dir = fs::temp_directory_path() / ("setup-lwip-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "etc/apt.conf.d");
    fs::create_directories(dir / "etc/sources.list.d");
    std::ofstream(dir / "apt.conf") << "Dir::Etc \"" << (dir / "etc").string() << "/\";\n";
    const std::string env = "APT_CONFIG=" + (dir / "apt.conf").string() + " RADIO_DEPS_DIR=" + (dir / "deps").string();
    const std::string lwip = env + " bash " + (kTop / "tools/setup.sh").string() + " lwip";
    const auto [none_code, none] = RunTool(lwip);
    std::ofstream(dir / "etc/sources.list.d/archive.sources")
        << "Types: deb\nURIs: file:" << (dir / "archive").string() << "\nSuites: bookworm\nComponents: main\n";
    const auto [named_code, fetched] = RunTool(lwip);
    fs::remove_all(dir);

    EXPECT_EQ(none_code, 1) << none;
    EXPECT_NE(none.find("apt names none"), std::string::npos) << none;
    EXPECT_NE(none.find("URIs: URI' entry in " + (dir / "etc/sources.list.d/").string() + "*.sources"),
              std::string::npos)
        << none;
    EXPECT_EQ(none.find("fetching"), std::string::npos) << none;
    EXPECT_NE(named_code, 0) << fetched;
    EXPECT_NE(fetched.find("source from file:" + (dir / "archive").string() + "\n"), std::string::npos) << fetched;
}

// Every host tool answers --help with exit 0 and lists each of its commands
// and options on a line with a description; docs/host-tools.md lists them
// too; an option the tool does not know is named in its message.
TEST(RunCommandToolsTest, EveryToolsHelpListsItsOptions) {
    const fs::path bin = fs::path(RADIO_SIM_PATH).parent_path();
    const std::string docs = ReadText(kTop / "docs/host-tools.md");
    const struct {
        std::string command;
        std::vector<std::string> offers;  // commands and options the tool takes
    } tools[] = {
        {(bin / "codeplug").string(), {"build", "dump", "check", "default", "trunked", "schema", "variant", "--check"}},
        {(bin / "progtool").string(),
         {"info", "tables", "fields", "read", "crc", "write", "dump", "auth", "--connect", "--text", "--raw", "--baud",
          "--force"}},
        {(bin / "map27-peer").string(), {"/dev/pts/N", "tcp:PORT"}},
        {(bin / "ppp-peer").string(), {"--connect", "--dial", "--number", "--tun", "--persist"}},
        {(bin / "dmr-link-peer").string(), {"--connect"}},
        {(bin / "coap-peer").string(), {"--listen", "--script", "--seconds"}},
        {(bin / "otap-server").string(),
         {"--bind", "--port", "--file-port", "--radio", "--scenario", "--progress", "--exit-when-done"}},
        {(bin / "otap-image").string(),
         {"build", "check", "extract", "--area", "--text", "--payload", "--filler", "--seed", "--at", "--copy",
          "--out"}},
        {(bin / "otap-diff").string(), {"OLD", "NEW", "PATCH"}},
        {(bin / "otap-pack").string(),
         {"component", "database", "dbpatch", "manifest", "scenario", "--ext", "--hwid", "--version", "--entry",
          "--block", "--gap", "--loss"}},
        {"python3 " + (kTop / "tools/otap/otap_sweep.py").string(),
         {"--bin", "--work", "--seed", "--cuts", "--budget", "--full", "--boot", "--at", "--arm", "--tears", "--tear",
          "--port", "--keep"}},
        {"python3 " + (kTop / "tools/otap/otap_release.py").string(),
         {"new-data", "package", "--version", "--bin", "--old-cfg", "--new-cfg", "--manifest", "--first", "--block",
          "--gap"}},
    };
    for (const auto& tool : tools) {
        const auto [code, help] = RunTool("COLUMNS=200 " + tool.command + " --help");
        EXPECT_EQ(code, 0) << tool.command << "\n" << help;
        const std::string name = fs::path(tool.command.substr(tool.command.rfind(' ') + 1)).filename().string();
        EXPECT_NE(docs.find("## " + name), std::string::npos) << name << " has no section in docs/host-tools.md";
        for (const std::string& offer : tool.offers) {
            // A line that starts (after blanks) with the word and goes on
            // with its description.
            const std::regex line("(^|\n) +" + std::regex_replace(offer, std::regex(R"([.^$|()\[\]{}*+?\\/])"),
                                                                   R"(\$&)") +
                                  R"(( [^ \n]+)* {2,}\S)");
            EXPECT_TRUE(std::regex_search(help, line)) << name << ": no line describing " << offer << "\n" << help;
            EXPECT_NE(docs.find(offer), std::string::npos) << name << ": docs/host-tools.md does not name " << offer;
        }
        const auto [bad_code, bad] = RunTool(tool.command + " --bogus");
        EXPECT_NE(bad_code, 0) << name;
        EXPECT_NE(bad.find("--bogus"), std::string::npos) << name << ": the message does not name the option\n" << bad;
    }
}

}  // namespace

}  // namespace run_command_tools_test
