// The Methods component: its method context, the six method operations,
// the method XML writer and the method XML reader.
//
// A method is a named program of the risk engine's method language with a
// kind letter, a description of up to 40 bytes and its source lines.  The
// component talks to the engine directly (vectors 381 and 383): each
// operation works on the instance's MethodContext and answers one method
// XML document, written into the answer area of the RiskComponentContext
// the instance was given:
//
//   <method name="N" kind="K" description="D" isEditable="true|false">
//   <korcode><![CDATA[line LF line LF ...]]></korcode>
//   <syntax valid="true|false"/>
//   <parsemsg>[<![CDATA[the parser's message]]>]</parsemsg>
//   <errormsg>[<![CDATA[the message]]>]</errormsg></method>
//
// with no declaration and nothing between the elements.  Attribute values
// carry & < > " as entities and TAB, LF and CR as references; "]]>" inside
// a CDATA section is split across two sections, and a CR of a text goes
// between two sections as a reference, so every value reads back as it was
// written.  The other control bytes XML cannot carry: a reply that would
// hold one is not made.
//
// Requests that carry a method (CheckEntry, SaveEntry, CheckMethodVGL) are
// method XML read by the reader: the method element's name, kind and
// description attributes and the text of its korcode element.
//
// Every operation of one context runs under the context's translation
// handle's task lock (trnImpl.cpp): the answer area, the message area and
// the owner words are the context's, shared by every component given it.
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"
#include "kor/qjxml.h"
#include "kor/rskcon.h"
#include "kor/rskobx.h"
#include "kor/varstring.h"

struct QJJnl;
struct MethodXmlReader;

enum : i32 {
    TRNOBX_MESSAGE_AREA = 1024,   // the context's message area, and the parse message's
    TRNOBX_ANSWER_RESERVE = 5000, // free answer bytes every reply starts with
    TRNOBX_ANSWER_STEP = 10000,   // what the answer grows by when it has less
};

// One per component instance, made by trnobx_init in a pool of its own.
struct MethodContext {
    QJPool* pool;                      // "TRNOBX": the context, its reader, the source text
    RiskComponentContext* context;     // the Init argument
    vm_handler* engineMemory;          // the engine's memory handler (RSKCON +0xDAC)
    varstring name;                    // capacity 32, over name_text
    char name_text[RSK_METHOD_NAME_MAX + 1];
    varstring description;             // capacity 40, over description_text
    char description_text[RSK_METHOD_DESC_MAX + 1];
    char kind;                         // NUL when made, N after every reset
    u8 editable;                       // 0 when made, 1 after the first reset
    MethodRecord* record;              // the current method, or none
    MethodXmlReader* reader;
    i32 status;                        // the last parse run's result: 0 complete and valid
    varstring parseMessage;            // capacity 1024, over parse_text
    char parse_text[TRNOBX_MESSAGE_AREA];
    char* source;                      // the source text the reader last delivered (in pool)
    i32 source_capacity;
    i32 source_length;
};

// The method XML reader: a callback reader on the kernel's XML parser.  The
// callback block comes first, so the block's address is the reader's.
struct MethodXmlReader {
    QJXmlCallbacks callbacks;
    QJXmlParser* parser;               // "CMPXML Parser"
    QJExtension* extension;            // "qjexml"
    MethodContext* methodContext;
    i32 trace;                         // echo the element tree to the log
    i32 depth;                         // the echo's indent; 0 at each parse
    i32 outOfMemory;                   // the source text could not be stored
    u8 inKorcode;
    u8 kindGiven;                      // this parse's method element gave a kind
    u8 descriptionGiven;               // ... a description
    u8 b;
    char echoLine[256 + 2];            // one element start, its ">" and a NUL
    u32 errorText[256];                // the last failed parse's text, 4-byte characters
    i32 errorLength;                   // in characters
    QJJnl* journal;                    // "TRNOBXXMLJRN"
    QJXmlAttributes attributes;        // what the parser was made with (and is reset with)
};

extern "C" {

// --- the context --------------------------------------------------------------------

// A new context for a RiskComponentContext: its pool, the engine's memory
// handler, KORXOMI asked for, the reader made.  Null when the pool, the
// context or the reader cannot be had (the pool then goes again).
KOR_LOCAL MethodContext* trnobx_init(RiskComponentContext* context);
// Ends a context (null allowed): the reader released, the pool destroyed.
// The answer area and the engine's blocks stay.
KOR_LOCAL void trnobx_term(void* method_context);

// --- the operations -----------------------------------------------------------------
//
// Each answers the reply text (the context's answer area, a NUL after it)
// with its length in *len, or null (*len 0) when no reply could be written.
// CheckEntry, SaveEntry and CheckMethodVGL read the request's length from
// *len.

KOR_LOCAL const char* trnobx_getMethod(MethodContext* mc, const char* name, i32* len);
KOR_LOCAL const char* trnobx_newMethod(MethodContext* mc, const char* name, const char* kind,
                                       const char* description, i32* len);
KOR_LOCAL const char* trnobx_deleteMethod(MethodContext* mc, const char* name, i32* len);
KOR_LOCAL const char* trnobx_checkMethod(MethodContext* mc, const char* xmlEntry, i32* len);
KOR_LOCAL const char* trnobx_saveMethod(MethodContext* mc, const char* xmlEntry, i32* len);
KOR_LOCAL const char* trnobx_checkMethodVGL(MethodContext* mc, const char* environment,
                                            const char* xmlEntry, i32* len);

// The calling task takes over the context's "__DPD_ROOT" nodes for one
// operation and gives them back afterwards (see setfmcomp_tmp).
KOR_LOCAL i32 setfmcomp(RiskComponentContext* context);
KOR_LOCAL i32 unsetfmcomp(RiskComponentContext* context);

// --- pieces of the operations ---------------------------------------------------------

// Puts the context's source text into its record, all or nothing: a new
// text block and line array from the engine's memory, the description and
// kind.  True when done (an empty source changes nothing and is done);
// false with the message set when the memory cannot be had or a line is
// longer than RSK_LINE_MAX bytes, the record unchanged.
KOR_LOCAL bool updateMethodFromXML(MethodContext* mc);
// Writes the reply of the context as it stands; the answer text, or null.
KOR_LOCAL const char* generateXML(MethodContext* mc);

// --- the reader ---------------------------------------------------------------------------

// A new reader for the context, in its pool; null (with its catalogue
// message) when it cannot be made.
KOR_LOCAL MethodXmlReader* trnobx_XMLinit(MethodContext* mc, i32 trace);
// Reads a request into the context: name, description, kind, source.  0
// when the text was read, 1 when not (the error text is then ready and the
// parser ready for the next text).
KOR_LOCAL i32 trnobx_XMLparse(MethodXmlReader* r, i32 trace, const char* text, i32 length);
// The last failed parse's error text in the session's encoding: the bytes
// written into target, 0 when there is none or it cannot be converted.
KOR_LOCAL i32 trnobx_XMLerror(MethodXmlReader* r, char* target, i32 capacity);
// Destroys the parser, the journal and the extension (null allowed); the
// record's memory goes with the context's pool.
KOR_LOCAL void trnobx_XMLfree(MethodXmlReader* r);

}  // extern "C"
