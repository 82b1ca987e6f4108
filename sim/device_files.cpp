#include "sim/device_files.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "sim/factory_image.h"
#include "sim/supervisor.h"
#include "storage/flash.h"

namespace sim {
namespace {

constexpr std::string_view kMagic = "*/iBbbEl/*";  // begins every factory header
constexpr uint32_t kFactoryRegion = 0;
constexpr uint32_t kDspRegion = 8;

// The array read where a check needs it: the factory marks first (a few
// bytes each), the whole array only when they are missing (to tell a blank
// device from a damaged one), in chunks that stop at the first programmed
// byte. An intact file costs two small reads, not a copy of the device.
class ArrayFile {
public:
    ArrayFile(const std::string& path, uint32_t array_bytes) : in_(path, std::ios::binary), bytes_(array_bytes) {}

    bool MagicAt(uint32_t at) {
        if (at + kMagic.size() > bytes_) return false;
        char text[kMagic.size()];
        in_.clear();
        in_.seekg(at);
        return static_cast<bool>(in_.read(text, sizeof text)) && std::string_view(text, sizeof text) == kMagic;
    }

    // True when the array reads as erased; false also when it cannot be read.
    bool Blank() {
        in_.clear();
        in_.seekg(0);
        std::vector<char> chunk(64 * 1024);
        for (uint32_t done = 0; done < bytes_;) {
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(chunk.size()), bytes_ - done);
            if (!in_.read(chunk.data(), n)) return false;
            for (uint32_t i = 0; i < n; ++i) {
                if (static_cast<uint8_t>(chunk[i]) != 0xFF) return false;
            }
            done += n;
        }
        return true;
    }

    bool Readable() const { return static_cast<bool>(in_); }

private:
    std::ifstream in_;
    uint32_t bytes_;
};

// Checks one file: its size, then its array (the first array_bytes) with
// `factory`, which says whether the factory contents are there.
template <typename Factory>
void Check(const std::string& path, uintmax_t image_bytes, uint32_t array_bytes, const char* device,
           Factory factory, std::vector<DamagedFile>& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return;
    if (size != image_bytes) {
        out.push_back({path,
                       std::to_string(size) + " bytes where the board's " + device + " image has " +
                           std::to_string(image_bytes),
                       true});
        return;
    }
    ArrayFile array(path, array_bytes);
    if (!array.Readable() || factory(array)) return;
    if (!array.Blank()) {
        out.push_back({path, std::string("not blank, and without the factory contents of the ") + device});
    }
}

}  // namespace

std::vector<DamagedFile> CheckDeviceFiles(const std::string& data_dir) {
    std::vector<DamagedFile> out;
    const std::filesystem::path dir(data_dir);
    // NOR flash: the identity block in region 0 and the DSP program in region 8.
    Check((dir / kNorFileName).string(), plat::NorFlash::kImageBytes, plat::NorFlash::kSize, "NOR flash",
          [](ArrayFile& a) {
              return a.MagicAt(FLASH_GetRegion(kFactoryRegion)->device_offset + kFactoryBlockOffset) &&
                     a.MagicAt(FLASH_GetRegion(kDspRegion)->device_offset);
          },
          out);
    // Serial flash: a firmware header in one of its two places.
    Check((dir / kSerialFlashFileName).string(), plat::SerialFlash::kImageBytes, plat::SerialFlash::kMaxSize,
          "serial flash",
          [](ArrayFile& a) {
              return a.MagicAt(kFirmwareHeaderAddresses[0]) || a.MagicAt(kFirmwareHeaderAddresses[1]);
          },
          out);
    return out;
}

std::string DamagedFileLine(const DamagedFile& file) {
    return "radio-sim: " + file.path + " is damaged (" + file.what + ")";
}

std::string DamagedFileRemedy(const DamagedFile& file) {
    return "radio-sim: to recover, move the damaged " + file.path + " aside (mv " + file.path + " " + file.path +
           ".damaged): the next run writes a new factory image in its place";
}

}  // namespace sim
