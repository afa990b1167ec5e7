// Object lists: host lists that stand for an object of a component-language
// class (a frame's SELF, MODEL and FRAME objects, a yield-curve object).
//
// The list's handle carries two words more than an ordinary list's: its
// flags (+0x0C) and the object's instance information (+0x20).
#pragma once

#include "kor/abi.h"

// The instance information of an object.
struct HostObjectInfo {
    u32 w00;
    u32 flags;         // +0x04 OBJECT_NO_PARENT, OBJECT_INIT_FAILED
    void* instance;    // +0x08 the class's instance word
    u32 w0C[7];
    void* parent;      // +0x28 the parent class's method context
    u32 w2C;
};
KOR_OFF(HostObjectInfo, flags, 0x04);
KOR_OFF(HostObjectInfo, instance, 0x08);
KOR_OFF(HostObjectInfo, parent, 0x28);
KOR_SIZE(HostObjectInfo, 0x30);

// An object list's handle as module code reads it (vlistp of its id).
struct HostObjectList {
    u32 w00[3];
    u32 flags;               // +0x0C OBJECT_LIST_NO_PARENT
    u32 w10[2];
    i32 id;                  // +0x18
    u32 w1C;
    HostObjectInfo* info;    // +0x20 null for a list that is no object
};
KOR_OFF(HostObjectList, flags, 0x0C);
KOR_OFF(HostObjectList, id, 0x18);
KOR_OFF(HostObjectList, info, 0x20);

enum : u32 {
    OBJECT_LIST_NO_PARENT = 0x10000,  // list flags: no parent class to pass to
    OBJECT_NO_PARENT = 0x8000,        // instance flags: no parent class
    OBJECT_INIT_FAILED = 0x400,       // instance flags: initialisation failed
};

// The offset of a method context's call record (posend's call argument).
enum : u32 { OBJECT_CALL_RECORD_OFFSET = 0xC8 };
