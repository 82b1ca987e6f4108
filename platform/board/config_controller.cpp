#include "board/config_controller.h"

#include "plat/kernel.h"

namespace plat {

uint64_t ConfigController::ClockNow() const { return clock_ ? clock_() : plat::Now(); }

void ConfigController::SetPresent(bool present) {
    answers_.clear();
    if (present) {
        answers_[0x00] = 0;
        answers_[0x17] = 1;
    } else {
        answers_[0x00] = 1;
        answers_[0x24] = 0;
    }
}

uint32_t ConfigController::Read(uint32_t address, unsigned /*size*/) {
    if (address != kStatus) return 0;
    // A clock that went backwards is a new boot: nothing runs then.
    const uint64_t now = ClockNow();
    if (busy_until_ > now + busy_counts_) busy_until_ = 0;
    return now < busy_until_ ? (kBusyBit | result_) : result_;
}

void ConfigController::Write(uint32_t address, uint32_t value, unsigned /*size*/) {
    writes_.push_back(Access{address, value});
    if (address != kCommand) return;
    const uint64_t now = ClockNow();
    if (now < busy_until_ && busy_until_ <= now + busy_counts_) ++overruns_;
    const auto it = answers_.find(value >> 24);
    result_ = it != answers_.end() ? it->second : 0;
    busy_until_ = now + busy_counts_;
}

ConfigController& ConfigCtl() {
    static ConfigController* model = [] {
        static ConfigController m;
        MapDevice(ConfigController::kCommand, 12, &m);
        return &m;
    }();
    return *model;
}

namespace {
// Programs that link the model have it on the bus from the start.
[[maybe_unused]] const bool g_mapped_at_start = (ConfigCtl(), true);
}  // namespace

}  // namespace plat

extern "C" void PLAT_ConfigControllerBoardSetUp(void) { plat::ConfigCtl(); }
