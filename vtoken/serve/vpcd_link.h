// The connection of a virtual card to a vpcd reader slot. The card is the TCP
// client; vpcd listens on one port per slot. Every message either way is a
// 2-byte big-endian length followed by that many bytes.
#ifndef VTOKEN_SERVE_VPCD_LINK_H
#define VTOKEN_SERVE_VPCD_LINK_H

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::vtoken::serve {

// One-byte messages from vpcd are controls.
enum class VpcdControl : uint8_t {
  kPowerOff = 0,
  kPowerOn = 1,
  kReset = 2,
  kAtr = 4,  // the card answers with its ATR
};

class VpcdLink {
 public:
  enum class Status {
    kOk,
    kClosed,   // the peer closed the connection or it broke
    kStopped,  // the stop descriptor became readable
    kFailed,   // could not connect, or a framing error
  };

  // `stop_fd` is polled alongside the socket in every wait; when it becomes
  // readable the pending call returns kStopped.
  explicit VpcdLink(int stop_fd) : stop_fd_(stop_fd) {}
  ~VpcdLink() { Close(); }
  VpcdLink(const VpcdLink&) = delete;
  VpcdLink& operator=(const VpcdLink&) = delete;

  // One attempt to connect to host:port; on kFailed, `error` says why.
  Status Connect(const std::string& host, uint16_t port, std::string* error);
  // Reads one whole message.
  Status Receive(std::vector<uint8_t>* payload);
  // Writes one whole message (at most 65535 bytes).
  Status Send(const std::vector<uint8_t>& payload);
  // Closes the connection; vpcd sees the card removed.
  void Close();
  bool connected() const { return fd_ >= 0; }

  // Waits until the stop descriptor is readable or `milliseconds` pass.
  // True when stopped.
  bool WaitForStop(int milliseconds) const;

 private:
  // Waits until the socket is ready for `events` (POLLIN or POLLOUT).
  Status WaitFor(short events, int timeout_ms) const;
  Status ReadExactly(uint8_t* data, size_t length);

  int stop_fd_;
  int fd_ = -1;
};

}  // namespace kelvo::vtoken::serve

#endif
