// The class binding's own records: class data, class object, component
// record and instance data, and the seam to the components' translation
// code.
//
// Each of the five component modules is one class of the host's object
// server with one interface.  The class data record is read by the host, so
// its layout is fixed; it depends only on the number M of interface methods
// (7 for CounterpartyTypes, 6 for the others).
#pragma once

#include "kor/abi.h"
#include "kor/gcb.h"
#include "kor/obx.h"

struct QJLogger;

// The fixed head of every class data record (0x94 bytes).
struct ClassDataHead {
    void* init_class_object;      // +0x00
    void* term_class_object;      // +0x04
    void* term_class_data;        // +0x08
    char tag[4];                  // +0x0C "CLAD"
    u8 clsid[16];                 // +0x10
    vm_handler* free_handler;     // +0x20 filled by the host; TermClassData frees through it
    ObxMonitor* monitor;          // +0x24
    char library[32];             // +0x28 "KORRSKI", no terminator
    i32 library_length;           // +0x48
    char class_name[32];          // +0x4C
    i32 class_name_length;        // +0x6C
    QJLogger** app_methods;       // +0x70 the App method logger array
    QJLogger** perf_methods;      // +0x74 the Perf method logger array
    QJLogger* app;                // +0x78 class App logger
    QJLogger* perf;               // +0x7C class Perf logger
    u32 w80;
    i32 iface_count;              // +0x84 1
    const u8* iid;                // +0x88 the list of IID addresses (one entry)
    void* const* iface_table;     // +0x8C
    u32 w90;                      // +0x90 0
};
KOR_OFF(ClassDataHead, tag, 0x0C);
KOR_OFF(ClassDataHead, clsid, 0x10);
KOR_OFF(ClassDataHead, free_handler, 0x20);
KOR_OFF(ClassDataHead, monitor, 0x24);
KOR_OFF(ClassDataHead, library, 0x28);
KOR_OFF(ClassDataHead, library_length, 0x48);
KOR_OFF(ClassDataHead, class_name, 0x4C);
KOR_OFF(ClassDataHead, class_name_length, 0x6C);
KOR_OFF(ClassDataHead, app_methods, 0x70);
KOR_OFF(ClassDataHead, perf_methods, 0x74);
KOR_OFF(ClassDataHead, app, 0x78);
KOR_OFF(ClassDataHead, perf, 0x7C);
KOR_OFF(ClassDataHead, iface_count, 0x84);
KOR_OFF(ClassDataHead, iid, 0x88);
KOR_OFF(ClassDataHead, iface_table, 0x8C);
KOR_SIZE(ClassDataHead, 0x94);

// Class method table entries.
enum : int {
    CLASS_ADDREF = 0,
    CLASS_RELEASE = 1,
    CLASS_NEW = 2,
    CLASS_DELETE = 3,
    CLASS_DELETE_SELF = 4,
    CLASS_DTOR = 5,
};

// The class data record of a class with M interface methods; N = M + 1
// implementation functions (the methods, then Init).
template <int M>
struct ClassData {
    static constexpr int N = M + 1;
    ClassDataHead head;
    void* impl[N];                // +0x94 implTable
    void* comp_dtor;              // the component destructor
    void* local[N];               // localStubTable
    void* pe[M + 2];              // peStubTable: AddRef, Release, the methods
    u32 unused;
    void* class_methods[6];       // classMethodTable
    void* iface[M + 2];           // ifaceTable: AddRef, Release, the methods
    QJLogger* app_loggers[N];     // App method loggers, then Init
    QJLogger* perf_loggers[N];    // Perf method loggers, then Init
};
KOR_SIZE(ClassData<7>, 380);
KOR_SIZE(ClassData<6>, 356);
KOR_OFF(ClassData<7>, impl, 0x94);
KOR_OFF(ClassData<7>, comp_dtor, 0xB4);
KOR_OFF(ClassData<7>, local, 0xB8);
KOR_OFF(ClassData<7>, pe, 0xD8);
KOR_OFF(ClassData<7>, class_methods, 0x100);
KOR_OFF(ClassData<7>, iface, 0x118);
KOR_OFF(ClassData<7>, app_loggers, 0x13C);
KOR_OFF(ClassData<7>, perf_loggers, 0x15C);
KOR_OFF(ClassData<6>, comp_dtor, 0xB0);
KOR_OFF(ClassData<6>, local, 0xB4);
KOR_OFF(ClassData<6>, pe, 0xD0);
KOR_OFF(ClassData<6>, class_methods, 0xF4);
KOR_OFF(ClassData<6>, iface, 0x10C);
KOR_OFF(ClassData<6>, app_loggers, 0x12C);
KOR_OFF(ClassData<6>, perf_loggers, 0x148);
static_assert(sizeof(ClassData<7>::pe) / sizeof(void*) == 9, "9 marshalling entries");
static_assert(sizeof(ClassData<7>) == 0x94 + 16 * 8 + 8 * 7 + 48, "size rule");
static_assert(sizeof(ClassData<6>) == 0x94 + 16 * 7 + 8 * 6 + 48, "size rule");

// The class object (96 bytes), made by InitClassObject.
struct ClassObject {
    void* const* methods;             // word 0 the class method table in the class data
    char tag[4];                      // word 1 "CLAS"
    u8 clsid[16];                     // words 2 to 5
    u32 w6;                           // word 6: 0
    u32 w7;
    ObxComponentMetadata* meta;       // word 8
    i32 count;                        // word 9 reference count
    void* const* impl;                // word 10
    void* const* local;               // word 11
    void* const* pe;                  // word 12
    i32 iface_count;                  // word 13: 1
    const u8* const* iids;            // word 14
    u32 host_word;                    // word 15
    vm_handler* memory;               // word 16
    ClassDataHead* class_data;        // word 17
    ObxModuleMetadata* module_meta;   // word 18
    u32 w19;
    u32 extra_size;                   // word 20
    void* extra;                      // word 21
    u32 w22[2];
};
KOR_OFF(ClassObject, meta, 8 * 4);
KOR_OFF(ClassObject, count, 9 * 4);
KOR_OFF(ClassObject, local, 11 * 4);
KOR_OFF(ClassObject, iids, 14 * 4);
KOR_OFF(ClassObject, memory, 16 * 4);
KOR_OFF(ClassObject, class_data, 17 * 4);
KOR_OFF(ClassObject, module_meta, 18 * 4);
KOR_OFF(ClassObject, extra, 21 * 4);
KOR_SIZE(ClassObject, 96);

// The per-instance record, filled by Init: the translation handle (for
// Methods the method context) and the context given to Init.
struct InstanceData {
    void* handle;
    void* context;
};
KOR_SIZE(InstanceData, 8);

// The component record of one instance (84 bytes).
struct Comp {
    void* const* impl;            // word 0 implTable
    char tag[4];                  // word 1 "COMP"
    u8 clsid[16];                 // words 2 to 5
    ClassObject* class_object;    // word 6
    ObxPoolHolder* pool_holder;   // word 7
    vm_handler* memory;           // word 8
    u32 w9, w10;
    u32 extra_size;               // word 11
    void* extra;                  // word 12
    CompRef* ref;                 // word 13
    u32 task_lock[6];             // words 14 to 19
    InstanceData* instance;       // word 20
};
KOR_OFF(Comp, class_object, 6 * 4);
KOR_OFF(Comp, pool_holder, 7 * 4);
KOR_OFF(Comp, memory, 8 * 4);
KOR_OFF(Comp, extra_size, 11 * 4);
KOR_OFF(Comp, ref, 13 * 4);
KOR_OFF(Comp, task_lock, 14 * 4);
KOR_OFF(Comp, instance, 20 * 4);
KOR_SIZE(Comp, 84);

// --- the seam to the translation code ---------------------------------------
//
// The binding reaches a component's translation code only through its
// implementation table: Init as (comp, callContext, context) and every
// method as (comp, callContext, its texts..., char** retval), answering 0
// when a reply was made (allocated from the call context and stored in
// *retval) and 1 when none could be made.
typedef i32 (*kor_init_impl)(Comp* comp, CallContext* cc, void* context);
typedef i32 (*kor_method1_impl)(Comp* comp, CallContext* cc, const char* a, char** retval);
typedef i32 (*kor_method2_impl)(Comp* comp, CallContext* cc, const char* a, const char* b,
                                char** retval);
typedef i32 (*kor_method3_impl)(Comp* comp, CallContext* cc, const char* a, const char* b,
                                const char* c, char** retval);
