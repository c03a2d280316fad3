/*
 * Serves canned HTTP answers, one per address, kept in insertion order and parsed from JSON
 * fixtures. `set` replaces or appends an answer and clears its release mark, so a re-set held
 * fixture holds again. `respond` looks the answer up through `find` (path with query first, then
 * path alone), sleeps for its delay, and waits on the condition variable until a held answer is
 * released. It then adds a JSON content type when the fixture names none.
 */
#include "fake_service.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/base64.hpp"

namespace pelmora::test_host {

FakeService::Answer FakeService::parse(const Json& fixture) {
  Answer answer;
  // Missing keys fall back to defaults. Non-string header values and a non-string body are sent as
  // their JSON text, e.g. "body": {"a":1} becomes the text {"a":1}.
  answer.status = fixture.value("status", 200);
  if (auto it = fixture.find("headers"); it != fixture.end() && it->is_object())
    for (const auto& [name, value] : it->items())
      answer.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
  if (auto it = fixture.find("body"); it != fixture.end())
    answer.body = it->is_string() ? it->get<std::string>() : it->dump();
  // Bytes that JSON text cannot carry (an archive).
  if (auto it = fixture.find("bodyBase64"); it != fixture.end() && it->is_string())
    if (auto bytes = decode_base64_lenient(it->get<std::string>())) answer.body = std::move(*bytes);
  answer.delay_ms = fixture.value("delayMs", 0);
  answer.held = fixture.value("held", false);
  return answer;
}

Status FakeService::load_from(const std::filesystem::path& place) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  // If the folder cannot be listed, the iterator is empty, so nothing is loaded and the call still
  // succeeds. If the check itself fails, the path is read as a single file.
  if (fs::is_directory(place, ec)) {
    for (const auto& entry : fs::directory_iterator(place, ec))
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(place);
  }
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Json fixtures = Json::parse(text.str(), nullptr, false);
    // Parsing does not throw. Files before a bad one stay loaded.
    if (!in || fixtures.is_discarded() || !fixtures.is_object()) return fail(fmt::format("bad fixture file {}", file.string()));
    load(fixtures);
  }
  return {};
}

void FakeService::load(const Json& fixtures) {
  if (!fixtures.is_object()) return;
  for (const auto& [path, fixture] : fixtures.items()) set(path, fixture);
}

void FakeService::set(const std::string& path, const Json& fixture) {
  Answer answer = parse(fixture);
  answer.address = path;
  std::lock_guard<std::mutex> held(mutex_);
  released_.erase(path);
  // Linear search: a replaced address keeps its place.
  for (auto& [known, existing] : answers_)
    if (known == path) {
      existing = std::move(answer);
      return;
    }
  answers_.emplace_back(path, std::move(answer));
}

void FakeService::release(const std::string& address) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    released_.insert(address);
  }
  released_changed_.notify_all();
}

std::optional<FakeService::Answer> FakeService::find(const std::string& path, const std::string& query) const {
  std::lock_guard<std::mutex> held(mutex_);
  auto lookup = [&](const std::string& address) -> std::optional<Answer> {
    for (const auto& [known, answer] : answers_)
      if (known == address) return answer;
    return std::nullopt;
  };
  // The query is raw request text, so it must match the fixture key exactly. For example,
  // "/commonQuery/get" with "key=help_info" tries "/commonQuery/get?key=help_info" first, then
  // "/commonQuery/get".
  if (!query.empty())
    if (auto answer = lookup(path + "?" + query)) return answer;
  return lookup(path);
}

HttpResponse FakeService::respond(const HttpRequest& request) const {
  // `find` returns a copy, so the sleep and the wait below hold no lock over the stored answers.
  auto answer = find(request.path, request.query);
  if (!answer) return {404, {{"Content-Type", "text/plain"}}, "no fixture for " + request.path};
  if (answer->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer->delay_ms));
  if (answer->held) {
    // Bounded, so that a test which never releases it leaves no thread
    // behind for long.
    std::unique_lock<std::mutex> held(mutex_);
    // The predicate is checked against the fixture's own address, so a release of "path?query"
    // frees only that fixture. After five minutes the answer is sent anyway.
    released_changed_.wait_for(held, std::chrono::minutes(5), [&] { return released_.contains(answer->address); });
  }
  HttpResponse response{answer->status, answer->headers, answer->body};
  bool typed = false;
  for (const auto& [name, value] : response.headers)
    if (name == "Content-Type" || name == "content-type") typed = true;
  if (!typed) response.headers.emplace_back("Content-Type", "application/json");
  return response;
}

}  // namespace pelmora::test_host
