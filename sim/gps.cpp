// radio-sim's GPS receiver.
#include "sim/gps.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/board/board_devices.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/rules.h"

namespace sim {
namespace {

// Turns a GPS source string into a scenario for the board's receiver model and checks whether a
// configuration text leaves GPS on. StartGpsReceiver loads the scenario through LoadGpsScenario,
// which parses coordinates from the string itself or reads a file. Both configuration checks end
// in GpsOnInText, which compiles the text and looks at a single cell. Failures come back as false
// with a message in *error.
constexpr uint32_t kGpsConfigured = 0x014516;

// Binary mode hands the parsers the file's bytes unchanged, line ends included.
bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// "kind:" and the rest.
std::string Rest(const std::string& source) { return source.substr(source.find(':') + 1); }

}  // namespace

bool IsGpsModelSource(const std::string& source) {
    // rfind with position 0 can match only at the start, so these are prefix tests: "pty" and
    // "tcp:5000" give false.
    return source.rfind("fixed:", 0) == 0 || source.rfind("track:", 0) == 0 || source.rfind("replay:", 0) == 0;
}

bool LoadGpsScenario(const std::string& source, plat::GpsScenario* scenario, std::string* error) {
    // The result is built in a local, so the caller's *scenario stays untouched on every failing
    // path.
    plat::GpsScenario s;
    std::string why;
    if (source.rfind("fixed:", 0) == 0) {
        s.kind = plat::GpsScenario::kFixed;
        if (!plat::ParseGpsFixed(Rest(source), &s.fixed, &why)) {
            *error = "--gps " + source + ": " + why;
            return false;
        }
        *scenario = s;
        return true;
    }
    if (!IsGpsModelSource(source)) {
        *error = "--gps " + source + ": not a receiver model source";
        return false;
    }
    std::string text;
    if (!ReadFile(Rest(source), &text)) {
        *error = "--gps " + source + ": cannot read the file";
        return false;
    }
    // Fixed sources have returned and other kinds were refused above, so a source that is not a
    // track here is a replay.
    const bool track = source.rfind("track:", 0) == 0;
    s.kind = track ? plat::GpsScenario::kTrack : plat::GpsScenario::kReplay;
    const bool ok = track ? plat::ParseGpsTrack(text, &s.track, &why) : plat::SplitNmeaEpochs(text, &s.epochs, &why);
    if (!ok) {
        *error = "--gps " + source + ": " + why;
        return false;
    }
    // The first track point also becomes the fixed position. front() needs a non-empty track,
    // which this line takes from ParseGpsTrack's success.
    if (track) s.fixed = s.track.front();
    *scenario = s;
    return true;
}

std::string AbsoluteGpsSource(const std::string& source) {
    // Only track and replay name a file; "fixed:1,2" or "pty" goes back as it came.
    if (source.rfind("track:", 0) != 0 && source.rfind("replay:", 0) != 0) return source;
    const std::string kind = source.substr(0, source.find(':') + 1);
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing. With /work as the
    // current folder, "track:a.txt" becomes "track:/work/a.txt".
    const std::filesystem::path p = std::filesystem::absolute(Rest(source), ec);
    return ec ? source : kind + p.string();
}

namespace {

bool GpsOnInText(const std::string& text, const std::string& name, std::string* error) {
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::CompileConfig(text, config, errors)) return true;
    // A missing cell, an empty one and a first value of 0 all count as GPS off.
    const std::vector<uint32_t>* cell = config.Cell(kGpsConfigured, 0);
    if (cell != nullptr && !cell->empty() && (*cell)[0] != 0) return true;
    *error = "--gps: the configuration " + name +
             " leaves GPS off (0x014516 = 0), so port 2 belongs to the control head; use one with GPS on port 2"
             " (tools/codeplug/gps.cfg)";
    return false;
}

}  // namespace

bool GpsConfigurationAllowed(const std::string& path, std::string* error) {
    std::string text;
    if (!ReadFile(path, &text)) return true;  // the provisioning pass names the fault
    return GpsOnInText(text, path, error);
}

bool DefaultGpsConfigurationAllowed(std::string* error) {
    return GpsOnInText(std::string(codeplug::EmbeddedDefaultConfig()), "built in (the default)", error);
}

bool StartGpsReceiver(const std::string& source, std::string* error) {
    plat::GpsScenario scenario;
    if (!LoadGpsScenario(source, &scenario, error)) return false;
    // The scenario is set before Attach, so the model is not attached without one; a failed load
    // returns before the board is touched.
    plat::Board().gps.SetScenario(scenario);
    plat::Board().gps.Attach();
    return true;
}

}  // namespace sim
