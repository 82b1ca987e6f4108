// The codeplug tool's text -> images -> text round trip: a parsed text is
// written into the four database images by the firmware's own update
// sessions (a storage run of the kernel per input), the images are read
// back into values and those must be the text's.
//
// Input: the text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flash_run.h"
#include "fuzz_support.h"
#include "plat/board.h"
#include "platform/board/nor_flash.h"
#include "tools/codeplug/codeplug.h"

namespace {

plat::NorFlash* g_nor = nullptr;
std::vector<uint8_t> g_formatted;  // the flash with an empty volume

// As codeplug::BuildImages, on a flash whose volume is already formatted
// and with the shortest busy times of the device model (per input cost).
bool Build(const codeplug::Config& config, codeplug::Images& images, std::string& error) {
    g_nor->PowerOn();
    g_nor->PokeBytes(0, g_formatted.data(), static_cast<uint32_t>(g_formatted.size()));
    bool ok = true;
    const plat::RunEnd end = codeplug::RunStoragePass([&] {
        for (uint32_t db = 0; db < codeplug::kDatabases && ok; ++db) {
            ok = codeplug::WriteDatabase(db, codeplug::BuiltInSchema(), config, error);
            if (ok) images[db] = codeplug::ReadDatabaseClass(db);
        }
    });
    if (end != plat::RunEnd::kStopped) {
        std::fprintf(stderr, "storage run ended: %s\n", plat::RunEndName(end));
        fuzz::Finding("the storage run did not end normally");
    }
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    (void)codeplug::BuiltInSchema();
    g_nor = fuzz::SetUpQuickNorFlash();
    codeplug::RunStoragePass([] {});  // formats the volume
    g_formatted = fuzz::Snapshot(g_nor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18) return -1;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const codeplug::Schema& schema = codeplug::BuiltInSchema();
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::ParseConfig(text, schema, config, errors)) return 0;
    codeplug::Images images;
    std::string error;
    if (!Build(config, images, error)) {
        if (error.empty()) fuzz::Finding("images not written, without a message");
        return 0;  // e.g. a table that does not fit its class
    }
    codeplug::Config back;
    if (!codeplug::ReadImages(images, schema, back, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        fuzz::Finding("images the tool wrote do not read back");
    }
    if (!(back == config)) {
        std::fprintf(stderr, "%s\n", codeplug::FormatConfig(back, schema).c_str());
        fuzz::Finding("images read back to other values");
    }
    if (codeplug::FormatConfig(back, schema) != codeplug::FormatConfig(config, schema)) {
        fuzz::Finding("images dump to another text");
    }
    return 0;
}
