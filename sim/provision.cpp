#include "sim/provision.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <ostream>
#include <sstream>

#include "plat/board.h"
#include "plat/hooks.h"
#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "sim/factory_image.h"
#include "storage/db_image.h"
#include "storage/fs_class.h"
#include "storage/nv_store.h"
#include "tools/codeplug/codeplug.h"

#include <cyg/kernel/kapi.h>

namespace sim {

namespace {

// The GPS switch of the configuration: 0x014516, database 1.
constexpr uint32_t kGpsDatabase = 1;
constexpr uint32_t kGpsTable = 0x45;
constexpr uint32_t kGpsField = 0x16;

bool GpsOn(const std::map<uint32_t, codeplug::TableValues>& tables) {
    const auto t = tables.find(kGpsTable);
    if (t == tables.end()) return false;
    const auto cell = t->second.cells.find({kGpsField, 0});
    return cell != t->second.cells.end() && !cell->second.empty() && cell->second[0] != 0;
}

bool GpsOnInImage(const codeplug::Image& image) {
    std::map<uint32_t, codeplug::TableValues> tables;
    std::string error;
    return codeplug::ReadImage(kGpsDatabase, image, codeplug::BuiltInSchema(), tables, error) && GpsOn(tables);
}

// The settings file (the radio's kept settings: the trunked network's
// current channel, system and stored candidates, its site list, volume,
// choices made in the menus, ...) emptied in one version of its class, as
// on a new radio; run inside a storage pass.
struct SettingsClear {
    FS_ClassJob job;
    volatile bool busy;
};
SettingsClear g_settings_clear;

void SettingsCleared(uint32_t) { g_settings_clear.busy = false; }
void ClearSettingsJob(FS_ClassJob*, uint32_t code, FS_ClassVersion* version) {
    if (code != 0 || version == nullptr) {
        g_settings_clear.busy = false;
        return;
    }
    FS_FreeAllClassPages(version);
    FS_CommitVersion(version, &SettingsCleared, 0);
}
void ClearSettingsFile() {
    g_settings_clear.busy = true;
    g_settings_clear.job = FS_ClassJob{};
    g_settings_clear.job.cls = NV_FILE_CLASS;
    g_settings_clear.job.function = &ClearSettingsJob;
    FS_QueueClassJob(&g_settings_clear.job);
    while (g_settings_clear.busy) cyg_thread_delay(1);
}

// The state of the four databases on a flash that already holds some.
struct DatabaseCheck {
    std::vector<uint32_t> missing;   // class empty
    std::vector<uint32_t> damaged;   // data there, but the radio would not load it
    bool default_rest = true;        // every loadable one holds the configuration to write
    bool Intact() const { return missing.empty() && damaged.empty(); }
    bool AllMissing() const { return missing.size() == codeplug::kDatabases; }
};

DatabaseCheck CheckDatabases(const codeplug::Images& held, const bool (&loadable)[codeplug::kDatabases],
                             const codeplug::Config& config) {
    DatabaseCheck c;
    for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
        if (held[db].empty()) {
            c.missing.push_back(db);
            continue;
        }
        if (!loadable[db]) {
            c.damaged.push_back(db);
            continue;
        }
        std::map<uint32_t, codeplug::TableValues> tables;
        std::string error;
        if (!codeplug::ReadImage(db, held[db], codeplug::BuiltInSchema(), tables, error) ||
            tables != config.tables[db]) {
            c.default_rest = false;
        }
    }
    return c;
}

// "database 1" / "databases 0 and 1" / "databases 0, 1 and 3"
std::string DatabaseList(const std::vector<uint32_t>& dbs) {
    std::string s = dbs.size() == 1 ? "database " : "databases ";
    for (size_t i = 0; i < dbs.size(); ++i) {
        if (i != 0) s += i + 1 == dbs.size() ? " and " : ", ";
        s += std::to_string(dbs[i]);
    }
    s += dbs.size() == 1 ? " is" : " are";
    return s;
}

// A flash whose configuration is partly lost, and nothing says what it
// was: named before the first boot, with the command that puts the
// configuration back. The databases are left as they are.
void ExplainDamage(const DatabaseCheck& c, const std::string& nor_file, const std::string& data_dir,
                   std::ostream& err) {
    if (!c.damaged.empty()) {
        err << "radio-sim: " << nor_file << ": configuration " << DatabaseList(c.damaged)
            << " damaged (the radio would not load " << (c.damaged.size() == 1 ? "it" : "them") << ")\n";
    }
    if (!c.missing.empty()) {
        err << "radio-sim: " << nor_file << ": configuration " << DatabaseList(c.missing)
            << " missing from its flash file system\n";
    }
    if (!c.default_rest) {
        err << "radio-sim: the databases left hold a configuration other than the built-in default;"
               " it is not replaced without being asked\n";
    }
    err << "radio-sim: the radio starts without " << (c.missing.size() + c.damaged.size() == 1 ? "it" : "them")
        << " (Service mode); nothing is rewritten\n";
    err << "radio-sim: to recover, write the configuration again from the text it was made from (this replaces"
           " all four databases; changes made in the radio since are lost):\n"
        << "radio-sim:   radio-sim --data " << data_dir
        << " --codeplug FILE    (e.g. tools/codeplug/trunked.cfg; tools/codeplug/default.cfg for the built-in"
           " default)\n";
}

}  // namespace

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
    bool new_nor = false;
    if (plat::NorFlash* nor = plat::MappedNorFlash(); nor != nullptr && WriteFactoryImageIfBlank(*nor)) {
        out << "provision: blank NOR flash: factory image written\n";
        new_nor = true;
    }
    if (plat::SerialFlash* sf = plat::MappedSerialFlash(); sf != nullptr && WriteSerialFlashFactoryImageIfBlank(*sf)) {
        out << "provision: blank serial flash: factory image written\n";
    }

    const bool forced = !options.codeplug_file.empty();
    const std::string nor_file = (std::filesystem::path(options.data_dir) / "nor.bin").string();
    // What the flash holds: each database's class as the reads see it, and
    // whether the radio would load it (the start-up's own checks).
    codeplug::Images held;
    bool loadable[codeplug::kDatabases] = {};
    // Read before a write too, to see whether another configuration is
    // replaced (a new flash holds none: its file system is first made by
    // the write).
    if (!forced || !new_nor) {
        const plat::RunEnd end = codeplug::RunStoragePass([&] {
            for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
                held[db] = codeplug::ReadDatabaseClass(db);
                DB_Version* v = DB_OpenInstance(db, 1);
                loadable[db] = v != nullptr;
                DB_ReleaseRef(&v);
            }
        });
        if (end != plat::RunEnd::kStopped) {
            err << "radio-sim: reading the configuration databases failed: " << plat::RunEndName(end) << "\n";
            return kProvisionFailed;
        }
    }
    const DatabaseCheck check = forced ? DatabaseCheck{} : CheckDatabases(held, loadable, config);
    bool write = forced;
    if (!forced && !check.Intact()) {
        if (check.AllMissing()) {
            write = true;  // a new data folder (or one whose databases never got written)
        } else if (check.damaged.empty() && check.default_rest) {
            // What a cut provisioning pass leaves: the databases written
            // hold the default, the others are missing. Rewriting loses
            // nothing that is there.
            out << "provision: " << nor_file << ": configuration "
                << DatabaseList(check.missing) << " missing; the others hold " << source
                << ": all rewritten from it\n";
            write = true;
        } else {
            // Nothing is written: the radio starts with what it can load
            // (the start-up's own answer to a lost database, Service mode),
            // and the lines say what is lost and how to restore it.
            ExplainDamage(check, nor_file, options.data_dir, err);
        }
    }

    std::string error;
    if (write) {
        const plat::RunEnd end = codeplug::RunStoragePass([&] {
            for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
                if (!codeplug::WriteDatabase(db, codeplug::BuiltInSchema(), config, error)) return;
            }
        });
        if (end != plat::RunEnd::kStopped || !error.empty()) {
            err << "radio-sim: provisioning the configuration databases failed: "
                << (error.empty() ? std::string(plat::RunEndName(end)) : error) << "\n";
            return kProvisionFailed;
        }
        out << "provision: configuration databases written from " << source << "\n";
        // A folder that held another configuration keeps the settings the
        // radio made under it, and they do not fit the new one (a trunked
        // radio would go back to the old network's channel and never hunt
        // the new one): they go, as on a new radio.
        bool held_any = false;
        for (const codeplug::Image& image : held) held_any = held_any || !image.empty();
        codeplug::Images now;
        bool cleared = false;
        const plat::RunEnd after = !held_any ? plat::RunEnd::kStopped : codeplug::RunStoragePass([&] {
            for (uint32_t db = 0; db < codeplug::kDatabases; ++db) now[db] = codeplug::ReadDatabaseClass(db);
            if (now != held) {
                ClearSettingsFile();
                cleared = true;
            }
        });
        if (after != plat::RunEnd::kStopped) {
            err << "radio-sim: clearing the settings of the earlier configuration failed: " << plat::RunEndName(after)
                << "\n";
            return kProvisionFailed;
        }
        if (cleared) {
            out << "provision: " << nor_file << " held another configuration: the settings the radio kept under it"
                << " (its trunked network's channel, system and site lists, volume, menu choices) are cleared, as on"
                   " a new radio\n";
        }
    }
    // --gps needs GPS on in the configuration the boots load: port 2 is
    // the control head's otherwise.
    if (options.gps) {
        const bool on = write ? GpsOn(config.tables[kGpsDatabase]) : GpsOnInImage(held[kGpsDatabase]);
        if (!on) {
            err << "radio-sim: --gps: the configuration in " << nor_file
                << " leaves GPS off (0x014516 = 0), so port 2 belongs to the control head; give it a configuration"
                   " with GPS on: radio-sim --data "
                << options.data_dir << " --codeplug tools/codeplug/gps.cfg --gps ... (this replaces its configuration)\n";
            return kProvisionBadText;
        }
    }
    return kProvisionOk;
}

std::vector<std::string> ProvisionArguments(const ProvisionOptions& options) {
    std::vector<std::string> a{"--provision", "--data", options.data_dir};
    if (!options.codeplug_file.empty()) {
        a.push_back("--codeplug");
        a.push_back(options.codeplug_file);
    }
    if (options.gps) a.push_back("--gps");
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
