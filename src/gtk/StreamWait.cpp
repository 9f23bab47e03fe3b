#include "StreamWait.h"

#include <algorithm>
#include <glib-unix.h>

#include "Files.h"

namespace {

// Each fires once: a message box that an event opens meanwhile runs a loop of its own, in
// which a descriptor that stays writable must not fire again and again.
gboolean Arrived(gint, GIOCondition, gpointer done)
{
    *static_cast<bool*>(done) = true;
    return G_SOURCE_REMOVE;
}

gboolean Elapsed(gpointer done)
{
    *static_cast<bool*>(done) = true;
    return G_SOURCE_REMOVE;
}

// Runs the main loop until `fd` (unless it is -1) may take more or `limit` has passed. The window repaints
// and answers the user meanwhile; a page that loads, or the window's activation, waits
// for the export's end, as during a read from the page. A window that the user closes goes
// at once, and the write still runs to its end.
void WaitRunningEvents(GtkEventQueue& queue, int fd, std::chrono::milliseconds limit)
{
    const EventQueue::Hold hold(queue);
    bool done = false;
    GSource* writable = fd >= 0 ? g_unix_fd_source_new(fd, GIOCondition(G_IO_OUT | G_IO_ERR | G_IO_HUP)) : nullptr;
    if (writable) {
        g_source_set_callback(writable, G_SOURCE_FUNC(&Arrived), &done, nullptr);
        g_source_attach(writable, nullptr);
    }
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::min<long long>(limit.count(), G_MAXUINT)));
    g_source_set_callback(timer, &Elapsed, &done, nullptr);
    g_source_attach(timer, nullptr);
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    if (writable) {
        g_source_destroy(writable);
        g_source_unref(writable);
    }
}

} // namespace

void InstallStreamWait(GtkEventQueue& queue)
{
    SetStreamWait([&queue](int fd, std::chrono::milliseconds limit) { WaitRunningEvents(queue, fd, limit); });
}

void RemoveStreamWait()
{
    SetStreamWait({});
}
