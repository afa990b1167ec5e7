// The pool manager: lends host pools, memory blocks and string buffers to
// requests and takes them back for reuse.
//
// Lent objects are wrapped in entries of the datatype of their kind
// (E_QJPOOL, E_MBLOCK, E_SBUFF) and move between three lists: checked in
// (idle), checked out (lent) and returned (given back, not yet idle).  An
// object is reset when it is lent again.
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"
#include "kor/maplist.h"
#include "kor/mblock.h"
#include "kor/sbuff.h"

struct qjpmgr {
    QJPool* pool;                  // holds the manager, its lists, entries and records
    QJPoolAttr* pool_attributes;   // for new pools; made on first need
    sbuff_config* buffer_config;   // for new buffers; made on first need
    mblock_config* block_config;   // for new blocks; made on first need
    entrylist* checked_in;
    entrylist* checked_out;
    entrylist* returned;
    QJPool* buffer_pool;           // the shared "CMPSBUFF" pool the manager made for its buffers
    QJPool* block_pool;            // the shared "CMPMBLOCK" pool it made for its blocks, when
                                   // their configuration named no pool
    u8 owns_pool;                  // the manager made its pool itself
};

extern "C" {

qjpmgr* qjpmgr_default(void);
qjpmgr* qjpmgr_create(QJPool* pool, QJPoolAttr* pool_attributes, sbuff_config* buffer_config,
                      mblock_config* block_config);
// An object of the kind (E_QJPOOL, E_MBLOCK or E_SBUFF), lent until checked
// in; null for any other kind or when none can be had.
void* qjpmgr_check_out(qjpmgr* mgr, i32 kind);
void qjpmgr_check_in(qjpmgr* mgr, void* object);
i32 qjpmgr_is_checked_out(qjpmgr* mgr, void* object);
i32 qjpmgr_size(qjpmgr* mgr, i32 kind);
void qjpmgr_trim_to_size(qjpmgr* mgr);
// Trims; when objects are still lent answers the checked-out list and keeps
// the manager, else gives the manager back and answers null.
entrylist* qjpmgr_free(qjpmgr* mgr);
void garbage_collect(qjpmgr* mgr);

}  // extern "C"
