// Idle time and network adapters of the IM core.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdlib>

#include "talkhub/ImSession.h"

namespace talkhub {

namespace {

// The application's last input, seen by an event filter on the application object.
class AppInputClock : public QObject, public IIdleClock {
public:
    // Idle time counts from creation until the first input arrives.
    explicit AppInputClock(ISteadyClock& clock) : m_clock(clock), m_last(clock.NowMs()) {
        // A filter on the application object sees the events of the application's widgets. Without
        // an application the clock stays at its start value.
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    uint64_t LastInputMs() override { return m_last; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            m_last = m_clock.NowMs();
            break;
        default:
            break;
        }
        // The event is only observed; the base class result lets it go on to its receiver.
        return QObject::eventFilter(watched, e);
    }

private:
    ISteadyClock& m_clock;
    // Atomic, so that LastInputMs can be read from another thread.
    std::atomic<uint64_t> m_last;
};

bool IsLoopbackAddress(const std::string& address) {
    if (address == "localhost") return true;
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

class IfAddrsNetwork : public INetworkState {
public:
    // Tells whether an IPv4 adapter that is up and running carries the address. An empty address
    // accepts the first such adapter that is not loopback, and a loopback address accepts any
    // running one.
    bool AdapterUp(const std::string& address) override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return false;
        const bool loopback = IsLoopbackAddress(address);
        bool found = false;
        for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
            // Entries may come without an address, so the pointer is tested before its family is
            // read.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
            const unsigned flags = i->ifa_flags;
            if (!(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
            if ((flags & IFF_LOOPBACK) && !loopback) continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            found = address.empty() || loopback || address == text;
        }
        // getifaddrs allocated the list; the loop ends by its condition and not by a return, so
        // this is reached on a match too.
        freeifaddrs(list);
        return found;
    }
};

}  // namespace

// The screen saver's clock when an X display answers (ImIdleX11.cpp).
std::unique_ptr<IIdleClock> MakeScreenSaverClock(ISteadyClock& clock);

std::unique_ptr<IIdleClock> MakeIdleClock(ISteadyClock& clock) {
    // A null result means no screen saver clock can be had; input seen by this application then
    // has to do.
    if (auto x = MakeScreenSaverClock(clock)) return x;
    return std::make_unique<AppInputClock>(clock);
}

std::unique_ptr<INetworkState> MakeNetworkState() { return std::make_unique<IfAddrsNetwork>(); }

}  // namespace talkhub
