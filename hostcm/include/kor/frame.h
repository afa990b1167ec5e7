// The module frame: what every deliverable carries identically.
//
// The host loads a module by name and calls mcn_main(gcb, pidb); mcn_main
// keeps both words and the kernel handle in the global anchors and answers
// the image information record vi_mcn.  Through vi_mcn the host finds the
// list mcn_pcns of module records, and through the module record the
// module's own entry function.
#pragma once

#include "kor/abi.h"
#include "kor/gcb.h"
#include "kor/kernel.h"

extern "C" {
// Written once by mcn_main, read-only afterwards.
KOR_LOCAL extern Gcb* v_global_gcb_anchor;
KOR_LOCAL extern void* v_global_pidb_anchor;
KOR_LOCAL extern QJHandle* Exported_QJHandle;
}

typedef u32 (*mcn_entry_fn)(u32 flag, void** io);

// Module record, read by the host (44 bytes).
struct ModuleRecord {
    u32 w00;            // 0xFFFF0000
    u32 w04;            // 0x400
    u32 w08;            // 0x400
    char name[8];       // lower case, blank-padded, no terminator
    u32 w14;            // 0
    mcn_entry_fn entry; // +0x18
    u32 kind;           // +0x1C 4 in the matrix list module, 1 in every other
    u32 build;          // +0x20 the same in all nine modules
    u32 module_word;    // +0x24 differs from module to module
    u32 w28;            // 15
};
KOR_OFF(ModuleRecord, name, 0x0C);
KOR_OFF(ModuleRecord, entry, 0x18);
KOR_OFF(ModuleRecord, kind, 0x1C);
KOR_OFF(ModuleRecord, build, 0x20);
KOR_OFF(ModuleRecord, module_word, 0x24);
KOR_OFF(ModuleRecord, w28, 0x28);
KOR_SIZE(ModuleRecord, 44);

// Image information record (96 bytes), answered by mcn_main.
struct ImageInfo {
    char text[24];            // "KOR_Image_Information=" and two zero bytes
    u32 magic;                // +0x18 0xB0BDEBED
    u32 eight;                // +0x1C 8
    char release[6];          // +0x20 product release, zero-padded
    char build_id[20];        // +0x26 release and build level, zero-padded
    char build_date[26];      // +0x3A "Mmm dd yyyy", zero-padded
    const ModuleRecord* const* pcns;  // +0x54 the module-record list
    const char* notice;       // +0x58 maker's notice
    char tail[4];             // +0x5C "001" and a zero byte
};
KOR_OFF(ImageInfo, magic, 0x18);
KOR_OFF(ImageInfo, eight, 0x1C);
KOR_OFF(ImageInfo, release, 0x20);
KOR_OFF(ImageInfo, build_id, 0x26);
KOR_OFF(ImageInfo, build_date, 0x3A);
KOR_OFF(ImageInfo, pcns, 0x54);
KOR_OFF(ImageInfo, notice, 0x58);
KOR_OFF(ImageInfo, tail, 0x5C);
KOR_SIZE(ImageInfo, 96);

enum : u32 {
    KOR_IMAGE_MAGIC = 0xB0BDEBEDu,
    KOR_BUILD_NUMBER = 0x0001000Au,
};

extern "C" {
KOR_EXPORT const ImageInfo* mcn_main(Gcb* gcb, void* pidb);
KOR_LOCAL void himodcn();
KOR_LOCAL extern const ImageInfo vi_mcn;
// Module-record list: the module's one record, then 0.  Defined by the
// deliverable with KOR_MODULE.
KOR_LOCAL extern const ModuleRecord* const mcn_pcns[2];

// Allocate and free through a host memory handler; failure (0) passes through.
KOR_LOCAL void* vmalcp_handler(vm_handler* h, u32 size, u32 flags);
KOR_LOCAL void* vmalloc_handler(vm_handler* h, u32 size, u32 flags);
KOR_LOCAL int vmfree_handler(vm_handler* h, void* block, u32 size, u32 flags);
}

// The nine modules: record name, name field, kind word and module word.
//   KOR_MODULE_LIST(X) X(RECORD, "name    ", kind, word)
#define KOR_MODULE_LIST(X)                          \
    X(KORMXOPS, "kormxops", 4, 0x4B4D5801u)         \
    X(KORSEGW, "korsegw ", 1, 0x4B534701u)          \
    X(KORPRTY, "korprty ", 1, 0x4B505401u)          \
    X(KORSRC, "korsrc  ", 1, 0x4B535201u)           \
    X(KORINS, "korins  ", 1, 0x4B494E01u)           \
    X(KORCURVE, "korcurve", 1, 0x4B435601u)         \
    X(KORMITG, "kormitg ", 1, 0x4B4D4701u)          \
    X(KORMTH, "kormth  ", 1, 0x4B4D5401u)           \
    X(KORBASIS, "korbasis", 1, 0x4B424101u)

#define KOR_MODREC_NAME_(rec, name, kind, word) static_assert(sizeof(name) == 9, "module name is 8 characters");
KOR_MODULE_LIST(KOR_MODREC_NAME_)
#undef KOR_MODREC_NAME_

#define KOR_MODREC_KIND_(rec, name, kind, word) constexpr u32 kor_kind_##rec = kind; constexpr u32 kor_word_##rec = word; constexpr const char kor_name_##rec[9] = name;
KOR_MODULE_LIST(KOR_MODREC_KIND_)
#undef KOR_MODREC_KIND_

// Defines the deliverable's module record pcn_<REC> and mcn_pcns.
// Use once per deliverable:  KOR_MODULE(KORSEGW, korsegw)
#define KOR_MODULE(REC, entryfn) KOR_MODULE_(REC, entryfn)
#define KOR_MODULE_(REC, entryfn)                                                      \
    extern "C" u32 entryfn(u32 flag, void** io);                                      \
    extern "C" KOR_LOCAL const ModuleRecord pcn_##REC;                                 \
    extern "C" const ModuleRecord pcn_##REC = {                                        \
        0xFFFF0000u, 0x400, 0x400,                                                     \
        {kor_name_##REC[0], kor_name_##REC[1], kor_name_##REC[2], kor_name_##REC[3],   \
         kor_name_##REC[4], kor_name_##REC[5], kor_name_##REC[6], kor_name_##REC[7]},  \
        0, entryfn, kor_kind_##REC, KOR_BUILD_NUMBER, kor_word_##REC, 15};            \
    extern "C" const ModuleRecord* const mcn_pcns[2] = {&pcn_##REC, nullptr};
