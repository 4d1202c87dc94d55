/*
 * tarvo_host.h: the services a payroll host provides to the tarvo plug-in.
 *
 * The plug-in exports one procedure, TARVO (symbol version F), and no data. Everything it
 * works on belongs to the host: the record buffers of its data module, the amortization
 * schedule file, the global concept table, the balance query and the settings reader of its
 * function library, and the halt message of its runtime. The host process makes them
 * available by defining the C function tarvo_host_services() (declared at the end of this
 * header) in its executable, or in a shared object that the executable links or loads with
 * RTLD_GLOBAL before the plug-in.
 *
 * Finding tarvo_host_services. Two things make the host's definition visible to the plug-in:
 *   - Its visibility is default. The declaration below carries TARVO_HOST_EXPORT, so a
 *     definition in a file that includes this header has it whatever -fvisibility the host
 *     is built with; writing TARVO_HOST_EXPORT at the definition too says so where it is read.
 *   - It is in the executable's dynamic symbol table. A host that links the plug-in
 *     (-ltarvo, tarvo::tarvo) has that by itself: the linker exports what a linked shared
 *     object refers to. A host that loads the plug-in with dlopen links with -rdynamic
 *     (CMake: ENABLE_EXPORTS ON) or -Wl,--dynamic-list naming tarvo_host_services.
 * The plug-in refers to it as an undefined symbol and is linked with immediate binding
 * (-z now): loading the plug-in into a process that does not provide it fails at dlopen with
 * "undefined symbol: tarvo_host_services", with RTLD_LAZY as with RTLD_NOW, and dlerror()
 * says so; the process goes on. A linked host that does not define it fails to link.
 *
 * One call of TARVO, in order:
 *   1. tarvo_host_services(), on the calling thread, once, on every call (a call it then
 *      refuses included); threads may call it at the same time. It returns the table for that
 *      thread: its ctx stands for the thread's record buffers and schedule file. It may return
 *      the same table on every call or another one each time; the plug-in keeps none.
 *   2. buffers(), once: the five records and the concept table's row buffer, in one answer
 *      (and, from version 6, what the host already knows of the call: tarvo_given); the
 *      pointers and sizes are used for the rest of the call and never kept after it.
 *   3. cep_open, the balance, the schedule walk (cep_seek once, then cep_read until the loan's
 *      entries end or the installment's entry is found), LEERVSV, more balances, and possibly
 *      the halt message, as the charge rules ask. A loan whose balance is not greater than 0
 *      is not walked.
 *   4. The call's rows (at most three), appended in one step: tab_n_lock, then for each row
 *      the row buffer is filled and tab_n_add called, then tab_n_unlock. A call with no rows
 *      takes no lock.
 *   5. cep_close, and the trace when the host has one.
 * The plug-in keeps nothing between calls.
 *
 * The short way. A table that has cep_loan is asked once, in place of the walk's seek, for the
 * loan's entries packed, and the plug-in then neither opens, seeks, reads nor closes the
 * schedule file (steps 3 and 5 lose cep_open, cep_seek, cep_read and cep_close); a table that
 * has tab_n_rows receives the call's rows in one call from a buffer of the call's own, in
 * place of step 4; buffers() that gives the balance and the interest method (tarvo_given)
 * spares their questions. Each is optional and works without the others; with all three, a
 * call costs buffers(), cep_loan and tab_n_rows, and the settings it asks beyond the method (a
 * halt's). The rows, the amounts and the trace are the same either way, bit for bit. The
 * entries the short way replaces stay required in the table (a table lacking one is refused),
 * and are then not called.
 *
 * How a service ends. Every service returns to the plug-in, or ends the process (a halt may).
 * None may leave by a C++ exception, longjmp or thread cancellation: the call would stop half
 * way, with the schedule file open and, from inside tab_n_add, the concept table's lock held.
 * (TARVO itself lets no exception out to its caller.)
 *
 * Refused calls. A NULL table, a table of a version this plug-in does not serve (see
 * TARVO_HOST_ABI_VERSION), a required entry that is NULL, a buffer that buffers() leaves NULL
 * or gives smaller than its TARVO_*_SIZE, a call made on a thread that is already inside one:
 * TARVO returns at once, before it opens the schedule file, calls any other service or writes a
 * byte. A cep_loan answer that cannot be read (see cep_loan) is refused as it comes, after the
 * balance and before anything else is asked or a byte written. Such a call posts nothing and
 * has no trace, exactly as if it had not been made.
 *
 * Reports. Each refused call, and each contract violation the plug-in detects in a call that
 * goes on, is reported through the table's report entry (tarvo_host.report) when the table
 * has one and can be read that far: a table of version 6 or later whose report is not NULL.
 * The code is one of TARVO_REPORTS below; the message says what and where. The call then
 * returns, or goes on, exactly as it would without the report. A host can so tell, from report
 * alone, every call that posted nothing because of its own table, buffers or services, a call
 * of TARVO from inside a service, and a schedule read that broke key order. A NULL table, and
 * a table of version 5 or older (which has no report), cannot be reported through: their
 * refusals reach only TARVO_DIAG.
 *
 * Contract checks. With TARVO_DIAG=1 in the environment (read once, at the first call), the
 * plug-in also writes each report as one line on standard error ("tarvo: diag: ..."), the
 * first 20 of each code and then one line with the count at every 10,000th of that code, so
 * that a host refused on every call does not fill its log. Without it, it writes nothing.
 *
 * Threads. Calls of TARVO on different threads may run at the same time, provided each
 * thread gets its own table (its own ctx, record buffers and schedule file): the services of
 * one table are only ever called on the thread that called tarvo_host_services() for it.
 * "Its own table" is its own state, not its own struct: threads may share one tarvo_host (and
 * its ctx) when the services find the calling thread's buffers and schedule file themselves,
 * in thread-local storage for instance; the plug-in never compares tables. The
 * concept table is the one thing shared: tab_n_lock and tab_n_unlock must be a process-wide
 * lock (the plug-in holds it only while it appends a call's rows), and the row buffer is the
 * one buffer of the process. A host may instead give each thread's table a concept table of
 * its own (its own row buffer and rows; its lock then guards only that table): the plug-in
 * works the same, and threads do not wait for each other. TARVO must not be called on the same
 * thread while a call is in progress: no service may call TARVO, directly or through other code
 * (the thread's buffers are in use by the outer call, and from inside tab_n_add the concept table's
 * lock is held, so a call on another thread that the service waited for would never end). A
 * call on the same thread is refused and reported (TARVO_REPORT_REENTERED) through the outer
 * call's table; the outer call goes on and posts as it would have.
 *
 * Ownership. The host owns every buffer and every text it returns (the entries cep_loan hands
 * over included); the plug-in owns every text it passes, and the rows it hands to tab_n_rows. A
 * text the plug-in passes (tarvo_text) is valid only during the service call that receives it: a
 * host that needs it later copies it. A text a service returns must stay valid until the same
 * thread calls the next service of that table or TARVO returns, whichever comes first; the plug-in
 * copies what it keeps of it.
 *
 * Record buffers are packed little-endian records at least as large as the TARVO_*_SIZE
 * values of tarvo_records.h, which gives every field's offset, width and encoding. They need no
 * alignment (every field is read and written through a byte copy), only their first
 * TARVO_*_SIZE bytes are used, and no two may overlap. The plug-in writes into three of them
 * only: MSP (the elapsed-day interest sets MSP:F_Ult_Int when it holds no date and MSP:Per_I
 * when it is 0, whether or not interest is due), CEP (the last entry it looked at, see cep_read)
 * and tab_n_row (TAB_N:Concepto and TAB_N:Valor); CMP, CPR and TNM are only read. Every other byte
 * is left as it is.
 */
#ifndef TARVO_HOST_H_
#define TARVO_HOST_H_

#include <stddef.h>
#include <stdint.h>

#include "tarvo_records.h" /* record sizes, field offsets and widths, encodings */
#include "tarvo_trace.h"   /* struct tarvo_trace: the working record and locals of a call */

/* Default visibility, for the one function the host defines and the plug-in calls. */
#if defined(__GNUC__) || defined(__clang__)
#define TARVO_HOST_EXPORT __attribute__((visibility("default")))
#else
#define TARVO_HOST_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version 2: the schedule read returns its status (there is no error_text), texts cross as
   tarvo_text with their lengths, LEERVSV returns its text, and the concept table's rows are
   appended under the host's lock. Version 3: the trace ends with int_due, so that a host can
   tell from the trace whether the elapsed-day interest was due and up to which day it counted
   (fin_int). Version 4: the trace ends with the figures of the schedule walk and of the
   interest (entradas to rebaja_v) and a reason per concept (motivo_cuota, motivo_int,
   motivo_adic: TARVO_REASON_*), so that a host can say why each amount was or was not posted.
   Version 5: one buffers() answers all six buffers (record and tab_n_row are gone), cep_seek
   takes the loan key and positions in one step (cep_clear and cep_set are gone), and cep_read
   hands over the entries in place, as many as the host holds together, instead of copying
   each one into the CEP buffer (cep_next is gone): a call costs a handful of service calls
   whatever the length of the schedule. Version 6: the optional report entry, third in the
   table, through which the plug-in tells the host of every refused call and every contract
   violation it detects (TARVO_REPORT_*), and the optional cep_loan and tab_n_rows at the
   table's end, through which a host hands over the loan's entries packed and takes the call's
   rows back in one step (TARVO_REPORT_BAD_ENTRIES, tarvo_cep_entry and tarvo_row with them),
   and tarvo_buffers.given, through which buffers() hands over the balance and the interest
   method setting with the buffers (tarvo_given). Version 6 has no size or count of its fields:
   the version is its extent, and these are part of version 6 as release 1.1.0 ships it.

   The promise within major version 1. A release serves host tables of every version from 5
   (the one release 1.0.0 shipped) up to its own TARVO_HOST_ABI_VERSION: release 1.0.0 serves
   version 5, release 1.1.0 serves 5 and 6. A host built against an earlier 1.x header keeps
   its abi_version and runs unchanged, with the behaviour its version documents: the plug-in
   reads its table only as far as that version's fields go, so a field added later is for that
   host simply absent (no report for a version-5 table, for example). From version 6 on the
   first three fields, abi_version, ctx and report, stay where they are in every later version,
   and a later version only adds fields after the last one of the version before, each optional
   (NULL or 0 meaning what the older version did). A table of a version newer than the
   plug-in's own is refused, and reported through its report; a version older than 5 is
   refused. */
#define TARVO_HOST_ABI_VERSION 6u
/* The oldest version a release of major version 1 serves. */
#define TARVO_HOST_ABI_VERSION_MIN 5u

/* A text and its length in bytes. A text the plug-in passes holds no NUL among its size bytes
   and has one at data[size], so a C host may also read it as a C string. A text a service
   returns needs no NUL at data[size] and may hold one (the service says what the plug-in then
   reads); its data must not be NULL (an empty text is any non-NULL pointer with size 0). */
typedef struct tarvo_text {
  const char* data;
  size_t size;
} tarvo_text;

/* What the plug-in reports to the host (tarvo_host.report). Each line is
 * REPORT(NAME, value, key, refused, words): TARVO_REPORT_NAME is the code, key a stable token
 * for machine output, refused 1 when the call so reported posted nothing (it returned at
 * once) and 0 when it went on, words what a person reads. The values never change; a later
 * version may add codes, so a host shows an unknown code by its number. */
#define TARVO_REPORTS(REPORT)                                                                   \
  REPORT(NO_TABLE, 1, "no_table", 1,                                                            \
         "tarvo_host_services() returned NULL (reaches only TARVO_DIAG: there is no table)")    \
  REPORT(ABI_VERSION, 2, "abi_version", 1,                                                      \
         "the table's abi_version is not one this plug-in serves")                              \
  REPORT(NO_SERVICE, 3, "no_service", 1, "a required service of the table is NULL")             \
  REPORT(NULL_BUFFER, 4, "null_buffer", 1, "buffers() left a buffer NULL")                      \
  REPORT(SHORT_BUFFER, 5, "short_buffer", 1, "buffers() gave a buffer smaller than its layout") \
  REPORT(REENTERED, 6, "reentered", 1,                                                          \
         "TARVO was called on a thread already inside a call of TARVO (from a service)")        \
  REPORT(SCHEDULE_ORDER, 7, "schedule_order", 0,                                                \
         "a schedule read broke key order (the same entry again, or an earlier key): the walk " \
         "ended there, as if the loan's entries had ended")                                     \
  REPORT(NULL_SETTING, 8, "null_setting", 0, "LEERVSV returned a NULL text, read as empty")     \
  REPORT(BAD_ENTRIES, 9, "bad_entries", 1,                                                      \
         "cep_loan returned NULL with a count above 0, or a count above INT32_MAX")

#define TARVO_REPORT_ENUM_(NAME, value, key, refused, words) TARVO_REPORT_##NAME = value,
enum tarvo_report { TARVO_REPORTS(TARVO_REPORT_ENUM_) };
#undef TARVO_REPORT_ENUM_

/* A buffer of the host and its size in bytes: the whole area data points to, of which the
   plug-in uses the first TARVO_*_SIZE bytes of its record. */
typedef struct tarvo_buffer {
  uint8_t* data;
  uint32_t size;
} tarvo_buffer;

/* What the host already knows of the call's loan, handed over with the buffers so that the
   plug-in need not ask for it (version 6; optional). The plug-in hands it zeros: nothing
   given, every question asked as above. Each bit of what set gives one answer:
     TARVO_GIVEN_BALANCE      balance is O_SLDMSP(MSP:Prestamo, CMP:Cpt_Cuota), the one balance
                              query of a call: every balance of the call is this one, and
                              o_sldmsp is not called. A host whose answer could change between
                              the queries of one call does not give it.
     TARVO_GIVEN_TP_CALC_INT  tp_calc_int is what leervsv would return for "MSP:TpCalcInt"
                              (its default "N" where the setting has no stored value), read as
                              that answer is (at most 4 characters, up to a NUL; NULL data read
                              as empty and reported, TARVO_REPORT_NULL_SETTING); leervsv is then
                              not asked for it, and its text must stay valid until TARVO returns.
   The rows, the amounts, MSP and the trace are the same as with the questions asked, bit for
   bit. A table of version 5 gives nothing: given is read only from a table whose abi_version
   is 6 or later, whatever a version-5 table's buffers() leaves there. */
#define TARVO_GIVEN_BALANCE 1u
#define TARVO_GIVEN_TP_CALC_INT 2u
typedef struct tarvo_given {
  uint32_t what;          /* TARVO_GIVEN_* bits: which of the answers below the host gives */
  double balance;         /* the balance of the loan's installment concept */
  tarvo_text tp_calc_int; /* the interest method setting */
} tarvo_given;

/* The calling thread's record buffers and the concept table's row buffer, as buffers()
   fills them. Each must be at least its TARVO_*_SIZE bytes (TARVO_MSP_SIZE for msp, ...,
   TARVO_TAB_N_SIZE for tab_n_row) and stay in place until the call returns. given (version 6)
   is what the host already knows of the call, or left as it was handed, zeros. */
typedef struct tarvo_buffers {
  tarvo_buffer msp;       /* the loan */
  tarvo_buffer cmp;       /* the loan's concept configuration */
  tarvo_buffer cpr;       /* the payroll period */
  tarvo_buffer tnm;       /* the payroll type */
  tarvo_buffer cep;       /* the entry buffer of the amortization schedule file */
  tarvo_buffer tab_n_row; /* GLO:TAB_N's row buffer */
  tarvo_given given;      /* version 6: the balance and the interest method, when known */
} tarvo_buffers;

/* One schedule entry as cep_loan hands the loan's entries over: its CEP:Capital and
   CEP:Cuota as two plain doubles (16 bytes, not a packed little-endian record like CEP). The
   key and the sequence are left out: every entry handed over is the loan's, in its order. */
typedef struct tarvo_cep_entry {
  double capital; /* CEP:Capital, the entry's principal */
  double cuota;   /* CEP:Cuota, the entry's installment */
} tarvo_cep_entry;

/* One row of the concept table as tab_n_rows receives it: TAB_N:Concepto and TAB_N:Valor. */
typedef struct tarvo_row {
  tarvo_text concepto; /* at most TARVO_TAB_N_CONCEPTO_WIDTH - 1 bytes, with a NUL after them */
  double valor;        /* finite and greater than 0 */
} tarvo_row;

typedef struct tarvo_host {
  uint32_t abi_version; /* TARVO_HOST_ABI_VERSION */
  void* ctx;            /* passed back to every entry below */

  /* Optional (may be NULL). Called on the calling thread, during the call of TARVO, for each
     refused call and each contract violation detected (see "Reports" above), before the call
     returns or goes on: code is a TARVO_REPORT_*, message a text of the plug-in saying what and
     where, valid during the report call only. It must not call TARVO (such a call is refused,
     and not reported again); it may log, count or end the application. No lock of the
     plug-in's is held, and the concept table's lock is not held either. */
  void (*report)(void* ctx, int32_t code, tarvo_text message);

  /* Data module. Every entry is required. */

  /* The calling thread's buffers, all six at once, called once at the start of each call.
     The plug-in hands a tarvo_buffers of zeros; a buffer left NULL, or given smaller than its
     TARVO_*_SIZE, makes the plug-in refuse the call. */
  void (*buffers)(void* ctx, tarvo_buffers* out);
  /* RELATE:CEP open and close, with the byte argument 0. Each call opens once at its start
     and closes once before it returns (a refused call does neither, nor does a call of a
     table with cep_loan). Nothing is returned: a
     file that failed to open shows as failed reads. */
  void (*cep_open)(void* ctx, uint8_t mode);
  void (*cep_close)(void* ctx, uint8_t mode);
  /* Position on the loan's first entry, in one step: clear the CEP buffer to low values
     (every field at its lowest value, so that the key built from it sorts before every entry
     of the same loan), set CEP:Prestamo in it to loan (its bytes, then zeros to the end of the
     field), and position on CEP:CEPLLAVE at the first entry whose key (CEP:Prestamo compared
     blank-padded, then CEP:Secuencia) is >= the buffer's. The plug-in passes MSP:Prestamo cut
     to the field (at most TARVO_CEP_PRESTAMO_WIDTH - 1 bytes), once a call (never with
     cep_loan). A host that knows
     where the loan it loaded into MSP has its entries may position there without a search.
     A failure need not be reported here: the next read fails. */
  void (*cep_seek)(void* ctx, tarvo_text loan);
  /* Read at the position and move past what was read: the entries from there on, in key
     order, in place. Returns the first of *count entry images of TARVO_CEP_SIZE bytes each,
     one after the other with no gap, laid out as the CEP buffer is; as many as the host holds
     together (one, a page, the rest of the file), at least one. They must stay in place and
     unchanged until the next cep_read, cep_close or the end of the call. NULL (or *count 0)
     when none was read (end of file, a file not open, any error): the walk then ends as if the
     loan had no more entries. Within the loan each entry's CEP:Secuencia must be greater than
     the one before it (across runs too; a table of version 5 may repeat one, as that version
     never read it, and only one that goes back breaks the order): an entry that repeats or goes
     back (the same image handed again, an earlier key) ends the walk there, as if the loan's
     entries had ended, and is reported (TARVO_REPORT_SCHEDULE_ORDER), as is an entry of a loan
     whose key sorts before the one sought. The plug-in stops at the first entry that names another
     loan or at the installment's, and copies the last entry it looked at into the CEP buffer (the
     images may be the CEP buffer itself), which so ends as a read of one entry at a time would
     have left it. */
  const uint8_t* (*cep_read)(void* ctx, uint32_t* count);

  /* GLO:TAB_N, the process-wide concept table, whose one row buffer is buffers()'
     tab_n_row; the plug-in writes only TAB_N:Concepto and TAB_N:Valor into it. tab_n_add:
     append the row buffer as the new last row; rows must stay in the order of the appends. A host
     that cannot store the row must not return as if it had (end the process rather than lose a
     deduction). tab_n_lock and tab_n_unlock: a process-wide lock, not recursive, taken once around
     a call's appends; only the row buffer and tab_n_add are used while it is held. */
  void (*tab_n_add)(void* ctx);
  void (*tab_n_lock)(void* ctx);
  void (*tab_n_unlock)(void* ctx);

  /* Function library. Every entry is required. */

  /* O_SLDMSP: the outstanding balance of the loan for the concept. The plug-in passes
     MSP:Prestamo and CMP:Cpt_Cuota as they are in the buffers, and 0, 0, 0. It may ask
     several times in one call with the same arguments and uses each answer where it was
     asked (it asks none when buffers() gives the balance, TARVO_GIVEN_BALANCE). A result not
     greater than 0 (NaN included) means nothing to charge: a host that cannot answer returns 0. */
  double (*o_sldmsp)(void* ctx, tarvo_text loan, tarvo_text concept_code, uint8_t opt1,
                     uint8_t opt2, uint8_t opt3);
  /* LEERVSV: the current value of a setting. For a setting that has no stored value the host
     must return default_value, the text it was given (not an empty text: an empty value is a
     value, and "MSP:TpCalcInt" empty chooses the elapsed-day interest). The plug-in passes
     0 for opt and empty texts (size 0) for opt_text1 and opt_text2; it keeps at most 4
     characters of the answer, up to its first NUL if it holds one. A NULL data is a
     contract violation, read as an empty text and reported (TARVO_REPORT_NULL_SETTING).
     "MSP:TpCalcInt" is not asked when buffers() gives it (TARVO_GIVEN_TP_CALC_INT). */
  tarvo_text (*leervsv)(void* ctx, tarvo_text name, uint8_t opt, tarvo_text description,
                        tarvo_text type_name, tarvo_text default_value, tarvo_text opt_text1,
                        tarvo_text opt_text2);

  /* Runtime. */

  /* Required. The halt message: the user may end the application here or go on. When it
     returns, the call goes on and ends normally; a host that ends the application does not
     return. */
  void (*halt)(void* ctx, tarvo_text message);
  /* Optional (may be NULL): handed the working record and locals just before TARVO returns,
     on every call that was not refused. The pointer is valid during the trace call only. It
     observes only. */
  void (*trace)(void* ctx, const tarvo_trace* trace);

  /* The short way: optional (may be NULL; NULL is the way above). A table of version 5 has
     neither. */

  /* The loan's schedule entries, packed: returns the first of *count entries, every entry of
     the loan in key order (CEP:Secuencia rising) and no other, one after the other. Called at
     most once a call, where the walk would seek: after the balance, and only when it is greater
     than 0 (a loan with nothing to charge is not asked), with the loan key as cep_seek would
     receive it (MSP:Prestamo cut to TARVO_CEP_PRESTAMO_WIDTH - 1 bytes); a loan whose key,
     without its trailing spaces, is longer than that has no entries the file can hold, and is
     not asked. The plug-in then checks nothing of the entries: it walks them from the first, as
     it walks the entries read, and stops at the installment's. It calls none of cep_open,
     cep_seek, cep_read and cep_close, and neither reads nor writes the CEP buffer. *count 0
     (NULL or not) is a loan without entries, as is a schedule file that cannot be read. The
     entries are the host's; like a text a service returns, they must stay in place and
     unchanged until the same thread calls the next service of the table or TARVO returns (the
     walk calls none). NULL with a *count above 0, or a *count above INT32_MAX (a negative count
     stored in it), cannot be read: the call is refused, posts nothing, has no trace and is
     reported (TARVO_REPORT_BAD_ENTRIES). Called on the calling thread, with no lock held. */
  const tarvo_cep_entry* (*cep_loan)(void* ctx, tarvo_text loan, uint32_t* count);
  /* The call's rows, in one step, in place of tab_n_lock, the row buffer, tab_n_add and
     tab_n_unlock: append the n rows (1 to 3, in order) as the concept table's new last rows,
     together, so that no other thread's row comes between them (the host takes its own lock
     inside, if it needs one). Not called for a call with no rows. The rows and their texts are
     the plug-in's, valid during this call only; the row buffer is not written. Store each row
     as tab_n_add would have stored the row buffer: the row buffer's bytes as they are, with
     TAB_N:Concepto set to concepto (its bytes, then zeros to the end of the field) and
     TAB_N:Valor to valor. Called on the calling thread. A host that
     cannot store the rows must not return as if it had (end the process rather than lose a
     deduction). It must not call TARVO. */
  void (*tab_n_rows)(void* ctx, const tarvo_row* rows, uint32_t n);
} tarvo_host;

/* Provided by the host process: the calling thread's table, which must stay valid until the
   call of TARVO that asked for it returns. NULL makes the plug-in refuse the call. */
TARVO_HOST_EXPORT const tarvo_host* tarvo_host_services(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARVO_HOST_H_ */
