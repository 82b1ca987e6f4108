// The simulated air's file parser (radio-sim --air): station lines of every
// kind with their script lines. Any text either parses or is refused with
// an error text; at most one MAP27 peer is accepted, and parsing the same
// text twice gives the same answer.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sim/air/air_world.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::AirFile file;
    std::string error;
    const bool ok = sim::ParseAirFile(text, &file, &error);
    if (!ok && error.empty()) fuzz::Finding("an air-file refusal without an error text");
    if (ok) {
        if (file.map27_peer.size() > 1) fuzz::Finding("more than one MAP27 peer accepted");
    }
    sim::AirFile again;
    std::string error2;
    if (sim::ParseAirFile(text, &again, &error2) != ok || error2 != error) fuzz::Finding("parsing is not repeatable");
    return 0;
}
