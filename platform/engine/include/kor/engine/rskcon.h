// The risk engine's control block RSKCON, as the engine shares it.
//
// The risk API base reads and changes the containers, environments and
// change flags in place; the method component and the editor hand the
// block back to the engine.  Words not named are the engine's own.
#pragma once

#include "kor/abi.h"

struct vm_handler;

struct RSKCON {
    u8 b000[0x0C8];
    void* current_env;           // +0x0C8 current environment record
    u8 b0CC[0x121 - 0x0CC];
    u8 cpty_or_mit_changed;      // +0x121 counterparty or mitigation change
    u8 b122[3];
    u8 classes_changed;          // +0x125
    u8 b126;
    u8 cpty_changed;             // +0x127
    u8 mit_changed;              // +0x128
    u8 b129[0xD90 - 0x129];
    void* base_env;              // +0xD90 base environment record (or 0)
    void* default_env;           // +0xD94 default environment record (or 0)
    u8 bD98[0xDAC - 0xD98];
    vm_handler* memory;          // +0xDAC the engine's memory handler
    void* hash_memory;           // +0xDB0 the engine's hash memory
    u8 bDB4[0x10E4 - 0xDB4];
    void* cpty_con;              // +0x10E4 counterparty container (or 0)
    i16 cpty_state;              // +0x10E8 55 = ready
    u8 b10EA[2];
    void* mit_con;               // +0x10EC mitigation container (or 0)
    i16 mit_state;               // +0x10F0 55 = ready
    u8 b10F2[0x1188 - 0x10F2];
    i32* message_alias;          // +0x1188 address of the message alias word
    void* engine;                // +0x118C the engine's own state
};
KOR_OFF(RSKCON, current_env, 0x0C8);
KOR_OFF(RSKCON, cpty_or_mit_changed, 0x121);
KOR_OFF(RSKCON, classes_changed, 0x125);
KOR_OFF(RSKCON, cpty_changed, 0x127);
KOR_OFF(RSKCON, mit_changed, 0x128);
KOR_OFF(RSKCON, base_env, 0xD90);
KOR_OFF(RSKCON, default_env, 0xD94);
KOR_OFF(RSKCON, memory, 0xDAC);
KOR_OFF(RSKCON, hash_memory, 0xDB0);
KOR_OFF(RSKCON, cpty_con, 0x10E4);
KOR_OFF(RSKCON, cpty_state, 0x10E8);
KOR_OFF(RSKCON, mit_con, 0x10EC);
KOR_OFF(RSKCON, mit_state, 0x10F0);
KOR_OFF(RSKCON, message_alias, 0x1188);
KOR_SIZE(RSKCON, 0x1190);

enum : i16 { RSK_CONTAINER_READY = 55 };
