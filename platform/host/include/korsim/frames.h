// The stand-in host's full-screen frames: the list context of a call
// (FrameContext, the full record), frame tasks, object lists and the
// KORHELP entries run as dialogs.
//
// Frame tasks: every host task runs as a frame task (the calling task is
// one); fmctsk2 starts a FRAME entry as a child frame task of the current
// one.  Object lists (SELF, MODEL, FRAME of a frame; the objects of a
// component-language class) are lists whose handle names their instance
// information (kor/objlist.h).
//
// KORHELP's entries, built in (an unknown entry answers 4):
//   RSKACT.MSGDLG  (afxqf) shows MSGLIST, WNAME and the buttons of PBLIST and
//                  reads a button number into RC; exhausted input: the last
//                  button (the cancel button), -1 without buttons.
//   RSKACT.ACTOPEN, RSKACT.ACTSAVE (afxqf) read a method name: a line gives
//                  ACTION (only the line feed stripped) and RC 0; an empty
//                  line or exhausted input RC -1.
//   RISKUI.RISKHELP (afxvgl) sets RC 0.
//   RSKACT.ACTVARS (fmctsk2, a child frame task): at start it makes its
//                  object lists and puts their ids as SELF, MODEL and FRAME
//                  and "NOSAVE" "N" into the SHARE list of its arguments.
//                  Brought forward (fmtskk) it reads the lines that begin
//                  with "vars": "vars KIND text" or "vars DESC text" sets
//                  the item in SHARE and "NOSAVE" "Y", "vars end" ends it.
//                  The argument list is the task's: freed when it ends.
//   RSKGRAF.YLDCURVE (afxqf) the yield-curve display (korsim/displays.h).
//   RSKGRAF.BYDSPPLC, BYDSPPLS, BYDSPPDF, BYDSPSIM, BYTABCC (fmctsk2, child
//                  frame tasks): the BY-navigation displays; each holds its
//                  parameter list until it ends, on the input line "end"
//                  (frame_task_input).  An empty entry name is no entry (4).
//
// Routines served: vector 63 fmtskf 68, fmtskg 69, fmtskk 73, fmtskn 89,
// fmcomgt 107, fmctsk2 133, fmtskc 140, fmtskb 141; vector 107 afxqf 4,
// afxvgl 54; vector 232 afcache 134.
#pragma once

#include <string>
#include <vector>

#include "kor/abi.h"
#include "kor/fsframe.h"
#include "kor/objlist.h"

namespace korsim {

// The item names of this host's frame record (and afcache).
constexpr const char* kFrameEntryItem = "ENTRY";
constexpr const char* kFrameTypeItem = "TYPE";

// Fills a FrameContext as the host lays one out for a call: zero, a blank
// message line, the host's frame record.
void init_frame_context(FrameContext* fc);
// The list context of the call running now (the innermost routine call),
// whose message line and command input the full-screen I/O shows and
// fills; null when no call runs.  A routine call pushes its own for as long
// as it lives; a test may push one of its own.
void push_frame_context(FrameContext* fc);
void pop_frame_context(FrameContext* fc);
FrameContext* current_frame_context();
// The message line without its trailing blanks.
std::string message_line(const FrameContext* fc);

// The full-screen common area (fmcomgt).
FullScreenCommon* common_area();

// A new object list: its id (0 when the host cannot).  The instance
// information's parent is a method context of the host's own, whose
// call record lies at +0xC8.
i32 object_list_new();
HostObjectInfo* object_info(i32 id);

// Frame tasks.
struct FrameTaskInfo {
    i32 number = 0;
    i32 parent = 0;       // the parent task's number, 0 for a host task's own
    std::string entry;    // LIBRARY.CATALOG.ENTRY.TYPE of a child, "" for a host task
    i32 list = 0;         // the argument list
    bool running = false;
    char letters[3] = {}; // the three letter arguments of fmctsk2
    bool context_record = false;  // fmctsk2 was given a context record
};
std::vector<FrameTaskInfo> frame_tasks();
// Hands a line to a running frame task as its input; false when the task
// does not take it.
bool frame_task_input(i32 task, const std::string& line);

// Dialog entries run so far (afxqf, afxvgl), in order.
struct DialogRun {
    std::string entry;      // LIBRARY.CATALOG.ENTRY.TYPE
    std::string arguments;  // the argument list as maplist XML when the entry began
    i32 answer = 0;
};
std::vector<DialogRun> dialog_runs();

}  // namespace korsim
