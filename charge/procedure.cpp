#include "charge/procedure.h"

#include <cmath>
#include <cstring>

#include "charge/additional_charge.h"
#include "charge/installment.h"
#include "charge/interest.h"
#include "host/cmp.h"
#include "host/msp.h"
#include "host/tab_n.h"
#include "host/text.h"

namespace tarvo::charge {

namespace {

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

// Appends the call's rows, closes the schedule file and traces, on every way out of the
// call, an exception included.
struct Finish {
  const Call& c;
  ~Finish() {
    if (c.refused) return;
    c.host.append_rows(c.rows, c.row_count);
    if (!c.packed) c.host.cep_close();
    trace(c);
  }
};

}  // namespace

std::int32_t append_row(Call& call, std::string_view concept_code, double amount) {
  // A NaN or infinite amount (a divisor of 0, a host value that is itself not finite) would
  // reach a payslip as garbage: it is never posted.
  if (!std::isfinite(amount)) return TARVO_REASON_NOT_FINITE;
  if (!(amount > 0)) return TARVO_REASON_NOT_POSITIVE;
  // Each of the three concepts is posted at most once a call.
  if (call.row_count == std::size(call.rows)) return TARVO_REASON_NOT_REACHED;
  call.rows[call.row_count++] = {concept_code, amount};
  return TARVO_REASON_CHARGED;
}

void tarvo() {
  // Binding checks the table and looks up every record once, proving each buffer large
  // enough before anything is touched; the routines use those views. A call made from inside
  // this one (a service that calls TARVO) is refused there, before it asks the host anything.
  host::CallScope scope;
  const host::Services services = host::Services::bind(scope);
  if (!services.ok()) return;
  const host::RecordView& msp = services.msp();
  const host::RecordView& cmp = services.cmp();
  Call c(services);

  // A table that hands the loan's entries over packed is asked for them where the walk would
  // seek; otherwise the schedule file is opened, to be sought and read by the walk.
  c.packed = services.has_cep_loan();
  if (!c.packed) c.host.cep_open();
  const Finish finish{c};
  c.loc.Saldo = balance(c);
  c.loc.SaldoCuota = c.loc.Saldo;
  if (!(c.loc.Saldo > 0)) {
    c.loc.MotivoCuota = c.loc.MotivoInt = c.loc.MotivoAdic = TARVO_REASON_BALANCE_NOT_POSITIVE;
    return;
  }

  // The order matters: the interest routines read the installment the walk found, and each
  // routine may overwrite Loc:Saldo.
  if (!installment(c)) return;  // refused: cep_loan's answer cannot be read

  // Each concept's reason is the first test that kept it from a row; a routine that ends early
  // leaves its own, and otherwise the row's append gives it.
  c.loc.Interes = 0;
  {
    const std::string_view tp_int = msp.get(host::msp::Tp_Int);
    if (!host::not_blank(cmp.get(host::cmp::Cpt_Int))) {
      c.loc.MotivoInt = TARVO_REASON_CONCEPT_BLANK;
    } else if (!host::equal_padded(tp_int, "A") && !host::equal_padded(tp_int, "V")) {
      c.loc.MotivoInt = TARVO_REASON_NO_INTEREST;
    } else {
      interest(c);
      const std::int32_t posted = append_row(c, cmp.get(host::cmp::Cpt_Int), c.loc.Interes);
      if (c.loc.MotivoInt == TARVO_REASON_NOT_REACHED) c.loc.MotivoInt = posted;
    }
  }

  c.loc.Cargo = 0;
  if (!host::not_blank(cmp.get(host::cmp::Cpt_Adic))) {
    c.loc.MotivoAdic = TARVO_REASON_CONCEPT_BLANK;
  } else if (!(msp.get(host::msp::Tasa_Adic) > 0)) {
    c.loc.MotivoAdic = TARVO_REASON_NO_RATE;
  } else {
    additional_charge(c);
    const std::int32_t posted = append_row(c, cmp.get(host::cmp::Cpt_Adic), c.loc.Cargo);
    if (c.loc.MotivoAdic == TARVO_REASON_NOT_REACHED) c.loc.MotivoAdic = posted;
  }
}

}  // namespace tarvo::charge
