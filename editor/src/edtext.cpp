// The editor's two text routines: case-blind equality of counted texts and
// the index of a pattern in a text.
#include "kor/editor.h"
#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/text.h"

extern "C" i32 wzsteqn(const char* a, i32 alen, const char* b, i32 blen) {
    if (alen != blen) return 0;
    const Gcb* g = v_global_gcb_anchor;
    const HostSession* session = g ? g->session : nullptr;
    // In a multi-byte session only the host knows what a character is.
    if (session && session->encoding_descriptor && session->multibyte) return host::wzsxeqn(a, alen, b, blen);
    if (alen <= 0) return 1;
    const u8* up = g->upcase;
    for (i32 i = 0; i < alen; ++i)
        if (up[(u8)a[i]] != up[(u8)b[i]]) return 0;
    return 1;
}

extern "C" i32 wzstndx(const char* text, i32 tlen, const char* pattern, i32 plen) {
    if (plen == 0) return 0;
    if (plen < 0) {
        if (!pattern) return 0;
        plen = wzstlen(pattern);
    }
    if (tlen == 0) return -1;
    for (i32 at = 0; at <= tlen - plen; ++at) {
        i32 i = 0;
        while (i < plen && text[at + i] == pattern[i]) ++i;
        if (i == plen) return at;
    }
    return -1;
}
