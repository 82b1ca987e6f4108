// One radio-sim per data folder.
//
// Two runs on one folder would write one flash file from two boards: the
// first stops fatally at its switch-off and the databases end damaged. A
// run therefore holds an advisory lock (flock) on DATA/radio-sim.lock for
// its whole length; the kernel drops it when the process ends, however it
// ends (kill -9 too), so a folder is never left locked by a dead run. The
// file holds the holder's process id, start time and command line, which a
// refused run names.
#pragma once

#include <string>

namespace sim {

inline constexpr const char* kDataLockFileName = "radio-sim.lock";

class DataFolderLock {
public:
    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Creates the folder when needed and locks it for this process, writing
    // `command` (the run's command line) into the lock file. False with
    // `error` set when the folder cannot be locked: another run holds it
    // (named), or the file cannot be made.
    bool Acquire(const std::string& data_dir, const std::string& command, std::string& error);

private:
    int fd_ = -1;
};

}  // namespace sim
