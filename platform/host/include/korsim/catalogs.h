// The stand-in host's catalog store: catalogs and their members on disk.
//
// Under the root (HostOptions::libraries, else $KOR_LIBRARIES, else
// ./korlib, made at the first write) a member is the file
// LIBRARY/CATALOG/ENTRY.TYPE, every part upper-cased.  A name part is 1 to 8
// (library, type) or 1 to 32 (catalog, entry) letters, digits or _, not
// beginning with a digit; every routine refuses any other, so no name ever
// becomes a path of its own choosing.
//
// A list member holds its description line, then the list as maplist XML; a
// SOURCE member holds plain lines.  A member write goes to a temporary file
// in the member's directory (.ENTRY.TYPE.tmp) and becomes the member only
// when it is closed with xlmclos(member, 0): a write given up, or a run
// that ends before the close, leaves the old member as it was.
//
// A catalog whose directory holds the marker file .readonly (or every
// catalog, after force_read_only_catalogs) opens for reading only.
//
// Routines served: vector 30 znamdiv 182, znamver 188; vector 39 xlmfind
// 128, xlmopen 129, xlminfo 130, xlmclos 131, xlclose 132; vector 231
// afzopen 52; vector 232 afrdlst 135, afwrlst 136.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kor/abi.h"

namespace korsim {

// Whether text (trailing blanks being padding) is a name part of at most
// `most` characters.
bool name_part_ok(std::string_view text, size_t most);

// A member's name, each part as given (without padding).
struct MemberName {
    std::string library, catalog, entry, type;
};
// LIB.CAT.ENTRY or LIB.CAT.ENTRY.TYPE (the default type otherwise); false
// with the reason in *error for any other name.
bool parse_member_name(std::string_view text, const std::string& default_type, MemberName* out,
                       std::string* error);

// This host's root, and the paths of a catalog and a member under it.
std::string libraries_root();
std::string catalog_path(const MemberName& m);
std::string member_path(const MemberName& m);

// A member's bytes as stored; false with the reason when it cannot be read.
bool read_member(const MemberName& m, std::string* bytes, std::string* error);
// Stores a member whole (temporary file, then renamed over the member);
// makes the library and catalog when they are missing.  False with the
// reason, the old member untouched, when it cannot.
bool write_member(const MemberName& m, const std::string& bytes, std::string* error);
// A list member's bytes: the description line (line feeds as blanks), then
// the list as maplist XML.
std::string list_member_bytes(const std::string& description, i32 list_id);

// Marks a catalog read-only (the marker file) or writable again.
bool set_catalog_read_only(const MemberName& catalog, bool read_only);
// Every catalog opens read-only while this is set (this host).
void force_read_only_catalogs(bool on);
// The next n member writes fail (afwrlst answers 3 after writing half).
void fail_member_writes(long n);
// What a crash leaves: every open member dropped without its close, its
// temporary file left where it is.
void abandon_open_members();

// Catalogs and members open now; temporary files in a catalog directory.
size_t open_catalogs();
size_t open_members();
std::vector<std::string> temporary_files(const MemberName& catalog);

}  // namespace korsim
