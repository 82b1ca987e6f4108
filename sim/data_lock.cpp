#include "sim/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace sim {

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the lock
}

namespace {

// The holder's line of the lock file ("" when it cannot be read).
std::string HolderLine(int fd) {
    char buf[1024];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return "";
    std::string text(buf, static_cast<size_t>(n));
    const size_t nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}

}  // namespace

bool DataFolderLock::Acquire(const std::string& data_dir, const std::string& command, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) {
        error = "cannot create " + data_dir + ": " + ec.message();
        return false;
    }
    const std::string path = (std::filesystem::path(data_dir) / kDataLockFileName).string();
    // The descriptor stays with this process: the boots and the
    // provisioning pass end with it (they die with radio-sim).
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        const std::string holder = HolderLine(fd);
        ::close(fd);
        if (why != EWOULDBLOCK) {
            error = "cannot lock " + path + ": " + std::strerror(why);
            return false;
        }
        error = "the data folder " + data_dir + " is in use by another radio-sim (" +
                (holder.empty() ? std::string("its process id is not yet written") : holder) +
                "); one radio-sim runs on a data folder at a time: end that run, or give this one another --data"
                " folder";
        return false;
    }
    char started[32] = "?";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (::gmtime_r(&now, &utc) != nullptr) std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S UTC", &utc);
    const std::string line =
        "pid " + std::to_string(::getpid()) + ", started " + started + ": " + command + "\n";
    // The lock holds without the line too; a refused run then says less.
    [[maybe_unused]] const bool written =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
    fd_ = fd;
    return true;
}

}  // namespace sim
