// The amortization schedule file of this host: entries held in key order (the loan key,
// compared blank-padded, then the entry's sequence within the loan), positioned by binary
// search and read forward one entry at a time into the thread's CEP buffer. A cleared buffer
// (the low sequence) on a loan that has entries lands on its first entry through a hash index
// of each loan's first entry, in one probe: the same entry the search would find.
//
//   file.add("PR-1", 100.0, 120.0);   // PR-1 sequence 1
//   file.add("PR-1", 100.0, 120.0);   // PR-1 sequence 2
//   file.open(); file.set(cep);       // cep cleared and given "PR-1": before sequence 1
//   file.next(cep);                   // cep now holds PR-1 sequence 1
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/cep.h"
#include "host/record_view.h"

namespace tarvo::host::standin {

class ScheduleFile {
 public:
  // What went wrong with the last operation; empty when it succeeded.
  enum class Error { none, not_open, end_of_file, injected };

  // Entries. add() keeps key order: a loan's entries are read in the order they were added.
  void clear_entries();
  void reserve(std::size_t n) {
    entries_.reserve(n);
    keys_.reserve(n);
  }
  void add(std::string_view loan, double capital, double cuota);
  std::size_t size() const { return entries_.size(); }

  // Data-module operations, as the plug-in sees them.
  void open();
  void close();
  static void clear_buffer(const RecordView& cep);  // low values: sorts first among equal loan keys
  Error set(const ConstRecordView& cep);
  Error next(const RecordView& cep);

  // Counters, and faults a test can script.
  int opens() const { return opens_; }
  int closes() const { return closes_; }
  int reads() const { return reads_; }
  void reset_counters() { opens_ = closes_ = reads_ = 0; }
  bool fail_open = false;   // open() leaves the file closed, so every read fails
  int fail_read_from = -1;  // the n-th read after an open (0-based) and all later ones fail

 private:
  using Image = std::array<std::uint8_t, cep::kSize>;
  // CEP:CEPLLAVE of an entry, packed for positioning: the loan key padded with spaces to 16
  // bytes and read as two big-endian words, so that comparing the words compares the keys
  // blank-padded, then the sequence.
  struct Key {
    std::uint64_t hi, lo;
    std::int32_t seq;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  static Key make_key(std::string_view loan, std::int32_t seq);

  std::vector<Image> entries_;
  std::vector<Key> keys_;  // keys_[i] is the key of entries_[i]
  // Every kBlock-th key (keys_[0], keys_[kBlock], ...): a small index that stays in cache, so
  // that positioning touches only it and one block of keys_. Rebuilt when an entry is
  // inserted before the end; appends keep it current.
  static constexpr std::size_t kBlock = 64;
  std::vector<Key> sparse_;
  bool sparse_stale_ = false;
  // Open addressing, linear probing: each loan key that has entries and the index of its first
  // entry. Built on the first positioning after entries were added or removed, and only for
  // files of at least kFirstMin entries: a small file is searched as fast as it is hashed.
  struct First {
    std::uint64_t hi, lo;
    std::size_t index;  // kNoEntry: the slot is free
  };
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  static constexpr std::size_t kFirstMin = 256;
  std::vector<First> first_;
  bool first_stale_ = true;
  void build_first();
  std::size_t find_first(const Key& key) const;  // kNoEntry when no entry has the loan key
  std::size_t lower_bound(const Key& key);
  std::size_t pos_ = 0;
  bool open_ = false;
  int opens_ = 0, closes_ = 0, reads_ = 0, reads_since_open_ = 0;
};

}  // namespace tarvo::host::standin
