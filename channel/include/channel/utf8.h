// UTF-8 as the channel's text values carry it: the decoder accepts only
// well-formed text, so a sender whose bytes come from elsewhere (a native
// function, a token) repairs them before sending.
#ifndef CHANNEL_UTF8_H
#define CHANNEL_UTF8_H

#include <string>
#include <string_view>

namespace kelvo::channel {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// `text` with every ill-formed part replaced by U+FFFD, one replacement per
// maximal ill-formed subpart (as the Unicode standard recommends and as the
// common decoders do). Well-formed text comes back unchanged.
std::string ToValidUtf8(std::string_view text);

}  // namespace kelvo::channel

#endif
