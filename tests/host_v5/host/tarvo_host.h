/*
 * tarvo_host.h: the services a payroll host provides to the tarvo plug-in.
 *
 * The plug-in exports one procedure, TARVO (symbol version F), and no data. Everything it
 * works on belongs to the host: the record buffers of its data module, the amortization
 * schedule file, the global concept table, the balance query and the settings reader of its
 * function library, and the halt message of its runtime. The host process makes them
 * available by defining the C function tarvo_host_services() with default visibility (an
 * executable links with -rdynamic, or exports it through a dynamic list). The plug-in refers
 * to it as an undefined symbol, so loading the plug-in with RTLD_NOW into a process that does
 * not provide it fails at dlopen with "undefined symbol: tarvo_host_services".
 *
 * One call of TARVO, in order:
 *   1. tarvo_host_services(), on the calling thread, once. It returns the table that belongs
 *      to that thread: its ctx stands for the thread's record buffers and schedule file.
 *   2. buffers(), once: the five records and the concept table's row buffer, in one answer;
 *      the pointers and sizes are used for the rest of the call and never kept after it.
 *   3. cep_open, the balance, the schedule walk (cep_seek once, then cep_read until the loan's
 *      entries end or the installment's entry is found), LEERVSV, more balances, and possibly
 *      the halt message, as the charge rules ask.
 *   4. The call's rows (at most three), appended in one step: tab_n_lock, then for each row
 *      the row buffer is filled and tab_n_add called, then tab_n_unlock.
 *   5. cep_close, and the trace when the host has one.
 * The plug-in keeps nothing between calls.
 *
 * Refused calls. A NULL table, a table whose abi_version is not TARVO_HOST_ABI_VERSION, a
 * required entry that is NULL, a buffer that buffers() leaves NULL or gives smaller than its
 * TARVO_*_SIZE: TARVO returns at once, before it opens the schedule file, calls any other
 * service or writes a byte. Such a call posts nothing, exactly as if it had not been made.
 *
 * Contract checks. With TARVO_DIAG=1 in the environment (read once, at the first call), the
 * plug-in writes one line on standard error for each call it refuses and for each contract
 * violation it detects, saying what and where ("tarvo: diag: ..."). Without it, it is silent.
 *
 * Threads. Calls of TARVO on different threads may run at the same time, provided each
 * thread gets its own table (its own ctx, record buffers and schedule file): the services of
 * one table are only ever called on the thread that called tarvo_host_services() for it. The
 * concept table is the one thing shared: tab_n_lock and tab_n_unlock must be a process-wide
 * lock (the plug-in holds it only while it appends a call's rows), and the row buffer is the
 * one buffer of the process. A host may instead give each thread's table a concept table of
 * its own (its own row buffer and rows; its lock then guards only that table): the plug-in
 * works the same, and threads do not wait for each other. TARVO must not be called on the same
 * thread while a call is in progress: no service may call TARVO, directly or through other code
 * (the thread's buffers are in use by the outer call, and from inside tab_n_add the concept table's
 * lock is held, so a call on another thread that the service waited for would never end).
 *
 * Ownership. The host owns every buffer and every text it returns; the plug-in owns every
 * text it passes. A text the plug-in passes (tarvo_text) is valid only during the service
 * call that receives it: a host that needs it later copies it. A text a service returns must
 * stay valid until that thread's next call of any service of the table.
 *
 * Record buffers are packed little-endian records at least as large as the TARVO_*_SIZE
 * values of tarvo_records.h, which gives every field's offset, width and encoding; bytes the
 * plug-in does not read or write are left as they are.
 */
#ifndef TARVO_HOST_H_
#define TARVO_HOST_H_

#include <stddef.h>
#include <stdint.h>

#include "tarvo_records.h" /* record sizes, field offsets and widths, encodings */
#include "tarvo_trace.h"   /* struct tarvo_trace: the working record and locals of a call */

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
   whatever the length of the schedule. A table of another version is refused. */
#define TARVO_HOST_ABI_VERSION 5u

/* A text and its length in bytes. data[size] is a NUL in every text the plug-in passes, so a
   C host may also read it as a C string; a text may itself hold no NUL. A text a service
   returns needs no NUL at data[size]; its data must not be NULL (an empty text is any
   non-NULL pointer with size 0). */
typedef struct tarvo_text {
  const char* data;
  size_t size;
} tarvo_text;

/* A buffer of the host and its size in bytes. */
typedef struct tarvo_buffer {
  uint8_t* data;
  uint32_t size;
} tarvo_buffer;

/* The calling thread's record buffers and the concept table's row buffer, as buffers()
   fills them. Each must be at least its TARVO_*_SIZE bytes (TARVO_MSP_SIZE for msp, ...,
   TARVO_TAB_N_SIZE for tab_n_row) and stay in place until the call returns. */
typedef struct tarvo_buffers {
  tarvo_buffer msp;       /* the loan */
  tarvo_buffer cmp;       /* the loan's concept configuration */
  tarvo_buffer cpr;       /* the payroll period */
  tarvo_buffer tnm;       /* the payroll type */
  tarvo_buffer cep;       /* the entry buffer of the amortization schedule file */
  tarvo_buffer tab_n_row; /* GLO:TAB_N's row buffer */
} tarvo_buffers;

typedef struct tarvo_host {
  uint32_t abi_version; /* TARVO_HOST_ABI_VERSION */
  void* ctx;            /* passed back to every entry below */

  /* Data module. Every entry is required. */

  /* The calling thread's buffers, all six at once, called once at the start of each call.
     The plug-in hands a tarvo_buffers of zeros; a buffer left NULL, or given smaller than its
     TARVO_*_SIZE, makes the plug-in refuse the call. */
  void (*buffers)(void* ctx, tarvo_buffers* out);
  /* RELATE:CEP open and close, with the byte argument 0. Each call opens once at its start
     and closes once before it returns (a refused call does neither). Nothing is returned: a
     file that failed to open shows as failed reads. */
  void (*cep_open)(void* ctx, uint8_t mode);
  void (*cep_close)(void* ctx, uint8_t mode);
  /* Position on the loan's first entry, in one step: clear the CEP buffer to low values
     (every field at its lowest value, so that the key built from it sorts before every entry
     of the same loan), set CEP:Prestamo in it to loan (its bytes, then zeros to the end of the
     field), and position on CEP:CEPLLAVE at the first entry whose key (CEP:Prestamo compared
     blank-padded, then CEP:Secuencia) is >= the buffer's. The plug-in passes MSP:Prestamo cut
     to the field (at most TARVO_CEP_PRESTAMO_WIDTH - 1 bytes), once a call. A host that knows
     where the loan it loaded into MSP has its entries may position there without a search.
     A failure need not be reported here: the next read fails. */
  void (*cep_seek)(void* ctx, tarvo_text loan);
  /* Read at the position and move past what was read: the entries from there on, in key
     order, in place. Returns the first of *count entry images of TARVO_CEP_SIZE bytes each,
     one after the other with no gap, laid out as the CEP buffer is; as many as the host holds
     together (one, a page, the rest of the file), at least one. They must stay in place and
     unchanged until the next cep_read, cep_close or the end of the call. NULL (or *count 0)
     when none was read (end of file, a file not open, any error): the walk then ends as if the
     loan had no more entries. The plug-in stops at the first entry that names another loan or
     at the installment's, and copies the last entry it looked at into the CEP buffer (the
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
     asked. A result not greater than 0 (NaN included) means nothing to charge: a host that
     cannot answer returns 0. */
  double (*o_sldmsp)(void* ctx, tarvo_text loan, tarvo_text concept_code, uint8_t opt1,
                     uint8_t opt2, uint8_t opt3);
  /* LEERVSV: the current value of a setting. For a setting that has no stored value the host
     must return default_value, the text it was given (not an empty text: an empty value is a
     value, and "MSP:TpCalcInt" empty chooses the elapsed-day interest). The plug-in passes
     0 for opt and empty texts (size 0) for opt_text1 and opt_text2; it keeps at most 4
     characters of the answer, up to its first NUL if it holds one. A NULL data is a
     contract violation, read as an empty text. */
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
} tarvo_host;

/* Provided by the host process: the calling thread's table, which must stay valid until the
   call of TARVO that asked for it returns. NULL makes the plug-in refuse the call. */
const tarvo_host* tarvo_host_services(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARVO_HOST_H_ */
