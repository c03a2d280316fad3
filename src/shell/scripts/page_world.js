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
  // Listeners by id, and the ids of each event's listeners: an event looks
  // only at its own (a flood brings thousands a second).
  const listeners = new Map();
  const byEvent = new Map();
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
  // A slice of a batch runs for at least SLICE_MS and at most
  // MAX_SLICE_MS: twice as long as the page's other work took between the
  // last slices (drawing, input, collection), so that the events get some
  // two thirds of a busy page's time and input still waits no longer than
  // a slice and a frame.
  const SLICE_MS = 8;
  const MAX_SLICE_MS = 24;
  let sliceMs = SLICE_MS;
  // A task of its own at once: a message from the window to itself, which
  // neither the timers' clamping nor a hidden window's throttling holds
  // back (a MessageChannel would do the same, but its messages go through
  // another process of the web engine). The page never sees these messages;
  // their mark is known to this script alone.
  const yieldMark = 'pelmora-yield-' + Math.random().toString(36).slice(2);
  const waiting = [];
  window.addEventListener('message', function (e) {
    if (e.data !== yieldMark) return;
    e.stopImmediatePropagation();
    if (waiting.length > 0) waiting.shift()();
  }, true);
  function yieldThen(work) {
    waiting.push(work);
    window.postMessage(yieldMark, '*');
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
        const name = String(event);
        listeners.set(id, { event: name, handler: handler });
        if (!byEvent.has(name)) byEvent.set(name, []);
        byEvent.get(name).push(id);
        return id;
      });
    },
    unlisten: function (event, id) {
      const entry = listeners.get(id);
      if (entry) {
        const ids = byEvent.get(entry.event).filter(function (other) { return other !== id; });
        if (ids.length > 0) byEvent.set(entry.event, ids); else byEvent.delete(entry.event);
      }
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
      const ids = byEvent.get(event);
      if (!ids) return;
      for (const id of ids) {
        const entry = listeners.get(id);
        if (!entry) continue;
        try { entry.handler({ event: event, id: id, payload: payload }); } catch (e) { console.error(e); }
      }
    },
    // Events arrive in batches, one script call per frame; each still
    // reaches its listeners on its own, in order. A batch is run in slices
    // (see SLICE_MS), each a task of its own, so that input, drawing and
    // the answers to requests get their turn between them; the promise
    // resolves once the last event was dispatched, and the shell sends the
    // next batch only then.
    __dispatchBatch: function (events) {
      return new Promise(function (resolve) {
        let next = 0, yielded = 0;
        function slice() {
          const start = performance.now();
          if (yielded > 0) {
            const wanted = 2 * (start - yielded);
            sliceMs = Math.min(MAX_SLICE_MS, Math.max(SLICE_MS, (sliceMs + wanted) / 2));
          }
          const until = start + sliceMs;
          // A malformed entry is skipped: the batch must still end.
          do {
            try { api.__dispatch(events[next][0], events[next][1]); } catch (e) { console.error(e); }
          } while (++next < events.length && performance.now() < until);
          if (next < events.length) {
            yielded = performance.now();
            yieldThen(slice);
          } else resolve();
        }
        if (events.length === 0) resolve(); else slice();
      });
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
