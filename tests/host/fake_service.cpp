#include "fake_service.hpp"

namespace pelmora::test_host {

FakeService::Answer FakeService::parse(const Json& fixture) {
  Answer answer;
  answer.status = fixture.value("status", 200);
  if (auto it = fixture.find("headers"); it != fixture.end() && it->is_object())
    for (const auto& [name, value] : it->items())
      answer.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
  if (auto it = fixture.find("body"); it != fixture.end())
    answer.body = it->is_string() ? it->get<std::string>() : it->dump();
  return answer;
}

void FakeService::load(const Json& fixtures) {
  if (!fixtures.is_object()) return;
  for (const auto& [path, fixture] : fixtures.items()) set(path, fixture);
}

void FakeService::set(const std::string& path, const Json& fixture) {
  Answer answer = parse(fixture);
  std::lock_guard<std::mutex> held(mutex_);
  for (auto& [known, existing] : answers_)
    if (known == path) {
      existing = std::move(answer);
      return;
    }
  answers_.emplace_back(path, std::move(answer));
}

std::optional<FakeService::Answer> FakeService::find(const std::string& path) const {
  std::lock_guard<std::mutex> held(mutex_);
  for (const auto& [known, answer] : answers_)
    if (known == path) return answer;
  return std::nullopt;
}

HttpResponse FakeService::respond(const HttpRequest& request) const {
  auto answer = find(request.path);
  if (!answer) return {404, {{"Content-Type", "text/plain"}}, "no fixture for " + request.path};
  HttpResponse response{answer->status, answer->headers, answer->body};
  bool typed = false;
  for (const auto& [name, value] : response.headers)
    if (name == "Content-Type" || name == "content-type") typed = true;
  if (!typed) response.headers.emplace_back("Content-Type", "application/json");
  return response;
}

}  // namespace pelmora::test_host
