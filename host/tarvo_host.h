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
 * tarvo_host_services() is called on the thread that calls TARVO, once per call, and returns
 * the table that belongs to that thread: its ctx stands for the thread's record buffers and
 * schedule file. The plug-in keeps nothing between calls. A table whose abi_version differs
 * from TARVO_HOST_ABI_VERSION, or that lacks a required entry, makes TARVO return at once.
 *
 * Record buffers are packed little-endian records at least as large as the TARVO_*_SIZE
 * values of tarvo_records.h, which gives every field's offset, width and encoding; a buffer
 * reported smaller also makes TARVO return without touching anything.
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

#define TARVO_HOST_ABI_VERSION 1u

/* Records of the data module, for tarvo_host.record. */
#define TARVO_REC_MSP 0 /* the loan */
#define TARVO_REC_CMP 1 /* the loan's concept configuration */
#define TARVO_REC_CPR 2 /* the payroll period */
#define TARVO_REC_TNM 3 /* the payroll type */
#define TARVO_REC_CEP 4 /* the entry buffer of the amortization schedule file */

typedef struct tarvo_host {
  uint32_t abi_version; /* TARVO_HOST_ABI_VERSION */
  void* ctx;            /* passed back to every entry below */

  /* Data module. */
  /* The calling thread's instance of a record (TARVO_REC_*); its size in *size. */
  uint8_t* (*record)(void* ctx, int32_t record, uint32_t* size);
  /* RELATE:CEP open and close; the results are not examined. */
  void (*cep_open)(void* ctx, uint8_t mode);
  void (*cep_close)(void* ctx, uint8_t mode);
  /* Clear the CEP buffer to low values: it then sorts before every entry of the same loan. */
  void (*cep_clear)(void* ctx);
  /* Position on CEP:CEPLLAVE at the first entry whose key is >= the key in the CEP buffer. */
  void (*cep_set)(void* ctx);
  /* Read the next entry in key order into the CEP buffer; failure shows in error_text. */
  void (*cep_next)(void* ctx);
  /* The runtime's error text of the last data-module operation: empty when it succeeded. */
  const char* (*error_text)(void* ctx);
  /* The row buffer of the process-wide concept table GLO:TAB_N, and its size in *size. */
  uint8_t* (*tab_n_row)(void* ctx, uint32_t* size);
  /* Append the row buffer as the new last row of GLO:TAB_N. */
  void (*tab_n_add)(void* ctx);

  /* Function library. */
  /* O_SLDMSP: the outstanding balance of a loan for a concept. */
  double (*o_sldmsp)(void* ctx, const char* loan, const char* concept_code, uint8_t opt1,
                     uint8_t opt2, uint8_t opt3);
  /* LEERVSV: the current value of a setting. Writes at most out_size - 1 characters and a
     NUL into out; returns the full length of the value. opt_text1 and opt_text2 may be NULL. */
  size_t (*leervsv)(void* ctx, const char* name, uint8_t opt, const char* description,
                    const char* type_name, const char* default_value, const char* opt_text1,
                    const char* opt_text2, char* out, size_t out_size);

  /* Runtime. */
  /* The halt message: the user may end the application here or go on. */
  void (*halt)(void* ctx, const char* message);
  /* Optional (may be NULL): handed the working record and locals just before TARVO returns.
     It observes only. */
  void (*trace)(void* ctx, const tarvo_trace* trace);
} tarvo_host;

/* Provided by the host process: the calling thread's table. */
const tarvo_host* tarvo_host_services(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARVO_HOST_H_ */
