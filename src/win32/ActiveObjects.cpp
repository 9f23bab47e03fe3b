#include "ActiveObjects.h"

#include <algorithm>
#include <vector>

namespace native {

namespace {

struct ActiveEntry {
    HWND frame;
    IOleInPlaceActiveObject* object;
};

std::vector<ActiveEntry>& ActiveObjects()
{
    static std::vector<ActiveEntry> objects;
    return objects;
}

} // namespace

void SetActiveObject(HWND frame, IOleInPlaceActiveObject* object)
{
    auto& objects = ActiveObjects();
    if (object)
        object->AddRef();
    IOleInPlaceActiveObject* previous = nullptr;
    const auto found =
        std::find_if(objects.begin(), objects.end(), [frame](const ActiveEntry& e) { return e.frame == frame; });
    if (found != objects.end()) {
        previous = found->object;
        if (object)
            found->object = object;
        else
            objects.erase(found);
    } else if (object) {
        objects.push_back({frame, object});
    }
    // Released last: the object may call back into its frame as it goes.
    if (previous)
        previous->Release();
}

IOleInPlaceActiveObject* ActiveObjectOf(HWND frame)
{
    for (const ActiveEntry& entry : ActiveObjects()) {
        if (entry.frame == frame)
            return entry.object;
    }
    return nullptr;
}

bool OfferToActiveObject(MSG& message)
{
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || !message.hwnd)
        return false;
    IOleInPlaceActiveObject* object = nullptr;
    for (const ActiveEntry& entry : ActiveObjects()) {
        if (message.hwnd == entry.frame || IsChild(entry.frame, message.hwnd)) {
            object = entry.object;
            break;
        }
    }
    if (!object)
        return false;
    // The object may be replaced while it handles the key; it stays alive meanwhile.
    object->AddRef();
    const HRESULT status = object->TranslateAccelerator(&message);
    object->Release();
    return status == S_OK;
}

} // namespace native
