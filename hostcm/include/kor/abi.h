// Basic binary conventions shared by every module and by the host it runs in.
//
// Everything here is i386: pointers and longs are 4 bytes, a double inside a
// struct is 4-aligned.  Records that the host, the risk engine or a peer reads
// are plain structs whose size and offsets are pinned with KOR_LAYOUT checks.
#pragma once

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 4, "modules are built for 32-bit x86 only");
static_assert(sizeof(long) == 4, "modules are built for 32-bit x86 only");

typedef int32_t i32;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int64_t i64;
typedef int16_t i16;
typedef uint16_t u16;
typedef uint8_t u8;

// Exported from a deliverable: the names the host looks up.
#define KOR_EXPORT extern "C" __attribute__((visibility("default")))
// Internal to a deliverable: never visible to another module.
#define KOR_LOCAL __attribute__((visibility("hidden")))

// Asks for the cache line at p ahead of its use.  GCC drops
// __builtin_prefetch where a branch leads only to prefetches (a prefetch
// changes nothing it can see); this one it keeps.
inline void kor_prefetch(const void* p) { asm volatile("prefetcht0 %0" : : "m"(*(const char*)p)); }

#define KOR_SIZE(type, n) static_assert(sizeof(type) == (n), #type " size")
#define KOR_OFF(type, field, off) \
    static_assert(offsetof(type, field) == (off), #type "." #field " offset")

// Status words used across the host boundary.
enum : u32 {
    KOR_OK = 0,
    KOR_CLASS_NOMEM = 0x80000803u,     // out of memory in the class binding
    KOR_CLASS_NOMETA = 0x8003c804u,    // class metadata not found
    KOR_NOMEM = 0x803fc002u,           // out of memory in the support library / risk API
    KOR_UNSUPPORTED = 0x803fc004u,     // unsupported kernel service
};

// Host memory allocation flags.
enum : u32 {
    VM_ZERO = 2,          // block arrives zero-filled
    VM_F2000 = 0x2000,
    VM_F2002 = 0x2002,
    VM_F2004 = 0x2004,    // freed with size 0 and flags 4
    VM_F2006 = 0x2006,
    VM_F3006 = 0x3006,
    VM_FREE_SIZED = 0,    // free flags for blocks taken with 2, 0x2000, 0x2002
    VM_FREE_UNSIZED = 4,  // free flags for blocks taken with 0x2004, 0x2006, 0x3006
    POOL_ZERO = 0x80000000u,  // pool allocation zero-fills
};
