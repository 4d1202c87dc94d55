#include "standin/schedule_file.h"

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
  first_.clear();
  first_stale_ = true;
  pos_ = 0;
}

void ScheduleFile::add(std::string_view loan, double capital, double cuota) {
  Image img{};
  RecordView v(img);
  v.set(cep::Prestamo, loan);
  // The key as the entry now holds it: cut to the field, and up to a NUL if the text had one.
  const std::string_view cut = v.get(cep::Prestamo);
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
  first_stale_ = true;
  if (at == keys_.end()) {
    keys_.push_back(Key{last_of_loan.hi, last_of_loan.lo, seq});
    entries_.push_back(img);
  } else {
    keys_.insert(at, Key{last_of_loan.hi, last_of_loan.lo, seq});
    entries_.insert(entries_.begin() + i, img);
  }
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

namespace {

// Both words of the key feed the slot: loan keys often differ only in their last characters.
std::size_t slot_hash(std::uint64_t hi, std::uint64_t lo) {
  std::uint64_t x = hi * 0x9E3779B97F4A7C15u ^ lo;
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93u;
  x ^= x >> 32;
  return static_cast<std::size_t>(x);
}

}  // namespace

void ScheduleFile::build_first() {
  first_stale_ = false;
  first_.clear();
  if (keys_.size() < kFirstMin) return;
  std::size_t loans = 0;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (i == 0 || keys_[i].hi != keys_[i - 1].hi || keys_[i].lo != keys_[i - 1].lo) ++loans;
  }
  // At most two thirds full, so that a probe ends after a slot or two.
  first_.assign(std::bit_ceil(loans + loans / 2 + 1), First{0, 0, kNoEntry});
  const std::size_t mask = first_.size() - 1;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const Key& k = keys_[i];
    if (i != 0 && k.hi == keys_[i - 1].hi && k.lo == keys_[i - 1].lo) continue;
    std::size_t s = slot_hash(k.hi, k.lo) & mask;
    while (first_[s].index != kNoEntry) s = (s + 1) & mask;
    first_[s] = First{k.hi, k.lo, i};
  }
}

std::size_t ScheduleFile::find_first(const Key& key) const {
  if (first_.empty()) return kNoEntry;
  const std::size_t mask = first_.size() - 1;
  for (std::size_t s = slot_hash(key.hi, key.lo) & mask;; s = (s + 1) & mask) {
    const First& f = first_[s];
    if (f.index == kNoEntry) return kNoEntry;
    if (f.hi == key.hi && f.lo == key.lo) return f.index;
  }
}

std::size_t ScheduleFile::lower_bound(const Key& key) {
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
  return static_cast<std::size_t>(std::lower_bound(keys_.begin() + static_cast<std::ptrdiff_t>(lo),
                                                   keys_.begin() + static_cast<std::ptrdiff_t>(hi),
                                                   key) -
                                  keys_.begin());
}

ScheduleFile::Error ScheduleFile::set(const ConstRecordView& cep) {
  if (!open_) return Error::not_open;
  const Key key = make_key(cep.get(cep::Prestamo), cep.get(cep::Secuencia));
  // With the low sequence every entry of the loan is not less than the key and every entry of
  // a lower loan is less, so the first entry not less than it is the loan's first entry.
  if (key.seq == std::numeric_limits<std::int32_t>::min()) {
    if (first_stale_) build_first();
    const std::size_t i = find_first(key);
    if (i != kNoEntry) {
      pos_ = i;
      return Error::none;
    }
  }
  pos_ = lower_bound(key);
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
