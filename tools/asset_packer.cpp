// Build-time tool: compresses every file of a directory with Brotli and
// writes a C++ source that defines an asset table over them, with a perfect
// hash over the keys and the SHA-256 hashes of the entry page's inline
// scripts.
//
//   asset_packer <input dir> <output .cpp> <function name>
//
// The function name is qualified below `pelmora` ("shell::embedded_assets");
// the program declares the function where it uses the table.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <sodium.h>

#include "core/asset_store.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// The policy source of each inline script (a <script> without src).
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> out;
  static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script>)", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script); it != std::sregex_iterator(); ++it) {
    std::string attributes = (*it)[1];
    std::string body = (*it)[2];
    if (std::regex_search(attributes, std::regex(R"(\bsrc\s*=)", std::regex::icase)) || body.empty()) continue;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    char b64[64];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    std::string source = std::string("'sha256-") + b64 + "'";
    if (std::find(out.begin(), out.end(), source) == out.end()) out.push_back(source);
  }
  return out;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: asset_packer <input dir> <output .cpp> <function name>\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const std::string qualified = argv[3];
  const auto last = qualified.rfind("::");
  const std::string space = last == std::string::npos ? "pelmora" : "pelmora::" + qualified.substr(0, last);
  const std::string function = last == std::string::npos ? qualified : qualified.substr(last + 2);
  const fs::path input = argv[1];
  if (!fs::is_directory(input)) {
    std::cerr << "asset_packer: not a directory: " << input << "\n";
    return 1;
  }
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(input))
    if (entry.is_regular_file()) files.emplace_back("/" + fs::relative(entry.path(), input).generic_string(), entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::cerr << "asset_packer: no files in " << input << "\n";
    return 1;
  }

  // Unchanged inputs leave the output alone (compression is slow).
  std::ostringstream fingerprint;
  fingerprint << "// format 4; inputs:";
  for (const auto& [key, path] : files)
    fingerprint << ' ' << key << ':' << fs::file_size(path) << ':'
                << fs::last_write_time(path).time_since_epoch().count();
  fingerprint << " name:" << argv[3] << '\n';
  if (fs::exists(argv[2])) {
    std::ifstream existing(argv[2]);
    std::string first;
    std::getline(existing, first);
    if (first + '\n' == fingerprint.str()) return 0;
  }

  // A table of at least n * n slots makes a seed without clashes likely
  // (better than one in two), so the search ends after a few tries.
  std::uint32_t slots = 8;
  while (slots < files.size() * files.size()) slots <<= 1;
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> table;
  for (bool placed = false; !placed; ++seed) {
    if (seed == 100000) {
      std::cerr << "asset_packer: found no perfect hash for " << files.size() << " files\n";
      return 1;
    }
    table.assign(slots, 0);
    placed = true;
    for (std::size_t i = 0; i < files.size() && placed; ++i) {
      auto& slot = table[pelmora::asset_key_hash(files[i].first, seed) & (slots - 1)];
      placed = slot == 0;
      slot = static_cast<std::uint32_t>(i + 1);
    }
    if (placed) break;
  }

  std::ostringstream o;
  o << fingerprint.str() << "// Generated by asset_packer from " << input.generic_string() << "; do not edit.\n"
    << "#include \"core/asset_store.hpp\"\n\nnamespace " << space << " {\nnamespace {\n";
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string bytes = read_file(files[i].second);
    if (files[i].first == "/index.html") hashes = inline_script_hashes(bytes);
    std::string packed = compress(bytes);
    o << "alignas(8) constexpr unsigned char kData" << i << "[] = {";
    for (std::size_t j = 0; j < packed.size(); ++j) {
      if (j % 32 == 0) o << "\n";
      o << static_cast<unsigned>(static_cast<unsigned char>(packed[j])) << ',';
    }
    o << "};\n";
  }
  o << "constexpr AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    o << "  {" << cpp_string(files[i].first) << ", kData" << i << ", sizeof kData" << i << "},\n";
  o << "};\nconstexpr std::uint32_t kSlots[] = {";
  for (auto slot : table) o << slot << ',';
  o << "};\n";
  if (hashes.empty()) {
    o << "constexpr std::span<const std::string_view> kHashes{};\n";
  } else {
    o << "constexpr std::string_view kHashes[] = {";
    for (const auto& hash : hashes) o << cpp_string(hash) << ',';
    o << "};\n";
  }
  o << "}  // namespace\n\nconst AssetTable& " << function << "() {\n"
    << "  static const AssetTable table{kEntries, kSlots, " << seed << "ull, kHashes};\n  return table;\n}\n\n"
    << "}  // namespace " << space << "\n";

  const std::string text = o.str();
  if (fs::exists(argv[2]) && read_file(argv[2]) == text) return 0;
  fs::create_directories(fs::path(argv[2]).parent_path());
  std::ofstream(argv[2], std::ios::binary) << text;
  return 0;
}
