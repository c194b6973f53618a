// Copying texts to the clipboard. A secret (a hidden notepad value, a
// decrypted text) is marked as such for clipboard managers (MIME type
// "x-kde-passwordManagerHint" with the value "secret") and cleared from the
// clipboard after a while if the clipboard still holds it. What is meant to
// be sent on (a ciphertext, a request) is a plain copy.
#pragma once

#include <QString>

#include <chrono>

namespace kelvo::app {

inline constexpr std::chrono::milliseconds kSecretClipboardTime{30000};

// How long a secret stays on the clipboard when the copy names no time:
// kSecretClipboardTime unless set otherwise (the tests shorten it).
std::chrono::milliseconds secretClipboardTime();
void setSecretClipboardTime(std::chrono::milliseconds keep);

// Puts `text` on the clipboard as plain text.
void copyToClipboard(const QString& text);
// Puts `text` on the clipboard marked as a secret and clears it after
// `keep` (secretClipboardTime() when not given) unless something else was
// copied meanwhile.
void copySecretToClipboard(const QString& text);
void copySecretToClipboard(const QString& text, std::chrono::milliseconds keep);
// Clears the clipboard now if it still holds the secret copied last (the
// application does so when it ends) and drops the pending clear.
void clearSecretFromClipboard();

}  // namespace kelvo::app
