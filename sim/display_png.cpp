// The panel picture as a PNG file.
#include "sim/display_png.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/board/board_devices.h"

namespace sim {
namespace {

// Appends v most significant byte first, the order PNG requires for its integers: 512 goes out as
// 00 00 02 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers type and data, so start is taken after the length is written. type must have at least
// four characters.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    PutU32(out, static_cast<uint32_t>(crc));
}

// A byte holds eight dots of one column, so y picks the page and the bit: y = 13 is page 1, bit 5.
bool Dark(const plat::PanelModel::Frame& frame, unsigned x, unsigned y) {
    return (frame[(y / 8) * plat::PanelModel::kColumns + x] >> (y & 7) & 1) != 0;
}

}  // namespace

std::vector<uint8_t> EncodeDisplayPng(const plat::PanelModel::Frame& frame) {
    // Raw image: each row a filter byte (0, none) and one grey byte a pixel.
    const size_t row_bytes = kDisplayPngWidth + 1;
    std::vector<uint8_t> raw(row_bytes * kDisplayPngHeight);
    // Each panel row is built once; its scaled copies below are the same bytes.
    for (unsigned py = 0; py < kDisplayPngHeight; ++py) {
        uint8_t* row = &raw[py * row_bytes];
        // Row 0 is a multiple of the scale and so is always built, which means the copy always has
        // a row before it.
        if (py % kDisplayScale != 0) {
            std::memcpy(row, row - row_bytes, row_bytes);
            continue;
        }
        row[0] = 0;
        for (unsigned x = 0; x < plat::PanelModel::kColumns; ++x) {
            const uint8_t grey = Dark(frame, x, py / kDisplayScale) ? kDisplayDark : kDisplayLight;
            // The + 1 steps over the filter byte: at scale 4, column 3 fills bytes 13 to 16 of the
            // row.
            std::memset(row + 1 + x * kDisplayScale, grey, kDisplayScale);
        }
    }
    // packed_size goes in as the buffer's capacity, the worst case for this input, and comes back
    // as the bytes used; the resize then cuts the unused tail, which must not get into IDAT.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED);
    packed.resize(packed_size);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32(header, kDisplayPngWidth);
    PutU32(header, kDisplayPngHeight);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, deflate, filter 0, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

// False means either an unchanged frame or a failed write. last_ moves on only after the rename,
// so a frame that could not be written still counts as new when offered again.
bool DisplayFile::Offer(const plat::PanelModel::Frame& frame) {
    // last_ starts all zeros, so without have_last_ a blank first frame would look already
    // written.
    if (have_last_ && frame == last_) return false;
    const std::vector<uint8_t> png = EncodeDisplayPng(frame);
    const std::string temporary = path_ + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // bytes may fail only then. The rename runs only when both went well, so a failure leaves the
    // old picture in place.
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    last_ = frame;
    have_last_ = true;
    ++writes_;
    return true;
}

namespace {

struct Writer {
    DisplayFile file;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
    explicit Writer(const std::string& path) : file(path) {}

    void OfferCurrent() {
        plat::PanelModel::Frame frame;
        plat::Board().panel.Picture(&frame);
        file.Offer(frame);
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        // No real count is expected to equal this start value, so the first pass offers a picture
        // even if the panel has not changed yet.
        uint64_t seen = UINT64_MAX;
        while (!stop) {
            const uint64_t changes = plat::Board().panel.changes();
            if (changes != seen) {
                // The count was read before the picture is taken, so a change that raises it in
                // between brings another look on the next pass.
                seen = changes;
                OfferCurrent();
            }
            // The wait releases the mutex, which is when StopDisplayWriter can set stop. A
            // spurious wake only causes an early look.
            wake.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
};

std::unique_ptr<Writer> g_writer;

}  // namespace

void StartDisplayWriter(const std::string& path) {
    // While a writer runs, a second start is ignored, even with another path.
    if (g_writer) return;
    g_writer = std::make_unique<Writer>(path);
    g_writer->thread = std::thread([w = g_writer.get()] { w->Run(); });
}

void StopDisplayWriter() {
    if (!g_writer) return;
    {
        // Setting stop under the mutex keeps it from falling between the loop's test and its wait,
        // where the notify would be lost.
        std::lock_guard<std::mutex> lock(g_writer->mutex);
        g_writer->stop = true;
    }
    g_writer->wake.notify_all();
    // After the join this thread is the only user of the file, so the final offer needs no lock;
    // the Writer must also outlive its thread, which holds a raw pointer to it.
    g_writer->thread.join();
    g_writer->OfferCurrent();  // the last picture of a burst
    g_writer.reset();
}

}  // namespace sim
