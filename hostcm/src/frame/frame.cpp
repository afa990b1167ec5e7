// mcn_main, the anchors, the image information record and the memory helpers.
#include "kor/frame.h"

extern "C" {

Gcb* v_global_gcb_anchor = nullptr;
void* v_global_pidb_anchor = nullptr;
QJHandle* Exported_QJHandle = nullptr;

static const char kor_notice[] =
    "Risk configuration services for the host supervisor. All rights reserved by their maker.";

// __DATE__ is "Mmm dd yyyy" with the day blank-padded: the layout the host reads.
#define KOR_DATE_CHAR(i) __DATE__[i]

const ImageInfo vi_mcn = {
    "KOR_Image_Information=",
    KOR_IMAGE_MAGIC,
    8,
    "1.0",
    "KOR 1.0 build 0010",
    {KOR_DATE_CHAR(0), KOR_DATE_CHAR(1), KOR_DATE_CHAR(2), KOR_DATE_CHAR(3), KOR_DATE_CHAR(4),
     KOR_DATE_CHAR(5), KOR_DATE_CHAR(6), KOR_DATE_CHAR(7), KOR_DATE_CHAR(8), KOR_DATE_CHAR(9),
     KOR_DATE_CHAR(10)},
    mcn_pcns,
    kor_notice,
    "001",
};

void himodcn() {}

const ImageInfo* mcn_main(Gcb* gcb, void* pidb) {
    v_global_gcb_anchor = gcb;
    v_global_pidb_anchor = pidb;
    himodcn();
    Exported_QJHandle = gcb->kernel;
    return &vi_mcn;
}

void* vmalcp_handler(vm_handler* h, u32 size, u32 flags) { return h->alloc(h, size, flags); }

void* vmalloc_handler(vm_handler* h, u32 size, u32 flags) { return h->alloc(h, size, flags); }

int vmfree_handler(vm_handler* h, void* block, u32 size, u32 flags) {
    return h->free(h, block, size, flags);
}

}  // extern "C"
