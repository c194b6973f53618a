// What the token-layer fuzz targets share: a transmit hook that replays
// token answers from the fuzz input, and the scripted sequence of token-layer
// operations whose arguments come from control bytes.
//
// An input of token_answers_fuzz is: one byte N, N control bytes, then the
// answer stream. Each answer is a length byte L and L bytes (status word
// included); L = 255 is followed by one more byte X: the answer then has
// 255 + X % 4 bytes, and when X & 4 is set the hook reports a length beyond
// the layer's buffer without writing past it. Once the stream runs out every
// command is answered 6F00.
#ifndef FUZZ_TOKEN_SCRIPT_H
#define FUZZ_TOKEN_SCRIPT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "card_wire/token_layer.h"

namespace kelvo::fuzz {

// The answers the replay hook hands out, in order.
void SetAnswers(const std::uint8_t* data, std::size_t size);
// The hook that replays them.
CardTransmitHook ReplayHook();
// Answers every command with 9000 (for making a reader record current).
CardTransmitHook AcceptingHook();

// Appends one answer to `stream` in the replay encoding.
void AppendAnswer(std::vector<std::uint8_t>* stream, const std::uint8_t* answer,
                  std::size_t length);

// Stops the process with a message when a check fails.
void Require(bool condition, const char* what);

// Makes a reader record current through `hook` (the token answers the
// application selection with 9000) and sets the administrative code.
void ConnectWith(CardTransmitHook hook);

// Runs the operations the control bytes choose, each with its arguments
// from the control bytes, on the current token through whatever hook is
// installed; checks every success for what the operation promises. A
// reconnection goes through `hook`.
void RunScript(const std::uint8_t* control, std::size_t size, CardTransmitHook hook);

}  // namespace kelvo::fuzz

#endif
