// The class binding's logic, shared by the five components.
//
// A component is described by a BindInfo record (class name, identifiers,
// methods with their argument names); the template of classbind.h fills
// the class data record with the component's own exported functions, and
// every one of them ends up here.
#pragma once

#include "kor/bind/component.h"
#include "kor/obx.h"

struct QJLogger;

struct BindMethod {
    const char* name;     // "GetCounterpartyTypeNames"
    i32 nargs;            // text arguments before retval (0 for Init)
    const char* args[3];  // argument names, for the trace labels
};

struct BindInfo {
    const char* class_name;   // "CounterpartyTypes"
    i32 M;                    // interface methods
    const u8* clsid;
    const u8* iid;
    const BindMethod* methods;  // M methods in slot order, then Init
    u32 class_data_size;        // 380 or 356
    // Ends the instance's own state before its instance data is freed
    // (Methods only); may be null.
    void (*end_instance)(InstanceData* inst);
    // InitClassObject, TermClassObject, TermClassData: class data words 0 to 2.
    void* const* class_fns;
};

// Where the tables of a class data record with M methods lie (the layout
// of ClassData<M>).
inline void** bind_impl_table(ClassDataHead* cd) { return (void**)((u8*)cd + 0x94); }
inline void** bind_comp_dtor_word(ClassDataHead* cd, i32 M) { return bind_impl_table(cd) + M + 1; }
inline void** bind_local_table(ClassDataHead* cd, i32 M) { return bind_comp_dtor_word(cd, M) + 1; }
inline void** bind_pe_table(ClassDataHead* cd, i32 M) { return bind_local_table(cd, M) + M + 1; }
inline void** bind_class_method_table(ClassDataHead* cd, i32 M) { return bind_pe_table(cd, M) + M + 3; }
inline void** bind_iface_table(ClassDataHead* cd, i32 M) { return bind_class_method_table(cd, M) + 6; }
inline QJLogger** bind_app_loggers(ClassDataHead* cd, i32 M) {
    return (QJLogger**)(bind_iface_table(cd, M) + M + 2);
}
inline QJLogger** bind_perf_loggers(ClassDataHead* cd, i32 M) { return bind_app_loggers(cd, M) + M + 1; }

// --- class level -------------------------------------------------------------
// Fills the names and loggers of a class data record whose function tables
// are already written.
void bind_class_data_init(const BindInfo* bi, ClassDataHead* cd);
u32 bind_entry(const BindInfo* bi, u32 flag, void** io, void (*init)(ClassDataHead* cd));
u32 bind_init_class_object(const BindInfo* bi, ClassDataHead* cd, u32 host_word, ClassObject** out);
i32 bind_load_metadata(const BindInfo* bi, ClassObject* co);
i32 bind_unload_metadata(ObxModuleMetadata* mm);
u32 bind_term_class_object(const BindInfo* bi, ClassObject* co);
u32 bind_term_class_data(const BindInfo* bi, ClassDataHead* cd);
u32 bind_class_add_ref(ClassObject* co, CallContext* cc, i32* count);
u32 bind_class_release(ClassObject* co, CallContext* cc, i32* count);

// --- instances ------------------------------------------------------------------
u32 bind_class_new(const BindInfo* bi, ClassObject* co, CallContext* cc, CompRef** out);
u32 bind_class_delete(const BindInfo* bi, ClassObject* co, CallContext* cc, CompRef* ref);
u32 bind_class_delete_self(const BindInfo* bi, ClassObject* co, CallContext* cc, Comp* comp);
u32 bind_ctor(const BindInfo* bi, Comp* comp, CallContext* cc);
u32 bind_dtor(const BindInfo* bi, Comp* comp, CallContext* cc);
u32 bind_comp_dtor(const BindInfo* bi, Comp* comp, CallContext* cc);

// --- call path --------------------------------------------------------------------
// Local stub k (k = M: Init, with context and without retval).
u32 bind_local_call(const BindInfo* bi, i32 k, CompRef* ref, CallContext* cc,
                    const char* const* args, char** retval, void* context);
// Interface operation of slot k + 2.
u32 bind_iface_call(const BindInfo* bi, i32 k, ObxInterfaceRecord* rec, CallContext* cc,
                    const char* const* args, char** retval);
u32 bind_iface_add_ref(ObxInterfaceRecord* rec, CallContext* cc, i32* count);
u32 bind_iface_release(ObxInterfaceRecord* rec, CallContext* cc, i32* count);
// Marshalling stub of method k.
void bind_pe_call(const BindInfo* bi, i32 k, ObxCallRequest* rq, CallContext* cc);
void bind_pe_add_ref(ObxCallRequest* rq);
void bind_pe_release(ObxCallRequest* rq, CallContext* cc);

// The call lock of a component reference: the answer of the take (0 or
// 0x3010 when held), and its release.
u32 bind_lock_take(CompRef* ref);
void bind_lock_release(CompRef* ref);

// --- tracing ------------------------------------------------------------------------
bool bind_level_on(QJLogger* l, u32 level);

extern "C" {
// The object-service context of a component outside a call.
KOR_LOCAL u32 woiContextInitializeHVX(CallContext* context, u32 size, const ObxContextOptions* options);
KOR_LOCAL u32 woiContextInitializeQJ(CallContext* context, u32 size, void* const* options);
KOR_LOCAL void voiTraceHVXMonitor(ObxMonitor* monitor, const u32* format, ...);
KOR_LOCAL void voiTraceHVXJnl(QJJnl* journal, const u32* format, ...);
KOR_LOCAL void voiTraceHVXCtxt(CallContext* context, const u32* format, ...);
KOR_LOCAL void voiTraceQJCtxt(CallContext* context, const u32* format, ...);

}

// The identifiers every component module carries (exported data).
KOR_EXPORT const u8 RSK_V1M0_CLSID[16];
KOR_EXPORT const u8 RSKP_V1M0_CLSID[16];
KOR_EXPORT const u8 RSK_MOD_METADATA_CLSID[16];
KOR_EXPORT const u8 CPTY_V1M0_CLSID[16];
KOR_EXPORT const u8 PDS_V1M0_CLSID[16];
KOR_EXPORT const u8 ITP_V1M0_CLSID[16];
KOR_EXPORT const u8 RKMT_V1M0_CLSID[16];
KOR_EXPORT const u8 TRN_V1M0_CLSID[16];
KOR_EXPORT const u8 CPTYP_V1M0_CLSID[16];
KOR_EXPORT const u8 PDSP_V1M0_CLSID[16];
KOR_EXPORT const u8 ITPP_V1M0_CLSID[16];
KOR_EXPORT const u8 RKMTP_V1M0_CLSID[16];
KOR_EXPORT const u8 TRNP_V1M0_CLSID[16];

// 16-byte identifier in GUID byte order: the first three fields
// little-endian, the last eight bytes as written.
#define KOR_GUID(l, w1, w2, b0, b1, b2, b3, b4, b5, b6, b7)                                  \
    {(u8)((l) & 0xFF), (u8)(((l) >> 8) & 0xFF), (u8)(((l) >> 16) & 0xFF), (u8)(((l) >> 24) & 0xFF), \
     (u8)((w1) & 0xFF), (u8)(((w1) >> 8) & 0xFF), (u8)((w2) & 0xFF), (u8)(((w2) >> 8) & 0xFF),   \
     b0, b1, b2, b3, b4, b5, b6, b7}
