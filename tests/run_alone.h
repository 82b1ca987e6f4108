// Runs the current test case again in a process of its own (this test
// program started anew with only that case selected), for cases that need
// every module as at power-on, whatever tests ran before in this process.
// The inner run prints its failures; they fail the case.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testrun {

// `env` (e.g. "NAME=1") tells the case it is the inner run; `options` are
// further arguments of the program (each with a leading space).
inline void RunAlone(const std::string& env, const std::string& options = "") {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string command = env + " /proc/" + std::to_string(getpid()) + "/exe" + options + " --gtest_filter='" +
                                info->test_suite_name() + "." + info->name() + "' 2>&1";
    std::fflush(nullptr);
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace testrun
