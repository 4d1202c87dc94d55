#include "standin/thread_host.h"

#include <algorithm>
#include <cstring>
#include <exception>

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

std::uint8_t* h_record(void* ctx, std::int32_t id, std::uint32_t* size) {
  ThreadHost& h = self(ctx);
  RecordView v = [&] {
    switch (id) {
      case TARVO_REC_MSP:
        return h.msp();
      case TARVO_REC_CMP:
        return h.cmp();
      case TARVO_REC_CPR:
        return h.cpr();
      case TARVO_REC_TNM:
        return h.tnm();
      case TARVO_REC_CEP:
        return h.cep();
    }
    return RecordView({});
  }();
  if (size) *size = static_cast<std::uint32_t>(v.bytes().size());
  return v.mutable_bytes().data();
}

void h_cep_open(void* ctx, std::uint8_t) {
  self(ctx).schedule().open();
}

void h_cep_close(void* ctx, std::uint8_t) {
  self(ctx).schedule().close();
}

void h_cep_clear(void* ctx) {
  ScheduleFile::clear_buffer(self(ctx).cep());
}

void h_cep_set(void* ctx) {
  ThreadHost& h = self(ctx);
  h.schedule().set(h.cep());
}

std::int32_t h_cep_next(void* ctx) {
  ThreadHost& h = self(ctx);
  return static_cast<std::int32_t>(h.schedule().next(h.cep()));
}

std::uint8_t* h_tab_n_row(void* ctx, std::uint32_t* size) {
  ThreadHost& h = self(ctx);
  auto row =
      h.own_rows ? std::span<std::uint8_t>(h.own_row) : ConceptTable::instance().row_buffer();
  if (size) *size = static_cast<std::uint32_t>(row.size());
  return row.data();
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

ThreadHost& ThreadHost::current() {
  thread_local ThreadHost host;
  return host;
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
}

ThreadHost::ThreadHost() {
  table_.abi_version = TARVO_HOST_ABI_VERSION;
  table_.ctx = this;
  table_.record = h_record;
  table_.cep_open = h_cep_open;
  table_.cep_close = h_cep_close;
  table_.cep_clear = h_cep_clear;
  table_.cep_set = h_cep_set;
  table_.cep_next = h_cep_next;
  table_.tab_n_row = h_tab_n_row;
  table_.tab_n_add = h_tab_n_add;
  table_.tab_n_lock = h_tab_n_lock;
  table_.tab_n_unlock = h_tab_n_unlock;
  table_.o_sldmsp = h_o_sldmsp;
  table_.leervsv = h_leervsv;
  table_.halt = h_halt;
}

const tarvo_host* ThreadHost::table() {
  table_.trace = trace ? h_trace : nullptr;
  return &table_;
}

}  // namespace tarvo::host::standin

extern "C" __attribute__((visibility("default"))) const tarvo_host* tarvo_host_services(void) {
  return tarvo::host::standin::ThreadHost::current().table();
}
