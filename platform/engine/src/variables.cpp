// The catalog's variables (the current environment's variable chain) and
// the texts of their type codes: rsstrnt (vector 383).
#include "engine.h"

namespace rsk {

RskCatalogVariable* new_catalog_variable(vm_handler* h, const char* name, const char* label,
                                         i32 var_class, u8 flags, i32 type_code) {
    auto* v = new_record<RskCatalogVariable>(h);
    if (!v) return nullptr;
    v->magic = RSK_MAGIC_CATVAR;
    v->var_class = var_class;
    v->flags = flags;
    v->type_code = type_code;
    // Either text may be null and is then left empty. If the second copy fails, the first is freed
    // along with the record.
    if (!set_text(h, &v->name, name, -1) || !set_text(h, &v->label, label, -1)) {
        free_catalog_variable(h, v);
        return nullptr;
    }
    return v;
}

void free_catalog_variable(vm_handler* h, RskCatalogVariable* v) {
    if (!v) return;
    free_vs(h, &v->name);
    free_vs(h, &v->label);
    free_record(h, v);
}

// Names match as in same_name, ignoring case and trailing blanks. Without a control block or
// current environment the answer is false.
bool catalog_variable(RSKCON* con, const char* name, i32 length) {
    RskCatalog* cat = con ? con->current_env : nullptr;
    for (RskChainNode* n = cat ? cat->variables.first : nullptr; n; n = n->next) {
        auto* v = static_cast<RskCatalogVariable*>(n->item);
        if (v && same_name(v->name.text, v->name.length, name, length)) return true;
    }
    return false;
}

namespace routines {

i32 rsstrnt(void*, i32 type_code, char* area, i32 size) {
    RSK_ENTER(383, 60);
    static const char* const kTexts[] = {"UNKNOWN", "NUMERIC", "CHARACTER", "DATE", "RATE", "AMOUNT"};
    // Codes outside 1 to 5, such as 0, 6 or -1, read as UNKNOWN.
    const char* t = type_code >= 1 && type_code <= 5 ? kTexts[type_code] : kTexts[0];
    i32 n = (i32)std::strlen(t);
    // The text is cut to the area and gets no NUL, so callers must use the returned length: code 2
    // with size 4 writes "CHAR" and returns 4. A negative size counts as 0, and a null area
    // returns 0.
    if (n > size) n = size < 0 ? 0 : size;
    if (area && n > 0) std::memcpy(area, t, (size_t)n);
    return area ? n : 0;
}

}  // namespace routines

}  // namespace rsk
