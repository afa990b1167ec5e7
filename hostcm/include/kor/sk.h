// The kernel-style string and memory family (sk...), the
// lock-free atomics (qjAtomic...), the atomic stack and the 64-bit counter.
//
// Mind the argument orders: they are the kernel's, not libc's.  The copying
// routines take the SOURCE FIRST (skStrCpy, skStrTCpy, skMemCpy, skMemSCpy,
// skMemDup), skMemNot and skMemTNot take the value first, skMemCmp and
// skWMemCmp answer -1, 0 or 1.  Counts are unsigned unless said otherwise.
// Wide texts are made of 4-byte characters (u32), ended by a zero character.
#pragma once

#include "kor/abi.h"

struct QJPool;

extern "C" {

// --- strings -------------------------------------------------------------
KOR_LOCAL u32 skStrLen(const char* text);             // 0 for null
KOR_LOCAL u32 skStrTLen(const u32* text);             // characters; 0 for null
// Copies src and its terminator to dst; null src makes dst empty; null dst
// does nothing.
KOR_LOCAL void skStrCpy(const char* src, char* dst);
KOR_LOCAL void skStrTCpy(const u32* src, u32* dst);
// 'a'..'z' -> 'A'..'Z' (skStrUp) or back (skStrLow) in the first n bytes,
// in place; a negative n is outside the contract.
KOR_LOCAL void skStrUp(char* text, i32 n);
KOR_LOCAL void skStrLow(char* text, i32 n);

// --- memory --------------------------------------------------------------
KOR_LOCAL void skMemSet(void* buffer, u8 byte, u32 n);
KOR_LOCAL void skMemTSet(u32* words, u32 value, u32 n);          // n words
KOR_LOCAL void skMemCpy(const void* src, void* dst, u32 n);      // forward copy
KOR_LOCAL void skMemSCpy(const void* src, void* dst, u32 n);     // overlap-safe
// n bytes from the pool (allocate, flags 0) holding a copy of src; null when
// pool or src is null or the pool has no memory.
KOR_LOCAL void* skMemDup(const void* src, u32 n, QJPool* pool);
KOR_LOCAL i32 skMemCmp(const void* a, const void* b, u32 n);     // unsigned bytes: -1/0/1
// n words; the first unequal pair decides by the sign of its wrapping 32-bit
// difference: -1/0/1.
KOR_LOCAL i32 skWMemCmp(const u32* a, const u32* b, u32 n);
// 0-based index of the first byte equal to (Scan) / different from (NScan)
// byte, of the first word different from value (TNScan); -1 when none, when
// data is null or n is 0.
KOR_LOCAL i32 skMemScan(const void* data, u32 n, u8 byte);
KOR_LOCAL i32 skMemNScan(const void* data, u32 n, u8 byte);
KOR_LOCAL i32 skMemTNScan(const u32* words, u32 n, u32 value);
// 1 when all n bytes (words) equal the value, also for n 0; else 0.
KOR_LOCAL i32 skMemNot(u8 byte, const void* data, u32 n);
KOR_LOCAL i32 skMemTNot(u32 value, const u32* words, u32 n);
// 1 when any of the n doubles is a missing value (a NaN; infinities are not
// missing), else 0.
KOR_LOCAL i32 skMissArray(const double* values, u32 n);
// An unsupported kernel service: 0x803fc004.
KOR_LOCAL u32 skUnsup(void);

// --- atomics (every read-modify-write one locked instruction, sequentially
// consistent) ------------------------------------------------------------
KOR_LOCAL i32 qjAtomicInit(i32* word, i32 value);    // plain store; 0
KOR_LOCAL i32 qjAtomicDestroy(i32* word);            // plain store of 0; 0
// Compare-and-exchange: 1 when the word held expected and now holds value,
// else 0 and the word is unchanged.
KOR_LOCAL i32 qjAtomicSet(i32* word, i32 expected, i32 value);
KOR_LOCAL i32 qjAtomicAdd(i32* word, i32 n);         // the new value
KOR_LOCAL i32 qjAtomicAnd(i32* word, i32 mask);      // the new value
KOR_LOCAL i32 qjAtomicOr(i32* word, i32 mask);       // the new value

// Atomic stack.  head is a word holding the top node's address or 0; bit 0
// is a lock bit held while a pop reads the top node's link.  Nodes are at
// least 2-byte aligned and hold the next node's address at linkOffset.
// Push answers the previous top (bit 0 clear); pop answers the top node or 0
// when the stack is empty.  No node may be freed while a pop may still read
// its link (the caller's concern).
KOR_LOCAL void* qjAStackPush(void** head, void* node, u32 linkOffset);
KOR_LOCAL void* qjAStackPop(void** head, u32 linkOffset);

// Adds 1 to the 8-byte counter (locked 8-byte compare-and-exchange loop);
// answers the new value.
KOR_LOCAL u64 bkIncMax_t(u64* counter);

}  // extern "C"
