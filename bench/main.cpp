// namewell_bench: the record store, SQLite and LMDB on the same workloads in one run.
//
//   namewell_bench [--n 10000,100000,1000000] [--engines store,sqlite,lmdb] [--limit SECONDS]
//                  [--csv]
//
// --limit stops any one workload after that many seconds and reports the operations done so far.
// Every engine runs at every size in a forked child process of its own, in fresh files inside a
// new temporary folder, so that neither memory peaks nor caches mix. The address book's scans run
// in one more child whenever the store is among the engines.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app_scans.h"
#include "engine.h"
#include "report.h"
#include "workloads.h"

namespace nw::bench {
namespace {

struct Options {
  std::vector<int64_t> sizes = {10000, 100000, 1000000};
  std::vector<std::string> engines;
  double limit_seconds = 0;
  bool csv = false;
};

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream stream(list);
  std::string item;
  while (std::getline(stream, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// The usage and the engines built in: on standard output for --help (status 0), after a
// one-line error on standard error otherwise (status 2).
[[noreturn]] void usage(const std::string& error = "") {
  FILE* out = error.empty() ? stdout : stderr;
  if (!error.empty()) std::fprintf(stderr, "namewell_bench: %s\n", error.c_str());
  std::fprintf(out,
               "usage: namewell_bench [--n N,N,...] [--engines E,E,...] [--limit SECONDS] "
               "[--csv]\nengines:");
  for (const Engine& engine : available_engines()) std::fprintf(out, " %s", engine.name);
  std::fprintf(out, "\n");
  std::exit(error.empty() ? 0 : 2);
}

// A positive number of an option, or the usage after naming the bad word.
double positive_number(const std::string& option, const std::string& word) {
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(word, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != word.size() || !(value > 0)) {
    usage(option + " needs a positive number, not \"" + word + "\"");
  }
  return value;
}

Options parse(int argc, char** argv) {
  Options options;
  for (const Engine& engine : available_engines()) options.engines.push_back(engine.name);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
    } else if (arg == "--n" && i + 1 < argc) {
      options.sizes.clear();
      for (const std::string& size : split(argv[++i])) {
        options.sizes.push_back(static_cast<int64_t>(positive_number("--n", size)));
      }
    } else if (arg == "--limit" && i + 1 < argc) {
      options.limit_seconds = positive_number("--limit", argv[++i]);
    } else if (arg == "--engines" && i + 1 < argc) {
      options.engines = split(argv[++i]);
    } else {
      usage("unknown or incomplete option \"" + arg + "\"");
    }
  }
  for (const std::string& name : options.engines) {
    const std::vector<Engine> engines = available_engines();
    if (std::none_of(engines.begin(), engines.end(),
                     [&](const Engine& engine) { return name == engine.name; })) {
      usage("no engine \"" + name + "\" is built in");
    }
  }
  return options;
}

const Engine* engine_named(const std::vector<Engine>& engines, const std::string& name) {
  for (const Engine& engine : engines) {
    if (name == engine.name) return &engine;
  }
  return nullptr;
}

void write_rows(int fd, const std::vector<Row>& rows) {
  std::string text;
  for (const Row& row : rows) {
    text += row.workload + " " + std::to_string(row.n) + " " + row.engine + " " +
            std::to_string(row.value) + "\n";
  }
  for (size_t done = 0; done < text.size();) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

std::vector<Row> read_rows(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  std::vector<Row> rows;
  std::stringstream stream(text);
  Row row;
  while (stream >> row.workload >> row.n >> row.engine >> row.value) rows.push_back(row);
  return rows;
}

// Runs job in a child process with a fresh temporary folder and returns the rows it produced.
std::vector<Row> in_child(const std::function<std::vector<Row>(const std::string&)>& job) {
  char pattern[] = "/tmp/namewell_bench.XXXXXX";
  const char* folder = mkdtemp(pattern);
  int fds[2];
  if (folder == nullptr || pipe(fds) != 0) {
    std::perror("namewell_bench");
    std::exit(1);
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    write_rows(fds[1], job(folder));
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::vector<Row> rows = read_rows(fds[0]);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "namewell_bench: a run failed in %s\n", folder);
  }
  std::filesystem::remove_all(folder);
  return rows;
}

}  // namespace
}  // namespace nw::bench

int main(int argc, char** argv) {
  using namespace nw::bench;
  const Options options = parse(argc, argv);
  const std::vector<Engine> engines = available_engines();
  std::vector<Row> rows;
  for (int64_t n : options.sizes) {
    for (const std::string& name : options.engines) {
      const Engine* engine = engine_named(engines, name);
      std::fprintf(stderr, "running %s at N = %lld\n", engine->name, static_cast<long long>(n));
      const std::vector<Row> got = in_child([&](const std::string& folder) {
        return run_workloads(*engine, n, folder, options.limit_seconds);
      });
      rows.insert(rows.end(), got.begin(), got.end());
    }
  }
  if (engine_named(engines, "store") != nullptr &&
      std::find(options.engines.begin(), options.engines.end(), "store") != options.engines.end()) {
    std::fprintf(stderr, "running the address book's scans\n");
    const std::vector<Row> got = in_child(run_app_scans);
    rows.insert(rows.end(), got.begin(), got.end());
  }
  if (options.csv) {
    print_csv(rows, stdout);
  } else {
    print_table(rows, options.engines, stdout);
  }
  return 0;
}
