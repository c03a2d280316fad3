// The settings reader and its migration on any file: a load that fails
// leaves the file as it was; one that succeeds leaves a file that loads to
// the same record without another write, and the record survives its own
// text.

#include <cstdint>
#include <fstream>
#include <iterator>

#include "fuzz_support.hpp"
#include "settings/app_dir.hpp"
#include "settings/config.hpp"
#include "settings/config_store.hpp"

using namespace pelmora;

namespace {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::Scratch scratch("settings");
  static settings::AppDir* const dir = [] {
    auto* made = new settings::AppDir;
    (void)made->init_at(scratch.root() / "data");
    return made;
  }();
  const std::string_view input = fuzz::text_of(data, size);

  // The record read from the text, migrated, written and read again.
  if (auto parsed = settings::parse_config(input)) {
    settings::Config config = *parsed;
    settings::migrate(config);
    const std::string text = settings::to_json_text(config);
    auto again = settings::parse_config(text);
    fuzz::check(again.ok(), "the written settings do not read back");
    settings::Config migrated_again = *again;
    settings::migrate(migrated_again);
    fuzz::check(*again == config && migrated_again == config, "the settings change through their own text");
    fuzz::check(settings::to_json_text(*again) == text, "the settings text is not stable");
  }

  // The same through the store, on the file.
  settings::ConfigStore store(*dir);
  {
    std::ofstream out(store.path(), std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  auto loaded = store.load();
  const std::string after = read_file(store.path());
  if (!loaded) {
    fuzz::check(after == input, "a failed load changed the settings file");
    return 0;
  }
  auto reloaded = store.load();
  fuzz::check(reloaded.ok() && *reloaded == *loaded, "the settings file does not load to the same record");
  fuzz::check(read_file(store.path()) == after, "a load of migrated settings rewrote the file");
  return 0;
}
