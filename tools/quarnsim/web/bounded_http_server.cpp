#include "bounded_http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server is ending.
constexpr std::chrono::milliseconds kStopLook{100};

// Set on the accepting thread while it closes a connection past the most.
thread_local bool tRefused = false;

// A thread for each connection, up to the most; one past them is closed on
// the accepting thread at once, never queued behind the others.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::size_t most) : most_(most) {}
    ~ConnectionThreads() override { JoinAll(); }

    void enqueue(std::function<void()> connection) override {
        std::unique_lock<std::mutex> lock(lock_);
        JoinEnded();
        if (running_.size() < most_) {
            const std::uint64_t number = next_++;
            auto task = std::make_shared<std::function<void()>>(std::move(connection));
            try {
                running_.emplace(number, std::thread([this, number, task] {
                                     (*task)();
                                     *task = nullptr;
                                     const std::lock_guard<std::mutex> ended(lock_);
                                     ended_.push_back(number);
                                 }));
                return;
            } catch (const std::system_error&) {
                connection = std::move(*task);  // no thread to be had: closed as one too many
            }
        }
        lock.unlock();
        tRefused = true;
        connection();
        tRefused = false;
    }

    // Waits for every connection to end; the server has stopped accepting.
    void shutdown() override { JoinAll(); }

private:
    void JoinAll() {
        std::map<std::uint64_t, std::thread> running;
        {
            const std::lock_guard<std::mutex> lock(lock_);
            running.swap(running_);
        }
        for (auto& [number, thread] : running) thread.join();
        const std::lock_guard<std::mutex> lock(lock_);
        ended_.clear();
    }

    // With lock_ held: an ended thread has nothing left to do but return.
    void JoinEnded() {
        for (const std::uint64_t number : ended_) {
            const auto found = running_.find(number);
            found->second.join();
            running_.erase(found);
        }
        ended_.clear();
    }

    const std::size_t most_;
    std::mutex lock_;
    std::map<std::uint64_t, std::thread> running_;
    std::vector<std::uint64_t> ended_;
    std::uint64_t next_ = 0;
};

// A connection as cpp-httplib reads and writes it, with the time to read a
// request bounded as a whole. A request late by its deadline is dropped: no
// answer is written to it, and its connection ends.
class BoundedStream : public httplib::Stream {
public:
    BoundedStream(socket_t sock, std::chrono::milliseconds writeBound, const std::atomic<socket_t>& listening)
        : sock_(sock), writeBound_(writeBound), listening_(listening) {}

    // The next request must have been read whole by the deadline.
    void StartRequest(Clock::time_point deadline) {
        deadline_ = deadline;
        late_ = false;
    }
    // Whether the request ran out of time (or the server is ending).
    bool Late() const { return late_; }
    // The rest of the request is not read: its answer is the connection's last.
    void LeaveBody() { bodyLeft_ = true; }
    bool BodyLeft() const { return bodyLeft_; }
    // Reads what the client still sends, until it closes or the request's
    // time is up: a socket closed with bytes unread is reset, and the
    // client may lose the answer it was sent.
    void Drain() {
        bodyLeft_ = false;
        for (char unread[4096]; read(unread, sizeof unread) > 0;) {
        }
    }

    bool is_readable() const override { return begin_ < end_ || (!late_ && Wait(POLLIN, deadline_)); }

    bool is_writable() const override { return !late_ && Wait(POLLOUT, Clock::now() + writeBound_); }

    ssize_t read(char* ptr, size_t size) override {
        if (bodyLeft_) return -1;
        while (begin_ == end_) {
            if (late_ || !Wait(POLLIN, deadline_)) {
                late_ = true;
                return -1;
            }
            const ssize_t count = recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (count <= 0) return count;
            begin_ = 0;
            end_ = static_cast<std::size_t>(count);
        }
        const std::size_t taken = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, taken);
        begin_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        const ssize_t count = send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;  // written again
        return count;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    // Until the socket is ready, the time is up or the server ends.
    bool Wait(short events, Clock::time_point until) const {
        for (;;) {
            if (listening_ == INVALID_SOCKET) return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            pollfd ready = {sock_, events, 0};
            const int count = poll(&ready, 1, static_cast<int>(std::min(left, kStopLook).count()));
            if (count > 0) return true;
            if (count < 0 && errno != EINTR) return false;
        }
    }

    void Address(bool peer, std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        char host[NI_MAXHOST];
        char service[NI_MAXSERV];
        auto* named = reinterpret_cast<sockaddr*>(&address);
        if ((peer ? getpeername(sock_, named, &size) : getsockname(sock_, named, &size)) == 0 &&
            getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host, service, sizeof service,
                        NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    const socket_t sock_;
    const std::chrono::milliseconds writeBound_;
    const std::atomic<socket_t>& listening_;
    Clock::time_point deadline_;
    bool late_ = false;
    bool bodyLeft_ = false;
    char buffer_[4096] = {};
    std::size_t begin_ = 0, end_ = 0;
};

}  // namespace

BoundedHttpServer::BoundedHttpServer(std::size_t mostConnections, std::chrono::milliseconds requestBound)
    : mostConnections_(mostConnections), requestBound_(requestBound) {
    new_task_queue = [mostConnections] { return new ConnectionThreads(mostConnections); };
    // What the Keep-Alive header tells a client: a connection waits for its
    // next request no longer than the bound.
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(requestBound).count());
}

int BoundedHttpServer::Bind(const char* host, int port) {
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound > 0) ::listen(svr_sock_, static_cast<int>(mostConnections_));
    return bound;
}

void BoundedHttpServer::Stop() {
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) {
        ::shutdown(listening, SHUT_RDWR);
        ::close(listening);
    }
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
    bool served = false;
    if (!tRefused) {
        const auto writeBound = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
        BoundedStream stream(sock, writeBound, svr_sock_);
        // The time of each request runs from when the server is ready for
        // it: a connection kept open for the next one is held no longer.
        for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            stream.StartRequest(Clock::now() + requestBound_);
            bool closed = false;
            served = process_request(stream, left == 1, closed, [&](httplib::Request& request) {
                // A body larger than the server takes is refused (413) at
                // once, not read to its end first.
                std::uint64_t length = 0;
                const std::string announced = request.get_header_value("Content-Length");
                const auto parsed = std::from_chars(announced.data(), announced.data() + announced.size(), length);
                if (parsed.ec == std::errc() && length > payload_max_length_) stream.LeaveBody();
            });
            if (!served || closed || stream.Late() || stream.BodyLeft()) break;
        }
        if (stream.BodyLeft()) {
            ::shutdown(sock, SHUT_WR);
            stream.Drain();
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}
