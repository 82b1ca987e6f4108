// The ranges-ready variant of the trunked configuration for tests: the
// overlay tests/trunked_app/ranges_ready.overlay (two zones of two channels,
// pairings of kinds 1 and 5), read from the tests' folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace trkapptest {

// The overlay text ("" and a test failure when the file is missing).
inline std::string RangesReadyOverlay() {
    std::ifstream in(std::string(RADIO_TESTS_DIR) + "/ranges_ready.overlay");
    if (!in.is_open()) {
        ADD_FAILURE() << "ranges_ready.overlay not readable";
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Selector key of the overlay's zones, channels and pairings.
inline constexpr uint32_t kRangesSelector = 0;

}  // namespace trkapptest
