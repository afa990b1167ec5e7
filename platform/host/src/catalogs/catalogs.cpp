// The catalog store on disk: afzopen, the member routines of vector 39 and
// the list reads and writes of catalog members (vector 232).
#include "korsim/catalogs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "kor/catalog.h"
#include "kor/fsframe.h"
#include "korsim/host.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"

namespace korsim {

namespace {

// Declares h in the routine using it and returns from that routine when the host has a forced
// answer, before the lock is taken or an argument looked at. It fits only routines that answer an
// i32, so sim_afzopen, which answers a pointer, spells out the same steps itself.
#define CAT_ENTER(name)                                                  \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

constexpr u32 kCatalogMagic = 0x53434154u;  // "SCAT"
constexpr u32 kMemberMagic = 0x534D454Du;   // "SMEM"
constexpr const char* kReadOnlyMarker = ".readonly";

struct SimCatalog {
    u32 magic = kCatalogMagic;
    // Only these two parts are filled; described() copies the name and adds entry and type from
    // the descriptor.
    MemberName name;   // library and catalog
    bool read_only = false;
};

struct SimMember {
    u32 magic = kMemberMagic;
    MemberName name;
    std::string path;
    i32 mode = 0;
    std::string data;        // a member read: its bytes
    std::string temp;        // a member written: its temporary file
    // -1 for a member opened to read, and again once sim_xlmclos has closed the file, so that
    // close_member does not close the same number twice.
    int fd = -1;
    // Bytes put into the temporary file so far, the half of a deliberately failed write included;
    // sim_xlminfo answers it as the size of a member being written.
    i32 written = 0;
};

struct CatalogState {
    // Both sets own their records. A handle given to a caller is the record's address and holds
    // good only while it is in its set.
    std::set<SimCatalog*> catalogs;
    std::set<SimMember*> members;
    bool all_read_only = false;
    // How many of the next sim_afwrlst calls write half their bytes and answer 3; write_member
    // does not look at it.
    long failing_writes = 0;
};

// Recursive because bind_catalog_routines holds it while it calls abandon_open_members, which
// locks it again.
std::recursive_mutex g_mu;
CatalogState g_cat;

// Changes ASCII letters only, whatever the locale, so "risk" and "RISK" lead to the same path.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    return s;
}

// The read stops at a NUL or after n characters, so a full field without a NUL is fine: the eight
// characters "AB      " give "AB".
std::string unpadded(const char* text, size_t n) {
    std::string s(text, strnlen(text, n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A {length, 32 characters} name as its text, or false.
bool counted(const void* rec, size_t most, std::string* out) {
    if (!rec) return false;
    const CatalogName* n = static_cast<const CatalogName*>(rec);
    // Testing for less than 1 first keeps a negative length from turning into a huge size_t in the
    // second comparison.
    if (n->length < 1 || (size_t)n->length > sizeof n->text) return false;
    *out = unpadded(n->text, (size_t)n->length);
    return name_part_ok(*out, most);
}

// *dir is set only when the path is there, so a caller must not rely on it after false. Every
// failure of stat counts as absent.
bool exists(const std::string& p, bool* dir = nullptr) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
    if (dir) *dir = S_ISDIR(st.st_mode);
    return true;
}

// An existing directory is a success, an existing file of another kind is not. EEXIST covers a
// directory that somebody else made between the stat and the mkdir.
bool make_dir(const std::string& p) {
    bool dir = false;
    if (exists(p, &dir)) return dir;
    return ::mkdir(p.c_str(), 0777) == 0 || (errno == EEXIST && exists(p, &dir) && dir);
}

// mkdir makes one level at a time, so the order is root, library, catalog. The directory above the
// root must already exist.
bool make_catalog_dirs(const MemberName& m) {
    std::string root = libraries_root();
    if (!make_dir(root)) return false;
    if (!make_dir(root + "/" + upper(m.library))) return false;
    return make_dir(catalog_path(m));
}

// Entry "risk" of type "list" gives ".RISK.LIST.tmp". It lies in the catalog's own directory so
// that the final rename stays within one file system and replaces the member in one step. There is
// one such name per member, hence one writer at a time in sim_xlmopen.
std::string temp_path_of(const MemberName& m) {
    return catalog_path(m) + "/." + upper(m.entry) + "." + upper(m.type) + ".tmp";
}

// The marker file is looked up at each call, so a change takes effect on catalogs already open. A
// catalog without a directory counts as writable.
bool catalog_writable(const MemberName& m) {
    if (g_cat.all_read_only) return false;
    return !exists(catalog_path(m) + "/" + kReadOnlyMarker);
}

// write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on from
// where it stopped. After false, part of the bytes may be in the file.
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

bool read_file(const std::string& path, std::string* out) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    out->clear();
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        out->append(buf, (size_t)n);
    }
    ::close(fd);
    return true;
}

// Looks the address up in the set before anything is read through it, so a closed or foreign
// handle gives null instead of a read of freed memory.
SimCatalog* catalog_of(void* handle) {
    SimCatalog* c = static_cast<SimCatalog*>(handle);
    return c && g_cat.catalogs.count(c) ? c : nullptr;
}

SimMember* member_of(void* handle) {
    SimMember* m = static_cast<SimMember*>(handle);
    return m && g_cat.members.count(m) ? m : nullptr;
}

// The member a descriptor names, or false.
bool described(const void* d, MemberName* out) {
    if (!d) return false;
    const CatalogMemberDescriptor* md = static_cast<const CatalogMemberDescriptor*>(d);
    SimCatalog* c = catalog_of(md->catalog);
    if (!c) return false;
    // Works on a copy, so *out is untouched unless every part of the name passes.
    MemberName m = c->name;
    if (!counted(&md->entry, CAT_NAME_MAX, &m.entry)) return false;
    m.type = unpadded(md->type, sizeof md->type);
    if (!name_part_ok(m.type, CAT_LIBRARY_MAX)) return false;
    *out = m;
    return true;
}

// Frees the record, so the caller must not use m afterwards. Discarding a read member removes
// nothing, since its temp is empty.
void close_member(SimMember* m, bool discard) {
    if (m->fd >= 0) ::close(m->fd);
    m->fd = -1;
    if (discard && !m->temp.empty()) ::unlink(m->temp.c_str());
    g_cat.members.erase(m);
    delete m;
}

// --- the routines ---------------------------------------------------------

void* sim_afzopen(const char* library8, const void* catalog, i32 read_only, void* context) {
    Host& h = host();
    h.note_call(sig::afzopen_v, sig::afzopen_s);
    // Going through u32 keeps a negative answer from being sign-extended: -1 becomes the address
    // 0xFFFFFFFF on a 64-bit host too.
    if (auto f = h.forced(sig::afzopen_v, sig::afzopen_s)) return (void*)(uintptr_t)(u32)*f;
    std::lock_guard<std::recursive_mutex> l(g_mu);
    MemberName m;
    if (!library8) return nullptr;
    m.library = unpadded(library8, CAT_LIBRARY_MAX);
    if (!name_part_ok(m.library, CAT_LIBRARY_MAX) || !counted(catalog, CAT_NAME_MAX, &m.catalog))
        return nullptr;
    if (h.fail().check()) return nullptr;
    bool dir = false;
    const bool present = exists(catalog_path(m), &dir) && dir;
    bool ro = read_only != 0;
    // A request to write to a read-only catalog still succeeds, but as a read-only open that the
    // frame's flag reports. A missing catalog is made when writing is asked for and answers null
    // when only reading is.
    if (!ro) {
        if (present && !catalog_writable(m)) {
            ro = true;
        } else if (!present) {
            if (g_cat.all_read_only || !make_catalog_dirs(m)) return nullptr;
        }
        // Inside this branch ro can only have become true by the downgrade above, so a caller that
        // asked for read-only never gets the flag.
        if (ro && context) static_cast<FrameContext*>(context)->flags |= FRAME_CATALOG_READ_ONLY;
    } else if (!present) {
        return nullptr;
    }
    SimCatalog* c = new SimCatalog;
    c->name = m;
    c->read_only = ro;
    g_cat.catalogs.insert(c);
    return c;
}

i32 sim_xlclose(void* catalog, i32 mode) {
    CAT_ENTER(xlclose);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    SimCatalog* c = catalog_of(catalog);
    if (!c) return 1;
    // Members opened through the catalog carry their own name and path, so they can still be
    // written and closed after this.
    g_cat.catalogs.erase(c);
    delete c;
    return 0;
}

i32 sim_xlmfind(void* descriptor) {
    CAT_ENTER(xlmfind);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    MemberName m;
    if (!described(descriptor, &m)) return 2;
    bool dir = true;
    // A directory at the member's path counts as not found. dir is read only after exists has set
    // it.
    return exists(member_path(m), &dir) && !dir ? 0 : 1;
}

// Reading takes a snapshot of the whole file, so a later save does not change what the handle
// shows. Writing goes to the temporary file, and the member itself changes only in sim_xlmclos.
// Answers below 0 are refusals: -1 no such member, -2 bad arguments, -3 read-only, -4 already
// being written, -5 an input or output failure.
i32 sim_xlmopen(void* descriptor, void** member) {
    CAT_ENTER(xlmopen);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    if (member) *member = nullptr;
    MemberName m;
    if (!member || !described(descriptor, &m)) return -2;
    const i32 mode = static_cast<CatalogMemberDescriptor*>(descriptor)->mode;
    if (mode != CAT_MEMBER_READ && mode != CAT_MEMBER_WRITE) return -2;
    if (h.fail().check()) return -5;
    // The unique_ptr frees the record on each early return; it enters the set only once everything
    // has succeeded.
    auto sm = std::make_unique<SimMember>();
    sm->name = m;
    sm->path = member_path(m);
    sm->mode = mode;
    i32 answer = 0;
    if (mode == CAT_MEMBER_READ) {
        bool dir = true;
        if (!exists(sm->path, &dir) || dir) return -1;
        if (!read_file(sm->path, &sm->data)) return -5;
    } else {
        SimCatalog* c = catalog_of(static_cast<CatalogMemberDescriptor*>(descriptor)->catalog);
        // c cannot be null, as described() found the same handle under this lock. The marker is
        // asked for again because it may have appeared after the catalog was opened.
        if (c->read_only || !catalog_writable(m)) return -3;
        // Paths are in upper case, so two spellings of one name clash here as they should. Readers
        // do not stand in the way.
        for (SimMember* o : g_cat.members)
            if (o->mode == CAT_MEMBER_WRITE && o->path == sm->path) return -4;
        if (!make_catalog_dirs(m)) return -5;
        sm->temp = temp_path_of(m);
        // No open writer has this path, so the file is a leftover of a write that was never
        // closed. It is removed and the open answers 1 instead of 0.
        if (exists(sm->temp)) {
            ::unlink(sm->temp.c_str());
            answer = 1;
        }
        sm->fd = ::open(sm->temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (sm->fd < 0) return -5;
    }
    SimMember* raw = sm.release();
    g_cat.members.insert(raw);
    *member = raw;
    return answer;
}

i32 sim_xlminfo(void* descriptor, void* member, i32 item, void* out) {
    CAT_ENTER(xlminfo);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    SimMember* m = member_of(member);
    if (!m || !out) return 2;
    const i32 size = m->mode == CAT_MEMBER_READ ? (i32)m->data.size() : m->written;
    if (item == CAT_INFO_SIZE) {
        *static_cast<i32*>(out) = size;
        return 0;
    }
    if (item != CAT_INFO_MEMBER) return 1;
    MemberInformation info{};
    struct stat st;
    // For a new member not yet closed for the first time there is no file at path, so modified
    // stays 0.
    if (::stat(m->path.c_str(), &st) == 0) info.modified = (double)st.st_mtime + 315619200.0;
    info.size = size;
    // Fields are filled with blanks and carry no NUL; text longer than the field is cut.
    auto pad = [](char* field, size_t n, const std::string& s) {
        std::memset(field, ' ', n);
        std::memcpy(field, s.data(), std::min(n, s.size()));
    };
    pad(info.library, sizeof info.library, upper(m->name.library));
    pad(info.catalog.text, sizeof info.catalog.text, upper(m->name.catalog));
    info.catalog.length = (i16)m->name.catalog.size();
    pad(info.entry.text, sizeof info.entry.text, upper(m->name.entry));
    info.entry.length = (i16)m->name.entry.size();
    pad(info.type, sizeof info.type, upper(m->name.type));
    std::memcpy(out, &info, sizeof info);
    return 0;
}

i32 sim_xlmclos(void* member, i32 discard) {
    CAT_ENTER(xlmclos);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    SimMember* m = member_of(member);
    if (!m) return 2;
    if (m->mode == CAT_MEMBER_READ || discard) {
        close_member(m, true);
        return 0;
    }
    // The data is forced to disk before the rename, so that after a crash the member's name does
    // not lead to half-written contents.
    bool ok = ::fsync(m->fd) == 0;
    // close stands on the left of && so that it runs even when fsync has failed.
    ok = ::close(m->fd) == 0 && ok;
    m->fd = -1;
    ok = ok && ::rename(m->temp.c_str(), m->path.c_str()) == 0;
    // After a successful rename the temporary file is gone and must not be unlinked; after a
    // failure it is removed and the old member stays as it was. The handle ends in both cases,
    // also when the answer is 3.
    close_member(m, !ok);
    return ok ? 0 : 3;
}

i32 sim_afrdlst(char* description, i32* description_length, i32* list_out, void* member,
                void* buffer, i32, void* context) {
    CAT_ENTER(afrdlst);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    if (list_out) *list_out = 0;
    SimMember* m = member_of(member);
    if (!m || m->mode != CAT_MEMBER_READ || !buffer || !list_out) return 1;
    if (h.fail().check()) return 5;
    // The buffer must have room for the whole member, which is the size sim_xlminfo answers for
    // CAT_INFO_SIZE.
    std::memcpy(buffer, m->data.data(), m->data.size());
    std::string_view all(static_cast<const char*>(buffer), m->data.size());
    const size_t nl = all.find('\n');
    // The first line is the description and the rest the list's XML, so a member without a
    // newline, an empty one included, is malformed.
    if (nl == std::string_view::npos) return 2;
    std::string_view line = all.substr(0, nl);
    if (description && description_length) {
        // *description_length brings the room and takes back the length copied. With room 40, a
        // line of 12 characters gets a NUL at index 12 and answers 12; a line of 40 or more fills
        // the field and gets no NUL.
        const size_t room = *description_length > 0 ? (size_t)*description_length : 0;
        const size_t n = std::min(room, line.size());
        std::memcpy(description, line.data(), n);
        if (n < room) description[n] = 0;
        *description_length = (i32)n;
    }
    std::string error;
    // By now the description has been handed over, so it is set even when the XML is refused with
    // 2.
    const i32 id = list_from_xml(all.substr(nl + 1), &error);
    if (!id) return 2;
    *list_out = id;
    return 0;
}

i32 sim_afwrlst(const char* description, i32 length, i32 list_id, void* member, i32) {
    CAT_ENTER(afwrlst);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    SimMember* m = member_of(member);
    if (!m || m->mode != CAT_MEMBER_WRITE || m->fd < 0 || length < 0 || (length > 0 && !description))
        return 1;
    if (!list_exists(list_id)) return 2;
    if (h.fail().check()) return 5;
    // A null description gets this far only with length 0; the "" keeps the null pointer out of
    // the string constructor.
    const std::string bytes = list_member_bytes(std::string(description ? description : "", (size_t)length), list_id);
    if (g_cat.failing_writes > 0) {
        --g_cat.failing_writes;
        // Leaves a torn file for tests: of 101 bytes, 50 are written and counted, and the answer
        // is 3.
        write_all(m->fd, bytes.data(), bytes.size() / 2);
        m->written += (i32)(bytes.size() / 2);
        return 3;
    }
    if (!write_all(m->fd, bytes.data(), bytes.size())) return 3;
    m->written += (i32)bytes.size();
    return 0;
}

}  // namespace

std::string libraries_root() {
    // The host's option goes before the environment variable, and an empty value of either is
    // passed over. Asking host_running first lets the path functions work without a host.
    if (host_running() && !host().options().libraries.empty()) return host().options().libraries;
    if (const char* e = std::getenv("KOR_LIBRARIES"); e && *e) return e;
    return "./korlib";
}

std::string catalog_path(const MemberName& m) {
    return libraries_root() + "/" + upper(m.library) + "/" + upper(m.catalog);
}

std::string member_path(const MemberName& m) {
    return catalog_path(m) + "/" + upper(m.entry) + "." + upper(m.type);
}

bool parse_member_name(std::string_view text, const std::string& default_type, MemberName* out,
                       std::string* error) {
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        size_t dot = text.find('.', from);
        // When no dot is left, npos as the count takes the rest of the text. "A.B.C" gives three
        // parts and then gets the default type; two dots in a row give an empty part.
        parts.emplace_back(text.substr(from, dot == std::string_view::npos ? dot : dot - from));
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    if (parts.size() == 3) parts.push_back(default_type);
    // The comma expression stores the message and then yields false, so error must not be null.
    if (parts.size() != 4) return *error = "a member is named LIBRARY.CATALOG.ENTRY[.TYPE]", false;
    static const char* kWhat[] = {"library", "catalog", "entry", "type"};
    static const size_t kMost[] = {CAT_LIBRARY_MAX, CAT_NAME_MAX, CAT_NAME_MAX, CAT_LIBRARY_MAX};
    for (size_t i = 0; i < 4; ++i)
        if (!name_part_ok(parts[i], kMost[i]) || parts[i].back() == ' ')
            return *error = std::string("the ") + kWhat[i] + " \"" + parts[i] + "\" is not a name of 1 to " +
                            std::to_string(kMost[i]) +
                            " letters, digits or _ that begins with no digit",
                   false;
    *out = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

bool read_member(const MemberName& m, std::string* bytes, std::string* error) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    const std::string p = member_path(m);
    bool dir = true;
    if (!exists(p, &dir) || dir) return *error = "no member " + p, false;
    if (!read_file(p, bytes)) return *error = "cannot read " + p + ": " + std::strerror(errno), false;
    return true;
}

// Needs no catalog handle. Like sim_xlmclos it goes through temporary file, fsync and rename, so a
// failed write leaves the earlier member in place.
bool write_member(const MemberName& m, const std::string& bytes, std::string* error) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    if (!make_catalog_dirs(m)) return *error = "cannot make the catalog " + catalog_path(m), false;
    if (!catalog_writable(m)) return *error = "the catalog " + catalog_path(m) + " is read-only", false;
    const std::string temp = temp_path_of(m), path = member_path(m);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return *error = "cannot write " + temp + ": " + std::strerror(errno), false;
    bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        // Kept before the unlink, which may change errno.
        const int e = errno;
        ::unlink(temp.c_str());
        return *error = "cannot write " + path + ": " + std::strerror(e), false;
    }
    return true;
}

std::string list_member_bytes(const std::string& description, i32 list_id) {
    std::string line = description;
    // sim_afrdlst splits at the first newline, so one inside the description would push its tail
    // into the XML. "a\nb" is stored as "a b".
    for (char& c : line)
        if (c == '\n') c = ' ';
    return line + "\n" + list_to_xml(list_id);
}

bool set_catalog_read_only(const MemberName& catalog, bool read_only) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    const std::string marker = catalog_path(catalog) + "/" + kReadOnlyMarker;
    // A marker that is not there is already the wanted state, so ENOENT is a success.
    if (!read_only) return ::unlink(marker.c_str()) == 0 || errno == ENOENT;
    // Marking a catalog that does not exist makes it first, since the marker needs a directory to
    // lie in.
    if (!make_catalog_dirs(catalog)) return false;
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Later opens for writing are refused even through catalogs already open, but members already open
// for writing can still be written and closed.
void force_read_only_catalogs(bool on) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    g_cat.all_read_only = on;
}

void fail_member_writes(long n) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    g_cat.failing_writes = n;
}

// Temporary files are left on disk, as when a process stops midway, and the next open for writing
// answers 1 for them. close_member is not used because it erases from the set being walked.
void abandon_open_members() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    for (SimMember* m : g_cat.members) {
        if (m->fd >= 0) ::close(m->fd);
        delete m;
    }
    g_cat.members.clear();
}

size_t open_catalogs() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_cat.catalogs.size();
}

size_t open_members() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_cat.members.size();
}

// Gives bare file names in the order readdir delivers them, which is not sorted. A missing catalog
// gives an empty list.
std::vector<std::string> temporary_files(const MemberName& catalog) {
    std::vector<std::string> out;
    DIR* d = ::opendir(catalog_path(catalog).c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) out.push_back(n);
    }
    ::closedir(d);
    return out;
}

std::vector<std::string> catalog_problems() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    std::vector<std::string> out;
    for (SimCatalog* c : g_cat.catalogs)
        out.push_back("catalog still open: " + c->name.library + "." + c->name.catalog);
    for (SimMember* m : g_cat.members) out.push_back("catalog member still open: " + m->path);
    return out;
}

void bind_name_routines(Host& h);  // names.cpp

// A new host starts with no catalog or member open.
void bind_catalog_routines(Host& h) {
    {
        std::lock_guard<std::recursive_mutex> l(g_mu);
        // The assignment below only drops the pointers, so the records must be freed first. It
        // also clears the forced read-only state and the count of failing writes, so neither
        // carries over to the next host.
        for (SimCatalog* c : g_cat.catalogs) delete c;
        abandon_open_members();
        g_cat = CatalogState();
    }
    bind_name_routines(h);
    KORSIM_BIND(h, afzopen, &sim_afzopen);
    KORSIM_BIND(h, xlclose, &sim_xlclose);
    KORSIM_BIND(h, xlmfind, &sim_xlmfind);
    KORSIM_BIND(h, xlmopen, &sim_xlmopen);
    KORSIM_BIND(h, xlminfo, &sim_xlminfo);
    KORSIM_BIND(h, xlmclos, &sim_xlmclos);
    KORSIM_BIND(h, afrdlst, &sim_afrdlst);
    KORSIM_BIND(h, afwrlst, &sim_afwrlst);
}

}  // namespace korsim
