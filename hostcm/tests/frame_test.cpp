// The module frame as the host sees it: image record, module records,
// anchors, host routine stubs, memory helpers and the routine-module entry.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "korsim/testing.h"

using namespace korsim;

namespace {

// Must match, field for field, the struct behind fixture_stubs, because the tests read the
// module's own array through this type.
struct StubEntry {
    i32 vector;
    i32 slot;
    void* stub;
};

// Works on fixture modules from the directory named by KOR_FIXTURE_DIR, with "fixtures" as the
// fallback. load reports a failure but still returns null, so callers assert the pointer
// themselves before using it.
class FrameTest : public HostTest {
protected:
    std::string module_dir() const override { return env_or("KOR_FIXTURE_DIR", "fixtures"); }
    LoadedModule* load(const char* name) {
        std::string err;
        LoadedModule* m = h().load(name, &err);
        EXPECT_NE(m, nullptr) << err;
        return m;
    }
    template <class F>
    F hook(LoadedModule* m, const char* name) {
        // The symbol is looked up in this module's handle. F must be the function's exact pointer
        // type, as the cast below checks nothing.
        void* p = dlsym(m->dl, name);
        EXPECT_NE(p, nullptr) << name;
        return (F)p;
    }
};

// Reads 32 bits at a byte offset through memcpy, without relying on alignment. Tests also turn
// such words into pointers, which needs a 32-bit address space.
u32 word_at(const void* base, size_t off) {
    u32 w;
    std::memcpy(&w, (const char*)base + off, 4);
    return w;
}

TEST_F(FrameTest, ImageInformationRecordReadsAsTheHostExpects) {
    LoadedModule* m = load("korsegw");
    ASSERT_NE(m, nullptr);
    const char* img = (const char*)m->info;
    // 22 characters of text and two zero bytes make the 24 bytes before offset 0x18.
    EXPECT_EQ(0, std::memcmp(img, "KOR_Image_Information=\0\0", 24));
    EXPECT_EQ(word_at(img, 0x18), 0xB0BDEBEDu);
    EXPECT_EQ(word_at(img, 0x1C), 8u);
    // Release (6 bytes), build identifier (20) and build date (26), zero-padded.
    EXPECT_EQ(std::string(img + 0x20), "1.0");
    // The identifier must end inside its 20 bytes; at 20 or more it would run into the date at
    // 0x3A.
    EXPECT_LT(std::strlen(img + 0x26), 20u);
    std::string date(img + 0x3A);
    // The day takes two places, with a blank in front of a single digit, as in the compiler's
    // __DATE__.
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}"))) << date;
    // The date has 11 characters, so zeros are expected from 0x45 up to 0x53, the last byte before
    // the record list.
    for (size_t i = 0x3A + date.size(); i < 0x54; ++i) EXPECT_EQ(img[i], 0) << i;
    // The module-record list: exactly one record, then a zero word.
    auto list = (const ModuleRecord* const*)(uintptr_t)word_at(img, 0x54);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], m->record);
    EXPECT_EQ(list[1], nullptr);
    auto notice = (const char*)(uintptr_t)word_at(img, 0x58);
    ASSERT_NE(notice, nullptr);
    EXPECT_GT(std::strlen(notice), 0u);
    EXPECT_EQ(0, std::memcmp(img + 0x5C, "001\0", 4));
}

TEST_F(FrameTest, ModuleRecordsHoldTheirEightByteNames) {
    struct Case {
        const char* module;
        // Names are padded with blanks to eight bytes. "kormxops" fills the field with no
        // terminator, so the record is read with an explicit length of 8.
        const char* field;
        u32 kind;
    } cases[] = {{"korsegw", "korsegw ", 1}, {"korsrc", "korsrc  ", 1}, {"kormxops", "kormxops", 4}};
    u32 build = 0;
    std::set<u32> words;
    for (auto& c : cases) {
        SCOPED_TRACE(c.module);
        LoadedModule* m = load(c.module);
        ASSERT_NE(m, nullptr);
        const char* r = (const char*)m->record;
        EXPECT_EQ(word_at(r, 0x00), 0xFFFF0000u);
        EXPECT_EQ(word_at(r, 0x04), 0x400u);
        EXPECT_EQ(word_at(r, 0x08), 0x400u);
        EXPECT_EQ(std::string(r + 0x0C, 8), c.field);
        EXPECT_EQ(word_at(r, 0x14), 0u);
        Dl_info where{};
        // dladdr maps the entry address back to the file that contains it, which shows that the
        // record does not point into another loaded module.
        ASSERT_NE(dladdr((void*)(uintptr_t)word_at(r, 0x18), &where), 0);
        EXPECT_EQ(std::string(where.dli_fname), m->path) << "the entry function is the module's own";
        EXPECT_EQ(word_at(r, 0x1C), c.kind);
        // The first module's build number becomes the reference for the rest; they must agree with
        // one another, whatever the value.
        if (build == 0) build = word_at(r, 0x20);
        EXPECT_EQ(word_at(r, 0x20), build);
        words.insert(word_at(r, 0x24));
        EXPECT_EQ(word_at(r, 0x28), 15u);
    }
    EXPECT_EQ(words.size(), 3u) << "the per-module word differs from module to module";
}

// The deliverables themselves, as far as they are built: each carries the
// frame with its own record and an entry function of its own.
class DeliverableFrameTest : public HostTest {};

TEST_F(DeliverableFrameTest, EveryBuiltDeliverableCarriesItsRecord) {
    struct Case {
        const char* module;
        const char* field;
        u32 kind;
    } cases[] = {{"kormxops", "kormxops", 4}, {"korsegw", "korsegw ", 1}, {"korprty", "korprty ", 1},
                 {"korsrc", "korsrc  ", 1},   {"korins", "korins  ", 1},   {"korcurve", "korcurve", 1},
                 {"kormitg", "kormitg ", 1},  {"kormth", "kormth  ", 1},   {"korbasis", "korbasis", 1}};
    std::set<u32> words;
    int built = 0;
    for (auto& c : cases) {
        std::string path = h().options().module_dir + "/" + c.module + ".so";
        // Modules not built yet are skipped; the count below fails the test if that leaves none.
        if (access(path.c_str(), F_OK) != 0) continue;
        SCOPED_TRACE(c.module);
        ++built;
        std::string err;
        LoadedModule* m = h().load(c.module, &err);
        ASSERT_NE(m, nullptr) << err;
        const char* r = (const char*)m->record;
        EXPECT_EQ(std::string(r + 0x0C, 8), c.field);
        EXPECT_EQ(word_at(r, 0x1C), c.kind);
        EXPECT_EQ(word_at(r, 0x20), KOR_BUILD_NUMBER);
        EXPECT_EQ(word_at(r, 0x28), 15u);
        words.insert(word_at(r, 0x24));
        Dl_info where{};
        ASSERT_NE(dladdr((void*)(uintptr_t)word_at(r, 0x18), &where), 0);
        EXPECT_EQ(std::string(where.dli_fname), m->path);
        // Only the host's names are exported: mcn_main, and nothing of the frame.
        EXPECT_EQ(dlsym(m->dl, "v_global_gcb_anchor"), nullptr);
        EXPECT_EQ(dlsym(m->dl, "vi_mcn"), nullptr);
        h().unload(m);
    }
    EXPECT_GT(built, 0);
    // The set drops repeats, so two modules with the same per-module word would make it smaller
    // than the count.
    EXPECT_EQ((int)words.size(), built);
}

TEST_F(FrameTest, KernelAnchorKeepsTheValueSeenAtLoad) {
    QJHandle* at_load = h().gcb()->kernel;
    LoadedModule* m = load("korsegw");
    ASSERT_NE(m, nullptr);
    // Changed after the load, so a module that reads the gcb afresh would answer 0x1234 instead of
    // the value it kept.
    h().gcb()->kernel = reinterpret_cast<QJHandle*>(0x1234);
    Gcb* g;
    void* pidb;
    QJHandle* k;
    hook<void (*)(Gcb**, void**, QJHandle**)>(m, "fixture_anchors")(&g, &pidb, &k);
    // The true pointer goes back before the checks, so nothing later meets the made-up one.
    h().gcb()->kernel = at_load;
    EXPECT_EQ(g, h().gcb());
    EXPECT_NE(pidb, nullptr);
    EXPECT_EQ(k, at_load);
}

// Every stub of the catalogue clears its vector's mark byte and lands on
// word S of vector V's table.
int g_probe_hits = 0;
// Stands in for whichever routine is under test. The caller ignores its real parameters, and the
// unusual answer shows that the stub hands the result through.
extern "C" int probe_routine() {
    ++g_probe_hits;
    return 0x5A5A;
}

TEST_F(FrameTest, EachStubClearsItsMarkAndReachesItsSlot) {
    LoadedModule* m = load("korsegw");
    ASSERT_NE(m, nullptr);
    i32 n = 0;
    const StubEntry* stubs = hook<const StubEntry* (*)(i32*)>(m, "fixture_stubs")(&n);
    // With equal counts, a routine added to the catalogue but lacking a stub in the module is
    // noticed.
    ASSERT_EQ((size_t)n, routine_catalogue().size());
    for (i32 i = 0; i < n; ++i) {
        const StubEntry& e = stubs[i];
        SCOPED_TRACE(std::to_string(e.vector) + "/" + std::to_string(e.slot));
        void* saved = h().routine(e.vector, e.slot);
        h().bind(e.vector, e.slot, (void*)&probe_routine);
        // Set to 1 beforehand, so the zero checked below must come from the stub's own call.
        h().gcb()->marks[e.vector] = 1;
        g_probe_hits = 0;
        int rc = ((int (*)())e.stub)();
        EXPECT_EQ(rc, 0x5A5A);
        EXPECT_EQ(g_probe_hits, 1);
        EXPECT_EQ(h().gcb()->marks[e.vector], 0);
        // The real routine is put back before the next round, as the host and later stubs may
        // depend on it.
        h().bind(e.vector, e.slot, saved);
    }
}

TEST_F(FrameTest, StubPassesVariableArgumentsAndResultThrough) {
    LoadedModule* m = load("korsegw");
    ASSERT_NE(m, nullptr);
    i32 n = 0;
    const StubEntry* stubs = hook<const StubEntry* (*)(i32*)>(m, "fixture_stubs")(&n);
    void* xpsstr_stub = nullptr;
    for (i32 i = 0; i < n; ++i)
        if (stubs[i].vector == sig::xpsstr_v && stubs[i].slot == sig::xpsstr_s) xpsstr_stub = stubs[i].stub;
    ASSERT_NE(xpsstr_stub, nullptr);
    char buf[16];
    // The filler exposes writes past the size: byte 6 must still be '#' afterwards.
    std::memset(buf, '#', sizeof buf);
    // In full the text would be "42-abc| 1.50", 12 characters; a size of 6 cuts it right after
    // "abc". The double among the arguments checks that the stub leaves the variable arguments as
    // they were passed.
    i32 len = ((sig::xpsstr_t*)xpsstr_stub)(buf, 6, "%d-%s|%5.2f", 42, "abc", 1.5);
    EXPECT_EQ(len, 6);  // truncated to the size, no terminator added
    EXPECT_EQ(std::string(buf, 7), "42-abc#");
}

TEST_F(FrameTest, MemoryHelpersPassTheHandlersAnswersThrough) {
    LoadedModule* m = load("korsegw");
    ASSERT_NE(m, nullptr);
    auto alcp = hook<void* (*)(vm_handler*, u32, u32)>(m, "fixture_vmalcp");
    auto aloc = hook<void* (*)(vm_handler*, u32, u32)>(m, "fixture_vmalloc");
    auto fr = hook<int (*)(vm_handler*, void*, u32, u32)>(m, "fixture_vmfree");
    vm_handler* vm = h().memory();

    void* a = alcp(vm, 24, VM_ZERO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(((u8*)a)[23], 0);
    EXPECT_EQ(fr(vm, a, 24, 0), 0);

    // Stays armed for both calls below, until it is set back to 0; the helpers must hand the null
    // on.
    h().fail_allocation(1);
    EXPECT_EQ(alcp(vm, 24, VM_ZERO), nullptr);
    EXPECT_EQ(aloc(vm, 24, VM_F2004), nullptr);
    h().fail_allocation(0);

    void* b = aloc(vm, 8, VM_F2004);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(fr(vm, b, 8, 0), 0);  // the wrong size and flags: the handler says so
    EXPECT_EQ(h().ledger().faults().size(), 1u);
    h().ledger().clear_faults();
}

TEST_F(FrameTest, RoutineEntryRegistersOrGivesTheBlockBack) {
    LoadedModule* m = load("korsegw");
    ASSERT_NE(m, nullptr);
    auto entry = hook<u32 (*)(u32, void**, i32*)>(m, "fixture_routine_entry");
    // 77 marks the record as untouched, so a write on a path that registers nothing is seen.
    u32 rec[2] = {77, 77};
    i32 status = -1, refusal = -1;
    // io[0] is the record that receives the routine count and block, io[1] the status word.
    void* io[2] = {rec, &status};

    // No flag or no io: nothing registered.
    EXPECT_EQ(entry(0, io, &refusal), 0u);
    EXPECT_EQ(entry(1, nullptr, &refusal), 0u);
    EXPECT_TRUE(h().registrations().empty());
    EXPECT_EQ(rec[0], 77u);

    // virv2g refuses: its code in the status word, the block given back.
    h().fail_routine(sig::virv2g_v, sig::virv2g_s, 0x1234);
    // The code of the refusing routine arrives in two places, the status word and the optional
    // refusal output, while the entry itself answers 1.
    EXPECT_EQ(entry(1, io, &refusal), 1u);
    EXPECT_EQ(status, 0x1234);
    EXPECT_EQ(refusal, 0x1234);
    // The block was allocated before the refusal, so the entry has to free it itself; nobody else
    // has been told its address.
    EXPECT_EQ(h().ledger().outstanding(), 0u);
    h().clear_routine_failures();

    // No memory for the block.
    h().fail_allocation(1);
    EXPECT_EQ(entry(1, io, &refusal), 1u);
    h().fail_allocation(0);
    EXPECT_TRUE(h().registrations().empty());

    // Through the host's own entry call: {2, block} handed back, status 0.
    std::string err;
    // Uses the host's own entry call, with the failures above lifted, so this is the one
    // successful registration in the test.
    ASSERT_EQ(h().enter(m, &err), 0u) << err;
    EXPECT_EQ(m->entry_code, 0);
    EXPECT_EQ(m->routine_count, 2u);
    ASSERT_EQ(h().registrations().size(), 1u);
    const Registration& r = h().registrations()[0];
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.block, m->routine_block);
    EXPECT_EQ(r.task_env, h().gcb()->main_task[0]->task_env);

    // The registered routines reach the host through their stubs.
    ((i32 (*)(void*, void*))r.routines[0])(nullptr, nullptr);
    ((i32 (*)(void*, void*))r.routines[1])(nullptr, nullptr);
    // The %1z at the start of the routine's format leaves no text in the log line, and the entry
    // is marked as a failure.
    ASSERT_EQ(h().log().size(), 1u);
    EXPECT_EQ(h().log()[0].text, "fixture routine 7");
    EXPECT_TRUE(h().log()[0].failure);
    ASSERT_EQ(h().debug_lines().size(), 1u);
    EXPECT_EQ(h().debug_lines()[0], "fixture debug line");
}

}  // namespace
