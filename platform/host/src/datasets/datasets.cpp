// Data sets: open, information, variables, the getter and the read step
// (vectors 39 and 203), over texts held in files under the catalog root or
// defined for a host.
#include "korsim/datasets.h"

#include <dirent.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "kor/gcb.h"
#include "korsim/catalogs.h"
#include "korsim/host.h"

#ifndef KORSIM_SAMPLE_LIBRARY
// Without a directory from the build this is a relative path, looked up from the process's working
// directory.
#define KORSIM_SAMPLE_LIBRARY "KORSAMP"
#endif

namespace korsim {

namespace {

// Runs before the routine takes g_mu; a forced result therefore returns without touching the data
// set state.
#define DS_ENTER(name)                                                   \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

// Negative results leave nothing open. Both 0 and 1 leave an open that the caller must close with
// xoclose.
enum : i32 {
    OPEN_OK = 0,
    OPEN_WARNING = 1,      // the declared observations are not the lines held
    OPEN_NO_DATASET = -1,
    OPEN_BAD_NAMES = -2,   // or a control block not filled for an open
    OPEN_UNREADABLE = -3,
    OPEN_NO_MEMORY = -4,
};
// READ_OK is also the answer for a damaged observation; the handle's state flag tells the two
// apart.
enum : i32 { READ_OK = 0, READ_PAST_END = 1, READ_NOT_ASKED = 2 };
constexpr const char* kSample = "KORSAMP";

// Changes ASCII letters alone, whatever the locale ('a' 97 becomes 'A' 65). Library, member and
// variable names are compared in this form, which makes their lookup ignore case.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    return s;
}

// A carriage return is dropped at the end, so lines ending in CR LF read like lines ending in LF.
// The result is a copy that may outlive the text.
std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

// A data set's text, read.
struct Variable {
    // Kept as spelled in the file, without the trailing $ that marks a character variable.
    std::string name;
    bool character = false;
    std::string label;
};
// The result of parse. sim_xoopen fills it once and then holds it as const, since the variable
// records point into its names.
struct Parsed {
    std::string label;
    std::vector<Variable> vars;
    // Tells a declared count of 0 from no observations line at all.
    bool declared_given = false;
    i64 declared = 0;
    // Counts damaged observations too, so row numbers match the lines of the text.
    i64 rows = 0;
    std::vector<double> values;  // rows x vars; characters stay missing
    // 1 when the line has the wrong number of fields or a numeric field that is not a number.
    std::vector<u8> damaged;     // per row
};

bool parse_number(std::string_view f, double* out) {
    const char* b = f.data();
    const char* e = f.data() + f.size();
    // std::from_chars takes no leading plus sign, so it is skipped here: "+1.5" gives 1.5.
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, *out);
    // The whole field must be used up: "1.5x" fails, as do an empty field and a number out of
    // range such as 1e999.
    return ec == std::errc() && p == e;
}

// Splits at commas (no quoting: a field is what lies between them).
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    size_t from = 0;
    for (;;) {
        size_t comma = line.find(',', from);
        // With no comma left, the length npos takes the rest of the line. There is one field more
        // than there are commas: "a,,b" gives three, "a," gives two, and an empty line gives one
        // empty field.
        out.push_back(line.substr(from, comma == std::string_view::npos ? comma : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return out;
}

// Trims like trimmed() but without a copy, so the view is valid only while the text behind it
// lives.
std::string_view strip_view(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads leading # lines and blanks, then the line of variable names, then one observation per
// line. False means the text as a whole is unusable, with the reason in why and out possibly half
// filled; a bad observation is marked damaged and parse still succeeds.
bool parse(const std::string& text, double missing, Parsed* out, std::string* why) {
    std::vector<std::string_view> lines;
    // A last line without a line feed still counts. One that has it adds no empty entry, since
    // from then equals the size: "a\n1\n" gives two lines.
    for (size_t from = 0; from < text.size();) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(std::string_view(text).substr(from, nl - from));
        from = nl + 1;
    }
    // Filled before the names are known, so labels are matched later; one for a name that no
    // variable has is ignored, and a repeated name keeps its last label.
    std::map<std::string, std::string> labels;  // by upper-cased name
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        std::string_view l = strip_view(lines[i]);
        if (l.empty()) continue;
        // The first line that is neither blank nor a # line holds the names. After it, a # has no
        // special meaning.
        if (l.front() != '#') break;
        l.remove_prefix(1);
        std::string line = trimmed(l);
        // Matches the key at the start of the line, case included, and hands back the trimmed
        // rest: "label: Rates" gives "Rates".
        auto value_after = [&](const char* key, std::string* v) {
            const size_t n = std::strlen(key);
            if (line.compare(0, n, key) != 0) return false;
            *v = trimmed(std::string_view(line).substr(n));
            return true;
        };
        std::string v;
        if (value_after("label:", &v)) {
            // Clipped here because sim_xoinfo copies the label into the control block with no
            // further length check.
            out->label = v.substr(0, DS_LABEL_WIDTH);
        } else if (value_after("var ", &v)) {
            const size_t colon = v.find(':');
            // The comma operator sets the reason first and then returns false; the other failures
            // below use the same form.
            if (colon == std::string::npos) return *why = "a var line without a colon", false;
            // The first colon splits, so the label may hold more of them: "var Rate: Annual: net"
            // stores "Annual: net" under RATE. The clip keeps the label within the field that
            // sim_xoopen allocates.
            labels[upper(trimmed(std::string_view(v).substr(0, colon)))] =
                trimmed(std::string_view(v).substr(colon + 1)).substr(0, DS_LABEL_WIDTH);
        } else if (value_after("observations:", &v)) {
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out->declared);
            // The value must be a whole non-negative number; "12 rows" and an empty value make the
            // text unreadable.
            if (ec != std::errc() || p != v.data() + v.size() || out->declared < 0)
                return *why = "observations: not a count", false;
            out->declared_given = true;
        }
    }
    if (i == lines.size()) return *why = "no line of variable names", false;
    for (std::string_view f : fields_of(lines[i])) {
        Variable var;
        var.name = trimmed(f);
        if (!var.name.empty() && var.name.back() == '$') {
            var.character = true;
            var.name.pop_back();
        }
        // Checked after the $ is removed, so the mark does not count towards the 32 characters.
        if (!name_part_ok(var.name, 32)) return *why = "\"" + var.name + "\" is not a variable name", false;
        // Names that differ only in case are duplicates: sim_xvfind ignores case and could reach
        // just the first of them.
        for (const Variable& o : out->vars)
            if (upper(o.name) == upper(var.name)) return *why = "two variables " + var.name, false;
        auto it = labels.find(upper(var.name));
        if (it != labels.end()) var.label = it->second;
        out->vars.push_back(std::move(var));
    }
    size_t end = lines.size();
    // The line feed that ends the last line starts no observation.
    if (end > i + 1 && !text.empty() && text.back() == '\n' && lines.back().empty()) --end;
    const size_t nv = out->vars.size();
    out->rows = (i64)(end - i - 1);
    // Everything starts as missing, so the loop below can simply skip a cell. Values lie row by
    // row: with names on line index 1 and end at 5 there are 3 observations, and 2 variables make
    // 6 values.
    out->values.assign((size_t)out->rows * nv, missing);
    out->damaged.assign((size_t)out->rows, 0);
    for (size_t r = 0; r + i + 1 < end; ++r) {
        std::vector<std::string_view> fs = fields_of(lines[r + i + 1]);
        // A blank line has one empty field: it is damaged among several variables, but a missing
        // value when there is a single one.
        if (fs.size() != nv) {
            out->damaged[r] = 1;
            continue;
        }
        for (size_t k = 0; k < nv; ++k) {
            if (out->vars[k].character) continue;
            std::string_view f = strip_view(fs[k]);
            // An empty field and a lone period both mean missing and do not damage the
            // observation.
            if (f.empty() || f == ".") continue;
            double d;
            if (!parse_number(f, &d)) {
                // Values already stored in this row stay, but they cannot be fetched, since
                // read_step makes no damaged observation current.
                out->damaged[r] = 1;
                break;
            }
            out->values[r * nv + k] = d;
        }
    }
    return true;
}

// Moves on in order: xvgeti to Binding, xvgete to Bound, xvsele to Selected. xvgett returns to
// None from each of the others.
enum class Getter { None, Binding, Bound, Selected };

// One open data set. The control block and by_handle keep the address of handle, so the object
// must stay in place; State holds it by unique_ptr for that reason.
struct Open {
    DataSetHandle handle{};
    DataSetControlBlock* dcb = nullptr;
    std::string name;  // LIBRARY.MEMBER
    std::shared_ptr<const Parsed> data;
    // One per variable, in file order. Their name pointers lead into data and their label pointers
    // into label_fields, so all three must live equally long.
    std::vector<HostVariableRecord> records;
    std::vector<std::unique_ptr<char[]>> label_fields;
    Getter getter = Getter::None;
    // The number of variables announced by xvgeti; xvgete demands that exactly so many were bound.
    i32 getter_count = 0;
    std::vector<std::pair<size_t, double*>> bound;  // variable index, slot
    i64 current = -1;  // the observation the last good read step read
};

struct State {
    std::map<std::string, std::string> defined;  // LIBRARY.MEMBER -> text
    // Owns the opens, keyed by the caller's control block address, so one block can have one open
    // at a time.
    std::map<const void*, std::unique_ptr<Open>> by_dcb;
    // Borrows from by_dcb; an entry must go before its owner is erased.
    std::map<const DataSetHandle*, Open*> by_handle;
    std::vector<DataSetClose> closes;
    // Kept here because the open that caused a fault is gone by the time dataset_problems reports
    // it.
    std::vector<std::string> faults;
};

// Guards all of g_ds. Being recursive, it does not block a thread that already holds it and enters
// another of these routines.
std::recursive_mutex g_mu;
State g_ds;

// Uses the address as a key without reading the block, so a null or closed one just gives nullptr.
Open* open_of(const void* dcb) {
    auto it = g_ds.by_dcb.find(dcb);
    return it == g_ds.by_dcb.end() ? nullptr : it->second.get();
}

bool is_dir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool read_file(const std::string& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream s;
    s << f.rdbuf();
    *out = s.str();
    // An empty file succeeds with an empty text; sim_xoopen then answers OPEN_UNREADABLE, not
    // OPEN_NO_DATASET.
    return !f.bad();
}

// Copies the sample library into the root when the root has none; false
// when it cannot (the sample is then read where it lies).
bool copy_sample(const std::string& root) {
    const std::string to = root + "/" + kSample;
    // A library already in the root is left as it is, so changes made to its members there are
    // kept.
    if (is_dir(to)) return true;
    // mkdir makes one level, so the directory above the root has to exist already.
    if (!is_dir(root) && ::mkdir(root.c_str(), 0777) != 0) return false;
    if (::mkdir(to.c_str(), 0777) != 0) return false;
    DIR* d = ::opendir(sample_library_dir().c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string bytes;
        if (!read_file(sample_library_dir() + "/" + n, &bytes)) continue;
        std::ofstream f(to + "/" + n, std::ios::binary);
        f << bytes;
        ok = ok && (bool)f;
    }
    ::closedir(d);
    return ok;
}

// The text of LIBRARY.MEMBER, or false.
bool text_of(const std::string& library, const std::string& member, std::string* out) {
    // Texts given to define_dataset come first and hide a file of the same name. Both names must
    // already be in upper case, as the keys are.
    auto it = g_ds.defined.find(library + "." + member);
    if (it != g_ds.defined.end()) return *out = it->second, true;
    const std::string root = libraries_root();
    if (library == kSample && !copy_sample(root))
        return read_file(sample_library_dir() + "/" + member + ".csv", out);
    return read_file(root + "/" + library + "/" + member + ".csv", out);
}

// Reached through the table in the handle, not through a bound vector. It reads the observation
// that handle.next asks for and does not move next on.
i32 read_step(DataSetHandle** handle_word) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    if (!handle_word) return READ_NOT_ASKED;
    auto it = g_ds.by_handle.find(*handle_word);
    // The handle is looked up as a key before anything is read through it, so one whose data set
    // was closed answers READ_NOT_ASKED.
    if (it == g_ds.by_handle.end()) return READ_NOT_ASKED;
    Open* o = it->second;
    DataSetControlBlock* dcb = o->dcb;
    if (dcb->read_code != DS_READ_CODE || !(dcb->read_flags & DS_READ_NEXT)) return READ_NOT_ASKED;
    const u64 n = o->handle.next;
    // Cleared before the outcome is known, so after a step past the end or onto a damaged
    // observation sim_xyvget refuses instead of giving the previous row.
    o->current = -1;
    // next counts from 0: with 3 observations, 0 to 2 can be read and 3 is past the end.
    if (n >= (u64)o->data->rows) return READ_PAST_END;
    if (o->data->damaged[(size_t)n]) {
        o->handle.state |= DS_HANDLE_DAMAGED;
        return READ_OK;
    }
    // Takes back a mark left by an earlier damaged observation.
    o->handle.state &= ~DS_HANDLE_DAMAGED;
    o->current = (i64)n;
    // position counts from 1, so reading next = 0 sets it to 1.
    dcb->position = (u32)(n + 1);
    return READ_OK;
}

const DataSetReadTable kReadTable = {&read_step};

std::string library_of(const DataSetControlBlock* d) {
    std::string s(d->library, strnlen(d->library, sizeof d->library));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// --- the routines ---------------------------------------------------------

i32 sim_xoopen(void* dcb_in) {
    DS_ENTER(xoopen);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    auto* dcb = static_cast<DataSetControlBlock*>(dcb_in);
    // A block that is already open is refused; replacing its entry would destroy the open its
    // handle points into.
    if (!dcb || open_of(dcb)) return OPEN_BAD_NAMES;
    if (dcb->w064 != 1 || dcb->w076 != -1 || dcb->w080 != -1 || dcb->w084 != 1) return OPEN_BAD_NAMES;
    const std::string library = upper(library_of(dcb));
    const i16 ml = dcb->member.length;
    // The length is tested before the text is read, as it alone says how much of the field is
    // used.
    if (ml < 1 || ml > 32) return OPEN_BAD_NAMES;
    std::string member(dcb->member.text, (size_t)ml);
    while (!member.empty() && member.back() == ' ') member.pop_back();
    member = upper(member);
    if (!name_part_ok(library, 8) || !name_part_ok(member, 32)) return OPEN_BAD_NAMES;
    std::string text;
    if (!text_of(library, member, &text)) return OPEN_NO_DATASET;
    auto data = std::make_shared<Parsed>();
    std::string why;
    if (!parse(text, h.missing(), data.get(), &why)) {
        h.add_log("data set " + library + "." + member + " cannot be read: " + why, true);
        return OPEN_UNREADABLE;
    }
    // Tested before anything is registered, so this failure leaves the control block and g_ds
    // unchanged.
    if (h.fail().check()) return OPEN_NO_MEMORY;
    auto o = std::make_unique<Open>();
    o->dcb = dcb;
    o->name = library + "." + member;
    o->handle.table = &kReadTable;
    for (const Variable& v : data->vars) {
        HostVariableRecord r{};
        r.name_length = (i16)v.name.size();
        r.type = v.character ? DS_CHARACTER : DS_NUMERIC;
        auto field = std::make_unique<char[]>(DS_LABEL_WIDTH);
        // The label field is blank-padded to its full width and has no terminating null.
        std::memset(field.get(), ' ', DS_LABEL_WIDTH);
        std::memcpy(field.get(), v.label.data(), v.label.size());
        r.name = v.name.c_str();  // data lives as long as the open
        // Each label has its own allocation, so the pointer stays good when label_fields grows or
        // takes over the unique_ptr.
        r.label = field.get();
        o->records.push_back(r);
        o->label_fields.push_back(std::move(field));
    }
    // Moves the shared pointer, not the Parsed object, so the names in the records keep their
    // addresses.
    o->data = std::move(data);
    dcb->handle = &o->handle;
    // "observations: 10" over 8 lines opens with a warning; the lines held still decide what can
    // be read.
    const bool warn = o->data->declared_given && o->data->declared != o->data->rows;
    // Must come before the next line, which moves o away and leaves it null.
    g_ds.by_handle[&o->handle] = o.get();
    g_ds.by_dcb[dcb] = std::move(o);
    return warn ? OPEN_WARNING : OPEN_OK;
}

// Answers 2 when the block is not open, and 1 for an unknown item, a missing out where one is
// needed, or a declared count the text does not give.
i32 sim_xoinfo(void* dcb, i32 item, void* out) {
    DS_ENTER(xoinfo);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    if (!o) return 2;
    const Parsed& p = *o->data;
    switch (item) {
        case DS_INFO_LABEL:
            // This item goes into the control block itself, so out may be null. No padding is
            // written; length tells how much is valid.
            o->dcb->label.length = (i16)p.label.size();
            std::memcpy(o->dcb->label.text, p.label.data(), p.label.size());
            return 0;
        case DS_INFO_VARIABLES:
            if (!out) return 1;
            *static_cast<i32*>(out) = (i32)p.vars.size();
            return 0;
        case DS_INFO_DECLARED:
            if (!out || !p.declared_given) return 1;
            // Both observation counts are 8 bytes wide, unlike the variable count; memcpy puts no
            // alignment demand on out.
            std::memcpy(out, &p.declared, sizeof p.declared);
            return 0;
        case DS_INFO_HELD:
            if (!out) return 1;
            std::memcpy(out, &p.rows, sizeof p.rows);
            return 0;
    }
    return 1;
}

i32 sim_xoclose(void* dcb, u32 flags) {
    DS_ENTER(xoclose);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    if (!o) return 1;
    // A getter still bound is recorded as a fault but does not stop the close.
    if (o->getter != Getter::None) g_ds.faults.push_back("data set " + o->name + " closed with its getter bound");
    g_ds.closes.push_back({o->name, flags});
    o->dcb->handle = nullptr;
    g_ds.by_handle.erase(&o->handle);
    // Comes last because it destroys the open that o refers to, along with the names and labels
    // handed out by sim_xvname.
    g_ds.by_dcb.erase(dcb);
    return 0;
}

i32 sim_xvfind(void* dcb, const char* name, i32 length, i32* number) {
    DS_ENTER(xvfind);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    if (!o || !name || length < 0) return 1;
    // The name is taken by length, needs no terminating null and may be blank-padded.
    std::string want(name, (size_t)length);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    want = upper(want);
    for (size_t i = 0; i < o->data->vars.size(); ++i)
        if (upper(o->data->vars[i].name) == want) {
            // Variables are numbered from 1, as sim_xvname and sim_xvgetd expect. A null number
            // just tests whether the name exists.
            if (number) *number = (i32)i + 1;
            return 0;
        }
    return 1;
}

i32 sim_xvname(void* dcb, i32 number, void* record) {
    DS_ENTER(xvname);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    if (!o || !record || number < 1 || (size_t)number > o->records.size()) return 1;
    // Copies the record but not what it points to, so its name and label are valid until the data
    // set is closed.
    std::memcpy(record, &o->records[(size_t)number - 1], sizeof(HostVariableRecord));
    return 0;
}

i32 sim_xvgeti(void* dcb, i32 count) {
    DS_ENTER(xvgeti);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    // A count of 0 is allowed; xvgete can then follow at once. A getter in use must first be
    // released with xvgett.
    if (!o || o->getter != Getter::None || count < 0) return 1;
    o->getter = Getter::Binding;
    o->getter_count = count;
    o->bound.clear();
    return 0;
}

i32 sim_xvgetd(void* dcb, i32 number, double* slot) {
    DS_ENTER(xvgetd);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    if (!o || o->getter != Getter::Binding || !slot || (i32)o->bound.size() >= o->getter_count) return 1;
    // Character variables cannot be bound, since parse does not keep their text.
    if (number < 1 || (size_t)number > o->data->vars.size() || o->data->vars[(size_t)number - 1].character)
        return 1;
    // The slot's address is kept and written by each later sim_xyvget, so it must stay valid until
    // xvgett or the close.
    o->bound.emplace_back((size_t)number - 1, slot);
    return 0;
}

i32 sim_xvgete(void* dcb) {
    DS_ENTER(xvgete);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    // With 3 announced and 2 bound this answers 1 and stays in Binding, so the third can still be
    // added.
    if (!o || o->getter != Getter::Binding || (i32)o->bound.size() != o->getter_count) return 1;
    o->getter = Getter::Bound;
    return 0;
}

i32 sim_xvsele(void* dcb) {
    DS_ENTER(xvsele);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    if (!o || o->getter != Getter::Bound) return 1;
    o->getter = Getter::Selected;
    return 0;
}

i32 sim_xyvget(void* dcb) {
    DS_ENTER(xyvget);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    // Needs both a selected getter and a read step that reached an undamaged observation.
    if (!o || o->getter != Getter::Selected || o->current < 0) return 1;
    const size_t nv = o->data->vars.size();
    // Start of the current row: with 4 variables, observation index 2 begins at value 8.
    const double* row = o->data->values.data() + (size_t)o->current * nv;
    for (auto& [k, slot] : o->bound) *slot = row[k];
    return 0;
}

i32 sim_xvgett(void* dcb) {
    DS_ENTER(xvgett);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Open* o = open_of(dcb);
    // A binding that is only half done can be released too.
    if (!o || o->getter == Getter::None) return 1;
    o->getter = Getter::None;
    o->bound.clear();
    return 0;
}

i32 sim_xofprc(void* handle_word, i32 result, i32 mode) {
    DS_ENTER(xofprc);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    // A null word gives a null handle, which is not among the keys, so the call ends with 1.
    DataSetHandle* hd = handle_word ? *static_cast<DataSetHandle**>(handle_word) : nullptr;
    auto it = g_ds.by_handle.find(hd);
    if (it == g_ds.by_handle.end()) return 1;
    const Open* o = it->second;
    // The message counts from 1, so next = 4 is reported as observation 5.
    h.add_log(format("observation %llu of %s cannot be read (read step %d%s)",
                     (unsigned long long)o->handle.next + 1, o->name.c_str(), result,
                     (o->handle.state & DS_HANDLE_DAMAGED) ? ", damaged" : ""),
              true);
    return 0;
}

}  // namespace

void define_dataset(const std::string& library, const std::string& member, const std::string& text) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    // The text is not parsed until an open, so errors in it appear there. Defining again replaces
    // it for later opens; one already open keeps its data. Binding the routines clears it, so
    // define after that.
    g_ds.defined[upper(library) + "." + upper(member)] = text;
}

std::string sample_library_dir() { return KORSIM_SAMPLE_LIBRARY; }

std::vector<DataSetClose> dataset_closes() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_ds.closes;
}

size_t open_datasets() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_ds.by_dcb.size();
}

std::vector<std::string> dataset_problems() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    // Starts from the faults of closed data sets, then adds those still open; one open with a
    // bound getter gives two lines.
    std::vector<std::string> out = g_ds.faults;
    for (auto& [dcb, o] : g_ds.by_dcb) {
        out.push_back("data set " + o->name + " still open");
        if (o->getter != Getter::None) out.push_back("getter of data set " + o->name + " not released");
    }
    return out;
}

// A new host: no data sets open, none defined.
void bind_dataset_routines(Host& h) {
    {
        // The lock covers just the reset and is released before the routines are bound.
        std::lock_guard<std::recursive_mutex> l(g_mu);
        g_ds.defined.clear();
        // Cleared before by_dcb, whose opens it points to.
        g_ds.by_handle.clear();
        g_ds.by_dcb.clear();
        g_ds.closes.clear();
        g_ds.faults.clear();
    }
    KORSIM_BIND(h, xoopen, &sim_xoopen);
    KORSIM_BIND(h, xoinfo, &sim_xoinfo);
    KORSIM_BIND(h, xoclose, &sim_xoclose);
    KORSIM_BIND(h, xvfind, &sim_xvfind);
    KORSIM_BIND(h, xvname, &sim_xvname);
    KORSIM_BIND(h, xvgeti, &sim_xvgeti);
    KORSIM_BIND(h, xvgetd, &sim_xvgetd);
    KORSIM_BIND(h, xvgete, &sim_xvgete);
    KORSIM_BIND(h, xvsele, &sim_xvsele);
    KORSIM_BIND(h, xyvget, &sim_xyvget);
    KORSIM_BIND(h, xvgett, &sim_xvgett);
    KORSIM_BIND(h, xofprc, &sim_xofprc);
}

}  // namespace korsim
