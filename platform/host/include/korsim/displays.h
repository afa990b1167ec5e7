// The yield-curve display (KORHELP.RSKGRAF.YLDCURVE, run to its end by
// afxqf) and the edit script that stands for the user at it.
//
// The display is handed a parameter list whose integer "RSKGYLD" names a
// yield-curve attribute list (BONDS of BondEntries, each with COORDS and
// ATTR).  It applies the edit script, maplist XML:
//   <N n="RC">           the display's return code, set in the parameter list
//   <S n="RC_MSG">       its message, set in the parameter list
//   <L n="NAME">         edits the BondEntry of that name: its COORDS (when
//                        given) replace the entry's points, its text
//                        "EDITED" (default "Y") becomes the entry's
//                        ATTR "EDITED"
// "RC" and "RC_MSG" are set only as the script gives them: without a
// script, or a script without "RC", the display leaves no return code.
// The entry answers 0 (it ran), or 2 when the parameter list names no
// attribute list or the script cannot be read.  Each run is recorded as a
// dialog run (korsim/frames.h dialog_runs).
#pragma once

#include <string>

#include "kor/abi.h"

namespace korsim {

// The edit script of every later display run on this host ("" for none);
// false with the reason when it is no list document.
bool set_display_script(const std::string& xml, std::string* error);

// Runs the display on a parameter list; what afxqf answers.
i32 run_yield_curve_display(i32 parameters);

}  // namespace korsim
