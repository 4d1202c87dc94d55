// tarvo init BOOK [--locale NAME]: a new, empty loan book, in the office's locale.
#include <cerrno>
#include <cstring>

#include "app/book/book_locale.h"
#include "app/book/new_book.h"
#include "app/cli/commands.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// The book is made under a temporary name and put in place only after the confirmation has
// reached standard output: a failed init leaves nothing at the path, and of several at once
// on one path exactly one succeeds.
Result<void> init(const Registry& r, const std::string& path, const std::string& locale_name) {
  const LocaleRow* locale = find_locale(locale_name);
  if (!locale_name.empty() && !locale) {
    return bad_input("--locale " + quote_value(locale_name) + ": tarvo knows " + locale_names() +
                     "; no book created");
  }
  try {
    NewBook nb = NewBook::create(path, NewBook::Replace::never);
    if (locale) write_locale(nb.db(), *locale);
    if (!r.quiet()) std::printf("created book %s\n", printable(path).c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      const int e = errno;
      return failure(std::string("cannot write standard output: ") + std::strerror(e) +
                     "; no book created");
    }
    nb.publish(NewBook::Replace::never);
  } catch (const DbError& e) {
    return failure(path + ": cannot create the book: " + e.what());
  } catch (const BookFileError& e) {
    const std::string what = path + ": cannot create the book: " + e.what();
    return e.kind == BookFileError::Kind::failed ? failure(what) : bad_input(what);
  }
  return {};
}

}  // namespace

void add_init(Sub& sub, Registry& r) {
  auto path = std::make_shared<std::string>();
  auto locale = std::make_shared<std::string>();
  sub.option("BOOK", *path, "the book file to create (must not exist)").required();
  sub.option("--locale", *locale,
             "the office's locale (" + locale_names() +
                 "): its decimal mark, thousands separator, CSV delimiter, encoding and date "
                 "order, kept as the book's tarvo.* settings (tarvo set changes one)");
  sub.examples({"tarvo init book.db", "tarvo init book.db --locale de"});
  sub.action([&r, path, locale] { return init(r, *path, *locale); });
}

}  // namespace tarvo::app
