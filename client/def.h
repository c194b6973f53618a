// Definitions shared by the client package: the platform the application
// runs on and the debug output.
#pragma once

#include <QString>

#include <functional>

namespace kelvo::client {

// The platforms whose behaviour differs in the client: the desktop ones
// reach the token through a PC/SC reader, the handheld ones over NFC.
enum class Platform { kLinux, kWindows, kMacOS, kAndroid, kIOS };

// The platform this build runs on.
Platform currentPlatform();

// Linux, Windows and macOS.
bool isDesktop(Platform platform);

// Overwrites a text that held a secret and empties it. Only characters no
// other QString shares are overwritten (the last owner's copy is the one to
// wipe); the stores are volatile, so the compiler cannot drop them.
void wipeText(QString& text);

// Writes one line to standard output. Never called with a secret.
void printDebug(const QString& text);

// Where printDebug writes instead of standard output (an empty sink restores
// standard output); returns the previous sink. For tests that read the lines.
using DebugSink = std::function<void(const QString& line)>;
DebugSink setDebugSink(DebugSink sink);

}  // namespace kelvo::client
