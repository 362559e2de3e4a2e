// Starts a program on the current X display and reports, as one line, the time from the
// start to the first top-level window being mapped (a managed one, not a pop-up) and the
// program's resident memory a settling time later; then ends it with SIGTERM. The program's
// own output is dropped.
//   startwatch <settle-ms> <program> [args...]
// Output: "<startup-ms> <rss-kB>"
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
long rssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startwatch <settle-ms> <program> [args...]\n");
        return 2;
    }
    const int settleMs = std::atoi(argv[1]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startwatch: no X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The program's own talk stays out of the report; only a failed start is told.
        const int err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
            close(devNull);
        }
        execvp(argv[2], argv + 2);
        if (err >= 0)
            dprintf(err, "startwatch: cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    double startupMs = -1;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (startupMs < 0) {
        if (poll(&pfd, 1, 30000) <= 0)
            break;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            // Pop-ups and tool tips bypass the window manager; a program's first window does
            // not (veredod's main window is a framed Qt::Tool window).
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(e);
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && !map->override_redirect &&
                startupMs < 0) {
                startupMs = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c))
            break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const long rss = rssKb(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    xcb_disconnect(c);
    std::printf("%.1f %ld\n", startupMs, rss);
    return startupMs < 0 ? 1 : 0;
}
