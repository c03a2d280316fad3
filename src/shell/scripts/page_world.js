// Defines window.__PELMORA__ in the page's world (top frame only): the
// page's side of the bridge (see BRIDGE.md). The shell fills in the window's
// label and the request event's name, as JSON literals.
(function () {
  'use strict';
  if (window.__PELMORA__) return;
  const label = $LABEL;
  const requestEvent = $REQUEST_EVENT;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  function send(cmd, args) {
    return post(function (id) { return { id: id, cmd: String(cmd), args: args === undefined ? {} : args }; });
  }
  function post(message) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      let text;
      try {
        text = JSON.stringify(message(id));
      } catch (e) {
        pending.delete(id);
        reject(String(e));
        return;
      }
      document.dispatchEvent(new CustomEvent(requestEvent, { detail: text }));
    });
  }
  const api = {
    label: label,
    invoke: function (cmd, args) { return send(cmd, args); },
    // Many requests in one message, answered together: resolves to one
    // [ok, value] pair per request, in order.
    invokeBatch: function (requests) {
      return post(function (id) {
        return {
          id: id,
          batch: Array.prototype.map.call(requests, function (request) {
            return { cmd: String(request.cmd), args: request.args === undefined ? {} : request.args };
          }),
        };
      });
    },
    listen: function (event, handler) {
      return send('plugin:event|listen', { event: event }).then(function (id) {
        listeners.set(id, { event: String(event), handler: handler });
        return id;
      });
    },
    unlisten: function (event, id) {
      listeners.delete(id);
      return send('plugin:event|unlisten', { event: event, eventId: id });
    },
    emit: function (event, payload) {
      return send('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
    },
    emitTo: function (target, event, payload) {
      return send('plugin:event|emit_to', { target: target, event: event, payload: payload === undefined ? null : payload });
    },
    convertFileSrc: function (path) { return 'asset://localhost/' + encodeURIComponent(path); },
    __resolve: function (id, ok, value) {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      if (ok) entry.resolve(value); else entry.reject(typeof value === 'string' ? value : JSON.stringify(value));
    },
    __dispatch: function (event, payload) {
      listeners.forEach(function (entry, id) {
        if (entry.event !== event) return;
        try { entry.handler({ event: event, id: id, payload: payload }); } catch (e) { console.error(e); }
      });
    },
    // Events arrive in batches, one script call per frame; each still
    // reaches its listeners on its own, in order.
    __dispatchBatch: function (events) {
      for (let i = 0; i < events.length; i++) api.__dispatch(events[i][0], events[i][1]);
    },
    // Downloads that the page starts are saved by the shell, which reports
    // each one as "download://finished" or "download://failed".
    savesDownloads: true,
  };
  Object.defineProperty(window, '__PELMORA__', { value: Object.freeze(api), writable: false, configurable: false });

  // Drag regions: a primary press moves the window, a double click toggles
  // maximise. Controls inside a region keep their own clicks.
  function inDragRegion(target) {
    for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
      if (el.matches('button, a, input, textarea, select, [role="button"], [data-pelmora-no-drag]')) return false;
      if (el.hasAttribute('data-pelmora-drag-region')) return true;
    }
    return false;
  }
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    if (e.detail === 2) send('plugin:window|internal_toggle_maximize', {}).catch(function () {});
    else send('plugin:window|start_dragging', {}).catch(function () {});
  });
})();
