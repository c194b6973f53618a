// CardWirePlugin: the native end of the plug-in channel. Each method call
// becomes one call of the token layer; the handler converts the arguments,
// owns and sizes the output buffers, writes file blocks to disk and answers
// every call exactly once. It keeps no state between calls: the current
// token and the last error live in the token layer.
#ifndef PLUGIN_CARD_WIRE_PLUGIN_H
#define PLUGIN_CARD_WIRE_PLUGIN_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "channel/method_codec.h"
#include "channel/method_result.h"
#include "channel/plugin_registrar.h"

namespace kelvo {

class __attribute__((visibility("default"))) CardWirePlugin {
 public:
  // The bit of a file operation's block flags that marks a file's first
  // block: that block creates or replaces the output file.
  static constexpr std::int32_t FLAG_FIRST = 256;

  // Creates the plug-in channel on the registrar's messenger and installs
  // one handler for it. The host calls this once at start-up.
  static void RegisterWithRegistrar(channel::PluginRegistrar* registrar);

  CardWirePlugin() = default;

  // Answers one call synchronously, on the calling thread.
  void HandleMethodCall(const channel::MethodCall& call,
                        std::unique_ptr<channel::MethodResult> result) const;

  // Writes one output block: the first block of a file replaces the file
  // atomically, later ones are appended to it. 0 when written, else 1.
  static int WriteToFile(std::span<const std::uint8_t> data, const std::string& path, bool first);
};

}  // namespace kelvo

#endif
