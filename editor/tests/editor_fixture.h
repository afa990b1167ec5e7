// Test support for the method editor: the editor's routines linked with
// the stand-in host and engine, a catalog store of the test's own, an
// editor state over host lists, a buffer, a list context and a parser
// prepared as the editor's start-up prepares it.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kor/editor.h"
#include "kor/host.h"
#include "korsim/catalogs.h"
#include "korsim/editbuf.h"
#include "korsim/frames.h"
#include "korsim/input.h"
#include "korsim/lists.h"
#include "korsim/testing.h"

// The frame's image record names the module-record list, which only a
// deliverable defines; these tests link the frame without one.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace edtest {

namespace fs = std::filesystem;

inline std::string file_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void put_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

inline std::string fixture(const std::string& name) {
    return file_text(fs::path(KOR_EDITOR_FIXTURES) / name);
}

inline CatalogName counted(const std::string& s) {
    CatalogName n;
    std::memset(n.text, ' ', sizeof n.text);
    n.length = (i16)std::min<size_t>(s.size(), sizeof n.text);
    std::memcpy(n.text, s.data(), (size_t)n.length);
    return n;
}

inline std::string text_of(const CatalogName& n) { return std::string(n.text, (size_t)std::max<i16>(n.length, 0)); }

// Every test: a host whose catalog root is a fresh directory, the editor's
// anchors pointing at it, a list context, an editor state and a buffer.
class EditorTest : public korsim::HostTest {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kor-editor-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        root_ = tmpl;
        korsim::HostOptions o;
        o.module_dir = module_dir();
        o.libraries = root_.string();
        host_options(&o);
        h_ = std::make_unique<korsim::Host>(o);
        mcn_main(h().gcb(), nullptr);
        korsim::init_frame_context(&fc_);
        // The host has loaded KORRISKC before an editor routine runs.
        ASSERT_EQ(h().load_appendage(0xE017F, "KORRISKC", 1), 0);
        ASSERT_EQ(prepare(), 0);
        make_state();
        EditBufferSetup setup{};
        setup.line_width = EDITBUF_DISPLAY_WIDTH;
        editor_ = host::xneinit(&setup);
        ASSERT_TRUE(editor_);
        catalog_ = open_catalog("KORUSER", "PROFILE");
        ASSERT_TRUE(catalog_);
    }
    void TearDown() override {
        if (pc_.rskcon) actept(&pc_);
        if (catalog_) host::xlclose(catalog_, CAT_CLOSE);
        if (editor_) host::xnequit(editor_);
        for (const korsim::FrameTaskInfo& t : korsim::frame_tasks())
            if (t.running && t.parent) host::fmtskb(t.number, 0);
        for (i32 id : korsim::open_list_ids()) korsim::list_free(id, false);
        HostTest::TearDown();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A test's own host options (the screen, ...).
    virtual void host_options(korsim::HostOptions*) {}

    void* open_catalog(const std::string& library, const std::string& catalog, i32 read_only = 0) {
        char lib[8];
        std::memset(lib, ' ', sizeof lib);
        std::memcpy(lib, library.data(), std::min<size_t>(library.size(), 8));
        const CatalogName cat = counted(catalog);
        return host::afzopen(lib, &cat, read_only, &fc_);
    }

    // Ends the parser and prepares it again (a new environment made by the
    // editor, or the one handed in), as the editor's start-up does.
    i32 prepare(RSKCON* environment = nullptr) {
        if (pc_.rskcon) actept(&pc_);
        std::memset(&pc_, 0, sizeof pc_);
        return actepi(1, &pc_, environment, nullptr);
    }
    RSKCON* con() { return pc_.rskcon; }
    const i32* alias() { return con() ? con()->message_alias : nullptr; }
    // The state's message buffers are the parser record's.
    void bind_messages() {
        st_.message1 = pc_.parser ? (rsk_varstring*)(pc_.parser + PARSER_MESSAGE1) : nullptr;
        st_.message2 = pc_.parser ? (rsk_varstring*)(pc_.parser + PARSER_MESSAGE2) : nullptr;
    }
    static std::string buffer_text(const rsk_varstring* v) {
        return v && v->text && v->length > 0 ? std::string(v->text, (size_t)v->length) : std::string();
    }

    static EditorList new_list() {
        const i32 id = korsim::list_new();
        return {(VLIST*)korsim::list_handle(id), id};
    }

    // The state as the editor makes it for a method named `name` held in
    // the catalog KORUSER.PROFILE.
    void make_state(const std::string& name = "BONDS", char mode = 'E') {
        std::memset(&st_, 0, sizeof st_);
        st_.entry_list = new_list();
        st_.varlist = new_list();
        st_.names = new_list();
        st_.allvars = new_list();
        st_.share = new_list();
        st_.kind = {METHOD_KIND_MAX, 0, st_.kind_text};
        st_.unchecked = 1;
        st_.mode = mode;
        st_.storage = 'N';
        std::memcpy(st_.library, "KORUSER ", 8);
        st_.catalog = counted("PROFILE");
        st_.entry = counted(name);
        std::memcpy(st_.entry_type, "RISK24  ", 8);
        st_.name = counted(name);
        st_.environment = nullptr;
        bind_messages();
    }

    void set_kind(const std::string& k) {
        std::memcpy(st_.kind_text, k.data(), k.size());
        st_.kind.length = (i16)k.size();
    }
    void set_description(const std::string& d) {
        std::memcpy(st_.description, d.data(), d.size());
        st_.description_length = (i16)d.size();
    }
    void set_lines(const std::vector<std::string>& lines) {
        ASSERT_TRUE(korsim::set_edit_buffer_lines(editor_, lines));
    }
    std::vector<std::string> lines() { return korsim::edit_buffer_lines(editor_); }

    // Builds the list from the buffer and writes it to the state's entry.
    i32 save() {
        const i32 items = write_list(nullptr, &fc_, &st_, editor_);
        if (items < 0) return items;
        return actewr(nullptr, &fc_, catalog_, &st_.entry, st_.entry_list.id, st_.member_description,
                      st_.member_information);
    }
    // Reads the state's entry into a fresh buffer, as the open command does.
    i32 load() {
        korsim::set_edit_buffer_lines(editor_, {});
        host::slclear(st_.entry_list.handle, VLIST_CLEAR_SUBLISTS, &fc_);
        return read(alias(), &fc_, nullptr, &pc_, catalog_, &st_, editor_);
    }

    korsim::MemberName member(const std::string& entry = "BONDS", const std::string& type = "RISK24") {
        return {"KORUSER", "PROFILE", entry, type};
    }
    std::string member_bytes(const std::string& entry = "BONDS") {
        std::string bytes, error;
        return korsim::read_member(member(entry), &bytes, &error) ? bytes : "(none: " + error + ")";
    }
    void put_member(const std::string& entry, const std::string& bytes) {
        std::string error;
        ASSERT_TRUE(korsim::write_member(member(entry), bytes, &error)) << error;
    }
    std::string line() const { return korsim::message_line(&fc_); }
    std::vector<std::string> log_texts() {
        std::vector<std::string> out;
        for (const korsim::LogLine& l : h().log()) out.push_back(l.text);
        return out;
    }
    size_t log_count(const std::string& text) {
        size_t n = 0;
        for (const korsim::LogLine& l : h().log()) n += l.text == text;
        return n;
    }

    fs::path root_;
    FrameContext fc_{};
    MethodParserContext pc_{};
    MethodEditState st_{};
    void* editor_ = nullptr;
    void* catalog_ = nullptr;
};

}  // namespace edtest
