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

const char* error_message(ScheduleFile::Error e) {
  switch (e) {
    case ScheduleFile::Error::none:
      return "";
    case ScheduleFile::Error::not_open:
      return "File Not Open";
    case ScheduleFile::Error::end_of_file:
      return "Record Not Available";
    case ScheduleFile::Error::injected:
      return "Read Error";
  }
  return "Error";
}

// Most reads succeed: clearing the text is much cheaper than assigning an empty one.
void set_error(ThreadHost& h, ScheduleFile::Error e) {
  if (e == ScheduleFile::Error::none) {
    h.error_text.clear();
  } else {
    h.error_text = error_message(e);
  }
}

std::string_view text_or_empty(const char* s) {
  return s ? std::string_view(s) : std::string_view();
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
  self(ctx).error_text.clear();
}

void h_cep_close(void* ctx, std::uint8_t) {
  self(ctx).schedule().close();
  self(ctx).error_text.clear();
}

void h_cep_clear(void* ctx) {
  ScheduleFile::clear_buffer(self(ctx).cep());
}

void h_cep_set(void* ctx) {
  ThreadHost& h = self(ctx);
  set_error(h, h.schedule().set(h.cep()));
}

void h_cep_next(void* ctx) {
  ThreadHost& h = self(ctx);
  set_error(h, h.schedule().next(h.cep()));
}

const char* h_error_text(void* ctx) {
  return self(ctx).error_text.c_str();
}

std::uint8_t* h_tab_n_row(void*, std::uint32_t* size) {
  auto row = ConceptTable::instance().row_buffer();
  if (size) *size = static_cast<std::uint32_t>(row.size());
  return row.data();
}

void h_tab_n_add(void*) {
  // A row that cannot be stored (out of memory) must not vanish quietly: that would post a
  // payroll without one of its deductions. Ending the process is the louder failure.
  try {
    ConceptTable::instance().append();
  } catch (...) {
    std::terminate();
  }
}

double h_o_sldmsp(void* ctx, const char* loan, const char* concept_code, std::uint8_t, std::uint8_t,
                  std::uint8_t) {
  ThreadHost& h = self(ctx);
  if (!h.balance) return 0.0;
  try {
    return h.balance(text_or_empty(loan), text_or_empty(concept_code));
  } catch (...) {
    return 0.0;
  }
}

std::size_t h_leervsv(void* ctx, const char* name, std::uint8_t, const char* description,
                      const char* type_name, const char* default_value, const char*, const char*,
                      char* out, std::size_t out_size) {
  ThreadHost& h = self(ctx);
  const SettingQuery q{text_or_empty(name), text_or_empty(description), text_or_empty(type_name),
                       text_or_empty(default_value)};
  // The stored value when there is one, else the default, copied out without a string of
  // its own for the default.
  std::optional<std::string> stored;
  if (h.setting) {
    try {
      stored = h.setting(q);
    } catch (...) {
      stored.reset();
    }
  }
  const std::string_view value = stored ? std::string_view(*stored) : q.default_value;
  if (out && out_size) {
    const std::size_t n = std::min(value.size(), out_size - 1);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
  }
  return value.size();
}

void h_halt(void* ctx, const char* message) {
  ThreadHost& h = self(ctx);
  if (!h.halt) return;
  try {
    h.halt(text_or_empty(message));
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
  error_text.clear();
}

const tarvo_host* ThreadHost::table() {
  table_.abi_version = TARVO_HOST_ABI_VERSION;
  table_.ctx = this;
  table_.record = h_record;
  table_.cep_open = h_cep_open;
  table_.cep_close = h_cep_close;
  table_.cep_clear = h_cep_clear;
  table_.cep_set = h_cep_set;
  table_.cep_next = h_cep_next;
  table_.error_text = h_error_text;
  table_.tab_n_row = h_tab_n_row;
  table_.tab_n_add = h_tab_n_add;
  table_.o_sldmsp = h_o_sldmsp;
  table_.leervsv = h_leervsv;
  table_.halt = h_halt;
  table_.trace = trace ? h_trace : nullptr;
  return &table_;
}

}  // namespace tarvo::host::standin

extern "C" __attribute__((visibility("default"))) const tarvo_host* tarvo_host_services(void) {
  return tarvo::host::standin::ThreadHost::current().table();
}
