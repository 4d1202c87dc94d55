#include "host/standin/schedule_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "host/text.h"

namespace tarvo::host::standin {

ScheduleFile::Key ScheduleFile::make_key(std::string_view loan, std::int32_t seq) {
  // A CEP:Prestamo holds at most 13 bytes (12 characters and a NUL, or 13 when a host left
  // the NUL out), so 16 bytes always hold it with its padding.
  static_assert(cep::Prestamo.size <= 16);
  std::array<std::uint8_t, 16> b;
  b.fill(' ');
  std::memcpy(b.data(), loan.data(), std::min(loan.size(), b.size()));
  std::uint64_t hi, lo;
  std::memcpy(&hi, b.data(), 8);
  std::memcpy(&lo, b.data() + 8, 8);
  if constexpr (std::endian::native == std::endian::little) {
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
  }
  return {hi, lo, seq};
}

void ScheduleFile::clear_entries() {
  entries_.clear();
  keys_.clear();
  sparse_.clear();
  sparse_stale_ = false;
  pos_ = 0;
}

void ScheduleFile::add(std::string_view loan, double capital, double cuota) {
  Image img{};
  RecordView v(img);
  v.set(cep::Prestamo, loan);
  // The key as the entry now holds it: cut to the field, and up to a NUL if the text had one
  // (what v.get(cep::Prestamo) reads back, without rereading the bytes just stored).
  std::string_view cut = loan.substr(0, std::min(loan.size(), cep::Prestamo.size - 1));
  cut = cut.substr(0, cut.find('\0'));
  // Insert after every entry of the same loan: the common case, entries added in key order,
  // is an append.
  const Key last_of_loan = make_key(cut, std::numeric_limits<std::int32_t>::max());
  auto at = keys_.end();
  if (!keys_.empty() && keys_.back() > last_of_loan) {
    at = std::upper_bound(keys_.begin(), keys_.end(), last_of_loan);
  }
  std::int32_t seq = 1;
  if (at != keys_.begin()) {
    const Key& prev = *(at - 1);
    if (prev.hi == last_of_loan.hi && prev.lo == last_of_loan.lo) seq = prev.seq + 1;
  }
  v.set(cep::Secuencia, seq);
  v.set(cep::Capital, capital);
  v.set(cep::Cuota, cuota);
  const auto i = at - keys_.begin();
  if (at != keys_.end()) sparse_stale_ = true;
  keys_.insert(at, Key{last_of_loan.hi, last_of_loan.lo, seq});
  entries_.insert(entries_.begin() + i, img);
  if (!sparse_stale_ && (keys_.size() - 1) % kBlock == 0) sparse_.push_back(keys_.back());
}

void ScheduleFile::open() {
  ++opens_;
  reads_since_open_ = 0;
  open_ = !fail_open;
  pos_ = 0;
}

void ScheduleFile::close() {
  ++closes_;
  open_ = false;
}

void ScheduleFile::clear_buffer(const RecordView& cep) {
  std::memset(cep.mutable_bytes().data(), 0, cep::kSize);
  cep.set(cep::Secuencia, std::numeric_limits<std::int32_t>::min());
  cep.set(cep::Capital, std::numeric_limits<double>::lowest());
  cep.set(cep::Cuota, std::numeric_limits<double>::lowest());
}

ScheduleFile::Error ScheduleFile::set(const ConstRecordView& cep) {
  if (!open_) return Error::not_open;
  const Key key = make_key(cep.get(cep::Prestamo), cep.get(cep::Secuencia));
  if (sparse_stale_) {
    sparse_.clear();
    for (std::size_t i = 0; i < keys_.size(); i += kBlock) sparse_.push_back(keys_[i]);
    sparse_stale_ = false;
  }
  // sparse_[j] is keys_[j * kBlock]. With j the first of them not less than the key, every
  // key up to block j - 1's first is less, so the first key not less than it lies after that
  // one and no later than keys_[j * kBlock].
  const auto j = static_cast<std::size_t>(std::lower_bound(sparse_.begin(), sparse_.end(), key) -
                                          sparse_.begin());
  const std::size_t lo = j == 0 ? 0 : (j - 1) * kBlock + 1;
  const std::size_t hi = std::min(j * kBlock, keys_.size());
  pos_ = static_cast<std::size_t>(std::lower_bound(keys_.begin() + static_cast<std::ptrdiff_t>(lo),
                                                   keys_.begin() + static_cast<std::ptrdiff_t>(hi),
                                                   key) -
                                  keys_.begin());
  return Error::none;
}

ScheduleFile::Error ScheduleFile::next(const RecordView& cep) {
  ++reads_;
  const int n = reads_since_open_++;
  if (!open_) return Error::not_open;
  if (fail_read_from >= 0 && n >= fail_read_from) return Error::injected;
  if (pos_ >= entries_.size()) return Error::end_of_file;
  std::memcpy(cep.mutable_bytes().data(), entries_[pos_].data(), cep::kSize);
  ++pos_;
  return Error::none;
}

}  // namespace tarvo::host::standin
