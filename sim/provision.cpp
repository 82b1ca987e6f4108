#include "sim/provision.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "plat/board.h"
#include "plat/hooks.h"
#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "sim/factory_image.h"
#include "tools/codeplug/codeplug.h"

namespace sim {

int RunProvision(const ProvisionOptions& options, std::ostream& out, std::ostream& err) {
    std::string text(codeplug::EmbeddedDefaultConfig());
    std::string source = "the built-in default configuration";
    if (!options.codeplug_file.empty()) {
        std::ifstream in(options.codeplug_file, std::ios::binary);
        if (!in) {
            err << "radio-sim: cannot read " << options.codeplug_file << "\n";
            return kProvisionBadText;
        }
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        source = options.codeplug_file;
    }
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::CompileConfig(text, config, errors)) {
        for (const std::string& e : errors) err << "radio-sim: " << source << ": " << e << "\n";
        return kProvisionBadText;
    }

    std::error_code ec;
    std::filesystem::create_directories(options.data_dir, ec);
    if (!plat::SetUpBoard(options.data_dir.c_str())) {
        err << "radio-sim: cannot set up the board in " << options.data_dir << "\n";
        return kProvisionFailed;
    }
    if (plat::NorFlash* nor = plat::MappedNorFlash(); nor != nullptr && WriteFactoryImageIfBlank(*nor)) {
        out << "provision: blank NOR flash: factory image written\n";
    }
    if (plat::SerialFlash* sf = plat::MappedSerialFlash(); sf != nullptr && WriteSerialFlashFactoryImageIfBlank(*sf)) {
        out << "provision: blank serial flash: factory image written\n";
    }

    const bool forced = !options.codeplug_file.empty();
    bool written = false;
    std::string error;
    const plat::RunEnd end = codeplug::RunStoragePass([&] {
        bool missing = false;
        for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
            missing = missing || codeplug::ReadDatabaseClass(db).empty();
        }
        if (!forced && !missing) return;
        for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
            if (!codeplug::WriteDatabase(db, codeplug::BuiltInSchema(), config, error)) return;
        }
        written = true;
    });
    if (end != plat::RunEnd::kStopped || !error.empty()) {
        err << "radio-sim: provisioning the configuration databases failed: "
            << (error.empty() ? std::string(plat::RunEndName(end)) : error) << "\n";
        return kProvisionFailed;
    }
    if (written) out << "provision: configuration databases written from " << source << "\n";
    return kProvisionOk;
}

std::vector<std::string> ProvisionArguments(const ProvisionOptions& options) {
    std::vector<std::string> a{"--provision", "--data", options.data_dir};
    if (!options.codeplug_file.empty()) {
        a.push_back("--codeplug");
        a.push_back(options.codeplug_file);
    }
    return a;
}

int LaunchProvision(const ProvisionOptions& options, const std::string& exe) {
    std::vector<std::string> args = ProvisionArguments(options);
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid < 0) return kProvisionFailed;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kProvisionFailed;
    }
    if (!WIFEXITED(status)) return kProvisionFailed;
    const int code = WEXITSTATUS(status);
    return code == kProvisionOk || code == kProvisionBadText ? code : kProvisionFailed;
}

}  // namespace sim
