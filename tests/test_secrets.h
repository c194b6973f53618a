// The secrets the tests type: PINs, PUKs, wipe and notepad passwords and
// pass phrases. Each one begins with "kv" and its kind ("kvPIN-",
// "kvPUK-", "kvWIPE-", "kvNOTE-", "kvPHRASE-"), a mark found nowhere else,
// so scripts/secret-scan.sh can look for every one of them, in the clear or
// as hexadecimal, in everything the suite wrote (test output, logs, the
// virtual tokens' state files, the test folders). A secret a test makes up
// on the spot takes the same form.
//
// The pcscd tests' tokens are provisioned with the first token's values
// (kelvo_vtoken init reads them from its environment, set by PcscEnv).
#pragma once

namespace kelvo::test::secrets {

// The first token's secrets.
inline constexpr char kPin[] = "kvPIN-4817";
inline constexpr char kPuk[] = "kvPUK-59206173";
inline constexpr char kWipePassword[] = "kvWIPE-3385";
inline constexpr char kNotepadPassword[] = "kvNOTE-6621";

// A second token's, and new values for the changes.
inline constexpr char kPinB[] = "kvPIN-2957";
inline constexpr char kPukB[] = "kvPUK-71846630";
inline constexpr char kNewPin[] = "kvPIN-5522";
inline constexpr char kNewPuk[] = "kvPUK-40417735";
inline constexpr char kNewWipePassword[] = "kvWIPE-9047";
inline constexpr char kNewNotepadPassword[] = "kvNOTE-2290";

// Pass phrases.
inline constexpr char kPhrase[] = "kvPHRASE-shared-1";
inline constexpr char kOtherPhrase[] = "kvPHRASE-other-2";

}  // namespace kelvo::test::secrets
