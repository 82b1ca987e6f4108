// The radio mode class and the list-A range kept for the application layer.
#include <gtest/gtest.h>

#include "api/api_radio.h"

namespace api_radio_test {

namespace {

TEST(ApiRadio, ModeClassIsTwoForMode8WithBit1Ignored) {
    const struct {
        uint32_t mode;
        uint32_t cls;
    } cases[] = {{0, 1}, {2, 1}, {8, 2}, {10, 2}, {9, 1}, {12, 1}, {0x108, 1}};
    for (const auto& c : cases) {
        API_SetRadioMode(c.mode);
        EXPECT_EQ(API_GetRadioModeClass(), c.cls) << c.mode;
    }
}

TEST(ApiRadio, ListARangeIsKeptAndStartsUnused) {
    uint16_t first = 0, last = 0;
    API_GetListARange(&first, &last);
    EXPECT_EQ(first, 0xFFFF);
    EXPECT_EQ(last, 0xFFFF);
    API_SetListARange(3, 17);
    API_GetListARange(&first, &last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 17);
}

}  // namespace

}  // namespace api_radio_test
