#pragma once

// The stand-in's blank document (about:blank), into which a host writes a page of its own,
// as the real control's documents take one: IPersistStreamInit::InitNew, then Load with the
// page's HTML. The stand-in reads what a person would see of it (its title, its blocks of
// text, the live region whose id is "zelvo-etat", its buttons and the addresses that their
// forms send) and runs none of its scripts. The host then reaches the page as a document's
// members: getElementById(ID).innerText (written), getElementsByTagName("button").item(i)
// .focus(), body.innerText (read). Each is recorded:
//   written-page   {title, text: its blocks, one a line, status, buttons: the forms'
//                  addresses, labels, script, bom}
//   status-text    {text}: the live region's text written
//   button-focus   {index, label}
//   blank-resolve  {name, locale}: each member name that the host asks the document for
//   blank-body-read: the page's text read (what an export would take)
// Unknown members answer DISP_E_UNKNOWNNAME, as a document's do.

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct WrittenPage {
    bool written = false;
    std::wstring title;
    std::vector<std::wstring> blocks; // the text of each heading and paragraph, in order
    int statusBlock = -1;             // the block of the live region, or -1
    int buttonsBlock = -1;            // the block that holds the buttons, or -1
    struct Button {
        std::wstring action; // the address that its form sends (a GET form: ADDRESS?)
        std::wstring label;
    };
    std::vector<Button> buttons;
    int focused = -1; // the button that has the focus, or -1 (autofocus is not honoured)
};

// A new blank document with one reference, which the caller owns. `changed` is told when
// what the page shows has changed (to draw it again).
IDispatch* NewBlankDocument(std::shared_ptr<WrittenPage> page, int browser, std::function<void()> changed);

// Reads a page's HTML (UTF-8, a byte order mark allowed) into `page`.
void ReadWrittenPage(const std::string& html, WrittenPage& page);
