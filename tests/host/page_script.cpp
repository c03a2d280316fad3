/*
 * Builds the script that stands in for the page's native interface. Requests go to the host's
 * bridge over fetch, and events come back on a server-sent event stream. The script text is fixed
 * except for two marks, which page_script fills with the page's token and document number.
 */
#include "page_script.hpp"

namespace pelmora::test_host {
namespace {

// The script's invoke and invokeBatch resolve with the answer's ok field, or reject with its error
// field when one is present. Listeners live only in the page: listen hands out increasing ids
// starting at 1, and unlisten drops an entry by id whatever the event. __dispatch calls every
// listener whose event matches. Each handler runs inside its own try, so a handler that throws is
// logged and the others still run.
constexpr const char* kScript = R"JS(
(function () {
  var token = '@TOKEN@'
  var label = 'main'
  var listeners = new Map()
  var nextId = 1
  function post(path, body) {
    return fetch(path, {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        'X-Pelmora-Token': token,
        'X-Pelmora-Window': label,
        'X-Pelmora-Page': '@DOCUMENT@',
      },
      body: JSON.stringify(body),
    }).then(function (answer) { return answer.json() })
  }
  var api = {
    label: label,
    connected: false,
    invoke: function (cmd, args) {
      return post('/__bridge/invoke', { cmd: cmd, args: args || {} }).then(function (answer) {
        if ('error' in answer) throw answer.error
        return answer.ok
      })
    },
    invokeBatch: function (requests) {
      var batch = Array.prototype.map.call(requests, function (request) {
        return { cmd: request.cmd, args: request.args || {} }
      })
      return post('/__bridge/invoke-batch', { batch: batch }).then(function (answer) {
        if ('error' in answer) throw answer.error
        return answer.ok
      })
    },
    listen: function (event, handler) {
      var id = nextId++
      listeners.set(id, { event: event, handler: handler })
      return Promise.resolve(id)
    },
    unlisten: function (event, id) { listeners.delete(id); return Promise.resolve() },
    emit: function (event, payload) {
      return post('/__bridge/emit', { event: event, payload: payload === undefined ? null : payload }).then(function (answer) {
        if ('error' in answer) throw answer.error
      })
    },
    __dispatch: function (event, payload) {
      Array.from(listeners.entries()).forEach(function (pair) {
        var id = pair[0], entry = pair[1]
        if (entry.event !== event) return
        try { entry.handler({ event: event, id: id, payload: payload }) } catch (failure) { console.error(failure) }
      })
    },
    __listening: function (event) {
      return Array.from(listeners.values()).some(function (entry) { return entry.event === event })
    },
  }
  api.convertFileSrc = function (path) { return 'asset://localhost/' + encodeURIComponent(path) }
  window.__PELMORA__ = api
  // Every outside address of the page points at this host; a test may name
  // single ones itself before the page loads.
  window.__PELMORA_ENDPOINTS__ = Object.assign({ all: location.origin }, window.__PELMORA_ENDPOINTS__ || {})
  var source = new EventSource('/__bridge/events?token=' + encodeURIComponent(token))
  source.onopen = function () { api.connected = true }
  source.onmessage = function (message) {
    var event = JSON.parse(message.data)
    api.__dispatch(event.event, event.payload)
  }
})();
)JS";

}  // namespace

std::string page_script(const std::string& token, std::uint64_t document) {
  std::string script = kScript;
  // Replaces only the first occurrence of a mark; each mark appears once in kScript. For example,
  // document 3 gives the header value '3'.
  auto put = [&script](const std::string& mark, const std::string& value) {
    script.replace(script.find(mark), mark.size(), value);
  };
  put("@TOKEN@", token);
  put("@DOCUMENT@", std::to_string(document));
  return script;
}

}  // namespace pelmora::test_host
