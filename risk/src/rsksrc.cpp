// Data-source registration (slots 40 to 42 of vector 382): defining a
// positions data source in the engine, and adding a counterparty or
// mitigation data source to a named source set of its container.
//
// These routines take the engine's control block, lend no work record and
// journal nothing: every problem is a catalogue message, written to the log
// and, when the caller gives a message varstring with room, formatted into
// it as well (a later message of the same call overwrites an earlier one).
#include "kor/frame.h"
#include "kor/host.h"
#include "kor/rskmsg.h"
#include "kor/shash.h"
#include "kor/text.h"
#include "rskcontainer.h"

namespace {

enum : i32 {
    kGroup = 667,
    kSetNameMissing = 15,      // no inserts
    kSourceNotInContainer = 16,  // source text, set text
    kSourceNotAdded = 17,      // source text, set text
    kPositionsUnknown = 18,    // source length and text, name length and text
    kPositionsNotDefined = 19, // source length and text, name length and text
    kTableGroup = 598,
    kTableNotMade = 7748,      // set text
};

const i32* alias_of(RSKCON* con) { return con ? con->message_alias : nullptr; }

// The message to the log and, when msg has a text and room, into it; its
// length never claims more than its capacity.
template <typename... Inserts>
void report(RSKCON* con, varstring* msg, i32 group, i32 number, Inserts... inserts) {
    const i32* alias = alias_of(con);
    rskmlog(alias, group, number, inserts...);
    if (!msg || !msg->text || msg->size <= 0) return;
    i32 n = rskmstr(alias, msg->text, msg->size, group, number, inserts...);
    if (n < 0) n = 0;
    if (n > msg->size) n = msg->size;
    msg->length = (i16)n;
}

// A name as a message insert: its text, or the empty text for none.
const char* insert_text(const varstring* v) { return v && v->text ? v->text : ""; }
i32 insert_length(const varstring* v) {
    return v && v->text && v->length > 0 ? (i32)v->length : 0;
}

}  // namespace

i32 rsk_source_sets(const RskKind& k, RSKCON* con, varstring* set_name, varstring* ds_name,
                    varstring* msg) {
    if (!set_name || !set_name->text) {
        report(con, msg, kGroup, kSetNameMissing);
        return 1;
    }
    void* c = con ? rsk_at<void*>(con, k.con_word) : nullptr;
    // Without a container, or without a data-source name, there is nothing
    // to add; the set is not made either.
    if (!c || !rsk_valid_name(ds_name)) {
        report(con, msg, kGroup, kSourceNotInContainer, insert_text(ds_name),
               insert_text(set_name));
        return 1;
    }
    host::wzstrup(set_name->text, wzstlen(set_name->text));

    shash*& sets = rsk_at<shash*>(c, k.c_source_sets);
    if (!sets) {
        sets = shash_init_table(con->hash_memory, 100, -1);
        if (!sets) {
            report(con, msg, kTableGroup, kTableNotMade, set_name->text);
            return 1;
        }
    }
    auto* set = (shash*)shash_query_item(sets, set_name->text);
    bool fresh = set == nullptr;
    if (fresh) {
        set = shash_init_table(con->hash_memory, 0, -1);
        if (!set) {
            report(con, msg, kTableGroup, kTableNotMade, set_name->text);
            return 1;
        }
    }

    host::wzstrup(ds_name->text, ds_name->length);
    i32 result = 0;
    shash* sources = rsk_at<shash*>(c, k.c_data_sources);
    void* ds = sources ? shash_query_item(sources, ds_name->text) : nullptr;
    if (!ds) {
        report(con, msg, kGroup, kSourceNotInContainer, ds_name->text, set_name->text);
        result = 1;
    } else if (!shash_query_item(set, ds_name->text)) {
        // Keyed by the data source's own name, which lives as long as it is
        // filed (and follows it when the engine replaces it), not by the
        // caller's text.
        if (shash_insert_item(set, ((varstring*)ds)->text, ds) != 0) {
            report(con, msg, kGroup, kSourceNotAdded, ds_name->text, set_name->text);
            result = 1;
        }
    }
    if (!fresh) return result;

    // A new set is filed under the engine's own copy of its name, also when
    // the data source was not found; a set that cannot be filed is given
    // back.
    char* key = rsk_engine_copy(con, set_name->text, wzstlen(set_name->text));
    if (!key) {
        shash_delete_table(set);
        return 1;
    }
    i32 filed = shash_insert_item(sets, key, set);
    if (filed != 0) {
        rsk_engine_free_copy(con, key);
        shash_delete_table(set);
    }
    return filed > result ? filed : result;
}

extern "C" {

i32 positions_sources(RSKCON* con, varstring* name, u32, varstring* ds_name, i32* word,
                      varstring* msg) {
    if (!con || !word || !rsk_valid_name(ds_name)) {
        report(con, msg, kGroup, kPositionsNotDefined, insert_length(ds_name),
               insert_text(ds_name), insert_length(name), insert_text(name));
        return 1;
    }
    if (host::rskdat(con, ds_name) == 0)
        report(con, msg, kGroup, kPositionsUnknown, (i32)ds_name->length, ds_name->text,
               insert_length(name), insert_text(name));
    i32 r = host::rskpdsd(con, *word, ds_name);
    if (r == 0) return 0;
    report(con, msg, kGroup, kPositionsNotDefined, (i32)ds_name->length, ds_name->text,
           insert_length(name), insert_text(name));
    return max(r, 1);
}

}  // extern "C"
