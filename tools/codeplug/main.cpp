// codeplug: compiles a configuration text into the four database images and
// dumps images back to text. See tools/codeplug/FORMAT.md.
//
//   codeplug build TEXT DIR   writes DIR/db0.bin .. DIR/db3.bin
//   codeplug dump DIR         prints the configuration text of the images
//   codeplug check TEXT       checks the text only
//   codeplug default          prints the built-in default configuration
//   codeplug trunked          prints the built-in trunked configuration
//   codeplug schema           prints the schema's id counts and digests
//   codeplug variant [--check] OVERLAY...
//                             regenerates each overlay's variant text (the
//                             .cfg beside it) from its base, bases first;
//                             --check writes nothing and fails when a
//                             checked-in variant differs
//
// TEXT "-" reads standard input. The images are written through the radio's
// own update sessions on a flash held in memory, so they are what the radio
// itself would write.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <plat/hooks.h>

#include "tools/tool_help.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/variant.h"

namespace {

// The returned 2 is the exit status for a wrong command line, passed straight on by main; work
// that fails ends with 1 instead.
int Usage() {
    std::cerr << "usage: codeplug build TEXT DIR | dump DIR | check TEXT | default | trunked | schema"
                 " | variant [--check] OVERLAY...\n";
    return 2;
}

// Gives false only when the file cannot be opened, and out is then left as it was. An empty file
// gives true and an empty text: copying no characters sets the fail bit of s, which str() does not
// look at.
bool ReadText(const std::string& path, std::string& out) {
    std::stringstream s;
    if (path == "-") {
        s << std::cin.rdbuf();
    } else {
        // Binary mode keeps line ends as they are stored, which the byte-for-byte comparison in
        // Variants relies on.
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        s << in.rdbuf();
    }
    out = s.str();
    return true;
}

// Prints the faults itself, each behind the path, so callers only turn false into exit status 1.
// Use config only after true.
bool Compile(const std::string& path, codeplug::Config& config) {
    std::string text;
    if (!ReadText(path, text)) {
        std::cerr << "codeplug: cannot read " << path << "\n";
        return false;
    }
    std::vector<std::string> errors;
    if (!codeplug::CompileConfig(text, config, errors)) {
        for (const std::string& e : errors) std::cerr << path << ": " << e << "\n";
        return false;
    }
    return true;
}

// Regenerates (or, check: compares) the variants of the overlays; every
// generated text must also compile.
int Variants(const std::vector<std::string>& overlays, bool check) {
    // Failures are remembered here while the loop goes on, so one run reports the faults of every
    // overlay; a failed write is the exception and ends the run at once.
    int status = 0;
    for (const codeplug::VariantRun& run : codeplug::RegenerateVariants(overlays)) {
        if (!run.errors.empty()) {
            for (const std::string& e : run.errors) std::cerr << run.overlay_path << ": " << e << "\n";
            status = 1;
            continue;
        }
        // Compiled only for its errors; the values are dropped. This comes before the comparison
        // and the write, so a text that does not compile never replaces the variant on disk.
        codeplug::Config config;
        std::vector<std::string> errors;
        if (!codeplug::CompileConfig(run.text, config, errors)) {
            for (const std::string& e : errors) std::cerr << run.variant_path << " (generated): " << e << "\n";
            status = 1;
            continue;
        }
        std::string current;
        // A variant that cannot be read counts as different: with check it is reported, otherwise
        // it is created. An equal one is not rewritten and keeps its file time.
        const bool same = ReadText(run.variant_path, current) && current == run.text;
        if (same) continue;
        if (check) {
            std::cerr << run.variant_path << ": differs from what " << run.overlay_path
                      << " and its base generate (a generated text is never edited: run codeplug variant)\n";
            status = 1;
            continue;
        }
        std::ofstream out(run.variant_path + ".tmp", std::ios::binary | std::ios::trunc);
        out << run.text;
        // Closing flushes the buffer, so a full disk may show in the stream's state only now; the
        // state has to be tested after this, not before.
        out.close();
        std::error_code ec;
        // The old variant stays in place until the new text is completely written. The overload
        // with ec reports a failed rename without throwing.
        if (out) std::filesystem::rename(run.variant_path + ".tmp", run.variant_path, ec);
        if (!out || ec) {
            std::cerr << "codeplug: cannot write " << run.variant_path << "\n";
            return 1;
        }
        std::cout << "wrote " << run.variant_path << "\n";
    }
    return status;
}

// Build and dump both take their names from here, so they agree: directory "out" and database 2
// give "out/db2.bin".
std::string ImagePath(const std::string& dir, uint32_t db) { return dir + "/db" + std::to_string(db) + ".bin"; }

}  // namespace

// Usage holds a short form of the same list, so a new command or option goes into both, and an
// option into kFlags as well.
constexpr char kHelp[] =
    "usage: codeplug COMMAND\n"
    "Compiles a configuration text (tools/codeplug/FORMAT.md) into the four database images and dumps images back to text.\n"
    "  build TEXT DIR       writes DIR/db0.bin .. DIR/db3.bin from the text (TEXT - reads standard input)\n"
    "  dump DIR             prints the configuration text of the images in DIR\n"
    "  check TEXT           checks the text only\n"
    "  default              prints the built-in default configuration (tools/codeplug/default.cfg)\n"
    "  trunked              prints the built-in trunked configuration (tools/codeplug/trunked.cfg)\n"
    "  schema               prints the schema's id counts and digests\n"
    "  variant OVERLAY...   regenerates each overlay's variant (the .cfg beside it) from its base, bases first\n"
    "  --check              with variant: writes nothing and fails when a checked-in variant differs\n"
    "  --help, -h           this text\n";

int main(int argc, char** argv) {
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    // The lists are passed without a length, so the closing nullptr must stay last. kValued holds
    // nothing else because no option here takes a value.
    static const char* const kFlags[] = {"--check", "--help", "-h", nullptr};
    static const char* const kValued[] = {nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("codeplug", bad);
    plat::SetFatalStopHook(plat::ExitOnFatalStop);  // no board here: a fatal stop ends the tool
    // The program name is dropped, so a[0] is the command and the sizes tested below include it:
    // "build TEXT DIR" has size 3.
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return Usage();
    const std::string& cmd = a[0];
    if (cmd == "default" && a.size() == 1) {
        std::cout << codeplug::EmbeddedDefaultConfig();
        return 0;
    }
    if (cmd == "trunked" && a.size() == 1) {
        std::cout << codeplug::EmbeddedTrunkedConfig();
        return 0;
    }
    if (cmd == "schema" && a.size() == 1) {
        const codeplug::Schema& schema = codeplug::BuiltInSchema();
        for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
            std::cout << "database " << db << ": " << schema.tables[db].size() << " tables, " << schema.IdCount(db)
                      << " ids\n";
        }
        // Two digests cover the four databases: one for database 0, one shared by 1 to 3. The
        // labels are padded to equal width so that the bytes line up.
        for (const bool factory : {true, false}) {
            std::cout << (factory ? "digest of database 0:   " : "digest of databases 1-3:");
            for (const uint8_t b : codeplug::SchemaDigest(schema, factory)) {
                // Five characters and the terminator are needed: the byte 10 prints as " 0x0A".
                char hex[8];
                std::snprintf(hex, sizeof hex, " 0x%02X", b);
                std::cout << hex;
            }
            std::cout << "\n";
        }
        return 0;
    }
    if (cmd == "variant" && a.size() >= 2) {
        // Recognised only directly after the command. "variant --check a b" skips two arguments
        // and leaves a and b; "variant --check" alone leaves no overlay and ends in Usage.
        const bool check = a[1] == "--check";
        const std::vector<std::string> overlays(a.begin() + (check ? 2 : 1), a.end());
        if (overlays.empty()) return Usage();
        return Variants(overlays, check);
    }
    if (cmd == "check" && a.size() == 2) {
        codeplug::Config config;
        return Compile(a[1], config) ? 0 : 1;
    }
    if (cmd == "build" && a.size() == 3) {
        codeplug::Config config;
        if (!Compile(a[1], config)) return 1;
        codeplug::Images images;
        std::string error;
        // All images are built in memory before the directory is touched, so a configuration that
        // fails here changes nothing on disk.
        if (!codeplug::BuildImages(config, images, error)) {
            std::cerr << "codeplug: " << error << "\n";
            return 1;
        }
        std::error_code ec;
        // The result is not tested here: if the directory is missing afterwards, opening the first
        // temporary file fails and is reported below.
        std::filesystem::create_directories(a[2], ec);
        for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
            // Each image goes to a temporary name first: no half-written file.
            const std::string path = ImagePath(a[2], db);
            std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(images[db].data()),
                      static_cast<std::streamsize>(images[db].size()));
            out.close();
            // One test after the close covers a failed open, write or flush.
            if (!out) {
                std::cerr << "codeplug: cannot write " << path << "\n";
                return 1;
            }
        }
        // The renames wait in a second loop until all four temporary files are complete, so a
        // failed write leaves the earlier images under their names.
        for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
            std::filesystem::rename(ImagePath(a[2], db) + ".tmp", ImagePath(a[2], db), ec);
            if (ec) {
                std::cerr << "codeplug: cannot write " << ImagePath(a[2], db) << "\n";
                return 1;
            }
        }
        return 0;
    }
    if (cmd == "dump" && a.size() == 2) {
        codeplug::Images images;
        for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
            std::ifstream in(ImagePath(a[1], db), std::ios::binary);
            if (!in) {
                std::cerr << "codeplug: cannot read " << ImagePath(a[1], db) << "\n";
                return 1;
            }
            // Stream buffer iterators take every byte; formatted reading would skip those that
            // look like white space, such as 0x20 or 0x0A.
            images[db].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        codeplug::Config config;
        std::string error;
        if (!codeplug::ReadImages(images, codeplug::BuiltInSchema(), config, error)) {
            std::cerr << "codeplug: " << error << "\n";
            return 1;
        }
        // Standard output gets text only once all four images have been read, so a failed dump
        // into a file leaves no partial configuration.
        std::cout << codeplug::FormatConfig(config, codeplug::BuiltInSchema());
        return 0;
    }
    // Reached by an unknown command and by a known one with the wrong number of arguments, such as
    // "build TEXT".
    return Usage();
}
