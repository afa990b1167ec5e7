// Loading modules and appendages.
//
// A module is a shared object <module_dir>/<name>.so.  The host calls its
// mcn_main(gcb, pidb), checks the image information record, walks the module
// record list to the module's one record and later calls the entry function
// with the protocol of the module's kind.  Appendages are shared objects
// <module_dir>/<NAME>.so exporting kor_appendage_main, which answers the
// routine table the host installs as the appendage's vector.
#include <dlfcn.h>

#include <cstring>

#include "korsim/host.h"

namespace korsim {

const char* entry_kind_name(EntryKind k) {
    switch (k) {
        case EntryKind::Routines: return "language routines";
        case EntryKind::Component: return "object-server component";
        case EntryKind::Vector: return "routine vector";
        default: return "unknown";
    }
}

EntryKind entry_kind_of(const std::string& n) {
    if (n == "kormxops" || n == "korsegw" || n == "korcurve") return EntryKind::Routines;
    if (n == "korprty" || n == "korsrc" || n == "korins" || n == "kormitg" || n == "kormth")
        return EntryKind::Component;
    if (n == "korbasis") return EntryKind::Vector;
    return EntryKind::Unknown;
}

namespace {
// pidb: a host word handed to each module and given back on registration.
u32 g_pidb_word = 0x50494442u;  // "PIDB"

// Appendages a module's routines rely on being loaded already: the host
// loads them before it enters the module (the method editor loads KORRISKA
// itself, not KORRISKC).
struct Prerequisite {
    const char* module;
    u32 code;
    const char* appendage;
};
const Prerequisite kPrerequisites[] = {{"korsegw", 0xE017F, "KORRISKC"}};
}  // namespace

LoadedModule* Host::load(const std::string& name, std::string* error) {
    auto fail = [&](const std::string& why) -> LoadedModule* {
        if (error) *error = "module " + name + ": " + why;
        return nullptr;
    };
    if (name.empty() || name.size() > 8) return fail("a module name has 1 to 8 characters");
    std::string path = opts_.module_dir + "/" + name + ".so";
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) return fail(std::string("cannot be loaded: ") + dlerror());
    auto mcn = (const ImageInfo* (*)(Gcb*, void*))dlsym(dl, "mcn_main");
    if (!mcn) {
        dlclose(dl);
        return fail("has no entry point mcn_main");
    }
    const ImageInfo* info = mcn(&gcb_, &g_pidb_word);
    if (!info || std::memcmp(info->text, "KOR_Image_Information=\0", 23) != 0) {
        dlclose(dl);
        return fail("image information record not found");
    }
    if (info->magic != KOR_IMAGE_MAGIC) {
        dlclose(dl);
        return fail("image information record has a wrong magic word");
    }
    const ModuleRecord* const* list = info->pcns;
    if (!list || !list[0] || list[1]) {
        dlclose(dl);
        return fail("module record list must hold exactly one record");
    }
    char want[8];
    std::memset(want, ' ', 8);
    std::memcpy(want, name.data(), name.size());
    if (std::memcmp(list[0]->name, want, 8) != 0) {
        dlclose(dl);
        return fail("module record is named \"" + std::string(list[0]->name, 8) + "\"");
    }
    auto m = std::make_unique<LoadedModule>();
    m->name = name;
    m->path = path;
    m->dl = dl;
    m->info = info;
    m->record = list[0];
    m->kind = entry_kind_of(name);
    modules_.push_back(std::move(m));
    return modules_.back().get();
}

u32 Host::enter(LoadedModule* m, std::string* error) {
    if (!m || !m->record || !m->record->entry) {
        if (error) *error = "no entry function";
        return 1;
    }
    // One that cannot be loaded (a module directory without the engine) is
    // the routines' to find missing.
    for (const Prerequisite& p : kPrerequisites)
        if (m->name == p.module) load_appendage(p.code, p.appendage, 1);
    u32 rc = 0;
    switch (m->kind) {
        case EntryKind::Routines: {
            u32 rec[2] = {0, 0};
            i32 status = -1;
            void* io[2] = {rec, &status};
            rc = m->record->entry(1, io);
            m->entry_code = status;
            if (rc == 0) {
                m->routine_count = rec[0];
                m->routine_block = (void*)(uintptr_t)rec[1];
                // The host owns the routine block from now on.
                ledger_.adopt(m->routine_block);
            }
            break;
        }
        case EntryKind::Component:
            // A component's entry keeps the monitor it is given for the
            // class's life; the object server (ObxClient::enter) gives it one
            // that lives as long and tears the class down.
            if (error) *error = "a component module is entered by the object server";
            return 1;
        case EntryKind::Vector:
        case EntryKind::Unknown: {
            rc = m->record->entry(0, nullptr);
            break;
        }
    }
    m->entered = true;
    m->entry_status = rc;
    if (rc != 0 && error) *error = "module " + m->name + ": entry answered " + std::to_string(rc);
    return rc;
}

void Host::unload(LoadedModule* m) {
    for (auto it = modules_.begin(); it != modules_.end(); ++it) {
        if (it->get() != m) continue;
        if (m->routine_block) ledger_.free(m->routine_block, 0, VM_FREE_UNSIZED);
        if (m->dl) dlclose(m->dl);
        modules_.erase(it);
        return;
    }
}

i32 Host::load_appendage(u32 code, const std::string& name, i32 mode) {
    int v = (int)(code & 0xFFFF);
    if (v <= 0 || v >= kVectors) return 1;
    for (auto& a : appendages_)
        if (a.name == name) return a.vector == v ? 0 : 2;
    std::string path = opts_.module_dir + "/" + name + ".so";
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) return 3;
    auto main = (appendage_main_fn)dlsym(dl, kAppendageMain);
    void** table = main ? main(&gcb_, code, mode, appendage_services()) : nullptr;
    if (!table) {
        dlclose(dl);
        return 4;
    }
    install_vector(v, table);
    appendages_.push_back({name, dl, v});
    return 0;
}

bool Host::appendage_loaded(const std::string& name) const {
    for (auto& a : appendages_)
        if (a.name == name) return true;
    return false;
}

void Host::unload_appendages() {
    for (auto it = appendages_.rbegin(); it != appendages_.rend(); ++it) {
        withdraw_vector(it->vector);
        if (it->dl) {
            auto fin = (void (*)())dlsym(it->dl, "kor_appendage_term");
            if (fin) fin();
            dlclose(it->dl);
        }
    }
    appendages_.clear();
}

}  // namespace korsim
