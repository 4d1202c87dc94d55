// The amortization schedule file of this host: entries held in key order (the loan key,
// compared blank-padded, then the entry's sequence within the loan) and read forward one
// entry at a time into the thread's CEP buffer, by a plain copy of the entry's image.
//
// Positioning has two ways, and each builds what it needs only when it is first used after
// the entries changed:
//   - a buffer cleared to low values (clear_buffer: the lowest sequence, kLowestSequence)
//     asks for the loan's first entry, which is how the plug-in positions: on a file of at
//     least kIndexedMin entries it is found in one probe of a hash index of each loan's first
//     entry, built on the first such positioning; a smaller file is searched;
//   - any other key is a binary search over the entries themselves.
//
//   file.add("PR-1", 100.0, 120.0);   // PR-1 sequence 1
//   file.add("PR-1", 100.0, 120.0);   // PR-1 sequence 2
//   file.open(); file.set(cep);       // cep cleared and given "PR-1": before sequence 1
//   file.next(cep);                   // cep now holds PR-1 sequence 1
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "host/cep.h"
#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host::standin {

class ScheduleFile {
 public:
  // What went wrong with the last operation; none (0) when it succeeded.
  enum class Error { none, not_open, end_of_file, injected };

  // The sequence of a cleared buffer: below every entry's, so that a key holding it sorts
  // before every entry of its loan and positions on the loan's first entry.
  static constexpr std::int32_t kLowestSequence = std::numeric_limits<std::int32_t>::min();

  // Entries. add() keeps key order: a loan's entries are read in the order they were added,
  // numbered 1, 2, ... within the loan.
  void clear_entries();
  void reserve(std::size_t n) { images_.reserve(n * cep::kSize); }
  void add(std::string_view loan, double capital, double cuota);
  std::size_t size() const { return images_.size() / cep::kSize; }
  // The file as one loan's entries, appended in order: start_loan() empties it and names the
  // loan, each append() adds the loan's next entry (sequence 1, 2, ...). No key is built and
  // nothing is searched: the way a host that reads a loan's entries in order fills the file.
  void start_loan(std::string_view loan);
  void append(double capital, double cuota) {
    const std::size_t at = images_.size();
    images_.resize(at + cep::kSize);
    std::uint8_t* e = images_.data() + at;
    std::memcpy(e, next_.data(), cep::kSize);
    const RecordView v({e, cep::kSize});
    v.set(cep::Secuencia, next_seq_++);
    v.set(cep::Capital, capital);
    v.set(cep::Cuota, cuota);
    first_stale_ = true;
    if (!packed_stale_) packed_.push_back({capital, cuota});
  }

  // Where the entries of the loan the host has loaded start, as a host that reads a loan and
  // then its schedule knows it: the next seek() for this loan positions there after checking
  // it (the entry there has the loan's key, the one before another), with no search. With
  // count, the host also knows how many entries the loan has: loan_entries() then hands over
  // those, with no search and no check; without it, loan_entries() checks the start as the
  // seek does. Entries added or a file emptied forget it;
  // start_loan() sets it for its loan, whose entries are the whole file.
  static constexpr std::size_t kCountUnknown = static_cast<std::size_t>(-1);
  static constexpr std::size_t kToTheEnd = kCountUnknown - 1;  // start_loan(): the whole file
  void loan_starts_at(std::string_view loan, std::size_t first, std::size_t count = kCountUnknown);

  // The loan's entries packed (CEP:Capital and CEP:Cuota of each, in key order), as cep_loan
  // hands them over, and their number in *count; nullptr when there are none. Where the host
  // said the loan starts, from there; otherwise found as a cleared buffer's seek finds it.
  // fail_open makes every loan one without entries, fail_read_from = n hands over at most n.
  const tarvo_cep_entry* loan_entries(std::string_view loan, std::uint32_t* count);

  // Data-module operations, as the plug-in sees them.
  void open();
  void close();
  static void clear_buffer(const RecordView& cep);  // low values: sorts first among equal loan keys
  Error set(const ConstRecordView& cep);
  // The buffer cleared to low values and given the loan key, then set() on it: the loan's
  // first entry, where one is.
  Error seek(const RecordView& cep, std::string_view loan);
  // The entries at the position, in place, and past them: the rest of the file (up to an
  // injected failure), with their number in *count; nullptr when no entry is read.
  const std::uint8_t* read(std::uint32_t* count) {
    const int n = reads_ - reads_at_open_;  // reads since the open
    std::size_t avail = open_ ? (images_.size() - at_) / cep::kSize : 0;
    if (fail_read_from >= 0) {
      avail = n >= fail_read_from ? 0 : std::min(avail, std::size_t(fail_read_from - n));
    }
    if (max_run > 0) avail = std::min(avail, max_run);
    if (avail == 0) {
      ++reads_;
      return nullptr;
    }
    avail = std::min<std::size_t>(avail, std::numeric_limits<std::uint32_t>::max());
    const std::uint8_t* p = images_.data() + at_;
    at_ += avail * cep::kSize;
    reads_ += static_cast<int>(std::min<std::size_t>(avail, std::numeric_limits<int>::max() / 2));
    *count = static_cast<std::uint32_t>(avail);
    return p;
  }
  // The entry at the position into the buffer, and past it.
  Error next(const RecordView& cep) {
    const int n = reads_++ - reads_at_open_;  // reads since the open, this one excluded
    if (!open_) return Error::not_open;
    if (fail_read_from >= 0 && n >= fail_read_from) return Error::injected;
    if (at_ >= images_.size()) return Error::end_of_file;
    std::memcpy(cep.mutable_bytes().data(), images_.data() + at_, cep::kSize);
    at_ += cep::kSize;
    return Error::none;
  }

  // Counters, and faults a test can script.
  int opens() const { return opens_; }
  int closes() const { return closes_; }
  int reads() const { return reads_; }
  int lookups() const { return lookups_; }  // loan_entries() calls
  void reset_counters() { opens_ = closes_ = reads_ = reads_at_open_ = lookups_ = 0; }
  // Reads count entries: a read that hands over n entries counts n, a failed one 1.
  bool fail_open = false;   // open() leaves the file closed, so every read fails
  int fail_read_from = -1;  // the n-th read after an open (0-based) and all later ones fail
  // The most entries one read() hands over, as a host that holds its file in pages does; 0:
  // the rest of the file.
  std::size_t max_run = 0;

 private:
  // CEP:CEPLLAVE packed for comparing: the loan key padded with spaces to 16 bytes and read
  // as two big-endian words, so that comparing the words compares the keys blank-padded,
  // then the sequence.
  struct Key {
    std::uint64_t hi, lo;
    std::int32_t seq;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  static Key make_key(std::string_view loan, std::int32_t seq);
  Key key_at(std::size_t i) const;  // the key of entry i
  // The first entry whose key is not less than the key, by binary search.
  std::size_t lower_bound(const Key& key) const;

  // The first-entry index: open addressing with linear probing, for each loan key that has
  // entries the index of its first entry. A slot holds only the index, four bytes, so that
  // the table stays small enough to stay in cache; a probe compares the key of the entry it
  // names, which the read that follows needs in cache anyway.
  static constexpr std::size_t kIndexedMin = 256;
  static constexpr std::uint32_t kFreeSlot = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  void build_first_index();
  // kNoEntry when no entry has the loan key; field: the CEP:Prestamo bytes the key came from.
  std::size_t find_first(const Key& key, const std::uint8_t* field) const;
  // Where a seek of a cleared buffer given the loan key lands, and the number of entries from
  // there that hold the loan's key.
  std::size_t first_of(std::string_view loan);
  std::size_t entries_from(std::size_t first) const;
  // Whether the entry loan_starts_at() named holds the key it was given and the one before it
  // another: the loan's first entry, where a search lands.
  bool starts_at_hint() const;

  std::vector<std::uint8_t> images_;             // entry i at i * cep::kSize, in key order
  std::array<std::uint8_t, cep::kSize> next_{};  // append(): the loan's entry image
  std::int32_t next_seq_ = 1;
  std::vector<std::uint32_t> first_;
  bool first_stale_ = true;  // entries changed since first_ was built
  // loan_starts_at(): the loan's CEP:Prestamo bytes and its first entry, while has_start_.
  std::array<std::uint8_t, cep::Prestamo.size> start_key_{};
  std::size_t start_ = 0;
  std::size_t start_count_ = kCountUnknown;
  bool has_start_ = false;
  // loan_entries(): entry i's principal and installment, while !packed_stale_.
  std::vector<tarvo_cep_entry> packed_;
  bool packed_stale_ = false;
  std::size_t at_ = 0;  // byte offset of the entry the next read copies
  bool open_ = false;
  int opens_ = 0, closes_ = 0, reads_ = 0, reads_at_open_ = 0, lookups_ = 0;
};

}  // namespace tarvo::host::standin
