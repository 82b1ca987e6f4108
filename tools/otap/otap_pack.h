// OTAP files on the host (otap-pack): the 18-byte header with its extension
// TLVs and CRCs, component files (format 0: a descriptor {0, encoding,
// area, offset} and the payload), database patch files (format 1) and
// manifests (format 2: check records and entries with platform ids).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otappack {

using Bytes = std::vector<uint8_t>;

struct Extension {
    uint8_t tag;
    Bytes value;  // at most 255 bytes
};

// Component encodings.
inline constexpr uint8_t kRaw = 0;
inline constexpr uint8_t kZlib = 1;
inline constexpr uint8_t kPatch = 2;

struct HardwareCheck {
    std::string name;
    uint32_t minimum, maximum;
    uint8_t node;
};
struct VersionCheck {
    std::string name;
    uint8_t major, minor, patch;
    uint16_t build;
    uint8_t node;
};
struct Entry {
    uint32_t sufi;
    std::vector<uint8_t> platforms;  // empty: every platform
};
struct Manifest {
    std::vector<HardwareCheck> hardware;  // written first
    std::vector<VersionCheck> versions;
    std::vector<Entry> entries;
};

// A whole OTAP file: header (data length, data CRC-32, extension area,
// header CRC-16) and data.
Bytes File(uint32_t sufi, uint8_t format, const Bytes& data, const std::vector<Extension>& extensions = {});
// The data of a component file; zlib payloads are compressed here from the
// image, raw and patch payloads are taken as they are.
Bytes ComponentData(uint8_t encoding, uint8_t area, uint32_t offset, const Bytes& payload);
Bytes ManifestBody(const Manifest& m);
// The file name of a SUFI: "%08X.dat".
std::string DatName(uint32_t sufi);
// A server scenario that delivers the manifest, then each entry's file, from
// "<SUFI>.dat" files beside it.
std::string Scenario(uint32_t manifest, const std::vector<uint32_t>& files, uint32_t block, uint32_t gapMs,
                     uint32_t lossPercent);

}  // namespace otappack
