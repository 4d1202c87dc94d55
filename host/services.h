// The plug-in's side of the host services: a thin C++ face over the calling thread's
// tarvo_host table. Every call goes straight to the host; nothing is cached between calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host {

class Services {
 public:
  // The calling thread's services, or an unusable object when the host offers none that
  // this plug-in understands (see ok()).
  static Services current();

  // True when the table has this ABI's version and every required entry.
  bool ok() const { return ok_; }

  // The five records, each looked up once, and whether every one of them and the concept
  // table's row buffer is at least as large as this plug-in's layout of it. The procedure
  // makes this its own lookup when it starts: a buffer too small ends the call before
  // anything is touched.
  struct Records {
    RecordView msp, cmp, cpr, tnm, cep;
    bool fit;
  };
  Records records() const;

  // Thread instances of the data module's records.
  RecordView msp() const { return record(TARVO_REC_MSP); }
  RecordView cmp() const { return record(TARVO_REC_CMP); }
  RecordView cpr() const { return record(TARVO_REC_CPR); }
  RecordView tnm() const { return record(TARVO_REC_TNM); }
  RecordView cep() const { return record(TARVO_REC_CEP); }
  RecordView tab_n_row() const;

  // The schedule file, through RELATE:CEP and the key CEP:CEPLLAVE.
  void cep_open() const { t_->cep_open(t_->ctx, 0); }
  void cep_close() const { t_->cep_close(t_->ctx, 0); }
  void cep_clear() const { t_->cep_clear(t_->ctx); }
  void cep_set() const { t_->cep_set(t_->ctx); }
  void cep_next() const { t_->cep_next(t_->ctx); }
  // Whether the runtime's error text of the last data-module operation is not blank: the
  // test after every schedule read. It stops at the first character that decides.
  bool error_text_not_blank() const;

  // Appends the concept table's row buffer.
  void tab_n_add() const { t_->tab_n_add(t_->ctx); }

  // O_SLDMSP(loan, concept): the outstanding balance.
  double o_sldmsp(std::string_view loan, std::string_view concept_code) const;

  // LEERVSV: the value of a setting, at most max_chars characters of it.
  struct SettingRequest {
    const char* name;
    const char* description;
    const char* type_name;
    const char* default_value;
  };
  std::string leervsv(const SettingRequest& request, std::size_t max_chars) const;

  void halt(const std::string& message) const { t_->halt(t_->ctx, message.c_str()); }

  bool has_trace() const { return t_->trace != nullptr; }
  void trace(const tarvo_trace& trace) const { t_->trace(t_->ctx, &trace); }

 private:
  explicit Services(const tarvo_host* t);
  RecordView record(std::int32_t id) const;

  const tarvo_host* t_;
  bool ok_ = false;
};

}  // namespace tarvo::host
