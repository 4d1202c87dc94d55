/*
 * Encodes a sequence of typed values into one byte string and hashes it with XXH3. The add methods
 * append to bytes_, so the order of calls is part of the digest; the hex and digest methods read
 * bytes_ without changing it. FingerprintStream builds the same encoding but folds it into a
 * running hash state, holding only the unhashed tail.
 */
#include "app/book/fingerprint.h"

#include <xxhash.h>

#include <cstring>
#include <new>

namespace tarvo::app {

namespace {

// Changing a tag changes the digest of everything encoded with it, so digests kept from before
// would no longer match.
enum Tag : char { kText = 'T', kReal = 'R', kWhole = 'I', kNull = 'N', kPart = 'F' };

std::string hex_of(const XXH128_hash_t& h) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(32, '0');
  std::size_t at = 0;
  for (const std::uint64_t part : {h.high64, h.low64}) {
    for (int i = 15; i >= 0; --i) out[at++] = kDigits[(part >> (4 * i)) & 0xF];
  }
  return out;
}

// The 8 bytes of v, least significant first.
void put_raw(char* b, std::uint64_t v) {
  // Shifting rather than copying memory gives the same bytes on any host: 258 becomes 02 01 and
  // six zeros.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Pieces of the encoding this long are hashed and let go.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

void Fingerprint::add(std::string_view text) {
  bytes_ += kText;
  // The length keeps neighbours apart: "ab","c" and "a","bc" would otherwise differ only in where
  // a tag falls.
  add_raw(static_cast<std::uint64_t>(text.size()));
  bytes_ += text;
}

void Fingerprint::add(double real) {
  std::uint64_t bits = 0;
  // Hashing the bit pattern means 0.0 and -0.0 count as different values.
  std::memcpy(&bits, &real, sizeof bits);
  bytes_ += kReal;
  add_raw(bits);
}

void Fingerprint::add(std::int64_t whole) {
  bytes_ += kWhole;
  add_raw(static_cast<std::uint64_t>(whole));
}

void Fingerprint::add_null() {
  bytes_ += kNull;
}

void Fingerprint::add_raw(std::uint64_t v) {
  char b[8];
  put_raw(b, v);
  bytes_.append(b, sizeof b);
}

void Fingerprint::add_column(const Stmt& s, int col) {
  // The type is read before the value, because SQLite leaves it undefined once an accessor has
  // converted the column.
  switch (sqlite3_column_type(s.get(), col)) {
    case SQLITE_NULL:
      add_null();
      break;
    case SQLITE_INTEGER:
      add(s.integer(col));
      break;
    case SQLITE_FLOAT:
      add(s.real(col));
      break;
    default:
      add(s.text(col));
      break;
  }
}

void Fingerprint::add_columns(const Stmt& s) {
  const int n = sqlite3_column_count(s.get());
  for (int i = 0; i < n; ++i) add_column(s, i);
}

void Fingerprint::add(const Fingerprint& part) {
  bytes_ += kPart;
  add_raw(static_cast<std::uint64_t>(part.bytes_.size()));
  bytes_ += part.bytes_;
}

std::string Fingerprint::hex() const {
  return hex_of(XXH3_128bits(bytes_.data(), bytes_.size()));
}

std::uint64_t Fingerprint::digest64() const {
  return XXH3_64bits(bytes_.data(), bytes_.size());
}

std::string Fingerprint::hex64() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::uint64_t h = digest64();
  std::string out(16, '0');
  for (std::size_t i = 0; i < 16; ++i) out[i] = kDigits[(h >> (60 - 4 * i)) & 0xF];
  return out;
}

std::string Fingerprint::hex_of_parts(std::initializer_list<const Fingerprint*> parts) {
  XXH3_state_t* st = XXH3_createState();
  if (!st) throw std::bad_alloc();
  XXH3_128bits_reset(st);
  for (const Fingerprint* p : parts) {
    // These nine bytes must match what add(const Fingerprint&) appends, or the digest would differ
    // from hex().
    char head[9];
    head[0] = kPart;
    put_raw(head + 1, static_cast<std::uint64_t>(p->bytes_.size()));
    XXH3_128bits_update(st, head, sizeof head);
    XXH3_128bits_update(st, p->bytes_.data(), p->bytes_.size());
  }
  const XXH128_hash_t h = XXH3_128bits_digest(st);
  XXH3_freeState(st);
  return hex_of(h);
}

struct FingerprintStream::State {
  XXH3_state_t* xxh = XXH3_createState();
};

void FingerprintStream::Free::operator()(State* s) const {
  XXH3_freeState(s->xxh);
  delete s;
}

FingerprintStream::FingerprintStream() : state_(new State) {
  // state_ already owns the State here, so the throw still releases it through Free.
  if (!state_->xxh) throw std::bad_alloc();
  XXH3_128bits_reset(state_->xxh);
}

void FingerprintStream::add(std::string_view text) {
  pending_.add(text);
  // With 65,530 bytes pending, a 10-byte text adds 19 and reaches 65,549, past 65,536, so all of
  // it is hashed.
  if (pending_.bytes_.size() >= kPiece) {
    XXH3_128bits_update(state_->xxh, pending_.bytes_.data(), pending_.bytes_.size());
    pending_.clear();
  }
}

std::string FingerprintStream::hex() const {
  XXH3_state_t* st = XXH3_createState();
  if (!st) throw std::bad_alloc();
  // Finishing on a copy leaves the running state without the pending bytes, so more values can be
  // added afterwards.
  XXH3_copyState(st, state_->xxh);
  XXH3_128bits_update(st, pending_.bytes_.data(), pending_.bytes_.size());
  const XXH128_hash_t h = XXH3_128bits_digest(st);
  XXH3_freeState(st);
  return hex_of(h);
}

}  // namespace tarvo::app
