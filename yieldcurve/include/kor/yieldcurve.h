// The yield-curve class korcurve: the object that holds a set of yield
// curves read from a data set or a bond list, the class methods the
// component language calls, the displays, and the typed list-access
// helpers of class methods.
//
// Every language object of the class owns one YieldCurveObject, hung on the
// object through its YieldCurveInstance.  Whatever was read is published as
// the object's attribute list (YieldCurveAttributeList), which the
// yield-curve display reads and may edit:
//   "BONDS"    one BondEntry per curve that has points: a sublist named like
//              the curve holding "COORDS" (CurvePoint sublists of LOGMATUR,
//              YIELD, MATURITY), "ATTR" (LABEL, XLABEL, YLABEL, COLOR,
//              VISIBILE, PICKED, EDITED, CURVEID) and "XFORM" (TYPE);
//   "VARLIST"  one CurveVariableEntry per curve: the names and labels of its
//              variables;
//   then, after a data-set read, "LIBNAME", "MEMNAME", "LABEL", "DSLABEL",
//   and a "LABEL" appended by every bond-list read.
// All containers are host lists made in the list context the methods pass
// in; all memory comes from the gcb memory handler.
#pragma once

#include "kor/abi.h"
#include "kor/gcb.h"
#include "kor/varstring.h"
#include "kor/vlist.h"

// Answers of the object's operations.
enum : i32 {
    YC_OK = 0,
    YC_EMPTY = -1,      // the bond list has no items (or none was given)
    YC_BADDATA = -998,  // the data set or a name cannot be used
    YC_NOMEM = -999,    // a host list or memory operation failed
};

enum : i32 {
    YC_LABEL_MAX = 256,  // a label record's characters
    YC_NAME_MAX = 32,    // a variable name's field
    YC_COLORS = 9,
    YC_COLOR_WIDTH = 8,
    YC_MAX_BOND_ITEMS = 999,  // a bond-list read reads at most these items
};

// The object.  The four arrays are replaced by each data-set read and
// freed with the object; the curve of a data-set read at position k (from
// 0) holds its observation o at k * observations + o.
struct YieldCurveObject {
    i32* variable_numbers;                 // the bound variables, 2 slots a curve
    HostVariableRecord* variable_records;  // copies of their host records
    double* maturities;
    double* yields;
    i32 observations;
    i32 curves;        // curves of the last read
    i32 bond_list;     // id of the caller's bond list of the last bond-list read (not owned), 0 for none
    VLIST* attributes; // the YieldCurveAttributeList
    VLIST* bonds;      // its "BONDS"
    VLIST* varlist;    // its "VARLIST"
    i32 debug;         // 0 or 1
};

// What init hangs on the object's instance word.
struct YieldCurveInstance {
    YieldCurveObject* object;
    u32 second;  // 0 in this class
};
KOR_SIZE(YieldCurveInstance, 8);

// A label: int16 length and up to 256 characters (kor/gcb.h); a member
// name: int16 length and up to 32 characters.
typedef DataSetLabel CurveLabel;
typedef DataSetMember CurveMember;

extern "C" {

// --- the object and its readers ---------------------------------------------

// Makes an object into *word: 0, or -999 (nothing made, *word null).
KOR_LOCAL i32 rskgyi(void* context, YieldCurveObject** word);
// Frees the attribute list with its sublists, the arrays and the object; a
// null object does nothing.
KOR_LOCAL void rskgyt(void* context, YieldCurveObject* object);
// Opens the yield-curve display on the attribute list; its answer.
KOR_LOCAL i32 rskgyo(void* context, void* frame_object, i32 caller, YieldCurveObject* object);
// Reads the curves of data set library.member (library 8 characters,
// blank-padded), with the caller's variable pairs when the list has items;
// 0, -998 or -999.  A failed read changes nothing of the object.
KOR_LOCAL i32 rskgyrd(void* context, YieldCurveObject* object, const char* library8,
                      const CurveMember* member, const CurveLabel* label, VLIST* variables);
// Reads the curves of a bond list into BONDS and VARLIST; 0, -1 or -999.
KOR_LOCAL i32 rskgyrl(void* context, YieldCurveObject* object, VLIST* bonds, const CurveLabel* label);
// Writes the curves the display marked as edited back into the bond list
// of the last bond-list read; 0 or -999.
KOR_LOCAL i32 rskgywl(void* context, YieldCurveObject* object);

// --- the class ---------------------------------------------------------------

// The method routines: (call record, object record, method record).
KOR_LOCAL i32 rsoyint(void* call, void* object, void* method);
KOR_LOCAL i32 rsoytrm(void* call, void* object, void* method);
KOR_LOCAL i32 rsoydeb(void* call, void* object, void* method);
KOR_LOCAL i32 rsoyopn(void* call, void* object, void* method);
KOR_LOCAL i32 rsoyerr(void* call, void* object, void* method);
KOR_LOCAL i32 rsoyrdd(void* call, void* object, void* method);
KOR_LOCAL i32 rsoyrdl(void* call, void* object, void* method);
KOR_LOCAL i32 rsoysvl(void* call, void* object, void* method);

// Registers n routines with the host: rsofptr(flag, io, n, routine...);
// 0 or 1 (the entry protocol of modules of component-language routines).
KOR_LOCAL i32 rsofptr(u32 flag, void** io, i32 n, ...);

// The object's YieldCurveInstance into *instance (and its second word into
// *second when asked); 0 or 1 (reported).  One routine, two names.
KOR_LOCAL i32 yldself(void* object, YieldCurveInstance** instance, u32* second, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsoself(void* object, YieldCurveInstance** instance, u32* second, const char* method,
                      i32 method_length);

// --- the displays -------------------------------------------------------------

// Runs the yield-curve display on an attribute list; the display's "RC",
// the host's 16-bit answer when the entry did not run, -2 when the display
// left no "RC", -999 when its parameter list cannot be built.  "RC_MSG"
// goes into message (by its capacity) when one is given.
KOR_LOCAL i32 rskgycm(void* context, void* frame_object, i32 caller, VLIST* attributes, varstring* message);
// Start a BY-navigation display as a child frame task: 0 with its task
// number, 9999 when no task was started or the navigation list has no id,
// -999 when the parameter list cannot be built.
KOR_LOCAL i32 rskgbyg(void* context, void* parent, i32 caller, VLIST* navigation, i32 type, i32 tab,
                      i32* task);
KOR_LOCAL i32 rskgbys(void* context, void* parent, i32 caller, VLIST* navigation, i32 share, i32 type,
                      i32 frame_task, i32* task);

// --- list access for class methods ---------------------------------------
//
// Each takes the calling method's name last (text, then length) for its
// messages; a name of negative length is NUL-terminated (a null one is
// empty).  0 for success; 1 for a failure, reported in the log (667/…)
// with the list dumped, the output set to its empty value.

KOR_LOCAL i32 rsogetc(VLIST* list, const char* name, i32 length, varstring* out, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsogetcq(VLIST* list, const char* name, i32 length, varstring* out);
KOR_LOCAL i32 rsogetlq(VLIST* list, const char* name, i32 length, VLIST** out);
KOR_LOCAL i32 rsogets(VLIST* list, const char* name, i32 length, i16* out, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsogetd(VLIST* list, const char* name, i32 length, double* out, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsogetl(VLIST* list, const char* name, i32 length, VLIST** out, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsoitmc(VLIST* list, i32 index, void* context, varstring* out, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsoitmd(VLIST* list, i32 index, void* context, double* out, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsoitml(VLIST* list, i32 index, void* context, VLIST** out, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsoinsc(VLIST* list, const varstring* value, const char* name, i32 length, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsoinss(VLIST* list, i32 value, const char* name, i32 length, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsoinsd(VLIST* list, double value, const char* name, i32 length, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsoinsl(VLIST* list, i32 id, const char* name, i32 length, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsosric(VLIST* list, const varstring* value, const char* name, i32 length, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsosrid(VLIST* list, double value, const char* name, i32 length, const char* method,
                      i32 method_length);
KOR_LOCAL i32 rsoltyp(VLIST* list, const char* type, const char* method, i32 method_length);

}  // extern "C"
