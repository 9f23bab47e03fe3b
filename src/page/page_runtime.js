// The late-bound page access that the system's page-load handler works through, in plain
// DOM and ECMAScript: numbered handles to a document's objects, access to their members by
// name without regard to case, "All" on elements, the events a person typing would cause
// when a field's value is set, whole numbers apart from the others, lone surrogates as
// U+FFFD. Nothing in it knows the engine: whatever carries calls and texts between the page
// and the program comes in as `transport`:
//   transport.longText(s): a short value that stands for the long text s on a channel of
//     the engine's own, or null (or a throw) for the usual way;
//   transport.value(arg): the text that a put argument stands for.
// It must run in a script world of the program's own, whose global object and prototypes
// page scripts cannot reach or change. Each call makes a runtime with a new key, so handles
// of one document cannot reach the objects of another.
function zelvoPageRuntime(transport) {
  const key = Array.from(crypto.getRandomValues(new Uint32Array(4)), n => n.toString(16)).join('');
  const objects = new Map();
  let next = 1;
  // A lone surrogate becomes U+FFFD: the program would otherwise lose everything after it.
  const toWellFormed = String.prototype.toWellFormed;
  const wellFormed = s => toWellFormed.call(s);

  const isObject = v => (v !== null && (typeof v === 'object' || typeof v === 'function')) ||
                        v instanceof HTMLAllCollection;
  const isElement = v => typeof v === 'object' && v !== null && v.nodeType === Node.ELEMENT_NODE &&
                         typeof v.querySelectorAll === 'function';
  const isFormControl = v => v instanceof HTMLInputElement || v instanceof HTMLTextAreaElement ||
                             v instanceof HTMLSelectElement;

  function longText(s) {
    try {
      return transport.longText(s);
    } catch (e) {
      return null; // the text then goes the usual way
    }
  }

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
      case 'string': {
        const carried = longText(v);
        return carried !== null && carried !== undefined ? { t: 'bytes', v: carried } : { t: 'str', v: wellFormed(v) };
      }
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
      obj[member] = transport.value(arg);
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
}
