#pragma once

// The scenario that a test writes for the stand-in: the pages it knows, by address, and
// what each does once loaded. A UTF-8 text file named by ZELVO_STANDIN_SCENARIO, one
// directive a line; "page ADDRESS" starts a page and the lines after it describe it:
//
//   page ADDRESS              a page, by the exact address that a navigation names
//   title TEXT                its title (TitleChange, the caption of a window)
//   form N                    its first form holds N elements (none without this line)
//   text TEXT                 its body's text; \r \n \t \\ and \uXXXX are escapes
//   frame ADDRESS             a frame of the page, loaded (and completed) before it; when
//                             the page at ADDRESS has an error line, the frame's load
//                             fails that way and the frame shows the error page
//   error STATUS [ERRORPAGE]  the load fails with STATUS, an HTTP status or an HRESULT
//                             (NavigateError); the control then shows its error page at
//                             ERRORPAGE, by default res://ieframe.dll/http_STATUS.htm#ADDRESS
//                             or, for other failures, res://ieframe.dll/dnserrordiagoff.htm#ADDRESS
//   substitute ADDRESS        with "error": the server answers the failure with a page of
//                             its own at ADDRESS, to which the control goes on whatever the
//                             host answers NavigateError's Cancel with
//   holds                     its load never ends (a server that keeps the answer back)
//   download                  the address is a file that the control downloads: its
//                             progress goes to its end (-1) and no document follows
//   active-document           the page is no HTML document (XML, PDF) but an active
//                             document of another kind: the optical zoom is off on it, and
//                             the HTML page after it is drawn by a new HTML document
//                             object, at 100 % until its host sets the zoom again
//   popup ADDRESS [WHEN]      the page opens ADDRESS in a new window (NewWindow3)
//   popup2 ADDRESS [WHEN]     the same through NewWindow2, as older controls do
//   popup-2-then-3 ADDRESS [WHEN]
//   popup-3-then-2 ADDRESS [WHEN]
//                             the same request raised as both events, one after the other,
//                             with the same ppDisp and Cancel: what the first event's
//                             answer left there is what the second one sees
//   closes [WHEN]             the page closes its window (window.close: WindowClosing)
//   script-error [WHEN]       a script of the page fails
//   next ADDRESS [WHEN]       the user goes on to ADDRESS
//   submit ADDRESS [WHEN]     the user sends the page's form to ADDRESS by POST (fixed
//                             fields of an order, as BeforeNavigate2's PostData and Headers)
//   alert TEXT                a script of the page calls alert(TEXT) from a timer of the
//                             page, once it has loaded: the host's IDocHostShowUI::ShowMessage
//                             first, otherwise a modal box owned by the top-level window,
//                             shown inside the script's call, whatever EnableModeless
//                             said (which holds modeless windows only)
//   confirm TEXT              the same with confirm(TEXT) (OK and Cancel)
//   modal-dialog TEXT         a script of the page calls showModalDialog from a timer of
//                             the page: the control's own HTML dialog (class
//                             "Internet Explorer_TridentDlgFrame", no system dialog) owned
//                             by the top-level window, which it disables, with a message
//                             loop of the control's own inside the script's call until the
//                             dialog is closed
//   menu-refresh [WHEN]       the user opens the page's context menu (the host's
//                             IDocHostUIHandler::ShowContextMenu first, with the page's
//                             command target); on the control's own menu (the host's
//                             answer not S_OK) the user chooses its refresh ("Actualiser"),
//                             a host's menu stays up for the test to choose from
//   context-menu [WHEN] [FRAME]
//                             the same over the frame at FRAME (the page without it): the
//                             host gets that document's command target; nothing is chosen
//                             on either menu
//   changes-folder PATH       once the page has loaded, the process's current folder is
//                             left at PATH (the rest of the line), as a file dialog of the
//                             control (a file input's, "Enregistrer sous") leaves it; no
//                             dialog is shown
//   unload-popup ADDRESS      the page's onunload asks for ADDRESS in a new window when
//                             the control is closed (IOleObject::Close); without a host
//                             listening, the system's browser opens it
//
// WHEN is "load" (once the page has completed), "fill" (once two elements of its form have
// been written), "request" (when a test posts the registered message "ZelvoStandinRequest"
// to the control's window), "timer" (a timer of the page, a moment after its load, from
// the message loop) or "click" (the user's click in the page, inside its WM_LBUTTONDOWN). "next" and "submit" default to "fill", "alert", "confirm" and "modal-dialog" are always "timer",
// the others default to "load". Each action happens once. A page listed again under the same address answers the
// later loads of that address, in turn (the last one answers every load after it). An
// address that no page names fails as a server that does not answer.

#include <string>
#include <vector>

enum class When { Load, Fill, Request, Timer, Click, Unload };

struct Action {
    enum Kind { Popup, Popup2, Popup2Then3, Popup3Then2, Closes, ScriptError, Next, Submit, Alert, Confirm, HtmlDialog, MenuRefresh, ContextMenu, ChangesFolder } kind;
    std::wstring address; // or the text of an alert, the folder of a dialog
    When when = When::Load;
};

struct PageScript {
    std::wstring address;
    std::wstring title;
    int formElements = -1;
    std::u8string text;
    std::vector<std::wstring> frames;
    bool fails = false;
    bool holds = false;
    bool download = false;
    bool activeDocument = false;
    long errorStatus = 0;
    std::wstring errorPage;
    std::wstring substitute;
    std::vector<Action> actions;
};

struct Scenario {
    std::vector<PageScript> pages;
    bool loaded = false;
    // The page that answers the `load`-th load of `address` (counted from 0), or null.
    const PageScript* Find(const std::wstring& address, int load = 0) const;
};

// The scenario of this process, read once.
const Scenario& TheScenario();
