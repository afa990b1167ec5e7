// korhost: reading the inputs the command line names.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "korhost.h"

namespace korhost {

// Reads whole inputs into memory for the commands and tells whether a module file is there.
// read_input is the way in for a file or standard input; it hands the byte loop to read_stream and
// then refuses text with a NUL. It keeps one flag for the whole process, so calls from different
// places share the single use of standard input.
const char* const kDeliverables[9] = {"korbasis", "korprty", "korsrc",   "korins",  "kormitg",
                                      "kormth",   "korsegw", "kormxops", "korcurve"};

bool module_present(const std::string& dir, const std::string& name) {
    struct stat st;
    return ::stat((dir + "/" + name + ".so").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

bool read_stream(FILE* f, std::string* out) {
    char buf[65536];
    out->clear();
    // fread gives 0 both at the end and on an error, so ferror has to decide afterwards.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out->append(buf, n);
    return !std::ferror(f);
}

}  // namespace

bool read_input(const std::string& source, std::string* out, std::string* error) {
    // Set before the read, so a failed attempt also uses standard input up.
    static bool stdin_read = false;
    const std::string what = source == "-" ? "standard input" : source;
    if (source == "-") {
        if (stdin_read) return *error = "standard input is read by one argument only", false;
        stdin_read = true;
        if (!read_stream(stdin, out))
            return *error = "cannot read standard input: " + std::string(std::strerror(errno)), false;
    } else {
        struct stat st;
        if (::stat(source.c_str(), &st) != 0)
            return *error = "cannot read " + what + ": " + std::strerror(errno), false;
        if (S_ISDIR(st.st_mode)) return *error = what + " is a directory", false;
        FILE* f = std::fopen(source.c_str(), "rb");
        if (!f) return *error = "cannot read " + what + ": " + std::strerror(errno), false;
        // Cleared so that no earlier error is reported, and saved before fclose, which may change
        // it.
        errno = 0;
        const bool ok = read_stream(f, out);
        const int e = errno;
        std::fclose(f);
        if (!ok) return *error = "cannot read " + what + ": " + std::strerror(e), false;
    }
    // The position counts from 0: a NUL after "ab" is reported at byte 2.
    if (size_t at = out->find('\0'); at != std::string::npos)
        return *error = what + " holds a NUL byte (at byte " + std::to_string(at) +
                        "), which would end the text there",
               false;
    return true;
}

}  // namespace korhost
