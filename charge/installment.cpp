#include "charge/installment.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
  KeyTest(std::string_view loan, std::string_view sought) : loan_(loan), sought_(sought) {
    static_assert(host::cep::Prestamo.size > 8 && host::cep::Prestamo.size <= 16);
    fast_ = loan.size() < host::cep::Prestamo.size;
    if (!fast_) return;
    std::uint8_t image[16] = {};
    if (!loan.empty()) std::memcpy(image, loan.data(), loan.size());
    first_ = host::load_le64(image);
    last_ = host::load_le64(image + kLastWord);
  }

  // Whether the loan sought sorts after the entry's loan: the entry is out of key order,
  // since the seek positions on the first entry at or after the loan's.
  bool sorts_after(const std::uint8_t* entry) const {
    const host::ConstRecordView image({entry, host::cep::kSize});
    return host::compare_padded(image.get(host::cep::Prestamo), sought_) < 0;
  }

  bool names_loan(const std::uint8_t* entry) const {
    const std::uint8_t* key = entry + host::cep::Prestamo.offset;
    if (fast_ && host::load_le64(key) == first_ && host::load_le64(key + kLastWord) == last_) {
      return true;
    }
    const host::ConstRecordView image({entry, host::cep::kSize});
    return host::equal_padded(image.get(host::cep::Prestamo), loan_);
  }

 private:
  // The second word ends at the field's last byte (the two overlap).
  static constexpr std::size_t kLastWord = host::cep::Prestamo.size - 8;
  std::string_view loan_;
  std::string_view sought_;  // the key the seek was given: the loan's cut to the field
  bool fast_;
  std::uint64_t first_ = 0, last_ = 0;
};

// Each entry of the loan follows the one before: the same image again, or an earlier sequence,
// would walk the loan's entries twice or out of order and charge a wrong installment. From
// version 6 each sequence is above the one before; a table of version 5 may repeat one (the
// plug-in of that version never read CEP:Secuencia, and a host may have left it at 0), so
// there only a sequence that goes back breaks the order.
class SequenceOrder {
 public:
  explicit SequenceOrder(std::uint32_t version) : step_(version >= 6 ? 1 : 0) {}

  // Whether the entry, which names the loan, follows the one before (the first always does).
  bool follows(const std::uint8_t* entry, bool first) {
    const std::int64_t seq = host::load_le_i32(entry + host::cep::Secuencia.offset);
    if (!first && seq < last_ + step_) return false;
    last_ = seq;
    return true;
  }

 private:
  std::int64_t step_;
  std::int64_t last_ = 0;
};

// Copies the last entry looked at into the CEP buffer. The run may be the buffer itself;
// otherwise it lies apart from it, and the copy of a known size stays inline.
void keep_last(std::uint8_t* buffer, const std::uint8_t* last) {
  const auto from = reinterpret_cast<std::uintptr_t>(last);
  const auto to = reinterpret_cast<std::uintptr_t>(buffer);
  if (from + host::cep::kSize <= to || to + host::cep::kSize <= from) {
    std::memcpy(buffer, last, host::cep::kSize);
  } else if (last != buffer) {
    std::memmove(buffer, last, host::cep::kSize);
  }
}

// Reports an entry that breaks the schedule's key order; the walk ends at it, after entries.
void out_of_order(const Call& c, std::string_view sought, const std::uint8_t* entry,
                  std::int32_t entries, const char* what) {
  const host::ConstRecordView image({entry, host::cep::kSize});
  const std::string_view loan = image.get(host::cep::Prestamo);
  c.host.report(TARVO_REPORT_SCHEDULE_ORDER,
                "the schedule read of loan \"%.*s\" broke key order at entry (\"%.*s\", %d), "
                "%s: the walk ended there, after %d entries",
                static_cast<int>(sought.size()), sought.data(), static_cast<int>(loan.size()),
                loan.data(), static_cast<int>(image.get(host::cep::Secuencia)), what,
                static_cast<int>(entries));
}

// The loan key as the schedule's entries hold it: MSP:Prestamo cut to CEP:Prestamo's 12
// characters, with a NUL after it. A longer key is cut here and then never equals its cut
// copy, so such a loan finds no installment.
struct ScheduleKey {
  explicit ScheduleKey(std::string_view loan) {
    size = std::min(loan.size(), host::cep::Prestamo.size - 1);
    // A dozen bytes: a loop beats a call to memcpy of a length not known here.
    for (std::size_t i = 0; i < size; ++i) text[i] = loan[i];
    text[size] = '\0';
  }
  tarvo_text arg() const { return {text, size}; }
  char text[host::cep::Prestamo.size];
  std::size_t size;
};

// The walk's end: the installment of the entry chosen, capped at the balance, and its row.
void charge_entry(Call& c, double cuota) {
  c.loc.CuotaEntrada = cuota;
  c.work.Cuota = cuota;
  if (c.loc.Saldo < cuota) c.work.Cuota = c.loc.Saldo;
  if (c.work.Cuota > 0) {
    c.loc.MotivoCuota = append_row(c, c.host.cmp().get(host::cmp::Cpt_Cuota), c.work.Cuota);
  } else {
    // The balance is positive here, so an installment of 0 or less is the entry's own.
    c.loc.MotivoCuota =
        std::isnan(c.work.Cuota) ? TARVO_REASON_NOT_FINITE : TARVO_REASON_ENTRY_NOT_POSITIVE;
  }
}

// The entries handed over packed, all of them the loan's and in order: nothing to check.
void walk_packed(Call& c, double amortizado) {
  double cap_acum = 0;
  std::int32_t entries = 0;
  const auto* e = reinterpret_cast<const std::uint8_t*>(c.entries.first);
  const auto* const end = e + std::size_t{c.entries.n} * sizeof(tarvo_cep_entry);
  const std::uint8_t* chosen = nullptr;
  // Read through byte copies, as the records are: a host's array need not be aligned.
  for (; e != end; e += sizeof(tarvo_cep_entry)) {
    double capital;
    std::memcpy(&capital, e + offsetof(tarvo_cep_entry, capital), sizeof capital);
    ++entries;
    cap_acum += capital;
    if (cap_acum >= amortizado) {
      chosen = e;
      break;
    }
  }
  c.work.CapAcum = cap_acum;
  c.loc.Entradas = entries;
  if (!chosen) {
    c.loc.MotivoCuota = TARVO_REASON_NO_ENTRY;
    return;
  }
  double cuota;
  std::memcpy(&cuota, chosen + offsetof(tarvo_cep_entry, cuota), sizeof cuota);
  charge_entry(c, cuota);
}

// The short way: asks the host for the loan's entries packed, into c.entries. False when the
// answer cannot be read (reported): the call is then refused.
bool take_loan_entries(Call& c) {
  const std::string_view loan = c.host.msp().get(host::msp::Prestamo);
  // A key the entries cannot hold names none of them (the walk through the file finds none):
  // the host is not asked.
  if (host::trim_right(loan).size() >= host::cep::Prestamo.size) return true;
  const ScheduleKey key(loan);
  return c.host.cep_loan(key.arg(), &c.entries);
}

}  // namespace

bool installment(Call& c) {
  const host::RecordView& msp = c.host.msp();
  const host::RecordView& cep = c.host.cep();
  c.work.Cuota = 0;
  c.work.CapAcum = 0;
  const double amortizado = msp.get(host::msp::Amortizado);
  if (c.packed) {
    if (!take_loan_entries(c)) {
      c.refused = true;
      return false;
    }
    walk_packed(c, amortizado);
    return true;
  }

  const std::string_view loan = msp.get(host::msp::Prestamo);
  const ScheduleKey key_text(loan);
  c.host.cep_seek(key_text.arg());

  const std::string_view sought(key_text.text, key_text.size);
  const KeyTest key(loan, sought);
  // The entries come in runs held in place by the host; the running total stays in a local
  // across them. The last entry looked at ends in the CEP buffer, as reading one entry at a
  // time into it would have left it: copied before the next read, which may take the run away.
  double cap_acum = 0;
  std::int32_t entries = 0;
  const std::uint8_t* chosen = nullptr;
  SequenceOrder order(c.host.version());
  std::uint8_t* const buffer = cep.mutable_bytes().data();
  for (;;) {
    const host::Services::Entries run = c.host.cep_read();
    if (run.n == 0) break;
    const std::uint8_t* e = run.first;
    const std::uint8_t* const end = run.first + std::size_t{run.n} * host::cep::kSize;
    for (; e != end; e += host::cep::kSize) {
      if (!key.names_loan(e)) {
        if (key.sorts_after(e)) {
          out_of_order(c, sought, e, entries, "a loan whose key sorts before the one sought");
        }
        break;
      }
      if (!order.follows(e, entries == 0)) {
        out_of_order(c, sought, e, entries, "a sequence not above the one before");
        break;
      }
      ++entries;
      cap_acum += host::load_le_f64(e + host::cep::Capital.offset);
      if (cap_acum >= amortizado) {
        chosen = e;
        break;
      }
    }
    keep_last(buffer, e == end ? e - host::cep::kSize : e);
    if (e != end) break;  // another loan's entry, the chosen one, or one out of order
  }
  c.work.CapAcum = cap_acum;
  c.loc.Entradas = entries;
  if (!chosen) {
    c.loc.MotivoCuota = TARVO_REASON_NO_ENTRY;
    return true;
  }

  charge_entry(c, cep.get(host::cep::Cuota));
  return true;
}

}  // namespace tarvo::charge
