// The list navigation's services to the MMI engine: the event registration,
// the service of the registered event and the user-activity notice.
#include "pers/pers_mmi_services.h"

#include <gtest/gtest.h>

#include "system/os_msg.h"

namespace pers_mmi_services_test {

namespace {

TEST(PersMmiServices, RegisteredEventIsServicedAndActivityCounted) {
    PERS_MmiServicesResetForTest();
    OS_Message m{};
    m.number = 0x803B;
    PERS_ServiceListEvent(&m);
    PERS_ListEventsView v{};
    PERS_GetListEventsView(&v);
    EXPECT_EQ(v.serviced, 0u) << "nothing is registered yet";

    PERS_RegisterListEvents(0x803B, 0x803C, 9);
    struct Case {
        uint16_t number;
        uint32_t serviced;
    };
    for (const Case& c : {Case{0x803B, 1}, Case{0x803C, 1}, Case{0x8000, 1}, Case{0x803B, 2}}) {
        m.number = c.number;
        PERS_ServiceListEvent(&m);
        PERS_GetListEventsView(&v);
        EXPECT_EQ(v.serviced, c.serviced) << std::hex << c.number;
    }
    EXPECT_EQ(v.event_a, 0x803Bu);
    EXPECT_EQ(v.event_b, 0x803Cu);
    EXPECT_EQ(v.task_id, 9u);
    PERS_ServiceListEvent(nullptr);

    PERS_NotifyUserActivity();
    PERS_NotifyUserActivity();
    PERS_GetListEventsView(&v);
    EXPECT_EQ(v.activity_count, 2u);
    PERS_MmiServicesResetForTest();
}

}  // namespace

}  // namespace pers_mmi_services_test
