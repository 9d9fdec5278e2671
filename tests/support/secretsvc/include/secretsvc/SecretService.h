#pragma once
// A real Secret Service for tests, private to the test process.
//
// Start() runs dbus-daemon with a session bus of its own and gnome-keyring-daemon's
// secrets component on it, its keyring unlocked, with HOME in a temporary folder, and
// points DBUS_SESSION_BUS_ADDRESS of this process at that bus. Both daemons live until
// the test process ends (they get a parent-death signal): the D-Bus client libraries
// keep their session connection for the whole process, so the bus must outlive them.
// Start() must run before anything in the process connects to a session bus.
//
// UseNoBus() instead points the process at a bus address where nothing listens, for
// tests of a desktop without a Secret Service.
#include <string>

namespace qztest {

class SecretService {
public:
    // True once the secrets service owns its name on the private bus. Later calls return
    // the first call's result.
    static bool Start();
    static void UseNoBus();
    // The temporary HOME of the keyring daemon ("" before Start).
    static std::string Home();
};

}  // namespace qztest
