// Checks that run before a token is wiped to take data: each proves, without
// any token contact, that what is about to be written is whole and well
// formed, so a failure after the wipe is never caused by the input itself.
#pragma once

#include <QByteArray>
#include <QString>

namespace kelvo::app {

// True when `hex` is duplication data as the token layer reads it: at least
// one record, each 01, a length of 1 to 255 and that many bytes, nothing
// after the last record; hexadecimal digits of either case, two per byte.
bool isDublDataText(const QString& hex);

// True when the encrypted part of a backup file is whole: an encrypted file
// with its header and its CRC-32 (the trailer, or in the older layout the
// header's first four bytes), and the CRC over the enciphered bytes agrees.
// The check needs no key, so a damaged copy of a file is refused before the
// token is asked to decrypt it.
bool isIntactEncryptedFile(const QByteArray& encrypted);

}  // namespace kelvo::app
