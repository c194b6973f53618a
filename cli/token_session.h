// What the command-line commands share: connecting to the one attached token
// and turning result codes into messages.
#ifndef CLI_TOKEN_SESSION_H
#define CLI_TOKEN_SESSION_H

#include <cstdint>
#include <string>

namespace kelvo::cli {

// Connects to the only attached token. On failure prints why and returns
// false.
bool ConnectOnlyToken();

// The message for a failed connection (123, 124, PC/SC codes) or for the last
// recorded error of an operation.
std::string ConnectMessage(uint32_t code);
std::string LastErrorMessage();

}  // namespace kelvo::cli

#endif
