// Keeps the host's memory to itself. The application holds the PIN and the
// notepad password for the whole session, and decrypted text while it is
// shown, so the process is made non-dumpable (no core file, and other
// processes of the same user cannot read its memory through /proc or attach
// to it) and its core file limit is set to zero, soft and hard alike, so that
// nothing it starts later can raise it again.
#pragma once

namespace kelvo::host {

// Called first thing in main, before anything secret exists. True when
// both took effect.
bool ProtectProcessMemory();

}  // namespace kelvo::host
