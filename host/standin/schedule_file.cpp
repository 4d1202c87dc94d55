#include "host/standin/schedule_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/text.h"

namespace tarvo::host::standin {

int ScheduleFile::compare_key(const Image& e, std::string_view loan, std::int32_t seq) {
  ConstRecordView v(e);
  const int c = compare_padded(v.get(cep::Prestamo), loan);
  if (c != 0) return c;
  const std::int32_t s = v.get(cep::Secuencia);
  return s < seq ? -1 : (s > seq ? 1 : 0);
}

void ScheduleFile::clear_entries() {
  entries_.clear();
  pos_ = 0;
}

void ScheduleFile::add(std::string_view loan, double capital, double cuota) {
  Image img{};
  RecordView v(img);
  v.set(cep::Prestamo, loan);
  const std::string_view key = v.get(cep::Prestamo);
  // Insert after every entry of the same loan: the common case, entries added in key order,
  // is an append.
  auto at = entries_.end();
  if (!entries_.empty() &&
      compare_key(entries_.back(), key, std::numeric_limits<std::int32_t>::max()) > 0) {
    at = std::upper_bound(entries_.begin(), entries_.end(), key,
                          [](std::string_view k, const Image& e) {
                            return compare_padded(k, ConstRecordView(e).get(cep::Prestamo)) < 0;
                          });
  }
  std::int32_t seq = 1;
  if (at != entries_.begin()) {
    ConstRecordView prev(*(at - 1));
    if (equal_padded(prev.get(cep::Prestamo), key)) seq = prev.get(cep::Secuencia) + 1;
  }
  v.set(cep::Secuencia, seq);
  v.set(cep::Capital, capital);
  v.set(cep::Cuota, cuota);
  entries_.insert(at, img);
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

void ScheduleFile::clear_buffer(RecordView cep) {
  std::memset(cep.mutable_bytes().data(), 0, cep::kSize);
  cep.set(cep::Secuencia, std::numeric_limits<std::int32_t>::min());
  cep.set(cep::Capital, std::numeric_limits<double>::lowest());
  cep.set(cep::Cuota, std::numeric_limits<double>::lowest());
}

ScheduleFile::Error ScheduleFile::set(ConstRecordView cep) {
  if (!open_) return Error::not_open;
  const std::string_view loan = cep.get(cep::Prestamo);
  const std::int32_t seq = cep.get(cep::Secuencia);
  pos_ = static_cast<std::size_t>(
      std::partition_point(entries_.begin(), entries_.end(),
                           [&](const Image& e) { return compare_key(e, loan, seq) < 0; }) -
      entries_.begin());
  return Error::none;
}

ScheduleFile::Error ScheduleFile::next(RecordView cep) {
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
