// Paths the tests need at run time, defined by the build in one generated
// source per test executable (so that no absolute path enters the compile
// command of a test source).
#pragma once

namespace radio_test_paths {
extern const char tests_dir[];
extern const char low_window_start[];
extern const char codeplug[];
extern const char radio_sim[];
extern const char progtool[];
extern const char codeplug_source_dir[];
}  // namespace radio_test_paths

// The test binary's source folder (golden pictures live in its golden/).
#define RADIO_TESTS_DIR (::radio_test_paths::tests_dir)
// Programs the tests start (only where the executable has them).
#define LOW_WINDOW_START_PATH (::radio_test_paths::low_window_start)
#define CODEPLUG_PATH (::radio_test_paths::codeplug)
#define RADIO_SIM_PATH (::radio_test_paths::radio_sim)
#define PROGTOOL_PATH (::radio_test_paths::progtool)
// The configuration sources (tools/codeplug).
#define CODEPLUG_SOURCE_DIR (::radio_test_paths::codeplug_source_dir)
