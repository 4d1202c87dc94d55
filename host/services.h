// The plug-in's side of the host services: a thin C++ face over the calling thread's
// tarvo_host table, bound once per call. Binding checks the table (its ABI version and its
// required entries) and asks once for the five records and the concept table's row buffer,
// checking each against its layout; the routines then work on those views. Nothing is kept
// between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/diag.h"
#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host {

// A text passed to the host: its bytes, with a NUL after them. A record field's text is
// passed in place when the field holds its NUL, and copied with one otherwise.
class TextArg {
 public:
  TextArg(const ConstRecordView& record, TextField field);
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  const tarvo_text& text() const { return text_; }

 private:
  char copy_[32];
  tarvo_text text_;
};

// A text literal as the host receives it: its length without the NUL that follows it.
template <std::size_t N>
constexpr tarvo_text literal(const char (&s)[N]) {
  return {s, N - 1};
}

// A call of TARVO in progress on the calling thread, for as long as it lives. A second one
// made on the same thread while the first lives (a service that calls TARVO) has an outer
// call: it is refused, and reported through the outer call's table.
class CallScope {
 public:
  CallScope() : outer_(current_) {
    if (!outer_) current_ = this;
  }
  ~CallScope() {
    if (!outer_) current_ = nullptr;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  const CallScope* outer() const { return outer_; }
  // Where the call's reports go, once its table is known.
  Reporter reporter;

 private:
  // Initial-exec: the plug-in's one thread-local lives in the static TLS block the loader
  // keeps for libraries opened later, so reading it calls nothing (no __tls_get_addr) and no
  // thread has a TLS block of the plug-in's allocated on first use.
  [[gnu::tls_model("initial-exec")]] static inline thread_local CallScope* current_ = nullptr;
  CallScope* const outer_;
};

class Services {
 public:
  // The calling thread's table, bound: ok() is false when the call must be refused (a call
  // already in progress on the thread, no table, a version this plug-in does not serve, a
  // required entry missing, a buffer that buffers() leaves NULL or gives smaller than its
  // layout). Each refusal is reported. A table of version 5 is served as it is: its entries
  // are taken where that version has them, and it has no report.
  static Services bind(CallScope& scope);

  bool ok() const { return ok_; }
  // The version of the table bound: 5 or TARVO_HOST_ABI_VERSION.
  std::uint32_t version() const { return t_.abi_version; }

  // Reports a contract violation of a call that goes on (TARVO_REPORT_*).
  [[gnu::format(printf, 3, 4)]] void report(tarvo_report code, const char* format, ...) const;

  // The thread's records, taken once.
  const RecordView& msp() const { return msp_; }
  const RecordView& cmp() const { return cmp_; }
  const RecordView& cpr() const { return cpr_; }
  const RecordView& tnm() const { return tnm_; }
  const RecordView& cep() const { return cep_; }

  // The schedule file, through RELATE:CEP and the key CEP:CEPLLAVE.
  void cep_open() const { t_.cep_open(t_.ctx, 0); }
  void cep_close() const { t_.cep_close(t_.ctx, 0); }
  // Clears the CEP buffer to low values, gives it the loan key and positions on the loan's
  // first entry; the key is the loan's cut to CEP:Prestamo, with a NUL after it.
  void cep_seek(tarvo_text loan) const { t_.cep_seek(t_.ctx, loan); }
  // Entries read at the position, in place: n images of the CEP layout one after the other,
  // or none (n == 0) when the read failed.
  struct Entries {
    const std::uint8_t* first;
    std::uint32_t n;
  };
  Entries cep_read() const {
    std::uint32_t n = 0;
    const std::uint8_t* p = t_.cep_read(t_.ctx, &n);
    return {p, p ? n : 0};
  }

  // The short way to the loan's entries: whether the table has cep_loan, and its answer for
  // the loan key (cut to CEP:Prestamo, with a NUL after it). An answer that cannot be read
  // (NULL with a count, a count above INT32_MAX) is reported and gives false: the call is then
  // refused.
  bool has_cep_loan() const { return t_.cep_loan != nullptr; }
  struct Packed {
    const tarvo_cep_entry* first = nullptr;
    std::uint32_t n = 0;
  };
  bool cep_loan(tarvo_text loan, Packed* out) const;

  // Appends rows (at most kMaxRows) to the concept table, in order: in one step through
  // tab_n_rows when the table has it, else under the host's lock, each filling the row
  // buffer's concept and amount, then appended.
  static constexpr std::size_t kMaxRows = 3;
  struct Row {
    std::string_view concept_code;
    double amount;
  };
  void append_rows(const Row* rows, std::size_t n) const;

  // O_SLDMSP(loan, concept): the outstanding balance.
  double o_sldmsp(const TextArg& loan, const TextArg& concept_code) const {
    return t_.o_sldmsp(t_.ctx, loan.text(), concept_code.text(), 0, 0, 0);
  }

  // LEERVSV: at most max_chars characters of the value of a setting. The text is the host's
  // and valid until the next call of a service.
  struct SettingRequest {
    tarvo_text name;
    tarvo_text description;
    tarvo_text type_name;
    tarvo_text default_value;
  };
  std::string_view leervsv(const SettingRequest& request, std::size_t max_chars) const;
  // An answer to the setting as leervsv's is read: at most max_chars characters, up to a NUL;
  // NULL data is reported (as buffers()' when given) and read as empty.
  std::string_view read_setting(tarvo_text name, tarvo_text answer, std::size_t max_chars,
                                bool given = false) const;

  // What buffers() gave of the call (tarvo_buffers.given): nothing for a table of version 5.
  const tarvo_given& given() const { return given_; }

  void halt(const std::string& message) const;

  bool has_trace() const { return t_.trace != nullptr; }
  void trace(const tarvo_trace& trace) const { t_.trace(t_.ctx, &trace); }

 private:
  Services() = default;
  bool check_table(CallScope& scope);
  bool take_buffers();

  // The table's entries, wherever its version has them; report is NULL for version 5.
  // Written whole by check_table before any use (zeroing it first would only cost the call).
  tarvo_host t_{};  // zeros until bound: a refused call's services offer nothing
  Reporter reporter_;
  bool ok_ = false;
  RecordView msp_{{}}, cmp_{{}}, cpr_{{}}, tnm_{{}}, cep_{{}}, row_{{}};
  tarvo_given given_{};
};

}  // namespace tarvo::host
