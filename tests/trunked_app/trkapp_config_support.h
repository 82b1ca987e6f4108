// Shared set-up of the tests that read the trunked configuration: overlay
// lines written per field, and a database fixture that loads the trunked
// configuration with an overlay as databases 0 and 1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_support.h"

namespace trkapptest {

// Overlay lines giving each field its values in entries 0, 1, ...:
// Rows({{0x018700, {100, 101}}}) is "0x018700[0] = 100\n0x018700[1] = 101\n".
inline std::string Rows(std::initializer_list<std::pair<uint32_t, std::vector<uint32_t>>> fields) {
    std::string out;
    char line[48];
    for (const auto& [id, values] : fields) {
        for (size_t e = 0; e < values.size(); ++e) {
            std::snprintf(line, sizeof line, "0x%06X[%zu] = %u\n", id, e, values[e]);
            out += line;
        }
    }
    return out;
}

class TrunkedDbFixture : public dbtest::DbFixture {
protected:
    // Loads the trunked configuration with the overlay (selection 0, the
    // Tier III network, unless the overlay changes it).
    void LoadTrunked(const std::string& overlay) { LoadTrunked(overlay, {}); }
    // The same with a test's own base overlay, whose cells the second
    // overlay may assign again.
    void LoadTrunked(const std::string& base, const std::string& overlay) {
        trktest::TrunkedConfig c(base);
        if (!overlay.empty()) c.Apply(overlay);
        ASSERT_TRUE(Load(0, c.Build(0)));
        ASSERT_TRUE(Load(1, c.Build(1)));
    }
};

}  // namespace trkapptest
