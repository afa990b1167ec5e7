// Kernel extension loading (qj_load_extension).
#include <string>

#include "kor/kernel.h"
#include "kor/qjxml.h"
#include "korsim/host.h"
#include "korsim/xml.h"

namespace korsim {

namespace {
// Offers the kernel's extension loader, which knows one name, qjexml, and answers null for others.
// install_extensions hooks it into a handle, and extension_problems later turns nonzero counts of
// unreleased loads and parsers into messages.
QJExtension* qj_load_extension(QJHandle*, const u32* name, i32 length, void*) {
    if (!name || length <= 0 || length > 64) return nullptr;
    std::string n;
    for (i32 i = 0; i < length; ++i) {
        // Checked before the narrowing to char, which would otherwise cut 0x171 down to 0x71, the
        // letter 'q'.
        if (name[i] > 0x7F) return nullptr;
        n += (char)name[i];
    }
    if (n == "qjexml") return load_xml_extension();
    return nullptr;
}
}  // namespace

void install_extensions(QJHandle* k) {
    // The static_cast makes the compiler check the signature before void* drops it.
    k->load_extension = (void*)static_cast<qj_load_extension_fn>(&qj_load_extension);
    reset_xml_records();
}

std::vector<std::string> extension_problems() {
    std::vector<std::string> out;
    if (int n = open_xml_extensions()) out.push_back(std::to_string(n) + " qjexml extension load(s) not released");
    if (int n = open_xml_parsers()) out.push_back(std::to_string(n) + " XML parser instance(s) not destroyed");
    return out;
}

}  // namespace korsim
