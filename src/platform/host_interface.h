#pragma once

// The contract between the host program and the application library it loads at run time.
// Kept to plain pointers and interfaces so that neither side links the other.

#include <exception>

class QMainWindow;

namespace corvanta {

class MethodMessenger;
class PlatformPluginRegistry;

constexpr int kHostInterfaceVersion = 4;

struct HostContext {
    int version = kHostInterfaceVersion;
    QMainWindow* mainWindow = nullptr; // owned by the host
    PlatformPluginRegistry* plugins = nullptr; // the native ports, filled before the entry runs
    MethodMessenger* messenger = nullptr; // the host's channels (file reveal)
    // Set by the application library: receives an exception that escaped an event handler.
    // Answers true when it has handled it; otherwise the host reports it on the console.
    // The event loop goes on either way.
    bool (*dispatchErrorHandler)(std::exception_ptr error) = nullptr;
    // Set by the host: the library calls it once, when the window holds the first page the user
    // is meant to see (the sign-in screen or the shell), or at once when start-up failed. The
    // host keeps its window hidden until then (or a short cap), so no placeholder frame is
    // painted first.
    void (*firstPageReady)(QMainWindow* window) = nullptr;
};

} // namespace corvanta

// The exported entry of the App library: builds the application into the host's window.
// Returns 0 on success.
extern "C" {
using CorvantaAppMainFn = int (*)(corvanta::HostContext*);
}
#define CORVANTA_APP_ENTRY_SYMBOL "corvanta_app_main"
