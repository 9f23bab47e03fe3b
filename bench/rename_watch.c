/* For the benchmarks: waits until a file of the given name is renamed into the given
 * folder, then prints the moment it saw it (the system's real-time clock, in nanoseconds)
 * and ends. The moment is taken as the rename wakes it, so that it is not the coarse tick of
 * the file's own change time. It prints "ready" once it is watching. */

#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rename_watch FOLDER NAME\n");
        return 2;
    }
    int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, argv[1], IN_MOVED_TO) < 0) {
        perror("rename_watch");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    char events[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    for (;;) {
        ssize_t got = read(fd, events, sizeof events);
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        if (got <= 0) {
            perror("rename_watch");
            return 1;
        }
        for (char* at = events; at < events + got;) {
            const struct inotify_event* event = (const struct inotify_event*)at;
            if (event->len > 0 && strcmp(event->name, argv[2]) == 0) {
                printf("%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
                return 0;
            }
            at += sizeof *event + event->len;
        }
    }
}
