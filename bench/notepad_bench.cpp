// Opening and saving a full notepad of about 60 KiB of text: several tables
// of records with Cyrillic and Latin values of every type. "Open" reads the
// stored block (bzip2 stream and image) into the tables; "save" writes the
// image, compresses it into a stored block and writes the area header.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notepad/notepad_format.h"

namespace {

using namespace kelvo::notepad;

constexpr size_t kTargetImage = 60 * 1024;

// Words drawn by a fixed pseudo-random sequence, so the text compresses
// like real notes rather than like one repeated string.
class Words {
 public:
  std::string Next() {
    static const char* const kWords[] = {
        "пароль",   "почта",   "банк",  "счёт",     "вход",         "сервер", "ключ",
        "заметка",  "телефон", "адрес", "офис",     "договор",      "логин",  "account",
        "password", "server",  "mail",  "bank",     "token",        "backup", "note",
        "admin",    "2024",    "#42",   "https://", "example.org/", "Москва", "Kelvo",
        "личный",   "рабочий", "общий", "archive"};
    Step();
    return kWords[state_ % (sizeof kWords / sizeof kWords[0])];
  }
  // A password-like run of letters, digits and Cyrillic letters.
  std::string Secret(size_t letters) {
    static const char* const kLetters[] = {"a", "Q", "z", "7", "0", "%", "_", "K", "m", "3",
                                           "ж", "Ф", "ё", "Ю", "r", "T", "x", "9", "!", "w"};
    std::string out;
    for (size_t i = 0; i < letters; ++i) {
      Step();
      out += kLetters[state_ % (sizeof kLetters / sizeof kLetters[0])];
    }
    return out;
  }
  std::string Text(size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
      if (!out.empty()) {
        out += ' ';
      }
      out += Next();
    }
    return out;
  }

 private:
  void Step() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
  }
  uint32_t state_ = 0x2545F491u;
};

Notepad MakeNotepad() {
  Words words;
  Notepad notepad;
  const NotepadColumnType types[] = {NotepadColumnType::TypeText, NotepadColumnType::TypeURL,
                                     NotepadColumnType::TypeSecret, NotepadColumnType::TypeText};
  const char* const names[] = {"Название", "Ссылка", "Скрытая информация", "Комментарий"};
  for (int t = 0; t < 6; ++t) {
    NotepadTable table{"Таблица " + std::to_string(t + 1) + " " + words.Next(), {}};
    notepad.tables.push_back(std::move(table));
  }
  // Records go round the tables until the image holds about 60 KiB.
  for (size_t r = 0;; ++r) {
    NotepadRecord record;
    for (size_t f = 0; f < 4; ++f) {
      std::string value = f == 2 ? words.Secret(12 + r % 9) : words.Text(f == 3 ? 60 : 20 + r % 13);
      record.fields.push_back(NotepadRecordField{names[f], std::move(value), types[f]});
    }
    notepad.tables[r % notepad.tables.size()].records.push_back(std::move(record));
    const std::optional<Bytes> image = notepad.toArrayInt();
    if (!image || image->size() >= kTargetImage) {
      break;
    }
  }
  return notepad;
}

const Notepad& Shared() {
  static const Notepad notepad = MakeNotepad();
  return notepad;
}

void BM_Open(benchmark::State& state) {
  const std::optional<Bytes> image = Shared().toArrayInt();
  const std::optional<Bytes> block = image ? makeStoredBlock(*image) : std::nullopt;
  if (!block) {
    state.SkipWithError("the notepad does not fit a stored block");
    return;
  }
  for (auto _ : state) {
    Notepad notepad;
    const BlockRead read = readStoredBlock(block->data(), block->size(), block->size(), notepad);
    benchmark::DoNotOptimize(read);
    if (read != BlockRead::Ok || notepad.tables.size() != Shared().tables.size()) {
      state.SkipWithError("the stored block did not read back");
      return;
    }
  }
  state.counters["image_bytes"] = static_cast<double>(image->size());
  state.counters["block_bytes"] = static_cast<double>(block->size());
}

void BM_Save(benchmark::State& state) {
  const Notepad& notepad = Shared();
  NotepadHeader header;
  header.activeCopy = 1;
  header.copy1Offset = static_cast<uint16_t>(kHeaderSize);
  header.copy2Offset = static_cast<uint16_t>(kHeaderSize + 32000);
  for (auto _ : state) {
    const std::optional<Bytes> image = notepad.toArrayInt();
    const std::optional<Bytes> block = image ? makeStoredBlock(*image) : std::nullopt;
    if (!block) {
      state.SkipWithError("the notepad does not fit a stored block");
      return;
    }
    header.activeCopy = header.activeCopy == 1 ? 2 : 1;
    const Bytes headerBytes = header.toArrayInt();
    benchmark::DoNotOptimize(block->data());
    benchmark::DoNotOptimize(headerBytes.data());
  }
}

}  // namespace

BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
