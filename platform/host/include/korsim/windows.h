// The stand-in host's windows and full-screen I/O.
//
// A window (yurgwnd) is a WindowRecord (kor/fsframe.h) sized to the screen
// (HostOptions::screen_rows and screen_columns) whose title is the text
// the caller's buffer holds; it keeps its panes, the states of its items
// and its io record, and frees them with itself.
//
// fmio shows a window over an editor buffer: on standard output (when the
// host shows its prompts; a terminal is cleared first) the title, exactly
// the window's rows ("%5d " and the line, "    ~" past the last line, each
// row cut to the window's columns), "-- " and the message line of the call
// running, then "===> "; then it reads the next input line (echoed when
// the input is no terminal).  Lines that edit the buffer are served and
// read on (in browse state they are refused with a message):
//   >TEXT       appends a line          +N TEXT  inserts after line N
//   =N TEXT     replaces line N         -N       deletes line N
//   vars ...    goes to the running variables dialog
// Any other line is a command: the call's command input gets the line and
// its words after the first as argument records of kind 22, and fmio
// answers END 3001, COPY 3007, SAVE 3008, CLOSE 3029, CANCEL 3030, PRINT
// 3045, FREE 3047, INCLUDE 4005, CHECK 6020, OPEN 6265 (the first word,
// case-blind), #N the code N, any other -1.  An exhausted input answers
// 3030 (CANCEL): no run waits.
//
// fmcmprs parses the operand xncnxcm stepped to: ENTRY, CATALOG.ENTRY,
// LIBRARY.CATALOG.ENTRY or LIBRARY.CATALOG.ENTRY.TYPE.  wuxopsl asks for a
// path (an empty line or exhausted input cancels).  fmabedt and abprtop
// record their arguments and leave a message in the line.
//
// wzsxeqn compares two texts case-blind (this host's session is of one
// byte a character).
//
// Routines served: vector 4 wzsxeqn 70; vector 32 xufrwnd 4, xuupwnd 49,
// xugtpan 60, xuszwnd 61, xucpp 62; vector 39 xletinf 140; vector 63 fmio 150, fmioi 151, fmioe
// 152, fmgwlm3 153, fmdrcmd 154, fmabedt 155, fmcmprs 156, xncnxcm 157;
// vector 114 abprtop 24; vector 201 yugritm 33, yurgwnd 60, yurldky 61,
// wuxopsl 62.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kor/abi.h"

namespace korsim {

// The screens fmio drew on this host, in order (without the clearing).
std::vector<std::string> screens();
// The command line fmio read last; "" once fmdrcmd ended it.
std::string current_command();
// Writes a host message into the message line of the call running.
void host_message(const std::string& text);

struct WindowInfo {
    i32 rows = 0, columns = 0;
    u32 flags = 0;
    std::string title;
    size_t panes = 0;
    bool io = false;               // an io record is open
    std::map<i32, i32> items;      // item states (yugritm)
};
std::optional<WindowInfo> window_info(void* window);
// Windows made (yurgwnd) and still open on this host.
size_t windows_made();
size_t open_windows();
// Host actions run (fmabedt, abprtop) and key definitions loaded
// (yurldky), each as a line of text, in order.
std::vector<std::string> host_actions();
std::vector<std::string> key_loads();

}  // namespace korsim
