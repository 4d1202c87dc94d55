/*
 * A plain C host that learns from its report entry alone why a call posted nothing, or less
 * than it would have: a table, buffer or service of its own, a call of TARVO from inside a
 * service, a schedule read out of key order. Each case is one line of the table below; a
 * call that goes well reports nothing. Under TARVO_DIAG=1 the same reports reach standard
 * error, the first 20 of a code in full and then a count every 10,000.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "export/tarvo.h"
#include "host/tarvo_host.h"

static uint8_t msp[TARVO_MSP_SIZE], cmp[TARVO_CMP_SIZE], cpr[TARVO_CPR_SIZE], tnm[TARVO_TNM_SIZE],
    cep[TARVO_CEP_SIZE], row[TARVO_TAB_N_SIZE];

/* The schedule file of the case: its entries, handed over one a read in the CEP buffer. */
struct entry {
  const char* loan;
  int32_t seq;
  double capital, cuota;
};
static const struct entry* schedule;
static size_t schedule_size, pos;

/* What the host saw: reports, rows, calls of the services but buffers(). */
static int32_t codes[8];
static int reports, rows, service_calls, file_calls;
static char last_message[512];

/* The fault the case puts in the host. */
enum service { NONE, BUFFERS, BALANCE, ADD };
static int null_msp, short_cep, null_setting;
static enum service reenter_from;
static tarvo_entry entry;

static void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
static void put_f64(uint8_t* p, double v) {
  uint64_t u;
  memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(u >> (8 * i));
}
static void put_date(uint8_t* p, int d, int m, int y) {
  p[0] = (uint8_t)d, p[1] = (uint8_t)m, p[2] = (uint8_t)(y & 0xff), p[3] = (uint8_t)(y >> 8);
}
static void put_text(uint8_t* p, size_t size, const char* s) {
  memset(p, 0, size);
  strncpy((char*)p, s, size - 1);
}
static void reenter(enum service from) {
  if (reenter_from == from) entry(); /* the plug-in must refuse it and post nothing */
}

static void h_report(void* ctx, int32_t code, tarvo_text message) {
  (void)ctx;
  if (reports < 8) codes[reports] = code;
  ++reports;
  /* The message is a text of the plug-in with a NUL after it. */
  snprintf(last_message, sizeof last_message, "%.*s", (int)message.size, message.data);
  if (message.data[message.size] != '\0') snprintf(last_message, sizeof last_message, "no NUL");
}
static void h_buffers(void* ctx, tarvo_buffers* out) {
  (void)ctx;
  reenter(BUFFERS);
  out->msp = (tarvo_buffer){null_msp ? NULL : msp, sizeof msp};
  out->cmp = (tarvo_buffer){cmp, sizeof cmp};
  out->cpr = (tarvo_buffer){cpr, sizeof cpr};
  out->tnm = (tarvo_buffer){tnm, sizeof tnm};
  out->cep = (tarvo_buffer){cep, (uint32_t)sizeof cep - (short_cep ? 1u : 0u)};
  out->tab_n_row = (tarvo_buffer){row, sizeof row};
}
static void h_open(void* ctx, uint8_t mode) {
  (void)ctx, (void)mode;
  ++service_calls;
  ++file_calls;
  pos = 0;
}
static void h_close(void* ctx, uint8_t mode) {
  (void)ctx, (void)mode;
  ++service_calls;
  ++file_calls;
}
static void h_seek(void* ctx, tarvo_text loan) {
  (void)ctx, (void)loan;
  ++service_calls;
  ++file_calls;
  pos = 0; /* each case's schedule starts where the seek lands */
}
static const uint8_t* h_read(void* ctx, uint32_t* count) {
  (void)ctx;
  ++service_calls;
  ++file_calls;
  if (pos >= schedule_size) return NULL;
  put_text(cep + TARVO_CEP_PRESTAMO_OFFSET, TARVO_CEP_PRESTAMO_WIDTH, schedule[pos].loan);
  put_u32(cep + TARVO_CEP_SECUENCIA_OFFSET, (uint32_t)schedule[pos].seq);
  put_f64(cep + TARVO_CEP_CAPITAL_OFFSET, schedule[pos].capital);
  put_f64(cep + TARVO_CEP_CUOTA_OFFSET, schedule[pos].cuota);
  ++pos;
  *count = 1;
  return cep;
}
static void h_add(void* ctx) {
  (void)ctx;
  ++service_calls;
  ++rows;
  reenter(ADD); /* with the concept table's lock held */
}
static void h_lock(void* ctx) {
  (void)ctx;
}
static double h_balance(void* ctx, tarvo_text loan, tarvo_text code, uint8_t a, uint8_t b,
                        uint8_t c) {
  (void)ctx, (void)loan, (void)code, (void)a, (void)b, (void)c;
  ++service_calls;
  reenter(BALANCE);
  return 500.0;
}
static tarvo_text h_setting(void* ctx, tarvo_text name, uint8_t opt, tarvo_text description,
                            tarvo_text type_name, tarvo_text default_value, tarvo_text t1,
                            tarvo_text t2) {
  (void)ctx, (void)name, (void)opt, (void)description, (void)type_name, (void)t1, (void)t2;
  ++service_calls;
  if (null_setting) return (tarvo_text){NULL, 0};
  return default_value;
}
static void h_halt(void* ctx, tarvo_text message) {
  (void)ctx, (void)message;
  ++service_calls;
}

/* The short way: the loan's entries packed, and the rows in one step. The answer's fault is
   the case's: well, NULL with a count, or a negative count stored in the unsigned one. */
enum loan_answer { NO_LOAN, LOAN_WELL, LOAN_NULL_WITH_COUNT, LOAN_NEGATIVE_COUNT };
static enum loan_answer loan_answer;
static const tarvo_cep_entry kPacked[] = {{100, 120}, {100, 130}};
static const tarvo_cep_entry* h_loan(void* ctx, tarvo_text loan, uint32_t* count) {
  (void)ctx, (void)loan;
  *count = loan_answer == LOAN_NEGATIVE_COUNT ? (uint32_t)-1 : 2u;
  return loan_answer == LOAN_NULL_WITH_COUNT ? NULL : kPacked;
}
static void h_rows(void* ctx, const tarvo_row* r, uint32_t n) {
  (void)ctx;
  ++service_calls;
  for (uint32_t i = 0; i < n; ++i) rows += r[i].concepto.data[r[i].concepto.size] == '\0';
}

static tarvo_host table;
static const tarvo_host kTable = {.abi_version = TARVO_HOST_ABI_VERSION,
                                  .report = h_report,
                                  .buffers = h_buffers,
                                  .cep_open = h_open,
                                  .cep_close = h_close,
                                  .cep_seek = h_seek,
                                  .cep_read = h_read,
                                  .tab_n_add = h_add,
                                  .tab_n_lock = h_lock,
                                  .tab_n_unlock = h_lock,
                                  .o_sldmsp = h_balance,
                                  .leervsv = h_setting,
                                  .halt = h_halt};
static int lookups;
__attribute__((visibility("default"))) const tarvo_host* tarvo_host_services(void) {
  ++lookups;
  return &table;
}

/* Loan L-1: 200 amortized (its second entry), interest mode A at 12%, additional charge 2%:
   three rows when all is well, the interest and the additional charge when the walk finds no
   installment. */
static void fill_loan(void) {
  put_text(msp + TARVO_MSP_PRESTAMO_OFFSET, TARVO_MSP_PRESTAMO_WIDTH, "L-1");
  put_f64(msp + TARVO_MSP_MONTO_OFFSET, 500.0);
  put_f64(msp + TARVO_MSP_AMORTIZADO_OFFSET, 200.0);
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

static const struct entry kInOrder[] = {{"L-1", 1, 100, 120}, {"L-1", 2, 100, 130}};
static const struct entry kSameAgain[] = {{"L-1", 1, 100, 120}, {"L-1", 1, 100, 120}};
static const struct entry kGoesBack[] = {{"L-1", 2, 100, 120}, {"L-1", 1, 100, 130}};
static const struct entry kEarlierLoan[] = {{"L-0", 9, 100, 120}, {"L-1", 1, 100, 130}};
#define SCHEDULE(s) s, sizeof s / sizeof s[0]

/* One case: the fault, the code reported and how many times, the rows the call posted. A
   refused call calls no service and posts nothing; a call that goes on posts the rest. */
struct Case {
  const char* name;
  uint32_t version;
  int null_msp, short_cep, null_setting, no_halt;
  enum service reenter_from;
  enum loan_answer loan_answer;
  const struct entry* schedule;
  size_t schedule_size;
  int32_t code;
  int reports, rows;
};
static const struct Case kCases[] = {
    {"all well: three rows, no report", 6, 0, 0, 0, 0, NONE, NO_LOAN, SCHEDULE(kInOrder), 0, 0, 3},
    {"a newer table than the plug-in's", 7, 0, 0, 0, 0, NONE, NO_LOAN, SCHEDULE(kInOrder),
     TARVO_REPORT_ABI_VERSION, 1, 0},
    {"a required service NULL", 6, 0, 0, 0, 1, NONE, NO_LOAN, SCHEDULE(kInOrder),
     TARVO_REPORT_NO_SERVICE, 1, 0},
    {"a buffer NULL", 6, 1, 0, 0, 0, NONE, NO_LOAN, SCHEDULE(kInOrder), TARVO_REPORT_NULL_BUFFER, 1,
     0},
    {"a buffer too short", 6, 0, 1, 0, 0, NONE, NO_LOAN, SCHEDULE(kInOrder),
     TARVO_REPORT_SHORT_BUFFER, 1, 0},
    /* The outer call posts its three rows once; each call from inside it is refused. */
    {"TARVO again from buffers()", 6, 0, 0, 0, 0, BUFFERS, NO_LOAN, SCHEDULE(kInOrder),
     TARVO_REPORT_REENTERED, 1, 3},
    {"TARVO again from the balance", 6, 0, 0, 0, 0, BALANCE, NO_LOAN, SCHEDULE(kInOrder),
     TARVO_REPORT_REENTERED, 3, 3},
    {"TARVO again from tab_n_add, lock held", 6, 0, 0, 0, 0, ADD, NO_LOAN, SCHEDULE(kInOrder),
     TARVO_REPORT_REENTERED, 3, 3},
    /* The walk ends at the entry out of order: no installment, the other two rows. */
    {"the same entry read again", 6, 0, 0, 0, 0, NONE, NO_LOAN, SCHEDULE(kSameAgain),
     TARVO_REPORT_SCHEDULE_ORDER, 1, 2},
    {"an earlier sequence", 6, 0, 0, 0, 0, NONE, NO_LOAN, SCHEDULE(kGoesBack),
     TARVO_REPORT_SCHEDULE_ORDER, 1, 2},
    {"an earlier loan's entry", 6, 0, 0, 0, 0, NONE, NO_LOAN, SCHEDULE(kEarlierLoan),
     TARVO_REPORT_SCHEDULE_ORDER, 1, 2},
    /* Read as empty, which chooses the elapsed-day interest, not due for this loan. */
    {"LEERVSV answers NULL", 6, 0, 0, 1, 0, NONE, NO_LOAN, SCHEDULE(kInOrder),
     TARVO_REPORT_NULL_SETTING, 2, 2},
    /* The short way: no file opened or read; an answer that cannot be read is refused. */
    {"the short way: three rows, no report", 6, 0, 0, 0, 0, NONE, LOAN_WELL, SCHEDULE(kInOrder), 0,
     0, 3},
    {"cep_loan: NULL with a count", 6, 0, 0, 0, 0, NONE, LOAN_NULL_WITH_COUNT, SCHEDULE(kInOrder),
     TARVO_REPORT_BAD_ENTRIES, 1, 0},
    {"cep_loan: a negative count", 6, 0, 0, 0, 0, NONE, LOAN_NEGATIVE_COUNT, SCHEDULE(kInOrder),
     TARVO_REPORT_BAD_ENTRIES, 1, 0},
};

static int failures;

static void run_case(const struct Case* c) {
  table = kTable;
  table.abi_version = c->version;
  if (c->no_halt) table.halt = NULL;
  loan_answer = c->loan_answer;
  if (loan_answer != NO_LOAN) table.cep_loan = h_loan, table.tab_n_rows = h_rows;
  null_msp = c->null_msp, short_cep = c->short_cep, null_setting = c->null_setting;
  reenter_from = c->reenter_from;
  schedule = c->schedule, schedule_size = c->schedule_size;
  reports = rows = service_calls = file_calls = lookups = 0;
  last_message[0] = '\0';
  entry();
  int ok = reports == c->reports && rows == c->rows && lookups == 1;
  for (int i = 0; i < reports && i < 8; ++i) ok = ok && codes[i] == c->code;
  /* Refused before any service; cep_loan's answer, where the walk would seek: after the balance. */
  if (c->code && c->rows == 0) {
    ok = ok && service_calls == (c->code == TARVO_REPORT_BAD_ENTRIES ? 1 : 0);
  }
  if (loan_answer == LOAN_WELL) ok = ok && file_calls == 0; /* the file neither opened nor read */
  if (c->code) ok = ok && last_message[0] && strcmp(last_message, "no NUL") != 0;
  if (!ok) {
    printf(
        "%s: %d reports (code %d, \"%s\"), %d rows, %d lookups; expected %d of code %d, %d rows\n",
        c->name, reports, reports ? codes[0] : 0, last_message, rows, lookups, c->reports, c->code,
        c->rows);
    ++failures;
  }
}

/* Standard error's lines from the plug-in, which main sends to a temporary file. */
static FILE* err_file;
static int diag_lines(const char* holding) {
  fflush(stderr);
  rewind(err_file);
  int n = 0;
  char line[1024];
  while (fgets(line, sizeof line, err_file)) {
    if (strncmp(line, "tarvo: diag: ", 13) == 0 && strstr(line, holding)) ++n;
  }
  fseek(err_file, 0, SEEK_END);
  return n;
}

/* usage: c_host_report PLUGIN, with TARVO_DIAG=1 in the environment. */
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH/libtarvo.so\n", argv[0]);
    return 2;
  }
  err_file = tmpfile();
  if (!err_file || dup2(fileno(err_file), 2) < 0) {
    perror("tmpfile");
    return 1;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("dlopen: %s\n", dlerror());
    return 1;
  }
  entry = (tarvo_entry)dlvsym(lib, TARVO_ENTRY_NAME, TARVO_ENTRY_VERSION);
  if (!entry) return 1;
  fill_loan();

  /* A host whose every call is refused, 20,000 times over: every call reported to it, and
     on standard error the first 20 lines and a count at the 10,000th and the 20,000th. */
  table = kTable;
  table.halt = NULL;
  reports = 0;
  for (int i = 0; i < 20000; ++i) entry();
  if (reports != 20000 || diag_lines("no halt") != 20 || diag_lines("no_service reported") != 2) {
    printf("20,000 refused calls: %d reports, %d lines, %d counts\n", reports,
           diag_lines("no halt"), diag_lines("no_service reported"));
    ++failures;
  }

  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) run_case(&kCases[i]);

  dlclose(lib);
  if (failures) return 1;
  printf("c host: every refusal and every broken schedule read reported, %zu cases\n",
         sizeof kCases / sizeof kCases[0]);
  return 0;
}
