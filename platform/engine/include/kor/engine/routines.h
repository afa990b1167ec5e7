// The risk engine's routines (vectors 381 and 383) as callers rely on them.
//
// Module code calls them through the catalogued stubs (host::name, from
// kor/host_routines.def); the types here are the catalogued ones, written
// out so that a caller can hold a routine in a variable.  The engine checks
// at build time that each of its routines has exactly this type.
//
// Common rules:
// - handler is the engine's memory handler (RSKCON +0xDAC), hashmem its
//   hash memory pool (RSKCON +0xDB0).  Texts are NUL-terminated unless a
//   length is given.
// - Constructors answer the new record or 0; they copy every text and block
//   they keep, except the blocks named as taken over below, and those only
//   when they succeed (on 0 the block stays the caller's).  A text taken
//   over is NUL-terminated in strlen + 1 bytes from handler (flags 0x2000)
//   and is given back by that length.  A new type or
//   data source starts with variable count 0 and an empty variable table:
//   the caller files variables and counts them.
// - Routines answering an int32 answer 0 for success; a nonzero answer means
//   nothing was changed.
// - The stand-in engine's routines can be told to fail (the host's
//   fail_routine(vector, slot, code)): an int32 routine then answers the
//   code, a routine answering a record answers 0, and nothing is changed.
#pragma once

#include "kor/rskcon.h"

extern "C" {

// --- vector 381 (KORRISKA) ---------------------------------------------------------

// 381/2: makes a RSKCON and stores it in *out.  a: RSKINIT_* (what to
// build); b, c are not read.  0 done; 1 no out word; 2 no memory (*out
// unchanged).
typedef i32 rskinit_fn(void** out, u32 a, u32 b, u32 c);
// 381/10: frees the RSKCON and everything the engine holds for it, also
// what callers handed over (score blocks, name and label copies, set-name
// keys).  0; 1 null.
typedef i32 rskterm_fn(void* rskcon);

// 381/61: the engine's own processing after the counterparty types changed.
typedef i32 rskcptytypep_fn(void* rskcon, i32 flag);
// 381/88: nonzero when the catalog (RSKCON +0x0C8) holds a data source of
// that name (rsk_varstring*, case-blind), else 0.
typedef i32 rskdat_fn(void* rskcon, void* ds_name);
// 381/143: defines a positions data source (rsk_varstring* name): files it
// in the catalog's data-source chain when it is not there, keeping word.
// 0 done; 1 bad arguments; 2 no memory.
typedef i32 rskpdsd_fn(void* rskcon, i32 word, void* ds_name);

// 381/265: a new counterparty type.  name is copied.  score_block: 0 or an
// RskAction of 156 bytes from handler (flags 0x2002) whose method text is
// NUL-terminated in length + 1 bytes from handler (flags 0x2000); taken
// over.  model, model2:
// rsk_varstring* or 0, copied.  description copied.  props: the 104-byte
// RskProps, copied.  var_count: size hint of the variable table.  env: the
// type's environment (inheritance RSK_INHERIT_BASE when it is the base
// environment, RSK_INHERIT_OWN for another one, RSK_INHERIT_NONE for 0).
typedef void* new_cpty_type_fn(void* handler, void* hashmem, const char* name, void* score_block,
                               void* model, void* model2, const char* description,
                               const void* props, i32 var_count, void* rskcon, void* env);
// 381/276 (and 381/263 for mitigation types): links type under super.  1
// when either is missing or the link would make a cycle.
typedef i32 cpty_add_super_fn(void* super_type, void* type);
// 381/290: files the type in the container's types table under its name.
// A filed type of the same name (case-blind) is replaced: it is deleted and
// the types under it are linked under the new one.  1 no container, no
// types table or not a type; 2 the filed type has RSK_INHERIT_BASE and is
// not replaced; 3 no memory.
typedef i32 con_add_cpty_type_fn(void* rskcon, void* type);
// 381/262: deletes a type at once: unlinks it from its container's types
// table when it is filed there, unlinks the types under it (their super
// becomes 0) and frees it with everything it owns.  Its variable table
// holds container variables, which stay.  1 not a type.
typedef i32 delete_cpty_type_fn(void* handler, void* type);
// Source sets (container word +0x10), filed by the risk API: each set is a
// table of the engine's hash memory filed under a NUL-terminated key of
// strlen + 1 bytes from handler (flags 0x2000); the engine frees the sets
// and their keys with the container.

// 381/291: makes the counterparty container when there is none: the
// engine's counterparty variables CPTYID and CPTYTYPE (RSK_VAR_DEFAULT),
// RATING (RSK_VAR_MAPPABLE) and INTERNAL (RSK_VAR_NOT_MAPPABLE) with the
// variables table and the default set; no types or data-source table yet.
// A container that is there but not ready gets its missing tables.  The
// state word becomes 55.  1 null; 2 no memory.
typedef i32 initialize_cpty_con_fn(void* rskcon, i32 var_count);
// 381/283: a new catalog descriptor for the container (the caller keeps it
// at cpty_con +0x170; it goes with the container).
typedef void* new_cpty_catdesc_fn(void* rskcon, void* handler);

// 381/264: a new counterparty data source.  name: a NUL-terminated block
// of strlen + 1 bytes from handler (flags 0x2000), taken over as the data
// source's name text (the key it is filed under).  description copied;
// location (rsk_varstring*) copied and read as up to two table references
// "LIBRARY.MEMBER", separated by blanks.  props copied.  con_word, zero:
// kept by the engine.  No class name, no variables, count 0.
typedef void* new_cpty_ds_fn(void* rskcon, void* handler, void* hashmem, const char* name,
                             const char* description, void* location, u32 con_word,
                             const void* props, void* env, i32 zero);
// 381/266: a data source's own variable record for the container variable
// con_var: its name copied, label (rsk_varstring*, may be 0) copied to
// +0x50, the four words kept, mapped name empty.  The caller then sets
// mapped.text (and mapped.length) to a NUL-terminated text of strlen + 1
// bytes from handler (flags 0x2000), which the record takes over.
typedef void* new_cpty_var_fn(void* rskcon, void* handler, void* con_var, void* label, u32 w54,
                              i32 mappable, u32 w5c, u32 w60);
// 381/306: deletes a data source at once: unlinks it from the container's
// data-source table when it is filed there and drops it from every source
// set, then frees it with its own variable records.  1 not a data source.
typedef i32 delete_cpty_ds_fn(void* handler, void* ds);
// 381/295: removes the filed data source of that name and deletes it.  1
// not found; 2 in use.
typedef i32 remove_cptydata_fn(void* rskcon, const char* name);
// 381/308: 1 when a source set holds the data source of that name, else 0.
typedef i32 is_cptydata_inuse_fn(void* rskcon, const char* name);
// 381/310: fills a 40-byte RskClassName with at most 32 bytes of text.
typedef i32 setname_fn(void* rskcon, void* block, const char* text, i32 length);

// The mitigation twins: the same contracts over mit_con.
// initialize_mit_con makes the variables MITID and MITTYPE (default),
// VALUE (mappable) and HAIRCUT (not mappable).
typedef void* new_mit_type_fn(void* handler, void* hashmem, const char* name,
                              void* mitigate_block, const char* description, const void* props,
                              i32 var_count, void* rskcon, void* env);
typedef i32 mit_add_super_fn(void* super_type, void* type);
typedef i32 con_add_mit_type_fn(void* rskcon, void* type);
typedef i32 delete_mit_type_fn(void* handler, void* type);
typedef i32 initialize_mit_con_fn(void* rskcon, i32 var_count);
typedef void* new_mit_catdesc_fn(void* rskcon, void* handler);
typedef void* new_mit_ds_fn(void* rskcon, void* handler, void* hashmem, const char* name,
                            const char* description, void* location, u32 con_word,
                            const void* props, void* env, i32 zero);
typedef void* new_mit_var_fn(void* rskcon, void* handler, void* con_var, void* label, u32 w54,
                             i32 mappable, u32 w5c, u32 w60);
typedef i32 delete_mit_ds_fn(void* handler, void* ds);
typedef i32 remove_mitdata_fn(void* rskcon, const char* name);
typedef i32 is_mitdata_inuse_fn(void* rskcon, const char* name);

// Instrument classes of the current environment's catalog (RSKCON +0x0C8).
// Names are rsk_varstring* compared case-blind; texts are copied.
//
// 381/77: the class of that name, or 0.
typedef void* rskcls_fn(void* rskcon, void* name);
// 381/78: defines a class: name, superclass name and description
// (rsk_varstring*, the last two may be 0) copied, the cash-flows and
// quadratic valuation bytes from the two flags, env and alias kept, the
// catalog entry name the class name, modified now, inheritance
// RSK_INHERIT_OWN (RSK_INHERIT_NONE without env); no variables, actions or
// defaults.  A class of the same name is replaced in its place in the
// chain (and freed); a new one is appended.  *cls_out = the class.  0
// done; 1 bad arguments or no catalog; 2 the filed class has
// RSK_INHERIT_BASE and is not replaced; 3 no memory.
typedef i32 rskclsd_fn(void* rskcon, void** cls_out, void* name, void* super, void* description,
                       i32 cash_flows, i32 quadratic, void* env, u32 alias, i32 zero);
// 381/83: appends a variable of the catalog's variable chain to the class's
// variable list; a name the list holds already is not added again.  0; 1
// bad arguments; 2 not a variable of the catalog; 3 no memory.
typedef i32 rskclsv_fn(void* rskcon, void* cls, void* variable);
// 381/11: attaches an action: RSK_ACTION_PRICE sets the price action,
// RSK_ACTION_INPUT appends an input action record (once per method name).
// 0; 1 bad arguments or kind; 3 no memory; 4 the class holds
// RSK_CLASS_MAX_INPUT_ACTIONS input actions already.
typedef i32 rskactd_fn(void* rskcon, void* cls, i32 kind, void* action, i32 zero);
// 381/93: sets the default of an attribute: RSKDFLT_NUMERIC keeps number
// and files the default as RSK_DEFAULT_NUMERIC; RSKDFLT_CHARACTER keeps a
// copy of length bytes of text (0: empty) as RSK_DEFAULT_CHARACTER.  A
// default of that name takes the new kind and value in its place; a new
// one is appended to the list.  0; 1 bad arguments or kind; 3 no memory.
typedef i32 rskdflt_fn(void* rskcon, void* cls, void* name, double number, const char* text,
                       i32 length, i32 kind);
// 381/80: initialises a class for use.  0; 1 not a class; 2 its
// superclass name names no other class of the catalog.
typedef i32 rskclsi_fn(void* rskcon, void* cls);
// 381/79: takes the class out of the catalog's chain (when it is filed
// there) and frees it with everything it holds.  0; 1 not a class.
typedef i32 rskclsf_fn(void* rskcon, void* cls);

// Transformation methods of the current environment's catalog: directory
// entries (RskMethodEntry) in its methods chain, each with its record
// (MethodRecord) once it is read from storage.  Names are rsk_varstring*
// compared case-blind, trailing blanks not counted.  A record's text block
// and line array come from the engine's memory handler (flags 0x2000); a
// caller may give a record a new block and array, and the engine keeps the
// ones they replace and frees them all when the method or the RSKCON ends.
//
// 381/201: the directory entry of that name, or 0.
typedef void* rsktrn_fn(void* rskcon, void* name);
// 381/204: files a new method: its entry with a loaded record holding the
// kind letter (any byte, NUL too), the first 40 bytes of the description
// (rsk_varstring*, may be 0) and no lines; *entry_out = the entry.  0 done;
// 1 bad name (none, empty or over 32 bytes) or no catalog; 2 a method of
// that name exists; 3 no memory.
typedef i32 rsktrnd_fn(void* rskcon, void** entry_out, void* name, void* description, i32 kind,
                       i32 zero);
// 381/205: takes the method of the record out of the chain and frees it:
// entry, record, every text block and line array it had, its parser state.
// 0; 1 not a method record.
typedef i32 rsktrnf_fn(void* rskcon, void* record);
// The line parser on a two-word context (RskParserContext): word 0 the
// RSKCON, word 1 the state.
// 381/210: makes the context's state when word 1 is 0 (once per context;
// only words 0 and 1 are touched), else resets the state it made.  0
// ready; 1 no context, no RSKCON in word 0, or word 1 not a state of this
// engine; 2 no memory.
typedef i32 rskitrn_fn(void* context);
// 381/211: one line (NUL-terminated), the kind letter and the show flag
// (neither read).  The language: lines count from 1 after an optional
// header, columns from 1, blanks are space and TAB.
//   - The first line whose first word is "method" is the header: 0, not
//     counted, not checked.
//   - A blank line, or one whose first non-blank is "*": 0 (-1 while a
//     statement is open).
//   - A statement line holds letters, digits, blanks and _.,;=+-*/(); any
//     other byte is an error: column + 256 x line, with the message
//     'Line L, column C: unexpected character "X".'.  A line that does not
//     end (blanks aside) in ";" leaves its statement open: -1, else 0.
//   - "endmethod;" (blanks aside): with nothing open the method is complete,
//     0, and any later line answers -2; with a statement open -1.
//   - The end line ";_q_U_i_T_;": -2 when the method is complete or nothing
//     is open; -4 with "The method is incomplete." when a statement is open.
//   - After an error every line, the end lines too, answers -3.
// Keywords are compared case-blind.  A context without a state answers -5.
// While a statement is open, the state's second message says the line it
// began on: 'The statement begun on line L is not ended.'.
// The information block (+0x08, kor/rskcon.h RskCompileInfo) counts the
// statements (texts ending in ";" that are not blank) and the distinct
// names used before any statement assigned them (a statement's first name
// followed by "=" is assigned when the statement ends) that are no
// variable of the catalog; the names assigned are kept for rsstrna.  A
// name is a letter or _ followed by letters, digits and _; a digit or a "."
// before a digit begins a number, which runs on over letters, digits, _
// and ".".
typedef i32 rskptrn_fn(void* context, const char* line, i32 kind, i32 show);
// 381/212: frees the context's state and clears word 1.  0; 1 no state of
// this engine.  The state of a record's context also goes with the record,
// and every state with the RSKCON.
typedef i32 rskctrn_fn(void* context);

// --- vector 383 (KORRISKC) ---------------------------------------------------------

// 383/22: 0 when an environment of that name (rsk_varstring*, compared
// case-blind without trailing blanks) exists, else 1.  The eight words
// and the mode are not read.
typedef i32 rssenvl_fn(void* rskcon, void* name, u32 z1, u32 z2, u32 z3, u32 z4, u32 z5, u32 z6,
                       u32 z7, u32 z8, i32 mode);
// 383/56: the record of a directory entry, read from storage when the
// entry holds none (entry +0x68 is 0); 0 for no entry, an entry of no
// method, or no memory.  The mode is not read.
typedef void* rssofiq_fn(void* rskcon, void* entry, i32 mode);

// 383/11: stores the class's catalog entry (its entry name, type "RISK1   ")
// in the class's environment, where rssoflf finds it.  0; 1 not a class, or
// the class has no environment or entry name.
typedef i32 rssclsa_fn(void* rskcon, void* cls, i32 list_id);

// 383/24: the environment of that library (8 bytes, blank-padded) and name
// (name_length bytes; negative: NUL-terminated within the 32-byte field),
// both compared case-blind and without trailing blanks; 0 when none.
typedef void* rssenvs_fn(void* rskcon, const char* library8, const char* name, i32 name_length);
// 383/49: removes a stored catalog entry (library, environment name, entry
// name, 8-character entry type).  0 removed; 1 no such entry.
typedef i32 rssoflf_fn(void* rskcon, const char* library8, const char* env_name,
                       i32 env_name_length, const char* entry, i32 entry_length,
                       const char* type8);
// 383/53: stores a container's types through its catalog descriptor: 0
// stored; 1 not a descriptor.  Or stores a method's list: descriptor is the
// method's directory entry, list_id its list (RSKCON's stored methods,
// below): 0 stored; 1 not a descriptor or an entry; 2 no such list; 3 the
// catalog member cannot be written; 5 no memory.  What was stored before
// stays when it fails.
typedef i32 rssofis_fn(void* rskcon, void* descriptor, i32 list_id);

// 383/60: the text of a variable's type code into area (at most size bytes,
// no NUL), answering its length: 1 "NUMERIC", 2 "CHARACTER", 3 "DATE", 4
// "RATE", 5 "AMOUNT", any other "UNKNOWN".
typedef i32 rsstrnt_fn(void* rskcon, i32 type_code, char* area, i32 size);

// Stored methods.  A method's stored list is the method list of the
// method editor: CODESEGMENT (STMTTEXT: an unnamed header line, one text
// item per source line named by its number right-justified to the digit
// count of the number of lines, an unnamed footer "endmethod;"; BUFLEN),
// NAME, VERSION "V9      ", DESC and KIND.  The engine keeps the list it is
// given whole, so a description of up to 256 and a kind of up to 40
// characters come back as they went; the loaded record holds the first 40
// bytes of DESC and the first letter of KIND.
//
// Where: member NAME of type "RISK24  " in the catalog of the default
// environment (library and name, RSKPROD.PRODUCTION in the sample) when
// that catalog exists as the RSKCON is made; otherwise the engine's own
// store, which holds the sample methods and what is stored while the
// RSKCON lives.  A record read from storage (rssofiq) is read from the
// member when there is one.
//
// Lists are the host's (vector 232): list is a handle, list_context is
// handed to slnewl for the sublists.  A routine filling a list replaces its
// items; when it fails the list is left empty.
//
// 383/61: writes the loaded method of the record into the list.  DESC and
// KIND are the stored list's when their first 40 bytes and first letter are
// the record's description and kind letter, else the record's own.  0; 1
// not a method record, or no list; 5 the list cannot take an item.
typedef i32 rsstrng_fn(void* rskcon, void* record, void* list, void* list_context, i32 zero,
                       i32 zero2);
// 383/62: reads the stored list of a method (its directory entry) into the
// list of that id: the catalog member, else what was stored while the
// RSKCON lives, else the sample method.  0; 1 not an entry or no such list;
// 2 nothing is stored for the method; 3 the member cannot be read; 5 no
// memory.
typedef i32 rssofil_fn(void* rskcon, void* entry, i32 list_id);
// 383/63: makes the method the list describes (NAME, 1 to 32 characters
// without trailing blanks, found case-blind) or replaces its record's
// kind, description and lines (in place: a caller holding the record keeps
// it; the blocks it had stay until the method ends); *method_out = its
// directory entry, loaded.  0; 1 no list, no out word, no NAME or no
// catalog; 3 no memory; 4 a line longer than RSK_LINE_MAX.  Nothing is
// changed when it fails.
typedef i32 rsstrns_fn(void* rskcon, void* list, void* list_context, i32 zero, i32 zero2,
                       void** method_out, i32 zero3);
// 383/64: empties the list, then appends the names the statements of the
// parser's run since its last start assigned (a statement "NAME = ..."),
// each once, in the order of their first assignment, as unnamed texts.
// context: the parser's two words.  0; 1 no state of this engine, or no
// list; 5 the list cannot take a name.
typedef i32 rsstrna_fn(void* context, void* list_context, i32 zero, i32 zero2, void* list);

}  // extern "C"
