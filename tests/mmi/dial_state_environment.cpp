// Each MMI test starts with an empty dial-entry stack: a string left
// composed by an earlier test lived in that test's heap.
#include <gtest/gtest.h>

#include "mmi/uimmi_dial.h"

namespace dial_state_environment {

namespace {

class DialStateReset : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { UIMMI_DialResetForTest(); }
};

class DialStateEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ::testing::UnitTest::GetInstance()->listeners().Append(new DialStateReset); }
};

[[maybe_unused]] ::testing::Environment* const g_dial = ::testing::AddGlobalTestEnvironment(new DialStateEnvironment);

}  // namespace

}  // namespace dial_state_environment
