// Typed 32-bit pointers.
//
// The system's records keep pointers in u32 fields (message headers,
// call-messages, heap headers, history records, timers, the crash record).
// Firmware memory lies below 4 GiB, so every such field holds a real address.
// Storing an address that does not fit is a fatal stop (code = low word,
// info = high word of the address).
// Any task or context; no state.
#pragma once

#include <cstdint>
#include <type_traits>

#include "system/syserr.h"

[[noreturn]] void OS_Ptr32Overflow(uintptr_t address, uint32_t caller);

// The 32-bit form of an address; fatal when it lies above 4 GiB.
inline uint32_t OS_PtrToU32(const volatile void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (a > 0xFFFFFFFFu) [[unlikely]] {
        OS_Ptr32Overflow(a, SYSERR_CALLER());
    }
    return static_cast<uint32_t>(a);
}

// A code address (function) in 32-bit form.
template <typename F>
    requires std::is_function_v<F>
inline uint32_t OS_FnToU32(F* fn) {
    return OS_PtrToU32(reinterpret_cast<const void*>(fn));
}

template <typename T>
inline T* OS_U32ToPtr(uint32_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// A u32 field holding a pointer to T.
template <typename T>
class OS_Ptr32 {
public:
    OS_Ptr32() = default;
    constexpr OS_Ptr32(std::nullptr_t) : address_(0) {}
    OS_Ptr32(T* p) : address_(OS_PtrToU32(p)) {}  // NOLINT: implicit by design

    OS_Ptr32& operator=(T* p) {
        address_ = OS_PtrToU32(p);
        return *this;
    }
    OS_Ptr32& operator=(std::nullptr_t) {
        address_ = 0;
        return *this;
    }

    T* get() const { return OS_U32ToPtr<T>(address_); }
    operator T*() const { return get(); }  // NOLINT
    T* operator->() const { return get(); }
    uint32_t raw() const { return address_; }
    void set_raw(uint32_t a) { address_ = a; }
    explicit operator bool() const { return address_ != 0; }

private:
    uint32_t address_;
};

static_assert(sizeof(OS_Ptr32<int>) == 4);
static_assert(std::is_trivially_copyable_v<OS_Ptr32<int>>);
