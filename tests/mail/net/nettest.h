// Helpers of the client tests: a fast tick, a look-up the test controls, event recording.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agsocket.h"
#include "mailservers.h"
#include "winsock.h"

namespace nettest {

// Ticks of 10 ms instead of a second while a test runs, so TimeOut 5 is 50 ms.
class FastTicks {
public:
    FastTicks() { plat::TickTimer::setInterval(std::chrono::milliseconds(10)); }
    ~FastTicks() { plat::TickTimer::setInterval(std::chrono::milliseconds(0)); }
};

// Replaces the host look-up while it lives: "hang" never answers, any other name answers
// with `error` (0: 127.0.0.1).
class FakeLookup {
public:
    explicit FakeLookup(int error = 0) {
        plat::setHostLookup([this, error](const std::string& host, plat::HostLookupDone done)
                                -> std::unique_ptr<plat::LookupRequest> {
            hosts.push_back(host);
            auto request = std::make_unique<Request>(this);
            if (host != "hang") {
                Request* r = request.get();
                alive.push_back(r);
                plat::postToEventLoop([this, r, done, error] {
                    if (std::find(alive.begin(), alive.end(), r) != alive.end())
                        done(error, error ? plat::INADDR_NONE_NET : plat::inetAddr("127.0.0.1"));
                });
            }
            return request;
        });
    }
    ~FakeLookup() { plat::setHostLookup({}); }
    std::vector<std::string> hosts;
    int cancels = 0;

private:
    struct Request : plat::LookupRequest {
        FakeLookup* owner;
        bool gone = false;
        explicit Request(FakeLookup* o) : owner(o) {}
        ~Request() override { cancel(); }
        void cancel() override {
            if (gone) return;
            gone = true;
            ++owner->cancels;
            std::erase(owner->alive, this);
        }
    };
    std::vector<Request*> alive;
};

// Records the events of a component as short texts ("open", "closing", "error:...", ...).
struct EventLog {
    std::vector<std::string> events;
    void watch(mail::TagSocket& s) {
        s.OnOpen = [this](void*) { events.push_back("open"); };
        s.OnClosing = [this](void*) { events.push_back("closing"); };
        s.OnClosed = [this](void*) { events.push_back("closed"); };
        s.OnCancel = [this](void*) { events.push_back("cancel"); };
        s.OnError = [this](void*, std::string& m) { events.push_back("error:" + m); };
    }
    int count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }
};

// Calls `f` from the event loop after `ms` milliseconds (a button pressed during a wait).
inline void later(int ms, std::function<void()> f) { QTimer::singleShot(ms, std::move(f)); }

// The exception text of a call, "" when it returns.
template <class E, class F>
std::string failureOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

}  // namespace nettest
