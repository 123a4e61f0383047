// Writes the seed corpora of the fuzz targets, made by the store itself:
//   make_fuzz_seeds <corpus folder>
// fills <corpus folder>/fuzz_database with small real database files (fresh, one table, a few
// records, after deletions and replacements, a moved TableDirectory, a split IndexBlock) and
// <corpus folder>/fuzz_unpack_value with packed values of every form.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <namewell/store.h>
#include <namewell/value.h>
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using namespace nw::store;
using nw::Value;

// Produces the starting inputs for two fuzz targets by running the store's own code. For database
// seeds, seed_database creates a scratch file, lets a callback change it through the store's
// current database, and copies the resulting bytes into the corpus. Value seeds need no database:
// each is the direct output of pack_value. The database callbacks share table_name and
// add_contacts where they need contact records.
const Value table_name("Contact Information");

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators keep whitespace bytes, which a formatted read would skip; a file that
  // cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Value contact(int n) {
  const std::string s = std::to_string(n);
  return Value::sequence_of({Value("First" + s), Value("Last" + s), Value("1 Road"), Value("Town"),
                             Value("ST"), Value("12345"), Value("555-" + s),
                             Value("p" + s + "@mail")});
}

// Builds one database with the store and saves a copy of it as seed `name`.
template <typename Build>
void seed_database(const fs::path& folder, const std::string& name, Build build) {
  // The previous seed's database is still open on the same scratch path, so it is closed before
  // the file is removed.
  db_close();
  const fs::path path = fs::path(nw::fuzz::fuzz_folder()) / "seed.edb";
  fs::remove(path);
  if (db_new_file(path.string(), lock_none, 5, 5) != status_ok) return;
  build();
  write_file(folder / name, read_file(path));
}

void add_contacts(int from, int to) {
  for (int n = from; n <= to; ++n) db_add_record(Value(n), contact(n), table_name);
}

void write_database_seeds(const fs::path& folder) {
  fs::create_directories(folder);
  seed_database(folder, "fresh.edb", [] {});
  seed_database(folder, "one_table.edb", [] { db_new_table(table_name, 50); });
  seed_database(folder, "few_records.edb", [] {
    db_new_table(table_name, 50);
    add_contacts(1, 4);
  });
  seed_database(folder, "after_deletions.edb", [] {
    db_new_table(table_name, 50);
    add_contacts(1, 6);
    db_delete_record(Value(2), table_name);
    // Deletion goes by record number, not key: after the first call keys 1, 3, 4, 5 and 6 remain,
    // so number 4 is now key 5.
    db_delete_record(Value(4), table_name);
    db_replace_data(Value(1), Value(std::string(60, 'x')), table_name);
  });
  seed_database(folder, "six_tables.edb", [] {
    // Six tables are one more than the 5 passed to db_new_file; this is the seed with the moved
    // TableDirectory.
    for (int t = 1; t <= 6; ++t) db_new_table(Value("t" + std::to_string(t)), 2);
    db_add_record(Value("k"), Value(1.5), Value("t6"));
  });
  seed_database(folder, "split_blocks.edb", [] {
    db_new_table(Value("s"), 2);
    for (int n = 1; n <= 12; ++n) db_add_record(Value(n * 3), Value(n), Value("s"));
    // Record number 5 is key 15, since the keys are 3, 6, 9 and so on up to 36.
    db_delete_record(Value(5), Value("s"));
  });
}

void write_value_seeds(const fs::path& folder) {
  fs::create_directories(folder);
  const std::vector<Value> values = {
      Value(0),
      Value(-9),
      Value(239),
      Value(240),
      Value(-32768),
      Value(8388607),
      Value(10000000),
      Value(1.5),
      Value(0.1),
      Value(2147483648.0),
      Value("ab"),
      Value::empty_sequence(),
      Value::zeros(256),
      contact(7),
      Value::sequence_of({Value(1), Value::sequence_of({Value(2), Value("x\xf0")})})};
  for (size_t i = 0; i < values.size(); ++i) {
    // Written without a leading magic byte, because the fuzz target puts one in front of its
    // input. The names follow the list positions, value_0 to value_14, so reordering the list
    // renames seeds.
    write_file(folder / ("value_" + std::to_string(i)), pack_value(values[i]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  write_database_seeds(corpus / "fuzz_database");
  write_value_seeds(corpus / "fuzz_unpack_value");
  // seed_database leaves its last database open; it is closed here, before the scratch folder is
  // removed at exit.
  db_close();
  return 0;
}
