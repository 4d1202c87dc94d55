// Every command that writes a file the user names writes it by one rule (app/replacing_file.h):
// never a book nor its journal, however spelled; never through a link, a FIFO or a device
// (only "-" writes to standard output); an existing regular file only with --force. Each case
// below is tried with each such command, and what was at the path must be as it was.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// What is at the path before the command.
enum class There {
  nothing,
  regular,          // a file of the user's
  link_to_regular,  // a symbolic link to a file of the user's
  dangling_link,    // a symbolic link to a name that is not there
  fifo,
  device,  // a node of the device /dev/null is
  folder,
  book_spelled,        // the book by another spelling: ./x/../book.db
  book_hard_link,      // another name of the book's file
  journal_name,        // BOOK-journal, not there
  journal_there,       // BOOK-journal, there (empty, as SQLite leaves one it truncated)
  other_book,          // a tarvo book that the command does not read
  other_book_journal,  // OTHER-journal of that book, not there
  standard_output,     // "-"
};

struct Case {
  const char* name;
  There there;
  bool force;
  const char* says;  // in the one line of a refusal (exit 2); nullptr: written
};

struct Command {
  const char* name;
  std::vector<std::string> args;  // "BOOK": the demo book; the --output path follows
};

// The kind of what is at p and, for a file or a link, its bytes or its target.
std::string state_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
  if (S_ISREG(st.st_mode)) return "file " + std::to_string(st.st_ino) + " " + slurp(p);
  if (S_ISDIR(st.st_mode)) return "folder";
  return "node " + std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_rdev);
}

class NamedOutput : public Cli {
 protected:
  // What `there` needs in `here`, and the path to name as the output.
  std::string prepare(There there, const fs::path& here, const std::string& book) {
    fs::create_directories(here);
    const fs::path out = here / "out";
    switch (there) {
      case There::nothing:
        break;
      case There::regular:
        spit(out, "the user's own file\n");
        break;
      case There::link_to_regular:
        spit(here / "mine", "the user's own file\n");
        fs::create_symlink("mine", out);
        break;
      case There::dangling_link:
        fs::create_symlink("elsewhere", out);
        break;
      case There::fifo:
        EXPECT_EQ(::mkfifo(out.c_str(), 0644), 0);
        break;
      case There::device:
        if (::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "";
        break;
      case There::folder:
        fs::create_directory(out);
        break;
      case There::book_spelled:
        return (fs::path(book).parent_path() / "." / ".." /
                fs::path(book).parent_path().filename() / "book.db")
            .string();
      case There::book_hard_link:
        fs::create_hard_link(book, out);
        break;
      case There::journal_name:
        return book + "-journal";
      case There::journal_there:
        spit(book + "-journal", "");
        return book + "-journal";
      case There::other_book:
        fs::copy_file(book, out);
        break;
      case There::other_book_journal:
        fs::copy_file(book, here / "other.db");
        return (here / "other.db-journal").string();
      case There::standard_output:
        return "-";
    }
    return out.string();
  }
};

TEST_F(NamedOutput, OneRuleForEveryCommandThatWritesAFile) {
  const Case cases[] = {
      {"a new file", There::nothing, false, nullptr},
      {"standard output", There::standard_output, false, nullptr},
      {"a file of the user's, without --force", There::regular, false, "--force"},
      {"a file of the user's, with --force", There::regular, true, nullptr},
      {"a symbolic link to a file", There::link_to_regular, true, "symbolic link"},
      {"a symbolic link to no file", There::dangling_link, false, "symbolic link"},
      {"a FIFO", There::fifo, true, "FIFO"},
      {"a device", There::device, true, "device"},
      {"a folder", There::folder, true, "folder"},
      {"the book by another spelling", There::book_spelled, true, "book"},
      {"another name of the book's file", There::book_hard_link, true, "book"},
      {"the book's journal, not there", There::journal_name, false, "journal"},
      {"the book's journal, there", There::journal_there, true, "journal"},
      {"another tarvo book", There::other_book, true, "tarvo book"},
      {"another book's journal", There::other_book_journal, false, "journal"},
  };
  const std::string book = demo_book();
  const Command commands[] = {
      {"report", {"report", "BOOK", "--period", "2026-01", "--output"}},
      {"export", {"export", "BOOK", "loans", "--output"}},
      {"template", {"template", "loans", "--output"}},
      {"completion", {"completion", "bash", "--output"}},
  };
  int n = 0;
  for (const Command& cmd : commands) {
    // What the command writes, as it writes it to standard output.
    std::vector<std::string> args;
    for (const std::string& a : cmd.args) args.push_back(a == "BOOK" ? book : a);
    args.push_back("-");
    const std::string expected = tarvo(args).out;
    ASSERT_FALSE(expected.empty()) << cmd.name;
    for (const Case& c : cases) {
      const std::string name = std::string(cmd.name) + ": " + c.name;
      const fs::path here = dir / ("case-" + std::to_string(++n));
      const std::string out = prepare(c.there, here, book);
      if (out.empty()) continue;  // no device node may be made here
      const std::string book_before = slurp(book);
      const std::string before = out == "-" ? "" : state_of(out);
      args.back() = out;
      if (c.force) args.push_back("--force");
      const Outcome r = tarvo(args);
      if (c.force) args.pop_back();
      EXPECT_TRUE(slurp(book) == book_before) << name << ": the book changed";
      if (c.says) {
        EXPECT_EQ(r.code, 2) << name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
        EXPECT_EQ(state_of(out), before) << name;
      } else {
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_EQ(out == "-" ? r.out : slurp(out), expected) << name;
      }
      // Nothing left beside it: the temporary file is gone whatever happened.
      if (fs::exists(here)) {
        for (const auto& e : fs::directory_iterator(here)) {
          EXPECT_NE(e.path().filename().string().rfind(".out.", 0), 0u) << name;
        }
      }
      fs::remove(book + "-journal");
      fs::remove_all(here);
    }
  }
}

// The commands that make a book at a path the user names never replace what is there, and the
// demo replaces only a book that an earlier demo made, never through a link.
TEST_F(NamedOutput, ANewBookReplacesNothing) {
  const std::string demo = demo_book();
  const Case cases[] = {
      {"a file of the user's", There::regular, false, "exists"},
      {"a symbolic link to a demo book", There::link_to_regular, false, "exists"},
      {"a FIFO", There::fifo, false, "exists"},
      {"a device", There::device, false, "exists"},
  };
  const Command commands[] = {
      {"init", {"init"}},
      {"gen", {"gen", "--loans", "3"}},
      {"demo", {"demo"}},
  };
  int n = 0;
  for (const Command& cmd : commands) {
    for (const Case& c : cases) {
      const std::string name = std::string(cmd.name) + ": " + c.name;
      const fs::path here = dir / ("new-" + std::to_string(++n));
      std::string out = prepare(c.there, here, demo);
      if (out.empty()) continue;
      if (c.there == There::link_to_regular) {
        fs::remove(here / "mine");
        fs::create_symlink(demo, here / "mine");
      }
      // The demo makes DIR/book.db.
      if (cmd.name == std::string("demo")) {
        fs::rename(out, here / "book.db");
        out = (here / "book.db").string();
      }
      const std::string before = state_of(out);
      std::vector<std::string> args = cmd.args;
      args.insert(args.begin() + 1, cmd.name == std::string("demo") ? here.string() : out);
      const Outcome r = tarvo(args);
      EXPECT_EQ(r.code, 2) << name << ": " << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << name << ": " << r.err;
      EXPECT_EQ(state_of(out), before) << name;
      fs::remove_all(here);
    }
  }
}

}  // namespace
}  // namespace tarvo::app
