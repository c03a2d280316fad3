// In the bridge's isolated world: forwards the page's request events to the
// native message handler. The shell fills in the handler's and the request
// event's names, as JSON literals.
(function () {
  const handler = window.webkit.messageHandlers[$HANDLER];
  document.addEventListener($REQUEST_EVENT, function (e) {
    if (typeof e.detail === 'string') handler.postMessage(e.detail);
  }, true);
})();
