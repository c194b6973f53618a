// Named channels carrying encoded messages between the user-interface side
// and the native handlers.
#ifndef CHANNEL_BINARY_MESSENGER_H
#define CHANNEL_BINARY_MESSENGER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvo::channel {

using Message = std::vector<std::uint8_t>;

class BinaryMessenger {
 public:
  // Answers one message; called exactly once per message (an empty reply
  // means the handler does not implement what was asked).
  using Reply = std::function<void(Message reply)>;
  // Handles the messages of one channel.
  using Handler = std::function<void(Message message, Reply reply)>;

  virtual ~BinaryMessenger() = default;

  // Installs (or with an empty handler removes) the handler of a channel.
  virtual void SetHandler(const std::string& channel, Handler handler) = 0;
  // Sends a message; `on_reply` receives the reply (empty when no handler
  // is installed).
  virtual void Send(const std::string& channel, Message message, Reply on_reply) = 0;
};

}  // namespace kelvo::channel

#endif
