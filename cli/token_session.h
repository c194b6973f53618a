// What the command-line commands share: connecting to the one attached token,
// asking for the PIN, and turning result codes into messages.
#ifndef CLI_TOKEN_SESSION_H
#define CLI_TOKEN_SESSION_H

#include <cstdint>
#include <string>

namespace kelvo::cli {

class SecretSource;

// Connects to the only attached token and holds it (a PC/SC transaction)
// until the command ends, so that another program's commands or its
// connect cannot come between the command's own. Another program that
// keeps the token for longer than a few seconds ends the command with
// "Носитель занят другой программой". On failure prints why and returns
// false.
bool ConnectOnlyToken();

// The message for a failed connection (123, 124, PC/SC codes) or for the last
// recorded error of an operation (the token layer's text through tokenText),
// in the installed language, UTF-8.
std::string ConnectMessage(uint32_t code);
std::string LastErrorMessage();

// Prints the last recorded error's message; returns the error exit code.
int ReportLastError();

// Asks for the PIN and verifies it on the current token, as the application
// does before any operation that needs it. The token is let go while the PIN
// is read and held again before it is verified. Prints the reason on
// failure.
bool VerifyPinFrom(SecretSource& secrets);

// The version of the current token; prints the error on failure.
bool CurrentVersion(uint32_t* version);

}  // namespace kelvo::cli

#endif
