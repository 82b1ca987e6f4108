// radio-sim's picture of the panel: the panel model's dots drawn as a
// 512 x 256 PNG (4 x 4 pixels a dot, dark dots black on a light
// background, blank while the controller is off or in reset), rewritten
// atomically when the picture changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/board/panel.h"

namespace sim {

inline constexpr unsigned kDisplayScale = 4;
inline constexpr unsigned kDisplayPngWidth = plat::PanelModel::kColumns * kDisplayScale;
inline constexpr unsigned kDisplayPngHeight = plat::PanelModel::kPages * 8 * kDisplayScale;
inline constexpr uint8_t kDisplayDark = 0x00;
inline constexpr uint8_t kDisplayLight = 0xD8;

// The PNG file (8-bit grey) of a frame (page-major, bit 0 the top row).
std::vector<uint8_t> EncodeDisplayPng(const plat::PanelModel::Frame& frame);

// One picture file: Offer writes it (a temporary file renamed over it) when
// the frame differs from the one last written; true when it wrote.
class DisplayFile {
public:
    explicit DisplayFile(std::string path) : path_(std::move(path)) {}
    bool Offer(const plat::PanelModel::Frame& frame);
    unsigned writes() const { return writes_; }

private:
    std::string path_;
    bool have_last_ = false;
    plat::PanelModel::Frame last_{};
    unsigned writes_ = 0;
};

// Boot child side: a host thread that looks at the board's panel model
// every 100 ms of wall time and offers what it shows; Stop offers the last
// picture and ends the thread. Neither touches the kernel or virtual time.
void StartDisplayWriter(const std::string& path);
void StopDisplayWriter();

}  // namespace sim
