#include "charge/procedure.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "charge/additional_charge.h"
#include "charge/installment.h"
#include "charge/interest.h"
#include "host/cmp.h"
#include "host/msp.h"
#include "host/tab_n.h"
#include "host/text.h"

namespace tarvo::charge {

namespace {

std::mutex& concept_table_lock() {
  static std::mutex mu;
  return mu;
}

// A text local into its NUL-terminated field of the trace, cut to the field's length.
template <std::size_t N>
void copy_text(char (&out)[N], std::string_view s) {
  const std::size_t n = std::min(s.size(), N - 1);
  if (n) std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// Hands the working record and the locals to the host's trace, when it has one.
void trace(const Call& c) {
  if (!c.host.has_trace()) return;
  tarvo_trace t{};
#define TARVO_COPY_NUMBER_(c_name, Name) t.c_name = from.Name;
#define TARVO_COPY_TEXT_(c_name, Name, chars, initial) copy_text(t.c_name, from.Name);
  {
    const WorkRecord& from = c.work;
    TARVO_TRACE_WORK(TARVO_COPY_NUMBER_, TARVO_COPY_NUMBER_, TARVO_COPY_TEXT_)
  }
  {
    const Locals& from = c.loc;
    TARVO_TRACE_LOCALS(TARVO_COPY_NUMBER_, TARVO_COPY_NUMBER_, TARVO_COPY_TEXT_)
  }
#undef TARVO_COPY_NUMBER_
#undef TARVO_COPY_TEXT_
  c.host.trace(t);
}

// Closes the schedule file and traces on every way out of the call, an exception included.
struct Finish {
  const Call& c;
  ~Finish() {
    c.host.cep_close();
    trace(c);
  }
};

}  // namespace

void append_row(const Call& call, std::string_view concept_code, double amount) {
  // A NaN or infinite amount (a divisor of 0, a host value that is itself not finite) would
  // reach a payslip as garbage: it is never posted.
  if (!(amount > 0) || !std::isfinite(amount)) return;
  std::lock_guard lock(concept_table_lock());
  host::RecordView row = call.host.tab_n_row();
  row.set(host::tab_n::Concepto, concept_code);
  row.set(host::tab_n::Valor, amount);
  call.host.tab_n_add();
}

void tarvo() {
  const host::Services services = host::Services::current();
  if (!services.ok()) return;
  // The procedure's own lookup of the records, which also proves every buffer large enough
  // before anything is touched. Each routine looks up the records it uses again.
  const host::Services::Records records = services.records();
  if (!records.fit) return;
  const host::RecordView& msp = records.msp;
  const host::RecordView& cmp = records.cmp;
  Call c{services, {}, {}};

  c.host.cep_open();
  const Finish finish{c};
  c.loc.Saldo = c.host.o_sldmsp(msp.get(host::msp::Prestamo), cmp.get(host::cmp::Cpt_Cuota));
  if (!(c.loc.Saldo > 0)) return;

  // The order matters: the interest routines read the installment the walk found, and each
  // routine may overwrite Loc:Saldo.
  installment(c);

  c.loc.Interes = 0;
  {
    const std::string_view tp_int = msp.get(host::msp::Tp_Int);
    if (host::not_blank(cmp.get(host::cmp::Cpt_Int)) &&
        (host::equal_padded(tp_int, "A") || host::equal_padded(tp_int, "V"))) {
      interest(c);
      append_row(c, cmp.get(host::cmp::Cpt_Int), c.loc.Interes);
    }
  }

  c.loc.Cargo = 0;
  if (host::not_blank(cmp.get(host::cmp::Cpt_Adic)) && msp.get(host::msp::Tasa_Adic) > 0) {
    additional_charge(c);
    append_row(c, cmp.get(host::cmp::Cpt_Adic), c.loc.Cargo);
  }
}

}  // namespace tarvo::charge
