// A network link of the test's own, for the tests that need a long, lossy
// or broken path between editors and the front end: two network
// namespaces, the near one (the front end's, 10.77.0.1) and the far one
// (the editors', 10.77.0.2), each with a TUN device of its own whose peer
// is the other's address, and a relay thread in the test that reads each
// IP packet from one device and writes it to the other after the link's
// delay, dropping the link's share of them (a random of the link's seed:
// a run drops as the last did, as far as the packets come in the same
// order), both ways.  A bandwidth cap queues the packets behind each
// other as a slow line does; cut() drops everything, both ways, packets
// on their way included, as when an editor's machine vanishes.
//
// The namespaces have no name and no process of their own: the link holds
// them by descriptors, and a thread enters one only for what it makes
// there (in(): its sockets, and the processes it starts, stay there).  The
// devices go with the link's descriptors, and the namespaces with the last
// descriptor or process that holds them: nothing is left behind, whatever
// way the test ends, its process killed included.
//
// Making a namespace needs root; a link that cannot be made says why
// (why()), for the test to be skipped with it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace slow_link {

inline constexpr const char* near_address = "10.77.0.1";
inline constexpr const char* far_address = "10.77.0.2";

// What the link does to the packets, the same both ways.
struct shape {
    std::chrono::milliseconds delay{0};
    // The share of the packets dropped, from 0 to 1.
    double loss = 0;
    std::uint32_t seed = 1;
    // Bytes a second each way; 0: no cap.
    std::int64_t bytes_per_s = 0;
};

enum class side { NEAR, FAR };

// The calling thread in a network namespace (a descriptor of it) until the
// end of the scope, then back where it was.
class entered {
  public:
    explicit entered(int ns) : back_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        ok_ = back_ >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
    }
    entered(const entered&) = delete;
    entered& operator=(const entered&) = delete;
    ~entered() {
        if (back_ < 0) return;
        if (ok_ && ::setns(back_, CLONE_NEWNET) != 0)
            ADD_FAILURE() << "the thread cannot come back to its network namespace: " << std::strerror(errno);
        ::close(back_);
    }
    explicit operator bool() const { return ok_; }

  private:
    int back_;
    bool ok_ = false;
};

class link {
  public:
    explicit link(shape s) : shape_(s) {
        const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (own < 0) {
            why_ = "the thread's network namespace cannot be named (/proc/thread-self/ns/net)";
            return;
        }
        const bool made = make(0, near_address, far_address, own) && make(1, far_address, near_address, own);
        ::close(own);
        if (!made) return;
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            why_ = std::string("no eventfd: ") + std::strerror(errno);
            return;
        }
        relay_ = std::thread([this] { relay(); });
    }
    link(const link&) = delete;
    link& operator=(const link&) = delete;
    ~link() {
        if (relay_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
            relay_.join();
        }
        for (const int fd : {tun_[0], tun_[1], ns_[0], ns_[1], wake_})
            if (fd >= 0) ::close(fd);
    }

    // True once both namespaces, their devices and the relay are there;
    // else why() tells what is missing.
    [[nodiscard]] bool ok() const { return relay_.joinable(); }
    [[nodiscard]] const std::string& why() const { return why_; }

    // Runs f on the calling thread in the side's namespace, and answers what
    // it answers: the sockets it makes, the processes it starts belong
    // there.
    template <class F>
    decltype(auto) in(side s, F&& f) const {
        const entered here(ns_[s == side::NEAR ? 0 : 1]);
        if (!here) ADD_FAILURE() << "the link's namespace cannot be entered: " << std::strerror(errno);
        return std::forward<F>(f)();
    }

    // While on, every packet is dropped, both ways.
    void cut(bool on) { cut_ = on; }

    // Packets relayed and dropped so far, both ways together.
    [[nodiscard]] std::int64_t relayed() const { return relayed_; }
    [[nodiscard]] std::int64_t dropped() const { return dropped_; }

  private:
    using clock = std::chrono::steady_clock;
    struct packet {
        clock::time_point due;
        std::vector<char> bytes;
    };
    // One way: the packets read from a device, to be written to the other.
    struct way {
        int from;
        int to;
        std::mt19937 random;
        std::deque<packet> queue;
        clock::time_point line_free{};
    };
    // Packets queued one way at most: beyond them a packet is dropped, as a
    // full router's queue does.
    static constexpr std::size_t longest_queue = 4096;
    static constexpr std::size_t largest_packet = 65536;

    // Namespace i, its loopback up, its device addressed as local with
    // peer as the other end, up; the thread back in own.
    bool make(int i, const char* local, const char* peer, int own) {
        if (::unshare(CLONE_NEWNET) != 0) {
            why_ = std::string("no network namespace of its own can be made here (unshare(CLONE_NEWNET): ") +
                   std::strerror(errno) + "; it needs root)";
            return false;
        }
        ns_[i] = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (ns_[i] < 0) why_ = std::string("the new network namespace cannot be named: ") + std::strerror(errno);
        const bool done = ns_[i] >= 0 && set_up(i, local, peer);
        if (::setns(own, CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "the thread cannot come back to its network namespace: " << std::strerror(errno);
            return false;
        }
        return done;
    }

    bool set_up(int i, const char* local, const char* peer) {
        tun_[i] = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (tun_[i] < 0) {
            why_ = std::string("no TUN device can be made here (/dev/net/tun: ") + std::strerror(errno) + ")";
            return false;
        }
        ifreq r{};
        r.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::snprintf(r.ifr_name, sizeof r.ifr_name, "slow%d", i);
        if (::ioctl(tun_[i], TUNSETIFF, &r) != 0) {
            why_ = std::string("no TUN device can be made here (TUNSETIFF: ") + std::strerror(errno) + ")";
            return false;
        }
        // No IPv6 on the device: the system's own solicitations would take
        // the link's random draws.
        const std::string v6 = std::string("/proc/sys/net/ipv6/conf/") + r.ifr_name + "/disable_ipv6";
        if (const int fd = ::open(v6.c_str(), O_WRONLY | O_CLOEXEC); fd >= 0) {
            [[maybe_unused]] const ssize_t w = ::write(fd, "1", 1);
            ::close(fd);
        }
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            why_ = std::string("no socket: ") + std::strerror(errno);
            return false;
        }
        const auto address = [&](unsigned long request, const char* text) {
            ifreq a{};
            std::memcpy(a.ifr_name, r.ifr_name, sizeof a.ifr_name);
            sockaddr_in in{};
            in.sin_family = AF_INET;
            ::inet_pton(AF_INET, text, &in.sin_addr);
            std::memcpy(&a.ifr_addr, &in, sizeof in);
            return ::ioctl(s, request, &a) == 0;
        };
        const auto up = [&](const char* name) {
            ifreq f{};
            std::snprintf(f.ifr_name, sizeof f.ifr_name, "%s", name);
            if (::ioctl(s, SIOCGIFFLAGS, &f) != 0) return false;
            f.ifr_flags = static_cast<short>(f.ifr_flags | IFF_UP);
            return ::ioctl(s, SIOCSIFFLAGS, &f) == 0;
        };
        const bool done = up("lo") && address(SIOCSIFADDR, local) && address(SIOCSIFDSTADDR, peer) && up(r.ifr_name);
        if (!done) why_ = std::string("the link's device cannot be set up: ") + std::strerror(errno);
        ::close(s);
        return done;
    }

    // Moves the packets until the link ends: each way's due packets
    // written, then a wait for a new packet, the next one due or the end.
    void relay() {
        // The threshold of a draw below which a packet is dropped.
        const auto drop_below = static_cast<std::uint64_t>(shape_.loss * 4294967296.0);
        std::array<way, 2> ways{way{tun_[0], tun_[1], std::mt19937(shape_.seed), {}, {}},
                                way{tun_[1], tun_[0], std::mt19937(shape_.seed + 1), {}, {}}};
        std::vector<char> buffer(largest_packet);
        for (;;) {
            auto now = clock::now();
            int wait_ms = -1;
            for (way& w : ways) {
                while (!w.queue.empty() && w.queue.front().due <= now) {
                    if (cut_) {
                        ++dropped_;
                    } else {
                        // A device that cannot take it drops it.
                        const packet& p = w.queue.front();
                        if (::write(w.to, p.bytes.data(), p.bytes.size()) == static_cast<ssize_t>(p.bytes.size()))
                            ++relayed_;
                        else
                            ++dropped_;
                    }
                    w.queue.pop_front();
                }
                if (!w.queue.empty()) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(w.queue.front().due - now);
                    const int ms = static_cast<int>(left.count());
                    wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
                }
            }
            std::array<pollfd, 3> p{pollfd{tun_[0], POLLIN, 0}, pollfd{tun_[1], POLLIN, 0}, pollfd{wake_, POLLIN, 0}};
            if (::poll(p.data(), p.size(), wait_ms) < 0 && errno != EINTR) return;
            if (p[2].revents != 0) return;
            now = clock::now();
            for (std::size_t i = 0; i < ways.size(); ++i) {
                if ((p[i].revents & POLLIN) == 0) continue;
                way& w = ways[i];
                for (ssize_t n; (n = ::read(w.from, buffer.data(), buffer.size())) > 0;) {
                    if (cut_ || w.random() < drop_below || w.queue.size() >= longest_queue) {
                        ++dropped_;
                        continue;
                    }
                    // On a capped line a packet waits for those before it
                    // to be sent, then takes its own time on it.
                    auto sent = now;
                    if (shape_.bytes_per_s > 0) {
                        sent = std::max(now, w.line_free) +
                               std::chrono::nanoseconds(n * std::int64_t{1000000000} / shape_.bytes_per_s);
                        w.line_free = sent;
                    }
                    w.queue.push_back({sent + shape_.delay, std::vector<char>(buffer.begin(), buffer.begin() + n)});
                }
            }
        }
    }

    shape shape_;
    std::string why_;
    std::array<int, 2> ns_{-1, -1};
    std::array<int, 2> tun_{-1, -1};
    int wake_ = -1;
    std::atomic<bool> cut_{false};
    std::atomic<std::int64_t> relayed_{0};
    std::atomic<std::int64_t> dropped_{0};
    std::thread relay_;
};

}  // namespace slow_link
