// The codeplug tool's configuration text: parsing against the schema, the
// rules check, and the round trip of a parsed text through its canonical
// form (text -> values -> text -> the same values).
//
// Input: the text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "tools/codeplug/codeplug.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    (void)codeplug::BuiltInSchema();
    (void)codeplug::BuiltInRules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18) return -1;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const codeplug::Schema& schema = codeplug::BuiltInSchema();
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::ParseConfig(text, schema, config, errors)) {
        if (errors.empty()) fuzz::Finding("a refused text without a message");
        if (!(config == codeplug::Config{})) fuzz::Finding("a refused text left values behind");
        return 0;
    }
    (void)codeplug::CheckRules(config, schema, codeplug::BuiltInRules());

    const std::string canonical = codeplug::FormatConfig(config, schema);
    codeplug::Config again;
    errors.clear();
    if (!codeplug::ParseConfig(canonical, schema, again, errors)) {
        std::fprintf(stderr, "%s\n%s\n", errors.empty() ? "" : errors[0].c_str(), canonical.c_str());
        fuzz::Finding("the canonical text of a parsed text does not parse");
    }
    if (!(again == config)) {
        std::fprintf(stderr, "%s\n", canonical.c_str());
        fuzz::Finding("the canonical text gives other values");
    }
    if (codeplug::FormatConfig(again, schema) != canonical) fuzz::Finding("the canonical text is not stable");
    return 0;
}
