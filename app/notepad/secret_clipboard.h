// Copying notepad values to the clipboard. A hidden value is marked as a
// secret for clipboard managers (MIME type "x-kde-passwordManagerHint" with
// the value "secret") and cleared from the clipboard after a while if the
// clipboard still holds it.
#pragma once

#include <QString>

#include <chrono>

namespace kelvo::app {

inline constexpr std::chrono::milliseconds kSecretClipboardTime{30000};

// Puts `text` on the clipboard as plain text.
void copyToClipboard(const QString& text);
// Puts `text` on the clipboard marked as a secret and clears it after
// `keep` unless something else was copied meanwhile.
void copySecretToClipboard(const QString& text,
                           std::chrono::milliseconds keep = kSecretClipboardTime);
// Clears the clipboard now if it still holds the secret copied last (the
// application does so when it ends) and drops the pending clear.
void clearSecretFromClipboard();

}  // namespace kelvo::app
