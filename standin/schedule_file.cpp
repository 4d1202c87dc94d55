#include "standin/schedule_file.h"

#include <algorithm>
#include <array>
#include <bit>

namespace tarvo::host::standin {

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

ScheduleFile::Key ScheduleFile::make_key(std::string_view loan, std::int32_t seq) {
  // A CEP:Prestamo holds at most 13 bytes (12 characters and a NUL, or 13 when a host left
  // the NUL out), so 16 bytes always hold it with its padding. Built byte by byte: a key is
  // made on every positioning, and a loop of 16 beats a fill and a copy of unknown length.
  static_assert(cep::Prestamo.size <= 16);
  std::uint8_t b[16];
  for (std::size_t i = 0; i < sizeof b; ++i) {
    b[i] = i < loan.size() ? static_cast<std::uint8_t>(loan[i]) : std::uint8_t{' '};
  }
  std::uint64_t hi, lo;
  std::memcpy(&hi, b, 8);
  std::memcpy(&lo, b + 8, 8);
  if constexpr (std::endian::native == std::endian::little) {
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
  }
  return {hi, lo, seq};
}

ScheduleFile::Key ScheduleFile::key_at(std::size_t i) const {
  const ConstRecordView v({images_.data() + i * cep::kSize, cep::kSize});
  return make_key(v.get(cep::Prestamo), v.get(cep::Secuencia));
}

void ScheduleFile::clear_entries() {
  images_.clear();
  first_.clear();
  first_stale_ = true;
  has_start_ = false;
  start_count_ = kCountUnknown;
  packed_.clear();
  packed_stale_ = false;
  at_ = 0;
}

void ScheduleFile::start_loan(std::string_view loan) {
  clear_entries();
  next_.fill(0);
  RecordView(next_).set(cep::Prestamo, loan);
  next_seq_ = 1;
  // The file holds this loan's entries only: they start at the first.
  std::memcpy(start_key_.data(), next_.data() + cep::Prestamo.offset, cep::Prestamo.size);
  start_ = 0;
  has_start_ = true;
  start_count_ = kToTheEnd;  // the file is the loan's
}

void ScheduleFile::loan_starts_at(std::string_view loan, std::size_t first, std::size_t count) {
  // The key as seek() writes it into the buffer: the text cut to the field, then zeros.
  start_key_.fill(0);
  const std::size_t n = std::min(loan.size(), cep::Prestamo.size - 1);
  if (n) std::memcpy(start_key_.data(), loan.data(), n);
  start_ = first;
  start_count_ = count;
  has_start_ = true;
}

std::size_t ScheduleFile::first_of(std::string_view loan) {
  std::array<std::uint8_t, cep::kSize> buffer{};
  const RecordView cep(buffer);
  clear_buffer(cep);
  cep.set(cep::Prestamo, loan);
  const Key key = make_key(cep.get(cep::Prestamo), kLowestSequence);
  if (first_stale_) build_first_index();
  const std::size_t i = find_first(key, buffer.data() + cep::Prestamo.offset);
  return i == kNoEntry ? lower_bound(key) : i;
}

std::size_t ScheduleFile::entries_from(std::size_t first) const {
  if (first >= size()) return 0;
  const std::uint8_t* const field = images_.data() + first * cep::kSize + cep::Prestamo.offset;
  const Key key = key_at(first);
  std::size_t i = first + 1;
  for (; i < size(); ++i) {
    // The same bytes are the same key; other bytes may still pad equal.
    const std::uint8_t* here = field + (i - first) * cep::kSize;
    if (std::memcmp(here, field, cep::Prestamo.size) == 0) continue;
    const Key k = key_at(i);
    if (k.hi != key.hi || k.lo != key.lo) break;
  }
  return i - first;
}

const tarvo_cep_entry* ScheduleFile::loan_entries(std::string_view loan, std::uint32_t* count) {
  *count = 0;
  ++lookups_;
  if (fail_open) return nullptr;
  if (packed_stale_) {
    packed_.resize(size());
    for (std::size_t i = 0; i < size(); ++i) {
      const ConstRecordView v({images_.data() + i * cep::kSize, cep::kSize});
      packed_[i] = {v.get(cep::Capital), v.get(cep::Cuota)};
    }
    packed_stale_ = false;
  }
  // The key as a seek writes it (cut to the field, then zeros), compared with the one the
  // host said starts where, as one field of known size.
  const std::size_t cut = std::min(loan.size(), cep::Prestamo.size - 1);
  std::array<std::uint8_t, cep::Prestamo.size> key{};
  if (cut) std::memcpy(key.data(), loan.data(), cut);
  bool at_start = has_start_ && key == start_key_;
  // Without a count the start is checked as a seek checks it, and searched where it is wrong.
  if (at_start && start_count_ == kCountUnknown) at_start = starts_at_hint();
  std::size_t first = 0, n = 0;
  if (at_start) {
    first = start_;
    n = start_count_ == kToTheEnd       ? size() - std::min(first, size())
        : start_count_ == kCountUnknown ? entries_from(first)
                                        : start_count_;
  } else {
    first = first_of(loan);
    // The entry at the position may be another loan's, or none.
    const Key want = make_key(loan.substr(0, cut), kLowestSequence);
    const bool found = first < size() && key_at(first).hi == want.hi && key_at(first).lo == want.lo;
    n = found ? entries_from(first) : 0;
  }
  n = std::min(n, size() - std::min(first, size()));
  if (fail_read_from >= 0) n = std::min(n, static_cast<std::size_t>(fail_read_from));
  n = std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max());
  if (n == 0) return nullptr;
  *count = static_cast<std::uint32_t>(n);
  return packed_.data() + first;
}

void ScheduleFile::add(std::string_view loan, double capital, double cuota) {
  std::array<std::uint8_t, cep::kSize> img{};
  const RecordView v(img);
  v.set(cep::Prestamo, loan);
  // After every entry of the same loan, keyed as the entry now holds it (cut to the field,
  // and up to a NUL if the text had one). Entries added in key order, the common case, are
  // appended.
  const Key last_of_loan = make_key(v.get(cep::Prestamo), std::numeric_limits<std::int32_t>::max());
  const std::size_t n = size();
  std::size_t at = n;
  if (n > 0 && key_at(n - 1) > last_of_loan) {
    std::size_t lo = 0, hi = n;  // the first entry above the loan's last possible key
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (key_at(mid) > last_of_loan) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    at = lo;
  }
  std::int32_t seq = 1;
  if (at > 0) {
    const Key prev = key_at(at - 1);
    if (prev.hi == last_of_loan.hi && prev.lo == last_of_loan.lo) seq = prev.seq + 1;
  }
  v.set(cep::Secuencia, seq);
  v.set(cep::Capital, capital);
  v.set(cep::Cuota, cuota);
  images_.insert(images_.begin() + static_cast<std::ptrdiff_t>(at * cep::kSize), img.begin(),
                 img.end());
  first_stale_ = true;
  packed_stale_ = true;
  has_start_ = false;
}

void ScheduleFile::open() {
  ++opens_;
  reads_at_open_ = reads_;
  open_ = !fail_open;
  at_ = 0;
}

void ScheduleFile::close() {
  ++closes_;
  open_ = false;
}

void ScheduleFile::clear_buffer(const RecordView& cep) {
  std::memset(cep.mutable_bytes().data(), 0, cep::kSize);
  cep.set(cep::Secuencia, kLowestSequence);
  cep.set(cep::Capital, std::numeric_limits<double>::lowest());
  cep.set(cep::Cuota, std::numeric_limits<double>::lowest());
}

void ScheduleFile::build_first_index() {
  first_stale_ = false;
  first_.clear();
  const std::size_t n = size();
  // A small file is searched as fast as it would be hashed; one too large for four-byte
  // indexes is always searched.
  if (n < kIndexedMin || n >= kFreeSlot) return;
  // Each loan's first entry, in file order. An entry whose key field holds the bytes of the
  // one before it belongs to the same loan without a key built.
  std::vector<std::uint32_t> firsts;
  Key prev{};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* field = images_.data() + i * cep::kSize + cep::Prestamo.offset;
    if (i > 0 && std::memcmp(field, field - cep::kSize, cep::Prestamo.size) == 0) continue;
    const Key k = key_at(i);
    if (firsts.empty() || k.hi != prev.hi || k.lo != prev.lo) {
      firsts.push_back(static_cast<std::uint32_t>(i));
    }
    prev = k;
  }
  // At most two thirds full, so that a probe ends after a slot or two.
  first_.assign(std::bit_ceil(firsts.size() + firsts.size() / 2 + 1), kFreeSlot);
  const std::size_t mask = first_.size() - 1;
  for (const std::uint32_t i : firsts) {
    const Key k = key_at(i);
    std::size_t s = slot_hash(k.hi, k.lo) & mask;
    while (first_[s] != kFreeSlot) s = (s + 1) & mask;
    first_[s] = i;
  }
}

std::size_t ScheduleFile::find_first(const Key& key, const std::uint8_t* field) const {
  if (first_.empty()) return kNoEntry;
  const std::size_t mask = first_.size() - 1;
  for (std::size_t s = slot_hash(key.hi, key.lo) & mask;; s = (s + 1) & mask) {
    const std::uint32_t i = first_[s];
    if (i == kFreeSlot) return kNoEntry;
    // The same bytes are the same key; other bytes may still pad equal.
    const std::uint8_t* entry = images_.data() + std::size_t{i} * cep::kSize;
    if (std::memcmp(entry + cep::Prestamo.offset, field, cep::Prestamo.size) == 0) return i;
    const Key k = key_at(i);
    if (k.hi == key.hi && k.lo == key.lo) return i;
  }
}

std::size_t ScheduleFile::lower_bound(const Key& key) const {
  std::size_t lo = 0, hi = size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (key_at(mid) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

ScheduleFile::Error ScheduleFile::set(const ConstRecordView& cep) {
  if (!open_) return Error::not_open;
  const Key key = make_key(cep.get(cep::Prestamo), cep.get(cep::Secuencia));
  std::size_t i = kNoEntry;
  if (key.seq == kLowestSequence) {
    if (first_stale_) build_first_index();
    // kNoEntry too when the loan has no entries: then searched
    i = find_first(key, cep.bytes().data() + cep::Prestamo.offset);
  }
  if (i == kNoEntry) i = lower_bound(key);
  at_ = i * cep::kSize;
  return Error::none;
}

ScheduleFile::Error ScheduleFile::seek(const RecordView& cep, std::string_view loan) {
  clear_buffer(cep);
  cep.set(cep::Prestamo, loan);
  if (!open_) return Error::not_open;
  const std::uint8_t* field = cep.bytes().data() + cep::Prestamo.offset;
  if (has_start_ && std::memcmp(field, start_key_.data(), cep::Prestamo.size) == 0 &&
      starts_at_hint()) {
    at_ = start_ * cep::kSize;
    return Error::none;
  }
  return set(cep);
}

bool ScheduleFile::starts_at_hint() const {
  // Where the host said the loan starts, when the entries there say so too: that entry has
  // the loan's key and the one before it a lower one, so a search would land there. The same
  // bytes are the same key; the entry before is built into a key only to be sure that it does
  // not pad equal.
  if (start_ >= size()) return false;
  const std::uint8_t* here = images_.data() + start_ * cep::kSize + cep::Prestamo.offset;
  if (std::memcmp(here, start_key_.data(), cep::Prestamo.size) != 0) return false;
  if (start_ == 0) return true;
  const Key key = key_at(start_);
  const Key before = key_at(start_ - 1);
  return before.hi != key.hi || before.lo != key.lo;
}

}  // namespace tarvo::host::standin
