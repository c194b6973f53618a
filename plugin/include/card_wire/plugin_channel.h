// The name of the method channel on which the token operations travel
// between the application and CardWirePlugin. The client and the handler
// both include this header, so they cannot disagree about it.
#ifndef CARD_WIRE_PLUGIN_CHANNEL_H
#define CARD_WIRE_PLUGIN_CHANNEL_H

namespace kelvo {

inline constexpr char kPluginChannelName[] = "kelvo.cipher/plugin";

}  // namespace kelvo

#endif
