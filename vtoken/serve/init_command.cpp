// kelvo_vtoken init: writes the state file of a new virtual token.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "demo_defaults.h"
#include "token.h"

namespace kelvo::vtoken::serve {
namespace {

// Ties together the places one secret can come from. TakeSecret tries the first three fields in
// order, WipeArgument uses `option` to find the text in argv, and RunInit puts `label` into its
// length message.
struct Secret {
  const char* option;       // command-line option, without "--"
  const char* environment;  // environment variable
  const char* demo;         // documented demo value
  const char* label;        // what it is called in messages
};

const Secret kPin{"pin", "KELVO_VTOKEN_PIN", kDemoPin, "PIN"};
const Secret kPuk{"puk", "KELVO_VTOKEN_PUK", kDemoPuk, "PUK"};
const Secret kWipe{"wipe-password", "KELVO_VTOKEN_WIPE_PASSWORD", kDemoWipePassword,
                   "wipe password"};
const Secret kNotepad{"notepad-password", "KELVO_VTOKEN_NOTEPAD_PASSWORD", kDemoNotepadPassword,
                      "notepad password"};
const Secret kAdmin{"admin-code", "KELVO_ADMIN_CODE", kDemoAdminCode, "administrative code"};

// Overwrites the command-line copy of a secret so that it no longer shows
// in the process list for the rest of the run.
void WipeArgument(char** argv, const ParsedArgs& parsed, const char* option) {
  // value_index points at the argument that holds the value: the option itself for "--pin=1234",
  // the one after it for "--pin 1234".
  const auto found = parsed.value_index.find(option);
  if (found == parsed.value_index.end())
    return;
  char* text = argv[found->second];
  std::string arg = text;
  // "--pin=1234" keeps its name; a separate value is overwritten whole.
  const size_t equals = arg.compare(0, 2, "--") == 0 ? arg.find('=') : std::string::npos;
  // For "--pin=1234" the '=' is at 5, so characters 6 to 9 become 'x' and the result is
  // "--pin=xxxx".
  const size_t from = equals == std::string::npos ? 0 : equals + 1;
  // Writes as many characters as the argument already has, so its terminator and the neighbouring
  // arguments stay intact.
  for (size_t i = from; i < arg.size(); ++i)
    text[i] = 'x';
  // The working copy held the secret as well.
  WipeString(&arg);
}

// Option, else environment, else the demo value. Reports which one it used
// through `source` (never the value).
std::string TakeSecret(const Secret& secret, ParsedArgs* parsed, const char** source) {
  std::string value;
  // An option that is present wins even when its value is empty: "--pin=" is reported as "option"
  // and later fails the length check. An empty environment variable, in contrast, counts as unset
  // and falls through to the demo value.
  if (auto found = parsed->values.find(secret.option); found != parsed->values.end()) {
    value = found->second;
    // Clears the parsed copy once `value` has it. The map entry remains, now with an empty string.
    WipeString(&found->second);
    *source = "option";
  } else if (const char* from_environment = std::getenv(secret.environment);
             from_environment != nullptr && *from_environment != '\0') {
    value = from_environment;
    *source = "environment";
  } else {
    value = secret.demo;
    *source = "demo default";
  }
  return value;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kelvo_vtoken init: %s\n(see kelvo_vtoken --help)\n", message.c_str());
  return kExitUsage;
}

// Clears the five secret fields and leaves the other options alone. RunInit calls it on each path
// that leaves after the secrets were taken.
void WipeOptions(ProvisionOptions* options) {
  WipeString(&options->pin);
  WipeString(&options->puk);
  WipeString(&options->wipe_password);
  WipeString(&options->notepad_password);
  WipeBytes(&options->admin_code);
}

}  // namespace

// Works in a fixed order: parse and mask argv, check the plain options, gather the secrets, check
// those, then provision. No state file is requested until all checks have passed.
int RunInit(int argc, char** argv) {
  ParsedArgs parsed;
  std::string error;
  // The result is kept instead of acted on at once, because argv has to be masked first.
  const bool parsed_ok =
      ParseArgs(argc, argv, 2,
                {"version", "model", "protocol", "serial", "pin", "puk", "wipe-password",
                 "notepad-password", "admin-code", "share-set-with", "group-limit"},
                {"help"}, &parsed, &error);
  // Runs before parsed_ok is looked at, so secrets recorded ahead of a parse error are masked too.
  // TakeSecret is unaffected, as it reads the copies in parsed.values.
  for (const Secret* secret : {&kPin, &kPuk, &kWipe, &kNotepad, &kAdmin}) {
    WipeArgument(argv, parsed, secret->option);
  }
  if (!parsed_ok)
    return UsageError(error);
  // Comes before the STATE_FILE check, so "init --help" works without one.
  if (parsed.values.count("help") != 0) {
    PrintHelp();
    return kExitOk;
  }
  if (parsed.positional.size() != 1)
    return UsageError("expected one STATE_FILE");
  const std::string state_path = parsed.positional[0];

  ProvisionOptions options;
  // Returns nullptr for an absent option, which leaves the default in ProvisionOptions in place.
  // The pointer refers into parsed.values, not to a copy.
  const auto value = [&parsed](const char* name) -> const std::string* {
    const auto found = parsed.values.find(name);
    return found == parsed.values.end() ? nullptr : &found->second;
  };
  uint64_t number = 0;
  if (const std::string* text = value("version")) {
    // The limit 0xFFFF makes the cast to uint16_t lossless; the other two tests leave 0 and 2 to
    // 6.
    if (!ParseUnsigned(*text, 0xFFFF, &number) || number == 1 || number > 6) {
      return UsageError("--version takes 0 or 2..6");
    }
    options.version = static_cast<uint16_t>(number);
  }
  if (const std::string* text = value("model")) {
    if (*text == "st23l80") {
      options.model = Model::kST23L80;
    } else if (*text == "other") {
      options.model = Model::kOther;
    } else {
      return UsageError("--model takes st23l80 or other");
    }
  }
  if (const std::string* text = value("protocol")) {
    if (*text == "t0" || *text == "T0") {
      options.protocol = Protocol::kT0;
    } else if (*text == "t1" || *text == "T1") {
      options.protocol = Protocol::kT1;
    } else {
      return UsageError("--protocol takes t0 or t1");
    }
  }
  if (const std::string* text = value("serial")) {
    // The length must match exactly, so shorter serials are refused and not padded.
    if (!ParseHexBytes(*text, 7, &options.serial)) {
      return UsageError("--serial takes 14 hexadecimal digits (7 bytes)");
    }
  }
  if (const std::string* text = value("share-set-with")) {
    if (text->empty())
      return UsageError("--share-set-with takes a state file");
    options.share_set_with = *text;
  }
  if (const std::string* text = value("group-limit")) {
    if (!ParseUnsigned(*text, 0xFFFF, &number) || number == 0) {
      return UsageError("--group-limit takes a positive number");
    }
    options.group_limit = static_cast<unsigned>(number);
  }

  const char* pin_source = nullptr;
  const char* puk_source = nullptr;
  const char* wipe_source = nullptr;
  const char* notepad_source = nullptr;
  const char* admin_source = nullptr;
  // The secrets are gathered after the plain options are checked, so `options` holds none of them
  // at the returns above.
  options.pin = TakeSecret(kPin, &parsed, &pin_source);
  options.puk = TakeSecret(kPuk, &parsed, &puk_source);
  options.wipe_password = TakeSecret(kWipe, &parsed, &wipe_source);
  options.notepad_password = TakeSecret(kNotepad, &parsed, &notepad_source);
  std::string admin_text = TakeSecret(kAdmin, &parsed, &admin_source);
  // The outcome is stored so that admin_text is wiped whether or not it decoded. The text must be
  // 16 digits for 8 bytes.
  const bool admin_ok = ParseHexBytes(admin_text, 8, &options.admin_code);
  WipeString(&admin_text);

  std::string problem;
  // Only the first problem is reported: the administrative code, then PIN, PUK, wipe password and
  // notepad password. The message names the source, so a bad environment variable can be told from
  // a bad option, and never quotes the value.
  if (!admin_ok) {
    problem =
        std::string("the administrative code (") + admin_source + ") must be 16 hexadecimal digits";
  }
  for (const auto& [text, secret, source] :
       {std::tuple{&options.pin, &kPin, pin_source}, std::tuple{&options.puk, &kPuk, puk_source},
        std::tuple{&options.wipe_password, &kWipe, wipe_source},
        std::tuple{&options.notepad_password, &kNotepad, notepad_source}}) {
    // size() counts bytes, and the problem.empty() test keeps an earlier message from being
    // replaced.
    if (problem.empty() && text->size() < 4) {
      problem =
          std::string("the ") + secret->label + " (" + source + ") must be at least 4 characters";
    }
  }
  if (!problem.empty()) {
    WipeOptions(&options);
    return UsageError(problem);
  }

  const bool made = Token::Provision(options, state_path, &error);
  // Directly follows Provision, so the secrets are gone before success or failure is reported.
  WipeOptions(&options);
  if (!made) {
    // Adds the path only when the message does not already contain it, which avoids naming the
    // file twice.
    if (error.find(state_path) == std::string::npos)
      error = state_path + ": " + error;
    std::fprintf(stderr, "kelvo_vtoken init: %s\n", error.c_str());
    return kExitFailure;
  }
  // The second line prints where each secret came from, such as "option" or "demo default", and
  // not the secret.
  std::printf(
      "kelvo_vtoken: created %s (version %u, model %s, T=%c)\n"
      "  PIN: %s, PUK: %s, wipe password: %s, notepad password: %s, administrative code: %s\n",
      state_path.c_str(), static_cast<unsigned>(options.version),
      options.model == Model::kST23L80 ? "ST23L80" : "other",
      options.protocol == Protocol::kT0 ? '0' : '1', pin_source, puk_source, wipe_source,
      notepad_source, admin_source);
  return kExitOk;
}

}  // namespace kelvo::vtoken::serve
