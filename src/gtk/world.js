// The page runtime carried over WebKitGTK, one per document in the system's isolated world.
// Calls come from the program as a JavaScript function call whose arguments are a GVariant:
// a text with NUL characters arrives as its pieces between them ({n, 0, 1, ...}), since a
// GVariant string holds no NUL. Long texts go back as bytes through the web process
// extension's channel when it is there; the answer names the message that carries them.
const zelvo = globalThis.__zelvoRuntime ??= (() => {
  const sendText = typeof globalThis.__zelvoSendText === 'function' ? globalThis.__zelvoSendText : null;
  const longText = 65536;
  return zelvoPageRuntime({
    longText: s => (sendText !== null && s.length >= longText ? sendText(s) : null),
    value: arg => (typeof arg === 'object' && arg !== null
      ? Array.from({ length: arg.n }, (_, i) => arg[i]).join('\0') : arg),
  });
})();
