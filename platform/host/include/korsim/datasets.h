// The stand-in host's data sets (vectors 39 and 203; records in kor/gcb.h).
//
// Data set LIBRARY.MEMBER is the file LIBRARY/MEMBER.csv under the catalog
// root (korsim/catalogs.h libraries_root), every part upper-cased, unless a
// text was defined for it (define_dataset), which comes first.  The sample
// library KORSAMP lives in the source tree beside the stand-in and is
// copied into the root the first time one of its data sets is opened there
// and the root has none.
//
// The text:
//   # label: TEXT              the data set's label (at most 256 characters)
//   # var NAME: LABEL          a variable's label (at most 256 characters)
//   # observations: N          the observations it declares (xoinfo item 3)
//   # anything else            a comment
//   NAME,NAME$,...             the variables, in order; NAME$ is a character
//                              variable NAME
//   1.5,AB,...                 one observation a line, a field per variable;
//                              "." or an empty field is missing
// A numeric field that is no number, or a line with too few or too many
// fields, damages its observation: the read step of that observation fails
// (DataSetHandle state DS_HANDLE_DAMAGED).  xoopen answers 1 (opened with
// a warning) when the declared count differs from the lines held.
//
// Routines served: vector 39 xofprc 39, xvname 42; vector 203 xvgett 23,
// xyvget 27, xoinfo 50, xoopen 53, xoclose 55, xvfind 60, xvgetd 61,
// xvgete 62, xvgeti 63, xvsele 72.  Data sets still open and getters not
// released are problems (Host::problems).
#pragma once

#include <string>
#include <vector>

#include "kor/abi.h"

namespace korsim {

// Makes the text the data set LIBRARY.MEMBER (names upper-cased) for this
// host, in place of any file.
void define_dataset(const std::string& library, const std::string& member, const std::string& text);

// The sample library's directory in the source tree.
std::string sample_library_dir();

// Every close so far (this host): the data set's name and the flags.
struct DataSetClose {
    std::string name;  // LIBRARY.MEMBER
    u32 flags;
};
std::vector<DataSetClose> dataset_closes();
size_t open_datasets();
std::vector<std::string> dataset_problems();

}  // namespace korsim
