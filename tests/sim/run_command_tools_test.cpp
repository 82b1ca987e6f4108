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

namespace run_command_tools_test {

namespace {

namespace fs = std::filesystem;

const fs::path kTop = fs::path(RADIO_TESTS_DIR).parent_path().parent_path();

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

}  // namespace

}  // namespace run_command_tools_test
