#include "standin/thread_host.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>

#include "standin/concept_table.h"

namespace tarvo::host::standin {

namespace {

ThreadHost& self(void* ctx) {
  return *static_cast<ThreadHost*>(ctx);
}

std::string_view view(tarvo_text t) {
  return t.data ? std::string_view(t.data, t.size) : std::string_view();
}

// The hooks are C++ code behind a C boundary: nothing may escape. A hook that throws is
// treated as the component failing (no balance, absent setting).
extern "C" {

tarvo_buffer buffer_of(RecordView v) {
  return {v.mutable_bytes().data(), static_cast<std::uint32_t>(v.bytes().size())};
}

void h_buffers(void* ctx, tarvo_buffers* out) {
  ThreadHost& h = self(ctx);
  out->msp = buffer_of(h.msp());
  out->cmp = buffer_of(h.cmp());
  out->cpr = buffer_of(h.cpr());
  out->tnm = buffer_of(h.tnm());
  out->cep = buffer_of(h.cep());
  const auto row =
      h.own_rows ? std::span<std::uint8_t>(h.own_row) : ConceptTable::instance().row_buffer();
  out->tab_n_row = {row.data(), static_cast<std::uint32_t>(row.size())};
  if (h.given_balance) {
    out->given.what |= TARVO_GIVEN_BALANCE;
    out->given.balance = *h.given_balance;
  }
  if (h.given_tp_calc_int) {
    out->given.what |= TARVO_GIVEN_TP_CALC_INT;
    out->given.tp_calc_int = {h.given_tp_calc_int->data(), h.given_tp_calc_int->size()};
  }
}

void h_cep_open(void* ctx, std::uint8_t) {
  self(ctx).schedule().open();
}

void h_cep_close(void* ctx, std::uint8_t) {
  self(ctx).schedule().close();
}

void h_cep_seek(void* ctx, tarvo_text loan) {
  ThreadHost& h = self(ctx);
  h.schedule().seek(h.cep(), view(loan));
}

const std::uint8_t* h_cep_read(void* ctx, std::uint32_t* count) {
  return self(ctx).schedule().read(count);
}

const tarvo_cep_entry* h_cep_loan(void* ctx, tarvo_text loan, std::uint32_t* count) {
  return self(ctx).schedule().loan_entries(view(loan), count);
}

// A row of the call's as the row buffer would have held it, written in place: the buffer's
// bytes, then the concept (cut to its field, zeros after it) and the amount over them. Built
// where it is stored, byte by byte, rather than copied from a row built elsewhere: a wide
// read of bytes just written narrowly waits for them.
void put_row(ConceptRow& row, std::span<const std::uint8_t> buffer, const tarvo_row& r) {
  std::memcpy(row.bytes.data(), buffer.data(), row.bytes.size());
  std::uint8_t* const code = row.bytes.data() + tab_n::Concepto.offset;
  const std::size_t n = std::min(r.concepto.size, tab_n::Concepto.size - 1);
  for (std::size_t i = 0; i < tab_n::Concepto.size; ++i) {
    code[i] = i < n ? static_cast<std::uint8_t>(r.concepto.data[i]) : std::uint8_t{0};
  }
  RecordView(row.bytes).set(tab_n::Valor, r.valor);
}

void h_tab_n_rows(void* ctx, const tarvo_row* rows, std::uint32_t n) {
  ThreadHost& h = self(ctx);
  try {
    if (h.own_rows) {
      for (std::uint32_t i = 0; i < n; ++i) put_row(h.own_rows->emplace_back(), h.own_row, rows[i]);
    } else {
      ConceptTable& table = ConceptTable::instance();
      const std::lock_guard lock(table);
      for (std::uint32_t i = 0; i < n; ++i) {
        put_row(table.append_locked_row(), table.row_buffer(), rows[i]);
      }
    }
  } catch (...) {
    std::terminate();  // as tab_n_add: a deduction is never lost quietly
  }
}

void h_tab_n_add(void* ctx) {
  // A row that cannot be stored (out of memory) must not vanish quietly: that would post a
  // payroll without one of its deductions. Ending the process is the louder failure.
  ThreadHost& h = self(ctx);
  try {
    if (h.own_rows) {
      ConceptRow r;
      r.bytes = h.own_row;
      h.own_rows->push_back(r);
    } else {
      ConceptTable::instance().append_locked();
    }
  } catch (...) {
    std::terminate();
  }
}

void h_tab_n_lock(void* ctx) {
  if (!self(ctx).own_rows) ConceptTable::instance().lock();
}

void h_tab_n_unlock(void* ctx) {
  if (!self(ctx).own_rows) ConceptTable::instance().unlock();
}

double h_o_sldmsp(void* ctx, tarvo_text loan, tarvo_text concept_code, std::uint8_t, std::uint8_t,
                  std::uint8_t) {
  ThreadHost& h = self(ctx);
  if (!h.balance) return 0.0;
  try {
    return h.balance(view(loan), view(concept_code));
  } catch (...) {
    return 0.0;
  }
}

tarvo_text h_leervsv(void* ctx, tarvo_text name, std::uint8_t, tarvo_text description,
                     tarvo_text type_name, tarvo_text default_value, tarvo_text, tarvo_text) {
  ThreadHost& h = self(ctx);
  const SettingQuery q{view(name), view(description), view(type_name), view(default_value)};
  // The stored value when there is one, else the default the plug-in passed (its own text,
  // valid for as long as the answer must be).
  std::optional<std::string>& stored = h.setting_answer;
  stored.reset();
  if (h.setting) {
    try {
      stored = h.setting(q);
    } catch (...) {
      stored.reset();
    }
  }
  if (!stored) return {default_value.data ? default_value.data : "", default_value.size};
  return {stored->data(), stored->size()};
}

void h_halt(void* ctx, tarvo_text message) {
  ThreadHost& h = self(ctx);
  if (!h.halt) return;
  try {
    h.halt(view(message));
  } catch (...) {
  }
}

void h_trace(void* ctx, const tarvo_trace* t) {
  ThreadHost& h = self(ctx);
  if (!h.trace || !t) return;
  try {
    h.trace(*t);
  } catch (...) {
  }
}

}  // extern "C"

}  // namespace

namespace {

// The calling thread's host. A plain pointer: nothing is registered for the thread's end.
thread_local ThreadHost* bound = nullptr;

// The host a thread made for itself, deleted by the thread-specific key when the thread ends
// (after any thread-local object's destructor, which may still use it).
void delete_own(void* h) {
  bound = nullptr;
  delete static_cast<ThreadHost*>(h);
}

pthread_key_t own_key() {
  static const pthread_key_t key = [] {
    pthread_key_t k{};
    if (const int e = ::pthread_key_create(&k, delete_own); e != 0) {
      throw std::system_error(e, std::generic_category(), "pthread_key_create");
    }
    return k;
  }();
  return key;
}

}  // namespace

ThreadHost& ThreadHost::current() {
  if (bound) return *bound;
  const pthread_key_t key = own_key();
  auto own = std::make_unique<ThreadHost>();
  if (::pthread_setspecific(key, own.get()) != 0) throw std::bad_alloc();
  bound = own.release();
  return *bound;
}

ThreadHost::Binding::Binding(ThreadHost& h) noexcept : before_(bound) {
  bound = &h;
}

ThreadHost::Binding::~Binding() {
  bound = before_;
}

void ThreadHost::reset() {
  msp_.fill(0);
  cmp_.fill(0);
  cpr_.fill(0);
  tnm_.fill(0);
  cep_.fill(0);
  schedule_ = ScheduleFile{};
  balance = nullptr;
  setting = nullptr;
  halt = nullptr;
  trace = nullptr;
  own_rows = nullptr;
  own_row.fill(0);
  setting_answer.reset();
  offer_cep_loan = offer_tab_n_rows = true;
  given_balance.reset();
  given_tp_calc_int.reset();
}

ThreadHost::ThreadHost() {
  table_.abi_version = TARVO_HOST_ABI_VERSION;
  table_.ctx = this;
  table_.buffers = h_buffers;
  table_.cep_open = h_cep_open;
  table_.cep_close = h_cep_close;
  table_.cep_seek = h_cep_seek;
  table_.cep_read = h_cep_read;
  table_.tab_n_add = h_tab_n_add;
  table_.tab_n_lock = h_tab_n_lock;
  table_.tab_n_unlock = h_tab_n_unlock;
  table_.o_sldmsp = h_o_sldmsp;
  table_.leervsv = h_leervsv;
  table_.halt = h_halt;
}

const tarvo_host* ThreadHost::table() {
  // Written only when they change: the plug-in reads the table at once, and a read of bytes
  // just written waits for them.
  const auto set = [](auto& field, auto value) {
    if (field != value) field = value;
  };
  set(table_.trace, trace ? h_trace : nullptr);
  set(table_.cep_loan, offer_cep_loan ? h_cep_loan : nullptr);
  set(table_.tab_n_rows, offer_tab_n_rows ? h_tab_n_rows : nullptr);
  return &table_;
}

}  // namespace tarvo::host::standin

extern "C" __attribute__((visibility("default"))) const tarvo_host* tarvo_host_services(void) {
  try {
    return tarvo::host::standin::ThreadHost::current().table();
  } catch (...) {
    return nullptr;  // no host could be made for the thread: the plug-in refuses the call
  }
}
