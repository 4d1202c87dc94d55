/*
 * Runs the command as a child process and gathers what it did, and builds the scratch folders,
 * files and books the tests work on. start forks with both output streams on pipes, and finish
 * reads those pipes to their end, reaps the child and fills the Outcome; run is the two in a row.
 * A descriptor of -1 in Child marks a stream that is finished, and the reading loops depend on it.
 * make_book goes through run as well, so its books come from the command itself.
 */
#include "cli_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvo::testing {

namespace {

// Far beyond any run these tests make (the longest waits out a 5 s busy timeout): reaching it
// means the command hung.
constexpr auto kHangLimit = std::chrono::seconds(120);

// Does one read per call. End of file or a real error closes the descriptor and sets it to -1,
// which ends the callers' loops; EINTR and EAGAIN leave it open for another try.
void drain(int& fd, std::string& into) {
  char buf[1 << 16];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

std::string tarvo_binary() {
  return TARVO_BINARY;
}
std::string plugin_path() {
  return TARVO_PLUGIN_PATH;
}

Child start(const std::vector<std::string>& args, const std::function<void()>& before_exec) {
  int out[2], err[2];
  // The pipe ends close themselves at exec, while the dup2 copies on 1 and 2 do not carry the flag
  // and stay open for the command.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> argv_s = {tarvo_binary(), "--plugin", plugin_path()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These pointers lead into argv_s, which must not change from here until the exec.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // One recorded time for every run, so that two runs of the same book end in the same
    // bytes whenever they happen.
    ::setenv("SOURCE_DATE_EPOCH", "1767225600", 1);  // 2026-01-01T00:00:00Z
    // Runs after the redirections, so it can replace or close descriptor 1 and the command sees
    // the result. If the exec then fails, the child ends with code 127.
    if (before_exec) before_exec();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The write ends had to be closed here first: a copy left open in the parent would keep the
  // pipes from ever reporting end of file.
  return {pid, out[0], err[0]};
}

// May return more than n bytes, as drain takes whatever is there up to 64 KiB. Hand the result to
// finish as out_so_far, or Outcome.out will lack it.
std::string read_out(Child& c, std::size_t n) {
  std::string got;
  while (got.size() < n && c.out_fd >= 0) drain(c.out_fd, got);
  return got;
}

// Waits on both pipes together, so a child that fills one is not stuck while the other is being
// read. Call it once per child, since it reaps the pid.
Outcome finish(Child& c, std::string out_so_far) {
  Outcome o;
  o.out = std::move(out_so_far);
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (c.out_fd >= 0 || c.err_fd >= 0) {
    pollfd fds[2] = {{c.out_fd, POLLIN, 0}, {c.err_fd, POLLIN, 0}};
    // Measured against a fixed deadline on each pass, so output that trickles in does not extend
    // the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // After the kill the child is still reaped below, so a hung run normally also reports signal
      // 9 and exit code -1.
      o.hung = true;
      ::kill(c.pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    // A closed write end may show up as POLLHUP without POLLIN; drain must run then too, to see
    // the end of file. poll skips a descriptor of -1.
    if (c.out_fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(c.out_fd, o.out);
    if (c.err_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(c.err_fd, o.err);
  }
  if (c.out_fd >= 0) ::close(c.out_fd);
  if (c.err_fd >= 0) ::close(c.err_fd);
  c.out_fd = c.err_fd = -1;
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  return o;
}

Outcome run(const std::vector<std::string>& args, const std::function<void()>& before_exec) {
  Child c = start(args, before_exec);
  return finish(c);
}

bool one_message_line(const std::string& text) {
  // The prefix and the newline make 8 characters, so a longer text has a message between them. The
  // first newline must also be the last character, which rules out a second line.
  return text.size() > 8 && text.rfind("tarvo: ", 0) == 0 && text.back() == '\n' &&
         text.find('\n') == text.size() - 1;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-rel.XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void copy_file(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::string make_book(const TempDir& dir, int loans) {
  const std::string book = dir.file("book.db");
  auto must = [](const Outcome& o, const char* what) {
    if (o.exit_code != 0) throw std::runtime_error(std::string(what) + ": " + o.err);
  };
  must(run({"init", book}), "init");

  std::ostringstream loan_csv, schedule_csv, balance_csv;
  loan_csv << "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,"
              "per_i,f_ult_int,tasa_adic,base_int\n";
  schedule_csv << "loan,seq,capital,cuota\n";
  balance_csv << "loan,concept,balance\n";
  // The mix repeats every 12 loans. Loan 1 is PR-000001 with CP, monto 1001, mode A and base J,
  // three schedule rows with cuota 101, and a balance of 5001.
  for (int i = 0; i < loans; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "PR-%06d", i);
    // Half the loans by the period method and half by elapsed days (their interest due),
    // both year bases, modes A and V.
    loan_csv << key << ",E-" << i << ",T1," << (i % 2 ? "CP" : "CD") << ",2025-12-01," << 1000 + i
             << ",100," << (i % 3 ? "A" : "V") << ",12,30,,2," << (i % 4 < 2 ? "J" : "") << "\n";
    for (int k = 1; k <= 3; ++k) schedule_csv << key << "," << k << ",100," << 100 + i << "\n";
    balance_csv << key << ",C100," << 5000 + i << "\n";
  }
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"payroll_types", "id,divisor,factor,max_dias\nT1,1,1,30\n"},
      {"concept_configs",
       "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nCP,C100,C101,0,C102,0\n"
       "CD,C100,C201,0,C202,0\n"},
      {"periods", "id,payroll_type,first_day,last_day\nP1,T1,2026-01-01,2026-01-31\n"},
      {"loans", loan_csv.str()},
      {"schedule", schedule_csv.str()},
      {"balances", balance_csv.str()},
      {"settings",
       "scope,name,value\n,MSP:TpCalcInt,N\nE-1,MSP:TpCalcInt,D\nE-3,MSP:TpCalcInt,D\n"},
  };
  // Each table goes through its own CSV file, which stays in dir beside the book.
  for (const auto& [table, csv] : tables) {
    const std::string f = dir.file(table + ".csv");
    write_file(f, csv);
    must(run({"import", book, table, f}), "import");
  }
  return book;
}

}  // namespace tarvo::testing
