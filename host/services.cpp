#include "host/services.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/cep.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/diag.h"
#include "host/msp.h"
#include "host/tab_n.h"
#include "host/tnm.h"

namespace tarvo::host {

TextArg::TextArg(const ConstRecordView& record, TextField field) {
  const std::string_view s = record.get(field);
  if (s.size() < field.size) {
    text_ = {s.data(), s.size()};  // the field's own NUL follows the text
    return;
  }
  // A field without its NUL: copied, so that the host still finds one after the text.
  const std::size_t n = std::min(s.size(), sizeof copy_ - 1);
  std::memcpy(copy_, s.data(), n);
  copy_[n] = '\0';
  text_ = {copy_, n};
}

namespace {

// The entries every table of version 5 and later has, in their order, with whether each is
// required: version 6 put report before them and kept them as they were.
#define TARVO_V5_ENTRIES(X)                 \
  X(buffers, 1)      /* data module */      \
  X(cep_open, 1)     /* */                  \
  X(cep_close, 1)    /* */                  \
  X(cep_seek, 1)     /* */                  \
  X(cep_read, 1)     /* */                  \
  X(tab_n_add, 1)    /* */                  \
  X(tab_n_lock, 1)   /* */                  \
  X(tab_n_unlock, 1) /* */                  \
  X(o_sldmsp, 1)     /* function library */ \
  X(leervsv, 1)      /* */                  \
  X(halt, 1)         /* runtime */          \
  X(trace, 0)        /* optional */

// The table of version 5, as release 1.0.0 shipped it: tarvo_host without report.
struct TableV5 {
  std::uint32_t abi_version;
  void* ctx;
#define TARVO_V5_MEMBER_(name, required) decltype(tarvo_host::name) name;
  TARVO_V5_ENTRIES(TARVO_V5_MEMBER_)
#undef TARVO_V5_MEMBER_
};
static_assert(sizeof(TableV5) == 112 && offsetof(TableV5, buffers) == 16 &&
              offsetof(TableV5, trace) == 104);
static_assert(offsetof(tarvo_host, report) == 16, "the first three fields never move");

tarvo_host from_v5(const TableV5& v5) {
  tarvo_host t{};
  t.abi_version = v5.abi_version;
  t.ctx = v5.ctx;
#define TARVO_V5_COPY_(name, required) t.name = v5.name;
  TARVO_V5_ENTRIES(TARVO_V5_COPY_)
#undef TARVO_V5_COPY_
  return t;
}

}  // namespace

Services Services::bind(CallScope& scope) {
  Services s;
  if (const CallScope* outer = scope.outer()) {
    // The outer call's buffers are in use and perhaps the concept table's lock is held: this
    // call asks the host for nothing.
    host::report(outer->reporter, TARVO_REPORT_REENTERED,
                 "TARVO refused: called on a thread already inside a call of TARVO (from a "
                 "service of the outer call); the outer call goes on");
    return s;
  }
  s.ok_ = s.check_table(scope) && s.take_buffers();
  return s;
}

void Services::report(tarvo_report code, const char* format, ...) const {
  std::va_list args;
  va_start(args, format);
  host::vreport(reporter_, code, format, args);
  va_end(args);
}

bool Services::check_table(CallScope& scope) {
  const tarvo_host* t = tarvo_host_services();
  if (!t) {
    host::report({}, TARVO_REPORT_NO_TABLE, "TARVO refused: tarvo_host_services() returned NULL");
    return false;
  }
  // The first three fields are where they are in every version from 6 on; a table of version
  // 5 has none of report and is read only as far as its own fields go.
  const std::uint32_t version = t->abi_version;
  if (version == TARVO_HOST_ABI_VERSION) [[likely]] {
    t_ = *t;
  } else if (version == 5) {
    t_ = from_v5(*reinterpret_cast<const TableV5*>(t));
  } else {
    const Reporter to = version > TARVO_HOST_ABI_VERSION ? Reporter{t->ctx, t->report} : Reporter{};
    host::report(to, TARVO_REPORT_ABI_VERSION,
                 "TARVO refused: the host table's abi_version is %u, this plug-in serves %u to %u",
                 static_cast<unsigned>(version), static_cast<unsigned>(TARVO_HOST_ABI_VERSION_MIN),
                 static_cast<unsigned>(TARVO_HOST_ABI_VERSION));
    return false;
  }
  // Each from the table's fields, not one from the other: a wide copy of a pair just
  // written as two words waits for them.
  reporter_ = {t_.ctx, t_.report};
  scope.reporter = {t_.ctx, t_.report};
  // Every required entry at once, on the way of every call; the names only to tell which.
  if (t_.buffers && t_.cep_open && t_.cep_close && t_.cep_seek && t_.cep_read && t_.tab_n_add &&
      t_.tab_n_lock && t_.tab_n_unlock && t_.o_sldmsp && t_.leervsv && t_.halt) {
    return true;
  }
  char missing[256] = {};
#define TARVO_V5_MISSING_(name, required)                                                   \
  if (required && !t_.name) {                                                               \
    if (missing[0]) std::strncat(missing, ", ", sizeof missing - std::strlen(missing) - 1); \
    std::strncat(missing, #name, sizeof missing - std::strlen(missing) - 1);                \
  }
  TARVO_V5_ENTRIES(TARVO_V5_MISSING_)
#undef TARVO_V5_MISSING_
  report(TARVO_REPORT_NO_SERVICE,
         "TARVO refused: the host table has no %s (NULL where a service is required)", missing);
  return false;
}

namespace {

// Each buffer the call takes, with the name a diagnostic gives it and its layout's size.
struct Wanted {
  tarvo_buffer tarvo_buffers::*member;
  const char* name;
  std::size_t layout;
};
constexpr Wanted kWanted[] = {
    {&tarvo_buffers::msp, "record MSP (tarvo_buffers.msp)", msp::kSize},
    {&tarvo_buffers::cmp, "record CMP (tarvo_buffers.cmp)", cmp::kSize},
    {&tarvo_buffers::cpr, "record CPR (tarvo_buffers.cpr)", cpr::kSize},
    {&tarvo_buffers::tnm, "record TNM (tarvo_buffers.tnm)", tnm::kSize},
    {&tarvo_buffers::cep, "record CEP (tarvo_buffers.cep)", cep::kSize},
    {&tarvo_buffers::tab_n_row, "the concept table's row buffer (tarvo_buffers.tab_n_row)",
     tab_n::kSize}};

}  // namespace

bool Services::take_buffers() {
  tarvo_buffers b{};
  t_.buffers(t_.ctx, &b);
  // Every buffer at once, on the way of every call; the names only to tell which.
  if (b.msp.data && b.msp.size >= msp::kSize && b.cmp.data && b.cmp.size >= cmp::kSize &&
      b.cpr.data && b.cpr.size >= cpr::kSize && b.tnm.data && b.tnm.size >= tnm::kSize &&
      b.cep.data && b.cep.size >= cep::kSize && b.tab_n_row.data &&
      b.tab_n_row.size >= tab_n::kSize) [[likely]] {
    msp_ = RecordView({b.msp.data, b.msp.size});
    cmp_ = RecordView({b.cmp.data, b.cmp.size});
    cpr_ = RecordView({b.cpr.data, b.cpr.size});
    tnm_ = RecordView({b.tnm.data, b.tnm.size});
    cep_ = RecordView({b.cep.data, b.cep.size});
    row_ = RecordView({b.tab_n_row.data, b.tab_n_row.size});
    // A table of version 5 gives nothing, whatever its buffers() left there, as release
    // 1.0.0 read it.
    given_ = t_.abi_version >= 6 ? b.given : tarvo_given{};
    return true;
  }
  for (const Wanted& w : kWanted) {
    const tarvo_buffer& got = b.*w.member;
    if (!got.data) {
      report(TARVO_REPORT_NULL_BUFFER, "TARVO refused: %s is NULL", w.name);
    } else if (got.size < w.layout) {
      report(TARVO_REPORT_SHORT_BUFFER, "TARVO refused: %s is %u bytes, its layout needs %zu",
             w.name, static_cast<unsigned>(got.size), w.layout);
    } else {
      continue;
    }
    break;  // one report a refused call: the first buffer that is wrong
  }
  return false;
}

bool Services::cep_loan(tarvo_text loan, Packed* out) const {
  std::uint32_t n = 0;
  const tarvo_cep_entry* first = t_.cep_loan(t_.ctx, loan, &n);
  // Entradas counts the entries walked in an int32_t; a count above it is a negative number
  // stored in the unsigned count, never a schedule.
  if (n > static_cast<std::uint32_t>(INT32_MAX) || (!first && n > 0)) [[unlikely]] {
    report(TARVO_REPORT_BAD_ENTRIES,
           "TARVO refused: cep_loan(\"%.*s\") returned %s with a count of %u (as a signed count "
           "%d); nothing was posted",
           static_cast<int>(loan.size), loan.data, first ? "entries" : "NULL",
           static_cast<unsigned>(n), static_cast<int>(static_cast<std::int32_t>(n)));
    return false;
  }
  *out = {first, first ? n : 0};
  return true;
}

void Services::append_rows(const Row* rows, std::size_t n) const {
  if (n == 0) return;
  if (t_.tab_n_rows) {
    // The rows and their texts in a buffer of the call's own, each concept cut to the row's
    // field with a NUL after it, as writing it into the row buffer would keep it.
    char texts[kMaxRows][tab_n::Concepto.size];
    tarvo_row out[kMaxRows];
    n = std::min(n, kMaxRows);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view code = rows[i].concept_code;
      const std::size_t size = std::min(code.size(), tab_n::Concepto.size - 1);
      for (std::size_t k = 0; k < size; ++k) texts[i][k] = code[k];  // four bytes at most
      texts[i][size] = '\0';
      out[i] = {{texts[i], size}, rows[i].amount};
    }
    t_.tab_n_rows(t_.ctx, out, static_cast<std::uint32_t>(n));
    return;
  }
  t_.tab_n_lock(t_.ctx);
  for (std::size_t i = 0; i < n; ++i) {
    row_.set(tab_n::Concepto, rows[i].concept_code);
    row_.set(tab_n::Valor, rows[i].amount);
    t_.tab_n_add(t_.ctx);
  }
  t_.tab_n_unlock(t_.ctx);
}

std::string_view Services::leervsv(const SettingRequest& r, std::size_t max_chars) const {
  static constexpr char kNone[] = "";
  const tarvo_text none{kNone, 0};
  return read_setting(
      r.name,
      t_.leervsv(t_.ctx, r.name, 0, r.description, r.type_name, r.default_value, none, none),
      max_chars);
}

std::string_view Services::read_setting(tarvo_text name, tarvo_text v, std::size_t max_chars,
                                        bool given) const {
  if (!v.data) {
    // Named where the host gave it, so that its developer looks in the right service.
    report(TARVO_REPORT_NULL_SETTING,
           given ? "buffers() gave \"%.*s\" as a NULL text (tarvo_given); read as empty"
                 : "LEERVSV(\"%.*s\") returned a NULL text; read as empty",
           static_cast<int>(name.size), name.data);
    return {};
  }
  // Read as a C host's text would be: up to its first NUL, if it holds one.
  const std::size_t most = std::min(v.size, max_chars);
  std::size_t n = 0;  // a few characters: no library call for them
  while (n < most && v.data[n] != '\0') ++n;
  return {v.data, n};
}

void Services::halt(const std::string& message) const {
  // A std::string keeps a NUL after its text.
  t_.halt(t_.ctx, tarvo_text{message.data(), message.size()});
}

}  // namespace tarvo::host
