/*
 * A payroll host written in plain C: it provides the services of tarvo_host.h itself, loads
 * the plug-in with dlopen, finds TARVO by name and symbol version, calls it, and checks the
 * rows it appended to the concept table.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "export/tarvo.h"
#include "host/tarvo_host.h"

static uint8_t msp[TARVO_MSP_SIZE], cmp[TARVO_CMP_SIZE], cpr[TARVO_CPR_SIZE], tnm[TARVO_TNM_SIZE],
    cep[TARVO_CEP_SIZE], row[TARVO_TAB_N_SIZE];

/* The schedule file: two entries of loan "L-1". */
struct entry {
  const char* loan;
  double capital, cuota;
};
static const struct entry entries[] = {{"L-1", 100.0, 120.0}, {"L-1", 100.0, 130.0}};
static size_t pos;
static int is_open, opens, closes;
static const char* error = "";

/* The concept table. */
static struct {
  char concept_code[5];
  double amount;
} rows[8];
static int nrows;

static void put_f64(uint8_t* p, double v) {
  uint64_t u;
  memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(u >> (8 * i));
}
static double get_f64(const uint8_t* p) {
  uint64_t u = 0;
  double v;
  for (int i = 0; i < 8; ++i) u |= (uint64_t)p[i] << (8 * i);
  memcpy(&v, &u, 8);
  return v;
}
static void put_date(uint8_t* p, int d, int m, int y) {
  p[0] = (uint8_t)d;
  p[1] = (uint8_t)m;
  p[2] = (uint8_t)(y & 0xff);
  p[3] = (uint8_t)(y >> 8);
}
static void put_text(uint8_t* p, size_t size, const char* s) {
  memset(p, 0, size);
  strncpy((char*)p, s, size - 1);
}

/* The record (TARVO_REC_*, or SHORT_ROW for the concept table's row) whose buffer this host
   reports one byte smaller than the layout; -1 for none. */
#define SHORT_ROW 5
static int short_record = -1;

static uint8_t* record_of(int32_t id, uint32_t* size) {
  switch (id) {
    case TARVO_REC_MSP:
      *size = sizeof msp;
      return msp;
    case TARVO_REC_CMP:
      *size = sizeof cmp;
      return cmp;
    case TARVO_REC_CPR:
      *size = sizeof cpr;
      return cpr;
    case TARVO_REC_TNM:
      *size = sizeof tnm;
      return tnm;
    case TARVO_REC_CEP:
      *size = sizeof cep;
      return cep;
  }
  *size = 0;
  return NULL;
}
static uint8_t* h_record(void* ctx, int32_t id, uint32_t* size) {
  (void)ctx;
  uint8_t* p = record_of(id, size);
  if (id == short_record) *size -= 1;
  return p;
}
static void h_open(void* ctx, uint8_t mode) {
  (void)ctx;
  (void)mode;
  is_open = 1;
  ++opens;
  pos = 0;
}
static void h_close(void* ctx, uint8_t mode) {
  (void)ctx;
  (void)mode;
  is_open = 0;
  ++closes;
}
static void h_clear(void* ctx) {
  (void)ctx;
  memset(cep, 0, sizeof cep);
}
static void h_set(void* ctx) {
  (void)ctx;
  /* Only one loan here: every key from a buffer naming it positions before its entries. */
  pos = strncmp((const char*)cep, "L-1", 13) <= 0 ? 0 : sizeof entries / sizeof entries[0];
}
static void h_next(void* ctx) {
  (void)ctx;
  if (!is_open || pos >= sizeof entries / sizeof entries[0]) {
    error = "Record Not Available";
    return;
  }
  put_text(cep, 13, entries[pos].loan);
  put_f64(cep + 17, entries[pos].capital);
  put_f64(cep + 25, entries[pos].cuota);
  ++pos;
  error = "";
}
static const char* h_error(void* ctx) {
  (void)ctx;
  return error;
}
static uint8_t* h_row(void* ctx, uint32_t* size) {
  (void)ctx;
  *size = sizeof row - (short_record == SHORT_ROW ? 1 : 0);
  return row;
}
static void h_add(void* ctx) {
  (void)ctx;
  if (nrows < 8) {
    memcpy(rows[nrows].concept_code, row, 5);
    rows[nrows].concept_code[4] = '\0';
    rows[nrows].amount = get_f64(row + 13);
    ++nrows;
  }
}
static double h_balance(void* ctx, const char* loan, const char* concept_code, uint8_t a, uint8_t b,
                        uint8_t c) {
  (void)ctx;
  (void)a;
  (void)b;
  (void)c;
  return strcmp(loan, "L-1") == 0 && strcmp(concept_code, "C100") == 0 ? 500.0 : 0.0;
}
static size_t h_setting(void* ctx, const char* name, uint8_t opt, const char* description,
                        const char* type_name, const char* default_value, const char* t1,
                        const char* t2, char* out, size_t out_size) {
  (void)ctx;
  (void)name;
  (void)opt;
  (void)description;
  (void)type_name;
  (void)t1;
  (void)t2;
  snprintf(out, out_size, "%s", default_value);
  return strlen(default_value);
}
static void h_halt(void* ctx, const char* message) {
  (void)ctx;
  (void)message;
}

static tarvo_host table = {TARVO_HOST_ABI_VERSION,
                           NULL,
                           h_record,
                           h_open,
                           h_close,
                           h_clear,
                           h_set,
                           h_next,
                           h_error,
                           h_row,
                           h_add,
                           h_balance,
                           h_setting,
                           h_halt,
                           NULL};

__attribute__((visibility("default"))) const tarvo_host* tarvo_host_services(void) {
  return &table;
}

static int failures;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH/libtarvo.so\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  tarvo_entry by_version = (tarvo_entry)dlvsym(lib, TARVO_ENTRY_NAME, TARVO_ENTRY_VERSION);
  tarvo_entry by_name = (tarvo_entry)dlsym(lib, TARVO_ENTRY_NAME);
  CHECK(by_version != NULL);
  CHECK(by_name == by_version);
  CHECK(dlsym(lib, "tarvo_host_services") == NULL ||
        dlsym(lib, "tarvo_host_services") == (void*)tarvo_host_services);
  if (!by_version) return 1;

  /* Loan L-1: 200 amortized, interest mode A at 12% on a 360-day year, additional charge 2%. */
  put_text(msp + 0, 21, "E-1");
  put_text(msp + 21, 21, "L-1");
  put_f64(msp + 82, 500.0); /* Monto */
  put_f64(msp + 98, 200.0); /* Amortizado: the second entry */
  put_text(msp + 127, 2, "A");
  put_f64(msp + 129, 12.0); /* Tasa_Int */
  put_f64(msp + 175, 2.0);  /* Tasa_Adic */
  put_text(msp + 185, 2, "C");
  put_text(cmp + 36, 10, "C100");
  put_text(cmp + 46, 5, "C101");
  put_text(cmp + 69, 13, "C102");
  put_date(cpr + 203, 1, 1, 2026);
  put_date(cpr + 207, 31, 1, 2026);
  put_f64(tnm + 36, 1.0);  /* Divisor */
  put_f64(tnm + 44, 1.0);  /* Factor */
  put_f64(tnm + 52, 30.0); /* Max_Dias */

  by_version();
  CHECK(nrows == 3);
  CHECK(strcmp(rows[0].concept_code, "C100") == 0 && rows[0].amount == 130.0);
  CHECK(strcmp(rows[1].concept_code, "C101") == 0 && rows[1].amount == 5.0);
  CHECK(strcmp(rows[2].concept_code, "C102") == 0 && fabs(rows[2].amount - 0.3) < 1e-12);
  CHECK(opens == 1 && closes == 1);

  /* A host table of another ABI version: the entry does nothing at all. */
  table.abi_version = TARVO_HOST_ABI_VERSION + 1;
  by_name();
  CHECK(nrows == 3 && opens == 1);
  table.abi_version = TARVO_HOST_ABI_VERSION;

  /* A record buffer one byte smaller than the layout, or a required entry missing: the entry
     returns before it opens the schedule file, appends a row or writes a byte. */
  uint8_t msp_before[sizeof msp];
  memcpy(msp_before, msp, sizeof msp);
  const int short_cases[] = {TARVO_REC_MSP, TARVO_REC_CMP, TARVO_REC_CPR,
                             TARVO_REC_TNM, TARVO_REC_CEP, SHORT_ROW};
  for (size_t i = 0; i < sizeof short_cases / sizeof short_cases[0]; ++i) {
    short_record = short_cases[i];
    by_name();
    CHECK(nrows == 3 && opens == 1 && closes == 1);
    CHECK(memcmp(msp, msp_before, sizeof msp) == 0);
  }
  short_record = -1;
  table.halt = NULL;
  by_name();
  CHECK(nrows == 3 && opens == 1 && closes == 1);
  table.halt = h_halt;
  by_name(); /* and with everything in place again, the call runs */
  CHECK(nrows == 6 && opens == 2 && closes == 2);

  dlclose(lib);
  if (failures) return 1;
  printf("c host: 3 rows a call; short buffers and a missing entry do nothing\n");
  return 0;
}
