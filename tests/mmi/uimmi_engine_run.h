// Shared by the tests of the modules that run in the "UIMMI_ENGINE task":
// one store boot with that task's queue set up (the tests run its calls).
#pragma once

#include <functional>
#include <utility>

#include "system/os_task.h"
#include "tests/pers/pers_feature_support.h"

namespace mmitest {

// start() resets and starts the modules under test, then the body runs;
// end() forgets what they hold on this boot's heap (the next boot starts
// a new one).
inline void RunOnEngine(std::function<void()> body, void (*start)(), void (*end)()) {
    static std::function<void()> b;
    static void (*s)();
    static void (*e)();
    b = std::move(body);
    s = start;
    e = end;
    perstest::WithStore([] {
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        s();
        b();
        e();
    });
}

}  // namespace mmitest
