// Radio actions: the trunked application's switch is asked first only in
// the trunked application state.
#include "pers/pers_radio_action.h"

#include <gtest/gtest.h>

#include "pers/pers_task.h"

namespace pers_radio_action_test {

namespace {

TEST(PersRadioAction, TrunkedStateOffersTheActionToTheTrunkedApplication) {
    struct Case {
        uint32_t state;
        uint32_t action;
        uint8_t handled;
        uint32_t result;
    };
    // Action 2 is one the trunked switch refuses with result 1; action 40
    // is none of its own.
    const Case cases[] = {
        {2, 2, 1, 1},
        {2, 40, 0, 0},
        {1, 2, 0, 0},
        {4, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 100 + c.action);
        PERS_SetAppStateForTest(c.state);
        uint8_t handled = 7;
        EXPECT_EQ(PERS_DispatchRadioAction(4, 1, c.action, 0, &handled), c.result);
        EXPECT_EQ(handled, c.handled);
    }
    PERS_SetAppStateForTest(0);
}

}  // namespace

}  // namespace pers_radio_action_test
