// The five components' interface methods, in slot order, as X-macro
// tables, and the implementation functions they call.
//
//   KOR_<P>_METHODS(X, p) expands X(p, Method, (argument names)) per method.
//
// Every argument is a zero-terminated text; every method ends with the
// reply pointer retval.  The implementation of method Method of component p
// is p##Comp##Method##_impl, and p##CompInit_impl is Init's.
#pragma once

#include "kor/bind/component.h"

// --- argument lists -----------------------------------------------------------

#define KOR_BIND_CAT_(a, b) a##b
#define KOR_BIND_CAT(a, b) KOR_BIND_CAT_(a, b)
#define KOR_BIND_NARGS_(a, b, c, n, ...) n
#define KOR_BIND_NARGS(...) KOR_BIND_NARGS_(__VA_ARGS__, 3, 2, 1, 0)
#define KOR_BIND_UNPAREN(...) __VA_ARGS__

// (a, b) -> const char* a, const char* b
#define KOR_BIND_PARAMS(...) KOR_BIND_CAT(KOR_BIND_PARAMS_, KOR_BIND_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define KOR_BIND_PARAMS_1(a) const char* a
#define KOR_BIND_PARAMS_2(a, b) const char* a, const char* b
#define KOR_BIND_PARAMS_3(a, b, c) const char* a, const char* b, const char* c

// (a, b) -> "a", "b"
#define KOR_BIND_NAMES(...) KOR_BIND_CAT(KOR_BIND_NAMES_, KOR_BIND_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define KOR_BIND_NAMES_1(a) #a
#define KOR_BIND_NAMES_2(a, b) #a, #b
#define KOR_BIND_NAMES_3(a, b, c) #a, #b, #c

// --- the tables -------------------------------------------------------------------

#define KOR_CPTY_METHODS(X, p)                                   \
    X(p, GetCounterpartyTypeCount, (env_identifier))             \
    X(p, GetCounterpartyTypeNames, (env_identifier, inputXML))   \
    X(p, GetCounterpartyTypeDefaults, (env_identifier))          \
    X(p, GetCounterpartyTypeAttributes, (env_identifier, name))  \
    X(p, SetCounterpartyTypeAttributes, (env_identifier, inputXML)) \
    X(p, DeleteCounterpartyTypeAttributes, (env_identifier, name)) \
    X(p, GetRPXScoringModelNames, (env_identifier))

#define KOR_PDS_METHODS(X, p)                                              \
    X(p, GetPortfolioDataSourceCount, (env_identifier, type))              \
    X(p, GetPortfolioDataSourceNames, (env_identifier, type, inputXML))    \
    X(p, GetPortfolioDataSourceDefaults, (type, env_identifier))           \
    X(p, GetPortfolioDataSourceAttributes, (env_identifier, type, name))   \
    X(p, SetPortfolioDataSourceAttributes, (env_identifier, type, inputXML)) \
    X(p, DeletePortfolioDataSourceAttributes, (env_identifier, type, name))

#define KOR_ITP_METHODS(X, p)                                    \
    X(p, GetInstrumentTypeCount, (env_identifier))               \
    X(p, GetInstrumentTypeNames, (env_identifier, inputXML))     \
    X(p, GetInstrumentTypeDefaults, (env_identifier))            \
    X(p, GetInstrumentTypeAttributes, (env_identifier, name))    \
    X(p, SetInstrumentTypeAttributes, (env_identifier, inputXML)) \
    X(p, DeleteInstrumentTypeAttributes, (env_identifier, name))

#define KOR_RKMT_METHODS(X, p)                                   \
    X(p, GetMitigationTypeCount, (env_identifier))               \
    X(p, GetMitigationTypeNames, (env_identifier, inputXML))     \
    X(p, GetMitigationTypeDefaults, (env_identifier))            \
    X(p, GetMitigationTypeAttributes, (env_identifier, name))    \
    X(p, SetMitigationTypeAttributes, (env_identifier, inputXML)) \
    X(p, DeleteMitigationTypeAttributes, (env_identifier, name))

#define KOR_TRN_METHODS(X, p)                          \
    X(p, GetEntry, (MethodName))                       \
    X(p, DeleteEntry, (MethodName))                    \
    X(p, NewEntry, (MethodName, Kind, Description))    \
    X(p, CheckEntry, (xmlEntry))                       \
    X(p, SaveEntry, (xmlEntry))                        \
    X(p, CheckMethodVGL, (Environment, xmlEntry))

// --- the implementation functions ---------------------------------------------------

#define KOR_BIND_IMPL_DECL_(p, name, args) \
    extern "C" KOR_LOCAL i32 p##Comp##name##_impl(Comp* comp, CallContext* cc, KOR_BIND_PARAMS args, char** retval);
#define KOR_BIND_DECLARE_IMPLS(p, LIST) \
    LIST(KOR_BIND_IMPL_DECL_, p)        \
    extern "C" KOR_LOCAL i32 p##CompInit_impl(Comp* comp, CallContext* cc, void* context);

KOR_BIND_DECLARE_IMPLS(cpty, KOR_CPTY_METHODS)
KOR_BIND_DECLARE_IMPLS(pds, KOR_PDS_METHODS)
KOR_BIND_DECLARE_IMPLS(itp, KOR_ITP_METHODS)
KOR_BIND_DECLARE_IMPLS(rkmt, KOR_RKMT_METHODS)
KOR_BIND_DECLARE_IMPLS(trn, KOR_TRN_METHODS)

// Ends a Methods instance's method context before its instance data is
// freed; null is passed over.
extern "C" KOR_LOCAL void trnobx_term(void* method_context);
