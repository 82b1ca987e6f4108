// radio-sim --standins: which stand-ins a run called.
//
// Every process of the run (the provisioning pass, each boot) keeps its own
// stand-in call log (system/util_standin_log.h). When the run asks for the
// list, each process appends its log to one file as it ends, a line per name:
//
//     COUNT<TAB>NAME<TAB>FILE
//
// and the supervisor sums the lines at the end of the run into the report:
// one line per name with its count over the run and its defining file, most
// called first. A process that is killed (a power cut) adds nothing.
#pragma once

#include <string>

namespace sim {

// The environment variable naming the file the processes append to.
inline constexpr const char* kStandinFileVariable = "RADIO_SIM_STANDINS";

// Appends this process's stand-in call log to the file; false when it
// cannot be written.
bool AppendStandinLog(const std::string& path);

// The report of the lines in the file (no file: no calls), each line ending
// in a newline.
std::string StandinReport(const std::string& path);

}  // namespace sim
