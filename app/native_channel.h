// The host's native channel as the application calls it: the services the
// platform gives the application beside the token (sharing a result, showing a
// file). Calls travel over the plug-in messenger on the
// channel of the same name as the host's.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include <string>

#include "channel/method_codec.h"
#include "channel/value.h"

namespace kelvo::app {

// The native channel's name; the host answers on the same string.
inline constexpr char kNativeChannelName[] = "kelvo.cipher/native";

// The error code of a call made while no messenger is set.
inline constexpr char kNoMessengerCode[] = "no-messenger";

// Calls `method` on the native channel and completes with the host's reply
// (an error reply when there is no messenger to call over).
QCoro::Task<channel::MethodReply> callNative(std::string method, channel::Value arguments);

// What "shareResult" shares: a text or a file.
enum class ShareKind { Text, File };

// Hands a text ("mes") or a file path ("file") to the host's "shareResult".
// True when the host took it over.
QCoro::Task<bool> shareResult(ShareKind kind, QString subject);

// Hands a file to the host's "ViewFile", which opens it with the desktop's
// viewer. True when the host took it over.
QCoro::Task<bool> viewFile(QString file);

}  // namespace kelvo::app
