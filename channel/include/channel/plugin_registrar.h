// What a host hands each native plug-in so it can install its handlers.
#ifndef CHANNEL_PLUGIN_REGISTRAR_H
#define CHANNEL_PLUGIN_REGISTRAR_H

#include "channel/binary_messenger.h"

namespace kelvo::channel {

class PluginRegistrar {
 public:
  virtual ~PluginRegistrar() = default;
  // The messenger whose handlers run on the platform thread.
  virtual BinaryMessenger* messenger() = 0;
};

}  // namespace kelvo::channel

#endif
