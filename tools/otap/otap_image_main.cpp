// otap-image: over-the-air area images, and an area's current copy taken
// out of a radio-sim data folder.
//
//   otap-image build --area K --text TEXT [--payload FILE | --filler N]
//                    [--seed S] [--at OFFSET] OUT
//   otap-image check --area K FILE
//   otap-image extract DATA --area K [--copy current|other] [--out FILE]
//
// build writes the area's bytes from offset 0 (area 0: the payload from 0,
// the header at 0x7FF00; areas 1 and 2: the header, the payload from byte
// 256 unless --at says otherwise); the image is checked before it is
// written. check runs the radio's image check on a file of area bytes.
// extract reads nor.bin and sflash.bin of a data folder: area 0's current
// store area by its bank markers, area 1 by the boot bank bit (the folder's
// "bootbank"; clear: the copy at 0x580000, set: 0xAC0000; radio-sim starts
// with it clear), area 2 NOR region 8 (the other copy: region 9).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tool_help.h"
#include "tools/otap/otap_image_lib.h"

namespace {

using otapimage::Bytes;

// The two NOR regions lie 0x50000 bytes apart, and kNorMarker is the offset of the last 4 bytes of
// a region: 0x360000 + 0x4FFFC = 0x3AFFFC, just below region 9 at 0x3B0000.
constexpr uint32_t kNorRegion8 = 0x360000;
constexpr uint32_t kNorRegion9 = 0x3B0000;
constexpr uint32_t kNorMarker = 0x4FFFC;
// The spacing of the store areas in S-Flash. Area 1 starts at 0x80000 and area 2 at 0x100000, so
// the markers Extract reads, in the last 4 bytes of each, are at 0xFFFFC and 0x17FFFC.
constexpr uint32_t kStoreAreaBytes = 0x80000;

// Returns the exit code 2 so that a command can end with "return Usage()"; a command that was well
// formed but failed returns 1.
int Usage() {
    std::fputs(
        "usage: otap-image build --area K --text TEXT [--payload FILE | --filler N] [--seed S] [--at OFFSET] OUT\n"
        "       otap-image check --area K FILE\n"
        "       otap-image extract DATA --area K [--copy current|other] [--out FILE]\n",
        stderr);
    return 2;
}

// Replaces what out held. The stream buffer iterators take the bytes as they are, with no
// whitespace skipped. An empty file gives an empty vector and true; false means the file could not
// be opened.
bool ReadFile(const std::string& path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Replaces an existing file. A failed open leaves the stream in a failed state, so the write does
// nothing and the one test of the stream covers both cases.
bool WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

// Base 0 takes decimal, 0x hex and octal with a leading 0, so "010" is 8. On false, out keeps its
// value.
bool Number(const char* text, uint32_t* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    // The three tests refuse text with no digits, text with something after the number ("12k"),
    // and a value above 32 bits where unsigned long is wider.
    if (end == text || *end != 0 || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Reads n bytes at offset of a flash file (erased where the file is short).
bool ReadAt(const std::string& path, uint32_t offset, uint32_t n, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Filling first is what makes a short file read as erased: with 6 bytes left at offset and n =
    // 8, the last two stay 0xFF. The read's own result is not tested, so true means only that the
    // file opened, and out has n bytes.
    out->assign(n, 0xFF);
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(out->data()), n);
    return true;
}

// The marker words are big-endian. b needs at least 2 bytes, or at() throws; ReadAt gives that
// size whenever it returns true.
uint16_t Be16(const Bytes& b) { return static_cast<uint16_t>(b.at(0) << 8 | b.at(1)); }

// Parses the options, makes one section out of the payload or filler, and has the library build
// and check the area before the output file is touched. The start values 99 and 0xFFFFFFFF stand
// for "not given".
int Build(int argc, char** argv) {
    uint32_t kind = 99, filler = 0, seed = 1, at = 0xFFFFFFFF;
    std::string text, payload, out;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that ends the line without its value matches none of the option branches, and
        // its leading '-' keeps it from being taken as OUT, so it ends in Usage.
        const bool hasValue = i + 1 < argc;
        if (a == "--area" && hasValue) {
            if (!Number(argv[++i], &kind)) return Usage();
        } else if (a == "--text" && hasValue) {
            text = argv[++i];
        } else if (a == "--payload" && hasValue) {
            payload = argv[++i];
        } else if (a == "--filler" && hasValue) {
            if (!Number(argv[++i], &filler)) return Usage();
        } else if (a == "--seed" && hasValue) {
            if (!Number(argv[++i], &seed)) return Usage();
        } else if (a == "--at" && hasValue) {
            if (!Number(argv[++i], &at)) return Usage();
        } else if (out.empty() && a[0] != '-') {
            out = a;
        } else {
            return Usage();
        }
    }
    // The last test wants exactly one source of bytes: it is true, and refuses, when both
    // --payload and --filler are given or when neither is. "--filler 0" counts as not given.
    if (kind > 2 || text.empty() || out.empty() || (payload.empty() == (filler == 0))) return Usage();
    Bytes bytes;
    if (!payload.empty() && !ReadFile(payload, &bytes)) {
        std::fprintf(stderr, "otap-image: cannot read %s\n", payload.c_str());
        return 1;
    }
    // An empty payload name can only mean filler here. The loop after it pads either source to
    // whole words with the erased value, as a section needs: 10 bytes become 12.
    if (payload.empty()) bytes = otapimage::Filler(filler, seed);
    while (bytes.size() % 4 != 0) bytes.push_back(0xFF);
    // 256 is clear of the 252 header bytes at the start of areas 1 and 2. In area 0 the header is
    // near the end, so the payload can start at 0.
    if (at == 0xFFFFFFFF) at = kind == 0 ? 0 : 256;
    Bytes area;
    std::string error;
    // Check runs only when Build has succeeded, and both put their reason in the same string, so
    // the message is that of the step that failed.
    if (!otapimage::Build(otapimage::Image{kind, text, {{at, bytes}}}, &area, &error) ||
        !otapimage::Check(kind, area, &error)) {
        std::fprintf(stderr, "otap-image: %s\n", error.c_str());
        return 1;
    }
    if (!WriteFile(out, area)) {
        std::fprintf(stderr, "otap-image: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// The verdict goes to stdout and a file that can't be read is reported on stderr. Both a failed
// check and an unreadable file return 1, so a script has to look at the output to tell them apart.
int Check(int argc, char** argv) {
    uint32_t kind = 99;
    std::string file;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--area" && i + 1 < argc) {
            if (!Number(argv[++i], &kind)) return Usage();
        } else if (file.empty() && a[0] != '-') {
            file = a;
        } else {
            return Usage();
        }
    }
    Bytes area;
    if (kind > 2 || file.empty()) return Usage();
    if (!ReadFile(file, &area)) {
        std::fprintf(stderr, "otap-image: cannot read %s\n", file.c_str());
        return 1;
    }
    std::string why;
    if (!otapimage::Check(kind, area, &why)) {
        std::printf("fail: %s\n", why.c_str());
        return 1;
    }
    std::printf("pass\n");
    return 0;
}

// Works out where the wanted copy lies in nor.bin or sflash.bin, then copies the area's usable
// size from there. How the current copy is found differs for each kind, and "other" picks the
// opposite one of the pair.
int Extract(int argc, char** argv) {
    uint32_t kind = 99;
    std::string data, out, copy = "current";
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--area" && i + 1 < argc) {
            if (!Number(argv[++i], &kind)) return Usage();
        } else if (a == "--copy" && i + 1 < argc) {
            copy = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (data.empty() && a[0] != '-') {
            data = a;
        } else {
            return Usage();
        }
    }
    if (kind > 2 || data.empty() || (copy != "current" && copy != "other")) return Usage();
    if (out.empty()) out = "area" + std::to_string(kind) + ".bin";
    const std::string nor = data + "/nor.bin", sflash = data + "/sflash.bin";
    const bool other = copy == "other";
    otapimage::Layout l{};
    // The result needs no test, since kind is at most 2 by now.
    otapimage::AreaLayout(kind, &l);
    Bytes area;
    bool ok = false;
    if (kind == 2) {
        ok = ReadAt(nor, other ? kNorRegion9 : kNorRegion8, l.size, &area);
    } else if (kind == 1) {
        // The copy the boot bank bit starts (radio-sim keeps the bit in the
        // folder; no file: the bit is clear).
        std::ifstream in(data + "/bootbank");
        // With no "bootbank" file nothing is inserted and the text stays empty.
        std::stringstream bank_text;
        bank_text << in.rdbuf();
        Bytes p8, p9;
        // The second read is skipped when the first fails, which leaves p9 empty. Be16 would throw
        // on it, so both words are passed as 0xFFFF, the erased value, unless both reads worked.
        const bool markers =
            ReadAt(nor, kNorRegion8 + kNorMarker, 2, &p8) && ReadAt(nor, kNorRegion9 + kNorMarker, 2, &p9);
        const bool bank1 = otapimage::BootBank(bank_text.str(), markers ? Be16(p8) : 0xFFFF,
                                               markers ? Be16(p9) : 0xFFFF);
        // The inequality works as an exclusive or. Bank 0 with "current" and bank 1 with "other"
        // both give 0x580000; the two remaining pairs give 0xAC0000.
        ok = ReadAt(sflash, bank1 != other ? 0xAC0000 : 0x580000, l.size, &area);
    } else {
        Bytes s1, s2, p8, p9;
        // Each marker is the first 2 bytes of the last 4 in its store area or NOR region. All four
        // are needed, so here, unlike area 1, a nor.bin that can't be opened is an error.
        ok = ReadAt(sflash, 2 * kStoreAreaBytes - 4, 2, &s1) && ReadAt(sflash, 3 * kStoreAreaBytes - 4, 2, &s2) &&
             ReadAt(nor, kNorRegion8 + kNorMarker, 2, &p8) && ReadAt(nor, kNorRegion9 + kNorMarker, 2, &p9);
        if (ok) {
            // One NOR region in state 1 is enough, whichever it is.
            const bool ready = otapimage::MarkerState(Be16(p8)) == 1 || otapimage::MarkerState(Be16(p9)) == 1;
            const uint32_t current = otapimage::CurrentStoreArea(Be16(s1), Be16(s2), ready);
            // current is 0 or 1, so 1 - current is the opposite area, and adding 1 gives its place
            // in the flash. With current 0 and "other", store is 2 and the read starts at
            // 0x100000.
            const uint32_t store = (other ? 1 - current : current) + 1;
            ok = ReadAt(sflash, store * kStoreAreaBytes, l.size, &area);
        }
    }
    // Reached when a needed file could not be opened. A file that is merely short does not come
    // here, as its tail is written out as 0xFF.
    if (!ok) {
        std::fprintf(stderr, "otap-image: cannot read the flash files of %s\n", data.c_str());
        return 1;
    }
    if (!WriteFile(out, area)) {
        std::fprintf(stderr, "otap-image: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// Printed for --help. Its usage lines are also in Usage, so a changed option has to be edited in
// both, and in kValued in main.
constexpr char kHelp[] =
    "usage: otap-image build --area K --text TEXT [--payload FILE | --filler N] [--seed S] [--at OFFSET] OUT\n"
    "       otap-image check --area K FILE\n"
    "       otap-image extract DATA --area K [--copy current|other] [--out FILE]\n"
    "Over-the-air area images (kind 0 the store, 1 the firmware, 2 the DSP), and an area's copy taken\n"
    "out of a radio-sim data folder.\n"
    "  build                writes an area image from offset 0, checked before it is written\n"
    "  check                runs the radio's image check on a file of area bytes (\"pass\" or why not)\n"
    "  extract              copies an area out of DATA's nor.bin and sflash.bin (area 1: by the boot bank bit)\n"
    "  --area K             the area kind: 0, 1 or 2\n"
    "  --text TEXT          the header's version text (area 1: a 9-character name, '_' and the version)\n"
    "  --payload FILE       build: the payload bytes\n"
    "  --filler N           build: N bytes of seeded filler as the payload\n"
    "  --seed S             build: the filler's seed\n"
    "  --at OFFSET          build: where the payload starts in the area (default 256 for areas 1 and 2)\n"
    "  --copy current|other  extract: the copy the radio runs (default) or the other one\n"
    "  --out FILE           extract: the file to write (default areaK.bin)\n"
    "  --help, -h           this text\n";

int main(int argc, char** argv) {
    // The help test comes first so that a request for help is answered even when the rest of the
    // line would be refused.
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    static const char* const kFlags[] = {"--help", "-h", nullptr};
    // Holds the options of all three commands, ended by a null pointer. An option that belongs to
    // another command passes here and is refused by the command's own parser: "check --seed 1"
    // ends in Usage.
    static const char* const kValued[] = {"--area", "--text", "--payload", "--filler", "--seed", "--at", "--copy", "--out", nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("otap-image", bad);
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    // The program name and the command are dropped, so each command counts its arguments from 0.
    if (command == "build") return Build(argc - 2, argv + 2);
    if (command == "check") return Check(argc - 2, argv + 2);
    if (command == "extract") return Extract(argc - 2, argv + 2);
    return Usage();
}
