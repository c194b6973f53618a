/*
 * Carries length-prefixed messages over a non-blocking TCP socket while watching a stop
 * descriptor. Connect, Receive and Send try the socket first and enter WaitFor only when it would
 * block, so that is where a stop request is noticed. They share fd_, which is -1 without a
 * connection. Receive and Send leave the socket open on failure, so the caller has to call Close,
 * or Connect, which closes first.
 */
#include "vpcd_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo::vtoken::serve {
namespace {

// How long one connection attempt may take before it counts as failed.
constexpr int kConnectTimeoutMs = 5000;

}  // namespace

bool VpcdLink::WaitForStop(int milliseconds) const {
  pollfd stop{stop_fd_, POLLIN, 0};
  for (;;) {
    const int ready = poll(&stop, 1, milliseconds);
    // An interrupted wait starts again with the full period.
    if (ready < 0 && errno == EINTR)
      continue;
    // A timeout gives 0 and returns false; so does a poll error other than EINTR.
    return ready > 0;
  }
}

VpcdLink::Status VpcdLink::WaitFor(short events, int timeout_ms) const {
  pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    // A timeout of -1 waits without limit, as reads and writes do; only Connect sets one, and its
    // expiry becomes kFailed.
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return Status::kFailed;
    }
    if (ready == 0)
      return Status::kFailed;
    // Tested before the socket, so a stop wins when both are ready.
    if (fds[1].revents != 0)
      return Status::kStopped;
    // Errors and hang-ups surface in the following read, write or
    // SO_ERROR, which tell them apart.
    return Status::kOk;
  }
}

VpcdLink::Status VpcdLink::Connect(const std::string& host, uint16_t port, std::string* error) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
  if (resolved != 0) {
    *error = "cannot resolve " + host + ": " + gai_strerror(resolved);
    return Status::kFailed;
  }
  Status status = Status::kFailed;
  *error = "no address for " + host;
  // Tries the resolved addresses in order until one connects. Each gets its own timeout, so a host
  // with several may take longer than 5 seconds.
  for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    fd_ = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                 address->ai_protocol);
    if (fd_ < 0) {
      *error = std::string("socket: ") + std::strerror(errno);
      continue;
    }
    int result = connect(fd_, address->ai_addr, address->ai_addrlen);
    // The normal result of a non-blocking connect; the outcome follows once the socket becomes
    // writable.
    if (result < 0 && errno == EINPROGRESS) {
      status = WaitFor(POLLOUT, kConnectTimeoutMs);
      if (status == Status::kStopped)
        break;
      // Stays ETIMEDOUT if the wait failed. Otherwise SO_ERROR replaces it, with 0 meaning
      // connected.
      int socket_error = ETIMEDOUT;
      socklen_t size = sizeof socket_error;
      if (status == Status::kOk) {
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &socket_error, &size);
      }
      // Restores errno for the strerror call below.
      errno = socket_error;
      result = socket_error == 0 ? 0 : -1;
    }
    if (result == 0) {
      status = Status::kOk;
      break;
    }
    *error = "connect to " + host + ":" + service + ": " + std::strerror(errno);
    // Needed because WaitFor may have returned kOk for a connection that was then refused.
    status = Status::kFailed;
    Close();
  }
  freeaddrinfo(addresses);
  // Also closes the socket left open when a stop breaks out of the loop.
  if (status != Status::kOk) {
    Close();
    return status;
  }
  // Commands and answers are small and strictly alternate.
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return Status::kOk;
}

VpcdLink::Status VpcdLink::ReadExactly(uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t got = recv(fd_, data + done, length - done, 0);
    if (got > 0) {
      done += static_cast<size_t>(got);
      // vpcd sends a command's length and its bytes in two writes; without
      // an immediate acknowledgement its second write waits for our delayed
      // ACK (about 40 ms) on every exchange. Linux clears quick-ACK mode
      // by itself, so it is set again after each read.
      const int on = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
      continue;
    }
    // End of stream counts as kClosed even in the middle of a message.
    if (got == 0)
      return Status::kClosed;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return Status::kClosed;
    const Status status = WaitFor(POLLIN, -1);
    if (status != Status::kOk)
      return status;
  }
  return Status::kOk;
}

VpcdLink::Status VpcdLink::Receive(std::vector<uint8_t>* payload) {
  if (fd_ < 0)
    return Status::kClosed;
  uint8_t header[2];
  Status status = ReadExactly(header, sizeof header);
  if (status != Status::kOk)
    return status;
  // Header bytes 01 05 give 1 * 256 + 5 = 261 bytes. Length 0 is a valid message with an empty
  // payload.
  payload->assign(static_cast<size_t>(header[0]) << 8 | header[1], 0);
  if (payload->empty())
    return Status::kOk;
  return ReadExactly(payload->data(), payload->size());
}

VpcdLink::Status VpcdLink::Send(const std::vector<uint8_t>& payload) {
  if (fd_ < 0)
    return Status::kClosed;
  if (payload.size() > 0xFFFF)
    return Status::kFailed;
  // Header and payload share one buffer so they can leave in a single send; 258 bytes get the
  // prefix 01 02.
  std::vector<uint8_t> message;
  message.reserve(payload.size() + 2);
  message.push_back(static_cast<uint8_t>(payload.size() >> 8));
  message.push_back(static_cast<uint8_t>(payload.size()));
  message.insert(message.end(), payload.begin(), payload.end());
  size_t done = 0;
  while (done < message.size()) {
    const ssize_t sent = send(fd_, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (sent >= 0) {
      // A send may accept only part, so the loop continues from `done`.
      done += static_cast<size_t>(sent);
      continue;
    }
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return Status::kClosed;
    const Status status = WaitFor(POLLOUT, -1);
    if (status != Status::kOk)
      return status;
  }
  return Status::kOk;
}

void VpcdLink::Close() {
  if (fd_ >= 0)
    close(fd_);
  // Makes repeated calls harmless, including the one from the destructor.
  fd_ = -1;
}

}  // namespace kelvo::vtoken::serve
