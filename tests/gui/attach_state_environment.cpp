// Each GUI test starts with the control head unattached and the system type
// unset: tests that set a type for their screens would otherwise decide the
// status bar's row (and its option reads) of the tests after them.
#include <gtest/gtest.h>

#include "mmi/uimmi_attach.h"

namespace attach_state_environment {

namespace {

class AttachStateReset : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { UIMMI_AttachResetForTest(); }
};

class AttachStateEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ::testing::UnitTest::GetInstance()->listeners().Append(new AttachStateReset); }
};

[[maybe_unused]] ::testing::Environment* const g_attach =
    ::testing::AddGlobalTestEnvironment(new AttachStateEnvironment);

}  // namespace

}  // namespace attach_state_environment
