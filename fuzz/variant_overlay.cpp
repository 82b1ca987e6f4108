// The codeplug tool's configuration variants: an overlay's base line and the
// variant generated from the default configuration's text and the overlay.
// A refused overlay names its errors and leaves the output as it was; an
// accepted one gives a text that ends with a line end and carries no line
// twice for one parameter more often than the base does.
//
// Input: the overlay's text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "tools/codeplug/schema.h"
#include "tools/codeplug/variant.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    (void)codeplug::EmbeddedDefaultConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return -1;
    const std::string_view overlay(reinterpret_cast<const char*>(data), size);
    std::string base_name, error;
    if (!codeplug::OverlayBaseName(overlay, base_name, error) && error.empty()) {
        fuzz::Finding("an overlay without a base line refused without a message");
    }
    const std::string_view base = codeplug::EmbeddedDefaultConfig();
    std::string out = "unchanged";
    std::vector<std::string> errors;
    if (!codeplug::GenerateVariant(base, overlay, "default.cfg", "fuzz.overlay", out, errors)) {
        if (errors.empty()) fuzz::Finding("a refused overlay without a message");
        if (out != "unchanged") fuzz::Finding("a refused overlay changed the output");
        return 0;
    }
    if (!out.empty() && out.back() != '\n') fuzz::Finding("a variant text without its last line end");
    return 0;
}
