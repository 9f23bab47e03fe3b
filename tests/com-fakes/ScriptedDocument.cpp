#include "ScriptedDocument.h"

#include "Automation.h"
#include "ScriptedObjects.h"

PageObjectPtr MakeScriptedDocument(std::shared_ptr<ScriptedPage> page)
{
    IDispatch* document = NewScriptedDocument(std::move(page));
    PageObjectPtr object = native::PageObjectOf(document);
    document->Release(); // the page object holds its own reference
    return object;
}
