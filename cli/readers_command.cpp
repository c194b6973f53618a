// kelvo readers: every PC/SC reader, and whether it holds a Kelvo token.

#include <cstdio>
#include <cstring>

#include "card_wire/token_layer.h"
#include "commands.h"
#include "texts.h"
#include "token_session.h"

namespace kelvo::cli {

int ReadersCommand() {
  const int32_t opened = OpenReaderContext(nullptr);
  if (opened != 0) {
    std::fprintf(stderr, "%s\n", ConnectMessage(static_cast<uint32_t>(opened)).c_str());
    return 1;
  }
  char list[4096] = {};
  uint32_t length = sizeof list;
  const uint32_t listed = ListReaders(list, &length);
  if (listed != 0) {
    std::fprintf(stderr, "%s\n", ConnectMessage(listed).c_str());
    CloseReaderContext();
    return 1;
  }
  ReaderStruct* reader = AllocReaderStruct(nullptr);
  for (uint32_t offset = 0; offset < length && list[offset] != '\0';) {
    const char* name = list + offset;
    // Probing opens the reader shared; closing it resets the card.
    const bool token = OpenReader(name, reader, 0) == 0 && APDU_SelectApplication(reader) == 0;
    CloseReader(reader);
    Print(Kelvo::tr("%1\t%2"),
          {name, Fill(token ? Kelvo::tr("носитель Келво") : Kelvo::tr("нет носителя Келво"))});
    offset += static_cast<uint32_t>(std::strlen(name)) + 1;
  }
  FreeReaderStruct(reader);
  CloseReaderContext();
  return 0;
}

}  // namespace kelvo::cli
