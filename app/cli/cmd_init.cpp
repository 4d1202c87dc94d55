// tarvo init BOOK: a new, empty loan book.
#include <cerrno>
#include <cstring>

#include "app/book/new_book.h"
#include "app/cli/commands.h"
#include "app/show/printable.h"

namespace tarvo::app {

namespace {

// The book is made under a temporary name and put in place only after the confirmation has
// reached standard output: a failed init leaves nothing at the path, and of several at once
// on one path exactly one succeeds.
Result<void> init(const Registry& r, const std::string& path) {
  try {
    NewBook nb = NewBook::create(path, NewBook::Replace::never);
    if (!r.quiet()) std::printf("created book %s\n", printable(path).c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      const int e = errno;
      return failure(std::string("cannot write standard output: ") + std::strerror(e) +
                     "; no book created");
    }
    nb.publish(NewBook::Replace::never);
  } catch (const BookFileError& e) {
    const std::string what = path + ": cannot create the book: " + e.what();
    return e.kind == BookFileError::Kind::failed ? failure(what) : bad_input(what);
  }
  return {};
}

}  // namespace

void add_init(Sub& sub, Registry& r) {
  auto path = std::make_shared<std::string>();
  sub.option("BOOK", *path, "the book file to create (must not exist)").required();
  sub.examples({"tarvo init book.db"});
  sub.action([&r, path] { return init(r, *path); });
}

}  // namespace tarvo::app
