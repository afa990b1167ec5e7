// korhost catalog: a member of the host's catalogs shown or stored, as the
// stand-in host keeps them (korsim/catalogs.h).
//
//   korhost catalog show LIBRARY.CATALOG.ENTRY[.TYPE]
//   korhost catalog put LIBRARY.CATALOG.ENTRY[.TYPE] @FILE|- [DESCRIPTION]
#include <cstdio>
#include <string>
#include <vector>

#include "korhost.h"
#include "korsim/catalogs.h"
#include "korsim/host.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"

namespace korhost {

namespace {

// Shows one catalog member or stores one from a text. cmd_catalog checks the word counts first,
// then the member name, and makes the Host before it reads or writes the member; the catalog
// functions take no host argument, so that order must stay. For put, the text passes through
// read_input, and unless the type is SOURCE it is parsed into a list and written out again before
// write_member gets it. Each failure ends the command with one message on standard error.
void usage_catalog(FILE* f) {
    std::fprintf(f,
                 "usage: korhost catalog show LIBRARY.CATALOG.ENTRY[.TYPE]\n"
                 "       korhost catalog put LIBRARY.CATALOG.ENTRY[.TYPE] @FILE|- [DESCRIPTION]\n"
                 "\n"
                 "Shows or stores a member of the host's catalogs, kept under the catalog root\n"
                 "(--libraries DIR, else $KOR_LIBRARIES, else ./korlib) as the file\n"
                 "LIBRARY/CATALOG/ENTRY.TYPE, every part upper-cased.  TYPE is RISK24 when it is\n"
                 "left out.  A name part has 1 to 8 (library, type) or 1 to 32 (catalog, entry)\n"
                 "letters, digits or _ and begins with no digit.\n"
                 "\n"
                 "A list member (any type but SOURCE) holds its description line, then the list\n"
                 "as maplist XML; a SOURCE member holds plain lines.\n"
                 "\n"
                 "show   writes the member as it is stored: the description line, then the\n"
                 "       maplist XML, or the lines.\n"
                 "put    stores the text of FILE (- for standard input): for a list member a\n"
                 "       maplist XML document, stored as the host writes it, after the line\n"
                 "       DESCRIPTION (empty when not given); for a SOURCE member the lines as\n"
                 "       they are.  The member is written whole or not at all.\n"
                 "\n"
                 "Exit status: 0 when done, 1 when the member cannot be read or written, 2 for\n"
                 "a bad command line, a name that is no member's name or a text that is not a\n"
                 "list.\n");
}

}  // namespace

int cmd_catalog(const korsim::HostOptions& o, const std::vector<std::string>& args) {
    // Help is looked for at each position, so "put A.B.C --help" prints the usage and stores
    // nothing.
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            usage_catalog(stdout);
            return 0;
        }
    const bool show = !args.empty() && args[0] == "show";
    const bool put = !args.empty() && args[0] == "put";
    // args[0] is the verb, so show needs exactly 2 words and put 3 or 4. An empty command line
    // leaves both flags false and stops here, which makes args[1] below valid.
    if ((!show && !put) || (show && args.size() != 2) || (put && (args.size() < 3 || args.size() > 4))) {
        usage_catalog(stderr);
        return 2;
    }
    korsim::MemberName m;
    std::string error;
    if (!korsim::parse_member_name(args[1], "RISK24", &m, &error)) {
        std::fprintf(stderr, "korhost: %s: %s\n", args[1].c_str(), error.c_str());
        return 2;
    }
    korsim::Host h(o);
    if (show) {
        std::string bytes;
        if (!korsim::read_member(m, &bytes, &error)) {
            std::fprintf(stderr, "korhost: %s\n", error.c_str());
            return 1;
        }
        // Written by length, not as a format or a C string, so the bytes come out unchanged and no
        // newline is added.
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return 0;
    }
    const std::string& source = args[2];
    // The empty test must come before source[0]. "@rates.xml" is later passed on as "rates.xml",
    // while "-" goes through as it is.
    if (source != "-" && (source.empty() || source[0] != '@')) {
        std::fprintf(stderr, "korhost: the text to store is @FILE or -\n");
        return 2;
    }
    std::string text;
    if (!read_input(source == "-" ? source : source.substr(1), &text, &error)) {
        std::fprintf(stderr, "korhost: %s\n", error.c_str());
        return 2;
    }
    std::string bytes = text;
    // Only this copy is upper-cased, for the comparison; m keeps its type as parsed. The ASCII
    // arithmetic (115 for s becomes 83 for S) does not depend on the locale.
    std::string upper_type = m.type;
    for (char& c : upper_type) c = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper_type != "SOURCE") {
        // The id 0 means the text is no list, and then nothing is written. Otherwise the list
        // lives just long enough for its member bytes to be taken, and is freed before the write
        // can fail.
        const i32 id = korsim::list_from_xml(text, &error);
        if (!id) {
            std::fprintf(stderr, "korhost: %s is not a list: %s\n", source.c_str(), error.c_str());
            return 2;
        }
        bytes = korsim::list_member_bytes(args.size() > 3 ? args[3] : "", id);
        korsim::list_free(id, true);
    }
    if (!korsim::write_member(m, bytes, &error)) {
        std::fprintf(stderr, "korhost: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace korhost
