// The risk engine's control block RSKCON and the engine records it leads to,
// as the engine shares them.
//
// The risk API base reads and changes the containers, environments and
// change flags in place; the method component and the editor hand the
// block back to the engine.  Words not named are the engine's own.  Every
// layout is i386: pointers are 4 bytes and a double inside a record is
// 4-aligned.
//
// Memory: every engine record, and every text an engine record keeps, comes
// from the engine's memory handler (RSKCON +0xDAC); the engine's tables are
// shash tables (kor/shash.h) in its hash memory pool (RSKCON +0xDB0), made
// case-blind on NUL-terminated keys, so a caller searches and walks them
// with the ordinary shash functions.
//
// This header is read by module code: plain records only.
#pragma once

#include "kor/abi.h"

struct vm_handler;
struct shash;
struct QJPool;
struct RSKCON;

// The engine's counted text; the same layout as the system's varstring:
// int16 capacity, int16 length, text pointer.  Texts the engine makes are
// NUL-terminated with capacity length + 1.
struct rsk_varstring {
    i16 capacity;  // +0x00
    i16 length;    // +0x02
    char* text;    // +0x04
};
KOR_OFF(rsk_varstring, capacity, 0x00);
KOR_OFF(rsk_varstring, length, 0x02);
KOR_OFF(rsk_varstring, text, 0x04);
KOR_SIZE(rsk_varstring, 8);

// A node of the current environment's chains (variables, classes, data
// sources, methods).  The last node's next is 0.
struct RskChainNode {
    u32 w00;
    RskChainNode* next;  // +0x04
    u32 w08[2];
    void* item;          // +0x10 the item's record
};
KOR_OFF(RskChainNode, next, 0x04);
KOR_OFF(RskChainNode, item, 0x10);
KOR_SIZE(RskChainNode, 0x14);

// A chain head: first node, last node, number of nodes.
struct RskChain {
    RskChainNode* first;  // +0x00
    RskChainNode* last;   // +0x04
    i32 count;            // +0x08
};
KOR_SIZE(RskChain, 12);

// --- environments ----------------------------------------------------------

enum : i32 {
    RSK_ENV_PATH_MAX = 1024,  // path text field, NUL included
    RSK_ENV_NAME_MAX = 32,    // name field, blank- or NUL-padded
    RSK_ENV_LIBRARY = 8,      // library field, blank-padded
    RSK_ENV_DESC_MAX = 200,   // description field
};

// An environment.  The name and description carry an int16 length; a
// negative length means the text is NUL-terminated within its field.
struct RskEnvironment {
    u32 w000;
    rsk_varstring path;                 // +0x004 over path_text
    char path_text[RSK_ENV_PATH_MAX];   // +0x00C
    i16 name_length;                    // +0x40C
    char name[RSK_ENV_NAME_MAX];        // +0x40E
    char library[RSK_ENV_LIBRARY];      // +0x42E blank-padded
    u8 b436[0x470 - 0x436];
    i16 description_length;             // +0x470
    char description[RSK_ENV_DESC_MAX]; // +0x472
    u8 b53A[2];
    // The engine's own.
    RskEnvironment* next_env;           // +0x53C the engine's list of environments
    u32 magic;                          // +0x540
};
KOR_OFF(RskEnvironment, path, 0x004);
KOR_OFF(RskEnvironment, name_length, 0x40C);
KOR_OFF(RskEnvironment, name, 0x40E);
KOR_OFF(RskEnvironment, library, 0x42E);
KOR_OFF(RskEnvironment, description_length, 0x470);
KOR_OFF(RskEnvironment, description, 0x472);
KOR_OFF(RskEnvironment, next_env, 0x53C);
KOR_SIZE(RskEnvironment, 0x544);

// The current environment record (RSKCON +0x0C8), the instrument catalog:
// chains of variables, classes, instrument data sources and methods.
struct RskCatalog {
    u8 b000[0x03C];
    RskChain variables;     // +0x03C items: RskCatalogVariable
    u8 b048[0x2AC - 0x048];
    RskChain classes;       // +0x2AC items: RskClass; count at +0x2B4
    u8 b2B8[0x51C - 0x2B8];
    RskChain data_sources;  // +0x51C items: RskCatalogItem; count at +0x524
    u8 b528[0x54C - 0x528];
    RskChain methods;       // +0x54C items: RskMethodEntry (name at +0x04)
    u8 b558[8];
};
KOR_OFF(RskCatalog, variables, 0x03C);
KOR_OFF(RskCatalog, classes, 0x2AC);
KOR_OFF(RskCatalog, classes.count, 0x2B4);
KOR_OFF(RskCatalog, data_sources, 0x51C);
KOR_OFF(RskCatalog, data_sources.count, 0x524);
KOR_OFF(RskCatalog, methods, 0x54C);
KOR_SIZE(RskCatalog, 0x560);

// A data-source entry of the catalog.  Every item of the catalog's chains
// has its name here: +0x04 (int16 length at +0x06, text at +0x08).
struct RskCatalogItem {
    u32 w00;
    rsk_varstring name;  // +0x04
    u8 b0C[0x20];
    i32 word;            // +0x2C the word a positions data source was defined with
    u32 magic;           // +0x30
};
KOR_OFF(RskCatalogItem, name, 0x04);
KOR_SIZE(RskCatalogItem, 0x34);

// A variable of the catalog's variable chain (RskCatalog +0x03C): name,
// class, flag byte, type code and label, as the editor's variables dialog
// reads them.
struct RskCatalogVariable {
    u32 w000;
    rsk_varstring name;     // +0x004 (length +0x006, text +0x008)
    u8 b00C[0x02C - 0x00C];
    i32 var_class;          // +0x02C RSK_VARCLASS_NONE: in no group
    u8 b030[0x06C - 0x030];
    u8 flags;               // +0x06C RSK_VARFLAG_INPUT
    u8 b06D[0x080 - 0x06D];
    i32 type_code;          // +0x080 rsstrnt gives its text
    u8 b084[0x2D8 - 0x084];
    rsk_varstring label;    // +0x2D8 (length +0x2DA, text +0x2DC)
    u32 magic;              // +0x2E0
};
KOR_OFF(RskCatalogVariable, name, 0x004);
KOR_OFF(RskCatalogVariable, name.length, 0x006);
KOR_OFF(RskCatalogVariable, name.text, 0x008);
KOR_OFF(RskCatalogVariable, var_class, 0x02C);
KOR_OFF(RskCatalogVariable, flags, 0x06C);
KOR_OFF(RskCatalogVariable, type_code, 0x080);
KOR_OFF(RskCatalogVariable, label.length, 0x2DA);
KOR_OFF(RskCatalogVariable, label.text, 0x2DC);
KOR_SIZE(RskCatalogVariable, 0x2E4);

enum : i32 { RSK_VARCLASS_NONE = 999 };
enum : u8 { RSK_VARFLAG_INPUT = 0x08 };

// --- instrument classes ------------------------------------------------------

// An action record: the method name first (156 bytes in all).  The score of
// a counterparty type and the mitigate action of a mitigation type are
// action blocks of this form.
struct RskAction {
    rsk_varstring method;  // +0x00
    u8 b08[156 - 8];
};
KOR_SIZE(RskAction, 156);

// Node of a class's variable list.
struct RskClassVarNode {
    RskClassVarNode* next;  // +0x00
    rsk_varstring name;     // +0x04
};
KOR_SIZE(RskClassVarNode, 12);

// Kinds of a class's defaults as its default list holds them.  (rskdflt
// is told the kind the other way round: RSKDFLT_NUMERIC, RSKDFLT_CHARACTER.)
enum : i32 { RSK_DEFAULT_CHARACTER = 1, RSK_DEFAULT_NUMERIC = 2 };

// Node of a class's default list.
struct RskClassDefault {
    RskClassDefault* next;  // +0x00
    u32 w04;
    rsk_varstring name;     // +0x08 attribute name
    u8 b10[0x30 - 0x10];
    i32 kind;               // +0x30 RSK_DEFAULT_NUMERIC, else character
    u8 b34[0x4C - 0x34];
    union {                 // +0x4C the value:
        double number;      //   of a numeric default
        rsk_varstring text; //   of a character default
    };
};
KOR_OFF(RskClassDefault, name, 0x08);
KOR_OFF(RskClassDefault, kind, 0x30);
KOR_OFF(RskClassDefault, number, 0x4C);
KOR_OFF(RskClassDefault, text, 0x4C);
KOR_SIZE(RskClassDefault, 0x54);

enum : i32 { RSK_CLASS_MAX_INPUT_ACTIONS = 10 };

// An instrument class.
struct RskClass {
    u32 w000;
    rsk_varstring name;                     // +0x004
    u8 b00C[0x02C - 0x00C];
    rsk_varstring description;              // +0x02C
    u8 b034[4];
    double modified;                        // +0x038
    u8 b040[0x094 - 0x040];
    rsk_varstring super_name;               // +0x094
    u8 b09C[0x0F0 - 0x09C];
    RskClassVarNode* variables;             // +0x0F0 first node
    u8 b0F4[4];
    i32 variable_count;                     // +0x0F8
    u8 b0FC[0x17C - 0x0FC];
    u8 quadratic;                           // +0x17C
    u8 cash_flows;                          // +0x17D
    u8 b17E[0x190 - 0x17E];
    RskClassDefault* defaults;              // +0x190 first node
    u8 b194[0x19C - 0x194];
    RskAction input_actions[RSK_CLASS_MAX_INPUT_ACTIONS];  // +0x19C
    i32 input_action_count;                 // +0x7B4
    rsk_varstring price_action;             // +0x7B8
    u8 b7C0[0x994 - 0x7C0];
    RskEnvironment* env;                    // +0x994
    u8 b998[4];
    i32 inheritance;                        // +0x99C 2: may not be deleted
    u8 b9A0[0x9AC - 0x9A0];
    u32 alias;                              // +0x9AC
    u8 b9B0[4];
    rsk_varstring entry_name;               // +0x9B4 catalog entry name
    u32 magic;                              // +0x9BC
    // The engine's own.
    i32 initialised;                        // +0x9C0 1 after rskclsi
};
KOR_OFF(RskClass, name, 0x004);
KOR_OFF(RskClass, description, 0x02C);
KOR_OFF(RskClass, modified, 0x038);
KOR_OFF(RskClass, super_name, 0x094);
KOR_OFF(RskClass, variables, 0x0F0);
KOR_OFF(RskClass, variable_count, 0x0F8);
KOR_OFF(RskClass, quadratic, 0x17C);
KOR_OFF(RskClass, cash_flows, 0x17D);
KOR_OFF(RskClass, defaults, 0x190);
KOR_OFF(RskClass, input_actions, 0x19C);
KOR_OFF(RskClass, input_action_count, 0x7B4);
KOR_OFF(RskClass, price_action, 0x7B8);
KOR_OFF(RskClass, env, 0x994);
KOR_OFF(RskClass, inheritance, 0x99C);
KOR_OFF(RskClass, alias, 0x9AC);
KOR_OFF(RskClass, entry_name, 0x9B4);
KOR_SIZE(RskClass, 0x9C4);

// Kinds of rskactd and rskdflt.
enum : i32 {
    RSK_ACTION_INPUT = 2,   // an input action (at most RSK_CLASS_MAX_INPUT_ACTIONS)
    RSK_ACTION_PRICE = 3,   // the price action
    RSKDFLT_NUMERIC = 1,    // filed in the default list as RSK_DEFAULT_NUMERIC
    RSKDFLT_CHARACTER = 2,  // filed in the default list as RSK_DEFAULT_CHARACTER
};

// --- counterparty and mitigation containers ------------------------------------


// The 104-byte properties block handed to the type and data-source
// constructors; the constructor copies it into the new record.
struct RskProps {
    u8 b00[8];
    u8 kind;          // +0x08 2 for definitions through the risk API
    u8 b09[3];
    double modified;  // +0x0C
    u8 b14[0x68 - 0x14];
};
KOR_OFF(RskProps, kind, 0x08);
KOR_OFF(RskProps, modified, 0x0C);
KOR_SIZE(RskProps, 104);

// Inheritance types of types and data sources.
enum : i32 {
    RSK_INHERIT_NONE = 0,   // no environment
    RSK_INHERIT_OWN = 1,    // defined in its own (non-base) environment
    RSK_INHERIT_BASE = 2,   // inherited from the base environment: may not be deleted
};

// Mappable word of a container variable.
enum : i32 {
    RSK_VAR_NOT_MAPPABLE = 0,
    RSK_VAR_DEFAULT = 1,    // mappable and part of the default set data sources take
    RSK_VAR_MAPPABLE = 3,   // mappable, not in the default set
};

// A container variable, and (same layout) a data source's own variable
// record made by new_cpty_var / new_mit_var.  A data source's variable
// table may hold both: its own records and, for default variables, the
// container's records themselves; owner tells them apart.
struct RskVariable {
    rsk_varstring name;         // +0x00 its text is the table key
    u8 b08[0x28 - 0x08];
    rsk_varstring mapped;       // +0x28 mapped name (a data source's own record:
                                //       the label; a container variable: its own name)
    u8 b30[0x50 - 0x30];
    char* label;                // +0x50 NUL-terminated, or 0
    u32 w54;                    // +0x54
    i32 mappable;               // +0x58 RSK_VAR_*
    u32 w5C;                    // +0x5C
    u32 w60;                    // +0x60
    // The engine's own.
    u32 owner;                  // +0x64 RSK_OWNER_CONTAINER or RSK_OWNER_SOURCE
    u32 magic;                  // +0x68
};
KOR_OFF(RskVariable, name, 0x00);
KOR_OFF(RskVariable, mapped, 0x28);
KOR_OFF(RskVariable, mapped.length, 0x2A);
KOR_OFF(RskVariable, mapped.text, 0x2C);
KOR_OFF(RskVariable, label, 0x50);
KOR_OFF(RskVariable, w54, 0x54);
KOR_OFF(RskVariable, mappable, 0x58);
KOR_OFF(RskVariable, w5C, 0x5C);
KOR_OFF(RskVariable, w60, 0x60);
KOR_SIZE(RskVariable, 0x6C);

enum : u32 { RSK_OWNER_CONTAINER = 1, RSK_OWNER_SOURCE = 2 };

// A table reference of a data source.
struct RskTableRef {
    char* library;  // +0x00 8 characters, blank-padded (no NUL), or 0
    char* member;   // +0x04 NUL-terminated, or 0
};
KOR_SIZE(RskTableRef, 8);

// The 40-byte class-name block of a data source, filled by setname: a
// varstring over the 32 bytes that follow it.
struct RskClassName {
    rsk_varstring name;  // +0x00 capacity 32
    char text[32];       // +0x08 NUL-terminated when shorter than 32
};
KOR_SIZE(RskClassName, 40);

// The catalog descriptor of a container (made on the first save).
struct RskCatDesc {
    u32 kind;            // +0x00 1 counterparty, 2 mitigation
    RSKCON* con;         // +0x04
    i32 saves;           // +0x08 successful saves through rssofis
    u32 magic;           // +0x0C
};
KOR_SIZE(RskCatDesc, 16);

// A counterparty type.
struct CptyType {
    rsk_varstring name;         // +0x00
    u8 b08[0x28 - 0x08];
    RskAction* score;           // +0x28 score action block or 0
    char* description;          // +0x2C NUL-terminated or 0
    rsk_varstring model;        // +0x30
    rsk_varstring model2;       // +0x38
    u8 b40[4];
    shash* variables;           // +0x44 keyed by the variable's name text
    i32 var_count;              // +0x48
    u8 b4C[0x54 - 0x4C];
    CptyType* super;            // +0x54 super type or 0
    u8 b58[0x80 - 0x58];
    RskProps props;             // +0x80 copy of the properties block
    RskEnvironment* env;        // +0xE8
    u8 bEC[4];
    i32 inheritance;            // +0xF0 RSK_INHERIT_*
    // The engine's own.
    RSKCON* con;                // +0xF4
    u32 magic;                  // +0xF8
};
KOR_OFF(CptyType, name, 0x00);
KOR_OFF(CptyType, score, 0x28);
KOR_OFF(CptyType, description, 0x2C);
KOR_OFF(CptyType, model, 0x30);
KOR_OFF(CptyType, model2, 0x38);
KOR_OFF(CptyType, variables, 0x44);
KOR_OFF(CptyType, var_count, 0x48);
KOR_OFF(CptyType, super, 0x54);
KOR_OFF(CptyType, props.modified, 0x8C);
KOR_OFF(CptyType, env, 0xE8);
KOR_OFF(CptyType, inheritance, 0xF0);
KOR_SIZE(CptyType, 0xFC);

// A mitigation type.
struct MitType {
    rsk_varstring name;         // +0x00
    u8 b08[0x28 - 0x08];
    RskAction* mitigate;        // +0x28 mitigate action block or 0
    char* description;          // +0x2C
    shash* variables;           // +0x30
    i32 var_count;              // +0x34
    u8 b38[0x40 - 0x38];
    MitType* super;             // +0x40
    u8 b44[0x6C - 0x44];
    RskProps props;             // +0x6C
    RskEnvironment* env;        // +0xD4
    u8 bD8[4];
    i32 inheritance;            // +0xDC
    // The engine's own.
    RSKCON* con;                // +0xE0
    u32 magic;                  // +0xE4
};
KOR_OFF(MitType, mitigate, 0x28);
KOR_OFF(MitType, description, 0x2C);
KOR_OFF(MitType, variables, 0x30);
KOR_OFF(MitType, var_count, 0x34);
KOR_OFF(MitType, super, 0x40);
KOR_OFF(MitType, props.modified, 0x78);
KOR_OFF(MitType, env, 0xD4);
KOR_OFF(MitType, inheritance, 0xDC);
KOR_SIZE(MitType, 0xE8);

// A counterparty data source.
struct CptyDataSource {
    rsk_varstring name;         // +0x000 its text is the table key
    u8 b008[0x028 - 0x008];
    RskTableRef* table;         // +0x028 first table reference or 0
    RskTableRef* table2;        // +0x02C second table reference or 0
    shash* variables;           // +0x030 keyed by the container variable's name text
    u8 b034[4];
    RskClassName* class_name;   // +0x038 or 0
    rsk_varstring location;     // +0x03C
    u8 b044[0x44C - 0x044];
    i32 var_count;              // +0x44C
    u8 b450[4];
    i32 variables_given;        // +0x454
    char* description;          // +0x458 or 0
    RskProps props;             // +0x45C (modified at +0x468)
    RskEnvironment* env;        // +0x4C4
    u8 b4C8[4];
    i32 inheritance;            // +0x4CC
    // The engine's own.
    RSKCON* con;                // +0x4D0
    u32 magic;                  // +0x4D4
};
KOR_OFF(CptyDataSource, table, 0x028);
KOR_OFF(CptyDataSource, table2, 0x02C);
KOR_OFF(CptyDataSource, variables, 0x030);
KOR_OFF(CptyDataSource, class_name, 0x038);
KOR_OFF(CptyDataSource, location, 0x03C);
KOR_OFF(CptyDataSource, var_count, 0x44C);
KOR_OFF(CptyDataSource, variables_given, 0x454);
KOR_OFF(CptyDataSource, description, 0x458);
KOR_OFF(CptyDataSource, props.modified, 0x468);
KOR_OFF(CptyDataSource, env, 0x4C4);
KOR_OFF(CptyDataSource, inheritance, 0x4CC);
KOR_SIZE(CptyDataSource, 0x4D8);

// A mitigation data source: one table reference.
struct MitDataSource {
    rsk_varstring name;         // +0x000
    u8 b008[0x028 - 0x008];
    RskTableRef* table;         // +0x028
    shash* variables;           // +0x02C
    u8 b030[4];
    RskClassName* class_name;   // +0x034
    rsk_varstring location;     // +0x038
    u8 b040[0x448 - 0x040];
    i32 var_count;              // +0x448
    u8 b44C[4];
    i32 variables_given;        // +0x450
    char* description;          // +0x454
    RskProps props;             // +0x458 (modified at +0x464)
    RskEnvironment* env;        // +0x4C0
    u8 b4C4[4];
    i32 inheritance;            // +0x4C8
    // The engine's own.
    RSKCON* con;                // +0x4CC
    u32 magic;                  // +0x4D0
};
KOR_OFF(MitDataSource, table, 0x028);
KOR_OFF(MitDataSource, variables, 0x02C);
KOR_OFF(MitDataSource, class_name, 0x034);
KOR_OFF(MitDataSource, location, 0x038);
KOR_OFF(MitDataSource, var_count, 0x448);
KOR_OFF(MitDataSource, variables_given, 0x450);
KOR_OFF(MitDataSource, description, 0x454);
KOR_OFF(MitDataSource, props.modified, 0x464);
KOR_OFF(MitDataSource, env, 0x4C0);
KOR_OFF(MitDataSource, inheritance, 0x4C8);
KOR_SIZE(MitDataSource, 0x4D4);

// The counterparty container ("cpty_con").  Tables: case-blind on
// NUL-terminated keys.
struct CptyCon {
    shash* types;           // +0x00 name -> CptyType
    shash* variables;       // +0x04 name -> RskVariable
    shash* defaults;        // +0x08 the default variable set: name -> RskVariable
    shash* data_sources;    // +0x0C name -> CptyDataSource
    shash* source_sets;     // +0x10 set name -> shash (data-source name -> CptyDataSource)
    u8 b14[0x16C - 0x14];
    u32 ds_word;            // +0x16C passed to new_cpty_ds
    RskCatDesc* catdesc;    // +0x170 made on the first save, or 0
    // The engine's own.
    u32 magic;              // +0x174
};
KOR_OFF(CptyCon, types, 0x00);
KOR_OFF(CptyCon, variables, 0x04);
KOR_OFF(CptyCon, defaults, 0x08);
KOR_OFF(CptyCon, data_sources, 0x0C);
KOR_OFF(CptyCon, source_sets, 0x10);
KOR_OFF(CptyCon, ds_word, 0x16C);
KOR_OFF(CptyCon, catdesc, 0x170);
KOR_SIZE(CptyCon, 0x178);

// The mitigation container ("mit_con").
struct MitCon {
    shash* data_sources;    // +0x00
    shash* variables;       // +0x04
    shash* defaults;        // +0x08
    shash* types;           // +0x0C
    shash* source_sets;     // +0x10
    u8 b14[0x60 - 0x14];
    u32 ds_word;            // +0x60 passed to new_mit_ds
    u8 b64[0x7C - 0x64];
    RskCatDesc* catdesc;    // +0x7C
    // The engine's own.
    u32 magic;              // +0x80
};
KOR_OFF(MitCon, data_sources, 0x00);
KOR_OFF(MitCon, variables, 0x04);
KOR_OFF(MitCon, defaults, 0x08);
KOR_OFF(MitCon, types, 0x0C);
KOR_OFF(MitCon, source_sets, 0x10);
KOR_OFF(MitCon, ds_word, 0x60);
KOR_OFF(MitCon, catdesc, 0x7C);
KOR_SIZE(MitCon, 0x84);

// --- transformation methods -------------------------------------------------------

struct MethodRecord;

enum : i32 {
    RSK_METHOD_NAME_MAX = 32,  // a method name, in bytes
    RSK_METHOD_DESC_MAX = 40,  // a method description, in bytes
    RSK_LINE_MAX = 32766,      // a source line, in bytes (its size, length + 1, is 16-bit)
};

// A method's directory entry, an item of the current environment's methods
// chain (RskCatalog +0x54C).  The record is read from the engine's storage
// when first asked for (rssofiq); until then +0x68 is 0.
struct RskMethodEntry {
    u32 w00;
    rsk_varstring name;          // +0x04
    u8 b0C[0x68 - 0x0C];
    MethodRecord* record;        // +0x68 the loaded record, or 0
    // The engine's own.
    const void* stored;          // +0x6C the stored form the record is read from, or 0
    u32 magic;                   // +0x70
};
KOR_OFF(RskMethodEntry, name, 0x04);
KOR_OFF(RskMethodEntry, name.length, 0x06);
KOR_OFF(RskMethodEntry, name.text, 0x08);
KOR_OFF(RskMethodEntry, record, 0x68);
KOR_SIZE(RskMethodEntry, 0x74);

// One source line of a method record: size (length + 1), length, and the
// NUL-terminated text.
struct RskLine {
    i16 size;    // +0x00
    i16 length;  // +0x02
    char* text;  // +0x04
};
KOR_OFF(RskLine, size, 0x00);
KOR_OFF(RskLine, length, 0x02);
KOR_OFF(RskLine, text, 0x04);
KOR_SIZE(RskLine, 8);

// The compiled method's information block, +0x08 of the parser state.  The
// host's compiler information routine cmpinf2 (139/17) answers its items:
// CMPINF_STATEMENTS, the statements read since the parser was (re)started,
// and CMPINF_UNASSIGNED, the names used before any statement assigned them
// that are no variable of the catalog.
struct RskCompileInfo {
    u32 magic;       // +0x00 RSK_MAGIC_CINFO
    i32 statements;  // +0x04 item CMPINF_STATEMENTS
    i32 unassigned;  // +0x08 item CMPINF_UNASSIGNED
};
KOR_OFF(RskCompileInfo, statements, 0x04);
KOR_OFF(RskCompileInfo, unassigned, 0x08);
KOR_SIZE(RskCompileInfo, 12);

enum : i32 { CMPINF_UNASSIGNED = 102, CMPINF_STATEMENTS = 115 };

// The line parser's state (rskitrn).  Its first message carries what the
// parser has to say about the lines it was given; the second, while a
// statement is open, the line that statement began on.
struct RskParserState {
    u8 b000[0x08];
    RskCompileInfo info;         // +0x008
    u8 b014[0x1C0 - 0x014];
    rsk_varstring message;       // +0x1C0 over message_text; length at +0x1C2, text at +0x1C4
    char message_text[0x800];    // +0x1C8
    rsk_varstring message2;      // +0x9C8 over message2_text
    char message2_text[0x100];   // +0x9D0
    // The engine's own.
    RSKCON* con;                 // +0xAD0
    i32 line;                    // +0xAD4 lines counted so far
    u8 open;                     // +0xAD8 a statement is open
    u8 complete;                 // +0xAD9 "endmethod;" ended the method
    u8 failed;                   // +0xADA an error was reported
    u8 started;                  // +0xADB a line was given since the reset
    u32 magic;                   // +0xADC
    i32 open_line;               // +0xAE0 the line the open statement began on
};
KOR_OFF(RskParserState, info, 0x008);
KOR_OFF(RskParserState, message, 0x1C0);
KOR_OFF(RskParserState, message.length, 0x1C2);
KOR_OFF(RskParserState, message.text, 0x1C4);
KOR_OFF(RskParserState, message2, 0x9C8);
KOR_SIZE(RskParserState, 0xAE4);

// The two-word context a caller hands the line parser: word 0 the RSKCON,
// word 1 the state rskitrn made for it.
struct RskParserContext {
    RSKCON* con;             // +0x00
    RskParserState* state;   // +0x04
};
KOR_SIZE(RskParserContext, 8);

// A method, as the engine keeps it.  The text block (text_length + 1
// bytes, one NUL after each line) and the line array (line_count entries
// pointing into it) come from the engine's memory handler with flags
// 0x2000.  Whoever gives a record a new block and array leaves the old
// ones: the engine keeps them and frees them with the method.
struct MethodRecord {
    u8 b00[0x28];
    char kind;                                  // +0x28 kind letter
    u8 b29[3];
    rsk_varstring description;                  // +0x2C capacity 40, over description_text
    char description_text[RSK_METHOD_DESC_MAX]; // +0x34 no room for a NUL
    RskLine* lines;                             // +0x5C
    i32 line_count;                             // +0x60
    char* text;                                 // +0x64 the text block
    i32 text_length;                            // +0x68
    RskParserContext parser;                    // +0x6C
    u8 b74[0x94 - 0x74];
    u8 flag94;                                  // +0x94
    u8 flag95;                                  // +0x95
    u8 b96[2];
    // The engine's own.
    RskMethodEntry* entry;                      // +0x98 the directory entry
    u32 magic;                                  // +0x9C
};
KOR_OFF(MethodRecord, kind, 0x28);
KOR_OFF(MethodRecord, description, 0x2C);
KOR_OFF(MethodRecord, description_text, 0x34);
KOR_OFF(MethodRecord, lines, 0x5C);
KOR_OFF(MethodRecord, line_count, 0x60);
KOR_OFF(MethodRecord, text, 0x64);
KOR_OFF(MethodRecord, text_length, 0x68);
KOR_OFF(MethodRecord, parser, 0x6C);
KOR_OFF(MethodRecord, parser.state, 0x70);
KOR_OFF(MethodRecord, flag94, 0x94);
KOR_OFF(MethodRecord, flag95, 0x95);
KOR_SIZE(MethodRecord, 0xA0);

// Line parser answers (rskptrn).  Above 0: an error at column + 256 x line.
enum : i32 {
    RSK_PARSE_GO_ON = 0,
    RSK_PARSE_OPEN = -1,        // go on: a statement is open
    RSK_PARSE_VALID = -2,       // complete and valid
    RSK_PARSE_ERROR = -3,       // an error, at the position reported before
    RSK_PARSE_INCOMPLETE = -4,  // the text ended with a statement open
};

// --- the control block ---------------------------------------------------------

struct RSKCON {
    u8 b000[0x0C8];
    RskCatalog* current_env;     // +0x0C8 current environment record (instrument catalog)
    u8 b0CC[0x121 - 0x0CC];
    u8 cpty_or_mit_changed;      // +0x121 counterparty or mitigation change
    u8 b122[3];
    u8 classes_changed;          // +0x125
    u8 b126;
    u8 cpty_changed;             // +0x127
    u8 mit_changed;              // +0x128
    u8 b129[0xD90 - 0x129];
    RskEnvironment* base_env;    // +0xD90 base environment record (or 0)
    RskEnvironment* default_env; // +0xD94 default environment record (or 0)
    u8 bD98[0xDAC - 0xD98];
    vm_handler* memory;          // +0xDAC the engine's memory handler
    QJPool* hash_memory;         // +0xDB0 the engine's hash memory (pool of its tables)
    u8 bDB4[0x10B3 - 0xDB4];
    u8 no_class_init;            // +0x10B3 class definitions skip rskclsi when set
    u8 b10B4[0x10E4 - 0x10B4];
    CptyCon* cpty_con;           // +0x10E4 counterparty container (or 0)
    i16 cpty_state;              // +0x10E8 55 = ready
    u8 b10EA[2];
    MitCon* mit_con;             // +0x10EC mitigation container (or 0)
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
KOR_OFF(RSKCON, no_class_init, 0x10B3);
KOR_OFF(RSKCON, cpty_con, 0x10E4);
KOR_OFF(RSKCON, cpty_state, 0x10E8);
KOR_OFF(RSKCON, mit_con, 0x10EC);
KOR_OFF(RSKCON, mit_state, 0x10F0);
KOR_OFF(RSKCON, message_alias, 0x1188);
KOR_SIZE(RSKCON, 0x1190);

enum : i16 { RSK_CONTAINER_READY = 55 };

// rskinit's first word (a): what to build.
enum : u32 {
    RSKINIT_SAMPLE = 0,           // the sample environment (the default)
    RSKINIT_EMPTY = 1,            // environments only: no containers, classes or data sources
    RSKINIT_NO_ENVIRONMENTS = 2,  // nothing at all: no environments and no catalog either
};

// Record magic words (the engine's own check of what it is handed).
enum : u32 {
    RSK_MAGIC_ENV = 0x52454E56u,    // "RENV"
    RSK_MAGIC_ITEM = 0x5249544Du,   // "RITM"
    RSK_MAGIC_CLASS = 0x52434C53u,  // "RCLS"
    RSK_MAGIC_VAR = 0x52564152u,    // "RVAR"
    RSK_MAGIC_CTYPE = 0x52435459u,  // "RCTY"
    RSK_MAGIC_MTYPE = 0x524D5459u,  // "RMTY"
    RSK_MAGIC_CDS = 0x52434453u,    // "RCDS"
    RSK_MAGIC_MDS = 0x524D4453u,    // "RMDS"
    RSK_MAGIC_CCON = 0x52434F4Eu,   // "RCON"
    RSK_MAGIC_MCON = 0x524D434Fu,   // "RMCO"
    RSK_MAGIC_DESC = 0x52445343u,   // "RDSC"
    RSK_MAGIC_MENTRY = 0x524D454Eu, // "RMEN"
    RSK_MAGIC_METHOD = 0x524D5448u, // "RMTH"
    RSK_MAGIC_PARSER = 0x52505253u, // "RPRS"
    RSK_MAGIC_CINFO = 0x43494E46u,  // "CINF"
    RSK_MAGIC_CATVAR = 0x52435652u, // "RCVR"
};
