#include "charge/installment.h"

#include <cmath>
#include <cstring>

#include "host/byte_order.h"
#include "host/cep.h"
#include "host/cmp.h"
#include "host/msp.h"
#include "host/text.h"

namespace tarvo::charge {

namespace {

// Whether an entry's key names the loan, tested on every entry read. The key as the host
// stores it, the loan's text and then zero bytes up to the field's end, is compared as two
// words; any other content of the field (spaces, bytes after a NUL, no NUL at all) falls
// back to the blank-padded comparison, which the fast test never contradicts: equal bytes
// hold equal texts.
class KeyTest {
 public:
  explicit KeyTest(std::string_view loan) : loan_(loan) {
    static_assert(host::cep::Prestamo.size > 8 && host::cep::Prestamo.size <= 16);
    fast_ = loan.size() < host::cep::Prestamo.size;
    if (!fast_) return;
    std::uint8_t image[16] = {};
    if (!loan.empty()) std::memcpy(image, loan.data(), loan.size());
    first_ = host::load_le64(image);
    last_ = host::load_le64(image + kLastWord);
  }

  bool names_loan(const host::ConstRecordView& cep, const std::uint8_t* entry) const {
    const std::uint8_t* key = entry + host::cep::Prestamo.offset;
    if (fast_ && host::load_le64(key) == first_ && host::load_le64(key + kLastWord) == last_) {
      return true;
    }
    return host::equal_padded(cep.get(host::cep::Prestamo), loan_);
  }

 private:
  // The second word ends at the field's last byte (the two overlap).
  static constexpr std::size_t kLastWord = host::cep::Prestamo.size - 8;
  std::string_view loan_;
  bool fast_;
  std::uint64_t first_ = 0, last_ = 0;
};

}  // namespace

void installment(Call& c) {
  const host::RecordView& msp = c.host.msp();
  const host::RecordView& cep = c.host.cep();
  const host::RecordView& cmp = c.host.cmp();
  c.work.Cuota = 0;
  c.work.CapAcum = 0;

  const std::string_view loan = msp.get(host::msp::Prestamo);
  c.host.cep_clear();
  // The entry's key holds 12 characters: a longer loan key is cut here and then never equals
  // its cut copy below, so such a loan finds no installment.
  cep.set(host::cep::Prestamo, loan);
  c.host.cep_set();

  const KeyTest key(loan);
  const double amortizado = msp.get(host::msp::Amortizado);
  // The running total stays in a local across the host's reads, written back on every way
  // out of the walk.
  // So do the read and the buffer's address: the host keeps both for the whole call.
  double cap_acum = 0;
  const host::Services::Reader read = c.host.cep_reader();
  const std::uint8_t* const entry = cep.bytes().data();
  std::int32_t entries = 0;
  for (;;) {
    if (!read() || !key.names_loan(cep, entry)) {
      c.work.CapAcum = cap_acum;
      c.loc.Entradas = entries;
      c.loc.MotivoCuota = TARVO_REASON_NO_ENTRY;
      return;
    }
    ++entries;
    cap_acum += host::load_le_f64(entry + host::cep::Capital.offset);
    if (cap_acum >= amortizado) break;
  }
  c.work.CapAcum = cap_acum;
  c.loc.Entradas = entries;

  const double cuota = cep.get(host::cep::Cuota);
  c.loc.CuotaEntrada = cuota;
  c.work.Cuota = cuota;
  if (c.loc.Saldo < cuota) c.work.Cuota = c.loc.Saldo;
  if (c.work.Cuota > 0) {
    c.loc.MotivoCuota = append_row(c, cmp.get(host::cmp::Cpt_Cuota), c.work.Cuota);
  } else {
    // The balance is positive here, so an installment of 0 or less is the entry's own.
    c.loc.MotivoCuota =
        std::isnan(c.work.Cuota) ? TARVO_REASON_NOT_FINITE : TARVO_REASON_ENTRY_NOT_POSITIVE;
  }
}

}  // namespace tarvo::charge
