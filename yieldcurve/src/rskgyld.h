// Inside the object and its readers: the read in progress, the curves a
// BONDS list is built from, and the steps the readers share.
#pragma once

#include "kor/yieldcurve.h"

// The curves BONDS is built from: curve k's points at k * observations.
struct CurveSet {
    const double* maturities;
    const double* yields;
    i32 observations;
    i32 curves;
    VLIST* varlist;  // item k names curve k
};

// A data-set read in progress.  Nothing of the object changes until it is
// committed: the data set, its getter, the new arrays and the lists the
// read makes are all held here, and rfree gives back whatever is held.
struct CurveRead {
    DataSetControlBlock dcb;
    bool open;        // the data set is open
    bool getter;      // its getter is started
    i32* numbers;     // the variable bound to each slot (0: none)
    HostVariableRecord* records;
    double* maturities;
    double* yields;
    double* row;      // one observation's bound values, a slot each
    i32 slots;
    i32 observations;
    i32 curves;
    VLIST* varlist;     // the new VARLIST, a copy of the working list
    VLIST* attributes;  // the new attribute list (its sublists the old ones but VARLIST and BONDS)
    VLIST* bonds;       // the new BONDS
};

// The optional texts of a bond-list item (length 0: absent).
struct CurveText {
    const char* text;
    i32 length;
};
struct CurveTexts {
    CurveText matname, matlabel, yldname, yldlabel;
};

extern "C" {

// The read core of rskgyrd: opens the data set, chooses the variables
// (the working list's pairs when it has items, else the data set's numeric
// variables two by two, appended to the working list), reads every
// observation and makes the new VARLIST and attribute list into *read; 0,
// -998 or -999.  On failure everything is given back (rfree).
KOR_LOCAL i32 rskgyr(void* context, YieldCurveObject* object, const char* library8, const CurveMember* member,
                     const CurveLabel* label, VLIST* work, CurveRead* read);
// A new BONDS list from the curves into *bonds: the number of BondEntries
// made (curves without points make none), or -999 (nothing left).
KOR_LOCAL i32 set_bonds(void* context, const CurveSet* curves, VLIST** bonds);
// The points of one curve into COORDS: their number, or -999 (COORDS
// emptied).
KOR_LOCAL i32 set_coords(void* context, const double* maturities, const double* yields, i32 count,
                         VLIST* coords);
// A new XFORM list into *handle: its id, or 0.
KOR_LOCAL i32 make_xform(void* context, VLIST** handle);
// Colour fields: n of them from the cycle; one by its number.
KOR_LOCAL void get_colors(i32 n, char* fields);
KOR_LOCAL void num2color(i32 number, char* field);
// The CurveVariableEntry of bond-list curve s (from 1) into *handle: its
// id, or 0.
KOR_LOCAL i32 make_var(void* context, i32 sequence, const CurveTexts* texts, VLIST** handle);
// Gives back a failed read's work: its getter, the data set (closed with
// 0x10000), the arrays and the lists it made.
KOR_LOCAL void rfree(void* context, CurveRead* read);

}  // extern "C"
