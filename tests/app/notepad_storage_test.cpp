// The notepad's storage on virtual tokens over pcscd: an empty area on every
// token version and model, alternating copies, the first-slice boundary of
// the reads, the size limit of a copy, damaged headers and blocks, how a
// save chooses its copy, the token pulled at each command of a save, a
// refused header write, and moving the stored block between tokens. The
// plug-in calls each operation makes are recorded on their way to the
// plug-in and checked too.
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_harness.h"
#include "card_utils.h"
#include "card_wire/plugin_channel.h"
#include "channel/binary_messenger.h"
#include "channel/method_codec.h"
#include "notepad/notepad_logic.h"

namespace kelvo::app::test {
namespace {

using notepad::Bytes;
using notepad::NotepadColumnType;
using notepad::NotepadHeader;
using notepad::NotepadPolicyMode;
using notepad::NotepadRecord;
using notepad::NotepadRecordField;
using notepad::NotepadTable;
using Tables = std::vector<NotepadTable>;

constexpr int kPort = 36450;
constexpr char kHarnessName[] = "notepad_storage";
constexpr int kHeader = 30;
constexpr int kStArea = 12448;     // the st23l80 model's notepad area
constexpr int kOtherArea = 65280;  // every other model's
constexpr int kStCopy = (kStArea - kHeader) / 2;
constexpr int kOtherCopy = (kOtherArea - kHeader) / 2;
// The token most cases share: version 6, copies of kStCopy bytes.
constexpr char kMainToken[] = "main";
constexpr char kMainOptions[] = "--version 6 --model st23l80";

// One plug-in call: the method and, for the notepad calls, the offset and
// the byte count (asked for by a read, carried by a write).
struct TokenCall {
  std::string method;
  qint64 off = -1;
  qint64 size = -1;
  bool operator==(const TokenCall&) const = default;
};

char* toString(const TokenCall& call) {
  return qstrdup(QStringLiteral("%1(off %2, size %3)")
                     .arg(QString::fromStdString(call.method))
                     .arg(call.off)
                     .arg(call.size)
                     .toUtf8()
                     .constData());
}

// Passes every message on to the plug-in's messenger and notes the calls of
// the plug-in channel on the way.
class RecordingMessenger final : public channel::BinaryMessenger {
 public:
  explicit RecordingMessenger(channel::BinaryMessenger* next) : next_(next) {}

  void SetHandler(const std::string& channel, Handler handler) override {
    next_->SetHandler(channel, std::move(handler));
  }

  void Send(const std::string& channel, channel::Message message, Reply on_reply) override {
    if (channel == kPluginChannelName) {
      const auto call = channel::DecodeMethodCall(message);
      if (call) {
        TokenCall noted{call.value->method};
        if (const channel::Value* off = call.value->arguments.find("off")) {
          noted.off = off->as_integer().value_or(-1);
        }
        if (const channel::Value* size = call.value->arguments.find("size")) {
          noted.size = size->as_integer().value_or(-1);
        }
        if (const channel::Value* data = call.value->arguments.find("data");
            data != nullptr && data->as_bytes() != nullptr) {
          noted.size = static_cast<qint64>(data->as_bytes()->size());
        }
        calls_.push_back(std::move(noted));
      }
    }
    next_->Send(channel, std::move(message), std::move(on_reply));
  }

  std::vector<TokenCall> take() { return std::exchange(calls_, {}); }

 private:
  channel::BinaryMessenger* next_;
  std::vector<TokenCall> calls_;
};

std::vector<TokenCall> only(const std::vector<TokenCall>& calls, const std::string& method) {
  std::vector<TokenCall> kept;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(kept),
               [&](const TokenCall& call) { return call.method == method; });
  return kept;
}

char* toString(const std::vector<TokenCall>& calls) {
  QString text;
  for (const TokenCall& call : calls) {
    char* one = toString(call);
    text += QString::fromUtf8(one) + QStringLiteral("; ");
    delete[] one;
  }
  return qstrdup(text.toUtf8().constData());
}

TokenCall readCall(qint64 off, qint64 size) {
  return {"ReadNote", off, size};
}
TokenCall writeCall(qint64 off, qint64 size) {
  return {"WriteNote", off, size};
}

template <typename T>
T await(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

NotepadRecordField field(const std::string& name, const std::string& value,
                         NotepadColumnType type = NotepadColumnType::TypeText) {
  return {name, value, type};
}

// A small notepad that differs with `tag`: texts, a link, a secret, an
// empty table and an empty record.
Tables sampleTables(const std::string& tag) {
  NotepadTable mail{
      "Почта " + tag,
      {NotepadRecord{{field("Название", "ящик " + tag),
                      field("Ссылка", "https://mail.example/" + tag, NotepadColumnType::TypeURL),
                      field("Скрытая информация", "пароль-" + tag, NotepadColumnType::TypeSecret)}},
       NotepadRecord{}}};
  NotepadTable empty{"Пустая " + tag, {}};
  return {mail, empty};
}

// One table with one record whose value is `length` printable characters
// drawn with `seed`: random enough that bzip2 cannot shrink it much.
Tables randomTables(int length, quint32 seed) {
  QRandomGenerator random(seed);
  std::string value(static_cast<size_t>(length), ' ');
  for (char& c : value) {
    c = static_cast<char>(random.bounded(0x21, 0x7F));
  }
  return {NotepadTable{"Шум", {NotepadRecord{{field("Значение", value)}}}}};
}

size_t blockSize(const Tables& tables) {
  notepad::Notepad notepad;
  notepad.tables = tables;
  const std::optional<Bytes> image = notepad.toArrayInt();
  const std::optional<Bytes> block = image ? notepad::makeStoredBlock(*image) : std::nullopt;
  return block ? block->size() : 0;
}

// A notepad whose stored block holds a compressed stream of exactly
// `stream` bytes; empty when the search finds none.
Tables tablesWithStream(int stream) {
  const int target = stream + 3;
  int length = std::max(1, stream * 8 / 7);
  for (quint32 seed = 1; seed < 20000; ++seed) {
    const Tables tables = randomTables(length, seed);
    const int size = static_cast<int>(blockSize(tables));
    if (size == target) {
      return tables;
    }
    const int miss = target - size;
    length = std::max(1, length + (std::abs(miss) > 4 ? miss * 8 / 7 : (miss > 0 ? 1 : -1)));
  }
  return {};
}

// How many commands the token has answered so far by its log (served with
// --verbose, which logs one line per command ending in its status word).
int loggedCommands(const std::string& token) {
  const char* dir = std::getenv("PCSC_TEST_DIR");
  const std::string base =
      dir != nullptr ? dir : std::filesystem::temp_directory_path().string() + "/kelvo_pcsc_tests";
  QFile log(QString::fromStdString(base + "/" + kHarnessName + "/pcsc/token-" + token + ".log"));
  if (!log.open(QIODevice::ReadOnly)) {
    return -1;
  }
  static const QRegularExpression command(QStringLiteral(" -> [0-9A-F]{4}$"));
  int count = 0;
  for (const QByteArray& line : log.readAll().split('\n')) {
    if (command.match(QString::fromUtf8(line)).hasMatch()) {
      ++count;
    }
  }
  return count;
}

QByteArray toQ(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

// Area header bytes as a token could hold them; `goodCrc` false spoils the
// CRC.
QByteArray headerBytes(uint8_t active, uint16_t copy1, uint16_t copy2, bool goodCrc = true) {
  NotepadHeader header{active, copy1, copy2, 0};
  QByteArray bytes = toQ(header.toArrayInt());
  if (!goodCrc) {
    bytes[8] = static_cast<char>(bytes[8] ^ 0x5A);
  }
  return bytes;
}

QByteArray stHeader(uint8_t active, bool goodCrc = true) {
  return headerBytes(active, kHeader, kHeader + kStCopy, goodCrc);
}

// The stored block of a notepad.
QByteArray blockOf(const Tables& tables) {
  notepad::Notepad notepad;
  notepad.tables = tables;
  return toQ(*notepad::makeStoredBlock(*notepad.toArrayInt()));
}

// A block with tag, the given length field and `payload`.
QByteArray rawBlock(uint8_t tag, int length, const QByteArray& payload) {
  QByteArray block;
  block.append(static_cast<char>(tag));
  block.append(static_cast<char>((length >> 8) & 0xFF));
  block.append(static_cast<char>(length & 0xFF));
  return block + payload;
}

}  // namespace
}  // namespace kelvo::app::test

Q_DECLARE_METATYPE(std::vector<kelvo::app::test::TokenCall>)

namespace kelvo::app::test {

class NotepadStorageTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();

  void emptyAreaThenAlternatingCopies_data();
  void emptyAreaThenAlternatingCopies();
  void firstSliceBoundary_data();
  void firstSliceBoundary();
  void sizeLimits_data();
  void sizeLimits();
  void damagedStore_data();
  void damagedStore();
  void saveChoosesTheCopyTheTokenDoesNotShow_data();
  void saveChoosesTheCopyTheTokenDoesNotShow();
  void tokenPulledAtEachCommandOfASave();
  void refusedHeaderWriteThenSave();
  void duplicationMovesTheBlock();

 private:
  // Provisions `token` anew.
  bool provision(const std::string& token, const std::string& options);
  // Puts `token` alone into slot 0 (taking out the one there) with `serve`
  // options; a fresh application client.
  bool insert(const std::string& token, const std::string& serve = "");
  // Connects the application client and verifies the demo PIN.
  bool connect();
  // The main token in slot 0, connected, its notepad cleared.
  bool mainCleared();

  std::shared_ptr<client::CardWire> wire() { return cardWire(); }
  QList<int> info() { return await(wire()->readerGetNoteInf()); }
  // ReadNote into a fresh notepad with the token's own information.
  std::shared_ptr<notepad::Notepad> readBack(int* code);
  int save(const std::shared_ptr<notepad::Notepad>& notepad, const Tables& tables) {
    notepad->tables = tables;
    return await(WriteNote(notepad, wire()));
  }
  QByteArray raw(int off, int size) { return await(wire()->readerReadNote(off, size)); }
  qint64 writeRaw(int off, const QByteArray& data) {
    return await(wire()->readerWriteNote(off, data));
  }
  NotepadHeader tokenHeader() {
    const QByteArray bytes = raw(0, kHeader);
    NotepadHeader header;
    header.fromArray(reinterpret_cast<const uint8_t*>(bytes.constData()),
                     static_cast<size_t>(bytes.size()));
    return header;
  }

  std::unique_ptr<AppHarness> harness_;
  std::unique_ptr<RecordingMessenger> recorder_;
  std::map<std::string, std::string> states_;
  std::string inserted_;
  bool pulledByFault_ = false;
};

void NotepadStorageTest::initTestCase() {
  AppHarness::useInstantWaits();
  harness_ = std::make_unique<AppHarness>(kHarnessName, kPort);
  QVERIFY(harness_->pcsc().started());
  recorder_ = std::make_unique<RecordingMessenger>(pluginMessenger());
  setPluginMessenger(recorder_.get());
  QVERIFY(provision(kMainToken, kMainOptions));
}

void NotepadStorageTest::cleanupTestCase() {
  harness_.reset();
  recorder_.reset();
}

bool NotepadStorageTest::provision(const std::string& token, const std::string& options) {
  const std::string state = harness_->pcsc().Provision(token, options);
  if (state.empty()) {
    return false;
  }
  states_[token] = state;
  return true;
}

bool NotepadStorageTest::insert(const std::string& token, const std::string& serve) {
  if (!inserted_.empty()) {
    // A token pulled by its fault has ended already; that is no failure.
    harness_->pcsc().Remove(inserted_);
    inserted_.clear();
    if (pulledByFault_) {
      // The slot takes a new card only a moment after it has seen a pulled
      // one go.
      const char* wait = std::getenv("PCSC_WAIT");
      if (wait == nullptr || !kelvo::test::Run(std::string("'") + wait + "' nocard '" +
                                               kelvo::test::PcscEnv::kReader0 + "' 15000")) {
        return false;
      }
      QTest::qWait(1000);
    }
  }
  pulledByFault_ = serve.find("--remove-after") != std::string::npos;
  const auto state = states_.find(token);
  if (state == states_.end() || !harness_->pcsc().Insert(token, state->second, 0, serve)) {
    return false;
  }
  inserted_ = token;
  renewCardWire();
  return true;
}

bool NotepadStorageTest::connect() {
  if (await(wire()->readerConnect(nullptr)) != 0) {
    return false;
  }
  return await(wire()->readerVerifyPin(QString::fromLatin1(kPin))) == 0;
}

bool NotepadStorageTest::mainCleared() {
  if (inserted_ != kMainToken && !insert(kMainToken)) {
    return false;
  }
  renewCardWire();
  return connect() && await(wire()->readerClearNote()) == 0;
}

std::shared_ptr<notepad::Notepad> NotepadStorageTest::readBack(int* code) {
  auto notepad = std::make_shared<notepad::Notepad>();
  *code = await(ReadNote(notepad, info(), wire()));
  return notepad;
}

// Every version with a notepad area and both models: the empty area opens
// empty with the computed copies; two saves land in copy 1, then copy 2,
// each with one header read and two writes, and read back equal.
void NotepadStorageTest::emptyAreaThenAlternatingCopies_data() {
  QTest::addColumn<int>("version");
  QTest::addColumn<QString>("model");
  QTest::addColumn<int>("area");
  for (int version : {3, 4, 5, 6}) {
    QTest::addRow("v%d st23l80", version) << version << QStringLiteral("st23l80") << kStArea;
    QTest::addRow("v%d other", version) << version << QStringLiteral("other") << kOtherArea;
  }
}

void NotepadStorageTest::emptyAreaThenAlternatingCopies() {
  QFETCH(int, version);
  QFETCH(QString, model);
  QFETCH(int, area);
  const std::string token = "v" + std::to_string(version) + model.toStdString();
  QVERIFY(
      provision(token, "--version " + std::to_string(version) + " --model " + model.toStdString()));
  QVERIFY(insert(token));
  QVERIFY(connect());
  if (version == 3) {
    QCOMPARE(await(wire()->readerCreateNote()), qint64{0});
  }
  const QList<int> noteInfo = info();
  QCOMPARE(noteInfo.value(0), area);
  const int copy = (area - kHeader) / 2;

  recorder_->take();
  auto notepad = std::make_shared<notepad::Notepad>();
  notepad->tables = sampleTables("stale");
  QCOMPARE(await(ReadNote(notepad, noteInfo, wire())), kNoteOk);
  QCOMPARE(recorder_->take(), std::vector<TokenCall>{readCall(0, kHeader)});
  QVERIFY(notepad->isEmpty());
  QCOMPARE(notepad->copySize, copy);
  QCOMPARE(int(notepad->header.activeCopy), 0);
  QCOMPARE(int(notepad->header.copy1Offset), kHeader);
  QCOMPARE(int(notepad->header.copy2Offset), kHeader + copy);
  QCOMPARE(notepad->cardVer, wire()->GetCardVer());
  QVERIFY(notepad->policy == (noteInfo.value(1) == 1 ? NotepadPolicyMode::ModePolicyPIN
                                                     : NotepadPolicyMode::ModePolicyNote));

  struct Pass {
    Tables tables;
    uint8_t active;
    int offset;
  };
  for (const Pass& pass : {Pass{sampleTables("первый"), 1, kHeader},
                           Pass{sampleTables("второй"), 2, kHeader + copy}}) {
    QCOMPARE(save(notepad, pass.tables), kNoteOk);
    const std::vector<TokenCall> expected{
        readCall(0, kHeader), writeCall(pass.offset, static_cast<qint64>(blockSize(pass.tables))),
        writeCall(0, kHeader)};
    QCOMPARE(recorder_->take(), expected);
    QCOMPARE(int(notepad->header.activeCopy), int(pass.active));
    const NotepadHeader onToken = tokenHeader();
    QCOMPARE(int(onToken.activeCopy), int(pass.active));
    QVERIFY(onToken.checkCrc());
    QCOMPARE(int(onToken.copy1Offset), kHeader);
    QCOMPARE(int(onToken.copy2Offset), kHeader + copy);

    int code = -100;
    const auto again = readBack(&code);
    QCOMPARE(code, kNoteOk);
    QVERIFY(again->tables == pass.tables);
    QCOMPARE(again->copySize, copy);
    QCOMPARE(int(again->header.activeCopy), int(pass.active));
    recorder_->take();
  }
}

// A stream of 253 bytes comes whole with the first 256-byte slice; one of
// 254 bytes needs one more read of the last byte.
void NotepadStorageTest::firstSliceBoundary_data() {
  QTest::addColumn<int>("stream");
  QTest::addColumn<std::vector<TokenCall>>("reads");
  QTest::addRow("253 bytes") << 253
                             << std::vector<TokenCall>{readCall(0, kHeader),
                                                       readCall(kHeader, kFirstSlice)};
  QTest::addRow("254 bytes") << 254
                             << std::vector<TokenCall>{readCall(0, kHeader),
                                                       readCall(kHeader, kFirstSlice),
                                                       readCall(kHeader + kFirstSlice, 1)};
}

void NotepadStorageTest::firstSliceBoundary() {
  QFETCH(int, stream);
  QFETCH(std::vector<TokenCall>, reads);
  const Tables tables = tablesWithStream(stream);
  QVERIFY(!tables.empty());
  QVERIFY(mainCleared());
  int code = -100;
  const auto notepad = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QCOMPARE(save(notepad, tables), kNoteOk);

  recorder_->take();
  const auto again = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QCOMPARE(only(recorder_->take(), "ReadNote"), reads);
  QVERIFY(again->tables == tables);
}

// Copies of C bytes: a stream of C - 3 bytes fills one exactly; C - 2 is
// refused before anything is written, and so is a notepad whose image a
// 16-bit length cannot hold (without any token call).
void NotepadStorageTest::sizeLimits_data() {
  QTest::addColumn<int>("stream");  // 0: a value longer than 65,535 bytes
  QTest::addColumn<int>("result");
  QTest::addRow("C - 3 fits") << kStCopy - 3 << kNoteOk;
  QTest::addRow("C - 2 refused") << kStCopy - 2 << kNoteTooLarge;
  QTest::addRow("beyond 16-bit lengths") << 0 << kNoteElementTooLong;
}

void NotepadStorageTest::sizeLimits() {
  QFETCH(int, stream);
  QFETCH(int, result);
  Tables tables;
  if (stream > 0) {
    tables = tablesWithStream(stream);
    QVERIFY(!tables.empty());
  } else {
    tables = {
        NotepadTable{"Длинная", {NotepadRecord{{field("Значение", std::string(70000, 'x'))}}}}};
  }
  QVERIFY(mainCleared());
  int code = -100;
  const auto notepad = readBack(&code);
  QCOMPARE(code, kNoteOk);
  const Tables old = sampleTables("старый");
  QCOMPARE(save(notepad, old), kNoteOk);
  const QByteArray areaBefore = raw(0, kStArea);
  QCOMPARE(areaBefore.size(), kStArea);

  recorder_->take();
  QCOMPARE(save(notepad, tables), result);
  const std::vector<TokenCall> calls = recorder_->take();
  const auto again = readBack(&code);
  QCOMPARE(code, kNoteOk);
  if (result == kNoteOk) {
    QVERIFY(again->tables == tables);
    return;
  }
  QVERIFY(only(calls, "WriteNote").empty());
  if (result == kNoteElementTooLong) {
    QVERIFY(calls.empty());
  }
  QVERIFY(raw(0, kStArea) == areaBefore);
  QVERIFY(again->tables == old);
}

// Damage in the header or the block: ReadNote answers 1001 and leaves no
// tables, never reading outside the header and the current copy; the raw
// block reader refuses what it checks and passes the stream through
// unopened. Once the notepad is cleared it opens empty.
void NotepadStorageTest::damagedStore_data() {
  QTest::addColumn<QByteArray>("header");
  QTest::addColumn<int>("copyOffset");
  QTest::addColumn<QByteArray>("block");
  QTest::addColumn<int>("reads");
  QTest::addColumn<int>("rawCode");

  const QByteArray good = blockOf(sampleTables("целый"));
  const QByteArray garbage(20, '\x5C');
  const int copy2 = kHeader + kStCopy;
  const QByteArray badImage =
      toQ(*notepad::compressImage(Bytes{notepad::kNotepadTag, 0x00, 0x05, 0x01, 0x02}));
  QByteArray cutStream = good;
  const int cutLength = good.size() - 3 - 7;
  cutStream[1] = static_cast<char>(cutLength >> 8);
  cutStream[2] = static_cast<char>(cutLength & 0xFF);

  QTest::addRow("header CRC wrong") << stHeader(1, false) << kHeader << good << 1 << kNoteDamaged;
  QTest::addRow("active copy 3") << stHeader(3) << kHeader << good << 1 << kNoteDamaged;
  QTest::addRow("copies out of order")
      << headerBytes(1, copy2, kHeader) << kHeader << good << 1 << kNoteDamaged;
  QTest::addRow("copies at one offset")
      << headerBytes(1, kHeader, kHeader) << kHeader << good << 1 << kNoteDamaged;
  QTest::addRow("tag not F1") << stHeader(1) << kHeader << rawBlock(0xF0, 20, garbage) << 2
                              << kNoteDamaged;
  QTest::addRow("block longer than copy 1")
      << stHeader(1) << kHeader << rawBlock(notepad::kBlockTag, kStCopy - 2, garbage) << 2
      << kNoteDamaged;
  QTest::addRow("block longer than copy 2")
      << stHeader(2) << copy2 << rawBlock(notepad::kBlockTag, kStCopy - 2, garbage) << 2
      << kNoteDamaged;
  QTest::addRow("stream not bzip2")
      << stHeader(1) << kHeader << rawBlock(notepad::kBlockTag, garbage.size(), garbage) << 2
      << kNoteOk;
  QTest::addRow("stream cut short") << stHeader(2) << copy2 << cutStream << 2 << kNoteOk;
  QTest::addRow("image does not parse")
      << stHeader(1) << kHeader << rawBlock(notepad::kBlockTag, badImage.size(), badImage) << 2
      << kNoteOk;
}

void NotepadStorageTest::damagedStore() {
  QFETCH(QByteArray, header);
  QFETCH(int, copyOffset);
  QFETCH(QByteArray, block);
  QFETCH(int, reads);
  QFETCH(int, rawCode);
  QVERIFY(mainCleared());
  QCOMPARE(writeRaw(copyOffset, block), qint64{0});
  QCOMPARE(writeRaw(0, header), qint64{0});

  recorder_->take();
  auto notepad = std::make_shared<notepad::Notepad>();
  notepad->tables = sampleTables("в памяти");
  QCOMPARE(await(ReadNote(notepad, info(), wire())), kNoteDamaged);
  QVERIFY(notepad->isEmpty());
  const std::vector<TokenCall> calls = only(recorder_->take(), "ReadNote");
  QCOMPARE(static_cast<int>(calls.size()), reads);
  for (const TokenCall& call : calls) {
    const bool inHeader = call.off == 0 && call.size == kHeader;
    const bool inCopy = call.off >= copyOffset && call.off + call.size <= copyOffset + kStCopy;
    QVERIFY2(inHeader || inCopy, QByteArray::number(call.off) + " + " +
                                     QByteArray::number(call.size) + " leaves header and copy");
  }

  const StoredBlock stored = await(DublNoteGet(wire()));
  QCOMPARE(stored.code, rawCode);
  if (rawCode == kNoteOk) {
    // The block alone (as its length gives it), never the bytes after it.
    const int length = (uint8_t(block[1]) << 8) | uint8_t(block[2]);
    QCOMPARE(stored.block.size(), qsizetype{3} + length);
    QVERIFY(stored.block.startsWith(block.left(3 + length)));
  } else {
    QVERIFY(stored.block.isEmpty());
  }

  QCOMPARE(await(wire()->readerClearNote()), qint64{0});
  int code = -100;
  const auto cleared = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QVERIFY(cleared->isEmpty());
  QCOMPARE(int(cleared->header.activeCopy), 0);
  QCOMPARE(cleared->copySize, kStCopy);
}

// A save writes the copy the token's header does not show as current; the
// in-memory header decides only when the token's cannot be trusted.
void NotepadStorageTest::saveChoosesTheCopyTheTokenDoesNotShow_data() {
  QTest::addColumn<QByteArray>("onToken");
  QTest::addColumn<int>("inMemory");
  QTest::addColumn<int>("target");
  QTest::addRow("token 1, memory 2") << stHeader(1) << 2 << 2;
  QTest::addRow("token 2, memory 1") << stHeader(2) << 1 << 1;
  QTest::addRow("token 2, memory 2") << stHeader(2) << 2 << 1;
  QTest::addRow("token empty, memory 1") << QByteArray(kHeader, '\0') << 1 << 1;
  QTest::addRow("token CRC wrong, memory 1") << stHeader(2, false) << 1 << 2;
  QTest::addRow("token CRC wrong, memory 2") << stHeader(1, false) << 2 << 1;
  QTest::addRow("token copy 5, memory 1") << stHeader(5) << 1 << 2;
  QTest::addRow("token copy 5, memory 0") << stHeader(5) << 0 << 1;
}

void NotepadStorageTest::saveChoosesTheCopyTheTokenDoesNotShow() {
  QFETCH(QByteArray, onToken);
  QFETCH(int, inMemory);
  QFETCH(int, target);
  QVERIFY(mainCleared());
  int code = -100;
  const auto notepad = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QCOMPARE(save(notepad, sampleTables("старый")), kNoteOk);
  QCOMPARE(writeRaw(0, onToken), qint64{0});
  notepad->header.activeCopy = static_cast<uint8_t>(inMemory);

  const Tables fresh = sampleTables("новый");
  recorder_->take();
  QCOMPARE(save(notepad, fresh), kNoteOk);
  const std::vector<TokenCall> writes = only(recorder_->take(), "WriteNote");
  QCOMPARE(writes.size(), size_t{2});
  QCOMPARE(writes[0].off, qint64{target == 1 ? kHeader : kHeader + kStCopy});
  QCOMPARE(int(notepad->header.activeCopy), target);
  QCOMPARE(int(tokenHeader().activeCopy), target);
  const auto again = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QVERIFY(again->tables == fresh);
}

// The token pulled after command N of a connect, PIN and save sequence, for
// N = 1, 2, ... until the save gets through: put back, the token shows the
// old or the new notepad whole, and the next save with the same notepad
// leaves the copy it shows alone. The copy that is not current always holds
// a third notepad, so a header switched too early shows up.
void NotepadStorageTest::tokenPulledAtEachCommandOfASave() {
  QVERIFY(provision("pulled", kMainOptions));
  QVERIFY(insert("pulled"));
  QVERIFY(connect());
  const Tables old = sampleTables("старый");
  const Tables fresh = sampleTables("новый");
  const Tables filler = sampleTables("прежний");
  int code = -100;
  const auto notepad = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QCOMPARE(save(notepad, filler), kNoteOk);
  QCOMPARE(save(notepad, old), kNoteOk);

  bool hitRead = false;
  bool hitBlock = false;
  bool hitHeader = false;
  bool saved = false;
  for (int n = 1; n <= 80 && !saved; ++n) {
    const QByteArray label = "command " + QByteArray::number(n);
    QVERIFY2(insert("pulled", "--remove-after " + std::to_string(n)), label);
    recorder_->take();
    if (connect()) {
      const int result = save(notepad, fresh);
      const std::vector<TokenCall> calls = recorder_->take();
      saved = result == kNoteOk;
      QVERIFY2(!calls.empty(), label);
      if (!saved) {
        // The call that met the pulled token is the last one made.
        const TokenCall& last = calls.back();
        hitRead = hitRead || last.method == "ReadNote";
        hitBlock = hitBlock || (last.method == "WriteNote" && last.off != 0);
        hitHeader = hitHeader || (last.method == "WriteNote" && last.off == 0);
      }
    }

    QVERIFY2(insert("pulled"), label);
    QVERIFY2(connect(), label);
    const NotepadHeader shown = tokenHeader();
    QVERIFY2(shown.checkCrc() && (shown.activeCopy == 1 || shown.activeCopy == 2), label);
    const int shownOffset = shown.activeCopy == 1 ? shown.copy1Offset : shown.copy2Offset;
    const QByteArray shownBytes = raw(shownOffset, 2 * kFirstSlice);
    const auto again = readBack(&code);
    QVERIFY2(code == kNoteOk, label);
    QVERIFY2(again->tables == (saved ? fresh : old) || (!saved && again->tables == fresh), label);

    // The next save with the same notepad never touches the shown copy.
    recorder_->take();
    QVERIFY2(save(notepad, filler) == kNoteOk, label);
    const std::vector<TokenCall> writes = only(recorder_->take(), "WriteNote");
    QVERIFY2(writes.size() == 2 && writes[0].off != shownOffset, label);
    QVERIFY2(raw(shownOffset, 2 * kFirstSlice) == shownBytes, label);
    QVERIFY2(save(notepad, old) == kNoteOk, label);
    const auto restored = readBack(&code);
    QVERIFY2(code == kNoteOk && restored->tables == old, label);
  }
  QVERIFY(saved);
  QVERIFY(hitRead);
  QVERIFY(hitBlock);
  QVERIFY(hitHeader);
}

// The token refuses the header switch (a memory fault): the save fails with
// the token's code and the token still shows the old copy; the next save in
// the same session writes the other copy, never the shown one.
void NotepadStorageTest::refusedHeaderWriteThenSave() {
  QVERIFY(provision("refused", kMainOptions));
  QVERIFY(insert("refused"));
  QVERIFY(connect());
  const Tables old = sampleTables("старый");
  const Tables fresh = sampleTables("новый");
  int code = -100;
  const auto notepad = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QCOMPARE(save(notepad, old), kNoteOk);

  // A session that counts its commands: connect, PIN and the same save end
  // with the header switch, so their number is the switch's.
  QVERIFY(insert("refused", "--verbose"));
  const int before = loggedCommands("refused");
  QVERIFY(connect());
  QCOMPARE(save(notepad, fresh), kNoteOk);
  const int headerSwitch = loggedCommands("refused") - before;
  QVERIFY(before >= 0 && headerSwitch > 0);
  QCOMPARE(save(notepad, old), kNoteOk);
  QCOMPARE(int(tokenHeader().activeCopy), 1);

  QVERIFY(insert("refused", "--status-at " + std::to_string(headerSwitch) + " --status-word 6581"));
  QVERIFY(connect());
  recorder_->take();
  const int refused = save(notepad, fresh);
  QVERIFY(refused != kNoteOk);
  const std::vector<TokenCall> calls = recorder_->take();
  QVERIFY(!calls.empty());
  QCOMPARE(calls.back(), writeCall(0, kHeader));

  const NotepadHeader shown = tokenHeader();
  QCOMPARE(int(shown.activeCopy), 1);
  const QByteArray shownBytes = raw(kHeader, 2 * kFirstSlice);
  recorder_->take();
  QCOMPARE(save(notepad, fresh), kNoteOk);
  const std::vector<TokenCall> writes = only(recorder_->take(), "WriteNote");
  QCOMPARE(writes.size(), size_t{2});
  QCOMPARE(writes[0].off, qint64{kHeader + kStCopy});
  QVERIFY(raw(kHeader, 2 * kFirstSlice) == shownBytes);
  const auto again = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QVERIFY(again->tables == fresh);
}

// The raw block of one token (in copy 2, longer than the first slice) goes
// to another of a different model and opens there the same; a token with
// no notepad gives nothing, one without an area or with too small a copy
// takes nothing.
void NotepadStorageTest::duplicationMovesTheBlock() {
  QVERIFY(provision("source", "--version 6 --model st23l80"));
  QVERIFY(provision("target", "--version 6 --model other"));
  QVERIFY(provision("old", "--version 2"));
  QVERIFY(insert("source"));
  QVERIFY(connect());
  recorder_->take();
  const StoredBlock none = await(DublNoteGet(wire()));
  QCOMPARE(none.code, kNoteOk);
  QVERIFY(none.block.isEmpty());
  QCOMPARE(only(recorder_->take(), "ReadNote").size(), size_t{1});

  int code = -100;
  const auto notepad = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QCOMPARE(save(notepad, sampleTables("первый")), kNoteOk);
  const Tables tables = tablesWithStream(600);
  QVERIFY(!tables.empty());
  QCOMPARE(save(notepad, tables), kNoteOk);
  QCOMPARE(int(tokenHeader().activeCopy), 2);

  recorder_->take();
  const StoredBlock stored = await(DublNoteGet(wire()));
  QCOMPARE(stored.code, kNoteOk);
  const int copy2 = kHeader + kStCopy;
  const std::vector<TokenCall> expectedReads{readCall(0, kHeader), readCall(copy2, kFirstSlice),
                                             readCall(copy2 + kFirstSlice, 603 - kFirstSlice)};
  QCOMPARE(only(recorder_->take(), "ReadNote"), expectedReads);
  QCOMPARE(stored.block, blockOf(tables));

  QVERIFY(insert("target"));
  QVERIFY(connect());
  recorder_->take();
  QCOMPARE(await(DublNoteSet(stored.block, wire())), kNoteOk);
  const std::vector<TokenCall> writes{writeCall(kHeader, stored.block.size()),
                                      writeCall(0, kHeader)};
  QCOMPARE(only(recorder_->take(), "WriteNote"), writes);
  const NotepadHeader onTarget = tokenHeader();
  QCOMPARE(int(onTarget.activeCopy), 1);
  QVERIFY(onTarget.checkCrc());
  QCOMPARE(int(onTarget.copy1Offset), kHeader);
  QCOMPARE(int(onTarget.copy2Offset), kHeader + kOtherCopy);
  const auto copied = readBack(&code);
  QCOMPARE(code, kNoteOk);
  QVERIFY(copied->tables == tables);
  QCOMPARE(copied->copySize, kOtherCopy);

  // A block one byte longer than the target's copy.
  recorder_->take();
  QCOMPARE(await(DublNoteSet(QByteArray(kOtherCopy + 1, '\x01'), wire())), kNoteTargetCannot);
  QVERIFY(only(recorder_->take(), "WriteNote").empty());

  QVERIFY(insert("old"));
  QVERIFY(connect());
  recorder_->take();
  QCOMPARE(await(DublNoteSet(stored.block, wire())), kNoteTargetCannot);
  QVERIFY(only(recorder_->take(), "WriteNote").empty());
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::NotepadStorageTest)
#include "notepad_storage_test.moc"
