// otap-pack: OTAP files of a release into a folder, as "<SUFI>.dat", and a
// scenario for the scripted OTAP server (radio-sim --otap-server, or
// otap-server) that delivers them.
//
//   otap-pack component DIR SUFI AREA OFFSET raw|zlib|patch INPUT [--ext TAG:HEX]...
//   otap-pack database  DIR SUFI INPUT [--ext TAG:HEX]...
//   otap-pack dbpatch   DIR SUFI OLD.cfg NEW.cfg [--ext TAG:HEX]...
//   otap-pack manifest  DIR SUFI [--hwid NAME:MIN:MAX:NODE]... [--version NAME:MA.MI.PA.BUILD:NODE]...
//                       [--entry SUFI[:ID,ID...]]... [--ext TAG:HEX]...
//   otap-pack scenario  DIR MANIFEST [--block N] [--gap MS] [--loss P]
//
// zlib compresses INPUT (an area image); patch takes INPUT as made by
// otap-diff; raw takes it as it is. The scenario "release.otap" sends the
// manifest, then every file the manifest lists, from DIR. dbpatch writes
// the database patch that turns OLD's databases into NEW's: payload byte 0
// (the patch format), then the recording of programming commands.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/tool_help.h"
#include "tools/codeplug/rules.h"
#include "tools/otap/otap_dbpatch.h"
#include "tools/otap/otap_pack.h"

namespace {

using otappack::Bytes;

// Never returns, so callers use it as a check in the middle of a function and go on as if the
// value were good. Exit code 2 marks a refused command line; other failures return 1 from main.
[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "otap-pack: %s\n"
                 "usage: otap-pack component DIR SUFI AREA OFFSET raw|zlib|patch INPUT [--ext TAG:HEX]...\n"
                 "       otap-pack database DIR SUFI INPUT [--ext TAG:HEX]...\n"
                 "       otap-pack dbpatch DIR SUFI OLD.cfg NEW.cfg [--ext TAG:HEX]...\n"
                 "       otap-pack manifest DIR SUFI [--hwid NAME:MIN:MAX:NODE]... "
                 "[--version NAME:MA.MI.PA.BUILD:NODE]... [--entry SUFI[:ID,ID...]]... [--ext TAG:HEX]...\n"
                 "       otap-pack scenario DIR MANIFEST [--block N] [--gap MS] [--loss P]\n",
                 why);
    std::exit(2);
}

// Returns only for a whole number from 0 to max, inclusive; anything else ends the program with a
// message naming the value by what. Base 0 takes 0x hex and leading-0 octal too. Text too large
// for 64 bits becomes the largest value and so fails the max test. The callers' limits all fit 32
// bits, so the cast loses nothing.
uint32_t Number(const std::string& s, uint64_t max, const char* what) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // The empty test is needed because strtoull stops at the terminator of an empty string, which
    // would otherwise look like a complete number 0.
    if (s.empty() || *end != '\0' || v > max) Usage((std::string("bad ") + what + ": " + s).c_str());
    return static_cast<uint32_t>(v);
}

// Gives one piece more than there are separators and keeps empty ones: "A::B" gives "A", "" and
// "B", and an empty string gives one empty piece. Callers can therefore use piece 0 without a test
// and check the form by the count alone.
std::vector<std::string> Split(const std::string& s, char c) {
    std::vector<std::string> out(1);
    for (char ch : s) {
        if (ch == c) {
            out.emplace_back();
        } else {
            out.back() += ch;
        }
    }
    return out;
}

bool ReadFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Also used for the scenario text; binary mode keeps its line ends as plain newlines on every
// host.
bool WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(out);
}

// "12:0A0B" gives tag 12 (decimal, as Number reads it) and the bytes 0A 0B. Nothing after the
// colon is accepted and gives a record with an empty value.
otappack::Extension ParseExt(const std::string& s) {
    const auto p = Split(s, ':');
    // 510 digits are 255 bytes, the most that the record's one length byte can state. An odd digit
    // count would leave half a byte.
    if (p.size() != 2 || p[1].size() % 2 != 0 || p[1].size() > 510) Usage("--ext takes TAG:HEX");
    // The tag stops at 0xFE because 0xFF ends the extension area.
    otappack::Extension e{static_cast<uint8_t>(Number(p[0], 0xFE, "extension tag")), {}};
    for (size_t i = 0; i < p[1].size(); i += 2) {
        // The prefix makes Number read the pair as hex; without it "08" would be taken as octal
        // and refused. A pair that isn't hex is refused as well, since parsing stops before its
        // end.
        e.value.push_back(static_cast<uint8_t>(Number("0x" + p[1].substr(i, 2), 0xFF, "extension byte")));
    }
    return e;
}

// The last step of each verb that makes a .dat file. It returns main's exit code and replaces a
// file of the same SUFI in dir.
int Emit(const std::string& dir, uint32_t sufi, uint8_t format, const Bytes& data,
         const std::vector<otappack::Extension>& ext) {
    const std::string path = dir + "/" + otappack::DatName(sufi);
    const Bytes f = otappack::File(sufi, format, data, ext);
    if (!WriteFile(path, f)) {
        std::fprintf(stderr, "otap-pack: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s: format %u, %zu data bytes, %zu bytes\n", path.c_str(), format, data.size(), f.size());
    return 0;
}

// The entries of a manifest file (header, then the body).
bool ManifestEntries(const Bytes& f, std::vector<uint32_t>& out) {
    // 18 is the fixed header and byte 5 the format, which is 2 for a manifest. The size test has
    // to come first, as the bytes up to 15 are then read without another one.
    if (f.size() < 18 || f[5] != 2) return false;
    // Bytes 14 and 15 hold the length of the extension area, which lies between the header and the
    // body. With 5 extension bytes the body starts at 23.
    size_t at = 18 + (size_t(f[14]) << 8 | f[15]);
    // The jumps below can carry at past the end of the file. That does no harm as long as need is
    // asked before the next byte is read.
    auto need = [&](size_t n) { return at + n <= f.size(); };
    if (!need(2) || f[at] != 0) return false;
    uint32_t checks = f[at + 1];
    at += 2;
    while (checks-- > 0) {
        if (!need(2)) return false;
        const uint8_t kind = f[at];
        // Steps over the type and length bytes, the name, and the fixed fields that ManifestBody
        // wrote for that type. A hardware check with a 2-character name is 2 + 2 + 9 = 13 bytes.
        at += 2 + f[at + 1] + (kind == 0 ? 9 : 6);
    }
    if (!need(1)) return false;
    uint32_t entries = f[at++];
    while (entries-- > 0) {
        if (!need(5)) return false;
        out.push_back(uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3]);
        // The SUFI and the count byte make 5, followed by one byte for each platform id. The ids
        // themselves aren't needed for a scenario.
        at += 5 + f[at + 4];
    }
    // Catches a last record whose stated length runs past the end. On false, out may already hold
    // some entries, so the caller must not use it.
    return need(0);
}

}  // namespace

// Usage prints its own copy of the command forms, so a new or changed option has to be edited
// there, here and in kValued.
constexpr char kHelp[] =
    "usage: otap-pack component DIR SUFI AREA OFFSET raw|zlib|patch INPUT [--ext TAG:HEX]...\n"
    "       otap-pack database DIR SUFI INPUT [--ext TAG:HEX]...\n"
    "       otap-pack dbpatch DIR SUFI OLD.cfg NEW.cfg [--ext TAG:HEX]...\n"
    "       otap-pack manifest DIR SUFI [--hwid NAME:MIN:MAX:NODE]... [--version NAME:MA.MI.PA.BUILD:NODE]...\n"
    "                          [--entry SUFI[:ID,ID...]]... [--ext TAG:HEX]...\n"
    "       otap-pack scenario DIR MANIFEST [--block N] [--gap MS] [--loss P]\n"
    "Writes OTAP files as DIR/<SUFI>.dat and a server scenario that delivers them.\n"
    "  component            an area component: INPUT raw, zlib-compressed, or a patch made by otap-diff\n"
    "  database             a database file from INPUT\n"
    "  dbpatch              the database patch that turns OLD.cfg's databases into NEW.cfg's\n"
    "  manifest             a manifest listing entries, with hardware and version checks\n"
    "  scenario             DIR/release.otap: sends the manifest, then every file it lists\n"
    "  --ext TAG:HEX        an extension record of the file (tag and hex bytes), repeatable\n"
    "  --hwid NAME:MIN:MAX:NODE        manifest: a hardware check, repeatable\n"
    "  --version NAME:MA.MI.PA.BUILD:NODE  manifest: a version check, repeatable\n"
    "  --entry SUFI[:ID,ID...]         manifest: a file to apply, for the platform ids given, repeatable\n"
    "  --block N            scenario: bytes per block (default 165)\n"
    "  --gap MS             scenario: milliseconds between blocks (default 20)\n"
    "  --loss P             scenario: percent of blocks lost on the way (default 0)\n"
    "  --help, -h           this text\n";

// Options are collected for all verbs in one pass and the other words kept in order in positional,
// so options may stand anywhere after DIR. Only then is the verb looked at, and each verb tests
// its own count of positional words, where the SUFI is always the first.
int main(int argc, char** argv) {
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    static const char* const kFlags[] = {"--help", "-h", nullptr};
    static const char* const kValued[] = {"--ext", "--hwid", "--version", "--entry", "--block", "--gap", "--loss", nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("otap-pack", bad);
    // A verb, DIR and at least one more word are needed, which makes the fixed uses of argv below
    // valid.
    if (argc < 4) Usage("too few arguments");
    const std::string verb = argv[1];
    const std::string dir = argv[2];
    std::vector<std::string> a(argv + 3, argv + argc);
    std::vector<std::string> positional;
    std::vector<otappack::Extension> ext;
    otappack::Manifest m;
    uint32_t block = 165, gap = 20, loss = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& w = a[i];
        if (w.rfind("--", 0) != 0) {
            positional.push_back(w);
            continue;
        }
        if (i + 1 >= a.size()) Usage((w + " needs a value").c_str());
        // The next word is the value whatever it looks like, even if it starts with "--".
        const std::string v = a[++i];
        if (w == "--ext") {
            ext.push_back(ParseExt(v));
        } else if (w == "--hwid") {
            const auto p = Split(v, ':');
            // The name can't contain a colon, since that would make a fifth piece.
            if (p.size() != 4) Usage("--hwid takes NAME:MIN:MAX:NODE");
            m.hardware.push_back({p[0], Number(p[1], 0xFFFFFFFF, "minimum"), Number(p[2], 0xFFFFFFFF, "maximum"),
                                  static_cast<uint8_t>(Number(p[3], 0xFF, "node"))});
        } else if (w == "--version") {
            const auto p = Split(v, ':');
            const auto n = p.size() == 3 ? Split(p[1], '.') : std::vector<std::string>{};
            if (n.size() != 4) Usage("--version takes NAME:MA.MI.PA.BUILD:NODE");
            m.versions.push_back({p[0], static_cast<uint8_t>(Number(n[0], 0xFF, "major")),
                                  static_cast<uint8_t>(Number(n[1], 0xFF, "minor")),
                                  static_cast<uint8_t>(Number(n[2], 0xFF, "patch")),
                                  static_cast<uint16_t>(Number(n[3], 0xFFFF, "build")),
                                  static_cast<uint8_t>(Number(p[2], 0xFF, "node"))});
        } else if (w == "--entry") {
            const auto p = Split(v, ':');
            otappack::Entry e{Number(p[0], 0xFFFFFFFE, "entry SUFI"), {}};
            // Without a list the platforms stay empty, which means every platform. A colon with
            // nothing after it is refused, because Split still gives one empty id and Number
            // doesn't take it.
            if (p.size() == 2) {
                for (const auto& id : Split(p[1], ',')) e.platforms.push_back(uint8_t(Number(id, 0xFF, "platform")));
            }
            m.entries.push_back(e);
        } else if (w == "--block") {
            block = Number(v, 0x7FF, "block");
        } else if (w == "--gap") {
            gap = Number(v, 60000, "gap");
        } else if (w == "--loss") {
            loss = Number(v, 100, "loss");
        } else {
            Usage(("unknown option " + w).c_str());
        }
    }
    // ManifestBody writes each of these counts as one byte, so a larger number would be cut and
    // the records after it misread.
    if (m.hardware.size() + m.versions.size() > 255 || m.entries.size() > 255) Usage("at most 255 checks and entries");
    // Possible in spite of the argument count, when all the words after DIR are options and their
    // values.
    if (positional.empty()) Usage("no SUFI");
    const uint32_t sufi = Number(positional[0], 0xFFFFFFFE, "SUFI");
    if (verb == "component") {
        if (positional.size() != 5) Usage("component takes SUFI AREA OFFSET ENCODING INPUT");
        const uint8_t area = uint8_t(Number(positional[1], 2, "area"));
        const uint32_t offset = Number(positional[2], 0xFFFFFFFF, "offset");
        const std::string& enc = positional[3];
        // 0xFF is none of the encodings and marks an unknown word.
        const uint8_t encoding = enc == "raw" ? otappack::kRaw : enc == "zlib" ? otappack::kZlib
                                 : enc == "patch"                             ? otappack::kPatch
                                                                              : 0xFF;
        if (encoding == 0xFF) Usage("encoding is raw, zlib or patch");
        Bytes input;
        if (!ReadFile(positional[4], input)) Usage(("cannot read " + positional[4]).c_str());
        return Emit(dir, sufi, 0, otappack::ComponentData(encoding, area, offset, input), ext);
    }
    if (verb == "database") {
        if (positional.size() != 2) Usage("database takes SUFI INPUT");
        Bytes input;
        if (!ReadFile(positional[1], input)) Usage(("cannot read " + positional[1]).c_str());
        // INPUT is the whole data part and nothing is put in front of it, while dbpatch adds the
        // format byte itself.
        return Emit(dir, sufi, 1, input, ext);
    }
    if (verb == "dbpatch") {
        if (positional.size() != 3) Usage("dbpatch takes SUFI OLD.cfg NEW.cfg");
        // Index 0 is the old configuration and 1 the new one; the order decides the direction of
        // the patch.
        codeplug::Config configs[2];
        for (int i = 0; i < 2; ++i) {
            Bytes text;
            if (!ReadFile(positional[1 + i], text)) Usage(("cannot read " + positional[1 + i]).c_str());
            std::vector<std::string> errors;
            // All the errors of one file are printed before the exit. If OLD doesn't compile, NEW
            // isn't read.
            if (!codeplug::CompileConfig(std::string(text.begin(), text.end()), configs[i], errors)) {
                for (const std::string& e : errors) std::fprintf(stderr, "%s: %s\n", positional[1 + i].c_str(), e.c_str());
                return 1;
            }
        }
        Bytes payload{0};  // the patch format
        Bytes recording;
        std::string error;
        // Nothing has been written to DIR yet, so a pair of configurations that can't be turned
        // into a recording leaves no file behind.
        if (!otappack::DbPatchRecording(configs[0], configs[1], &recording, &error)) {
            std::fprintf(stderr, "otap-pack: %s\n", error.c_str());
            return 1;
        }
        payload.insert(payload.end(), recording.begin(), recording.end());
        return Emit(dir, sufi, 1, payload, ext);
    }
    if (verb == "manifest") {
        if (positional.size() != 1) Usage("manifest takes SUFI and options");
        // Within each kind the records keep the order of the options, but hardware checks come
        // before version checks however they were mixed on the command line.
        return Emit(dir, sufi, 2, otappack::ManifestBody(m), ext);
    }
    if (verb == "scenario") {
        Bytes f;
        std::vector<uint32_t> files;
        // Reads back the file that the manifest verb put in the same DIR, so that has to be run
        // first. The files it lists aren't opened here; only their SUFIs go into the scenario.
        if (!ReadFile(dir + "/" + otappack::DatName(sufi), f) || !ManifestEntries(f, files)) {
            Usage(("no manifest " + dir + "/" + otappack::DatName(sufi)).c_str());
        }
        const std::string path = dir + "/release.otap";
        const std::string s = otappack::Scenario(sufi, files, block, gap, loss);
        if (!WriteFile(path, Bytes(s.begin(), s.end()))) {
            std::fprintf(stderr, "otap-pack: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: the manifest and %zu files\n", path.c_str(), files.size());
        return 0;
    }
    // Ends the program, so main needs no return after it.
    Usage(("unknown command " + verb).c_str());
}
