// Tells the program, from the system's isolated world, that this frame's document has
// finished loading. A frame's load event fires before that of the page holding it.
(() => {
  const report = () => window.webkit.messageHandlers.zelvoDocumentComplete.postMessage(String(document.URL));
  if (document.readyState === 'complete') report();
  else window.addEventListener('load', report, { once: true });
})();
