#include "host/services.h"

#include <algorithm>
#include <cstring>

#include "host/cep.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/tab_n.h"
#include "host/tnm.h"

namespace tarvo::host {

namespace {

// Texts pass to the host NUL-terminated; a field read without its NUL is copied first. Text
// fields of these records are shorter than the buffer, so nothing is cut in practice.
class CText {
 public:
  explicit CText(std::string_view s) {
    const std::size_t n = std::min(s.size(), sizeof buf_ - 1);
    if (n) std::memcpy(buf_, s.data(), n);
    buf_[n] = '\0';
  }
  const char* c_str() const { return buf_; }

 private:
  char buf_[64];
};

}  // namespace

Services Services::current() {
  return Services(tarvo_host_services());
}

Services::Services(const tarvo_host* t) : t_(t) {
  if (!t || t->abi_version != TARVO_HOST_ABI_VERSION) return;
  if (!t->record || !t->cep_open || !t->cep_close || !t->cep_clear || !t->cep_set || !t->cep_next ||
      !t->error_text || !t->tab_n_row || !t->tab_n_add || !t->o_sldmsp || !t->leervsv || !t->halt) {
    return;
  }
  ok_ = true;
}

Services::Records Services::records() const {
  // Sizes come back through the host's out-parameter: gathered first, checked together.
  constexpr std::int32_t kIds[5] = {TARVO_REC_MSP, TARVO_REC_CMP, TARVO_REC_CPR, TARVO_REC_TNM,
                                    TARVO_REC_CEP};
  std::uint32_t size[5] = {};
  std::uint8_t* p[5];
  for (int i = 0; i < 5; ++i) p[i] = t_->record(t_->ctx, kIds[i], &size[i]);
  std::uint32_t row_size = 0;
  const bool fit = p[0] && size[0] >= msp::kSize && p[1] && size[1] >= cmp::kSize && p[2] &&
                   size[2] >= cpr::kSize && p[3] && size[3] >= tnm::kSize && p[4] &&
                   size[4] >= cep::kSize && t_->tab_n_row(t_->ctx, &row_size) &&
                   row_size >= tab_n::kSize;
  return Records{RecordView({p[0], size[0]}), RecordView({p[1], size[1]}),
                 RecordView({p[2], size[2]}), RecordView({p[3], size[3]}),
                 RecordView({p[4], size[4]}), fit};
}

RecordView Services::record(std::int32_t id) const {
  std::uint32_t size = 0;
  std::uint8_t* p = t_->record(t_->ctx, id, &size);
  return RecordView({p, size});
}

RecordView Services::tab_n_row() const {
  std::uint32_t size = 0;
  std::uint8_t* p = t_->tab_n_row(t_->ctx, &size);
  return RecordView({p, size});
}

bool Services::error_text_not_blank() const {
  const char* e = t_->error_text(t_->ctx);
  if (!e) return false;
  for (; *e; ++e) {
    if (*e != ' ') return static_cast<unsigned char>(*e) > ' ';
  }
  return false;
}

double Services::o_sldmsp(std::string_view loan, std::string_view concept_code) const {
  const CText l(loan), c(concept_code);
  return t_->o_sldmsp(t_->ctx, l.c_str(), c.c_str(), 0, 0, 0);
}

std::string Services::leervsv(const SettingRequest& r, std::size_t max_chars) const {
  char out[64] = {};
  const std::size_t cap = std::min(max_chars + 1, sizeof out);
  t_->leervsv(t_->ctx, r.name, 0, r.description, r.type_name, r.default_value, nullptr, nullptr,
              out, cap);
  out[cap - 1] = '\0';  // a host that forgot the NUL must not make us read past the buffer
  std::size_t n = 0;    // at most a few characters: no library call for them
  while (n < cap && out[n] != '\0') ++n;
  return std::string(out, n);
}

}  // namespace tarvo::host
