// Area images (the host's image library, which otap-image and the factory
// images use): built images pass the image check, broken ones fail it for
// the right reason; the factory images pass both the library's check and
// the radio's own on a booted board, whose start-up reads the firmware text
// from the same image.
#include "tools/otap/otap_image_lib.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "otap/otap_areas.h"
#include "otap/otap_manifest.h"
#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "sim/factory_image.h"
#include "storage/flash.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_spine_support.h"
#include "system/os_task.h"
#include "tests/storage/fs_api_support.h"
#include "tests/storage/fs_support.h"

namespace otap_image_test {

namespace {

using otapimage::Bytes;

// Writes v high byte first, as the area images store their words, with shifts of 24, 16, 8 and 0.
// at() throws if a damage would write outside the image.
void PutBe32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

Bytes Built(const otapimage::Image& image) {
    Bytes area;
    std::string error;
    EXPECT_TRUE(otapimage::Build(image, &area, &error)) << error;
    return area;
}

}  // namespace

// Images of each area pass; each damage fails with its reason.
TEST(OtapImage, BuiltImagesPassAndDamageFails) {
    // The last image has five sections, the most the check accepts, so the sixth-section damage
    // adds just one entry to it.
    const otapimage::Image images[] = {
        {0, "QXDB4-DB_2.0.0.1", {{0, otapimage::Filler(4096, 1)}, {0x10000, otapimage::Filler(64, 2)}}},
        {1, "QXRADIO02_2.0.0.7", {{256, otapimage::Filler(20000, 3)}}},
        {2, "QXDSP_2.0.0.1", {{256, otapimage::Filler(1024, 4)}, {0x3FF00, otapimage::Filler(256, 5)}}},
        {1, "QXRADIO02_1", {{256, Bytes(4, 0)}, {300, Bytes(8, 1)}, {400, Bytes(8, 2)}, {500, Bytes(8, 3)},
                            {600, Bytes(8, 4)}}},
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image.text);
        const Bytes good = Built(image);
        otapimage::Layout l{};
        ASSERT_TRUE(otapimage::AreaLayout(image.kind, &l));
        std::string why;
        EXPECT_TRUE(otapimage::Check(image.kind, good, &why)) << why;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&good[l.header + 10])), image.text);

        const uint32_t word = (10 + static_cast<uint32_t>(image.text.size())) / 4;
        const uint32_t table = l.header + 4 * (word + 2);
        const uint32_t n = static_cast<uint32_t>(image.sections.size());
        const struct {
            const char* name;
            std::function<void(Bytes&)> damage;
            const char* why;
        } cases[] = {
            {"tag", [&](Bytes& a) { a[l.header + 3] = 'b'; }, "no tag"},
            {"section byte", [&](Bytes& a) { a[image.sections[0].offset + 1] ^= 0x40; }, "check word"},
            {"start outside", [&](Bytes& a) { PutBe32(a, table + 4, l.address + l.size + 4); }, "outside the area"},
            {"start below", [&](Bytes& a) { PutBe32(a, table + 4, l.address - 4); }, "outside the area"},
            {"past the end", [&](Bytes& a) { PutBe32(a, table, l.size / 4 + 1); }, "outside the area"},
            {"sixth section",
             [&](Bytes& a) {
                 // Fills the table up to six entries of 12 bytes: length in words, start address,
                 // check word. The added entries are valid one-word sections over the first
                 // section's data, so nothing but their number is at fault.
                 for (uint32_t k = n; k < 6; ++k) {
                     PutBe32(a, table + 12 * k, 1);
                     PutBe32(a, table + 12 * k + 4, l.address + image.sections[0].offset);
                     // For a one-word section the check word is the complement of the data word:
                     // 0x01010101 gives 0xFEFEFEFE.
                     PutBe32(a, table + 12 * k + 8, 0xFFFFFFFF - ((uint32_t(a[image.sections[0].offset]) << 24) |
                                                                  (uint32_t(a[image.sections[0].offset + 1]) << 16) |
                                                                  (uint32_t(a[image.sections[0].offset + 2]) << 8) |
                                                                  a[image.sections[0].offset + 3]));
                 }
                 PutBe32(a, table + 72, 0);
             },
             "sixth"},
            {"11 words without a zero byte",
             [&](Bytes& a) {
                 // Bytes 10 to 43 run from the start of the text to the end of the header's
                 // eleventh word (44 / 4 = 11), so a search for the text's closing zero finds none
                 // there.
                 for (uint32_t i = 10; i < 44; ++i) a[l.header + i] = 'x';
             },
             "11 words"},
            {"table address outside the header", [&](Bytes& a) { PutBe32(a, l.header + 4 * (word + 1), l.address + l.header + 252); },
             "outside the header"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes bad = good;
            // Makes room for at least 252 header bytes, filled with 0xFF as erased flash reads, so
            // the table damages stay inside the vector. A longer image keeps its size.
            bad.resize(std::max<size_t>(bad.size(), l.header + 252), 0xFF);
            c.damage(bad);
            std::string reason;
            EXPECT_FALSE(otapimage::Check(image.kind, bad, &reason));
            EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        }
    }
}

// What the library refuses to build.
TEST(OtapImage, LayoutsTheRadioWouldNotAccept) {
    // In the rows without a note, the kind is 3, the text is 40 characters long, there is no
    // section, a length is not a multiple of 4, or there are six sections. For the area's end,
    // 0x3FFFC + 8 = 0x40004 while area 2 ends at 0x40000.
    const otapimage::Image cases[] = {
        {3, "QXA_1", {{256, Bytes(4, 0)}}},
        {1, "QXRADIO_1.0.0.1", {{256, Bytes(4, 0)}}},  // name not 9 characters
        {2, std::string(40, 'x'), {{256, Bytes(4, 0)}}},
        {2, "QXDSP_1", {}},
        {2, "QXDSP_1", {{256, Bytes(6, 0)}}},
        {2, "QXDSP_1", {{100, Bytes(8, 0)}}},           // over the header
        {2, "QXDSP_1", {{0x3FFFC, Bytes(8, 0)}}},       // past the area
        {0, "QXDB_1", {{0x7FF00, Bytes(8, 0)}}},        // over area 0's header
        {2, "QXDSP_1", std::vector<otapimage::Section>(6, {256, Bytes(4, 0)})},
    };
    for (const auto& c : cases) {
        Bytes area;
        std::string error;
        EXPECT_FALSE(otapimage::Build(c, &area, &error)) << c.text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(OtapImage, CurrentStoreAreaRuleOfTheTool) {
    // Equal markers give area 0, here and below with both at 0xFFFF. In the two rows between, the
    // second marker has more bits cleared and area 1 is chosen.
    EXPECT_EQ(otapimage::CurrentStoreArea(0xFFF8, 0xFFF8, false), 0u);
    EXPECT_EQ(otapimage::CurrentStoreArea(0xFFFC, 0xFFF8, false), 1u);
    EXPECT_EQ(otapimage::CurrentStoreArea(0xFFFC, 0xFFF0, true), 1u);
    EXPECT_EQ(otapimage::CurrentStoreArea(0xFFFF, 0xFFFF, false), 0u);
    // The tool's reading of a marker must agree with the radio's. The 32-bit counter matters: the
    // last value, 65534, goes on to 65541 and ends the loop, where 16 bits would wrap to 5 and run
    // on.
    for (uint32_t w = 0; w <= 0xFFFF; w += 7) EXPECT_EQ(otapimage::MarkerState(uint16_t(w)), OTAP_MarkerState(uint16_t(w)));
}

// The factory images pass the library's check; on a board with them (the
// DSP image also in region 9, as a loaded other copy would be) the radio's
// own check passes for areas 1 and 2, and the start-up read the firmware
// text from area 1's header. The markers are the current copies'.
TEST(OtapImage, FactoryImagesPassTheRadiosCheck) {
    std::string why;
    EXPECT_TRUE(otapimage::Check(1, sim::FirmwareAreaImage(), &why)) << why;
    EXPECT_TRUE(otapimage::Check(2, sim::DspRegionImage(), &why)) << why;

    plat::NorFlash* nor = fstest::FreshDevice();
    plat::SerialFlash* sf = plat::MapSerialFlashMemory();
    // Erased first so that nothing from an earlier test remains where the factory image doesn't
    // write. Both flashes must be filled before the boot, because start-up reads the firmware
    // text.
    sf->FillErased();
    sim::WriteFactoryImage(*nor);
    sim::WriteSerialFlashFactoryImage(*sf);
    const Bytes dsp = sim::DspRegionImage();
    nor->PokeBytes(FLASH_GetRegion(9)->device_offset, dsp.data(), static_cast<uint32_t>(dsp.size()));
    OTAP_AreasResetForTest();
    ASSERT_EQ(fstest::SystemBoot([] {
                  EXPECT_EQ(std::string(OS_GetFirmwareText()),
                            std::string(sim::kFirmwareName) + "_" + sim::kFirmwareVersion);
                  EXPECT_EQ(OTAP_MarkerState(OTAP_ReadMarker(OTAP_MARKER_PFLASH, 0)), OTAP_MARKER_ACTIVE);
                  EXPECT_EQ(OTAP_MarkerState(OTAP_ReadMarker(OTAP_MARKER_PFLASH, 1)), OTAP_MARKER_BLANK);
                  EXPECT_EQ(OTAP_MarkerState(OTAP_ReadMarker(OTAP_MARKER_SFLASH, 0)), OTAP_MARKER_ACTIVE);
                  EXPECT_EQ(OTAP_MarkerState(OTAP_ReadMarker(OTAP_MARKER_SFLASH, 1)), OTAP_MARKER_BLANK);
                  EXPECT_EQ(OTAP_ActiveStoreArea(), 0u);
                  // Static because the callbacks capture nothing. The posted call reads kind when
                  // it runs, and the loop does not move on until result is set, so kind still has
                  // the right value then.
                  static uint32_t kind;
                  static volatile int result;
                  for (kind = 1; kind <= 2; ++kind) {
                      SCOPED_TRACE(kind);
                      result = -1;
                      OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
                          OTAP_ImageCheckStart(kind, [](bool ok) { result = ok ? 1 : 0; });
                      });
                      while (result < 0) cyg_thread_delay(1);
                      EXPECT_EQ(result, 1);
                  }
              }),
              plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

}  // namespace otap_image_test
