// Runtime of the system's isolated script world in a document: numbered handles to the
// document's objects and late-bound access to them by member name. It lives in the
// world's own global object, which page scripts cannot reach, and it uses only the world's
// own prototypes, which page scripts cannot change. A new document gets a new runtime with
// a new key, so handles to the objects of a document that is gone cannot reach another.
const zelvo = globalThis.__zelvoRuntime ??= (() => {
  const key = Array.from(crypto.getRandomValues(new Uint32Array(4)), n => n.toString(16)).join('');
  const objects = new Map();
  let next = 1;
  // The program's channel for long texts, when its web process extension is there: the
  // text goes as bytes and the answer names the message that carries them.
  const sendText = typeof globalThis.__zelvoSendText === 'function' ? globalThis.__zelvoSendText : null;
  const longText = 65536;
  // A lone surrogate becomes U+FFFD, as the channel for long texts does too: the program
  // would otherwise lose everything after the first one.
  const toWellFormed = String.prototype.toWellFormed;
  const wellFormed = s => toWellFormed.call(s);

  const isObject = v => (v !== null && (typeof v === 'object' || typeof v === 'function')) ||
                        v instanceof HTMLAllCollection;
  const isElement = v => typeof v === 'object' && v !== null && v.nodeType === Node.ELEMENT_NODE &&
                         typeof v.querySelectorAll === 'function';
  const isFormControl = v => v instanceof HTMLInputElement || v instanceof HTMLTextAreaElement ||
                             v instanceof HTMLSelectElement;

  function wrap(v) {
    if (v === undefined) return { t: 'empty' };
    if (v === null) return { t: 'null' };
    if (isObject(v)) {
      const id = next++;
      objects.set(id, v);
      return { t: 'obj', id, key };
    }
    switch (typeof v) {
      case 'boolean': return { t: 'bool', v };
      case 'number':
        return Number.isInteger(v) && v >= -2147483648 && v <= 2147483647 ? { t: 'int', v } : { t: 'num', v };
      case 'string':
        if (sendText !== null && v.length >= longText) {
          try {
            return { t: 'bytes', v: sendText(v) };
          } catch (e) {
            // The text then goes the usual way.
          }
        }
        return { t: 'str', v: wellFormed(v) };
      default: return { t: 'str', v: wellFormed(String(v)) };
    }
  }

  // The object's own member of that name, or else the first one whose name differs only
  // in case, nearest first along the prototype chain.
  function resolve(obj, name) {
    if (name in obj) return name;
    const lower = name.toLowerCase();
    for (let o = obj; o !== null && o !== undefined; o = Object.getPrototypeOf(o))
      for (const k of Object.getOwnPropertyNames(o))
        if (k.toLowerCase() === lower) return k;
    return null;
  }

  function invoke(id, handleKey, name, kind, arg) {
    if (handleKey !== key || !objects.has(id)) return { t: 'gone' };
    const obj = objects.get(id);
    const member = resolve(obj, name);
    try {
      if (member === null) {
        // Elements answer to "All": every element they contain, in document order.
        if (kind === 'get' && name.toLowerCase() === 'all' && isElement(obj))
          return wrap(obj.querySelectorAll('*'));
        return { t: 'unknown' };
      }
      if (kind === 'get') return wrap(obj[member]);
      if (kind === 'call') {
        const f = obj[member];
        if (typeof f !== 'function') return { t: 'notmethod' };
        return wrap(f.call(obj, arg));
      }
      const value = typeof arg === 'object' && arg !== null
        ? Array.from({ length: arg.n }, (_, i) => arg[i]).join('\0') : arg;
      obj[member] = value;
      if (member === 'value' && isFormControl(obj)) {
        // As a person typing would, so that scripts of the page see the new value.
        obj.dispatchEvent(new Event('input', { bubbles: true }));
        obj.dispatchEvent(new Event('change', { bubbles: true }));
      }
      return { t: 'empty' };
    } catch (e) {
      return { t: 'error', v: wellFormed(String(e && e.message !== undefined ? e.message : e)) };
    }
  }

  return {
    run(op, id, handleKey, name, kind, arg) {
      switch (op) {
        case 'document': return wrap(document);
        case 'release': if (handleKey === key) objects.delete(id); return { t: 'empty' };
        default: return invoke(id, handleKey, name, kind, arg);
      }
    },
  };
})();
