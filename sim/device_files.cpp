#include "sim/device_files.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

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

bool Blank(const std::vector<uint8_t>& array) {
    for (uint8_t b : array) {
        if (b != 0xFF) return false;
    }
    return true;
}

bool MagicAt(const std::vector<uint8_t>& array, uint32_t at) {
    return at + kMagic.size() <= array.size() &&
           std::string_view(reinterpret_cast<const char*>(array.data() + at), kMagic.size()) == kMagic;
}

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
        out.push_back({path, std::to_string(size) + " bytes where the board's " + device + " image has " +
                                 std::to_string(image_bytes)});
        return;
    }
    std::vector<uint8_t> array(array_bytes);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(array.data()), array_bytes)) return;
    if (!Blank(array) && !factory(array)) {
        out.push_back({path, std::string("not blank, and without the factory contents of the ") + device});
    }
}

}  // namespace

std::vector<DamagedFile> CheckDeviceFiles(const std::string& data_dir) {
    std::vector<DamagedFile> out;
    const std::filesystem::path dir(data_dir);
    // NOR flash: the identity block in region 0 and the DSP program in region 8.
    Check((dir / kNorFileName).string(), plat::NorFlash::kImageBytes, plat::NorFlash::kSize, "NOR flash",
          [](const std::vector<uint8_t>& a) {
              return MagicAt(a, FLASH_GetRegion(kFactoryRegion)->device_offset + kFactoryBlockOffset) &&
                     MagicAt(a, FLASH_GetRegion(kDspRegion)->device_offset);
          },
          out);
    // Serial flash: a firmware header in one of its two places.
    Check((dir / kSerialFlashFileName).string(), plat::SerialFlash::kImageBytes, plat::SerialFlash::kMaxSize,
          "serial flash",
          [](const std::vector<uint8_t>& a) {
              return MagicAt(a, kFirmwareHeaderAddresses[0]) || MagicAt(a, kFirmwareHeaderAddresses[1]);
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
