// The counterparty path: the translations of the type components whose
// records are the counterparty type record or its twin, the mitigation type
// record.  One code path serves both, driven by a RskObxTypeKind record
// (its operations, its "OBJTYPE", the key of its action, whether it has a
// model, what a first action entry that is no text passes).
//
// Keys of the attributes reply, in this order: the type head (kor/obxkit.h:
// "OBJTYPE", "NAME", "SUPER", "DESC", "MODIFIED", "INHTYPE", the
// environment keys), "RPX_MODEL" (with a model: always, nil form when
// none), "ACTIONS" holding the action key's list of the one action text
// (when the action is set), "VARIABLES" (when the count is above 0).  A set
// request is read for "NAME", "SUPER", "DESC", the first text of the
// action key's list in "ACTIONS", "RPX_MODEL" (with a model only) and
// "VARIABLES"; the fields the component does not fill stay zero, so the
// risk API stamps the type now and files it in the default environment.
#pragma once

#include "kor/obxkit.h"

// The head both records share: the counterparty and the mitigation type
// record agree up to the variable count (the score and the mitigate action
// at one place); the counterparty record goes on with its models.
struct RskObxTypeRecord {
    varstring* name;            // +0x00
    varstring* super;           // +0x04
    varstring* description;     // +0x08
    double modified;            // +0x0C
    i32 inheritance;            // +0x14
    varstring* env_name;        // +0x18
    varstring* env_path;        // +0x1C
    varstring* env_description; // +0x20
    varstring* env_library;     // +0x24
    varstring* action;          // +0x28 the score or the mitigate action
    varstring** variables;      // +0x2C
    i32 variable_count;         // +0x30
};
KOR_OFF(RskObxTypeRecord, modified, 0x0C);
KOR_OFF(RskObxTypeRecord, inheritance, 0x14);
KOR_OFF(RskObxTypeRecord, env_name, 0x18);
KOR_OFF(RskObxTypeRecord, env_library, 0x24);
KOR_OFF(RskObxTypeRecord, action, 0x28);
KOR_OFF(RskObxTypeRecord, variables, 0x2C);
KOR_OFF(RskObxTypeRecord, variable_count, 0x30);
KOR_SIZE(RskObxTypeRecord, 0x34);

struct RskObxTypeKind {
    const char* objtype;          // "OBJTYPE" of the attributes reply
    const char* action_key;       // the list in "ACTIONS" that holds the action text
    // What a set passes as the action when the action list's first entry is
    // no text: null (no action) or "" (the empty text).
    const char* non_text_action;
    bool model;                   // the record has a model ("RPX_MODEL")
    RskObxInitOp init;
    RskObxCountOp count;
    RskObxNamesOp names;
    RskObxAttributesOp attributes;
    RskObxChangeOp set;           // (handle, record)
    RskObxChangeOp remove;        // (handle, name)
};

extern "C" {

KOR_LOCAL const char* obx_typeCount(const RskObxTypeKind* kind, RskObxHandle* copy, i32* length);
KOR_LOCAL const char* obx_typeNames(const RskObxTypeKind* kind, RskObxHandle* copy, const char* inputXML,
                                    i32* length);
KOR_LOCAL const char* obx_typeAttributes(const RskObxTypeKind* kind, RskObxHandle* copy, const char* name,
                                         i32* length);
KOR_LOCAL const char* obx_typeSet(const RskObxTypeKind* kind, RskObxHandle* copy, const char* inputXML,
                                  i32* length);
KOR_LOCAL const char* obx_typeDelete(const RskObxTypeKind* kind, RskObxHandle* copy, const char* name,
                                     i32* length);
}  // extern "C"
