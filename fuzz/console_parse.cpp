// The test console's command-line parser on any line, over every typed
// command number of the catalogue.
//
// Input: one selector byte, then the text (cut at its first NUL byte and at
// 600 bytes). Selector below 223: the line is that typed number of the
// catalogue, a blank and the text, so every command's forms are tried;
// otherwise the text alone is the line.
// Findings: a fatal stop; a result other than 0, 2 or 3; a parsed request
// for another command than the typed number's, or of a flavour that none of
// the command's forms has; counts or texts over their limits; a refused
// line that leaves an id or a flavour in the request.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "maintenance/cctm_catalogue.h"
#include "maintenance/console_parse.h"
#include "system/sidata.h"

namespace {

constexpr size_t kMaxText = 600;

bool CommandHasFlavour(uint32_t command, uint32_t flavour) {
    for (const CONSOLE_ParamSpec* p = CONSOLE_ParamSpecs; p->flavour != 0; ++p) {
        if (p->command == command && p->flavour == flavour) return true;
    }
    return false;
}

void CheckParsed(const SICCTM_Request& r) {
    const sidata_ParamList& p = r.params;
    switch (p.flavour) {
        case sidata_FLAVOUR_INT_32S:
            if (p.ints.count > sidata_INTS_MAX) fuzz::Finding("more than 32 values");
            break;
        case sidata_FLAVOUR_BYTES:
            if (p.bytes.count > sidata_BYTES_MAX) fuzz::Finding("more than 128 bytes");
            break;
        case sidata_FLAVOUR_STRING:
            if (strnlen(p.text, sizeof p.text) > sidata_STRING_MAX) fuzz::Finding("text over 340 characters");
            break;
        case sidata_FLAVOUR_STRING_WITH_TWO_INT_16S:
            if (strnlen(p.two_int16s.text, sizeof p.two_int16s.text) > sidata_TWO_INT16S_TEXT_MAX) {
                fuzz::Finding("word over 120 characters");
            }
            break;
        case sidata_FLAVOUR_COMMAND_LINE:
            if (p.line.count > sidata_TOKENS_MAX) fuzz::Finding("more than 64 tokens");
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxText + 1) return -1;
    fuzz::Input in(data, size);
    const uint8_t selector = in.U8();
    std::string text(reinterpret_cast<const char*>(in.rest()), in.left());
    text = text.substr(0, text.find('\0'));
    uint32_t expected = 0;
    std::string line = text;
    if (selector < CONSOLE_COMMAND_NUMBERS) {
        const CONSOLE_CommandNumberEntry& e = CONSOLE_CommandNumbers[selector];
        expected = e.command;
        line = std::to_string(e.typed) + " " + text;
    }
    SICCTM_Request request;
    std::memset(&request, 0x5A, sizeof request);
    const uint32_t result = CONSOLE_ParseCommandLine(line.c_str(), &request);
    switch (result) {
        case CONSOLE_PARSE_OK:
            if (expected != 0 && request.command != expected) fuzz::Finding("parsed as another command");
            if (!CommandHasFlavour(request.command, request.params.flavour)) {
                fuzz::Finding("parsed with a flavour the command has no form of");
            }
            CheckParsed(request);
            break;
        case CONSOLE_PARSE_UNKNOWN_COMMAND:
            if (expected != 0) fuzz::Finding("a typed number of the catalogue was unknown");
            [[fallthrough]];
        case CONSOLE_PARSE_NO_FORM:
            if (request.command != 0 || request.params.flavour != 0) fuzz::Finding("refused line left its id");
            break;
        default:
            fuzz::Finding("result other than 0, 2 or 3");
    }
    return 0;
}
