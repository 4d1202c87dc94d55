#include "app/book/book_vfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarvo::app {

namespace {

// What SQLite told of a thread's files, until the thread takes it. A thread's entry is made
// only when something happened: the calls that succeed never come here.
struct Seen {
  std::thread::id thread;
  std::optional<FileFault> fault;
  int rollback_pages = 0;
};
std::mutex seen_mu;
std::vector<Seen> seen;

// Runs f on the calling thread's entry, made when missing. Called from SQLite's C code, so
// nothing may be thrown back: a note that cannot be kept (no memory) is dropped.
template <typename F>
void note(F&& f) noexcept {
  try {
    const std::lock_guard lock(seen_mu);
    const std::thread::id self = std::this_thread::get_id();
    for (Seen& s : seen) {
      if (s.thread == self) {
        f(s);
        return;
      }
    }
    seen.push_back({self, {}, 0});
    f(seen.back());
  } catch (...) {
  }
}

void note_fault(int code, const char* wal = nullptr) {
  note([&](Seen& s) { s.fault = FileFault{code, wal ? wal : ""}; });
}

sqlite3_vfs* base = nullptr;  // the system's VFS, which does the work
sqlite3_vfs vfs{};

// A temporary file: SQLite's file object of the base VFS, placed right after this header.
struct TempFile {
  sqlite3_file file;  // its pMethods: kTempMethods
  sqlite3_file* real;
};
static_assert(sizeof(TempFile) % alignof(std::max_align_t) == 0);

sqlite3_file* real(sqlite3_file* f) {
  return reinterpret_cast<TempFile*>(f)->real;
}

// rc of the base VFS's operation, noted when it failed. A read past the end of a temporary
// file is how SQLite finds that a page was never written: not a failure.
int noted(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) note_fault(rc);
  return rc;
}

int t_close(sqlite3_file* f) {
  return real(f)->pMethods->xClose(real(f));
}
int t_read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return noted(real(f)->pMethods->xRead(real(f), p, n, at));
}
int t_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  return noted(real(f)->pMethods->xWrite(real(f), p, n, at));
}
int t_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return noted(real(f)->pMethods->xTruncate(real(f), size));
}
int t_sync(sqlite3_file* f, int flags) {
  return noted(real(f)->pMethods->xSync(real(f), flags));
}
int t_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return noted(real(f)->pMethods->xFileSize(real(f), size));
}
int t_lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
int t_unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
int t_check_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int t_file_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int t_sector_size(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int t_device_characteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1: a temporary file is neither shared (no shared memory) nor mapped.
constexpr sqlite3_io_methods kTempMethods = {
    1,
    t_close,
    t_read,
    t_write,
    t_truncate,
    t_sync,
    t_file_size,
    t_lock,
    t_unlock,
    t_check_reserved,
    t_file_control,
    t_sector_size,
    t_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr int kTemporary = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB |
                           SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL;

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  if (flags & SQLITE_OPEN_WAL) {
    f->pMethods = nullptr;
    note_fault(SQLITE_CANTOPEN, name ? name : "");
    return SQLITE_CANTOPEN;
  }
  if (!(flags & kTemporary)) return base->xOpen(base, name, f, flags, out_flags);
  auto* t = reinterpret_cast<TempFile*>(f);
  t->real = reinterpret_cast<sqlite3_file*>(t + 1);
  t->real->pMethods = nullptr;
  const int rc = noted(base->xOpen(base, name, t->real, flags, out_flags));
  // SQLite closes a file whose pMethods is set even when its open failed.
  t->file.pMethods = t->real->pMethods ? &kTempMethods : nullptr;
  return rc;
}

// SQLite's log: only the playback of a hot journal ("recovered N pages from PATH") is kept.
void on_log(void*, int code, const char* message) {
  if (code != SQLITE_NOTICE_RECOVER_ROLLBACK || !message) return;
  const char* n = std::strstr(message, "recovered ");
  const int pages = n ? std::atoi(n + std::strlen("recovered ")) : 1;
  note([pages](Seen& s) { s.rollback_pages += pages > 0 ? pages : 1; });
}

}  // namespace

const char* book_vfs() {
  static const char* const name = [] {
    // Taken only before SQLite's first connection of the process (later, refused: then no hot
    // journal is told, and nothing else changes).
    sqlite3_config(SQLITE_CONFIG_LOG, on_log, nullptr);
    base = sqlite3_vfs_find(nullptr);
    vfs = *base;
    vfs.zName = "tarvo";
    vfs.pNext = nullptr;
    vfs.szOsFile = static_cast<int>(sizeof(TempFile)) + base->szOsFile;
    vfs.xOpen = v_open;
    sqlite3_vfs_register(&vfs, 0);
    return vfs.zName;
  }();
  return name;
}

std::optional<FileFault> take_file_fault(int primary) {
  const std::lock_guard lock(seen_mu);
  const std::thread::id self = std::this_thread::get_id();
  for (Seen& s : seen) {
    if (s.thread != self || !s.fault) continue;
    std::optional<FileFault> f;
    f.swap(s.fault);
    if ((f->code & 0xff) == (primary & 0xff)) return f;
    return std::nullopt;
  }
  return std::nullopt;
}

int take_rollback() {
  const std::lock_guard lock(seen_mu);
  const std::thread::id self = std::this_thread::get_id();
  for (Seen& s : seen) {
    if (s.thread == self) return std::exchange(s.rollback_pages, 0);
  }
  return 0;
}

}  // namespace tarvo::app
