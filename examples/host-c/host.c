/*
 * host-c: a small payroll host of the tarvo plug-in in plain C.
 *
 *   host-c LOAN.txt
 *
 * Reads one loan, its concept configuration, the payroll period and type, the loan's
 * amortization schedule, its balance and the stored settings from a text file (see loan.txt),
 * fills the plug-in's records at the offsets of <tarvo/tarvo_records.h>, calls TARVO once and
 * prints each row it appended to the concept table: the concept, a tab, and the amount with the
 * fewest decimals that read back as the same double.
 *
 * Everything the plug-in reaches goes through the one table that tarvo_host_services()
 * returns; this host has one thread, so it has one table and one set of buffers.
 */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tarvo/tarvo.h>
#include <tarvo/tarvo_host.h>

/* ---- The records, and the fields a text file may set (from the header's field lists). ---- */

static uint8_t msp[TARVO_MSP_SIZE], cmp[TARVO_CMP_SIZE], cpr[TARVO_CPR_SIZE], tnm[TARVO_TNM_SIZE],
    cep[TARVO_CEP_SIZE], tab_n_row[TARVO_TAB_N_SIZE];

struct field {
  const char* name; /* "msp.Monto" */
  uint8_t* record;
  int kind; /* TARVO_KIND_* */
  size_t offset, width;
};
#define FIELD(rec, name, kind, off, width) {#rec "." #name, rec, TARVO_KIND_##kind, off, width},
static const struct field fields[] = {TARVO_MSP_FIELDS(FIELD) TARVO_CMP_FIELDS(FIELD)
                                          TARVO_CPR_FIELDS(FIELD) TARVO_TNM_FIELDS(FIELD)};
#undef FIELD

/* Little-endian stores and loads, whatever the machine's byte order. */
static void put_le(uint8_t* p, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
static uint64_t get_le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= (uint64_t)p[i] << (8 * i);
  return v;
}
static void put_real(uint8_t* p, double d) {
  uint64_t u;
  memcpy(&u, &d, 8);
  put_le(p, u, 8);
}
static double get_real(const uint8_t* p) {
  uint64_t u = get_le(p, 8);
  double d;
  memcpy(&d, &u, 8);
  return d;
}
/* A text field: at most width - 1 bytes, a NUL, zeros to the end of the field. */
static void put_text(uint8_t* p, size_t width, const char* s) {
  size_t n = strlen(s);
  if (n > width - 1) n = width - 1;
  memset(p, 0, width);
  memcpy(p, s, n);
}

/* ---- What the function library answers: balances in order, stored settings. ---- */

#define MAX_ITEMS 64
static double balances[MAX_ITEMS];
static size_t n_balances, balance_calls;
static struct { char name[64], value[64]; } settings[MAX_ITEMS];
static size_t n_settings;

/* ---- The amortization schedule file, in key order (loan key, then sequence). ---- */

static struct entry {
  uint8_t key[TARVO_CEP_PRESTAMO_WIDTH];
  int32_t seq; /* file order within the loan, from 1 */
  double capital, cuota;
} schedule[MAX_ITEMS];
static size_t n_entries, position;
static int is_open;

/* Loan keys compare as if the shorter were padded with blanks, byte by byte, unsigned. */
static int key_order(const uint8_t* key_a, int32_t seq_a, const uint8_t* key_b, int32_t seq_b) {
  size_t len_a = 0, len_b = 0;
  while (len_a < TARVO_CEP_PRESTAMO_WIDTH && key_a[len_a]) ++len_a;
  while (len_b < TARVO_CEP_PRESTAMO_WIDTH && key_b[len_b]) ++len_b;
  for (size_t i = 0; i < len_a || i < len_b; ++i) {
    const int a = i < len_a ? key_a[i] : ' ', b = i < len_b ? key_b[i] : ' ';
    if (a != b) return a - b;
  }
  return (seq_a > seq_b) - (seq_a < seq_b);
}
static int entry_order(const void* a, const void* b) {
  const struct entry *x = a, *y = b;
  return key_order(x->key, x->seq, y->key, y->seq);
}

/* ---- The services. ---- */

/* The buffers, all at once: this host has one thread, so one set. */
static void h_buffers(void* ctx, tarvo_buffers* out) {
  (void)ctx;
  out->msp = (tarvo_buffer){msp, sizeof msp};
  out->cmp = (tarvo_buffer){cmp, sizeof cmp};
  out->cpr = (tarvo_buffer){cpr, sizeof cpr};
  out->tnm = (tarvo_buffer){tnm, sizeof tnm};
  out->cep = (tarvo_buffer){cep, sizeof cep};
  out->tab_n_row = (tarvo_buffer){tab_n_row, sizeof tab_n_row};
}
static void h_cep_open(void* ctx, uint8_t mode) {
  (void)ctx, (void)mode;
  is_open = 1;
  position = 0;
}
static void h_cep_close(void* ctx, uint8_t mode) {
  (void)ctx, (void)mode;
  is_open = 0;
}
/* Low values, the loan key, and the first entry whose key is at or after the buffer's. */
static void h_cep_seek(void* ctx, tarvo_text loan) {
  (void)ctx;
  memset(cep, 0, sizeof cep); /* low values: before every entry of the same loan */
  memcpy(cep + TARVO_CEP_PRESTAMO_OFFSET, loan.data, loan.size); /* at most 12 bytes */
  const int32_t seq = (int32_t)(uint32_t)get_le(cep + TARVO_CEP_SECUENCIA_OFFSET, 4);
  position = 0;
  while (position < n_entries &&
         key_order(schedule[position].key, schedule[position].seq, cep, seq) < 0) {
    ++position;
  }
}
/* The next entry, as a record image: this host keeps its entries as C structs, so it copies
   one at a time into the CEP buffer and hands that over (a host that keeps the images
   themselves hands over as many as it holds in one piece). NULL at the end, or when the file
   is not open. */
static const uint8_t* h_cep_read(void* ctx, uint32_t* count) {
  (void)ctx;
  if (!is_open || position >= n_entries) return NULL;
  const struct entry* e = &schedule[position++];
  memcpy(cep + TARVO_CEP_PRESTAMO_OFFSET, e->key, TARVO_CEP_PRESTAMO_WIDTH);
  put_le(cep + TARVO_CEP_SECUENCIA_OFFSET, (uint32_t)e->seq, 4);
  put_real(cep + TARVO_CEP_CAPITAL_OFFSET, e->capital);
  put_real(cep + TARVO_CEP_CUOTA_OFFSET, e->cuota);
  *count = 1;
  return cep;
}
/* The concept table's lock. This host calls TARVO on one thread only, so there is nothing to
   exclude; a host with several threads takes a process-wide mutex here. */
static void h_tab_n_lock(void* ctx) {
  (void)ctx;
}
static void h_tab_n_unlock(void* ctx) {
  (void)ctx;
}
/* A row, printed: the concept, a tab, and the fewest decimals that read back as the same
   double (%.17g for what needs more). */
static void print_row(const char* concept_code, double amount) {
  char text[64];
  snprintf(text, sizeof text, "%.17g", amount);
  for (int decimals = 0; decimals <= 17; ++decimals) {
    char fixed[64];
    snprintf(fixed, sizeof fixed, "%.*f", decimals, amount);
    if (strtod(fixed, NULL) == amount) {
      strcpy(text, fixed);
      break;
    }
  }
  printf("%s\t%s\n", concept_code, text);
}
/* Appending a row: this host prints it at once. */
static void h_tab_n_add(void* ctx) {
  (void)ctx;
  char concept_code[TARVO_TAB_N_CONCEPTO_WIDTH + 1] = {0};
  memcpy(concept_code, tab_n_row + TARVO_TAB_N_CONCEPTO_OFFSET, TARVO_TAB_N_CONCEPTO_WIDTH);
  print_row(concept_code, get_real(tab_n_row + TARVO_TAB_N_VALOR_OFFSET));
}

/* The short way. cep_loan: the loan's entries packed, with their number (the plug-in then
   never opens, seeks or reads the file); they stay in this array until the next call.
   tab_n_rows: the call's rows at once, from the plug-in's buffer (valid during this call), in
   place of the lock, the row buffer and tab_n_add; with threads, under the mutex here. */
static tarvo_cep_entry packed[MAX_ITEMS];
static const tarvo_cep_entry* h_cep_loan(void* ctx, tarvo_text loan, uint32_t* count) {
  (void)ctx;
  uint8_t key[TARVO_CEP_PRESTAMO_WIDTH] = {0};
  memcpy(key, loan.data, loan.size); /* at most 12 bytes */
  uint32_t n = 0;
  for (size_t i = 0; i < n_entries; ++i) {
    if (key_order(schedule[i].key, 0, key, 0) == 0)
      packed[n++] = (tarvo_cep_entry){schedule[i].capital, schedule[i].cuota};
  }
  *count = n; /* 0: a loan without entries */
  return packed;
}
static void h_tab_n_rows(void* ctx, const tarvo_row* rows, uint32_t n) {
  (void)ctx;
  for (uint32_t i = 0; i < n; ++i) print_row(rows[i].concepto.data, rows[i].valor);
}
/* The n-th query answers the n-th balance of the file, the last one repeating; none: 0. */
static double h_o_sldmsp(void* ctx, tarvo_text loan, tarvo_text concept_code, uint8_t opt1,
                         uint8_t opt2, uint8_t opt3) {
  (void)ctx, (void)loan, (void)concept_code, (void)opt1, (void)opt2, (void)opt3;
  if (n_balances == 0) return 0.0;
  const size_t i = balance_calls < n_balances ? balance_calls : n_balances - 1;
  ++balance_calls;
  return balances[i];
}
/* A stored setting or, when there is none, the caller's default: never an empty answer for
   an absent setting. The answer lives in this host's buffer until the next call. */
static tarvo_text h_leervsv(void* ctx, tarvo_text name, uint8_t opt, tarvo_text description,
                            tarvo_text type_name, tarvo_text default_value, tarvo_text opt_text1,
                            tarvo_text opt_text2) {
  (void)ctx, (void)opt, (void)description, (void)type_name, (void)opt_text1, (void)opt_text2;
  static char answer[64];
  tarvo_text value = default_value;
  for (size_t i = 0; i < n_settings; ++i) {
    if (strlen(settings[i].name) == name.size &&
        memcmp(settings[i].name, name.data, name.size) == 0) {
      value.data = settings[i].value;
      value.size = strlen(settings[i].value);
    }
  }
  if (value.size > sizeof answer) value.size = sizeof answer;
  memcpy(answer, value.data, value.size);
  value.data = answer;
  return value;
}
/* What the plug-in reports: every call it refused (it posted nothing) and every fault of this
   host it found in a call that went on, with a TARVO_REPORT_* code from the header's list. A
   payroll host must not let such a call pass as if its loan owed nothing: this one says so and
   ends with status 3. */
static int reported;
static void h_report(void* ctx, int32_t code, tarvo_text message) {
  (void)ctx;
#define REPORT_KEY(NAME, value, key, refused, words) \
  if (code == value) name = key;
  const char* name = "unknown";
  TARVO_REPORTS(REPORT_KEY)
#undef REPORT_KEY
  fprintf(stderr, "host-c: tarvo reported %s (%d): %.*s\n", name, (int)code, (int)message.size,
          message.data);
  reported = 1;
}
/* The halt message: shown, and the run goes on. */
static void h_halt(void* ctx, tarvo_text message) {
  (void)ctx;
  fprintf(stderr, "host-c: halt: %.*s\n", (int)message.size, message.data);
}

static const tarvo_host services = {
    .abi_version = TARVO_HOST_ABI_VERSION,
    .ctx = NULL,
    .report = h_report,
    .buffers = h_buffers,
    .cep_open = h_cep_open,
    .cep_close = h_cep_close,
    .cep_seek = h_cep_seek,
    .cep_read = h_cep_read,
    .tab_n_add = h_tab_n_add,
    .tab_n_lock = h_tab_n_lock,
    .tab_n_unlock = h_tab_n_unlock,
    .o_sldmsp = h_o_sldmsp,
    .leervsv = h_leervsv,
    .halt = h_halt,
    .trace = NULL,
    .cep_loan = h_cep_loan,
    .tab_n_rows = h_tab_n_rows,
};

/* The plug-in calls this on the thread that calls TARVO. TARVO_HOST_EXPORT gives it default
   visibility, so the plug-in finds it also in a host built with -fvisibility=hidden. */
TARVO_HOST_EXPORT const tarvo_host* tarvo_host_services(void) {
  return &services;
}

/* ---- The text file. ---- */

static const char* path;
static int line_no;

static void fail(const char* what, const char* text) {
  fprintf(stderr, "host-c: %s:%d: %s: %s\n", path, line_no, what, text);
  exit(2);
}
static double parse_real(const char* s) {
  char* end;
  errno = 0;
  const double d = strtod(s, &end);
  if (end == s || *end || errno == ERANGE) fail("not a number", s);
  return d;
}
static void set_field(const struct field* f, const char* value) {
  uint8_t* p = f->record + f->offset;
  switch (f->kind) {
    case TARVO_KIND_TEXT:
      if (strlen(value) > f->width - 1) fail("text too long for its field", value);
      put_text(p, f->width, value);
      break;
    case TARVO_KIND_REAL:
      put_real(p, parse_real(value));
      break;
    case TARVO_KIND_LONG: {
      char* end;
      errno = 0;
      const long v = strtol(value, &end, 10);
      if (end == value || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        fail("not a 32-bit whole number", value);
      }
      put_le(p, (uint32_t)(int32_t)v, 4);
      break;
    }
    case TARVO_KIND_DATE: { /* YYYY-MM-DD, or - for no date */
      unsigned y, m, d;
      char rest;
      if (strcmp(value, "-") == 0) {
        memset(p, 0, 4);
      } else if (sscanf(value, "%4u-%2u-%2u%c", &y, &m, &d, &rest) == 3 && m >= 1 && m <= 12 &&
                 d >= 1 && d <= 31 && y >= 1) {
        p[0] = (uint8_t)d;
        p[1] = (uint8_t)m;
        put_le(p + 2, y, 2);
      } else {
        fail("not a date YYYY-MM-DD or -", value);
      }
      break;
    }
  }
}
static void read_line(char* line) {
  line[strcspn(line, "\r\n")] = '\0';
  if (line[0] == '#' || line[0] == '\0') return;
  char* value = strchr(line, ' ');
  if (value)
    *value++ = '\0';
  else
    value = line + strlen(line);
  if (strcmp(line, "schedule") == 0) { /* schedule LOAN CAPITAL INSTALLMENT */
    char loan[64], capital[64], cuota[64];
    if (sscanf(value, "%63s %63s %63s", loan, capital, cuota) != 3) {
      fail("expected: schedule LOAN CAPITAL INSTALLMENT", value);
    }
    if (n_entries == MAX_ITEMS) fail("too many schedule entries", value);
    if (strlen(loan) > TARVO_CEP_PRESTAMO_WIDTH - 1) fail("loan key too long", loan);
    struct entry* e = &schedule[n_entries++];
    put_text(e->key, sizeof e->key, loan);
    e->seq = 1;
    for (size_t i = 0; i + 1 < n_entries; ++i) {
      if (memcmp(schedule[i].key, e->key, sizeof e->key) == 0) ++e->seq;
    }
    e->capital = parse_real(capital);
    e->cuota = parse_real(cuota);
  } else if (strcmp(line, "balance") == 0) { /* balance AMOUNT */
    if (n_balances == MAX_ITEMS) fail("too many balances", value);
    balances[n_balances++] = parse_real(value);
  } else if (strcmp(line, "setting") == 0) { /* setting NAME VALUE */
    char* text = strchr(value, ' ');
    if (!text) fail("expected: setting NAME VALUE", value);
    *text++ = '\0';
    if (n_settings == MAX_ITEMS || strlen(value) >= 64 || strlen(text) >= 64) {
      fail("setting too long, or too many", value);
    }
    strcpy(settings[n_settings].name, value);
    strcpy(settings[n_settings].value, text);
    ++n_settings;
  } else { /* RECORD.Field VALUE */
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
      if (strcmp(line, fields[i].name) == 0) {
        set_field(&fields[i], value);
        return;
      }
    }
    fail("unknown field", line);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: host-c LOAN.txt\n");
    return 2;
  }
  path = argv[1];
  FILE* f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "host-c: %s: %s\n", path, strerror(errno));
    return 2;
  }
  char line[256];
  while (fgets(line, sizeof line, f)) {
    ++line_no;
    read_line(line);
  }
  fclose(f);
  qsort(schedule, n_entries, sizeof schedule[0], entry_order);

  TARVO(); /* appends up to three rows: installment, interest, additional charge */
  if (fflush(stdout) != 0) return 1;
  return reported ? 3 : 0;
}
