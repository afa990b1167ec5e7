// The class-binding template.
//
//   KOR_BIND_COMPONENT(p, P, Class, LIST, entry)
//
// stamps out, for the component with prefix p (upper case P), class name
// Class and method table LIST (kor/bind/methods.h), every exported function
// the host's object server reaches through the class data record:
//
//   pV1m0ClassInitClassObject, ...TermClassObject, ...TermClassData,
//   pV1m0ClassAddRef, ...Release, ...New, ...Delete, ...DeleteSelf, ...Dtor,
//   pV1m0Comp__dtor,
//   pV1m0Comp__pV1m0IfaceOBXAddRef, ...Release, pV1m0Comp__pV1m0IfaceOBX<Method>,
//   pV1m0CompLocalStub<Method>, pV1m0CompLocalStubInit,
//   pV1m0CompPEStubAddRef, ...Release, pV1m0CompPEStub<Method>,
//
// the internal pV1m0ClassClassDataInit, ...LoadMetadata, ...UnloadMetadata,
// pV1m0ctor and pV1m0dtor, the class data tables, the component's BindInfo
// and the module's entry function `entry`.  Every function forwards to the
// shared logic of bindcore.h.
#pragma once

#include <stddef.h>
#include <string.h>

#include "bindcore.h"
#include "kor/bind/methods.h"
#include "kor/frame.h"

// Fills the function tables of a class data record with M methods, then its
// names and loggers.
template <int M>
void bind_fill_class_data(const BindInfo* bi, ClassDataHead* head, void* const* impl, void* comp_dtor,
                          void* const* local, void* const* pe, void* const* class_methods,
                          void* const* iface) {
    // head must be the start of a full ClassData<M> record, because the cast below is unchecked
    // and the loops write far beyond the ClassDataHead part. The source tables need matching
    // lengths: M + 1 entries for impl and local, M + 2 for pe and iface, 6 for class_methods.
    typedef ClassData<M> CD;
    // These asserts tie the struct to the offset arithmetic of bindcore.h, which reaches the same
    // tables without knowing M at compile time. The factor 4 is the pointer size, so a build with
    // 8-byte pointers stops here. For M = 7 the destructor word lies at 0x94 + 32 = 0xB4.
    static_assert(offsetof(CD, comp_dtor) == 0x94 + 4 * (M + 1), "dtor after implTable");
    // The sum covers impl and local (M + 1 words each), the destructor word, pe (M + 2 words) and
    // one further word before the class methods. For M = 7 that is 148 + 64 + 4 + 36 + 4 = 256, or
    // 0x100. bind_class_method_table steps over the same extra word with its M + 3.
    static_assert(offsetof(CD, class_methods) == 0x94 + 4 * (M + 1) * 2 + 4 + 4 * (M + 2) + 4,
                  "classMethodTable");
    // The performance loggers must end the record with no padding after them. With M + 1 words
    // there, the size is 148 + 4 * (6M + 16): 380 for M = 7 and 356 for M = 6, the two sizes named
    // in BindInfo. The null pointer is only an operand of sizeof and is not dereferenced.
    static_assert(offsetof(CD, perf_loggers) + sizeof(((CD*)0)->perf_loggers) == sizeof(CD), "end");
    CD* cd = (CD*)head;
    // Slots 0 to M - 1 are the methods in list order and slot M is Init. The local table below
    // uses the same numbering, so one index k selects matching entries in both.
    for (int i = 0; i < M + 1; ++i) cd->impl[i] = impl[i];
    cd->comp_dtor = comp_dtor;
    for (int i = 0; i < M + 1; ++i) cd->local[i] = local[i];
    // AddRef and Release come first here, so method k sits at k + 2, and Init has no entry. The
    // word that follows this table in the record is not written by these loops.
    for (int i = 0; i < M + 2; ++i) cd->pe[i] = pe[i];
    // The six entries have a fixed order that does not depend on M: AddRef, Release, New, Delete,
    // DeleteSelf, Dtor.
    for (int i = 0; i < 6; ++i) cd->class_methods[i] = class_methods[i];
    for (int i = 0; i < M + 2; ++i) cd->iface[i] = iface[i];
    // This has to stay last, since bind_class_data_init expects the function tables to be written
    // already. Class data words 0 to 2 are not set in this function; their functions travel in
    // bi->class_fns.
    bind_class_data_init(bi, head);
}

// Yields one enumerator per method. They count from 0 in list order, and the p##_M placed after
// them therefore equals the number of methods: a list of A and B gives k_A = 0, k_B = 1 and M = 2.
// Reordering a list renumbers the slots of every table built from it.
#define KOR_BIND_K_(p, name, args) p##_k_##name,
// args is a parenthesised list, so writing it after KOR_BIND_NARGS or KOR_BIND_NAMES invokes that
// macro on the arguments. BindMethod holds three names: a shorter list leaves null pointers at the
// end, and a longer one does not compile.
#define KOR_BIND_METHOD_(p, name, args) {#name, KOR_BIND_NARGS args, {KOR_BIND_NAMES args}},
// The implementation is linked in from a separate unit, such as impl_placeholder.cpp. The cast to
// void* drops the signature, so a wrong parameter list is not caught here, and whoever calls
// through the table must cast back to the exact type. The trailing comma lets Init follow as the
// last entry.
#define KOR_BIND_IMPL_(p, name, args) (void*)&p##Comp##name##_impl,
#define KOR_BIND_LOCAL_(p, name, args) (void*)&p##V1m0CompLocalStub##name,
// Used for a table that already begins with AddRef and Release, which puts method k at index k +
// 2, unlike the local table, where it is at k.
#define KOR_BIND_PE_(p, name, args) (void*)&p##V1m0CompPEStub##name,
#define KOR_BIND_IFACE_(p, name, args) (void*)&p##V1m0Comp__##p##V1m0IfaceOBX##name,

// Declares the three exported functions of one method before the tables take their addresses. The
// definitions in KOR_BIND_DEF_ do not repeat KOR_EXPORT, so these declarations must come first and
// their parameter lists must stay identical to the definitions.
#define KOR_BIND_PROTO_(p, name, args)                                                             \
    KOR_EXPORT u32 p##V1m0Comp__##p##V1m0IfaceOBX##name(ObxInterfaceRecord* rec, CallContext* cc, \
                                                        KOR_BIND_PARAMS args, char** retval);     \
    KOR_EXPORT u32 p##V1m0CompLocalStub##name(CompRef* ref, CallContext* cc, KOR_BIND_PARAMS args, \
                                             char** retval);                                      \
    KOR_EXPORT void p##V1m0CompPEStub##name(ObxCallRequest* rq, CallContext* cc);

// Defines the three ways into one method. The interface and local forms gather the text arguments,
// in declared order, into an array on the stack; it is valid only during the call and carries no
// length, so the count has to come from the nargs of methods[k]. Both go straight to their own
// shared routine, and neither calls the other. The local form passes a null context because only
// Init takes one. The marshalling form passes on just the request and the call context.
#define KOR_BIND_DEF_(p, name, args)                                                               \
    u32 p##V1m0Comp__##p##V1m0IfaceOBX##name(ObxInterfaceRecord* rec, CallContext* cc,            \
                                             KOR_BIND_PARAMS args, char** retval) {               \
        const char* const a_[] = {KOR_BIND_UNPAREN args};                                          \
        return bind_iface_call(&p##_info, p##_k_##name, rec, cc, a_, retval);                      \
    }                                                                                              \
    u32 p##V1m0CompLocalStub##name(CompRef* ref, CallContext* cc, KOR_BIND_PARAMS args,           \
                                  char** retval) {                                                 \
        const char* const a_[] = {KOR_BIND_UNPAREN args};                                          \
        return bind_local_call(&p##_info, p##_k_##name, ref, cc, a_, retval, nullptr);             \
    }                                                                                              \
    void p##V1m0CompPEStub##name(ObxCallRequest* rq, CallContext* cc) {                            \
        bind_pe_call(&p##_info, p##_k_##name, rq, cc);                                             \
    }

// Use once per component at namespace scope, after P##_V1M0_IID is defined. The order inside
// matters: the enum gives M, the prototypes let the tables take addresses, and the tables must
// precede the definitions that use p##_info. The entry function gives bind_entry the ClassDataInit
// function, which copies the tables into a record. Init is the extra item M: it is in the method,
// impl and local tables but not in pe or iface, and its stub passes null for arguments and retval.
// ClassDtor does nothing and answers 0.
#define KOR_BIND_COMPONENT(p, P, Class, LIST, entry, end_instance)                                 \
    enum : int { LIST(KOR_BIND_K_, p) p##_M };                                                     \
    KOR_EXPORT u32 p##V1m0ClassInitClassObject(ClassDataHead* cd, u32 host_word, ClassObject** out); \
    KOR_EXPORT u32 p##V1m0ClassTermClassObject(ClassObject* co);                                   \
    KOR_EXPORT u32 p##V1m0ClassTermClassData(ClassDataHead* cd);                                   \
    KOR_EXPORT u32 p##V1m0ClassAddRef(ClassObject* co, CallContext* cc, i32* count);               \
    KOR_EXPORT u32 p##V1m0ClassRelease(ClassObject* co, CallContext* cc, i32* count);              \
    KOR_EXPORT u32 p##V1m0ClassNew(ClassObject* co, CallContext* cc, CompRef** out);               \
    KOR_EXPORT u32 p##V1m0ClassDelete(ClassObject* co, CallContext* cc, CompRef* ref);             \
    KOR_EXPORT u32 p##V1m0ClassDeleteSelf(ClassObject* co, CallContext* cc, Comp* comp);           \
    KOR_EXPORT u32 p##V1m0ClassDtor(void);                                                         \
    KOR_EXPORT u32 p##V1m0Comp__dtor(Comp* comp, CallContext* cc);                                 \
    KOR_EXPORT u32 p##V1m0Comp__##p##V1m0IfaceOBXAddRef(ObxInterfaceRecord* rec, CallContext* cc,  \
                                                        i32* count);                               \
    KOR_EXPORT u32 p##V1m0Comp__##p##V1m0IfaceOBXRelease(ObxInterfaceRecord* rec, CallContext* cc, \
                                                         i32* count);                              \
    KOR_EXPORT u32 p##V1m0CompLocalStubInit(CompRef* ref, CallContext* cc, void* context);         \
    KOR_EXPORT void p##V1m0CompPEStubAddRef(ObxCallRequest* rq);                                   \
    KOR_EXPORT void p##V1m0CompPEStubRelease(ObxCallRequest* rq, CallContext* cc);                 \
    LIST(KOR_BIND_PROTO_, p)                                                                       \
    extern "C" KOR_LOCAL void p##V1m0ClassClassDataInit(ClassDataHead* cd);                        \
    extern "C" KOR_LOCAL i32 p##V1m0ClassLoadMetadata(ClassObject* co);                            \
    extern "C" KOR_LOCAL i32 p##V1m0ClassUnloadMetadata(ObxModuleMetadata* mm);                    \
    extern "C" KOR_LOCAL u32 p##V1m0ctor(Comp* comp, CallContext* cc);                             \
    extern "C" KOR_LOCAL u32 p##V1m0dtor(Comp* comp, CallContext* cc);                             \
    KOR_EXPORT const char* const p##Iface_typeManagement = #Class;                                 \
    namespace {                                                                                    \
    const BindMethod p##_methods[] = {LIST(KOR_BIND_METHOD_, p){"Init", 0, {0, 0, 0}}};            \
    void* const p##_class_fns[] = {(void*)&p##V1m0ClassInitClassObject,                            \
                                   (void*)&p##V1m0ClassTermClassObject,                            \
                                   (void*)&p##V1m0ClassTermClassData};                             \
    const BindInfo p##_info = {#Class,          p##_M,         P##_V1M0_CLSID,                     \
                               P##_V1M0_IID,    p##_methods,   (u32)sizeof(ClassData<p##_M>),      \
                               end_instance,    p##_class_fns};                                    \
    void* const p##_impl[] = {LIST(KOR_BIND_IMPL_, p)(void*) & p##CompInit_impl};                  \
    void* const p##_local[] = {LIST(KOR_BIND_LOCAL_, p)(void*) & p##V1m0CompLocalStubInit};        \
    void* const p##_pe[] = {(void*)&p##V1m0CompPEStubAddRef, (void*)&p##V1m0CompPEStubRelease,     \
                            LIST(KOR_BIND_PE_, p)};                                                \
    void* const p##_iface[] = {(void*)&p##V1m0Comp__##p##V1m0IfaceOBXAddRef,                       \
                               (void*)&p##V1m0Comp__##p##V1m0IfaceOBXRelease,                      \
                               LIST(KOR_BIND_IFACE_, p)};                                          \
    void* const p##_class_methods[] = {(void*)&p##V1m0ClassAddRef,    (void*)&p##V1m0ClassRelease, \
                                       (void*)&p##V1m0ClassNew,       (void*)&p##V1m0ClassDelete,  \
                                       (void*)&p##V1m0ClassDeleteSelf, (void*)&p##V1m0ClassDtor};  \
    static_assert(sizeof(p##_impl) / sizeof(void*) == p##_M + 1, "implTable");                     \
    static_assert(sizeof(p##_pe) / sizeof(void*) == p##_M + 2, "peStubTable");                     \
    }                                                                                              \
    void p##V1m0ClassClassDataInit(ClassDataHead* cd) {                                            \
        bind_fill_class_data<p##_M>(&p##_info, cd, p##_impl, (void*)&p##V1m0Comp__dtor, p##_local,  \
                                    p##_pe, p##_class_methods, p##_iface);                         \
    }                                                                                              \
    i32 p##V1m0ClassLoadMetadata(ClassObject* co) { return bind_load_metadata(&p##_info, co); }    \
    i32 p##V1m0ClassUnloadMetadata(ObxModuleMetadata* mm) { return bind_unload_metadata(mm); }     \
    u32 p##V1m0ctor(Comp* comp, CallContext* cc) { return bind_ctor(&p##_info, comp, cc); }        \
    u32 p##V1m0dtor(Comp* comp, CallContext* cc) { return bind_dtor(&p##_info, comp, cc); }        \
    u32 p##V1m0ClassInitClassObject(ClassDataHead* cd, u32 host_word, ClassObject** out) {         \
        return bind_init_class_object(&p##_info, cd, host_word, out);                              \
    }                                                                                              \
    u32 p##V1m0ClassTermClassObject(ClassObject* co) { return bind_term_class_object(&p##_info, co); } \
    u32 p##V1m0ClassTermClassData(ClassDataHead* cd) { return bind_term_class_data(&p##_info, cd); } \
    u32 p##V1m0ClassAddRef(ClassObject* co, CallContext* cc, i32* count) {                         \
        return bind_class_add_ref(co, cc, count);                                                  \
    }                                                                                              \
    u32 p##V1m0ClassRelease(ClassObject* co, CallContext* cc, i32* count) {                        \
        return bind_class_release(co, cc, count);                                                  \
    }                                                                                              \
    u32 p##V1m0ClassNew(ClassObject* co, CallContext* cc, CompRef** out) {                         \
        return bind_class_new(&p##_info, co, cc, out);                                             \
    }                                                                                              \
    u32 p##V1m0ClassDelete(ClassObject* co, CallContext* cc, CompRef* ref) {                       \
        return bind_class_delete(&p##_info, co, cc, ref);                                          \
    }                                                                                              \
    u32 p##V1m0ClassDeleteSelf(ClassObject* co, CallContext* cc, Comp* comp) {                     \
        return bind_class_delete_self(&p##_info, co, cc, comp);                                    \
    }                                                                                              \
    u32 p##V1m0ClassDtor(void) { return 0; }                                                       \
    u32 p##V1m0Comp__dtor(Comp* comp, CallContext* cc) { return bind_comp_dtor(&p##_info, comp, cc); } \
    u32 p##V1m0Comp__##p##V1m0IfaceOBXAddRef(ObxInterfaceRecord* rec, CallContext* cc, i32* count) { \
        return bind_iface_add_ref(rec, cc, count);                                                 \
    }                                                                                              \
    u32 p##V1m0Comp__##p##V1m0IfaceOBXRelease(ObxInterfaceRecord* rec, CallContext* cc, i32* count) { \
        return bind_iface_release(rec, cc, count);                                                 \
    }                                                                                              \
    u32 p##V1m0CompLocalStubInit(CompRef* ref, CallContext* cc, void* context) {                   \
        return bind_local_call(&p##_info, p##_M, ref, cc, nullptr, nullptr, context);              \
    }                                                                                              \
    void p##V1m0CompPEStubAddRef(ObxCallRequest* rq) { bind_pe_add_ref(rq); }                      \
    void p##V1m0CompPEStubRelease(ObxCallRequest* rq, CallContext* cc) { bind_pe_release(rq, cc); } \
    LIST(KOR_BIND_DEF_, p)                                                                         \
    extern "C" u32 entry(u32 flag, void** io) {                                                    \
        return bind_entry(&p##_info, flag, io, &p##V1m0ClassClassDataInit);                        \
    }
