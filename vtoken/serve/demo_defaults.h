// The secrets a token gets when `kelvo_vtoken init` is told none. They are
// published in the help text: demo tokens only.
#ifndef VTOKEN_SERVE_DEMO_DEFAULTS_H
#define VTOKEN_SERVE_DEMO_DEFAULTS_H

namespace kelvo::vtoken::serve {

inline constexpr char kDemoPin[] = "1234";
inline constexpr char kDemoPuk[] = "12345678";
inline constexpr char kDemoWipePassword[] = "00000000";
inline constexpr char kDemoNotepadPassword[] = "11111111";
inline constexpr char kDemoAdminCode[] = "0102030405060708";

}  // namespace kelvo::vtoken::serve

#endif
