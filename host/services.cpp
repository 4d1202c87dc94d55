#include "host/services.h"

#include <algorithm>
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

Services Services::bind() {
  Services s;
  s.t_ = tarvo_host_services();
  s.ok_ = s.check_table() && s.take_buffers();
  return s;
}

bool Services::check_table() {
  if (!t_) {
    if (diag_enabled()) diag("TARVO refused: tarvo_host_services() returned NULL");
    return false;
  }
  if (t_->abi_version != TARVO_HOST_ABI_VERSION) {
    if (diag_enabled()) {
      diag("TARVO refused: the host table's abi_version is %u, this plug-in needs %u",
           static_cast<unsigned>(t_->abi_version), static_cast<unsigned>(TARVO_HOST_ABI_VERSION));
    }
    return false;
  }
  // Every required entry at once, on the way of every call; the names only to tell which.
  if (t_->buffers && t_->cep_open && t_->cep_close && t_->cep_seek && t_->cep_read &&
      t_->tab_n_add && t_->tab_n_lock && t_->tab_n_unlock && t_->o_sldmsp && t_->leervsv &&
      t_->halt) {
    return true;
  }
  const struct {
    bool present;
    const char* name;
  } required[] = {{t_->buffers != nullptr, "buffers"},
                  {t_->cep_open != nullptr, "cep_open"},
                  {t_->cep_close != nullptr, "cep_close"},
                  {t_->cep_seek != nullptr, "cep_seek"},
                  {t_->cep_read != nullptr, "cep_read"},
                  {t_->tab_n_add != nullptr, "tab_n_add"},
                  {t_->tab_n_lock != nullptr, "tab_n_lock"},
                  {t_->tab_n_unlock != nullptr, "tab_n_unlock"},
                  {t_->o_sldmsp != nullptr, "o_sldmsp"},
                  {t_->leervsv != nullptr, "leervsv"},
                  {t_->halt != nullptr, "halt"}};
  if (diag_enabled()) {
    char missing[256] = {};
    for (const auto& r : required) {
      if (r.present) continue;
      if (missing[0]) std::strncat(missing, ", ", sizeof missing - std::strlen(missing) - 1);
      std::strncat(missing, r.name, sizeof missing - std::strlen(missing) - 1);
    }
    diag("TARVO refused: the host table has no %s (NULL where a service is required)", missing);
  }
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
  t_->buffers(t_->ctx, &b);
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
    return true;
  }
  if (diag_enabled()) {
    for (const Wanted& w : kWanted) {
      const tarvo_buffer& got = b.*w.member;
      if (!got.data) {
        diag("TARVO refused: %s is NULL", w.name);
      } else if (got.size < w.layout) {
        diag("TARVO refused: %s is %u bytes, its layout needs %zu", w.name,
             static_cast<unsigned>(got.size), w.layout);
      } else {
        continue;
      }
      break;  // one line a refused call: the first buffer that is wrong
    }
  }
  return false;
}

void Services::append_rows(const Row* rows, std::size_t n) const {
  if (n == 0) return;
  t_->tab_n_lock(t_->ctx);
  for (std::size_t i = 0; i < n; ++i) {
    row_.set(tab_n::Concepto, rows[i].concept_code);
    row_.set(tab_n::Valor, rows[i].amount);
    t_->tab_n_add(t_->ctx);
  }
  t_->tab_n_unlock(t_->ctx);
}

std::string_view Services::leervsv(const SettingRequest& r, std::size_t max_chars) const {
  static constexpr char kNone[] = "";
  const tarvo_text none{kNone, 0};
  const tarvo_text v =
      t_->leervsv(t_->ctx, r.name, 0, r.description, r.type_name, r.default_value, none, none);
  if (!v.data) {
    if (diag_enabled()) {
      diag("LEERVSV(\"%.*s\") returned a NULL text; read as empty", static_cast<int>(r.name.size),
           r.name.data);
    }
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
  t_->halt(t_->ctx, tarvo_text{message.data(), message.size()});
}

}  // namespace tarvo::host
