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
#include <unistd.h>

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
static int is_open, opens, closes, locked, locks;

/* The concept table. */
static struct {
  char concept_code[TARVO_TAB_N_CONCEPTO_WIDTH];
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

/* The buffer (its index in tarvo_buffers, ROW for the concept table's row) that this host
   reports one byte smaller than the layout, and the one it leaves NULL; -1 for none. */
enum { MSP, CMP, CPR, TNM, CEP, ROW };
static int short_record = -1, null_record = -1;
/* Calls of every service but buffers(): a refused call makes none. */
static int service_calls;
/* LEERVSV answers a NULL text, which the plug-in reads as empty. */
static int null_setting;

static void h_buffers(void* ctx, tarvo_buffers* out) {
  (void)ctx;
  tarvo_buffer* const b[] = {&out->msp, &out->cmp, &out->cpr,
                             &out->tnm, &out->cep, &out->tab_n_row};
  uint8_t* const data[] = {msp, cmp, cpr, tnm, cep, row};
  const uint32_t sizes[] = {sizeof msp, sizeof cmp, sizeof cpr, sizeof tnm, sizeof cep, sizeof row};
  for (int i = 0; i < 6; ++i) {
    b[i]->data = i == null_record ? NULL : data[i];
    b[i]->size = sizes[i] - (i == short_record ? 1u : 0u);
  }
}
static void h_open(void* ctx, uint8_t mode) {
  ++service_calls;
  (void)ctx;
  (void)mode;
  is_open = 1;
  ++opens;
  pos = 0;
}
static void h_close(void* ctx, uint8_t mode) {
  ++service_calls;
  (void)ctx;
  (void)mode;
  is_open = 0;
  ++closes;
}
static void h_seek(void* ctx, tarvo_text loan) {
  ++service_calls;
  (void)ctx;
  memset(cep, 0, sizeof cep); /* low values */
  memcpy(cep + TARVO_CEP_PRESTAMO_OFFSET, loan.data, loan.size);
  /* Only one loan here: every key naming it, or sorting before it, positions before its
     entries. */
  pos = strncmp((const char*)cep + TARVO_CEP_PRESTAMO_OFFSET, "L-1", TARVO_CEP_PRESTAMO_WIDTH) <= 0
            ? 0
            : sizeof entries / sizeof entries[0];
}
/* One entry a read, copied into the CEP buffer, which is handed over as the entry. */
static const uint8_t* h_read(void* ctx, uint32_t* count) {
  ++service_calls;
  (void)ctx;
  if (!is_open || pos >= sizeof entries / sizeof entries[0]) return NULL; /* none read */
  put_text(cep + TARVO_CEP_PRESTAMO_OFFSET, TARVO_CEP_PRESTAMO_WIDTH, entries[pos].loan);
  for (int i = 0; i < 4; ++i) { /* CEP:Secuencia, from 1: keys ascend */
    cep[TARVO_CEP_SECUENCIA_OFFSET + i] = (uint8_t)((pos + 1) >> (8 * i));
  }
  put_f64(cep + TARVO_CEP_CAPITAL_OFFSET, entries[pos].capital);
  put_f64(cep + TARVO_CEP_CUOTA_OFFSET, entries[pos].cuota);
  ++pos;
  *count = 1;
  return cep;
}
static void h_lock(void* ctx) {
  ++service_calls;
  (void)ctx;
  ++locked;
  ++locks;
}
static void h_unlock(void* ctx) {
  (void)ctx;
  --locked;
}
static void h_add(void* ctx) {
  ++service_calls;
  (void)ctx;
  if (locked != 1) fprintf(stderr, "tab_n_add outside the concept table's lock\n");
  if (nrows < 8) {
    memcpy(rows[nrows].concept_code, row + TARVO_TAB_N_CONCEPTO_OFFSET, TARVO_TAB_N_CONCEPTO_WIDTH);
    rows[nrows].concept_code[TARVO_TAB_N_CONCEPTO_WIDTH - 1] = '\0';
    rows[nrows].amount = get_f64(row + TARVO_TAB_N_VALOR_OFFSET);
    ++nrows;
  }
}
/* Texts come with their lengths and a NUL after them: either way of reading them works. */
static double h_balance(void* ctx, tarvo_text loan, tarvo_text concept_code, uint8_t a, uint8_t b,
                        uint8_t c) {
  ++service_calls;
  (void)ctx;
  (void)a;
  (void)b;
  (void)c;
  return loan.size == 3 && strcmp(loan.data, "L-1") == 0 && concept_code.size == 4 &&
                 memcmp(concept_code.data, "C100", 4) == 0
             ? 500.0
             : 0.0;
}
/* No setting is stored here: every one answers its default. */
static tarvo_text h_setting(void* ctx, tarvo_text name, uint8_t opt, tarvo_text description,
                            tarvo_text type_name, tarvo_text default_value, tarvo_text t1,
                            tarvo_text t2) {
  ++service_calls;
  (void)ctx;
  (void)name;
  (void)opt;
  (void)description;
  (void)type_name;
  (void)t1;
  (void)t2;
  if (null_setting) {
    const tarvo_text none = {NULL, 0};
    return none;
  }
  return default_value;
}
static void h_halt(void* ctx, tarvo_text message) {
  ++service_calls;
  (void)ctx;
  (void)message;
}

static tarvo_host table = {TARVO_HOST_ABI_VERSION,
                           NULL,
                           NULL, /* no report: under TARVO_DIAG, standard error says it */
                           h_buffers,
                           h_open,
                           h_close,
                           h_seek,
                           h_read,
                           h_add,
                           h_lock,
                           h_unlock,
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

/* Lines the plug-in wrote on standard error, which main sends to a temporary file. */
static FILE* err_file;
static int diag_lines(void) {
  fflush(stderr);
  rewind(err_file);
  int n = 0;
  char line[1024];
  while (fgets(line, sizeof line, err_file)) {
    if (strncmp(line, "tarvo: diag: ", 13) == 0) ++n;
  }
  fseek(err_file, 0, SEEK_END);
  return n;
}

/* Refused: no service but the lookups is called, nothing is appended or written, and under
   TARVO_DIAG=1 exactly one line names what was wrong. */
static void expect_refused(tarvo_entry entry, int diag, const char* what) {
  uint8_t msp_before[sizeof msp];
  memcpy(msp_before, msp, sizeof msp);
  const int calls = service_calls, lines = diag_lines(), n = nrows;
  entry();
  if (service_calls != calls || nrows != n || memcmp(msp, msp_before, sizeof msp) != 0) {
    fprintf(stdout, "refused call touched the host: %s\n", what);
    ++failures;
  }
  if (diag_lines() - lines != (diag ? 1 : 0)) {
    fprintf(stdout, "refused call (%s): %d diag lines, expected %d\n", what, diag_lines() - lines,
            diag ? 1 : 0);
    ++failures;
  }
}

/* Loan L-1: 200 amortized, interest mode A at 12% on a 360-day year, additional charge 2%. */
static void fill_loan(void) {
  put_text(msp + TARVO_MSP_EMPLEADO_OFFSET, TARVO_MSP_EMPLEADO_WIDTH, "E-1");
  put_text(msp + TARVO_MSP_PRESTAMO_OFFSET, TARVO_MSP_PRESTAMO_WIDTH, "L-1");
  put_f64(msp + TARVO_MSP_MONTO_OFFSET, 500.0);
  put_f64(msp + TARVO_MSP_AMORTIZADO_OFFSET, 200.0); /* the second entry */
  put_text(msp + TARVO_MSP_TP_INT_OFFSET, TARVO_MSP_TP_INT_WIDTH, "A");
  put_f64(msp + TARVO_MSP_TASA_INT_OFFSET, 12.0);
  put_f64(msp + TARVO_MSP_TASA_ADIC_OFFSET, 2.0);
  put_text(msp + TARVO_MSP_BASE_INT_OFFSET, TARVO_MSP_BASE_INT_WIDTH, "C");
  put_text(cmp + TARVO_CMP_CPT_CUOTA_OFFSET, TARVO_CMP_CPT_CUOTA_WIDTH, "C100");
  put_text(cmp + TARVO_CMP_CPT_INT_OFFSET, TARVO_CMP_CPT_INT_WIDTH, "C101");
  put_text(cmp + TARVO_CMP_CPT_ADIC_OFFSET, TARVO_CMP_CPT_ADIC_WIDTH, "C102");
  put_date(cpr + TARVO_CPR_F_INI_OFFSET, 1, 1, 2026);
  put_date(cpr + TARVO_CPR_F_FIN_OFFSET, 31, 1, 2026);
  put_f64(tnm + TARVO_TNM_DIVISOR_OFFSET, 1.0);
  put_f64(tnm + TARVO_TNM_FACTOR_OFFSET, 1.0);
  put_f64(tnm + TARVO_TNM_MAX_DIAS_OFFSET, 30.0);
}

/* Calls that the entry refuses: each returns at once, and with diag says so in one line. */
static void refused_calls(tarvo_entry by_name, int diag) {
  /* A host table of a version this plug-in does not serve (older than the first of major
     version 1, newer than its own), or a required entry missing. */
  const uint32_t other_versions[] = {1, TARVO_HOST_ABI_VERSION_MIN - 1, TARVO_HOST_ABI_VERSION + 1};
  for (size_t i = 0; i < sizeof other_versions / sizeof other_versions[0]; ++i) {
    table.abi_version = other_versions[i];
    expect_refused(by_name, diag, "another ABI version");
  }
  table.abi_version = TARVO_HOST_ABI_VERSION;
  table.halt = NULL;
  expect_refused(by_name, diag, "no halt");
  table.halt = h_halt;
  table.tab_n_lock = NULL;
  expect_refused(by_name, diag, "no tab_n_lock");
  table.tab_n_lock = h_lock;

  /* A buffer one byte smaller than the layout, or one left NULL: each is checked, and the
     entry returns before it opens the schedule file, appends a row or writes a byte. */
  const int records[] = {MSP, CMP, CPR, TNM, CEP, ROW};
  for (size_t i = 0; i < sizeof records / sizeof records[0]; ++i) {
    short_record = records[i];
    expect_refused(by_name, diag, "a short buffer");
    short_record = -1;
    null_record = records[i];
    expect_refused(by_name, diag, "a NULL buffer");
    null_record = -1;
  }
}

/* usage: c_host PLUGIN [diag|quiet]: with diag, the test expects TARVO_DIAG=1 in its
   environment and one line per refused call; with quiet (the default), none. */
int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s PATH/libtarvo.so [diag|quiet]\n", argv[0]);
    return 2;
  }
  const int diag = argc == 3 && strcmp(argv[2], "diag") == 0;
  err_file = tmpfile();
  if (!err_file || dup2(fileno(err_file), 2) < 0) {
    perror("tmpfile");
    return 1;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stdout, "dlopen: %s\n", dlerror());
    return 1;
  }
  tarvo_entry by_version = (tarvo_entry)dlvsym(lib, TARVO_ENTRY_NAME, TARVO_ENTRY_VERSION);
  tarvo_entry by_name = (tarvo_entry)dlsym(lib, TARVO_ENTRY_NAME);
  CHECK(by_version != NULL);
  CHECK(by_name == by_version);
  CHECK(dlsym(lib, "tarvo_host_services") == NULL ||
        dlsym(lib, "tarvo_host_services") == (void*)tarvo_host_services);
  if (!by_version) return 1;

  fill_loan();

  by_version();
  CHECK(nrows == 3);
  CHECK(strcmp(rows[0].concept_code, "C100") == 0 && rows[0].amount == 130.0);
  CHECK(strcmp(rows[1].concept_code, "C101") == 0 && rows[1].amount == 5.0);
  CHECK(strcmp(rows[2].concept_code, "C102") == 0 && fabs(rows[2].amount - 0.3) < 1e-12);
  CHECK(opens == 1 && closes == 1);
  CHECK(locks == 1 && locked == 0); /* the call's three rows under one hold of the lock */

  refused_calls(by_name, diag);
  CHECK(nrows == 3 && opens == 1 && closes == 1);
  by_name(); /* and with everything in place again, the call runs */
  CHECK(nrows == 6 && opens == 2 && closes == 2);
  CHECK(diag_lines() == (diag ? 17 : 0)); /* and a call that runs writes none */

  /* A NULL text from LEERVSV: read as empty, which chooses the elapsed-day interest; this
     loan has no interest dates, so it is not due and only two rows are posted. */
  null_setting = 1;
  by_name();
  null_setting = 0;
  CHECK(nrows == 8 && strcmp(rows[7].concept_code, "C102") == 0);
  CHECK(diag_lines() == (diag ? 19 : 0)); /* both settings read answered NULL */

  dlclose(lib);
  if (failures) {
    /* What the plug-in wrote, for the log. */
    rewind(err_file);
    char line[1024];
    while (fgets(line, sizeof line, err_file)) fputs(line, stdout);
    return 1;
  }
  printf("c host: 3 rows a call; short or NULL buffers and a missing entry do nothing%s\n",
         diag ? ", each said in one line" : "");
  return 0;
}
