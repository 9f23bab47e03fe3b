// Tells the program, from the system's isolated world, what form the top frame's document
// sends: its address, method, encoding and entries, as the engine builds them (after the
// page's own handlers have had their say), so that the program can send the same form again
// when the user asks for it after the sending failed. A form that cannot be sent again as it
// was (a chosen file, an entry without a name) is told as nothing, and so is a form sent
// in a frame: the program then keeps no form. A form sent with GET is not told of.
(() => {
  const report = form => window.webkit.messageHandlers.zelvoFormSent.postMessage(form);
  if (window !== window.top) {
    window.addEventListener('formdata', () => report(null));
    return;
  }
  // The form's own members, which its controls' names cannot hide ("action", "method").
  const member = name => {
    const get = Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, name).get;
    return form => get.call(form);
  };
  const formOf = { action: member('action'), method: member('method'), enctype: member('enctype'),
                   acceptCharset: member('acceptCharset') };
  let submitted = null;
  window.addEventListener('submit', e => { submitted = { form: e.target, by: e.submitter }; }, true);
  window.addEventListener('formdata', e => {
    const form = e.target;
    const by = submitted !== null && submitted.form === form ? submitted.by : null;
    submitted = null;
    // A button's own address, method or encoding comes before the form's.
    const of = (attribute, member, own) => (by && by.hasAttribute(attribute) ? by[member] : formOf[own](form));
    const method = of('formmethod', 'formMethod', 'method');
    // A form sent with GET is a plain load, tried again as any other; so are the buttons of
    // the program's own page.
    if (method !== 'post') return;
    const fields = [];
    for (const [name, value] of e.formData.entries()) {
      const file = typeof value !== 'string';
      if (name === '' || (file && (value.name !== '' || value.size !== 0))) {
        report(null);
        return;
      }
      fields.push(name, file ? '' : value, file ? 'file' : 'text');
    }
    report({
      action: of('formaction', 'formAction', 'action'),
      enctype: of('formenctype', 'formEnctype', 'enctype'),
      // The labels the form asks for, then the document's own, which the engine falls
      // back on when it knows none of them.
      charset: (formOf.acceptCharset(form) + ' ' + document.characterSet).trim(),
      fields,
    });
  });
})();
