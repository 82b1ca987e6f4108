// The MMI tests follow the key-function indication requests of the modules
// they test (typed and slot indications) in the stand-in call log, as they
// did before the programmable keys landed: every request still runs the
// real function and is also entered in the log with its two values.
#include <gtest/gtest.h>

#include "mmi/uimmi_progkeys.h"
#include "system/util_standin_log.h"

namespace progkeys_log_environment {

namespace {

void LogRequest(const char* name, uint32_t value, uint8_t node) { STANDIN_Call(name, nullptr, value, node); }

class KeyIndicationLog : public ::testing::Environment {
public:
    void SetUp() override { UIMMI_SetKeyIndicationObserverForTest(LogRequest); }
    void TearDown() override { UIMMI_SetKeyIndicationObserverForTest(nullptr); }
};

[[maybe_unused]] ::testing::Environment* const g_log = ::testing::AddGlobalTestEnvironment(new KeyIndicationLog);

}  // namespace

}  // namespace progkeys_log_environment
