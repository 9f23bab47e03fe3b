#include "ScriptedDocument.h"

#include "ScriptedObjects.h"

native::ObjectPtr MakeScriptedDocument(std::shared_ptr<ScriptedPage> page)
{
    IDispatch* document = NewScriptedDocument(std::move(page));
    auto object = std::make_shared<native::Object>(document);
    document->Release();
    return object;
}
