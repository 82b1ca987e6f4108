// SPI serial flash driver.
#include "storage/sflash.h"

#include <cyg/kernel/kapi.h>

#include "hal/hal_io.h"
#include "system/syserr.h"

extern "C" void PLAT_SerialFlashBoardSetUp(void);

namespace {

constexpr uint32_t kQueueByte = 0x100;
constexpr uint32_t kReceive = 0x200;
constexpr uint32_t kEnd = 0;
constexpr uint32_t kByteReady = 0x100;

uint32_t g_size = SF_DEFAULT_SIZE;
cyg_mutex_t g_lock;

// SFDP answer layout: byte 0 is the dummy byte, then the data.
constexpr uint32_t kSfdpAnswerBytes = 17;

uint32_t Command(uint8_t command, uint32_t address) {
    return static_cast<uint32_t>(command) << 24 | (address & 0xFFFFFF);
}

// Waits for one received byte and returns it.
uint8_t ReceiveByte() {
    for (;;) {
        const uint32_t v = HAL_Read32(SF_MASTER_REGISTER);
        if ((v & kByteReady) != 0) return static_cast<uint8_t>(v);
    }
}

// The byte stream of one transaction towards the master, keeping at most
// SF_MAX_IN_FLIGHT bytes in flight.
class Transaction {
public:
    void Send(uint8_t b) {
        if (in_flight_ == SF_MAX_IN_FLIGHT) {
            (void)ReceiveByte();
            --in_flight_;
        }
        HAL_Write32(SF_MASTER_REGISTER, kQueueByte | b);
        ++in_flight_;
    }
    // Every received byte so far belongs to what was sent: discarded. In
    // reception each byte read clocks another, so the count in flight stays
    // until the 0 is written, when exactly the bytes still to be read are in
    // flight.
    void Receive(uint8_t* rx, uint32_t count) {
        if (count == 0) {
            HAL_Write32(SF_MASTER_REGISTER, kEnd);
            while (in_flight_ > 0) {
                (void)ReceiveByte();
                --in_flight_;
            }
            return;
        }
        HAL_Write32(SF_MASTER_REGISTER, kReceive);
        uint64_t discard = in_flight_;
        uint64_t to_read = discard + count;  // bytes still to be read
        bool ended = false;
        while (to_read > 0) {
            if (!ended && to_read == in_flight_) {
                HAL_Write32(SF_MASTER_REGISTER, kEnd);
                ended = true;
            }
            const uint8_t b = ReceiveByte();
            if (ended) --in_flight_;
            --to_read;
            if (discard > 0) {
                --discard;
            } else {
                *rx++ = b;
            }
        }
    }

private:
    uint32_t in_flight_ = 0;
};

// address + count lies below the size, without wrapping at 32 bits.
void CheckRange(uint32_t address, uint32_t count, uint32_t caller) {
    if (static_cast<uint64_t>(address) + count >= g_size) SYSERR_Fatal(address, count, caller);
}

class Lock {
public:
    explicit Lock(uint32_t caller) {
        if (!cyg_mutex_lock(&g_lock)) SYSERR_Fatal(0, 0, caller);
    }
    ~Lock() { cyg_mutex_unlock(&g_lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

uint8_t ReadStatus() {
    uint8_t status = 0;
    SF_Transfer(Command(SF_CMD_READ_STATUS, 0), nullptr, 0, &status, 1);
    return status;
}

void WriteEnable() { SF_Transfer(Command(SF_CMD_WRITE_ENABLE, 0), nullptr, 0, nullptr, 0); }

void Check(bool ok, uint32_t value, uint32_t caller) {
    if (!ok) SYSERR_Fatal(value, 0, caller);
}

}  // namespace

extern "C" {

void SF_Transfer(uint32_t commandAndAddress, const uint8_t* tx, uint32_t txCount, uint8_t* rx, uint32_t rxCount) {
    Transaction t;
    if (commandAndAddress != 0) {
        for (int shift = 24; shift >= 0; shift -= 8) t.Send(static_cast<uint8_t>(commandAndAddress >> shift));
    }
    for (uint32_t i = 0; i < txCount; ++i) t.Send(tx[i]);
    t.Receive(rx, rxCount);
}

void SF_WaitReady(void) {
    while ((ReadStatus() & SF_STATUS_BUSY) != 0) {
    }
}

void SF_Init(void) {
    PLAT_SerialFlashBoardSetUp();
    g_size = SF_DEFAULT_SIZE;  // every start probes afresh
    cyg_mutex_init(&g_lock);
    SF_Probe();
}

void SF_Probe(void) {
    const uint32_t caller = SYSERR_HERE();
    uint8_t a[kSfdpAnswerBytes] = {};
    SF_Transfer(Command(SF_CMD_READ_SFDP, 0), nullptr, 0, a, kSfdpAnswerBytes);
    if (a[1] == 'S' && a[2] == 'F' && a[3] == 'D' && a[4] == 'P') {
        Check(a[6] == 1, a[6], caller);     // SFDP major revision
        Check(a[8] == 0xFF, a[8], caller);
        Check(a[9] == 0, a[9], caller);     // basic table: id low byte
        Check(a[16] == 0xFF, a[16], caller);  // .. id high byte
        Check(a[11] == 1, a[11], caller);   // table major revision
        Check(a[10] >= 5, a[10], caller);   // table minor revision
        Check(a[12] > 1, a[12], caller);    // table length in words
        const uint32_t table = a[13] | static_cast<uint32_t>(a[14]) << 8 | static_cast<uint32_t>(a[15]) << 16;
        uint8_t t[kSfdpAnswerBytes] = {};
        SF_Transfer(Command(SF_CMD_READ_SFDP, table), nullptr, 0, t, kSfdpAnswerBytes);
        const uint32_t density = t[5] | static_cast<uint32_t>(t[6]) << 8 | static_cast<uint32_t>(t[7]) << 16 |
                                 static_cast<uint32_t>(t[8]) << 24;
        // Bits minus one: the size in bytes, in 64 bits (0xFFFFFFFF + 1).
        const uint64_t size = (static_cast<uint64_t>(density) + 1) / 8;
        if (size < SF_MIN_SIZE || size > SF_MAX_SIZE) SYSERR_Fatal(static_cast<uint32_t>(size), density, caller);
        g_size = static_cast<uint32_t>(size);
    }
    if ((ReadStatus() & SF_STATUS_PROTECT_BITS) != 0) {
        WriteEnable();
        SF_Transfer(Command(SF_CMD_WRITE_STATUS, 0), nullptr, 0, nullptr, 0);  // status byte 0x00
        SF_WaitReady();
    }
}

uint32_t SF_GetSize(void) { return g_size; }

void SF_EraseSector(uint32_t address) {
    if (address >= g_size) SYSERR_Fatal(address, 0, SYSERR_CALLER());
    WriteEnable();
    SF_Transfer(Command(SF_CMD_SECTOR_ERASE, address), nullptr, 0, nullptr, 0);
    SF_WaitReady();
}

void SF_Read(uint32_t address, void* dst, uint32_t count) {
    CheckRange(address, count, SYSERR_CALLER());
    SF_Transfer(Command(SF_CMD_READ, address), nullptr, 0, static_cast<uint8_t*>(dst), count);
}

void SF_Program(uint32_t address, const void* src, uint32_t count) {
    CheckRange(address, count, SYSERR_CALLER());
    const auto* s = static_cast<const uint8_t*>(src);
    while (count > 0) {
        const uint32_t room = SF_PAGE_BYTES - address % SF_PAGE_BYTES;
        const uint32_t chunk = count < room ? count : room;
        WriteEnable();
        SF_Transfer(Command(SF_CMD_PAGE_PROGRAM, address), s, chunk, nullptr, 0);
        SF_WaitReady();
        address += chunk;
        s += chunk;
        count -= chunk;
    }
}

void FLASH_SerialFlashRead(uint32_t address, void* dst, uint32_t count) {
    const uint32_t caller = SYSERR_CALLER();
    Lock lock(caller);
    CheckRange(address, count, caller);
    SF_Read(address, dst, count);
}

void FLASH_SerialFlashProgram(uint32_t address, const void* src, uint32_t count) {
    const uint32_t caller = SYSERR_CALLER();
    Lock lock(caller);
    CheckRange(address, count, caller);
    SF_Program(address, src, count);
}

void FLASH_SerialFlashErase(uint32_t address) {
    const uint32_t caller = SYSERR_CALLER();
    Lock lock(caller);
    if (address >= g_size) SYSERR_Fatal(address, 0, caller);
    SF_EraseSector(address);
}

}  // extern "C"
