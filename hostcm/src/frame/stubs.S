/*
 * Host routine stubs, one for each routine of the catalogue.
 *
 *   _name_V_S: clear byte V of the vector-mark array (gcb word +0x04), then
 *   jump to word S of the routine table that gcb word +0x00 lists for V.
 *
 * The jump leaves the caller's arguments and the routine's result untouched,
 * so the stubs serve routines with variable argument lists too.  Each stub
 * sits in a section of its own, so a module keeps only the stubs it calls.
 */
#define HOST_TABLE(v, header)
#define HOST_ROUTINE(v, s, name, origin, result, params) \
    .section .text._##name##_##v##_##s,"ax",@progbits; \
    .globl _##name##_##v##_##s; \
    .hidden _##name##_##v##_##s; \
    .type _##name##_##v##_##s,@function; \
    .p2align 4; \
_##name##_##v##_##s: \
    call __kor_stub_pc; \
    addl $_GLOBAL_OFFSET_TABLE_, %ecx; \
    movl v_global_gcb_anchor@GOTOFF(%ecx), %ecx; \
    movl 4(%ecx), %eax; \
    movb $0, v(%eax); \
    movl (%ecx), %eax; \
    movl 4*v(%eax), %eax; \
    jmp *4*s(%eax); \
    .size _##name##_##v##_##s, .-_##name##_##v##_##s;

    .section .text.__kor_stub_pc,"axG",@progbits,__kor_stub_pc,comdat
    .globl __kor_stub_pc
    .hidden __kor_stub_pc
    .type __kor_stub_pc,@function
__kor_stub_pc:
    movl (%esp), %ecx
    ret
    .size __kor_stub_pc, .-__kor_stub_pc

#include "kor/host_routines.def"

    .section .note.GNU-stack,"",@progbits
