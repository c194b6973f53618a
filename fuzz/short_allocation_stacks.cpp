// AddressSanitizer's defaults for the targets that decode the channel's
// messages (channel_codec_fuzz, plugin_call_fuzz).
//
// AddressSanitizer keeps the stack of every allocation and release it has
// seen, each distinct stack once, for the life of the process. The channel's
// decoders, sizer, encoders, comparison and destructors all recurse through
// nested lists and maps, so every new shape of nesting the fuzzer tries
// yields new stacks: with the default 30 frames that table alone grew past
// 1 GB in a few minutes (millions of stacks) while the heap itself stayed
// flat. Ten frames still place a report's allocation and release in the
// codec and keep the number of distinct stacks small. ASAN_OPTIONS given to
// a run still decide.
extern "C" const char* __asan_default_options() {
  return "malloc_context_size=10";
}
